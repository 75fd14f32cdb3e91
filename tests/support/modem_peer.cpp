/*
 * Plays a scripted modem on the master side of a pseudo-terminal. A thread in Run polls the master
 * and a stop pipe, gathers bytes into CR-ended lines and passes each to HandleLine, which records
 * it and answers through Answer and Write as the chosen Behaviour says. A dial does not answer at
 * once; Run calls FinishDial once its due time has passed. Every member is guarded by mu_, which
 * Run and each public method take; Write, Answer, HandleLine and FinishDial expect it already
 * held.
 */
#include "support/modem_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace telvora::test {
namespace {

// Run checks a dial's due time only when poll returns, so an outcome can come up to about this
// many milliseconds late.
constexpr int kPollMs = 5;
constexpr const char* kGarbage = "\x01\x7f#@!~ garbage ~\r\n";
// The pause between the bytes of a trickled answer.
constexpr auto kTricklePause = std::chrono::milliseconds(3);

// Commands are matched in upper case, so "atd123" counts as ATD.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

ModemPeer::ModemPeer() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // grantpt and unlockpt must succeed before the driver can open the slave path.
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  slave_path_ = ::ptsname(master_);
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // The thread starts last because Run polls both master_ and the stop pipe.
  thread_ = std::thread([this] { Run(); });
}

ModemPeer::~ModemPeer() {
  // Vanish joins the thread before the pipe is closed, so Run never polls a closed pipe.
  Vanish();
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

void ModemPeer::SetBehaviour(const Behaviour& behaviour) {
  std::lock_guard lock(mu_);
  behaviour_ = behaviour;
}

std::vector<std::string> ModemPeer::Commands() const {
  std::lock_guard lock(mu_);
  return commands_;
}

std::optional<std::chrono::steady_clock::time_point> ModemPeer::CommandTime(
    const std::string& prefix, std::chrono::steady_clock::time_point from) const {
  std::lock_guard lock(mu_);
  for (std::size_t i = 0; i < commands_.size(); ++i) {
    // commands_ and command_times_ grow together in arrival order, so the first match is the
    // earliest command at or after `from`; rfind(prefix, 0) == 0 is a prefix test.
    if (command_times_[i] >= from && commands_[i].rfind(prefix, 0) == 0) return command_times_[i];
  }
  return std::nullopt;
}

std::string ModemPeer::Received() const {
  std::lock_guard lock(mu_);
  return received_;
}

bool ModemPeer::Dialling() const {
  std::lock_guard lock(mu_);
  return dialling_;
}

bool ModemPeer::Online() const {
  std::lock_guard lock(mu_);
  return online_;
}

std::optional<std::chrono::steady_clock::time_point> ModemPeer::FirstByteAfterDial() const {
  std::lock_guard lock(mu_);
  return first_byte_after_dial_;
}

bool ModemPeer::WaitForCommand(const std::string& prefix, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // HandleLine's notify_all wakes this wait; the prefix is matched against the stored line as
  // received, so here the case matters.
  return cv_.wait_for(lock, timeout, [&] {
    for (const std::string& c : commands_) {
      if (c.rfind(prefix, 0) == 0) return true;
    }
    return false;
  });
}

void ModemPeer::Ring() {
  std::lock_guard lock(mu_);
  Answer("RING", 2);
}

void ModemPeer::RemoteHangUp() {
  std::lock_guard lock(mu_);
  // online_ is cleared first, so bytes that follow are read as commands again.
  online_ = false;
  Answer("NO CARRIER", 3);
}

void ModemPeer::SendData(const std::string& bytes) {
  std::lock_guard lock(mu_);
  // Trickling is turned off only for this write; mu_ is held, so Run never sees the change.
  const bool trickle = behaviour_.trickle;
  behaviour_.trickle = false;
  Write(bytes);
  behaviour_.trickle = trickle;
}

void ModemPeer::Vanish() {
  if (thread_.joinable()) {
    const char byte = 1;
    // The byte makes Run's poll report the stop pipe readable, and Run returns.
    [[maybe_unused]] ssize_t n = ::write(stop_pipe_[1], &byte, 1);
    thread_.join();
  }
  std::lock_guard lock(mu_);
  // master_ is already -1 when Run closed it for vanish_on.
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void ModemPeer::Write(const std::string& bytes) {
  // REQUIRES: mu_ held.
  if (master_ < 0) return;
  if (!behaviour_.trickle) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A zero write or any error other than EINTR drops the rest of the bytes.
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
    return;
  }
  for (const char c : bytes) {
    // mu_ stays held while trickling: "\r\nOK\r\n" is 6 bytes and blocks Run for about 18 ms.
    if (::write(master_, &c, 1) != 1) return;
    std::this_thread::sleep_for(kTricklePause);
  }
}

void ModemPeer::Answer(const std::string& verbose, int numeric) {
  // REQUIRES: mu_ held.
  if (behaviour_.silent) return;
  if (behaviour_.garbage) Write(kGarbage);
  if (!behaviour_.noise.empty()) Write(behaviour_.noise);
  if (behaviour_.numeric) {
    // BUSY is sent as "7\r" in numeric form and as "\r\nBUSY\r\n" in verbose form.
    Write(std::to_string(numeric) + "\r");
  } else {
    Write("\r\n" + verbose + "\r\n");
  }
}

void ModemPeer::FinishDial() {
  // REQUIRES: mu_ held; the dial's time has come.
  dialling_ = false;
  // A voice dial answers OK whatever the outcome and never goes online.
  if (dial_voice_) {
    Answer("OK", 0);
    return;
  }
  switch (behaviour_.outcome) {
    case Outcome::kConnect:
      online_ = true;
      behaviour_.numeric ? Answer("", 10) : Answer("CONNECT 33600", 0);
      break;
    case Outcome::kBusy: Answer("BUSY", 7); break;
    case Outcome::kNoDialtone: Answer("NO DIALTONE", 6); break;
    case Outcome::kNoAnswer: Answer("NO ANSWER", 8); break;
    case Outcome::kNoCarrier: Answer("NO CARRIER", 3); break;
    case Outcome::kError: Answer("ERROR", 4); break;
    // A due time of max keeps Run from calling FinishDial again, so the dial lasts until a byte or
    // ATH aborts it.
    case Outcome::kSilence: dialling_ = true; dial_due_ = std::chrono::steady_clock::time_point::max(); break;
  }
}

void ModemPeer::HandleLine(const std::string& raw) {
  // REQUIRES: mu_ held.
  std::string line = raw;
  while (!line.empty() && (line.front() == '\n' || line.front() == ' ')) line.erase(line.begin());
  // A bare CR is neither recorded nor answered.
  if (line.empty()) return;
  commands_.push_back(line);
  command_times_.push_back(std::chrono::steady_clock::now());
  cv_.notify_all();
  const std::string u = Upper(line);
  // The vanishing command is recorded but gets no answer; Run closes the master once the current
  // read buffer is done.
  if (!behaviour_.vanish_on.empty() && u.rfind(Upper(behaviour_.vanish_on), 0) == 0) {
    vanish_now_ = true;
    return;
  }
  if (echo_) Write(line + "\r");
  if (u.rfind("AT", 0) != 0) {
    Answer("ERROR", 4);
    return;
  }
  // Run aborts a dial on any byte unless abort_needs_ath is set, so this is reached mainly in that
  // mode; commands other than ATH are recorded but unanswered.
  if (dialling_) {
    // Only ATH ends a dial on a modem that ignored the abort character.
    if (u.rfind("ATH", 0) == 0) {
      dialling_ = false;
      Answer("OK", 0);
    }
    return;
  }
  if (u == "ATZ") {
    echo_ = behaviour_.echo;
    online_ = false;
    Answer("OK", 0);
  } else if (u == "ATE0") {
    echo_ = false;
    Answer("OK", 0);
  } else if (u == "ATE1") {
    echo_ = true;
    Answer("OK", 0);
  } else if (u.rfind("ATH", 0) == 0) {
    online_ = false;
    Answer("OK", 0);
  } else if (u.rfind("ATD", 0) == 0 || u == "ATA") {
    dialling_ = true;
    // "ATD123;" is a voice dial unless ignore_semicolon is set.
    dial_voice_ = !u.empty() && u.back() == ';' && !behaviour_.ignore_semicolon;
    dial_received_ = std::chrono::steady_clock::now();
    // Cleared so FirstByteAfterDial reports only bytes that follow this dial.
    first_byte_after_dial_.reset();
    dial_due_ = dial_received_ + std::chrono::milliseconds(behaviour_.result_delay_ms);
  } else {
    Answer("OK", 0);
  }
}

void ModemPeer::Run() {
  for (;;) {
    pollfd p[2] = {{master_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    ::poll(p, 2, kPollMs);
    // The stop pipe is checked before mu_ is taken, so Vanish can join without waiting on the
    // lock.
    if (p[1].revents & POLLIN) return;
    std::unique_lock lock(mu_);
    // The due time is checked on every wakeup, whether or not bytes arrived.
    if (dialling_ && std::chrono::steady_clock::now() >= dial_due_) FinishDial();
    // With no slave side open, poll returns at once; sleeping without the lock avoids a busy loop
    // and lets the test's calls in.
    if ((p[0].revents & POLLHUP) && !(p[0].revents & POLLIN)) {
      // No slave side open (yet): nothing to read, and poll would not wait.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      continue;
    }
    if (!(p[0].revents & POLLIN)) continue;
    char buf[256];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (dialling_ && !first_byte_after_dial_) first_byte_after_dial_ = std::chrono::steady_clock::now();
      received_ += c;
      if (online_) {
        // Data mode: only the escape sequence is looked for.
        plus_run_ = c == '+' ? plus_run_ + c : std::string();
        if (plus_run_ == "+++") {
          plus_run_.clear();
          online_ = false;
          Answer("OK", 0);
        }
        continue;
      }
      // The aborting byte and any partial line are thrown away.
      if (dialling_ && !behaviour_.abort_needs_ath) {
        // Any character aborts the dial.
        dialling_ = false;
        line_.clear();
        Answer("NO CARRIER", 3);
        continue;
      }
      if (c == '\r') {
        HandleLine(line_);
        line_.clear();
      } else {
        line_ += c;
      }
    }
    // Checked only after the whole buffer, so the rest of the bytes in the same read are still
    // handled.
    if (vanish_now_) {
      // The device is gone: its master side closes under the driver.
      ::close(master_);
      // Setting -1 makes Write and Vanish skip the closed descriptor.
      master_ = -1;
      return;
    }
  }
}

}  // namespace telvora::test
