#pragma once

#include <cstddef>
#include <cstdint>

#include "integrity/byte_source.h"
#include "integrity/stage_buffer.h"
#include "platform/signal.h"
#include "platform/temp_thread.h"

namespace integrity {

// Inside integrity/ only. Decoding one batch ahead on a thread of its own:
// the stages below fill the next batch while the caller takes the current
// one, so that decoding runs beside what comes after it (BCJ2's other
// streams, the CRC, the writing). One thread does all the filling, so the
// decoder's tables and window stay in that core's caches; the two signals
// hand the back batch to it and back, and nothing else is shared while it
// fills. Without a thread the batches are filled on the caller's.
class AheadStage final : public ByteSource, private platform::TempThread {
 public:
  // Takes at most `limit` bytes from `input`, which is then treated as ended.
  AheadStage(ByteSource* input, std::uint64_t limit) : input_(input), limit_(limit) {}
  AheadStage(const AheadStage&) = delete;
  AheadStage& operator=(const AheadStage&) = delete;
  ~AheadStage() override;

  bool Allocate();

  bool Look(const Byte** data, std::size_t* size) override;
  void Skip(std::size_t count) override { read_ += count; }

  // The batch: large enough that handing it over costs nothing next to its
  // decoding.
  static constexpr std::size_t kBatch = std::size_t{1} << 21;

 private:
  bool HandOver();
  void RequestFill();

  // The thread's body: a batch each time one is wanted.
  void Execute() override;

  void Fill();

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

}  // namespace integrity
