#include "integrity/block_stream.h"

#include <Bcj2.h>
#include <Bra.h>
#include <Delta.h>
#include <Lzma2Dec.h>
#include <LzmaDec.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/lock.h"
#include "platform/signal.h"
#include "platform/temp_thread.h"

namespace integrity {
namespace {

void* HeapAlloc7z(ISzAllocPtr, size_t size) { return std::malloc(size); }
void HeapFree7z(ISzAllocPtr, void* address) { std::free(address); }

// The coder IDs of the 7z format.
constexpr std::uint32_t kCopy = 0;
constexpr std::uint32_t kLzma2 = 0x21;
constexpr std::uint32_t kLzma = 0x30101;
constexpr std::uint32_t kBcj2 = 0x303011B;
constexpr std::uint32_t kDelta = 3;
constexpr std::uint32_t kArm64 = 0xa;
constexpr std::uint32_t kRiscv = 0xb;
constexpr std::uint32_t kBcj = 0x3030103;
constexpr std::uint32_t kPpc = 0x3030205;
constexpr std::uint32_t kIa64 = 0x3030401;
constexpr std::uint32_t kArm = 0x3030501;
constexpr std::uint32_t kArmt = 0x3030701;
constexpr std::uint32_t kSparc = 0x3030805;

// The size of the pieces the stages hand on: small enough to stay in the
// CPU's caches between decoding and writing, large enough that the calls
// per piece cost nothing. A multiple of 16, the widest filter alignment, and
// of 4, BCJ2's unit for call and jump addresses.
constexpr std::size_t kPiece = std::size_t{1} << 18;

// Where an empty piece points: the SDK's decoders do arithmetic on their
// input pointers even when there is nothing to read.
const Byte kNoBytes[1] = {0};

struct FreeDeleter {
  void operator()(Byte* bytes) const { std::free(bytes); }
};
using Buffer = std::unique_ptr<Byte, FreeDeleter>;

Buffer AllocateBuffer(std::uint64_t size) {
  if (size == 0 || size > std::numeric_limits<std::size_t>::max()) return Buffer();
  return Buffer(static_cast<Byte*>(std::malloc(static_cast<std::size_t>(size))));
}

std::uint32_t LittleEndian32(const Byte* bytes) {
  return bytes[0] | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
}

bool IsMainMethod(std::uint32_t method) { return method == kCopy || method == kLzma || method == kLzma2; }

bool IsMainCoder(const CSzCoderInfo& coder) { return coder.NumStreams == 1 && IsMainMethod(coder.MethodID); }

// A packed stream: a byte range of the archive file, read in pieces. Several
// of them share the file (BCJ2 reads four, one of them on the decoding-ahead
// thread), so each read seeks first, under the file's lock.
class PackStream final : public ByteSource {
 public:
  PackStream(platform::File* file, platform::Lock* lock, std::uint64_t offset, std::uint64_t size)
      : file_(file), lock_(lock), offset_(offset), left_(size) {}

  bool Allocate() {
    capacity_ = left_ < kPiece ? static_cast<std::size_t>(left_) : kPiece;
    if (capacity_ == 0) return true;
    buffer_ = AllocateBuffer(capacity_);
    return buffer_ != nullptr;
  }

  // The bytes of the range not yet skipped.
  std::uint64_t Remaining() const { return left_ + (fill_ - read_); }

  bool Look(const Byte** data, std::size_t* size) override {
    if (read_ == fill_) {
      read_ = fill_ = 0;
      if (left_ > 0 && !Read()) return false;
    }
    *data = buffer_ ? buffer_.get() + read_ : kNoBytes;
    *size = fill_ - read_;
    return true;
  }

  void Skip(std::size_t count) override { read_ += count; }

 private:
  bool Read() {
    const std::size_t want = left_ < capacity_ ? static_cast<std::size_t>(left_) : capacity_;
    platform::LockHold hold(*lock_);
    std::int64_t at = 0;
    if (offset_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        !file_->Seek(static_cast<std::int64_t>(offset_), platform::File::SeekFrom::kStart, &at)) {
      return false;
    }
    while (fill_ < want) {
      std::uint32_t got = 0;
      if (!file_->Read(buffer_.get() + fill_, static_cast<std::uint32_t>(want - fill_), &got)) return false;
      if (got == 0) break;
      fill_ += got;
    }
    offset_ += fill_;
    left_ -= fill_;
    // The archive ends inside the stream.
    return fill_ > 0;
  }

  platform::File* file_;
  platform::Lock* lock_;
  std::uint64_t offset_;
  std::uint64_t left_;
  std::size_t capacity_ = 0;
  Buffer buffer_;
  std::size_t read_ = 0;
  std::size_t fill_ = 0;
};

// LZMA or LZMA2 decoding into a window of the dictionary's size (or the
// stream's, when smaller), used round: each piece is decoded behind the one
// before and read from there. The ends are checked as the SDK's whole-block
// decoder checks them: every packed byte used, and the end mark (LZMA2, or
// LZMA that has one) right at the declared size.
class LzmaStage final : public ByteSource {
 public:
  LzmaStage(PackStream* input, bool lzma2, std::uint64_t total) : input_(input), lzma2_(lzma2), total_(total) {
    Lzma2Dec_CONSTRUCT(&decoder_)
  }
  LzmaStage(const LzmaStage&) = delete;
  LzmaStage& operator=(const LzmaStage&) = delete;
  ~LzmaStage() override { Lzma2Dec_FreeProbs(&decoder_, &kSdkHeap); }

  bool Init(const Byte* props, unsigned propsSize) {
    std::uint64_t dictionary = 0;
    if (lzma2_) {
      if (propsSize != 1 || Lzma2Dec_AllocateProbs(&decoder_, props[0], &kSdkHeap) != SZ_OK) return false;
      dictionary = props[0] == 40 ? 0xFFFFFFFFu : std::uint64_t{2u | (props[0] & 1u)} << (props[0] / 2 + 11);
    } else {
      if (LzmaDec_AllocateProbs(&decoder_.decoder, props, propsSize, &kSdkHeap) != SZ_OK) return false;
      dictionary = decoder_.decoder.prop.dicSize;
    }
    // Rounded up to 4 KiB so that BCJ2's four-byte addresses never straddle
    // the window's end.
    const std::uint64_t window = ((dictionary < total_ ? dictionary : total_) + 0xFFF) & ~std::uint64_t{0xFFF};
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

  bool Look(const Byte** data, std::size_t* size) override {
    CLzmaDec& d = decoder_.decoder;
    if (read_ == d.dicPos && !finished_ && !failed_ && !Decode()) failed_ = true;
    if (failed_) return false;
    *data = d.dic + read_;
    *size = d.dicPos - read_;
    return true;
  }

  void Skip(std::size_t count) override { read_ += count; }

 private:
  // Decodes the next piece, and at the stream's end also checks the end.
  bool Decode() {
    CLzmaDec& d = decoder_.decoder;
    if (d.dicPos == d.dicBufSize) d.dicPos = read_ = 0;
    SizeT room = d.dicBufSize - d.dicPos;
    if (room > kPiece) room = kPiece;
    const std::uint64_t left = total_ - produced_;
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
      const bool inputUsed = input_->Remaining() == 0;
      if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
        finished_ = produced_ == total_ && inputUsed;
        return finished_;
      }
      if (!lzma2_ && produced_ == total_ && inputUsed && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) {
        finished_ = true;
        return true;
      }
      if (used == 0 && d.dicPos == before) return false;
      if (!last && d.dicPos == limit) return true;
    }
  }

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

// A branch filter or Delta after the main coder. The decoded bytes are
// copied out of the decoder's window (which must stay as it is) and
// converted in a piece buffer; the few bytes at a piece's end that a
// converter needs the next bytes for wait for the next piece, and those at
// the stream's end stay as they are, as in a single pass over the block.
class FilterStage final : public ByteSource {
 public:
  FilterStage(ByteSource* input, std::uint32_t method, std::uint32_t pc, unsigned delta)
      : input_(input), method_(method), pc_(pc), delta_(delta) {
    Delta_Init(deltaState_);
  }

  bool Allocate() {
    buffer_ = AllocateBuffer(kPiece);
    return buffer_ != nullptr;
  }

  bool Look(const Byte** data, std::size_t* size) override {
    if (read_ == converted_ && !Refill()) return false;
    *data = buffer_.get() + read_;
    *size = converted_ - read_;
    return true;
  }

  void Skip(std::size_t count) override { read_ += count; }

 private:
  bool Refill() {
    Byte* const buffer = buffer_.get();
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
    pc_ += static_cast<std::uint32_t>(converted_);
    if (inputEnded_) converted_ = fill_;
    // A full piece always has bytes a converter can take.
    return converted_ > 0 || inputEnded_;
  }

  std::size_t Convert(Byte* data, std::size_t size) {
    Byte* end = data;
    switch (method_) {
      case kDelta:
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

// The BCJ2 decoder over its four input streams, each read piece by piece
// from its own coder, into a piece buffer.
class Bcj2Stage final : public ByteSource {
 public:
  Bcj2Stage(ByteSource* main, ByteSource* call, ByteSource* jump, ByteSource* rc, std::uint64_t total)
      : inputs_{main, call, jump, rc}, total_(total) {
    Bcj2Dec_Init(&decoder_);
    for (unsigned i = 0; i < BCJ2_NUM_STREAMS; ++i) decoder_.bufs[i] = decoder_.lims[i] = looked_[i] = kNoBytes;
  }

  bool Allocate() {
    buffer_ = AllocateBuffer(kPiece);
    return buffer_ != nullptr;
  }

  bool Look(const Byte** data, std::size_t* size) override {
    if (read_ == fill_ && !finished_ && !failed_) {
      read_ = fill_ = 0;
      if (!(produced_ == total_ ? Finish() : Decode())) failed_ = true;
    }
    if (failed_) return false;
    *data = buffer_.get() + read_;
    *size = fill_ - read_;
    return true;
  }

  void Skip(std::size_t count) override { read_ += count; }

 private:
  bool Decode() {
    const std::uint64_t left = total_ - produced_;
    const std::size_t want = left < kPiece ? static_cast<std::size_t>(left) : kPiece;
    decoder_.dest = buffer_.get();
    decoder_.destLim = buffer_.get() + want;
    for (;;) {
      if (Bcj2Dec_Decode(&decoder_) != SZ_OK) return false;
      // The range coder has started (its first five bytes read) and the
      // piece is full.
      if (decoder_.dest == decoder_.destLim && decoder_.range > 5) break;
      bool got = false;
      if (decoder_.state >= BCJ2_NUM_STREAMS || !Refill(decoder_.state, &got) || !got) return false;
    }
    fill_ = want;
    produced_ += want;
    return true;
  }

  // After the last byte: what the decoder still asks for (the range coder's
  // next byte, say) is given as the whole-block decoder would have it, then
  // every stream must be used up and the decoder at a possible end.
  bool Finish() {
    decoder_.dest = buffer_.get();
    decoder_.destLim = buffer_.get();
    for (;;) {
      const unsigned stream = decoder_.state;
      if (stream >= BCJ2_NUM_STREAMS || decoder_.bufs[stream] != decoder_.lims[stream]) break;
      bool got = false;
      if (!Refill(stream, &got)) return false;
      if (!got) break;
      if (Bcj2Dec_Decode(&decoder_) != SZ_OK) return false;
    }
    for (unsigned i = 0; i < BCJ2_NUM_STREAMS; ++i) {
      bool got = false;
      if (decoder_.bufs[i] != decoder_.lims[i] || !Refill(i, &got) || got) return false;
    }
    if (!Bcj2Dec_IsMaybeFinished(&decoder_)) return false;
    finished_ = true;
    return true;
  }

  // Hands the decoder the next piece of input `stream`; `*got` false at its
  // end. Call and jump addresses are read four bytes at a time, which their
  // pieces always hold whole in a valid block.
  bool Refill(unsigned stream, bool* got) {
    ByteSource* input = inputs_[stream];
    input->Skip(static_cast<std::size_t>(decoder_.bufs[stream] - looked_[stream]));
    looked_[stream] = decoder_.bufs[stream] = decoder_.lims[stream];
    const Byte* data = nullptr;
    std::size_t size = 0;
    if (!input->Look(&data, &size) || (BCJ2_IS_32BIT_STREAM(stream) && size % 4 != 0)) return false;
    *got = size != 0;
    looked_[stream] = decoder_.bufs[stream] = data;
    decoder_.lims[stream] = data + size;
    return true;
  }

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

// Decoding one batch ahead on a thread of its own: the stages below fill the
// next batch while the caller takes the current one, so that decoding runs
// beside what comes after it (BCJ2's other streams, the CRC, the writing).
// One thread does all the filling, so the decoder's tables and window stay
// in that core's caches; the two signals hand the back batch to it and
// back, and nothing else is shared while it fills. Without a thread the
// batches are filled on the caller's.
class AheadStage final : public ByteSource, private platform::TempThread {
 public:
  // Takes at most `limit` bytes from `input`, which is then treated as ended.
  AheadStage(ByteSource* input, std::uint64_t limit) : input_(input), limit_(limit) {}
  AheadStage(const AheadStage&) = delete;
  AheadStage& operator=(const AheadStage&) = delete;
  ~AheadStage() override {
    if (!running_) return;
    stopRequested = 1;
    wanted_.Raise();
    Join();
  }

  bool Allocate() {
    front_ = AllocateBuffer(kBatch);
    back_ = AllocateBuffer(kBatch);
    return front_ && back_;
  }

  bool Look(const Byte** data, std::size_t* size) override {
    if (read_ == frontFill_ && !handedAll_ && !HandOver()) return false;
    *data = front_.get() + read_;
    *size = frontFill_ - read_;
    return true;
  }

  void Skip(std::size_t count) override { read_ += count; }

  // The batch: large enough that handing it over costs nothing next to its
  // decoding.
  static constexpr std::size_t kBatch = std::size_t{1} << 21;

 private:
  bool HandOver() {
    if (!started_) {
      started_ = true;
      running_ = wanted_.IsReady() && filled_.IsReady() && Start();
      RequestFill();
    }
    if (pending_) {
      if (running_) filled_.Wait();
      pending_ = false;
    }
    if (backFailed_) return false;
    std::swap(front_, back_);
    frontFill_ = backFill_;
    backFill_ = 0;
    read_ = 0;
    if (frontFill_ == 0) {
      handedAll_ = true;
    } else if (!inputEnded_) {
      RequestFill();
    }
    return true;
  }

  void RequestFill() {
    pending_ = true;
    if (running_) {
      wanted_.Raise();
    } else {
      Fill();
    }
  }

  // The thread's body: a batch each time one is wanted.
  void Execute() override {
    for (;;) {
      wanted_.Wait();
      if (stopRequested != 0) return;
      Fill();
      filled_.Raise();
    }
  }

  void Fill() {
    while (backFill_ < kBatch && !inputEnded_ && stopRequested == 0) {
      const Byte* in = nullptr;
      std::size_t available = 0;
      if (taken_ == limit_) {
        inputEnded_ = true;
      } else if (!input_->Look(&in, &available)) {
        backFailed_ = true;
        return;
      } else if (available == 0) {
        inputEnded_ = true;
      } else {
        std::size_t take = available < kBatch - backFill_ ? available : kBatch - backFill_;
        if (take > limit_ - taken_) take = static_cast<std::size_t>(limit_ - taken_);
        std::memcpy(back_.get() + backFill_, in, take);
        input_->Skip(take);
        backFill_ += take;
        taken_ += take;
      }
    }
  }

  ByteSource* input_;
  std::uint64_t limit_;
  platform::Signal wanted_;
  platform::Signal filled_;
  // Between a wanted_ and the filled_ after it, the thread's alone.
  std::uint64_t taken_ = 0;
  Buffer back_;
  std::size_t backFill_ = 0;
  bool backFailed_ = false;
  bool inputEnded_ = false;
  // The caller's.
  Buffer front_;
  std::size_t read_ = 0;
  std::size_t frontFill_ = 0;
  bool started_ = false;
  bool running_ = false;
  bool pending_ = false;
  bool handedAll_ = false;
};

// The branch filters the whole-block decoder applies after a main coder,
// with their start address: `*pc` and `*delta` receive the parameters.
bool FilterParameters(const CSzCoderInfo& coder, const Byte* props, std::uint32_t* pc, unsigned* delta) {
  *pc = 0;
  *delta = 0;
  switch (coder.MethodID) {
    case kDelta:
      if (coder.PropsSize != 1) return false;
      *delta = props[0] + 1u;
      return true;
    case kArm64:
    case kRiscv:
      if (coder.PropsSize == 4) {
        *pc = LittleEndian32(props);
        return (*pc & (coder.MethodID == kArm64 ? 3u : 1u)) == 0;
      }
      return coder.PropsSize == 0;
    case kBcj:
    case kPpc:
    case kIa64:
    case kSparc:
    case kArm:
    case kArmt:
      return coder.PropsSize == 0;
    default:
      return false;
  }
}

}  // namespace

const ISzAlloc kSdkHeap = {HeapAlloc7z, HeapFree7z};

BlockStream::BlockStream() = default;

// A stage reads the ones added before it, so they go in the other order
// (after a decoding-ahead thread has been joined).
BlockStream::~BlockStream() {
  while (!stages_.empty()) stages_.pop_back();
}

ByteSource* BlockStream::AddMainCoder(const CSzCoderInfo& coder, const Byte* props, std::uint64_t packOffset,
                                      std::uint64_t packSize, std::uint64_t unpackSize, platform::File* file) {
  auto pack = std::make_unique<PackStream>(file, &fileLock_, packOffset, packSize);
  if (!pack->Allocate()) return nullptr;
  PackStream* input = pack.get();
  stages_.push_back(std::move(pack));
  if (coder.MethodID == kCopy) return packSize == unpackSize ? input : nullptr;
  auto lzma = std::make_unique<LzmaStage>(input, coder.MethodID == kLzma2, unpackSize);
  if (!lzma->Init(props + coder.PropsOffset, coder.PropsSize)) return nullptr;
  stages_.push_back(std::move(lzma));
  return stages_.back().get();
}

ByteSource* BlockStream::AddAhead(ByteSource* input, std::uint64_t size, std::uint64_t limit) {
  // Below a few batches a thread gains nothing.
  if (size < 4 * AheadStage::kBatch) return input;
  auto ahead = std::make_unique<AheadStage>(input, limit);
  if (!ahead->Allocate()) return nullptr;
  stages_.push_back(std::move(ahead));
  return stages_.back().get();
}

bool BlockStream::Open(const CSzArEx& db, std::uint32_t blockIndex, platform::File* file, std::uint64_t needed) {
  const CSzAr& ar = db.db;
  if (blockIndex >= ar.NumFolders) return false;
  const Byte* const props = ar.CodersData + ar.FoCodersOffsets[blockIndex];
  CSzData data = {props, ar.FoCodersOffsets[blockIndex + 1] - ar.FoCodersOffsets[blockIndex]};
  CSzFolder folder;
  if (SzGetNextFolderItem(&folder, &data) != SZ_OK || data.Size != 0 ||
      folder.UnpackStream != ar.FoToMainUnpackSizeIndex[blockIndex]) {
    return false;
  }
  const std::uint64_t blockSize = SzAr_GetFolderUnpackSize(&ar, blockIndex);
  const UInt64* const unpackSizes = ar.CoderUnpackSizes + ar.FoToCoderUnpackSizes[blockIndex];
  const UInt64* const packs = ar.PackPositions + ar.FoStartPackStreamIndex[blockIndex];
  const std::uint64_t base = db.dataPos;
  const auto packOffset = [&](unsigned i) { return base + packs[i]; };
  const auto packSize = [&](unsigned i) { return packs[i + 1] - packs[i]; };
  const CSzCoderInfo* const coders = folder.Coders;
  if (folder.NumCoders < 1 || !IsMainCoder(coders[0])) return false;

  // Decoding ahead stops at what the caller needs, unless that is the whole
  // block (whose end checks come after its last byte).
  const std::uint64_t limit = needed < blockSize ? needed : std::numeric_limits<std::uint64_t>::max();
  if (folder.NumCoders == 1) {
    if (folder.NumPackStreams != 1 || folder.PackStreams[0] != 0 || folder.NumBonds != 0) return false;
    ByteSource* const main = AddMainCoder(coders[0], props, packOffset(0), packSize(0), blockSize, file);
    // Copy only reads the file.
    output_ = main && coders[0].MethodID != kCopy ? AddAhead(main, needed, limit) : main;
    return output_ != nullptr;
  }

  if (folder.NumCoders == 2) {
    std::uint32_t pc = 0;
    unsigned delta = 0;
    if (coders[1].NumStreams != 1 || folder.NumPackStreams != 1 || folder.PackStreams[0] != 0 ||
        folder.NumBonds != 1 || folder.Bonds[0].InIndex != 1 || folder.Bonds[0].OutIndex != 0 ||
        !FilterParameters(coders[1], props + coders[1].PropsOffset, &pc, &delta)) {
      return false;
    }
    ByteSource* const main = AddMainCoder(coders[0], props, packOffset(0), packSize(0), blockSize, file);
    if (!main) return false;
    auto filter = std::make_unique<FilterStage>(main, coders[1].MethodID, pc, delta);
    if (!filter->Allocate()) return false;
    stages_.push_back(std::move(filter));
    output_ = AddAhead(stages_.back().get(), needed, limit);
    return output_ != nullptr;
  }

  // BCJ2: coder 2 makes the main stream, coder 1 the call addresses, coder 0
  // the jump addresses, each from its own packed stream; packed stream 1 is
  // the range coder's.
  if (folder.NumCoders != 4 || !IsMainCoder(coders[1]) || !IsMainCoder(coders[2]) || coders[3].MethodID != kBcj2 ||
      coders[3].NumStreams != 4 || folder.NumPackStreams != 4 || folder.PackStreams[0] != 2 ||
      folder.PackStreams[1] != 6 || folder.PackStreams[2] != 1 || folder.PackStreams[3] != 0 ||
      folder.NumBonds != 3 || folder.Bonds[0].InIndex != 5 || folder.Bonds[0].OutIndex != 0 ||
      folder.Bonds[1].InIndex != 4 || folder.Bonds[1].OutIndex != 1 || folder.Bonds[2].InIndex != 3 ||
      folder.Bonds[2].OutIndex != 2) {
    return false;
  }
  const std::uint64_t jumpSize = unpackSizes[0], callSize = unpackSizes[1], mainSize = unpackSizes[2];
  if (mainSize > blockSize || callSize % 4 != 0 || jumpSize % 4 != 0 || callSize > blockSize - mainSize ||
      jumpSize != blockSize - mainSize - callSize) {
    return false;
  }
  ByteSource* const jump = AddMainCoder(coders[0], props, packOffset(3), packSize(3), jumpSize, file);
  ByteSource* const call = jump ? AddMainCoder(coders[1], props, packOffset(2), packSize(2), callSize, file) : nullptr;
  ByteSource* main = call ? AddMainCoder(coders[2], props, packOffset(0), packSize(0), mainSize, file) : nullptr;
  // The main stream, most of the work, is decoded ahead; the others, the
  // BCJ2 decoder itself and what the caller does run beside it. How much of
  // it the caller's part needs is not known in advance.
  if (main && coders[2].MethodID != kCopy) main = AddAhead(main, mainSize, std::numeric_limits<std::uint64_t>::max());
  if (!main) return false;
  auto rc = std::make_unique<PackStream>(file, &fileLock_, packOffset(1), packSize(1));
  if (!rc->Allocate()) return false;
  auto bcj2 = std::make_unique<Bcj2Stage>(main, call, jump, rc.get(), blockSize);
  stages_.push_back(std::move(rc));
  if (!bcj2->Allocate()) return false;
  output_ = bcj2.get();
  stages_.push_back(std::move(bcj2));
  return true;
}

}  // namespace integrity
