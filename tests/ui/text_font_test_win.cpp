// The window's text font against the screen resolution. The table covers the
// arithmetic; the font itself is made at the resolution of the Wine prefix the
// test runs in: 96 pixels per inch normally, 144 in the prefix of the
// text_font_144dpi test (TOVREL_TEST_EXPECT_DPI tells which).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/gdi_handles_win.h"
#include "ui/main_window_win.h"

namespace ui {
namespace {

TEST(TextFontTest, HeightFollowsTheResolution) {
  struct Case {
    int dpiX, dpiY, height;
  };
  const Case cases[] = {
      {96, 96, -11},    // 8 points: 10.67 rounded by MulDiv
      {120, 120, -13},  // 8 points
      {143, 143, -16},  // still 8 points
      {144, 144, -12},  // 6 points from 144 on
      {192, 192, -16},  // 6 points
      {144, 96, -8},    // the size follows LOGPIXELSX, the height LOGPIXELSY
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextFontHeight(c.dpiX, c.dpiY), c.height) << c.dpiX << " x " << c.dpiY;
  }
}

TEST(TextFontTest, IsTahomaAtTheScreensResolution) {
  // The starter declares itself DPI-aware in its manifest; this program has
  // none, so it says so here to see the real resolution.
  using SetAware = BOOL(WINAPI*)();
  if (auto aware = reinterpret_cast<SetAware>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDPIAware")))) {
    aware();
  }
  const char* expected = std::getenv("TOVREL_TEST_EXPECT_DPI");
  const int dpi = expected != nullptr ? std::atoi(expected) : 96;
  {
    ScopedScreenDc screen(GetDC(nullptr));
    ASSERT_TRUE(screen.IsValid());
    ASSERT_EQ(GetDeviceCaps(screen.Get(), LOGPIXELSX), dpi);
  }
  ScopedFont font(CreateTextFont());
  ASSERT_TRUE(font.IsValid());
  LOGFONTW record{};
  ASSERT_EQ(GetObjectW(font.Get(), sizeof record, &record), static_cast<int>(sizeof record));
  EXPECT_STREQ(record.lfFaceName, L"Tahoma");
  EXPECT_EQ(record.lfHeight, dpi >= 144 ? -12 : -11);  // 6 points at 144, 8 at 96
  EXPECT_EQ(record.lfWeight, FW_NORMAL);
  EXPECT_FALSE(record.lfItalic);
  EXPECT_FALSE(record.lfUnderline);
  EXPECT_FALSE(record.lfStrikeOut);
  EXPECT_EQ(record.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(record.lfWidth, 0);
}

}  // namespace
}  // namespace ui
