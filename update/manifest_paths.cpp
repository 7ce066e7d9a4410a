/*
 * Checks relative paths from a manifest component by component, splitting at both '/' and '\'.
 * IsSafeInstallPath refuses rooted paths, control characters, colons and all-dot-and-space
 * components that hold "..". IsReservedInstallPath flags components Windows would trim, and
 * top-level names that clash with the work directory or the starter's own files.
 */
#include "update/manifest_paths.h"

#include <cctype>
#include <string_view>

namespace update {
namespace {

// Where the component that starts at `start` ends: the next separator of
// either kind, or the end. One pass, no call per character.
std::string::size_type ComponentEnd(const std::string& path, std::string::size_type start) {
  std::string::size_type end = start;
  while (end < path.size() && path[end] != '/' && path[end] != '\\') ++end;
  return end;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::string_view::size_type i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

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
  // The <= lets a trailing separator yield an empty last component: "a/" checks "a", then "".
  // Empty components pass.
  while (start <= path.size()) {
    const std::string::size_type end = ComponentEnd(path, start);
    // Windows drops trailing dots and spaces, so "..." and ".. " are ".." too.
    const std::string_view component(path.data() + start, end - start);
    bool dotsAndSpaces = !component.empty();
    for (const char c : component) dotsAndSpaces = dotsAndSpaces && (c == '.' || c == ' ');
    // "." and ". ." hold no ".." and pass, while "..", "..." and ".. " are refused.
    if (dotsAndSpaces && component.find("..") != std::string_view::npos) return false;
    start = end + 1;
  }
  return true;
}

bool IsReservedInstallPath(const std::string& path, const std::string& workDir) {
  std::string::size_type start = 0;
  for (int index = 0; start <= path.size(); ++index) {
    const std::string::size_type end = ComponentEnd(path, start);
    const std::string_view component(path.data() + start, end - start);
    // A trailing dot or space is reserved at any depth, since Windows would strip it and the name
    // would reach another file.
    if (!component.empty() && (component.back() == '.' || component.back() == ' ')) return true;
    // The work directory is matched as the first component of any path. The starter's files are
    // matched only when the path is that single component: "version" is reserved, "version/x" is
    // not.
    if (index == 0 && (SameLetters(component, workDir) ||
                       (end == path.size() &&
                        (SameLetters(component, kVersionFileName) || SameLetters(component, kFloorFileName) ||
                         SameLetters(component, kReplacedFileName)))))
      return true;
    start = end + 1;
  }
  return false;
}

bool IsSafeVersionKey(const std::string& key) {
  // A version key is one safe component other than "."; ".." already fails IsSafeInstallPath.
  return IsSafeInstallPath(key) && key.find_first_of("/\\") == std::string::npos && key != ".";
}

}  // namespace update
