#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The text `id` of the executable's own string table as UTF-8; empty when the
// table has no such text. At most 126 characters are returned. Native
// programs carry no string table and always get the empty text.
std::string LoadStringResource(std::uint32_t id);

}  // namespace platform
