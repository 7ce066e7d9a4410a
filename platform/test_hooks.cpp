/*
 * Keeps the one move fault tests set in an atomic, so renames on other threads read it without a
 * lock.
 */
#include "platform/test_hooks.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<MoveFault> planned{nullptr};

}  // namespace

void SetMoveFault(MoveFault fault) { planned = fault; }

bool MoveFaultPlanned(const std::string& from, const std::string& to) {
  const MoveFault fault = planned;
  return fault != nullptr && fault(from, to);
}

}  // namespace platform
