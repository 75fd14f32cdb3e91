/*
 * Start launches Run on a worker thread; Post queues actions under mu_ and wakes it; Run sleeps
 * until the earliest action is due, runs it without the lock, and loops until Stop sets stopping_
 * and joins.
 */
#include "tapi/delayed_runner.h"

namespace telvora::tapi {

void DelayedRunner::Start() {
  std::lock_guard lock(mu_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
}

void DelayedRunner::Stop() {
  {
    std::lock_guard lock(mu_);
    if (!thread_.joinable()) return;
    stopping_ = true;
    // Cleared under the lock, so actions not yet due are dropped; the join comes after unlocking
    // so Run can wake and see stopping_.
    queue_.clear();
  }
  cv_.notify_all();
  thread_.join();
  thread_ = std::thread();
}

void DelayedRunner::Post(std::chrono::milliseconds delay, std::function<void()> action) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || !thread_.joinable()) return;
    // The sequence number keeps keys unique, so actions with equal due times run in posting order.
    queue_.emplace(Key{std::chrono::steady_clock::now() + delay, sequence_++}, std::move(action));
  }
  cv_.notify_all();
}

bool DelayedRunner::Idle() const {
  std::lock_guard lock(mu_);
  return queue_.empty() && !running_;
}

void DelayedRunner::Run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (queue_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = queue_.begin();
    // A copy: Stop may clear the queue (and free the key) while we wait.
    const auto due = first->first.first;
    if (due > std::chrono::steady_clock::now()) {
      cv_.wait_until(lock, due);
      continue;
    }
    std::function<void()> action = std::move(first->second);
    queue_.erase(first);
    // Set before unlocking so Idle never reports idle between erasing an action and finishing it.
    running_ = true;
    lock.unlock();
    action();  // without the lock: actions post more actions
    lock.lock();
    running_ = false;
  }
}

}  // namespace telvora::tapi
