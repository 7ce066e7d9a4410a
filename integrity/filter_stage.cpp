/*
 * Takes decoded bytes from the main coder into buffer_, runs the filter over them in place and
 * hands out the converted part through Look. pc_, x86State_ and deltaState_ carry the converter's
 * position and state from one piece to the next.
 */
#include "integrity/filter_stage.h"

#include <cstring>

#include "integrity/coder_ids.h"

namespace integrity {

FilterStage::FilterStage(ByteSource* input, std::uint32_t method, std::uint32_t pc, unsigned delta)
    : input_(input), method_(method), pc_(pc), delta_(delta) {
  Delta_Init(deltaState_);
}

bool FilterStage::Allocate() {
  buffer_ = AllocateBuffer(kPiece);
  return buffer_ != nullptr;
}

bool FilterStage::Look(const Byte** data, std::size_t* size) {
  // More bytes are made only once every converted byte is skipped, so Refill may move the buffer's
  // contents.
  if (read_ == converted_ && !Refill()) return false;
  *data = buffer_.get() + read_;
  *size = converted_ - read_;
  return true;
}

bool FilterStage::Refill() {
  Byte* const buffer = buffer_.get();
  // Moves the bytes the converter left last time, from converted_ to fill_, to the front; for
  // example, fill_ 1000 with converted_ 996 keeps 4.
  std::memmove(buffer, buffer + converted_, fill_ - converted_);
  fill_ -= converted_;
  read_ = converted_ = 0;
  while (fill_ < kPiece && !inputEnded_) {
    const Byte* in = nullptr;
    std::size_t available = 0;
    if (!input_->Look(&in, &available)) return false;
    if (available == 0) {
      inputEnded_ = true;
      break;
    }
    const std::size_t take = available < kPiece - fill_ ? available : kPiece - fill_;
    std::memcpy(buffer + fill_, in, take);
    input_->Skip(take);
    fill_ += take;
  }
  converted_ = Convert(buffer, fill_);
  // The next call's address is that of its first byte, so branch targets keep their offsets within
  // the block.
  pc_ += static_cast<std::uint32_t>(converted_);
  // At the input's end, the tail that the converter would not take is handed out unchanged.
  if (inputEnded_) converted_ = fill_;
  // A full piece always has bytes a converter can take.
  return converted_ > 0 || inputEnded_;
}

std::size_t FilterStage::Convert(Byte* data, std::size_t size) {
  Byte* end = data;
  switch (method_) {
    case kDelta:
      // Delta carries its history in deltaState_ and so takes every byte.
      Delta_Decode(deltaState_, delta_, data, size);
      return size;
    case kBcj:
      end = z7_BranchConvSt_X86_Dec(data, size, pc_, &x86State_);
      break;
    case kPpc:
      end = z7_BranchConv_PPC_Dec(data, size, pc_);
      break;
    case kIa64:
      end = z7_BranchConv_IA64_Dec(data, size, pc_);
      break;
    case kSparc:
      end = z7_BranchConv_SPARC_Dec(data, size, pc_);
      break;
    case kArm:
      end = z7_BranchConv_ARM_Dec(data, size, pc_);
      break;
    case kArmt:
      end = z7_BranchConv_ARMT_Dec(data, size, pc_);
      break;
    case kArm64:
      end = z7_BranchConv_ARM64_Dec(data, size, pc_);
      break;
    case kRiscv:
      end = z7_BranchConv_RISCV_Dec(data, size, pc_);
      break;
    default:
      break;
  }
  return static_cast<std::size_t>(end - data);
}

}  // namespace integrity
