#pragma once

// Windows only: an off-screen drawing surface, a memory device context with
// a bitmap of its own, on which the window composes a whole frame before
// copying it to the screen in one BitBlt. The surface is kept while its size
// stays the same.
#include <windows.h>

#include "ui/gdi_handles_win.h"

namespace ui {

class MemDC {
 public:
  MemDC() = default;
  MemDC(const MemDC&) = delete;
  MemDC& operator=(const MemDC&) = delete;
  virtual ~MemDC() { Release(); }

  // A surface of width x height compatible with `reference`: true at once
  // when the size is the current one (also 0 x 0 before any surface),
  // otherwise as Create. False when `reference` is null.
  bool Ensure(HDC reference, int width, int height, bool monochrome);

  // Replaces the surface by a new one; false, with no surface, when
  // `reference` is null, a size is not positive or GDI refuses.
  bool Create(HDC reference, int width, int height, bool monochrome);

  // Deletes the bitmap and the context; the size becomes 0 x 0.
  void Release();

  // BitBlt to `target` at (left, top) of a block rect.right x rect.bottom
  // from the surface's origin: meant for client rectangles.
  void CopyTo(HDC target, const RECT& rect) const;

  // Draws `text` (NUL-terminated UTF-16) in `rect` with a transparent
  // background; the first form single-line, vertically centred, left-aligned
  // and cut with an ellipsis.
  void PaintText(const wchar_t* text, HFONT font, COLORREF colour, const RECT& rect);
  void PaintText(const wchar_t* text, HFONT font, COLORREF colour, const RECT& rect, UINT format);

  HDC Handle() const { return dc_.Get(); }
  HBITMAP Bitmap() const { return bitmap_.Get(); }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  ScopedMemoryDc dc_;
  ScopedBitmap bitmap_;
  // The context's own bitmap, selected back before the context is deleted.
  HGDIOBJ initialBitmap_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace ui
