/*
 * Each test runs between Module().Init and Module().Term, which the fixture calls. The tests check
 * which messages lead to an idle pass and that Module keeps one message loop per thread. They also
 * check that a WindowImpl subclass registers its class and routes messages through
 * ProcessWindowMessage, with default processing as the fallback. The last test checks that
 * MessageLoop::Run calls its idle handlers when the queue empties and returns the quit code.
 */
#include "ui/window_framework_win.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ui {
namespace {

class TestWindow : public WindowImpl {
 public:
  // Every message ProcessWindowMessage receives, in order of arrival, whether handled or not.
  std::vector<UINT> seen;
  bool finalMessage = false;
  // The idle count read when WM_TIMER arrived; -1 until then.
  int idleCallsAtTimer = -1;
  // Points at Idle::calls once set, so the timer branch can record how many idle passes came
  // before it.
  int* idleCalls = nullptr;

 protected:
  WindowClassInfo& ClassInfo() override {
    // Static, so every TestWindow shares one class record, and Atom can read the atom from a
    // throwaway instance.
    static WindowClassInfo info{L"TovrelFrameworkTestWnd", CS_DBLCLKS, IDC_ARROW, COLOR_WINDOW + 1, 0};
    return info;
  }
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT& result) override {
    seen.push_back(message);
    if (message == WM_APP + 1) {
      result = 42;
      return true;
    }
    if (message == WM_TIMER) {
      // Killing timer 1 stops it from firing again while the loop waits for its quit.
      KillTimer(hwnd, 1);
      if (idleCalls != nullptr) idleCallsAtTimer = *idleCalls;
      result = 0;
      return true;
    }
    // Returning false hands the message to default processing, which is how WM_GETTEXT gets its
    // answer below.
    return false;
  }
  void OnFinalMessage(HWND) override { finalMessage = true; }

 public:
  static ATOM Atom() {
    TestWindow w;
    return w.ClassInfo().atom;
  }
};

class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override { Module().Init(GetModuleHandleW(nullptr)); }
  void TearDown() override { Module().Term(); }
};

TEST_F(FrameworkTest, IdleMessages) {
  // Mouse moves and painting do not lead to an idle pass; timers, keys, clicks, close and
  // application messages do.
  const UINT notIdle[] = {WM_MOUSEMOVE, WM_NCMOUSEMOVE, WM_PAINT, 0x0118};
  for (UINT m : notIdle) EXPECT_FALSE(MessageLoop::IsIdleMessage(m)) << m;
  const UINT idle[] = {WM_TIMER, WM_KEYDOWN, WM_LBUTTONUP, WM_APP, WM_NULL, WM_CLOSE};
  for (UINT m : idle) EXPECT_TRUE(MessageLoop::IsIdleMessage(m)) << m;
}

TEST_F(FrameworkTest, OneLoopPerThread) {
  MessageLoop loop, second, other;
  EXPECT_EQ(Module().GetMessageLoop(), nullptr);
  EXPECT_TRUE(Module().AddMessageLoop(&loop));
  EXPECT_FALSE(Module().AddMessageLoop(&second));
  EXPECT_EQ(Module().GetMessageLoop(), &loop);
  const DWORD mainThread = GetCurrentThreadId();
  // Starts as &loop so that a nullptr afterwards shows the other thread really found no loop.
  MessageLoop* seenThere = &loop;
  MessageLoop* mainSeenThere = nullptr;
  bool addedThere = false;
  std::thread thread([&] {
    seenThere = Module().GetMessageLoop();
    addedThere = Module().AddMessageLoop(&other);
    // Looking up by thread id lets the other thread still find the main thread's loop.
    mainSeenThere = Module().GetMessageLoop(mainThread);
    Module().RemoveMessageLoop();
  });
  thread.join();
  EXPECT_EQ(seenThere, nullptr);
  EXPECT_TRUE(addedThere);
  EXPECT_EQ(mainSeenThere, &loop);
  EXPECT_EQ(Module().GetMessageLoop(), &loop);
  EXPECT_TRUE(Module().RemoveMessageLoop());
  EXPECT_FALSE(Module().RemoveMessageLoop());
  EXPECT_EQ(Module().GetMessageLoop(), nullptr);
}

TEST_F(FrameworkTest, WindowRegistersItsClassAndRoutesMessages) {
  TestWindow window;
  HWND hwnd = window.Create(nullptr, nullptr, L"framework test", WS_POPUP, 0);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(window.Handle(), hwnd);
  EXPECT_NE(TestWindow::Atom(), 0);
  wchar_t className[64] = {};
  GetClassNameW(hwnd, className, 64);
  EXPECT_STREQ(className, L"TovrelFrameworkTestWnd");
  EXPECT_EQ(SendMessageW(hwnd, WM_APP + 1, 0, 0), 42);
  // Unhandled messages get the default processing.
  wchar_t title[64] = {};
  // 14 is the length of "framework test" without its terminating null.
  EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(title)), 14);
  EXPECT_STREQ(title, L"framework test");
  ASSERT_FALSE(window.seen.empty());
  // A second window of the same type reuses the class.
  TestWindow second;
  ASSERT_NE(second.Create(nullptr, nullptr, L"second", WS_POPUP, 0), nullptr);
  DestroyWindow(second.Handle());
  DestroyWindow(hwnd);
  EXPECT_TRUE(window.finalMessage);
  EXPECT_EQ(window.Handle(), nullptr);
}

// Counts idle calls; the first one posts a mouse move and starts a timer,
// the second ends the loop.
class Idle : public IdleHandler {
 public:
  HWND hwnd = nullptr;
  int calls = 0;
  bool OnIdle() override {
    ++calls;
    if (calls == 1) {
      PostMessageW(hwnd, WM_MOUSEMOVE, 0, 0);
      // The mouse move drains without an idle pass, so the second pass waits for this timer's
      // WM_TIMER about 100 ms later.
      SetTimer(hwnd, 1, 100, nullptr);
    } else if (calls == 2) {
      PostQuitMessage(7);
    }
    return false;
  }
};

TEST_F(FrameworkTest, LoopCallsIdleHandlersWhenTheQueueRunsDry) {
  MessageLoop loop;
  ASSERT_TRUE(Module().AddMessageLoop(&loop));
  TestWindow window;
  ASSERT_NE(window.Create(nullptr, nullptr, L"idle test", WS_POPUP, 0), nullptr);
  Idle idle;
  idle.hwnd = window.Handle();
  window.idleCalls = &idle.calls;
  EXPECT_TRUE(loop.AddIdleHandler(&idle));
  // A handler already registered and a null one are both refused.
  EXPECT_FALSE(loop.AddIdleHandler(&idle));
  EXPECT_FALSE(loop.AddIdleHandler(nullptr));

  // Run returns the exit code given to PostQuitMessage on the second idle pass.
  EXPECT_EQ(loop.Run(), 7);
  // The queue ran dry after the mouse move without an idle pass; the timer
  // message brought the second one.
  EXPECT_EQ(window.idleCallsAtTimer, 1);
  EXPECT_EQ(idle.calls, 2);
  bool sawMouseMove = false;
  for (UINT m : window.seen) sawMouseMove = sawMouseMove || m == WM_MOUSEMOVE;
  EXPECT_TRUE(sawMouseMove);

  EXPECT_TRUE(loop.RemoveIdleHandler(&idle));
  EXPECT_FALSE(loop.RemoveIdleHandler(&idle));
  DestroyWindow(window.Handle());
  Module().RemoveMessageLoop();
}

}  // namespace
}  // namespace ui
