#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// A signal one thread raises and another waits for (an auto-reset event):
// raised, it lets one Wait() through and is cleared by it; raised again
// before that, it stays raised once.
class Signal {
 public:
  Signal();
  ~Signal();
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  // False when the system could not make one; Raise and Wait then do nothing.
  bool IsReady() const;

  void Raise();

  // Waits without a time limit until the signal is raised.
  void Wait();

  // Waits at most `milliseconds`; true when the signal was raised. One that
  // could not be made waits the whole time.
  bool Wait(std::uint32_t milliseconds);

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace platform
