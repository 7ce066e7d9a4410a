#pragma once

#include <string>

namespace platform {

// Sets a variable of this process's environment, which programs started
// afterwards inherit. Name and value are UTF-8; false on failure.
bool SetEnvironmentValue(const std::string& name, const std::string& value);

}  // namespace platform
