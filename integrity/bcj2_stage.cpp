/*
 * Decodes BCJ2 output a piece at a time: Look runs Decode until `total` bytes are produced, then
 * Finish checks the end. Refill tells a stream's input to skip what the decoder consumed and
 * points the decoder at that stream's next piece.
 */
#include "integrity/bcj2_stage.h"

namespace integrity {

Bcj2Stage::Bcj2Stage(ByteSource* main, ByteSource* call, ByteSource* jump, ByteSource* rc, std::uint64_t total)
    : inputs_{main, call, jump, rc}, total_(total) {
  Bcj2Dec_Init(&decoder_);
  // Every buffer starts empty, so the decoder's first call asks for input and the first Refill
  // skips nothing.
  for (unsigned i = 0; i < BCJ2_NUM_STREAMS; ++i) decoder_.bufs[i] = decoder_.lims[i] = looked_[i] = kNoBytes;
}

bool Bcj2Stage::Allocate() {
  buffer_ = AllocateBuffer(kPiece);
  return buffer_ != nullptr;
}

bool Bcj2Stage::Look(const Byte** data, std::size_t* size) {
  if (read_ == fill_ && !finished_ && !failed_) {
    read_ = fill_ = 0;
    if (!(produced_ == total_ ? Finish() : Decode())) failed_ = true;
  }
  if (failed_) return false;
  *data = buffer_.get() + read_;
  *size = fill_ - read_;
  return true;
}

bool Bcj2Stage::Decode() {
  const std::uint64_t left = total_ - produced_;
  // The last piece is shortened to what remains, so 300 bytes left gives a 300-byte piece.
  const std::size_t want = left < kPiece ? static_cast<std::size_t>(left) : kPiece;
  decoder_.dest = buffer_.get();
  decoder_.destLim = buffer_.get() + want;
  for (;;) {
    if (Bcj2Dec_Decode(&decoder_) != SZ_OK) return false;
    // The range coder has started (its first five bytes read) and the
    // piece is full.
    if (decoder_.dest == decoder_.destLim && decoder_.range > 5) break;
    bool got = false;
    // The state names the stream the decoder waits on; a state past the streams, or an input that
    // ends before the piece is full, fails.
    if (decoder_.state >= BCJ2_NUM_STREAMS || !Refill(decoder_.state, &got) || !got) return false;
  }
  fill_ = want;
  produced_ += want;
  return true;
}

bool Bcj2Stage::Finish() {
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
    // Each stream must be used up with nothing more to give; leftover input fails the block.
    if (decoder_.bufs[i] != decoder_.lims[i] || !Refill(i, &got) || got) return false;
  }
  if (!Bcj2Dec_IsMaybeFinished(&decoder_)) return false;
  finished_ = true;
  return true;
}

bool Bcj2Stage::Refill(unsigned stream, bool* got) {
  ByteSource* input = inputs_[stream];
  // The gap between looked_ and bufs is what the decoder consumed since the last look.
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

}  // namespace integrity
