// The starter window in this process, driven message by message: its layout,
// what it repaints on idle, the minimize button's edges, and the two roads
// that end the message loop. The bitmaps come from this program's resources
// (drawing_test.rc). What it looks like on screen is window_test.py's part.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ui/main_window_win.h"
#include "ui/status_record.h"
#include "ui/window_framework_win.h"

namespace ui {
namespace {

constexpr RECT kStepArea{5, 208, 201, 228};
constexpr RECT kProgressArea{201, 208, 397, 228};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// The region waiting to be painted, or an empty rectangle.
RECT Invalid(HWND hwnd) {
  RECT rect{};
  if (!GetUpdateRect(hwnd, &rect, FALSE)) return RECT{};
  return rect;
}

// The exit code of a WM_QUIT waiting in this thread's queue, or -1.
int PendingQuit() {
  MSG msg;
  if (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return static_cast<int>(msg.wParam);
  return -1;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Module().Init(GetModuleHandleW(nullptr));
    ASSERT_TRUE(Module().AddMessageLoop(&loop));
    ASSERT_NE(window.Create(nullptr, nullptr, L"Tovrel Downloader", WS_POPUP, 0), nullptr);
  }
  void TearDown() override {
    if (window.Handle() != nullptr) DestroyWindow(window.Handle());
    Module().RemoveMessageLoop();
    Module().Term();
    PendingQuit();
  }
  // Shows the window and paints it so that nothing is left to repaint.
  void ShowPainted() {
    ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(window.Handle());
    ValidateRect(window.Handle(), nullptr);
  }

  StatusRecord status;
  MessageLoop loop;
  MainWindow window{&status};
};

TEST_F(MainWindowTest, TakesTheBackgroundsSizeCentredAndWaitsOnIdle) {
  const HWND hwnd = window.Handle();
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(hwnd, &rect));
  EXPECT_EQ(rect.right - rect.left, 402);
  EXPECT_EQ(rect.bottom - rect.top, 228);
  EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - 402) / 2);
  EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - 228) / 2);
  EXPECT_FALSE(IsWindowVisible(hwnd));  // the run decides whether to show it
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME), 0);

  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  EXPECT_STREQ(name, L"_TOVREL_STARTER_WND_");
  EXPECT_EQ(static_cast<UINT>(GetClassLongW(hwnd, GCL_STYLE)), static_cast<UINT>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS));

  // Registered as the loop's idle handler while it exists.
  EXPECT_FALSE(loop.AddIdleHandler(&window));
  DestroyWindow(hwnd);
  EXPECT_FALSE(loop.RemoveIdleHandler(&window));
}

TEST_F(MainWindowTest, IdleRepaintsOnlyTheAreaWhoseTextChanged) {
  ShowPainted();
  const HWND hwnd = window.Handle();
  struct Step {
    const char* name;
    const char* stepText;      // null: unchanged
    const char* progressText;  // null: unchanged
    RECT expected;             // empty: nothing to repaint
  };
  const Step steps[] = {
      {"no step yet: nothing", nullptr, nullptr, RECT{}},
      {"first step", "Installing version 1.2", nullptr, kStepArea},
      {"same step again", "Installing version 1.2", nullptr, RECT{}},
      {"same step, third time", nullptr, nullptr, RECT{}},
      {"progress", nullptr, "1.00 Mb/12.00 Mb", kProgressArea},
      {"same progress", nullptr, "1.00 Mb/12.00 Mb", RECT{}},
      {"step becomes empty", "", nullptr, kStepArea},
      {"still empty", "", nullptr, RECT{}},
      {"both change", "Self updating", "", RECT{5, 208, 397, 228}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.stepText != nullptr) status.SetStepText(s.stepText);
    if (s.progressText != nullptr) status.SetProgressText(s.progressText);
    EXPECT_FALSE(window.OnIdle());
    const RECT invalid = Invalid(hwnd);
    EXPECT_TRUE(SameRect(invalid, s.expected)) << Describe(invalid) << " instead of " << Describe(s.expected);
    UpdateWindow(hwnd);
    ValidateRect(hwnd, nullptr);
  }
}

TEST_F(MainWindowTest, ReleasingInsideTheButtonMinimizes) {
  struct Click {
    int x, y;
    bool minimizes;
  };
  const Click clicks[] = {
      {392, 25, false},  // right edge line
      {377, 40, false},  // bottom edge line
      {361, 25, false},
      {377, 9, false},
      {200, 100, false},
      {362, 10, true},   // top left corner
      {391, 39, true},   // last pixel inside
      {377, 25, true},
  };
  const HWND hwnd = window.Handle();
  for (const Click& c : clicks) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    ShowWindow(hwnd, SW_RESTORE);
    ASSERT_FALSE(IsIconic(hwnd));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
    EXPECT_EQ(IsIconic(hwnd) != FALSE, c.minimizes);
  }
  EXPECT_EQ(PendingQuit(), -1);  // minimizing does not end the run
}

TEST_F(MainWindowTest, CloseEndsTheLoopWithTwo) {
  const HWND hwnd = window.Handle();
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(window.Handle(), nullptr);
  EXPECT_EQ(PendingQuit(), 2);
}

TEST_F(MainWindowTest, TimerEndsTheLoopWithOneOnceFinished) {
  const HWND hwnd = window.Handle();
  SendMessageW(hwnd, WM_TIMER, 1, 0);
  EXPECT_TRUE(IsWindow(hwnd));  // not finished yet
  EXPECT_EQ(PendingQuit(), -1);
  status.MarkFinished();
  SendMessageW(hwnd, WM_TIMER, 7, 0);  // any timer identifier
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(PendingQuit(), 1);
}

TEST(MainWindowWithoutStatusTest, NeverEndsTheLoopItself) {
  Module().Init(GetModuleHandleW(nullptr));
  MainWindow window(nullptr);
  ASSERT_NE(window.Create(nullptr, nullptr, L"Tovrel Downloader", WS_POPUP, 0), nullptr);
  EXPECT_FALSE(window.OnIdle());
  SendMessageW(window.Handle(), WM_TIMER, 1, 0);
  EXPECT_NE(window.Handle(), nullptr);
  DestroyWindow(window.Handle());
  Module().Term();
  EXPECT_EQ(PendingQuit(), -1);
}

}  // namespace
}  // namespace ui
