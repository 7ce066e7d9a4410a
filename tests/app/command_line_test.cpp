/*
 * Tests ArgumentList against tables of cases: how a command line splits into tokens, with quotes,
 * trailing spaces, an unterminated quote and an embedded NUL, and how options and their values are
 * found. Each case carries a name that is printed when its check fails.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

using Tokens = std::vector<std::string>;

// One splitting case: its name for failure messages, the input text and the tokens expected.
struct SplitCase {
  const char* name;
  std::string text;
  Tokens tokens;
};

TEST(ArgumentList, SplitsByTheRules) {
  // The trailing-space cases fix a rule that is easy to break: one space after a token just ends
  // it, but two or more leave one empty token. An unterminated quote drops every token from the
  // quote on, and the text stops at its first NUL, which is why that case is built with an
  // explicit length of 7.
  const SplitCase cases[] = {
      {"empty text", "", {}},
      {"one token", "abc", {"abc"}},
      {"single spaces", "a b c", {"a", "b", "c"}},
      {"runs of spaces", "a   b", {"a", "b"}},
      {"leading spaces", "   a", {"a"}},
      {"one trailing space ends the last token", "a ", {"a"}},
      {"trailing spaces leave one empty token", "a   ", {"a", ""}},
      {"spaces only", "   ", {""}},
      {"two double quotes", "\"\"", {""}},
      {"quoted token keeps spaces", "\"a b\" c", {"a b", "c"}},
      {"quoted token at the end", "x \"a b\"", {"x", "a b"}},
      {"quote inside an unquoted token", "a\"b c", {"a\"b", "c"}},
      {"quote at the end of an unquoted token", "ab\" c", {"ab\"", "c"}},
      {"inner quote not followed by a space", "\"a\"b\" c", {"a\"b", "c"}},
      {"quoted token with quotes and spaces", "\"a \"b\"c d\"", {"a \"b\"c d"}},
      {"a quote before a space closes", "\"say \"hi\" there\"", {"say \"hi", "there\""}},
      {"quoted empty token then more", "\"\" b", {"", "b"}},
      {"spaces after a closing quote", "\"a\"   b", {"a", "b"}},
      {"closing quote then one space at the end", "\"a\" ", {"a"}},
      {"unterminated quote drops the rest", "\"abc -w", {}},
      {"unterminated quote after tokens", "x -tray \"abc def", {"x", "-tray"}},
      {"lone quote", "\"", {}},
      {"quote followed by quote inside", "\"a\"\"", {"a\""}},
      {"tabs are ordinary", "a\tb c\t", {"a\tb", "c\t"}},
      {"text ends at its first NUL", std::string("a b\0c d", 7), {"a", "b"}},
      {"UTF-8 passes unchanged", "-url \xD0\xBF\xD1\x80\xD0\xB8", {"-url", "\xD0\xBF\xD1\x80\xD0\xB8"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(ArgumentList(c.text).Tokens(), c.tokens) << c.name;
  }
}

// One option case: the key asked for, whether HasOption should find it, and the value OptionValue
// should give, empty when there is none.
struct OptionCase {
  const char* name;
  std::string text;
  const char* key;
  bool has;
  std::string value;
};

TEST(ArgumentList, FindsOptionsAndValues) {
  // A value is the token after the key, trimmed of spaces but not of tabs. A key in last place, or
  // one followed only by spaces, has the empty value, and the first of two matching keys decides.
  const OptionCase cases[] = {
      {"value after the key", "-url abc", "-url", true, "abc"},
      {"place among tokens does not matter", "x y -url abc z", "-url", true, "abc"},
      {"quoted value is trimmed of spaces", "-url \"  abc  \"", "-url", true, "abc"},
      {"only spaces are trimmed", "-url \"\tabc \"", "-url", true, "\tabc"},
      {"value of spaces only is empty", "-url \"   \"", "-url", true, ""},
      {"key alone has no value", "-url", "-url", true, ""},
      {"key then one space has no value", "-url ", "-url", true, ""},
      {"key then spaces gives the empty last token", "-url   ", "-url", true, ""},
      {"key in last place has no value", "abc -url", "-url", true, ""},
      {"value may look like an option", "x -url -w", "-url", true, "-w"},
      {"the flag after it is still seen", "x -url -w", "-w", true, ""},
      {"first match wins", "-url a -url b", "-url", true, "a"},
      {"keys are case-sensitive", "-URL abc", "-url", false, ""},
      {"keys match whole tokens only", "-urlabc x", "-url", false, ""},
      {"a prefix of a token is no match", "-trayx", "-tray", false, ""},
      {"flag present", "-tray", "-tray", true, ""},
      {"unterminated quote hides later options", "\"abc -w", "-w", false, ""},
      {"empty text", "", "-w", false, ""},
  };
  for (const OptionCase& c : cases) {
    const ArgumentList arguments(c.text);
    EXPECT_EQ(arguments.HasOption(c.key), c.has) << c.name;
    EXPECT_EQ(arguments.OptionValue(c.key), c.value) << c.name;
  }
}

}  // namespace
}  // namespace app
