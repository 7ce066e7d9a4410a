#pragma once

#include <cstdint>

namespace platform {

// The user's default locale identifier (an LCID such as 1033 or 1049).
// Native builds have no such setting and report 1033 (English, US).
std::uint32_t UserDefaultLocaleId();

}  // namespace platform
