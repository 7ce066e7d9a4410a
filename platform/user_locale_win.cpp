/*
 * Passes on the user's default LCID as Windows reports it.
 */
#include "platform/user_locale.h"

#include <windows.h>

namespace platform {

std::uint32_t UserDefaultLocaleId() { return GetUserDefaultLCID(); }

}  // namespace platform
