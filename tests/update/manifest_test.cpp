#include "tests/support/work_dir.h"
#include "update/update_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "tests/support/whole_file.h"
#include "update/manifest_paths.h"

namespace update {
namespace {

namespace fs = std::filesystem;

using test_support::WriteWholeFile;

// Each test runs in a fresh directory that stands for the installation.
class ManifestTest : public ::testing::Test {
 protected:
  test_support::CurrentWorkDir dir_{"tovrel-manifest-"};
};

// "abc" and "abcd" and their digests, the contents the tables use.
const char kAbc[] = "900150983cd24fb0d6963f7d28e17f72";
const char kAbcd[] = "e2fc714c4727ee9395f324cd2e7f331f";
const char kAbcde[] = "ab56b4d92b40713acc5af89985d4b786";

// A name in the thread's ANSI code page, as the starter reads names; "?"
// stands for a letter the code page lacks.
std::string Ansi(const std::u16string& text) {
  std::string bytes;
  EXPECT_TRUE(platform::AnsiFromUtf16(reinterpret_cast<const std::uint16_t*>(text.data()), text.size(), &bytes));
  return bytes;
}

std::string Manifest(const std::string& files, const std::string& extra = "") {
  return R"({"version": "2.0.0", "link": "http://h/p/", "files": [)" + files + "]" + extra + "}";
}

TEST_F(ManifestTest, ValidAndInvalidDocuments) {
  const std::string file = R"({"file": {"name": "a.dll", "size": 3, "md5": "x"}})";
  const struct {
    std::string text;
    bool loads;
    const char* why;
  } kCases[] = {
      {Manifest(file), true, "plain"},
      {"", false, "empty text"},
      {"not json", false, "not JSON"},
      {"{}", false, "empty root"},
      {"[]", false, "empty array root"},
      {"[1]", false, "array root"},
      {R"({"link": "http://h/", "files": [)" + file + "]}", false, "no version"},
      {R"({"version": 2, "link": "http://h/", "files": [)" + file + "]}", false, "version as a number"},
      {R"({"version": "2.0.0", "files": [)" + file + "]}", false, "no link"},
      {Manifest(""), false, "no files"},
      {Manifest(R"({"zip": {"name": "a.7z"}})"), false, "entry without file"},
      {Manifest(R"({"file": {"name": ""}})"), false, "file without name"},
      {Manifest(R"({"file": {"name": "a", "size": "3"}})"), false, "size as a string"},
      {Manifest(R"({"file": {"name": "a", "size": -1}})"), false, "negative size"},
      {Manifest(R"({"file": {"name": "a", "size": 4294967296}})"), false, "size of 4 GiB"},
      {Manifest(R"({"file": {"name": "a", "size": 4294967294.5}})"), true, "real below the limit"},
      {Manifest(R"({"file": {"name": "a", "size": 4294967295.5}})"), false, "real past the limit"},
      {Manifest(R"({"file": {"name": "a", "size": [1]}})"), false, "size as an array"},
      {Manifest(R"({"file": {"name": "a", "md5": 5}})"), false, "md5 as a number"},
      {Manifest(R"({"file": {"name": true}})"), true, "name true reads as \"true\""},
      {Manifest(file, R"(, "remove": [3])"), false, "remove element a number"},
      {Manifest(file, R"(, "remove": "a")"), false, "remove not an array"},
      {Manifest(file, R"(, "run": [null, "a.dll"])"), true, "null run element skipped"},
      {Manifest(file, R"(, "time": 5)"), false, "time as a number"},
      {Manifest(R"("a.dll")"), false, "entry not an object"},
      {Manifest(R"({"file": "a.dll"})"), false, "file not an object"},
      {Manifest(R"({"file": {"name": "a"}, "1.0": 7})"), false, "earlier version not an object"},
      // Nothing may lie outside the installation directory.
      {Manifest(R"({"file": {"name": "../evil.dll"}})"), false, "file name with .."},
      {Manifest(R"({"file": {"name": "sub\\..\\..\\evil"}})"), false, "backslash .."},
      {Manifest(R"({"file": {"name": "/etc/passwd"}})"), false, "absolute name"},
      {Manifest(R"({"file": {"name": "\\\\host\\share"}})"), false, "network name"},
      {Manifest(R"({"file": {"name": "C:evil.dll"}})"), false, "drive letter"},
      {Manifest(R"({"file": {"name": "a\u0001b"}})"), false, "control character"},
      {Manifest(R"({"file": {"name": "a"}, "zip": {"name": "../a.7z"}})"), false, "archive name with .."},
      {Manifest(R"({"file": {"name": "a"}, "../1.0": {"file": {"name": "a"}}})"), false, "version key with .."},
      {Manifest(R"({"file": {"name": "a"}, "x/1.0": {"file": {"name": "a"}}})"), false, "version key with /"},
      {Manifest(file, R"(, "remove": ["..\\x"])"), false, "remove outside"},
      {Manifest(file, R"(, "run": ["C:\\x.exe"])"), false, "run outside"},
      {R"({"version": "../2", "link": "http://h/", "files": [)" + file + "]}", false, "version with .."},
      {Manifest(R"({"file": {"name": "sub/a.dll"}})"), true, "sub-directory"},
      // The starter's own names, and names Windows takes for another.
      {Manifest(R"({"file": {"name": "~.tmp"}})"), false, "the old file's keeping place"},
      {Manifest(R"({"file": {"name": "VERSION"}})"), false, "the version file"},
      {Manifest(R"({"file": {"name": "version.Floor"}})"), false, "the record of the newest signed manifest"},
      {Manifest(R"({"file": {"name": "docs/version.floor"}})"), true, "that name in a folder"},
      {Manifest(R"({"file": {"name": "updates/1.0/a.dll"}})"), false, "in the working directory"},
      {Manifest(R"({"file": {"name": "Updates\\a.dll"}})"), false, "in the working directory, other case"},
      {Manifest(R"({"file": {"name": "updates"}})"), false, "the working directory itself"},
      {Manifest(R"({"file": {"name": "tovrel.exe."}})"), false, "a trailing dot"},
      {Manifest(R"({"file": {"name": "lib /a.dll"}})"), false, "a folder with a trailing space"},
      {Manifest(R"({"file": {"name": "a.dll"}}, {"file": {"name": "A.DLL"}})"), false, "two names in other case"},
      {Manifest(R"({"file": {"name": "lib/a.dll"}}, {"file": {"name": "LIB\\a.dll"}})"), false,
       "one path with either separator"},
      {Manifest(R"({"file": {"name": "a.dll"}}, {"file": {"name": "a.dll"}})"), true, "one name twice: the first wins"},
      {Manifest(R"({"file": {"name": "sub/version"}}, {"file": {"name": "updates.txt"}},
                   {"file": {"name": "my updates/x"}}, {"file": {"name": ".config/a"}})"), true,
       "the starter's names elsewhere"},
  };
  for (const auto& c : kCases) {
    UpdateManifest manifest("updates", "http://h/production/", nullptr);
    EXPECT_EQ(manifest.ParseManifest(c.text), c.loads) << c.why;
    // The same rules when a document is read whole (a key with an escape in
    // it keeps the list from being read by entry).
    if (c.text.empty() || c.text[0] != '{' || c.text == "{}") continue;
    UpdateManifest whole("updates", "http://h/production/", nullptr);
    EXPECT_EQ(whole.ParseManifest(R"({"\u0078": 0, )" + c.text.substr(1)), c.loads) << c.why << " (read whole)";
  }
}

// Names that differ in the letter case of other letters than ASCII's are one
// file to Windows too (the names in the ANSI code page, as the starter reads
// them).
TEST_F(ManifestTest, NamesDifferingInNonAsciiLetterCaseAreOneFile) {
  const std::string lower = Ansi(u"r\u00e9sum\u00e9.txt");
  const std::string upper = Ansi(u"R\u00c9SUM\u00c9.TXT");
  if (lower.find('?') != std::string::npos || upper.find('?') != std::string::npos)
    GTEST_SKIP() << "the ANSI code page lacks the letters";
  EXPECT_EQ(platform::FileNameCaseKey(lower), platform::FileNameCaseKey(upper));
  EXPECT_NE(platform::FileNameCaseKey(lower), platform::FileNameCaseKey(Ansi(u"resume.txt")));
  const struct {
    std::string second;
    bool loads;
  } kCases[] = {{upper, false}, {Ansi(u"r\u00e8sum\u00e9.txt"), true}};
  for (const auto& c : kCases) {
    UpdateManifest manifest("updates", "", nullptr);
    EXPECT_EQ(manifest.ParseManifest(Manifest(R"({"file": {"name": ")" + lower + R"("}}, {"file": {"name": ")" +
                                              c.second + R"("}})")),
              c.loads)
        << c.second;
  }
}

TEST_F(ManifestTest, ModelOfADocument) {
  WriteWholeFile("a.dll", "abc");
  UpdateManifest manifest("updates", "http://h/production/", nullptr);
  ASSERT_TRUE(manifest.ParseManifest(Manifest(
      R"({"file": {"name": "a.dll", "size": 4, "md5": ")" + std::string(kAbcd) + R"("},
          "zip": {"name": "a.7z", "size": 1.9, "md5": "z"},
          "1.0.0": {"file": {"name": "a.dll", "size": 3, "md5": ")" + kAbc + R"("},
                    "patch": {"name": "a.patch", "size": 2, "md5": "p"}, "zip": {"name": "ignored"}}},
        {"file": {"name": "a.dll", "size": 9}},
        {"file": {"name": "b.txt", "size": 5, "md5": ")" + kAbcde + R"("}})",
      R"(, "remove": ["", "old.txt"], "run": ["b.txt"], "time": "20270101-120000", "prev": "1.0.0")")));
  EXPECT_EQ(manifest.version(), "2.0.0");
  EXPECT_EQ(manifest.baseUrl(), "http://h/p/");
  EXPECT_EQ(manifest.FileCount(), 2);
  EXPECT_EQ(manifest.removeList(), std::vector<std::string>{"old.txt"});
  EXPECT_EQ(manifest.runList(), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(manifest.time(), "20270101-120000");
  EXPECT_EQ(manifest.prev(), "1.0.0");
  EXPECT_TRUE(fs::is_directory("updates"));

  VerFileRef a = manifest.FileByName("a.dll");
  ASSERT_TRUE(a);
  // The first entry of a name wins; URLs are link + version + "/" + name.
  EXPECT_EQ(a->Target()->SlotSize(kFileSlot), 4u);
  EXPECT_EQ(a->Target()->SlotName(kFileSlot), "http://h/p/2.0.0/a.dll");
  EXPECT_EQ(a->Target()->SlotSize(kArchiveSlot), 1u);  // 1.9 truncated
  EXPECT_EQ(a->VersionOf("1.0.0")->SlotName(kPatchSlot), "http://h/p/1.0.0/a.patch");
  EXPECT_FALSE(a->VersionOf("1.0.0")->Slot(kArchiveSlot));
  EXPECT_EQ(a->VersionOf("1.0.0")->dir(), std::string("updates") + platform::kDirSeparator + "1.0.0");
  // The installed "abc" is recognised as 1.0.0.
  EXPECT_EQ(a->installed()->name(), "1.0.0");
  EXPECT_TRUE(a->NeedsUpdate());
  EXPECT_EQ(a->PatchTotal(), 2u);
  EXPECT_EQ(a->DownloadEstimate(), 1u);  // the smaller of patches and archive

  VerFileRef b = manifest.FileByName("b.txt");
  EXPECT_TRUE(b->installed()->name().empty());  // not installed
  EXPECT_EQ(b->PatchTotal(), 0u);
  EXPECT_EQ(b->DownloadEstimate(), 5u);

  // Inserting look-ups leave empty entries that every loop skips.
  EXPECT_FALSE(manifest.FileByName("missing"));
  EXPECT_EQ(manifest.FileCount(), 3);
  EXPECT_FALSE(manifest.FileAt(2));
  EXPECT_FALSE(manifest.FileAt(3));
  EXPECT_FALSE(manifest.FileAt(-1));
  EXPECT_EQ(manifest.TotalDownloadSize(), 6u);
}

// The bytes expected to be fetched, and what preparing the file writes to
// the disk (compared with the free space before anything is fetched): the
// download, what is patched beside its copy or extracted, the working copy.
TEST_F(ManifestTest, EstimatesAndSharedArchives) {
  // p: patch total from the installed version; z: archive size.
  const struct {
    const char* entry;
    std::uint32_t estimate;
    std::uint64_t space;
  } kCases[] = {
      {R"({"file": {"name": "f", "size": 100}})", 100, 100 + 100},                                   // p 0, z 0
      {R"({"file": {"name": "f", "size": 100}, "zip": {"name": "f.7z", "size": 60}})", 60, 60 + 100 + 100},  // p 0
      // Patches are taken only when they cost no more than an archive.
      {R"({"file": {"name": "f", "size": 100}, "1.0": {"file": {"name": "f", "size": 3, "md5": "MD5"},
          "patch": {"name": "p", "size": 7}}})", 7, 100 + 100},                                      // z 0
      {R"({"file": {"name": "f", "size": 100}, "zip": {"name": "f.7z", "size": 5},
          "1.0": {"file": {"name": "f", "size": 3, "md5": "MD5"}, "patch": {"name": "p", "size": 7}}})", 5,
       5 + 100 + 100},
      // Patches of versions older than the installed one do not count.
      {R"({"file": {"name": "f", "size": 100}, "zip": {"name": "f.7z", "size": 50},
          "0.9": {"file": {"name": "f", "size": 1}, "patch": {"name": "p0", "size": 30}},
          "1.0": {"file": {"name": "f", "size": 3, "md5": "MD5"}, "patch": {"name": "p1", "size": 7}},
          "1.5": {"file": {"name": "f", "size": 2}, "patch": {"name": "p2", "size": 8}}})", 15, 7 + 8 + 3 + 100},
  };
  WriteWholeFile("f", "abc");
  for (const auto& c : kCases) {
    std::string entry = c.entry;
    const std::string::size_type at = entry.find("MD5");
    if (at != std::string::npos) entry.replace(at, 3, kAbc);
    UpdateManifest manifest("updates", "", nullptr);
    ASSERT_TRUE(manifest.ParseManifest(Manifest(entry))) << c.entry;
    EXPECT_EQ(manifest.FileByName("f")->DownloadEstimate(), c.estimate) << c.entry;
    EXPECT_EQ(manifest.FileByName("f")->SpaceToPrepare(), c.space) << c.entry;
  }

  // What an earlier run left of the download is not written again.
  {
    UpdateManifest manifest("updates", "", nullptr);
    ASSERT_TRUE(manifest.ParseManifest(Manifest(R"({"file": {"name": "f", "size": 100}})")));
    fs::create_directories("updates/2.0.0");
    WriteWholeFile("updates/2.0.0/f.tmp", std::string(40, 'x'));
    EXPECT_EQ(manifest.FileByName("f")->SpaceToPrepare(), 100u + 60u);
    WriteWholeFile("updates/2.0.0/f", std::string(100, 'x'));
    EXPECT_EQ(manifest.FileByName("f")->SpaceToPrepare(), 100u);
  }

  // Two files packed in one archive count it once; a third from its own
  // archive counts its own.
  UpdateManifest manifest("updates", "", nullptr);
  ASSERT_TRUE(manifest.ParseManifest(Manifest(R"(
      {"file": {"name": "a", "size": 10}, "zip": {"name": "all.7z", "size": 40}},
      {"file": {"name": "b", "size": 20}, "zip": {"name": "all.7z", "size": 40}},
      {"file": {"name": "c", "size": 30}, "zip": {"name": "c.7z", "size": 25}})")));
  EXPECT_EQ(manifest.TotalDownloadSize(), 65u);
}

// Base names that differ only in the case of a letter outside ASCII are one
// file to Windows too: in one working directory they need copies of their
// own. In a Cyrillic code page under Windows, natively in UTF-8.
TEST_F(ManifestTest, WorkingCopiesOfBaseNamesDifferingInNonAsciiLetterCase) {
#ifdef _WIN32
  const LCID previous = GetThreadLocale();
  ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), SORT_DEFAULT)));
#endif
  const std::string upper = Ansi(u"a/\u0416.dat");
  const std::string lower = Ansi(u"b/\u0436.dat");
  if (upper.find('?') == std::string::npos && lower.find('?') == std::string::npos) {
    UpdateManifest manifest("updates", "", nullptr);
    ASSERT_TRUE(manifest.ParseManifest(Manifest(R"({"file": {"name": ")" + upper + R"("}}, {"file": {"name": ")" +
                                                lower + R"("}})")));
    std::set<std::string> keys;
    for (std::int32_t i = 0; i < manifest.FileCount(); ++i)
      keys.insert(platform::FileNameCaseKey(BaseName(manifest.FileAt(i)->WorkingCopyPath())));
    EXPECT_EQ(keys.size(), 2u);
  }
#ifdef _WIN32
  SetThreadLocale(previous);
#endif
  if (upper.find('?') != std::string::npos) GTEST_SKIP() << "the ANSI code page lacks the letters";
}

TEST_F(ManifestTest, WorkingCopiesOfFilesSharingABaseName) {
  UpdateManifest manifest("updates", "", nullptr);
  ASSERT_TRUE(manifest.ParseManifest(Manifest(R"(
      {"file": {"name": "a/x.dll"}}, {"file": {"name": "b/X.dll"}}, {"file": {"name": "x.dll"}},
      {"file": {"name": "y.dll"}})")));
  std::set<std::string> copies;
  for (std::int32_t i = 0; i < manifest.FileCount(); ++i) copies.insert(manifest.FileAt(i)->WorkingCopyPath());
  EXPECT_EQ(copies.size(), 4u);
  EXPECT_EQ(manifest.FileByName("y.dll")->WorkingCopyPath(), std::string("updates") + platform::kDirSeparator + "y.dll");

  // Each gets the smallest number free at its turn, in name order, letter
  // case aside, also where a file's own name is another's numbered one.
  UpdateManifest numbered("updates", "", nullptr);
  ASSERT_TRUE(numbered.ParseManifest(Manifest(R"(
      {"file": {"name": "a/x.dll"}}, {"file": {"name": "b/x.dll"}}, {"file": {"name": "c/X.DLL"}},
      {"file": {"name": "d/x.dll.2"}}, {"file": {"name": "e/x.dll"}}, {"file": {"name": "f/x.dll.2"}})")));
  const std::pair<const char*, const char*> expected[] = {{"a/x.dll", "x.dll"},       {"b/x.dll", "x.dll.1"},
                                                          {"c/X.DLL", "X.DLL.2"},     {"d/x.dll.2", "x.dll.2.1"},
                                                          {"e/x.dll", "x.dll.3"},     {"f/x.dll.2", "x.dll.2.2"}};
  for (const auto& [name, copy] : expected)
    EXPECT_EQ(numbered.FileByName(name)->WorkingCopyPath(), std::string("updates") + platform::kDirSeparator + copy)
        << name;
}

TEST_F(ManifestTest, DownloadsOfTwinsNeverShareAPath) {
  // Twins as the publisher names them (by path), twins from a manifest that
  // calls every patch and archive by the same name, and an earlier manifest's
  // names (by base name) for a file at the top.
  UpdateManifest manifest("updates", "", nullptr);
  ASSERT_TRUE(manifest.ParseManifest(Manifest(R"(
      {"file": {"name": "de/app.mo", "size": 5}, "zip": {"name": "de/app.mo.7z", "size": 4},
       "1.0": {"file": {"name": "de/app.mo", "size": 3}, "patch": {"name": "de/app.mo.patch", "size": 2}}},
      {"file": {"name": "fr/app.mo", "size": 5}, "zip": {"name": "fr/app.mo.7z", "size": 4},
       "1.0": {"file": {"name": "fr/app.mo", "size": 3}, "patch": {"name": "fr/app.mo.patch", "size": 2}}},
      {"file": {"name": "it/app.mo", "size": 5}, "zip": {"name": "same.7z", "size": 4},
       "1.0": {"file": {"name": "it/app.mo", "size": 3}, "patch": {"name": "same.patch", "size": 2}}},
      {"file": {"name": "es/app.mo", "size": 5}, "zip": {"name": "same.7z", "size": 4},
       "1.0": {"file": {"name": "es/app.mo", "size": 3}, "patch": {"name": "same.patch", "size": 2}}},
      {"file": {"name": "top.dll", "size": 5}, "zip": {"name": "top.dll.7z", "size": 4},
       "1.0": {"file": {"name": "top.dll", "size": 3}, "patch": {"name": "top.dll.patch", "size": 2}}},
      {"file": {"name": "odd", "size": 5}, "zip": {"name": "folder/", "size": 4}})")));
  const std::string sep(1, platform::kDirSeparator);
  const std::string target = "updates" + sep + "2.0.0" + sep;
  const std::string earlier = "updates" + sep + "1.0" + sep;
  const struct {
    const char* file;
    std::string whole, archive, patch;
  } kCases[] = {
      {"de/app.mo", target + "de/app.mo", target + "de/app.mo.7z", earlier + "de/app.mo.patch"},
      {"fr/app.mo", target + "fr/app.mo", target + "fr/app.mo.7z", earlier + "fr/app.mo.patch"},
      // One archive URL is one download; patches stay apart whatever their names.
      {"it/app.mo", target + "it/app.mo", target + "same.7z", earlier + "it/app.mo.patch"},
      {"es/app.mo", target + "es/app.mo", target + "same.7z", earlier + "es/app.mo.patch"},
      {"top.dll", target + "top.dll", target + "top.dll.7z", earlier + "top.dll.patch"},
      // An archive name that ends in a folder names no download.
      {"odd", target + "odd", "", ""},
  };
  for (const auto& c : kCases) {
    const VerFileRef file = manifest.FileByName(c.file);
    ASSERT_TRUE(file) << c.file;
    EXPECT_EQ(file->Target()->DownloadPath(kFileSlot), c.whole) << c.file;
    EXPECT_EQ(file->Target()->DownloadPath(kArchiveSlot), c.archive) << c.file;
    const VersionRef from = file->VersionOf("1.0");
    EXPECT_EQ(from ? from->DownloadPath(kPatchSlot) : std::string(), c.patch) << c.file;
  }
  // An empty slot has no download path.
  EXPECT_EQ(manifest.FileByName("odd")->Target()->DownloadPath(kPatchSlot), "");
}

TEST_F(ManifestTest, ArchivesOfOneBaseNameInDifferentFoldersCountApart) {
  UpdateManifest manifest("updates", "", nullptr);
  ASSERT_TRUE(manifest.ParseManifest(Manifest(R"(
      {"file": {"name": "de/app.mo", "size": 10}, "zip": {"name": "de/app.mo.7z", "size": 4}},
      {"file": {"name": "fr/app.mo", "size": 10}, "zip": {"name": "fr/app.mo.7z", "size": 6}},
      {"file": {"name": "a", "size": 10}, "zip": {"name": "all.7z", "size": 9}},
      {"file": {"name": "b", "size": 10}, "zip": {"name": "all.7z", "size": 9}})")));
  EXPECT_EQ(manifest.TotalDownloadSize(), 19u);
}

TEST_F(ManifestTest, VersionFileAndHoldBack) {
  WriteWholeFile("f", "abc");
  auto at = [](std::time_t when) {
    char text[32];
    std::tm local = *std::localtime(&when);
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return std::string(text);
  };
  const std::time_t now = std::time(nullptr);
  const std::string entry = std::string(R"({"file": {"name": "f", "size": 4, "md5": ")") + kAbcd +
                            R"("}, "1.0.0": {"file": {"name": "f", "size": 3, "md5": ")" + kAbc + R"("}}})";
  const struct {
    std::string extra;
    const char* versionFile;  // null: none
    bool holdBack;
    const char* why;
  } kCases[] = {
      {R"(, "prev": "1.0.0", "time": ")" + at(now + 7200) + "\"", "1.0.0", true, "two hours ahead, at prev"},
      {R"(, "prev": "1.0.0", "time": ")" + at(now + 7200) + "\"", "0.9.0", false, "older version file"},
      {R"(, "prev": "1.0.0", "time": ")" + at(now + 7200) + "\"", nullptr, false, "no version file"},
      {R"(, "prev": "1.0.0", "time": ")" + at(now + 7200) + "\"", "1.0.0\n", false, "line end in the file"},
      {R"(, "prev": "1.0.0", "time": ")" + at(now + 2 * 86400) + "\"", "1.0.0", false, "two days ahead"},
      {R"(, "prev": "1.0.0", "time": ")" + at(now - 60) + "\"", "1.0.0", false, "in the past"},
      {R"(, "time": ")" + at(now + 7200) + "\"", "1.0.0", false, "no prev"},
      {R"(, "prev": "1.0.0", "time": "2027")", "1.0.0", false, "short time"},
      {R"(, "prev": "0.5.0", "time": ")" + at(now + 7200) + "\"", "0.5.0", true,
       "prev unknown to the file: only the version file counts"},
  };
  for (const auto& c : kCases) {
    std::error_code ec;
    fs::remove("version", ec);
    if (c.versionFile != nullptr) WriteWholeFile("version", c.versionFile);
    UpdateManifest manifest("updates", "", nullptr);
    ASSERT_TRUE(manifest.ParseManifest(Manifest(entry, c.extra))) << c.why;
    EXPECT_EQ(manifest.HoldBack(), c.holdBack) << c.why;
  }

  // The version file is read to its first zero byte, at most 16 bytes.
  UpdateManifest manifest("updates", "", nullptr);
  ASSERT_TRUE(manifest.ParseManifest(Manifest(entry)));
  WriteWholeFile("version", std::string("2.0.0\0junk", 10));
  EXPECT_TRUE(manifest.LocalVersionIs("2.0.0"));
  WriteWholeFile("version", "1234567890.234567890");
  EXPECT_TRUE(manifest.LocalVersionIs("1234567890.23456"));
  fs::remove("version");
  EXPECT_FALSE(manifest.LocalVersionIs(""));
}

TEST(ManifestPaths, BaseName) {
  EXPECT_EQ(BaseName("http://h/p/2.1.7/setup.7z"), "setup.7z");
  EXPECT_EQ(BaseName("updates\\2.1.7\\a.dll"), "a.dll");
  EXPECT_EQ(BaseName("a\\b/c"), "c");
  EXPECT_EQ(BaseName("plain"), "plain");
  EXPECT_EQ(BaseName("dir/"), "");
}

}  // namespace
}  // namespace update
