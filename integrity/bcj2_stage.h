#pragma once

#include <Bcj2.h>

#include <cstddef>
#include <cstdint>

#include "integrity/byte_source.h"
#include "integrity/stage_buffer.h"

namespace integrity {

// Inside integrity/ only. The BCJ2 decoder over its four input streams, each
// read piece by piece from its own coder, into a piece buffer.
class Bcj2Stage final : public ByteSource {
 public:
  Bcj2Stage(ByteSource* main, ByteSource* call, ByteSource* jump, ByteSource* rc, std::uint64_t total);

  bool Allocate();

  bool Look(const Byte** data, std::size_t* size) override;
  void Skip(std::size_t count) override { read_ += count; }

 private:
  bool Decode();

  // After the last byte: what the decoder still asks for (the range coder's
  // next byte, say) is given as the whole-block decoder would have it, then
  // every stream must be used up and the decoder at a possible end.
  bool Finish();

  // Hands the decoder the next piece of input `stream`; `*got` false at its
  // end. Call and jump addresses are read four bytes at a time, which their
  // pieces always hold whole in a valid block.
  bool Refill(unsigned stream, bool* got);

  ByteSource* inputs_[BCJ2_NUM_STREAMS];
  const Byte* looked_[BCJ2_NUM_STREAMS];
  std::uint64_t total_;
  std::uint64_t produced_ = 0;
  CBcj2Dec decoder_;
  Buffer buffer_;
  std::size_t read_ = 0;
  std::size_t fill_ = 0;
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace integrity
