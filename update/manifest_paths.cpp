#include "update/manifest_paths.h"

#include <cctype>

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

namespace {

bool SameLetters(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::string::size_type i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

bool IsReservedInstallPath(const std::string& path, const std::string& workDir) {
  std::string::size_type start = 0;
  for (int index = 0; start <= path.size(); ++index) {
    std::string::size_type end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    if (!component.empty() && (component.back() == '.' || component.back() == ' ')) return true;
    if (index == 0 && (SameLetters(component, workDir) ||
                       (end == path.size() && (SameLetters(component, "version") || SameLetters(component, "~.tmp")))))
      return true;
    start = end + 1;
  }
  return false;
}

bool IsSafeVersionKey(const std::string& key) {
  return IsSafeInstallPath(key) && key.find_first_of("/\\") == std::string::npos && key != ".";
}

}  // namespace update
