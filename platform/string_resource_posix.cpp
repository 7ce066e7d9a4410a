/*
 * Native builds carry no string table: every id gives the empty text.
 */
#include "platform/string_resource.h"

namespace platform {

std::string LoadStringResource(std::uint32_t) { return std::string(); }

}  // namespace platform
