/*
 * Backs Lock with a critical section that Native initializes on construction and deletes on
 * destruction, so it lives exactly as long as the Lock.
 */
#include "platform/lock.h"

#include <windows.h>

namespace platform {

struct Lock::Native {
  Native() { InitializeCriticalSection(&section); }
  ~Native() { DeleteCriticalSection(&section); }
  CRITICAL_SECTION section;
};

Lock::Lock() : native_(new Native) {}
Lock::~Lock() = default;

void Lock::Acquire() { EnterCriticalSection(&native_->section); }
void Lock::Release() { LeaveCriticalSection(&native_->section); }

}  // namespace platform
