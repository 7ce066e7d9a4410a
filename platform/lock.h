#pragma once

#include <memory>

namespace platform {

// A lock for data shared between threads: a critical section on Windows, a
// mutex natively. Not recursive use is expected; holders keep it briefly.
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Acquire();
  void Release();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

// Holds a Lock for the length of a scope.
class LockHold {
 public:
  explicit LockHold(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~LockHold() { lock_.Release(); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  Lock& lock_;
};

}  // namespace platform
