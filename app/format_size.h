#pragma once

#include <cstdint>
#include <string>

namespace app {

// A byte count as a short text: "99 b", "1.50 Kb", "12.00 Mb", "5.00 Gb".
// A negative count (a total that corrections took below zero) is "0 b".
std::string FormatSize(std::int64_t n);

}  // namespace app
