/*
 * Implements the framework's three parts. MessageLoop keeps a list of idle handlers and runs them
 * once whenever the queue empties after a message that counts. AppModule maps thread ids to loops
 * under a lock that also serialises window-class registration. WindowImpl registers its class
 * once, then ties each native window to its object through GWLP_USERDATA. Messages arrive during
 * CreateWindowExW, so the object under construction reaches WindowProc through a thread-local;
 * WindowProc adopts it on the first message and unties the two at WM_NCDESTROY before calling
 * OnFinalMessage.
 */
#include "ui/window_framework_win.h"

#include <algorithm>

namespace ui {

// --- MessageLoop -------------------------------------------------------------

bool MessageLoop::AddIdleHandler(IdleHandler* handler) {
  // Null and duplicates are refused, so each handler sits in the list once and is called at most
  // once per idle pass.
  if (handler == nullptr) return false;
  if (std::find(idleHandlers_.begin(), idleHandlers_.end(), handler) != idleHandlers_.end()) return false;
  idleHandlers_.push_back(handler);
  return true;
}

bool MessageLoop::RemoveIdleHandler(IdleHandler* handler) {
  auto it = std::find(idleHandlers_.begin(), idleHandlers_.end(), handler);
  if (it == idleHandlers_.end()) return false;
  idleHandlers_.erase(it);
  return true;
}

bool MessageLoop::IsIdleMessage(UINT message) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_PAINT:
    case 0x0118:  // WM_SYSTIMER, the caret blink
      return false;
    default:
      return true;
  }
}

void MessageLoop::RunIdleHandlers() {
  // A handler may unregister itself or another one while we go through the
  // list; call only those still registered.
  const std::vector<IdleHandler*> handlers = idleHandlers_;
  for (IdleHandler* handler : handlers) {
    // The copy fixes which handlers this pass may call. The lookup in the live list skips any
    // handler removed earlier in this pass, and a handler added during the pass waits for the next
    // one.
    if (std::find(idleHandlers_.begin(), idleHandlers_.end(), handler) != idleHandlers_.end()) handler->OnIdle();
  }
}

int MessageLoop::Run() {
  MSG msg{};
  // Starts true, so the first time the queue is empty after Run begins gives an idle pass, even
  // before any message.
  bool idlePending = true;
  for (;;) {
    // PM_NOREMOVE only looks at the queue. Handlers run just when it is empty, and clearing the
    // flag keeps them to one pass until a counting message re-arms it.
    if (idlePending && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      idlePending = false;
      RunIdleHandlers();
    }
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // -1 is GetMessageW's error return; the loop tries again instead of leaving.
    if (got == -1) continue;
    // 0 means WM_QUIT was retrieved; its wParam is the exit code returned below.
    if (got == 0) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    // Only counting messages re-arm the idle pass, so a stream of mouse moves or paints does not
    // call the handlers after each one.
    if (IsIdleMessage(msg.message)) idlePending = true;
  }
  return static_cast<int>(msg.wParam);
}

// --- AppModule ---------------------------------------------------------------

void AppModule::Init(HINSTANCE instance) {
  platform::LockHold hold(lock_);
  instance_ = instance;
  // Loops registered before Init are dropped.
  loops_.clear();
}

void AppModule::Term() {
  platform::LockHold hold(lock_);
  loops_.clear();
}

bool AppModule::AddMessageLoop(MessageLoop* loop) {
  platform::LockHold hold(lock_);
  // emplace leaves an existing entry in place and reports false, so a thread keeps its first loop.
  return loops_.emplace(GetCurrentThreadId(), loop).second;
}

bool AppModule::RemoveMessageLoop() {
  platform::LockHold hold(lock_);
  return loops_.erase(GetCurrentThreadId()) != 0;
}

MessageLoop* AppModule::GetMessageLoop(DWORD threadId) {
  platform::LockHold hold(lock_);
  auto it = loops_.find(threadId);
  return it == loops_.end() ? nullptr : it->second;
}

AppModule& Module() {
  // A function-local static: built on the first call, with initialisation that C++11 makes
  // thread-safe.
  static AppModule module;
  return module;
}

// --- WindowImpl --------------------------------------------------------------

namespace {
// The window under construction on this thread: its first messages arrive
// before CreateWindowExW returns, and no creation parameter carries it.
thread_local WindowImpl* creating = nullptr;
}  // namespace

WindowImpl::~WindowImpl() {
  // The object goes first: the native window must not reach it any more.
  if (hwnd_ != nullptr && IsWindow(hwnd_)) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
}

bool WindowImpl::RegisterClassOnce() {
  WindowClassInfo& info = ClassInfo();
  // The atom is tested under the lock, so two threads creating the first window of a type register
  // its class only once.
  platform::LockHold hold(Module().ModuleLock());
  if (info.atom != 0) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = info.style;
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = Module().Instance();
  wc.hCursor = info.cursor != nullptr ? LoadCursorW(nullptr, info.cursor) : nullptr;
  wc.hbrBackground = info.backgroundColor != 0 ? reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(info.backgroundColor)) : nullptr;
  wc.lpszClassName = info.className;
  info.atom = RegisterClassExW(&wc);
  return info.atom != 0;
}

HWND WindowImpl::Create(HWND parent, const RECT* rect, const wchar_t* title, DWORD style, DWORD exStyle) {
  // A second Create on the same object, or a class that could not be registered, gives null
  // without creating anything.
  if (hwnd_ != nullptr || !RegisterClassOnce()) return nullptr;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
  if (rect != nullptr) {
    x = rect->left;
    y = rect->top;
    // For example, a rect of {10, 20, 110, 220} gives position (10, 20) and size 100 x 200.
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
  }
  creating = this;
  HWND hwnd = CreateWindowExW(exStyle, MAKEINTATOM(ClassInfo().atom), title, style, x, y, width, height, parent,
                              nullptr, Module().Instance(), nullptr);
  // WindowProc clears this on the first message; clearing it here covers a creation that failed
  // before any message reached WindowProc.
  creating = nullptr;
  return hwnd;
}

LRESULT CALLBACK WindowImpl::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<WindowImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // No object is stored yet: this is the new window's first message, so the object under
  // construction is adopted and stored.
  if (self == nullptr && creating != nullptr) {
    self = creating;
    creating = nullptr;
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Windows of this class with no object, such as those not made through Create, get default
  // handling only.
  if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);

  LRESULT result = 0;
  const bool handled = self->ProcessWindowMessage(hwnd, message, wParam, lParam, result);
  if (!handled) result = DefWindowProcW(hwnd, message, wParam, lParam);
  // WM_NCDESTROY is the last message. The object still handles it and is untied afterwards.
  // OnFinalMessage comes last because nothing here touches `self` after it, so an override may
  // delete the object.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->OnFinalMessage(hwnd);
  }
  return result;
}

}  // namespace ui
