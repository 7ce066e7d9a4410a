/*
 * Native builds report English (US), 1033, on every call.
 */
#include "platform/user_locale.h"

namespace platform {

std::uint32_t UserDefaultLocaleId() { return 1033; }

}  // namespace platform
