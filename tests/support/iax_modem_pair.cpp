/*
 * Runs two software modems that call each other, isolated from the host. The constructor writes
 * one configuration per modem and forks a child that runs unshare and a shell script. It polls for
 * the script's pid files and device links, opens both pseudo-terminals raw, and starts a thread
 * that splits the far terminal's output into timestamped lines. FarWaitFor and FarCommand block on
 * a condition variable over those lines under the same mutex. Stop is shared by a failed
 * constructor and the destructor, so it works on a partly built object and can run more than once.
 */
#include "support/iax_modem_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace telvora::test {
namespace {

constexpr const char* kIaxModem = "/usr/bin/iaxmodem";
constexpr const char* kConfigFolder = "/etc/iaxmodem";
// Each modem listens on its own port, and its server entry names the other one's port.
constexpr int kNearPort = 4570;
constexpr int kFarPort = 4571;
// These bound the wait for startup and for the shell to exit once the modems are told to stop.
constexpr auto kStartTimeout = std::chrono::seconds(5);
constexpr auto kStopTimeout = std::chrono::seconds(2);
constexpr auto kPoll = std::chrono::milliseconds(10);

// Runs in the new namespaces: our folder over iaxmodem's, loopback up, both
// modems started with their pids written down, then waits for them.
constexpr const char* kScript =
    "mount --bind \"$1\" /etc/iaxmodem && ip link set lo up || exit 1\n"
    "iaxmodem near >\"$2/near.log\" 2>&1 & echo $! >\"$2/near.pid\"\n"
    "iaxmodem far >\"$2/far.log\" 2>&1 & echo $! >\"$2/far.pid\"\n"
    "wait\n";

// The file's own name, near or far, becomes the peer name, and the port number doubles as the
// caller-id number.
void WriteConfig(const std::filesystem::path& file, const std::filesystem::path& device, int port, int other) {
  std::ofstream out(file);
  out << "device " << device.string() << "\n"
      << "owner root:root\nmode 600\n"
      << "port " << port << "\n"
      << "refresh 0\n"  // no registration: calls go straight to the other modem
      << "server 127.0.0.1:" << other << "\n"
      << "peername " << file.filename().string() << "\nsecret telvora\n"
      << "cidname Telvora test\ncidnumber " << port << "\n"
      << "codec slinear\n";
}

int OpenRaw(const std::filesystem::path& device) {
  // Non-blocking, so the reader thread never sticks in read. The terminal is not made the
  // controlling one and is closed on exec.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  // Raw mode is applied only when the current attributes can be read; otherwise the descriptor is
  // kept as it is.
  if (::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

// The condition is tested before any sleep, so a condition that already holds returns true at
// once. Otherwise it is retried every kPoll until the deadline passes.
template <class Done>
bool PollUntil(Done done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

}  // namespace

// The checks run in order and the first failing one is the reason returned.
std::optional<std::string> IaxModemPair::Unavailable() {
  if (::geteuid() != 0) {
    return std::string("needs root: iaxmodem runs in private network and mount namespaces (unshare --net --mount)");
  }
  if (::access(kIaxModem, X_OK) != 0) return std::string("iaxmodem is not installed (scripts/install-deps.sh installs it)");
  if (::access(kConfigFolder, F_OK) != 0) return std::string("iaxmodem's folder /etc/iaxmodem is missing");
  return std::nullopt;
}

IaxModemPair::IaxModemPair(const std::filesystem::path& dir) : dir_(dir) {
  const auto config = dir_ / "config";
  std::filesystem::create_directories(config);
  // iaxmodem keeps its device's name in a short buffer: the links go to a
  // short folder of their own.
  char links[] = "/tmp/tvx-XXXXXX";
  if (::mkdtemp(links) == nullptr) throw std::runtime_error("mkdtemp failed");
  links_ = links;
  WriteConfig(config / "near", links_ / "near", kNearPort, kFarPort);
  WriteConfig(config / "far", links_ / "far", kFarPort, kNearPort);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::execlp("unshare", "unshare", "--net", "--mount", "sh", "-c", kScript, "sh", config.c_str(), dir_.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  namespace_pid_ = pid;
  const bool up = PollUntil(
      [&] {
        return std::filesystem::exists(dir_ / "near.pid") && std::filesystem::exists(dir_ / "far.pid") &&
               std::filesystem::exists(links_ / "near") && std::filesystem::exists(links_ / "far");
      },
      kStartTimeout);
  // The pids are read even when startup timed out, so Stop can still end whatever did start.
  for (const char* name : {"near.pid", "far.pid"}) {
    pid_t modem = 0;
    std::ifstream(dir_ / name) >> modem;
    if (modem > 0) modem_pids_.push_back(modem);
  }
  if (up) {
    near_fd_ = OpenRaw(links_ / "near");
    far_fd_ = OpenRaw(links_ / "far");
  }
  // The pipe is made last. On failure the reader thread has not started yet, so Stop skips the
  // join.
  if (!up || near_fd_ < 0 || far_fd_ < 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    Stop();
    throw std::runtime_error("the iaxmodem pair did not come up (see " + dir_.string() + ")");
  }
  // Started only after both descriptors and the pipe exist, since ReadFar polls all of them.
  reader_ = std::thread([this] { ReadFar(); });
}

IaxModemPair::~IaxModemPair() { Stop(); }

void IaxModemPair::Stop() {
  if (reader_.joinable()) {
    // One byte on the pipe makes ReadFar's poll return and the thread exit, so the join cannot
    // hang.
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_pipe_[1], &byte, 1);
    reader_.join();
  }
  // Descriptors are closed only after the join, because the reader polls them. Each is set to -1
  // so a later Stop closes nothing twice.
  for (int* fd : {&near_fd_, &far_fd_, &stop_pipe_[0], &stop_pipe_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  for (pid_t modem : modem_pids_) ::kill(modem, SIGTERM);
  if (namespace_pid_ > 0) {
    // The shell's wait ends when both modems have exited. If that takes longer than kStopTimeout,
    // the modems are killed and the shell is reaped with a blocking wait.
    const bool ended = PollUntil([&] { return ::waitpid(namespace_pid_, nullptr, WNOHANG) == namespace_pid_; },
                                 std::chrono::duration_cast<std::chrono::milliseconds>(kStopTimeout));
    if (!ended) {
      for (pid_t modem : modem_pids_) ::kill(modem, SIGKILL);
      ::waitpid(namespace_pid_, nullptr, 0);
    }
  }
  modem_pids_.clear();
  namespace_pid_ = -1;
  if (!links_.empty()) {
    std::error_code ec;
    // Errors are ignored; the link folder is removed at most once, because links_ is cleared.
    std::filesystem::remove_all(links_, ec);
    links_.clear();
  }
}

std::string IaxModemPair::NearDevice() const { return (links_ / "near").string(); }

void IaxModemPair::FarSend(const std::string& command) {
  // The command is terminated with a carriage return.
  const std::string line = command + "\r";
  [[maybe_unused]] ssize_t n = ::write(far_fd_, line.data(), line.size());
}

std::optional<IaxModemPair::Line> IaxModemPair::FarWaitFor(const std::string& text, Clock::time_point from,
                                                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  std::optional<Line> found;
  // Each wake-up rescans all lines. Lines older than `from` are skipped, so an earlier identical
  // line cannot match.
  cv_.wait_for(lock, timeout, [&] {
    for (const Line& line : far_lines_) {
      if (line.when >= from && line.text == text) {
        found = line;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<IaxModemPair::Line> IaxModemPair::FarCommand(const std::string& command,
                                                           std::chrono::milliseconds timeout) {
  // The time is taken before sending, so the reply cannot be stamped earlier than it.
  const Clock::time_point sent = Clock::now();
  FarSend(command);
  std::unique_lock lock(mu_);
  std::optional<Line> found;
  cv_.wait_for(lock, timeout, [&] {
    for (const Line& line : far_lines_) {
      // The echoed command and any RING are skipped. For "ATH" the echo "ATH" is passed over and
      // the next line, such as "OK", is returned.
      if (line.when >= sent && line.text != command && line.text != "RING") {
        found = line;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<IaxModemPair::Line> IaxModemPair::FarLines() const {
  std::lock_guard lock(mu_);
  return far_lines_;
}

void IaxModemPair::ReadFar() {
  std::string partial;
  for (;;) {
    pollfd p[2] = {{far_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // The wait has no timeout, and a failed poll is simply retried.
    if (::poll(p, 2, -1) < 0) continue;
    // The stop request is checked before reading, so shutdown wins over pending modem output.
    if (p[1].revents & POLLIN) return;
    char buf[256];
    const ssize_t n = ::read(far_fd_, buf, sizeof buf);
    // A non-blocking read can return nothing or fail; the short sleep keeps the loop from
    // spinning.
    if (n <= 0) {
      std::this_thread::sleep_for(kPoll);
      continue;
    }
    // All lines completed in one chunk share this timestamp.
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mu_);
    for (ssize_t i = 0; i < n; ++i) {
      // Either CR or LF ends a line, and the empty line between them in a CRLF pair is dropped. An
      // unfinished line carries over to the next read.
      if (buf[i] == '\r' || buf[i] == '\n') {
        if (!partial.empty()) far_lines_.push_back({partial, now});
        partial.clear();
      } else {
        partial += buf[i];
      }
    }
    // Waiters are woken after every chunk, even when it completed no line.
    cv_.notify_all();
  }
}

}  // namespace telvora::test
