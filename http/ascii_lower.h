#pragma once

#include <string>

namespace http {

// `text` with ASCII letters in lower case and every other byte unchanged:
// header names, URL schemes and host names compare this way.
inline std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace http
