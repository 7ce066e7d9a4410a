#pragma once

// Windows only: the small window framework the starter is built on. An
// application module keeps one message loop per thread; a message loop
// dispatches messages and calls idle handlers when its queue runs dry; a
// window implementation registers its class on first use and routes every
// message of its window to a message map of its own.
#include <windows.h>

#include <map>
#include <vector>

#include "platform/lock.h"

namespace ui {

// Something to do when the thread's message queue has become empty.
class IdleHandler {
 public:
  // Called once per idle phase; the result is informational only.
  virtual bool OnIdle() = 0;
  virtual ~IdleHandler() = default;
};

// The message loop of one thread.
class MessageLoop {
 public:
  // False when the handler is null or already registered.
  bool AddIdleHandler(IdleHandler* handler);
  // False when the handler was not registered.
  bool RemoveIdleHandler(IdleHandler* handler);

  // Dispatches messages until WM_QUIT and returns its exit code. When the
  // queue has become empty after a message that counts for idle processing
  // (see IsIdleMessage), every idle handler is called once. A failed
  // retrieval is skipped.
  int Run();

  // Mouse moves, paints and the system's caret-blink timer (0x0118) come too
  // often to be worth an idle pass each.
  static bool IsIdleMessage(UINT message);

 private:
  void RunIdleHandlers();

  std::vector<IdleHandler*> idleHandlers_;
};

// Per-process state of the framework: the instance handle and the registry
// of message loops by thread, guarded by the module's lock.
class AppModule {
 public:
  AppModule() = default;
  AppModule(const AppModule&) = delete;
  AppModule& operator=(const AppModule&) = delete;

  void Init(HINSTANCE instance);
  // Releases the registry; loops still registered are forgotten.
  void Term();

  HINSTANCE Instance() const { return instance_; }

  // Registers `loop` as the current thread's loop; false when the thread
  // already has one.
  bool AddMessageLoop(MessageLoop* loop);
  // Unregisters the current thread's loop; false when there was none.
  bool RemoveMessageLoop();
  // The loop registered for `threadId`, or null.
  MessageLoop* GetMessageLoop(DWORD threadId);
  MessageLoop* GetMessageLoop() { return GetMessageLoop(GetCurrentThreadId()); }

  // Window classes are registered under this lock too.
  platform::Lock& ModuleLock() { return lock_; }

 private:
  platform::Lock lock_;
  std::map<DWORD, MessageLoop*> loops_;
  HINSTANCE instance_ = nullptr;
};

// The process's one application module.
AppModule& Module();

// How a window class looks; one static instance per window type. `atom` is
// filled when the class is registered.
struct WindowClassInfo {
  const wchar_t* className;
  UINT style;
  const wchar_t* cursor;  // a system cursor such as IDC_ARROW, or null
  int backgroundColor;     // a system colour index plus 1, or 0 for no brush
  ATOM atom;
};

// Base of our windows. Create() registers the window class on first use and
// ties the native window to this object; from then on every message goes to
// ProcessWindowMessage, and what it leaves unhandled to DefWindowProcW.
class WindowImpl {
 public:
  WindowImpl() = default;
  WindowImpl(const WindowImpl&) = delete;
  WindowImpl& operator=(const WindowImpl&) = delete;
  virtual ~WindowImpl();

  // `rect` null: the system's default position and size. No creation
  // parameter is passed. Returns the window, or null on failure.
  HWND Create(HWND parent, const RECT* rect, const wchar_t* title, DWORD style, DWORD exStyle);

  HWND Handle() const { return hwnd_; }

 protected:
  virtual WindowClassInfo& ClassInfo() = 0;

  // The message map: true when the message was handled, with `result` set.
  virtual bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;

  // The native window is gone (after WM_NCDESTROY).
  virtual void OnFinalMessage(HWND) {}

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool RegisterClassOnce();

  HWND hwnd_ = nullptr;
};

}  // namespace ui
