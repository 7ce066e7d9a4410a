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

void ParallelItems::RunHelper() {
  while (!stopping_) {
    if (TakeOne()) continue;
    if (finishing_) return;  // everything is ready and taken
    // Ahead of the producer: let it run.
    std::this_thread::yield();
  }
}

void ParallelItems::Finish() {
  finishing_ = true;
  while (TakeOne()) {
  }
  for (auto& helper : helpers_) helper->Join();
  helpers_.clear();
}

void ParallelItems::StopAndJoin() {
  stopping_ = true;
  for (auto& helper : helpers_) helper->Join();
  helpers_.clear();
}

}  // namespace platform
