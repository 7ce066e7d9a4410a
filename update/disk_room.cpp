/*
 * Answers whether the current directory's volume has the requested bytes plus one spare mebibyte
 * free.
 */
#include "update/disk_room.h"

#include "platform/file_system.h"

namespace update {
namespace {

constexpr std::uint64_t kSpareBytes = 1u << 20;

}  // namespace

bool RoomFor(std::uint64_t bytes) {
  std::uint64_t free = 0;
  return !platform::FreeDiskSpace(".", &free) || free >= bytes + kSpareBytes;
}

}  // namespace update
