/*
 * Manages an off-screen device context with its own bitmap selected into it, used as a drawing
 * surface. Ensure rebuilds the surface only when the requested size changes. Create frees the old
 * pair and builds the new one, committing it only once every step has succeeded. Release selects
 * the context's original bitmap back before destroying both. CopyTo blits the surface onto a
 * target, and PaintText draws text on it with the given font selected only for that call.
 */
#include "ui/mem_dc_win.h"

#include <utility>

namespace ui {

bool MemDC::Ensure(HDC reference, int width, int height, bool monochrome) {
  if (reference == nullptr) return false;
  // The cache is keyed on size alone; a change of reference or of the monochrome flag by itself
  // does not rebuild.
  if (width == width_ && height == height_) return true;
  return Create(reference, width, height, monochrome);
}

bool MemDC::Create(HDC reference, int width, int height, bool monochrome) {
  if (reference == nullptr || width <= 0 || height <= 0) return false;
  // The old surface goes before the new one is tried, so a failed Create leaves the object empty
  // with zero size.
  Release();
  ScopedMemoryDc dc(CreateCompatibleDC(reference));
  if (!dc.IsValid()) return false;
  ScopedBitmap bitmap(monochrome ? CreateBitmap(width, height, 1, 1, nullptr)
                                 : CreateCompatibleBitmap(reference, width, height));
  if (!bitmap.IsValid()) return false;
  // The selection returns the bitmap the fresh context came with; Release needs it back.
  const HGDIOBJ initial = SelectObject(dc.Get(), bitmap.Get());
  if (initial == nullptr || initial == HGDI_ERROR) return false;
  // The scoped handles delete a partly built context or bitmap on every early return above;
  // ownership moves into the members only here.
  dc_ = std::move(dc);
  bitmap_ = std::move(bitmap);
  initialBitmap_ = initial;
  width_ = width;
  height_ = height;
  return true;
}

void MemDC::Release() {
  // A bitmap cannot be deleted while selected: put the context's own back,
  // delete the context, then the bitmap.
  if (dc_.IsValid() && initialBitmap_ != nullptr) SelectObject(dc_.Get(), initialBitmap_);
  initialBitmap_ = nullptr;
  dc_.Reset();
  bitmap_.Reset();
  width_ = 0;
  height_ = 0;
}

void MemDC::CopyTo(HDC target, const RECT& rect) const {
  if (target == nullptr || !dc_.IsValid()) return;
  // right and bottom are used as the width and height, copied from the surface's origin. A client
  // rectangle {0, 0, 300, 200} copies 300 × 200 pixels.
  BitBlt(target, rect.left, rect.top, rect.right, rect.bottom, dc_.Get(), 0, 0, SRCCOPY);
}

void MemDC::PaintText(const wchar_t* text, HFONT font, COLORREF colour, const RECT& rect) {
  PaintText(text, font, colour, rect, DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
}

void MemDC::PaintText(const wchar_t* text, HFONT font, COLORREF colour, const RECT& rect, UINT format) {
  if (!dc_.IsValid() || text == nullptr) return;
  SetBkMode(dc_.Get(), TRANSPARENT);
  // A null font leaves the current one selected; otherwise the previous font is selected back on
  // return.
  ScopedSelection selection(dc_.Get(), font);
  SetTextColor(dc_.Get(), colour);
  // DrawTextW takes a non-const rectangle, so a copy keeps the caller's rectangle unchanged.
  RECT area = rect;
  DrawTextW(dc_.Get(), text, -1, &area, format);
}

}  // namespace ui
