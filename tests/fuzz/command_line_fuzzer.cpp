// libFuzzer target for the command-line splitter. Input: the UTF-8 argument
// text. Checks what the splitting rules promise: the tokens are pieces of the
// text before its first NUL, in order; HasOption finds them; option values
// come trimmed; and the tokens, each written back in double quotes and joined
// by single spaces, split into the same tokens (no token holds a quote
// followed by a space, which would have closed it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/command_line.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const app::ArgumentList arguments(text);
  const std::string kept = text.substr(0, text.find('\0'));

  std::string quoted;
  std::size_t from = 0;  // tokens come in the order of the text
  for (const std::string& token : arguments.Tokens()) {
    const std::size_t at = kept.find(token, from);
    Check(at != std::string::npos);
    from = at + token.size();
    Check(token.find("\" ") == std::string::npos);
    // HasOption walks the list: asked for a few tokens only, so that long
    // inputs stay fast.
    if (&token - &arguments.Tokens().front() < 16) Check(arguments.HasOption(token));
    if (&token != &arguments.Tokens().front()) quoted += ' ';
    quoted += '"' + token + '"';
  }
  Check(app::ArgumentList(quoted).Tokens() == arguments.Tokens());

  const std::string keys[] = {"-url", "-w", "-tray",
                              arguments.Tokens().empty() ? std::string() : arguments.Tokens().front()};
  for (const std::string& key : keys) {
    const std::string value = arguments.OptionValue(key);
    Check(value.empty() || (value.front() != ' ' && value.back() != ' '));
  }
  return 0;
}
