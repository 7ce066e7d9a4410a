#include "platform/signal.h"

#include <condition_variable>
#include <mutex>

namespace platform {

struct Signal::Native {
  std::mutex mutex;
  std::condition_variable changed;
  bool raised = false;
};

Signal::Signal() : native_(new Native) {}
Signal::~Signal() = default;

bool Signal::IsReady() const { return true; }

void Signal::Raise() {
  {
    std::lock_guard<std::mutex> hold(native_->mutex);
    native_->raised = true;
  }
  native_->changed.notify_one();
}

void Signal::Wait() {
  std::unique_lock<std::mutex> hold(native_->mutex);
  native_->changed.wait(hold, [this] { return native_->raised; });
  native_->raised = false;
}

}  // namespace platform
