#pragma once
// Two software modems (Debian's iaxmodem) that call each other: a real Hayes
// modem on a pseudo-terminal for the driver under test (the near one), and
// the far one, which the test drives with AT commands and whose every line
// it records with the time it came.
//
// Nothing leaves the machine: both run in a network namespace of their own
// (unshare --net, with its loopback up), where the near one's calls go to
// the far one's IAX port. iaxmodem reads its configuration only from
// /etc/iaxmodem, so a private mount namespace lays a folder of ours over it.
// Each pseudo-terminal is put in raw mode as soon as it appears (its line
// discipline would otherwise echo the modem's own RING back to it as a
// command). Stop ends both modems by their process ids.
//
// Needs root (the namespaces); Unavailable() says why it cannot run.
// Used from the test's thread; the far end's lines are read by a thread of
// its own.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace telvora::test {

class IaxModemPair {
 public:
  using Clock = std::chrono::steady_clock;
  struct Line {
    std::string text;
    Clock::time_point when;
  };

  // Why the pair cannot run here (not root, no iaxmodem), or nothing.
  static std::optional<std::string> Unavailable();

  // Starts both modems with their files in `dir`; throws when they do not
  // come up.
  explicit IaxModemPair(const std::filesystem::path& dir);
  ~IaxModemPair();
  IaxModemPair(const IaxModemPair&) = delete;
  IaxModemPair& operator=(const IaxModemPair&) = delete;

  // The near modem's device (a link to its pseudo-terminal).
  std::string NearDevice() const;

  // Sends a command line to the far modem.
  void FarSend(const std::string& command);
  // Waits for a far line equal to text that came at or after `from`.
  std::optional<Line> FarWaitFor(const std::string& text, Clock::time_point from,
                                 std::chrono::milliseconds timeout) const;
  // Sends a command and waits for its result line (OK, ERROR, ...).
  std::optional<Line> FarCommand(const std::string& command, std::chrono::milliseconds timeout);
  std::vector<Line> FarLines() const;

 private:
  void ReadFar();
  // Closes the pseudo-terminals and ends both modems by their pids.
  void Stop();

  std::filesystem::path dir_;
  std::filesystem::path links_;  // the modems' device links
  pid_t namespace_pid_ = -1;
  std::vector<pid_t> modem_pids_;
  int near_fd_ = -1;  // held raw while the driver opens and closes its own
  int far_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Line> far_lines_;
  std::thread reader_;
};

}  // namespace telvora::test
