#include "app/format_size.h"

#include <cinttypes>
#include <cstdio>

namespace app {

std::string FormatSize(std::int64_t n) {
  char text[32];
  // A total lowered past zero by corrections of an estimate is no count of
  // bytes: it shows as none, never as a twenty-digit number.
  if (n < 0) n = 0;
  if (n < 100) {
    std::snprintf(text, sizeof text, "%" PRIu64 " b", static_cast<std::uint64_t>(n));
  } else if (n < 1048576) {
    std::snprintf(text, sizeof text, "%.2f Kb", static_cast<double>(n) / 1024.0);
  } else if (n < 1073741824) {
    std::snprintf(text, sizeof text, "%.2f Mb", static_cast<double>(n) / 1048576.0);
  } else {
    std::snprintf(text, sizeof text, "%.2f Gb", static_cast<double>(n) / 1073741824.0);
  }
  return text;
}

}  // namespace app
