#pragma once

#include <Lzma2Dec.h>

#include <cstddef>
#include <cstdint>

#include "integrity/byte_source.h"
#include "integrity/pack_stream.h"
#include "integrity/stage_buffer.h"

namespace integrity {

// Inside integrity/ only. LZMA or LZMA2 decoding into a window of the
// dictionary's size (or the stream's, when smaller), used round: each piece
// is decoded behind the one before and read from there. The ends are checked
// as the SDK's whole-block decoder checks them: every packed byte used, and
// the end mark (LZMA2, or LZMA that has one) right at the declared size.
class LzmaStage final : public ByteSource {
 public:
  LzmaStage(PackStream* input, bool lzma2, std::uint64_t total);
  LzmaStage(const LzmaStage&) = delete;
  LzmaStage& operator=(const LzmaStage&) = delete;
  ~LzmaStage() override;

  // False for properties the SDK refuses or missing memory.
  bool Init(const Byte* props, unsigned propsSize);

  bool Look(const Byte** data, std::size_t* size) override;
  void Skip(std::size_t count) override { read_ += count; }

 private:
  // Decodes the next piece, and at the stream's end also checks the end.
  bool Decode();

  PackStream* input_;
  bool lzma2_;
  std::uint64_t total_;
  std::uint64_t produced_ = 0;
  CLzma2Dec decoder_;
  Buffer window_;
  std::size_t read_ = 0;
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace integrity
