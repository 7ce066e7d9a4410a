#include "ui/main_window_win.h"

#include "platform/utf16_win.h"
#include "res/product_names.h"
#include "res/resource_ids.h"

namespace ui {
namespace {

constexpr UINT_PTR kFinishTimer = 1;
constexpr UINT kFinishCheckMs = 1000;
constexpr int kSmallFontFromDpi = 144;
constexpr int kSmallFontPoints = 6;
constexpr int kFontPoints = 8;
constexpr COLORREF kStepTextColour = RGB(255, 255, 255);
constexpr COLORREF kProgressTextColour = RGB(0, 0, 0);
constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;

// Quit codes of the run's message loop.
constexpr int kQuitFinished = 1;
constexpr int kQuitClosed = 2;

void PaintUtf8(MemDC& surface, const std::string& text, HFONT font, COLORREF colour, const RECT& rect, UINT format) {
  const std::wstring wide = platform::WideFromUtf8(text);
  if (!wide.empty()) surface.PaintText(wide.c_str(), font, colour, rect, format);
}

}  // namespace

int TextFontHeight(int logPixelsX, int logPixelsY) {
  const int points = logPixelsX >= kSmallFontFromDpi ? kSmallFontPoints : kFontPoints;
  return -MulDiv(points, logPixelsY, 72);
}

HFONT CreateTextFont() {
  ScopedScreenDc screen(GetDC(nullptr));
  if (!screen.IsValid()) return nullptr;
  const int height = TextFontHeight(GetDeviceCaps(screen.Get(), LOGPIXELSX), GetDeviceCaps(screen.Get(), LOGPIXELSY));
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

MainWindow::MainWindow(StatusRecord* statusRecord) : status(statusRecord), textFont(CreateTextFont()) {}

WindowClassInfo& MainWindow::ClassInfo() {
  static WindowClassInfo info{product::kStarterWindowClass, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, IDC_ARROW,
                              COLOR_WINDOW + 1, 0};
  return info;
}

bool MainWindow::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (message) {
    case WM_CREATE:
      OnCreate(hwnd);
      return true;
    case WM_DESTROY:
      OnDestroy(hwnd);
      return true;
    case WM_PAINT:
      OnPaint(hwnd);
      return true;
    case WM_CLOSE:
      // Closed before the worker finished: the run cancels the update.
      PostQuitMessage(kQuitClosed);
      DestroyWindow(hwnd);
      return true;
    case WM_TIMER:
      OnTimer(hwnd);
      return true;
    case WM_MOUSEMOVE:
      OnMouseMove(hwnd);
      return true;
    case WM_LBUTTONUP:
      OnLButtonUp(hwnd, lParam);
      return true;
    default:
      // WM_ERASEBKGND included: the class brush fills the area first.
      return false;
  }
}

void MainWindow::OnCreate(HWND hwnd) {
  const HINSTANCE instance = Module().Instance();
  backgroundDib.LoadBitmapResource(instance, IDB_BACKGROUND);
  minimizeDib.LoadBitmapResource(instance, IDB_MINIMIZE);
  minimizeHotDib.LoadBitmapResource(instance, IDB_MINIMIZE_HOT);

  // The layout follows the pictures: the button 10 pixels in from the top
  // right corner, the two texts side by side on the bottom 20 pixels.
  const int width = backgroundDib.Width();
  const int height = backgroundDib.Height();
  minimizeRect = RECT{width - minimizeDib.Width() - 10, 10, width - 10, minimizeDib.Height() + 10};
  stepTextRect = RECT{5, height - 20, width / 2, height};
  progressTextRect = RECT{width / 2, height - 20, width - 5, height};

  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  MoveWindow(hwnd, x, y, width, height, TRUE);

  // The run registered this thread's loop before creating the window; the
  // module looks it up under its lock.
  if (MessageLoop* loop = Module().GetMessageLoop()) loop->AddIdleHandler(this);
  SetTimer(hwnd, kFinishTimer, kFinishCheckMs, nullptr);
}

void MainWindow::OnDestroy(HWND hwnd) {
  KillTimer(hwnd, kFinishTimer);
  if (MessageLoop* loop = Module().GetMessageLoop()) loop->RemoveIdleHandler(this);
}

void MainWindow::OnTimer(HWND hwnd) {
  if (status == nullptr || !status->IsFinished()) return;
  PostQuitMessage(kQuitFinished);
  DestroyWindow(hwnd);
}

bool MainWindow::CursorOnButton(HWND hwnd) const {
  POINT cursor{};
  if (!GetCursorPos(&cursor) || !ScreenToClient(hwnd, &cursor)) return false;
  return PtInRect(&minimizeRect, cursor) != FALSE;
}

void MainWindow::OnMouseMove(HWND hwnd) {
  const bool hot = CursorOnButton(hwnd);
  if (hot == minimizeHot) return;
  minimizeHot = hot;
  InvalidateRect(hwnd, &minimizeRect, TRUE);
}

void MainWindow::OnLButtonUp(HWND hwnd, LPARAM lParam) {
  // Where the button was released; PtInRect leaves the right and bottom
  // edge lines outside.
  const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  if (PtInRect(&minimizeRect, at)) ShowWindow(hwnd, SW_MINIMIZE);
}

bool MainWindow::OnIdle() {
  if (status == nullptr || Handle() == nullptr) return false;
  // Two separate holds of the record's lock, one text each.
  const std::string step = status->StepText();
  const std::string progress = status->ProgressText();
  // Nothing is shown before the worker's first step; a step that becomes
  // empty again shows "..." alone.
  if (step != takenStepText) {
    takenStepText = step;
    shownStepText = step + "...";
    InvalidateRect(Handle(), &stepTextRect, TRUE);
  }
  if (progress != shownProgressText) {
    shownProgressText = progress;
    InvalidateRect(Handle(), &progressTextRect, TRUE);
  }
  return false;
}

void MainWindow::OnPaint(HWND hwnd) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(hwnd, &ps);
  if (dc != nullptr) Paint(hwnd, dc);
  EndPaint(hwnd, &ps);
}

void MainWindow::Paint(HWND hwnd, HDC dc) {
  RECT client{};
  GetClientRect(hwnd, &client);
  // Everything is composed off screen and copied in one go; the surface is
  // kept while the client size stays.
  if (!backBuffer.Ensure(dc, client.right, client.bottom, false) || backBuffer.Handle() == nullptr) return;
  const HDC surface = backBuffer.Handle();
  backgroundDib.Draw(surface, 0, 0);
  // The button follows the cursor at paint time.
  (CursorOnButton(hwnd) ? minimizeHotDib : minimizeDib).Draw(surface, minimizeRect.left, minimizeRect.top);
  PaintUtf8(backBuffer, shownStepText, textFont.Get(), kStepTextColour, stepTextRect, kTextFormat | DT_LEFT);
  PaintUtf8(backBuffer, shownProgressText, textFont.Get(), kProgressTextColour, progressTextRect, kTextFormat | DT_RIGHT);
  backBuffer.CopyTo(dc, client);
}

}  // namespace ui
