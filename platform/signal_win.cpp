/*
 * Implements Signal with an auto-reset Win32 event, which the system clears as it releases one
 * waiter; where the event could not be created, Raise and the unlimited Wait return at once and
 * the timed Wait sleeps out its time.
 */
#include "platform/signal.h"

#include <windows.h>

namespace platform {

// The event, closed with the object.
struct Signal::Native {
  // FALSE, FALSE: automatic reset, and not raised at first.
  Native() : event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Native() {
    if (event != nullptr) CloseHandle(event);
  }
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  HANDLE event;
};

Signal::Signal() : native_(new Native) {}
Signal::~Signal() = default;

bool Signal::IsReady() const { return native_->event != nullptr; }

void Signal::Raise() {
  if (native_->event != nullptr) SetEvent(native_->event);
}

bool Signal::Wait(std::uint32_t milliseconds) {
  if (native_->event == nullptr) {
    Sleep(milliseconds);
    return false;
  }
  return WaitForSingleObject(native_->event, milliseconds) == WAIT_OBJECT_0;
}

void Signal::Wait() {
  if (native_->event != nullptr) WaitForSingleObject(native_->event, INFINITE);
}

}  // namespace platform
