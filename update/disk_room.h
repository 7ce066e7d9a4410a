#pragma once

#include <cstdint>

namespace update {

// The installation's volume (the current directory's) has room for `bytes`
// more and a little spare: the system and the installed program need some
// too. A volume that cannot tell is not held against the update.
bool RoomFor(std::uint64_t bytes);

}  // namespace update
