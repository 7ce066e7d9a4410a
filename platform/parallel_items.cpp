#include "platform/parallel_items.h"

#include <thread>

#include "platform/temp_thread.h"

namespace platform {
namespace {

class Helper : public TempThread {
 public:
  explicit Helper(ParallelItems& items) : items_(items) {}
  void Execute() override { items_.RunHelper(); }

 private:
  ParallelItems& items_;
};

}  // namespace

ParallelItems::ParallelItems(std::function<void(std::size_t)> work, unsigned helpers) : work_(std::move(work)) {
  try {
    helpers_.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) {
      auto helper = std::make_unique<Helper>(*this);
      if (!helper->Start()) break;
      helpers_.push_back(std::move(helper));  // cannot throw: the room is reserved
    }
  } catch (...) {
    StopAndJoin();  // fewer helpers, or none: Finish does the rest
    stopping_ = false;
  }
}

ParallelItems::~ParallelItems() { StopAndJoin(); }

bool ParallelItems::TakeOne() {
  std::size_t index = next_.load();
  do {
    if (index >= ready_.load(std::memory_order_acquire)) return false;
  } while (!next_.compare_exchange_weak(index, index + 1));
  work_(index);
  return true;
}

void ParallelItems::Ready(std::size_t count) {
  ready_.store(count);
  // Seen after the store: a helper that went idle before it is woken, one
  // that goes idle after it finds the item when it looks again.
  if (idle_.load() != 0) wake_.Raise();
}

void ParallelItems::RunHelper() {
  while (!stopping_) {
    if (TakeOne()) {
      // More ready than this helper takes at once: another waiting one joins.
      if (idle_.load() != 0 && next_.load() < ready_.load()) wake_.Raise();
      continue;
    }
    if (finishing_) break;  // everything is ready and taken
    // Ahead of the producer: wait for it rather than take its processor.
    ++idlePasses_;
    ++idle_;
    if (!stopping_ && !finishing_ && next_.load() >= ready_.load()) {
      if (wake_.IsReady()) {
        wake_.Wait();
      } else {
        std::this_thread::yield();  // no signal to be had: look again soon
      }
    }
    --idle_;
  }
  wake_.Raise();  // the next waiting helper sees the end too
}

void ParallelItems::Finish() {
  finishing_ = true;
  wake_.Raise();
  while (TakeOne()) {
  }
  for (auto& helper : helpers_) helper->Join();
  helpers_.clear();
}

void ParallelItems::StopAndJoin() {
  stopping_ = true;
  wake_.Raise();
  for (auto& helper : helpers_) helper->Join();
  helpers_.clear();
}

}  // namespace platform
