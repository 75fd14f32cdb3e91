#pragma once
// Waiting in a test for what the Qt event loop brings about (a queued
// notification, a timer's tick, a dialog closing): the loop runs in short
// turns until the condition holds or the time is up, so that a test waits
// no longer than it has to and a lost event fails it instead of hanging it.
//
// Threads: the thread whose events are awaited (the test's main thread).

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <thread>

namespace telvora::test {

// How long a wait lasts when the test names no time.
inline constexpr std::chrono::milliseconds kWaitTimeout{3000};
// The longest turn of the event loop between two looks at the condition.
inline constexpr int kWaitEventTurnMs = 5;
// The pause after each turn: short, so that a wait ends soon after its
// condition holds, yet long enough to leave the core to the threads and
// processes the test waits on.
inline constexpr std::chrono::milliseconds kWaitRetryInterval{1};

// Runs the event loop until done() or the timeout; whether done() came true.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kWaitTimeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, kWaitEventTurnMs);
    std::this_thread::sleep_for(kWaitRetryInterval);
  }
  return true;
}

}  // namespace telvora::test
