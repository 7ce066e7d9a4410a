#pragma once

// Windows only: the starter window. A borderless picture of the product with
// a minimize button, the current step at the bottom left and the transfer
// progress at the bottom right. It ends the run's message loop with 1 once
// the worker has finished and with 2 when it is closed, which cancels the
// update.
#include <windows.h>

#include <string>

#include "ui/dib_win.h"
#include "ui/gdi_handles_win.h"
#include "ui/mem_dc_win.h"
#include "ui/status_record.h"
#include "ui/window_framework_win.h"

namespace ui {

// Character height (negative, as CreateFontW takes it) of the window's texts
// on a screen of this resolution: 6 points from 144 pixels per inch on, so
// the text stays within the 20-pixel line when the screen is scaled, else 8.
int TextFontHeight(int logPixelsX, int logPixelsY);

// The window's text font, Tahoma at TextFontHeight for the screen; null when
// GDI refuses.
HFONT CreateTextFont();

class MainWindow : public WindowImpl, public IdleHandler {
 public:
  // `status` is not owned and may be null (nothing is shown or awaited).
  explicit MainWindow(StatusRecord* status);
  ~MainWindow() override = default;

  // Copies the worker's texts and repaints the areas whose text changed.
  // Always false: nothing more to do until the next idle phase.
  bool OnIdle() override;

 protected:
  WindowClassInfo& ClassInfo() override;
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void OnCreate(HWND hwnd);
  void OnDestroy(HWND hwnd);
  void OnPaint(HWND hwnd);
  void OnTimer(HWND hwnd);
  void OnMouseMove(HWND hwnd);
  void OnLButtonUp(HWND hwnd, LPARAM lParam);
  void Paint(HWND hwnd, HDC dc);
  // Whether the cursor lies on the minimize button now.
  bool CursorOnButton(HWND hwnd) const;

  StatusRecord* status;
  // The step text as the worker last set it; shownStepText adds "...".
  std::string takenStepText;
  std::string shownStepText;
  std::string shownProgressText;
  RECT stepTextRect{};
  RECT progressTextRect{};
  CDib backgroundDib;
  CDib minimizeDib;
  CDib minimizeHotDib;
  RECT minimizeRect{};
  bool minimizeHot = false;
  MemDC backBuffer;
  ScopedFont textFont;
};

}  // namespace ui
