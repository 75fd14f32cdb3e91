#pragma once
// A std::mutex that clang's thread-safety analysis knows as a lock
// (thread_annotations.h), and the scoped holder of one. libstdc++'s own
// mutex carries no annotations, so state guarded by it could not be checked.

#include <mutex>

#include "tapi/thread_annotations.h"

namespace telvora::tapi {

class TELVORA_CAPABILITY("mutex") Mutex {
 public:
  void Lock() TELVORA_ACQUIRE() { mu_.lock(); }
  void Unlock() TELVORA_RELEASE() { mu_.unlock(); }

 private:
  std::mutex mu_;
};

// Holds `mu` from construction to the end of the scope.
class TELVORA_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) TELVORA_ACQUIRE(mu) : mu_(mu) { mu_.Lock(); }
  ~MutexLock() TELVORA_RELEASE() { mu_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

}  // namespace telvora::tapi
