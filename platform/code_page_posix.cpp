#include "platform/code_page.h"

#include <locale.h>
#include <wctype.h>

namespace platform {
namespace {

// Any value below 2^21 in the UTF-8 scheme: one value, one byte sequence,
// none of which contains the byte 0xFF.
void AppendUtf8(std::uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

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
    AppendUtf8(c, ansi);
  }
  return true;
}

std::string FileNameCaseKey(const std::string& ansi) {
  // UTF-8 here: each character in upper case as the C.UTF-8 locale has it;
  // a byte that starts no UTF-8 character stays as it is.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // The key is the upper-cased text in UTF-8 again, a stray byte kept apart
  // behind the byte 0xFF, which no character's form contains. ASCII (most
  // names) is upper-cased as C.UTF-8 has it, without a call per letter; the
  // rest from the first other byte on.
  std::string key(ansi);
  std::size_t i = 0;
  for (; i < key.size() && static_cast<unsigned char>(key[i]) < 0x80; ++i) {
    if (key[i] >= 'a' && key[i] <= 'z') key[i] = static_cast<char>(key[i] - ('a' - 'A'));
  }
  if (i == key.size()) return key;
  key.resize(i);
  while (i < ansi.size()) {
    const unsigned char lead = static_cast<unsigned char>(ansi[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    std::uint32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool whole = length != 0 && i + length <= ansi.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(ansi[i + k]);
      whole = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!whole) {
      key.push_back('\xFF');
      key.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    if (c < 0x80) c = c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
    else if (utf8 != static_cast<locale_t>(nullptr)) c = static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(c), utf8));
    i += length;
    AppendUtf8(c, &key);
  }
  return key;
}

}  // namespace platform
