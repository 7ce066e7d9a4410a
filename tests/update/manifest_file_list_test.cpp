/*
 * Checks the walk that finds a manifest's file list so that its entries can be read one at a time.
 * For every layout the walk accepts, reading by entry must give what reading the whole document
 * gives, including refusal by the JSON reader; layouts it does not accept are left to be read
 * whole. A second test checks that a document whose last entry cannot be read leaves an
 * UpdateManifest with no files, no version and its base URL unchanged.
 */
#include "update/manifest_file_list.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/update/manifest_reading_ways.h"
#include "update/update_manifest.h"

namespace update {
namespace {

// The smallest entry the tables repeat: a name, a size and an md5.
const char kEntry[] = R"({"file": {"name": "a.dll", "size": 3, "md5": "x"}})";

// Wraps entries in a document with a version and a link; before goes right after the version and
// after right after the list's closing bracket, each bringing its own leading comma.
std::string List(const std::string& entries, const std::string& before = "", const std::string& after = "") {
  return R"({"version": "2.0")" + before + R"(, "link": "http://h/", "files": [)" + entries + "]" + after + "}";
}

// Read by entry or whole, a document gives the same value, or is refused
// both ways; layouts the walk does not vouch for are read whole.
TEST(ManifestFileListTest, ReadingByEntryGivesWhatReadingWholeGives) {
  const std::string e = kEntry;
  // Seventy nested arrays, as the value of an entry's member, nest deeper than the walk follows,
  // so such a document is left to be read whole.
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  // Holds a NUL inside a string; taking the size minus one keeps that byte and drops only the
  // literal's end, where building the string from the pointer alone would stop at the first NUL.
  const char rawNul[] = "{\"file\": {\"name\": \"a\0b\"}}";
  struct Case {
    std::string text;
    bool byEntry;
    const char* why;
  } const kCases[] = {
      {List(e + ", " + e + "," + e), true, "three entries"},
      {"\t\r\n" + List(e + " ,\n\t" + e) + " \n", true, "the reader's spaces everywhere"},
      {List(R"({"file": {"name": "a]}\"{[,", "size": 1}, "1.0": {"patch": {"name": "p\\"}}})"), true,
       "brackets, quotes and backslashes in strings"},
      {List(e, R"(, "n": -1.5e3, "t": true, "z": null, "o": {"a": [1, {"b": "}"}]})", R"(, "remove": ["x"], "run": [])"),
       true, "every kind of member before and after the list"},
      {List(e) + " trailing words", true, "text after the document"},
      {List(std::string(R"({"file": {"name": "a\u0000b"}})") + "," + e), true, "an escaped NUL"},
      {List(std::string(rawNul, sizeof rawNul - 1)), true, "a raw NUL in a string"},
      {List(R"({"file": {"name": "a",}})"), true, "an entry the reader refuses"},
      {List(e + R"(, {"file": {"name": "b" "size": 1}})"), true, "the last entry refused"},
      {List(R"({"file": tru})"), true, "a misspelt word in an entry"},
      {List(e, "", R"(, "time": tru)"), true, "a misspelt word after the list"},
      {List(e, R"(, "n": 12x)"), true, "a number with a letter before the list"},
      {List(R"({"file": {"a": 1}, "1.0": )" + deep + "}"), false, "nested deeper than the walk goes"},
      {List(e + ", "), false, "a comma before the end of the list"},
      {List(e + ",, " + e), false, "two commas"},
      {List(e + " " + e), false, "no comma between entries"},
      {List(e + "/* note */"), false, "a comment in the list"},
      {List(e, R"(, // note
)"), false, "a comment before the list"},
      {List("1, 2"), false, "entries that are not objects"},
      {List("null"), false, "a null entry"},
      {List(""), false, "an empty list"},
      {List(e, R"(, "files": [])"), false, "a second list"},
      {R"({"fil\u0065s": [)" + e + "]}", false, "an escaped key"},
      {R"({"version": "2.0", "files": {"a": 1}})", false, "files not a list"},
      {R"({"version": "2.0"})", false, "no list"},
      {"[" + e + "]", false, "not an object"},
      {R"({"files": [)" + e, false, "cut off in the list"},
      {R"({"files": [{"file": {"name": "a}]})", false, "a string that never ends"},
      {R"({"files": [)" + e + R"(], "x": [1})", false, "a bracket of the wrong kind after the list"},
      {R"({"files": [{"a": [1}]})", false, "a bracket of the wrong kind in an entry"},
  };
  for (const auto& c : kCases) {
    ManifestFileList list;
    // Only when the walk accepts the layout are the two readings compared.
    EXPECT_EQ(FindManifestFileList(c.text, &list), c.byEntry) << c.why;
    if (!c.byEntry) continue;
    // Both sides are optionals, so a document the JSON reader refuses must come back empty both
    // ways, as in the rows with a misspelt word or a comma before an entry's closing brace.
    EXPECT_EQ(testing::ReadByEntry(c.text, list), testing::ReadWhole(c.text)) << c.why;
  }
  ManifestFileList list;
  // The table compares values only; this checks that the walk found each of the three entries,
  // whatever the spaces and commas around them.
  ASSERT_TRUE(FindManifestFileList(List(e + ", " + e + "," + e), &list));
  EXPECT_EQ(list.entries.size(), 3u);
}

// A list whose last entry the reader refuses is a document nothing can be
// read from, even when an earlier entry was refused for what it says: no
// file, version or link of it is kept.
TEST(ManifestFileListTest, AnUnreadableEntryLeavesNothingOfTheDocument) {
  // Refused for a name that leaves the installation directory, unlike broken, which the JSON
  // reader itself refuses.
  const std::string unsafe = R"({"file": {"name": "../x.dll"}})";
  const std::string broken = R"({"file": {"name": "b" "size": 1}})";
  for (const std::string& text : {List(std::string(kEntry) + "," + broken), List(unsafe + "," + kEntry + "," + broken),
                                   R"({"version": "../2", "link": "http://h/", "files": [)" + broken + "]}"}) {
    // The constructor's base URL is what must remain when the document's link is never taken.
    UpdateManifest manifest("updates", "http://h/production/", nullptr);
    EXPECT_FALSE(manifest.ParseManifest(text)) << text;
    // A count of zero shows that readable entries before the broken one were dropped as well.
    EXPECT_EQ(manifest.FileCount(), 0) << text;
    EXPECT_EQ(manifest.version(), "") << text;
    EXPECT_EQ(manifest.baseUrl(), "http://h/production/") << text;
  }
}

}  // namespace
}  // namespace update
