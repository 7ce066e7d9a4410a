/*
 * Decodes one LZMA or LZMA2 packed stream into a window that Look hands out a piece at a time.
 * Init must succeed before the first Look. Decode writes each piece behind the last and starts
 * over at the window's start once it is full. A failure stays in failed_, so every later Look
 * fails as well.
 */
#include "integrity/lzma_stage.h"

#include <LzmaDec.h>

#include "integrity/sdk_heap.h"

namespace integrity {

LzmaStage::LzmaStage(PackStream* input, bool lzma2, std::uint64_t total)
    : input_(input), lzma2_(lzma2), total_(total) {
  Lzma2Dec_CONSTRUCT(&decoder_)
}

LzmaStage::~LzmaStage() { Lzma2Dec_FreeProbs(&decoder_, &kSdkHeap); }

bool LzmaStage::Init(const Byte* props, unsigned propsSize) {
  std::uint64_t dictionary = 0;
  if (lzma2_) {
    if (propsSize != 1 || Lzma2Dec_AllocateProbs(&decoder_, props[0], &kSdkHeap) != SZ_OK) return false;
    // The one-byte LZMA2 property gives the dictionary size as 2 or 3 shifted left: 0 gives 4 KiB,
    // 1 gives 6 KiB and 18 gives 2 MiB.
    dictionary = props[0] == 40 ? 0xFFFFFFFFu : std::uint64_t{2u | (props[0] & 1u)} << (props[0] / 2 + 11);
  } else {
    if (LzmaDec_AllocateProbs(&decoder_.decoder, props, propsSize, &kSdkHeap) != SZ_OK) return false;
    dictionary = decoder_.decoder.prop.dicSize;
  }
  // Rounded up to 4 KiB so that BCJ2's four-byte addresses never straddle
  // the window's end.
  const std::uint64_t window = ((dictionary < total_ ? dictionary : total_) + 0xFFF) & ~std::uint64_t{0xFFF};
  // For example, a 2 MiB dictionary with a total of 5000 gives an 8192-byte window; a window of 0
  // becomes one 4 KiB page.
  window_ = AllocateBuffer(window == 0 ? 0x1000 : window);
  if (!window_) return false;
  decoder_.decoder.dic = window_.get();
  decoder_.decoder.dicBufSize = static_cast<SizeT>(window == 0 ? 0x1000 : window);
  if (lzma2_) {
    Lzma2Dec_Init(&decoder_);
  } else {
    LzmaDec_Init(&decoder_.decoder);
  }
  return true;
}

bool LzmaStage::Look(const Byte** data, std::size_t* size) {
  CLzmaDec& d = decoder_.decoder;
  // Decoding happens only after all earlier bytes are skipped, so a wrap never overwrites unread
  // ones; once finished, Look keeps returning an empty piece.
  if (read_ == d.dicPos && !finished_ && !failed_ && !Decode()) failed_ = true;
  if (failed_) return false;
  *data = d.dic + read_;
  *size = d.dicPos - read_;
  return true;
}

bool LzmaStage::Decode() {
  CLzmaDec& d = decoder_.decoder;
  // read_ equals dicPos here, so restarting a full window at 0 loses nothing unread.
  if (d.dicPos == d.dicBufSize) d.dicPos = read_ = 0;
  SizeT room = d.dicBufSize - d.dicPos;
  if (room > kPiece) room = kPiece;
  const std::uint64_t left = total_ - produced_;
  // The piece that reaches the declared total uses LZMA_FINISH_END, so the SDK checks the end
  // there; for example, 100 bytes left with room 65536 make a last piece of 100.
  const bool last = left <= room;
  if (last) room = static_cast<SizeT>(left);
  const SizeT limit = d.dicPos + room;
  const ELzmaFinishMode finish = last ? LZMA_FINISH_END : LZMA_FINISH_ANY;
  for (;;) {
    const Byte* in = nullptr;
    std::size_t available = 0;
    if (!input_->Look(&in, &available)) return false;
    SizeT used = available;
    const SizeT before = d.dicPos;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result = lzma2_ ? Lzma2Dec_DecodeToDic(&decoder_, limit, in, &used, finish, &status)
                               : LzmaDec_DecodeToDic(&d, limit, in, &used, finish, &status);
    input_->Skip(used);
    produced_ += d.dicPos - before;
    if (result != SZ_OK) return false;
    // The end counts only when the packed stream reports that it has no bytes left.
    const bool inputUsed = input_->Remaining() == 0;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
      finished_ = produced_ == total_ && inputUsed;
      return finished_;
    }
    // Plain LZMA without an end mark is done once the declared size is out and every packed byte
    // is used.
    if (!lzma2_ && produced_ == total_ && inputUsed && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) {
      finished_ = true;
      return true;
    }
    // With no input taken and no output made the decoder cannot go on, as when the packed data
    // ends too early.
    if (used == 0 && d.dicPos == before) return false;
    if (!last && d.dicPos == limit) return true;
  }
}

}  // namespace integrity
