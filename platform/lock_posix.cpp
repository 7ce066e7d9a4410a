/*
 * Backs Lock with a std::mutex held through native_; Acquire and Release map directly to lock and
 * unlock.
 */
#include "platform/lock.h"

#include <mutex>

namespace platform {

struct Lock::Native {
  std::mutex mutex;
};

Lock::Lock() : native_(new Native) {}
Lock::~Lock() = default;

void Lock::Acquire() { native_->mutex.lock(); }
void Lock::Release() { native_->mutex.unlock(); }

}  // namespace platform
