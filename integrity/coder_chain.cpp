#include "integrity/coder_chain.h"

#include <limits>
#include <utility>

#include "integrity/ahead_stage.h"
#include "integrity/bcj2_stage.h"
#include "integrity/coder_ids.h"
#include "integrity/filter_stage.h"
#include "integrity/lzma_stage.h"
#include "integrity/pack_stream.h"

namespace integrity {
namespace {

using Stages = std::vector<std::unique_ptr<ByteSource>>;

std::uint32_t LittleEndian32(const Byte* bytes) {
  return bytes[0] | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
}

bool IsMainMethod(std::uint32_t method) { return method == kCopy || method == kLzma || method == kLzma2; }

bool IsMainCoder(const CSzCoderInfo& coder) { return coder.NumStreams == 1 && IsMainMethod(coder.MethodID); }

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

// A block's coders as the database lists them, with the sizes and packed
// streams that go with them.
struct BlockCoders {
  CSzFolder folder;
  const Byte* props;  // where the coders' PropsOffset points into
  std::uint64_t size;
  const UInt64* unpackSizes;
  const UInt64* packs;
  std::uint64_t dataPos;

  std::uint64_t PackOffset(unsigned i) const { return dataPos + packs[i]; }
  std::uint64_t PackSize(unsigned i) const { return packs[i + 1] - packs[i]; }
};

// False when the block's coders are not one whole folder item of its own.
bool ReadBlockCoders(const CSzArEx& db, std::uint32_t blockIndex, BlockCoders* block) {
  const CSzAr& ar = db.db;
  if (blockIndex >= ar.NumFolders) return false;
  block->props = ar.CodersData + ar.FoCodersOffsets[blockIndex];
  CSzData data = {block->props, ar.FoCodersOffsets[blockIndex + 1] - ar.FoCodersOffsets[blockIndex]};
  if (SzGetNextFolderItem(&block->folder, &data) != SZ_OK || data.Size != 0 ||
      block->folder.UnpackStream != ar.FoToMainUnpackSizeIndex[blockIndex]) {
    return false;
  }
  block->size = SzAr_GetFolderUnpackSize(&ar, blockIndex);
  block->unpackSizes = ar.CoderUnpackSizes + ar.FoToCoderUnpackSizes[blockIndex];
  block->packs = ar.PackPositions + ar.FoStartPackStreamIndex[blockIndex];
  block->dataPos = db.dataPos;
  return true;
}

// Adds the stages of one of the chains, each after those it reads; each
// returns the chain's output, or null.
class ChainBuilder {
 public:
  ChainBuilder(const BlockCoders& block, platform::File* file, platform::Lock* fileLock, Stages* stages)
      : block_(block), file_(file), fileLock_(fileLock), stages_(stages) {}

  // Copy, LZMA or LZMA2 alone, decoded ahead up to `limit`.
  ByteSource* MainCoderAlone(std::uint64_t needed, std::uint64_t limit);

  // A main coder with a branch filter or Delta after it, decoded ahead up
  // to `limit`.
  ByteSource* MainCoderAndFilter(std::uint64_t needed, std::uint64_t limit);

  // The four-stream BCJ2 chain.
  ByteSource* Bcj2();

 private:
  // The main coder `coder` over packed stream `packStream`.
  ByteSource* AddMainCoder(const CSzCoderInfo& coder, unsigned packStream, std::uint64_t unpackSize);

  ByteSource* AddAhead(ByteSource* input, std::uint64_t size, std::uint64_t limit);

  const BlockCoders& block_;
  platform::File* file_;
  platform::Lock* fileLock_;
  Stages* stages_;
};

ByteSource* ChainBuilder::MainCoderAlone(std::uint64_t needed, std::uint64_t limit) {
  const CSzFolder& folder = block_.folder;
  if (folder.NumPackStreams != 1 || folder.PackStreams[0] != 0 || folder.NumBonds != 0) return nullptr;
  ByteSource* const main = AddMainCoder(folder.Coders[0], 0, block_.size);
  // Copy only reads the file.
  return main && folder.Coders[0].MethodID != kCopy ? AddAhead(main, needed, limit) : main;
}

ByteSource* ChainBuilder::MainCoderAndFilter(std::uint64_t needed, std::uint64_t limit) {
  const CSzFolder& folder = block_.folder;
  const CSzCoderInfo& filterCoder = folder.Coders[1];
  std::uint32_t pc = 0;
  unsigned delta = 0;
  if (filterCoder.NumStreams != 1 || folder.NumPackStreams != 1 || folder.PackStreams[0] != 0 ||
      folder.NumBonds != 1 || folder.Bonds[0].InIndex != 1 || folder.Bonds[0].OutIndex != 0 ||
      !FilterParameters(filterCoder, block_.props + filterCoder.PropsOffset, &pc, &delta)) {
    return nullptr;
  }
  ByteSource* const main = AddMainCoder(folder.Coders[0], 0, block_.size);
  if (!main) return nullptr;
  auto filter = std::make_unique<FilterStage>(main, filterCoder.MethodID, pc, delta);
  if (!filter->Allocate()) return nullptr;
  stages_->push_back(std::move(filter));
  return AddAhead(stages_->back().get(), needed, limit);
}

ByteSource* ChainBuilder::Bcj2() {
  const CSzFolder& folder = block_.folder;
  const CSzCoderInfo* const coders = folder.Coders;
  // Coder 2 makes the main stream, coder 1 the call addresses, coder 0 the
  // jump addresses, each from its own packed stream; packed stream 1 is the
  // range coder's.
  if (folder.NumCoders != 4 || !IsMainCoder(coders[1]) || !IsMainCoder(coders[2]) || coders[3].MethodID != kBcj2 ||
      coders[3].NumStreams != 4 || folder.NumPackStreams != 4 || folder.PackStreams[0] != 2 ||
      folder.PackStreams[1] != 6 || folder.PackStreams[2] != 1 || folder.PackStreams[3] != 0 ||
      folder.NumBonds != 3 || folder.Bonds[0].InIndex != 5 || folder.Bonds[0].OutIndex != 0 ||
      folder.Bonds[1].InIndex != 4 || folder.Bonds[1].OutIndex != 1 || folder.Bonds[2].InIndex != 3 ||
      folder.Bonds[2].OutIndex != 2) {
    return nullptr;
  }
  const std::uint64_t blockSize = block_.size;
  const std::uint64_t jumpSize = block_.unpackSizes[0], callSize = block_.unpackSizes[1],
                      mainSize = block_.unpackSizes[2];
  if (mainSize > blockSize || callSize % 4 != 0 || jumpSize % 4 != 0 || callSize > blockSize - mainSize ||
      jumpSize != blockSize - mainSize - callSize) {
    return nullptr;
  }
  ByteSource* const jump = AddMainCoder(coders[0], 3, jumpSize);
  ByteSource* const call = jump ? AddMainCoder(coders[1], 2, callSize) : nullptr;
  ByteSource* main = call ? AddMainCoder(coders[2], 0, mainSize) : nullptr;
  // The main stream, most of the work, is decoded ahead; the others, the
  // BCJ2 decoder itself and what the caller does run beside it. How much of
  // it the caller's part needs is not known in advance.
  if (main && coders[2].MethodID != kCopy) main = AddAhead(main, mainSize, std::numeric_limits<std::uint64_t>::max());
  if (!main) return nullptr;
  auto rc = std::make_unique<PackStream>(file_, fileLock_, block_.PackOffset(1), block_.PackSize(1));
  if (!rc->Allocate()) return nullptr;
  auto bcj2 = std::make_unique<Bcj2Stage>(main, call, jump, rc.get(), blockSize);
  stages_->push_back(std::move(rc));
  if (!bcj2->Allocate()) return nullptr;
  stages_->push_back(std::move(bcj2));
  return stages_->back().get();
}

ByteSource* ChainBuilder::AddMainCoder(const CSzCoderInfo& coder, unsigned packStream, std::uint64_t unpackSize) {
  const std::uint64_t packSize = block_.PackSize(packStream);
  auto pack = std::make_unique<PackStream>(file_, fileLock_, block_.PackOffset(packStream), packSize);
  if (!pack->Allocate()) return nullptr;
  PackStream* input = pack.get();
  stages_->push_back(std::move(pack));
  if (coder.MethodID == kCopy) return packSize == unpackSize ? input : nullptr;
  auto lzma = std::make_unique<LzmaStage>(input, coder.MethodID == kLzma2, unpackSize);
  if (!lzma->Init(block_.props + coder.PropsOffset, coder.PropsSize)) return nullptr;
  stages_->push_back(std::move(lzma));
  return stages_->back().get();
}

ByteSource* ChainBuilder::AddAhead(ByteSource* input, std::uint64_t size, std::uint64_t limit) {
  // Below a few batches a thread gains nothing.
  if (size < 4 * AheadStage::kBatch) return input;
  auto ahead = std::make_unique<AheadStage>(input, limit);
  if (!ahead->Allocate()) return nullptr;
  stages_->push_back(std::move(ahead));
  return stages_->back().get();
}

}  // namespace

ByteSource* SetUpCoderChain(const CSzArEx& db, std::uint32_t blockIndex, platform::File* file, platform::Lock* fileLock,
                            std::uint64_t needed, Stages* stages) {
  BlockCoders block;
  if (!ReadBlockCoders(db, blockIndex, &block)) return nullptr;
  const CSzFolder& folder = block.folder;
  if (folder.NumCoders < 1 || !IsMainCoder(folder.Coders[0])) return nullptr;
  ChainBuilder chain(block, file, fileLock, stages);
  // Decoding ahead stops at what the caller needs, unless that is the whole
  // block (whose end checks come after its last byte).
  const std::uint64_t limit = needed < block.size ? needed : std::numeric_limits<std::uint64_t>::max();
  if (folder.NumCoders == 1) return chain.MainCoderAlone(needed, limit);
  if (folder.NumCoders == 2) return chain.MainCoderAndFilter(needed, limit);
  return chain.Bcj2();
}

}  // namespace integrity
