/*
 * Builds device-independent bitmaps in a single heap block holding the header, the colour table
 * and the rows. Create and LoadFromBitmap both Free first, fill header_ through MakeHeader, then
 * call Allocate. Allocate sizes the block from header_, copies the header in and points pixels_
 * past the header and table. Any failure calls Free, so a null block_ always marks the empty
 * state. Draw and GetDIBits pass the block's start as the BITMAPINFO and pixels_ as the bits.
 */
#include "ui/dib_win.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "ui/gdi_handles_win.h"

namespace ui {
namespace {

// Largest block we agree to allocate: beyond it the header's 32-bit sizes
// would overflow.
constexpr std::uint64_t kMaxBlockBytes = std::numeric_limits<std::int32_t>::max();

// Rounds up to a bit count a DIB supports: 2 gives 4, 12 gives 16, 0 or less gives 1, and anything
// above 24 gives 32.
int RoundBitCount(int bits) {
  if (bits <= 1) return 1;
  if (bits <= 4) return 4;
  if (bits <= 8) return 8;
  if (bits <= 16) return 16;
  if (bits <= 24) return 24;
  return 32;
}

// Only the indexed formats carry a table; 16, 24 and 32 bits under BI_RGB have none.
std::uint32_t ColourTableEntries(int bits) {
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// Rows are padded to whole 32-bit words: width 10 at 24 bits gives (240 + 31) / 32 = 8 words, so
// 32 bytes, for 30 bytes of pixels.
std::uint64_t Stride(std::uint64_t width, std::uint64_t bits) { return ((width * bits + 31) / 32) * 4; }

// Converting to unsigned before negating gives the right size even for the most negative LONG.
std::uint64_t Magnitude(LONG value) { return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value); }

std::uint64_t TableBytes(const BITMAPINFOHEADER& h) { return 4ull * h.biClrUsed; }

// The header for a bitmap of this size and bit count; false when its block
// would be too large to describe.
bool MakeHeader(std::uint64_t width, std::uint64_t height, int bits, BITMAPINFOHEADER* header) {
  *header = BITMAPINFOHEADER{};
  // With each side at most 2^31 − 1 and at most 32 bits, the stride stays below 2^33, so height ×
  // stride cannot overflow 64 bits.
  if (width > kMaxBlockBytes || height > kMaxBlockBytes || bits <= 0 || bits > 32) return false;
  const std::uint64_t image = height * Stride(width, static_cast<std::uint64_t>(bits));
  const std::uint32_t entries = ColourTableEntries(bits);
  // For example, 1000 × 1000 at 32 bits needs 4,000,000 + 40 bytes, which is within the limit.
  if (image + sizeof(BITMAPINFOHEADER) + 4ull * entries > kMaxBlockBytes) return false;
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = static_cast<LONG>(width);
  // The height is positive, so the rows are stored bottom-up.
  header->biHeight = static_cast<LONG>(height);
  header->biPlanes = 1;
  header->biBitCount = static_cast<WORD>(bits);
  header->biCompression = BI_RGB;
  header->biSizeImage = static_cast<DWORD>(image);
  header->biClrUsed = entries;
  return true;
}

}  // namespace

int CDib::Width() const { return static_cast<int>(Magnitude(header_.biWidth)); }
int CDib::Height() const { return static_cast<int>(Magnitude(header_.biHeight)); }

std::size_t CDib::BlockSize() const {
  if (IsEmpty()) return 0;
  // The size is recomputed from the header fields rather than read from biSizeImage.
  return static_cast<std::size_t>(sizeof(BITMAPINFOHEADER) + TableBytes(header_) +
                                  Magnitude(header_.biHeight) * Stride(Magnitude(header_.biWidth), header_.biBitCount));
}

void CDib::Clear() {
  header_ = BITMAPINFOHEADER{};
  // The block is not released here; Free resets it first.
  pixels_ = nullptr;
}

void CDib::Free() {
  block_.reset();
  Clear();
}

bool CDib::Allocate() {
  const std::size_t size =
      static_cast<std::size_t>(sizeof(BITMAPINFOHEADER) + TableBytes(header_) + header_.biSizeImage);
  // The nothrow form makes allocation failure return false instead of throwing.
  block_.reset(new (std::nothrow) unsigned char[size]);
  if (!block_) return false;
  std::memcpy(block_.get(), &header_, sizeof header_);
  pixels_ = block_.get() + sizeof(BITMAPINFOHEADER) + TableBytes(header_);
  return true;
}

void* CDib::Create(int width, int height, int bitsPerPixel) {
  Free();
  // Negative sizes are taken by magnitude, so Create(−5, 3, 8) makes a 5 × 3 bitmap at 8 bits.
  if (!MakeHeader(Magnitude(width), Magnitude(height), RoundBitCount(bitsPerPixel), &header_) || !Allocate()) {
    Free();
    return nullptr;
  }
  // Only the rows are zeroed; for 1, 4 or 8 bits the colour table keeps whatever the allocation
  // held.
  std::memset(pixels_, 0, header_.biSizeImage);
  return block_.get();
}

const void* CDib::LoadBitmapResource(HINSTANCE instance, UINT id) {
  HANDLE image = LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
  // A null handle from LoadImageW yields an empty object. The handle is deleted inside
  // LoadFromBitmap.
  return LoadFromBitmap(static_cast<HBITMAP>(image), true);
}

const void* CDib::LoadFromBitmap(HBITMAP bitmap, bool deleteHandle) {
  Free();
  // Owns the handle for this call when asked to delete it, so it goes on
  // every path, including a handle GetObjectW cannot describe.
  ScopedBitmap owned(deleteHandle ? bitmap : nullptr);
  if (bitmap == nullptr) return nullptr;
  BITMAP record{};
  if (GetObjectW(bitmap, sizeof record, &record) != static_cast<int>(sizeof record)) return nullptr;
  // This value is not passed through RoundBitCount; it goes to MakeHeader exactly as GDI reports
  // it.
  const int bits = record.bmPlanes * record.bmBitsPixel;
  if (!MakeHeader(Magnitude(record.bmWidth), Magnitude(record.bmHeight), bits, &header_) || !Allocate()) {
    Free();
    return nullptr;
  }
  // GetDIBits needs a device context; the screen's is borrowed and released when screen goes out
  // of scope.
  ScopedScreenDc screen(GetDC(nullptr));
  const int rows = Height();
  // GetDIBits writes the rows through pixels_ and the colour table through the block's header
  // copy. Anything short of every row counts as failure.
  if (!screen.IsValid() || GetDIBits(screen.Get(), bitmap, 0, static_cast<UINT>(rows), pixels_,
                                     reinterpret_cast<BITMAPINFO*>(block_.get()), DIB_RGB_COLORS) != rows) {
    Free();
  }
  // After a failed copy, Free has left block_ null, so null is returned.
  return block_.get();
}

bool CDib::Draw(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY) const {
  if (IsEmpty() || dc == nullptr) return false;
  SetStretchBltMode(dc, COLORONCOLOR);
  if (width == -1) width = Width();
  if (height == -1) height = Height();
  if (sourceX == -1) sourceX = 0;
  if (sourceY == -1) sourceY = 0;
  SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(width), static_cast<DWORD>(height), sourceX, sourceY, 0,
                    static_cast<UINT>(Height()), pixels_, reinterpret_cast<const BITMAPINFO*>(block_.get()),
                    DIB_RGB_COLORS);
  return true;
}

bool CDib::CopyFrom(const CDib& other) {
  if (other.IsEmpty()) return false;
  // Returning here keeps Create from freeing the source block before it is read.
  if (&other == this) return true;
  if (Create(other.Width(), other.Height(), other.BitCount()) == nullptr) return false;
  // Copies header, table and rows together. The smaller size keeps the copy inside both blocks
  // when rounding of the bit count makes them differ, for example 2 bits copied into a 4-bit
  // block.
  const std::size_t size = other.BlockSize() < BlockSize() ? other.BlockSize() : BlockSize();
  std::memcpy(block_.get(), other.block_.get(), size);
  return true;
}

}  // namespace ui
