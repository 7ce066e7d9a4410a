#pragma once

#include <string>
#include <vector>

namespace app {

// The starter's command line split into tokens. Only the space separates
// tokens; a double quote opens a quoted token only as a token's first
// character and closes it only when followed by a space or the end of the
// text; there is no escape character. An unterminated quoted token is
// dropped together with everything after it.
class ArgumentList {
 public:
  // `commandText` is the UTF-8 argument text; it ends at its first NUL.
  explicit ArgumentList(const std::string& commandText);

  // True when a token equals `key` byte for byte (keys are case-sensitive).
  bool HasOption(const std::string& key) const;

  // The token after the first `key` that is not the last token, with spaces
  // trimmed from both ends; empty when there is none.
  std::string OptionValue(const std::string& key) const;

  const std::vector<std::string>& Tokens() const { return tokens_; }

 private:
  std::vector<std::string> tokens_;
};

}  // namespace app
