#pragma once

// Windows only: a device-independent bitmap held in one heap block (header,
// colour table, bottom-up rows padded to 4 bytes) that SetDIBitsToDevice
// draws directly. The starter converts its bitmap resources into these once
// and keeps no GDI bitmap.
#include <windows.h>

#include <cstddef>
#include <memory>

namespace ui {

class CDib {
 public:
  CDib() = default;
  CDib(const CDib&) = delete;
  CDib& operator=(const CDib&) = delete;
  virtual ~CDib() = default;

  // Loads bitmap resource `id` of `instance`; the block, or null (empty).
  const void* LoadBitmapResource(HINSTANCE instance, UINT id);

  // Converts `bitmap` into this object's block; the block, or null (empty).
  // With `deleteHandle` the bitmap is deleted on every path.
  const void* LoadFromBitmap(HBITMAP bitmap, bool deleteHandle);

  // Draws at (x, y); -1 takes the bitmap's own width or height and 0 as the
  // source position. False when empty or `dc` is null.
  bool Draw(HDC dc, int x, int y, int width = -1, int height = -1, int sourceX = -1, int sourceY = -1) const;

  // A zeroed bitmap of |width| x |height|, the bit count rounded up to 1, 4,
  // 8, 16, 24 or 32 (colour table left unset). The block, or null (empty)
  // when it cannot be allocated.
  void* Create(int width, int height, int bitsPerPixel);

  // Makes this a copy of `other`. False, and nothing changed, when `other`
  // is empty; false, and empty, when the copy cannot be allocated.
  virtual bool CopyFrom(const CDib& other);

  // Releases the block; the object is empty afterwards.
  virtual void Free();

  bool IsEmpty() const { return block_ == nullptr; }
  int Width() const;
  int Height() const;
  int BitCount() const { return header_.biBitCount; }
  // 40 + 4 x colour-table entries + height x stride; 0 when empty.
  std::size_t BlockSize() const;
  const BITMAPINFOHEADER& Header() const { return header_; }
  const unsigned char* Block() const { return block_.get(); }
  const unsigned char* Pixels() const { return pixels_; }

 protected:
  // Forgets the header and the pixel address; Free calls it after
  // releasing the block.
  virtual void Clear();

 private:
  // Allocates the block for `header_` and copies the header in.
  bool Allocate();

  std::unique_ptr<unsigned char[]> block_;
  BITMAPINFOHEADER header_{};
  unsigned char* pixels_ = nullptr;
};

}  // namespace ui
