#include "update/manifest_paths.h"

namespace update {

std::string BaseName(const std::string& text) {
  std::string::size_type cut = text.rfind('/');
  if (cut == std::string::npos) cut = text.rfind('\\');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

bool IsSafeInstallPath(const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f || c == ':') return false;
  }
  std::string::size_type start = 0;
  while (start <= path.size()) {
    std::string::size_type end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    // Windows drops trailing dots and spaces, so "..." and ".. " are ".." too.
    const std::string component = path.substr(start, end - start);
    const std::string::size_type kept = component.find_last_not_of(". ");
    if (!component.empty() && kept == std::string::npos && component.find("..") != std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

bool IsSafeVersionKey(const std::string& key) {
  return IsSafeInstallPath(key) && key.find_first_of("/\\") == std::string::npos && key != ".";
}

}  // namespace update
