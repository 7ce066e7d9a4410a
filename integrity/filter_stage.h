#pragma once

#include <Bra.h>
#include <Delta.h>

#include <cstddef>
#include <cstdint>

#include "integrity/byte_source.h"
#include "integrity/stage_buffer.h"

namespace integrity {

// Inside integrity/ only. A branch filter or Delta after the main coder. The
// decoded bytes are copied out of the decoder's window (which must stay as it
// is) and converted in a piece buffer; the few bytes at a piece's end that a
// converter needs the next bytes for wait for the next piece, and those at
// the stream's end stay as they are, as in a single pass over the block.
class FilterStage final : public ByteSource {
 public:
  // `method` is the filter's coder ID, `pc` its start address and `delta`
  // Delta's distance.
  FilterStage(ByteSource* input, std::uint32_t method, std::uint32_t pc, unsigned delta);

  bool Allocate();

  bool Look(const Byte** data, std::size_t* size) override;
  void Skip(std::size_t count) override { read_ += count; }

 private:
  bool Refill();
  std::size_t Convert(Byte* data, std::size_t size);

  ByteSource* input_;
  std::uint32_t method_;
  std::uint32_t pc_;
  unsigned delta_;
  std::uint32_t x86State_ = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
  Byte deltaState_[DELTA_STATE_SIZE];
  Buffer buffer_;
  std::size_t read_ = 0;
  std::size_t converted_ = 0;
  std::size_t fill_ = 0;
  bool inputEnded_ = false;
};

}  // namespace integrity
