// The drawing classes under Win32: CDib's header arithmetic and loads from
// the starter's own bitmap resources (linked into this program), MemDC's
// surface keeping, copying and text drawing, checked by reading pixels back.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "res/resource_ids.h"
#include "ui/dib_win.h"
#include "ui/gdi_handles_win.h"
#include "ui/mem_dc_win.h"

namespace ui {
namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// The raw resource bytes: header, then bottom-up BGR rows.
std::vector<unsigned char> RawResource(UINT id) {
  // Reads from this test program's own module, where the starter's bitmap resources are linked;
  // type 2 is the bitmap resource type.
  HINSTANCE module = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
  if (info == nullptr) return {};
  HGLOBAL data = LoadResource(module, info);
  const auto* bytes = static_cast<const unsigned char*>(LockResource(data));
  // The copy is the bitmap as stored; the tests read its pixels from byte 40, right after the
  // 40-byte header, as 24-bit bitmaps have no colour table.
  return std::vector<unsigned char>(bytes, bytes + SizeofResource(module, info));
}

// Gives the tests the screen's device context, from GetDC(nullptr), to make compatible surfaces
// from; ScopedScreenDc holds the handle for the object's lifetime.
class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  HDC Get() const { return dc_.Get(); }

 private:
  ScopedScreenDc dc_;
};

TEST(CDibTest, CreateRoundsTheBitCountAndSizesTheBlock) {
  struct Case {
    int width, height, bits;
    int wantWidth, wantHeight, wantBits;
    DWORD wantColours, wantImageBytes;
  };
  // Bit counts round up to 1, 4, 8, 16, 24 or 32, and negative sizes are taken as their absolute
  // value. Only depths up to 8 bits get a colour table, of 2^bits entries. Image bytes are rows
  // padded to whole 32-bit words times the height: 3 x 3 at 8 bits gives (24 + 31) / 32 x 4 = 4
  // bytes a row, 12 in all; 402 at 24 bits gives (9648 + 31) / 32 x 4 = 1208 a row, x 228 =
  // 275424.
  const Case cases[] = {
      {10, -5, 3, 10, 5, 4, 16, 40},      // stride (10 x 4 + 31) / 32 x 4 = 8
      {1, 1, 0, 1, 1, 1, 2, 4},           // 1 or less: 1 bit
      {-33, 2, 1, 33, 2, 1, 2, 16},       // 33 bits need two words a row
      {3, 3, 5, 3, 3, 8, 256, 12},
      {3, 2, 9, 3, 2, 16, 0, 16},
      {3, 2, 17, 3, 2, 24, 0, 24},        // 9 bytes padded to 12
      {402, 228, 24, 402, 228, 24, 0, 275424},
      {2, 2, 25, 2, 2, 32, 0, 16},
      {2, 2, 99, 2, 2, 32, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " @ " + std::to_string(c.bits));
    CDib dib;
    ASSERT_NE(dib.Create(c.width, c.height, c.bits), nullptr);
    const BITMAPINFOHEADER& h = dib.Header();
    EXPECT_EQ(dib.Width(), c.wantWidth);
    EXPECT_EQ(dib.Height(), c.wantHeight);
    EXPECT_EQ(h.biWidth, c.wantWidth);
    EXPECT_EQ(h.biHeight, c.wantHeight);  // positive: bottom-up rows
    EXPECT_EQ(h.biBitCount, c.wantBits);
    EXPECT_EQ(h.biClrUsed, c.wantColours);
    EXPECT_EQ(h.biSizeImage, c.wantImageBytes);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biClrImportant, 0u);
    // The block is the header, then 4 bytes per colour-table entry, then the pixels: 10 x 5 at 4
    // bits gives 40 + 16 x 4 + 40 = 144 bytes.
    EXPECT_EQ(dib.BlockSize(), 40u + 4 * c.wantColours + c.wantImageBytes);
    EXPECT_EQ(std::memcmp(dib.Block(), &h, sizeof h), 0);
    EXPECT_EQ(dib.Pixels(), dib.Block() + 40 + 4 * c.wantColours);
    // A newly created bitmap's pixels are all zero.
    const std::vector<unsigned char> zero(c.wantImageBytes, 0);
    EXPECT_EQ(std::memcmp(dib.Pixels(), zero.data(), zero.size()), 0);
  }
}

TEST(CDibTest, LoadsTheStarterBitmapResources) {
  struct Case {
    UINT id;
    int width, height;
    DWORD imageBytes;
    std::size_t resourceBytes;
  };
  // Each resource is 24-bit: a 30-pixel row is 90 bytes, padded to 92, and 30 rows make 2760 image
  // bytes. Each stored resource is 42 bytes longer than its image.
  const Case cases[] = {
      {IDB_BACKGROUND, 402, 228, 275424, 275466},
      {IDB_MINIMIZE_HOT, 30, 30, 2760, 2802},
      {IDB_MINIMIZE, 30, 30, 2760, 2802},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::vector<unsigned char> raw = RawResource(c.id);
    EXPECT_EQ(raw.size(), c.resourceBytes);
    CDib dib;
    ASSERT_NE(dib.LoadBitmapResource(GetModuleHandleW(nullptr), c.id), nullptr);
    EXPECT_EQ(dib.Width(), c.width);
    EXPECT_EQ(dib.Height(), c.height);
    EXPECT_EQ(dib.BitCount(), 24);
    EXPECT_EQ(dib.Header().biClrUsed, 0u);
    EXPECT_EQ(dib.Header().biSizeImage, c.imageBytes);
    EXPECT_EQ(dib.BlockSize(), 40u + c.imageBytes);
    // The conversion keeps every pixel of the resource.
    ASSERT_GE(raw.size(), 40u + c.imageBytes);
    EXPECT_EQ(std::memcmp(dib.Pixels(), raw.data() + 40, c.imageBytes), 0);
  }
}

TEST(CDibTest, AMissingResourceLeavesItEmpty) {
  CDib dib;
  ASSERT_NE(dib.Create(4, 4, 24), nullptr);
  // Loading an id the module lacks fails and also drops the 4 x 4 bitmap made just before.
  EXPECT_EQ(dib.LoadBitmapResource(GetModuleHandleW(nullptr), 4242), nullptr);
  EXPECT_TRUE(dib.IsEmpty());
  EXPECT_EQ(dib.Width(), 0);
  EXPECT_EQ(dib.Height(), 0);
  EXPECT_EQ(dib.BlockSize(), 0u);
  ScreenDc screen;
  // An empty bitmap draws nothing and reports false.
  EXPECT_FALSE(dib.Draw(screen.Get(), 0, 0));
}

TEST(CDibTest, LoadFromBitmapOwnsTheHandleOnlyWhenAsked) {
  // Four rows of eight 1-bit pixels. CreateBitmap rows are padded to 16 bits, so each row takes 2
  // bytes and only the first byte of each pair holds pixels.
  const BYTE bits[8] = {0xF0, 0, 0x0F, 0, 0xAA, 0, 0x55, 0};
  {
    CDib dib;
    HBITMAP mono = CreateBitmap(8, 4, 1, 1, bits);
    ASSERT_NE(dib.LoadFromBitmap(mono, false), nullptr);
    EXPECT_EQ(dib.Width(), 8);
    EXPECT_EQ(dib.Height(), 4);
    EXPECT_EQ(dib.BitCount(), 1);
    EXPECT_EQ(dib.Header().biClrUsed, 2u);
    // Monochrome: a 2-entry colour table of 8 bytes, and 4 rows padded to 4 bytes each, 16 in all.
    EXPECT_EQ(dib.BlockSize(), 40u + 8 + 16);
    // Bottom-up: the last row of the bitmap comes first.
    EXPECT_EQ(dib.Pixels()[0], 0x55);
    // The source's first row, 0xF0, is the last of the four stored rows, at byte 3 x 4 = 12.
    EXPECT_EQ(dib.Pixels()[12], 0xF0);
    EXPECT_EQ(GetObjectType(mono), static_cast<DWORD>(OBJ_BITMAP));
    // Passing true makes the load delete the handle; GetObjectType returns 0 once the object is
    // gone.
    ASSERT_NE(dib.LoadFromBitmap(mono, true), nullptr);
    EXPECT_EQ(GetObjectType(mono), 0u);
  }
  {
    // Not a bitmap: the load fails, and the handle still goes when asked.
    CDib dib;
    HBRUSH brush = CreateSolidBrush(kWhite);
    EXPECT_EQ(dib.LoadFromBitmap(reinterpret_cast<HBITMAP>(brush), true), nullptr);
    EXPECT_TRUE(dib.IsEmpty());
    EXPECT_EQ(GetObjectType(brush), 0u);
    // A null handle fails as well.
    EXPECT_EQ(dib.LoadFromBitmap(nullptr, true), nullptr);
  }
}

TEST(CDibTest, CopyFrom) {
  CDib background;
  ASSERT_NE(background.LoadBitmapResource(GetModuleHandleW(nullptr), IDB_BACKGROUND), nullptr);

  CDib copy;
  ASSERT_NE(copy.Create(3, 3, 8), nullptr);
  // The copy takes the background's size, depth and bytes in place of the 3 x 3, 8-bit bitmap it
  // held.
  ASSERT_TRUE(copy.CopyFrom(background));
  EXPECT_EQ(copy.Width(), 402);
  EXPECT_EQ(copy.Height(), 228);
  EXPECT_EQ(copy.BitCount(), 24);
  ASSERT_EQ(copy.BlockSize(), background.BlockSize());
  // The two objects have separate blocks with equal bytes.
  EXPECT_NE(copy.Block(), background.Block());
  EXPECT_EQ(std::memcmp(copy.Block(), background.Block(), background.BlockSize()), 0);

  // An empty source: false, the target unchanged.
  CDib empty;
  const unsigned char* before = copy.Block();
  EXPECT_FALSE(copy.CopyFrom(empty));
  EXPECT_EQ(copy.Block(), before);
  EXPECT_EQ(copy.Width(), 402);

  // Free empties the object: no size and no pixel pointer.
  copy.Free();
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ(copy.BlockSize(), 0u);
  EXPECT_EQ(copy.Pixels(), nullptr);
}

TEST(CDibTest, DrawsAtItsNaturalSize) {
  CDib button;
  ASSERT_NE(button.LoadBitmapResource(GetModuleHandleW(nullptr), IDB_MINIMIZE), nullptr);
  ScreenDc screen;
  MemDC surface;
  ASSERT_TRUE(surface.Create(screen.Get(), 40, 40, false));
  RECT all{0, 0, 40, 40};
  FillRect(surface.Handle(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // A null target fails.
  EXPECT_FALSE(button.Draw(nullptr, 0, 0));
  ASSERT_TRUE(button.Draw(surface.Handle(), 5, 7));

  // Top-left pixel of the picture is the last stored row's first pixel.
  const unsigned char* rows = button.Pixels();
  // Rows are stored bottom-up, each 30 x 3 = 90 bytes padded to 92. The picture's top row is
  // therefore stored row 29, at byte 29 x 92, and its bottom-right pixel is the last one of stored
  // row 0, at byte 29 x 3.
  const unsigned char* topLeft = rows + 29 * 92;
  const unsigned char* bottomRight = rows + 29 * 3;
  // Stored bytes run blue, green, red, so RGB takes them in reverse. Drawn at (5, 7), the 30 x 30
  // picture covers x 5 to 34 and y 7 to 36.
  EXPECT_EQ(GetPixel(surface.Handle(), 5, 7), RGB(topLeft[2], topLeft[1], topLeft[0]));
  EXPECT_EQ(GetPixel(surface.Handle(), 34, 36), RGB(bottomRight[2], bottomRight[1], bottomRight[0]));
  // The pixels just outside that square keep the black fill, so Draw neither stretches nor shifts
  // the picture.
  EXPECT_EQ(GetPixel(surface.Handle(), 4, 7), kBlack);
  EXPECT_EQ(GetPixel(surface.Handle(), 35, 36), kBlack);
  EXPECT_EQ(GetPixel(surface.Handle(), 5, 37), kBlack);
}

TEST(MemDCTest, EnsureKeepsTheSurfaceWhileTheSizeStays) {
  ScreenDc screen;
  MemDC surface;
  // A null reference DC fails.
  EXPECT_FALSE(surface.Ensure(nullptr, 10, 10, false));
  // 0 x 0 is the size of no surface: nothing to make.
  EXPECT_TRUE(surface.Ensure(screen.Get(), 0, 0, false));
  EXPECT_EQ(surface.Handle(), nullptr);

  ASSERT_TRUE(surface.Ensure(screen.Get(), 10, 6, false));
  const HDC dc = surface.Handle();
  const HBITMAP bitmap = surface.Bitmap();
  ASSERT_NE(dc, nullptr);
  // A marked pixel shows whether the second Ensure of the same size made a new surface.
  SetPixel(dc, 3, 3, RGB(12, 34, 56));
  ASSERT_TRUE(surface.Ensure(screen.Get(), 10, 6, false));
  EXPECT_EQ(surface.Handle(), dc);
  EXPECT_EQ(surface.Bitmap(), bitmap);
  EXPECT_EQ(GetPixel(surface.Handle(), 3, 3), RGB(12, 34, 56));  // not made anew

  // A changed width makes a new 12 x 6 bitmap and deletes the old one.
  ASSERT_TRUE(surface.Ensure(screen.Get(), 12, 6, false));
  EXPECT_EQ(surface.Width(), 12);
  BITMAP record{};
  ASSERT_EQ(GetObjectW(surface.Bitmap(), sizeof record, &record), static_cast<int>(sizeof record));
  EXPECT_EQ(record.bmWidth, 12);
  EXPECT_EQ(record.bmHeight, 6);
  EXPECT_EQ(GetObjectType(bitmap), 0u);  // the old surface's bitmap is gone
}

TEST(MemDCTest, CreateRefusesWhatCannotBeASurface) {
  ScreenDc screen;
  struct Case {
    bool reference;
    int width, height;
  };
  // A null reference DC, or a width or height of zero or below, is refused. Each case starts from
  // a 4 x 4 surface, to show that the surface outlives the refused call.
  const Case refused[] = {{false, 5, 5}, {true, 0, 5}, {true, 5, 0}, {true, -1, 5}, {true, 5, -3}};
  for (const Case& c : refused) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    MemDC surface;
    ASSERT_TRUE(surface.Create(screen.Get(), 4, 4, false));
    const HDC kept = surface.Handle();
    EXPECT_FALSE(surface.Create(c.reference ? screen.Get() : nullptr, c.width, c.height, false));
    // A refused size leaves the current surface alone.
    EXPECT_EQ(surface.Handle(), kept);
    EXPECT_EQ(surface.Width(), 4);
  }

  MemDC mono;
  // Passing true asks for a monochrome surface: one plane of 1 bit per pixel.
  ASSERT_TRUE(mono.Create(screen.Get(), 9, 2, true));
  BITMAP record{};
  ASSERT_EQ(GetObjectW(mono.Bitmap(), sizeof record, &record), static_cast<int>(sizeof record));
  EXPECT_EQ(record.bmBitsPixel, 1);
  EXPECT_EQ(record.bmPlanes, 1);

  const HBITMAP bitmap = mono.Bitmap();
  // Release deletes the bitmap and sets the handles and the size to zero.
  mono.Release();
  EXPECT_EQ(mono.Handle(), nullptr);
  EXPECT_EQ(mono.Bitmap(), nullptr);
  EXPECT_EQ(mono.Width(), 0);
  EXPECT_EQ(mono.Height(), 0);
  EXPECT_EQ(GetObjectType(bitmap), 0u);
  mono.Release();  // twice is harmless
}

TEST(MemDCTest, CopyToCopiesTheClientBlock) {
  ScreenDc screen;
  MemDC source;
  MemDC target;
  ASSERT_TRUE(source.Create(screen.Get(), 8, 8, false));
  ASSERT_TRUE(target.Create(screen.Get(), 8, 8, false));
  RECT all{0, 0, 8, 8};
  FillRect(source.Handle(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  FillRect(target.Handle(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // The rectangle's right and bottom are exclusive, so (4, 2) becomes white while x = 5 and y = 3
  // stay black.
  source.CopyTo(target.Handle(), RECT{0, 0, 5, 3});
  EXPECT_EQ(GetPixel(target.Handle(), 4, 2), kWhite);
  EXPECT_EQ(GetPixel(target.Handle(), 5, 2), kBlack);
  EXPECT_EQ(GetPixel(target.Handle(), 4, 3), kBlack);

  MemDC none;
  none.CopyTo(target.Handle(), all);  // no surface: nothing happens
  source.CopyTo(nullptr, all);
  // The bottom-right pixel lies outside the earlier 5 x 3 copy, so it stays black only if neither
  // call copied anything.
  EXPECT_EQ(GetPixel(target.Handle(), 7, 7), kBlack);
}

// Bounds of the pixels of `colour` in `rect` of `dc`; empty when none.
RECT PixelsOf(HDC dc, const RECT& rect, COLORREF colour) {
  // Starts inverted, left at rect.right and right at rect.left, so with no match left is not below
  // right, which callers read as empty. Each match widens the box, with right and bottom one past
  // the last match: a single match at (4, 2) gives {4, 2, 5, 3}.
  RECT found{rect.right, rect.bottom, rect.left, rect.top};
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      if (GetPixel(dc, x, y) != colour) continue;
      found.left = x < found.left ? x : found.left;
      found.top = y < found.top ? y : found.top;
      found.right = x + 1 > found.right ? x + 1 : found.right;
      found.bottom = y + 1 > found.bottom ? y + 1 : found.bottom;
    }
  }
  return found;
}

TEST(MemDCTest, PaintTextDrawsOneLineInItsRectangle) {
  ScreenDc screen;
  MemDC surface;
  ASSERT_TRUE(surface.Create(screen.Get(), 200, 40, false));
  const RECT all{0, 0, 200, 40};
  FillRect(surface.Handle(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // An 11-pixel font with NONANTIALIASED_QUALITY draws letters only in the text colour, with no
  // blends toward the black, so PixelsOf can find them by exact colour.
  ScopedFont font(CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma"));
  ASSERT_TRUE(font.IsValid());
  // Taken before drawing, to check that PaintText selects the surface's previous font back.
  const HGDIOBJ fontBefore = GetCurrentObject(surface.Handle(), OBJ_FONT);

  // A text far too long for the area: one line, cut, inside the area.
  const RECT area{10, 10, 110, 30};
  std::wstring longText;
  // 40 copies of an 11-character word, far wider than the 100-pixel area.
  for (int i = 0; i < 40; ++i) longText += L"Installing ";
  surface.PaintText(longText.c_str(), font.Get(), kWhite, area);
  const RECT drawn = PixelsOf(surface.Handle(), all, kWhite);
  ASSERT_LT(drawn.left, drawn.right) << "nothing drawn";
  EXPECT_GE(drawn.left, area.left);
  EXPECT_LE(drawn.right, area.right);
  EXPECT_GE(drawn.top, area.top);
  EXPECT_LE(drawn.bottom, area.bottom);
  EXPECT_LE(drawn.bottom - drawn.top, 14);  // one line of an 11 px font
  EXPECT_EQ(GetCurrentObject(surface.Handle(), OBJ_FONT), fontBefore);
  // Transparent background: the black around the letters stays.
  EXPECT_EQ(GetPixel(surface.Handle(), area.left, area.top), kBlack);

  // Right-aligned with the given format.
  FillRect(surface.Handle(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // The text must end within 5 pixels of the rectangle's right edge at 190 and start right of x =
  // 120, far from the left side.
  surface.PaintText(L"12 Kb", font.Get(), kWhite, RECT{0, 0, 190, 40}, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  const RECT right = PixelsOf(surface.Handle(), all, kWhite);
  ASSERT_LT(right.left, right.right);
  EXPECT_GE(right.right, 185);
  EXPECT_LE(right.right, 190);
  EXPECT_GT(right.left, 120);

  MemDC none;
  none.PaintText(L"x", font.Get(), kWhite, area);  // no surface: nothing happens
}

}  // namespace
}  // namespace ui
