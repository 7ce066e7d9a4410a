#include "platform/code_page.h"

namespace platform {

// Natively the ANSI code page is UTF-8. A lone surrogate has no UTF-8 form and
// becomes '?', as characters a Windows code page lacks do.
bool AnsiFromUtf16(const std::uint16_t* text, std::size_t length, std::string* ansi) {
  ansi->clear();
  ansi->reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      ansi->push_back('?');
      continue;
    }
    if (c < 0x80) {
      ansi->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      ansi->push_back(static_cast<char>(0xC0 | (c >> 6)));
      ansi->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      ansi->push_back(static_cast<char>(0xE0 | (c >> 12)));
      ansi->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      ansi->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      ansi->push_back(static_cast<char>(0xF0 | (c >> 18)));
      ansi->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      ansi->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      ansi->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

}  // namespace platform
