/*
 * Look serves the front batch; once it is used up, HandOver waits for the pending fill, swaps
 * front and back, and requests the next fill. Execute's thread performs that fill, or RequestFill
 * does it directly when there is no thread. Fill copies input until the batch is full, the limit
 * is reached or the input ends.
 */
#include "integrity/ahead_stage.h"

#include <cstring>
#include <utility>

namespace integrity {

AheadStage::~AheadStage() {
  if (!running_) return;
  stopRequested = 1;
  wanted_.Raise();
  Join();
}

bool AheadStage::Allocate() {
  front_ = AllocateBuffer(kBatch);
  back_ = AllocateBuffer(kBatch);
  return front_ && back_;
}

bool AheadStage::Look(const Byte** data, std::size_t* size) {
  // An empty handed-over batch marks the end, so later calls return an empty remainder without
  // another hand-over.
  if (read_ == frontFill_ && !handedAll_ && !HandOver()) return false;
  *data = front_.get() + read_;
  *size = frontFill_ - read_;
  return true;
}

bool AheadStage::HandOver() {
  if (!started_) {
    started_ = true;
    running_ = wanted_.IsReady() && filled_.IsReady() && Start();
    // The first fill is requested here, so the first hand-over waits for it; each later fill
    // starts right after a swap.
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

void AheadStage::RequestFill() {
  pending_ = true;
  if (running_) {
    wanted_.Raise();
  } else {
    Fill();
  }
}

void AheadStage::Execute() {
  for (;;) {
    wanted_.Wait();
    if (stopRequested != 0) return;
    Fill();
    filled_.Raise();
  }
}

void AheadStage::Fill() {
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
      // The limit caps the copy: with 100 bytes left of the limit and 4096 available, 100 are
      // taken.
      if (take > limit_ - taken_) take = static_cast<std::size_t>(limit_ - taken_);
      std::memcpy(back_.get() + backFill_, in, take);
      input_->Skip(take);
      backFill_ += take;
      taken_ += take;
    }
  }
}

}  // namespace integrity
