#include "app/command_line.h"

namespace app {

ArgumentList::ArgumentList(const std::string& commandText) {
  const std::string text = commandText.substr(0, commandText.find('\0'));
  const std::size_t end = text.size();
  std::size_t p = 0;
  while (p < end) {
    // A run of spaces, however long, only separates; trailing spaces thus
    // leave one empty last token behind.
    while (p < end && text[p] == ' ') ++p;
    if (p < end && text[p] == '"') {
      ++p;
      std::size_t close = p;
      while (close < end && !(text[close] == '"' && (close + 1 == end || text[close + 1] == ' '))) ++close;
      if (close == end) break;  // unterminated: dropped with the rest
      tokens_.push_back(text.substr(p, close - p));
      p = close + 2;  // past the quote and the space (or the end)
      continue;
    }
    const std::size_t space = text.find(' ', p);
    if (space == std::string::npos) {
      tokens_.push_back(text.substr(p));
      break;
    }
    tokens_.push_back(text.substr(p, space - p));
    p = space + 1;
  }
}

bool ArgumentList::HasOption(const std::string& key) const {
  for (const std::string& token : tokens_) {
    if (token == key) return true;
  }
  return false;
}

std::string ArgumentList::OptionValue(const std::string& key) const {
  std::string value;
  for (std::size_t i = 0; i + 1 < tokens_.size(); ++i) {
    if (tokens_[i] == key) {
      value = tokens_[i + 1];
      break;
    }
  }
  const std::size_t first = value.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return value.substr(first, value.find_last_not_of(' ') - first + 1);
}

}  // namespace app
