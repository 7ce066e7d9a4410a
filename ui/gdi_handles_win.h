#pragma once

// Windows only: owners of GDI handles, one per kind, so that every bitmap,
// device context and font the window makes is released on every path.
#include <windows.h>

#include "platform/scoped_handle.h"

namespace ui {

// Bitmaps, fonts and other objects released with DeleteObject.
template <class T>
struct GdiObjectTraits {
  using Handle = T;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { DeleteObject(handle); }
};

using ScopedBitmap = platform::ScopedHandle<GdiObjectTraits<HBITMAP>>;
using ScopedFont = platform::ScopedHandle<GdiObjectTraits<HFONT>>;

// Device contexts of our own making (CreateCompatibleDC), released with DeleteDC.
struct MemoryDcTraits {
  using Handle = HDC;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { DeleteDC(handle); }
};

using ScopedMemoryDc = platform::ScopedHandle<MemoryDcTraits>;

// The screen's device context, borrowed with GetDC(nullptr) and given back
// with ReleaseDC.
struct ScreenDcTraits {
  using Handle = HDC;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { ReleaseDC(nullptr, handle); }
};

using ScopedScreenDc = platform::ScopedHandle<ScreenDcTraits>;

// Selects an object into a device context and selects the previous one back
// when it goes out of scope (an object cannot be deleted while selected).
class ScopedSelection {
 public:
  ScopedSelection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(dc != nullptr && object != nullptr ? SelectObject(dc, object) : nullptr) {}
  ~ScopedSelection() {
    if (previous_ != nullptr && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
  }
  ScopedSelection(const ScopedSelection&) = delete;
  ScopedSelection& operator=(const ScopedSelection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace ui
