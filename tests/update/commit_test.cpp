#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/test_hooks.h"
#include "tests/support/whole_file.h"
#include "tests/support/work_dir.h"
#include "update/update_manifest.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace update {
namespace {

namespace fs = std::filesystem;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// The owner of the manifests below: it never asks to stop, and counts the
// engine's pauses rather than making them unless a test needs the time to
// pass.
class PauseCounter final : public EngineOwner {
 public:
  bool StopRequested() const override { return false; }
  void ReportProgress(std::int32_t, std::uint32_t) override { Pause(100); }
  void Pause(std::uint32_t milliseconds) override {
    if (counting)
      countedMs += milliseconds;
    else
      platform::SleepMs(milliseconds);
  }

  bool counting = true;
  std::uint64_t countedMs = 0;
};

// Puts prepared files in place in a fresh installation directory. A move
// that fails is tried again with pauses of about ten seconds in all: here
// they are counted rather than made, unless a test needs the time to pass.
class CommitTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetMoveFault(nullptr); }

  // A manifest listing `name`, with "new" prepared as its working copy.
  VerFileRef Prepare(UpdateManifest& manifest, const std::string& name) {
    EXPECT_TRUE(manifest.ParseManifest(R"({"version": "2.0", "link": "http://h/", "files": [{"file": {"name": ")" +
                                       name + R"(", "size": 3}}]})"));
    VerFileRef file = manifest.FileByName(name);
    WriteWholeFile(file->WorkingCopyPath(), "new");
    EXPECT_TRUE(file->installed()->ScanFile(kLocalSlot, file->WorkingCopyPath()));
    return file;
  }

  test_support::CurrentWorkDir dir_{"tovrel-commit-"};
  PauseCounter owner_;
};

// A read-only installed or prepared file gives a writable working copy: on
// Windows the patch's last move and the next copy over it would fail on a
// read-only one.
TEST_F(CommitTest, WorkingCopiesOfReadOnlyFilesAreWritable) {
  WriteWholeFile("ro.dll", "old");
  fs::permissions("ro.dll", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(CopyToWorkingCopy("ro.dll", "copy.dll")) << "pass " << pass;
    EXPECT_EQ(ReadWholeFile("copy.dll"), "old");
    EXPECT_NE(fs::status("copy.dll").permissions() & fs::perms::owner_write, fs::perms::none) << "pass " << pass;
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA("copy.dll");
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u) << "pass " << pass;
#endif
  }
  EXPECT_FALSE(CopyToWorkingCopy("missing.dll", "copy.dll"));
  fs::permissions("ro.dll", fs::perms::owner_write, fs::perm_options::add);
}

// Both renames of a failed commit fail: moving the new file in, and moving
// the old one back from "~.tmp". That copy is then the only one: neither the
// end of the run nor the next run's clean-up may delete it, and the next run
// (or this one, once renames work) puts it back.
TEST_F(CommitTest, AnOldFileThatCannotBeMovedBackIsKeptAndPutBack) {
  struct MoveFault {
    MoveFault() {
      platform::SetMoveFault([](const std::string& from, const std::string&) {
        return from == "~.tmp" || from.find("updates") != std::string::npos;
      });
    }
    ~MoveFault() { platform::SetMoveFault(nullptr); }
  };
  // "old" is listed as the file of version 1.0, so a later run knows it.
  const std::string kKnowsOld = R"({"version": "2.0", "link": "http://h/", "files": [{"file": {"name": "a.dll",
      "size": 3, "md5": "x"}, "1.0": {"file": {"name": "a.dll", "size": 3, "md5": "149603e6c03516362a8da23f624db945"}}}]})";
  for (const bool laterRun : {false, true}) {
    SCOPED_TRACE(laterRun ? "put back by the next run" : "put back by this run");
    WriteWholeFile("a.dll", "old");
    {
      MoveFault fault;
      UpdateManifest run("updates", "", &owner_);
      VerFileRef file = Prepare(run, "a.dll");
      EXPECT_FALSE(file->Commit());
      EXPECT_FALSE(fs::exists("a.dll"));
      EXPECT_EQ(ReadWholeFile("~.tmp"), "old");
      // A run that ends without a manifest cannot tell what "~.tmp" is.
      { UpdateManifest none("updates", "", &owner_); }
      EXPECT_EQ(ReadWholeFile("~.tmp"), "old");
      run.ClearLeftovers();
      EXPECT_EQ(ReadWholeFile("~.tmp"), "old");
      // This run ends while renames still fail, or once they work again.
      if (!laterRun) platform::SetMoveFault(nullptr);
    }
    if (laterRun) {
      EXPECT_EQ(ReadWholeFile("~.tmp"), "old");
      UpdateManifest next("updates", "", &owner_);
      ASSERT_TRUE(next.ParseManifest(kKnowsOld));
      next.ClearLeftovers();
    }
    EXPECT_EQ(ReadWholeFile("a.dll"), "old");
    EXPECT_FALSE(fs::exists("~.tmp"));
  }
}

// A scanner or indexer that holds the old file, or the new one, for a moment
// makes a move fail a few times: Commit tries again until it passes, and
// gives up only after the last pause.
TEST_F(CommitTest, AMoveThatFailsForAMomentIsTriedAgain) {
  static std::atomic<int> failuresLeft{0};
  platform::SetMoveFault([](const std::string&, const std::string&) { return failuresLeft.fetch_sub(1) > 0; });
  struct Case {
    int failures;
    bool committed;
  };
  for (const Case& c : {Case{1, true}, Case{5, true}, Case{8, true}, Case{9, false}, Case{100, false}}) {
    SCOPED_TRACE(c.failures);
    WriteWholeFile("a.dll", "old");
    UpdateManifest manifest("updates", "", &owner_);
    VerFileRef file = Prepare(manifest, "a.dll");
    failuresLeft = c.failures;
    const std::uint64_t pausedBefore = owner_.countedMs;
    EXPECT_EQ(file->Commit(), c.committed);
    EXPECT_EQ(ReadWholeFile("a.dll"), c.committed ? "new" : "old");
    EXPECT_FALSE(fs::exists("~.tmp"));
    // Up to about ten seconds per move, beside the fixed pauses of a commit.
    EXPECT_LE(owner_.countedMs - pausedBefore, 2 * 10000u + 200u);
  }
}

TEST_F(CommitTest, ReplacesTheInstalledFile) {
  WriteWholeFile("a.dll", "old");
  UpdateManifest manifest("updates", "", &owner_);
  VerFileRef file = Prepare(manifest, "a.dll");
  ASSERT_TRUE(file->HasPrepared());
  EXPECT_TRUE(file->Commit());
  EXPECT_EQ(ReadWholeFile("a.dll"), "new");
  EXPECT_FALSE(fs::exists("~.tmp"));
  EXPECT_FALSE(fs::exists(file->WorkingCopyPath()));
}

// A new file in a folder the installation does not have yet.
TEST_F(CommitTest, CreatesMissingFolders) {
  UpdateManifest manifest("updates", "", &owner_);
  VerFileRef file = Prepare(manifest, "plugins/extra/x.dll");
  EXPECT_TRUE(file->Commit());
  EXPECT_EQ(ReadWholeFile("plugins/extra/x.dll"), "new");
}

// The old file went to "~.tmp" but the new one cannot be moved in: the old
// one comes back.
TEST_F(CommitTest, RestoresTheOldFileWhenTheMoveFails) {
  WriteWholeFile("a.dll", "old");
  UpdateManifest manifest("updates", "", &owner_);
  VerFileRef file = Prepare(manifest, "a.dll");
  fs::remove(file->WorkingCopyPath());
  EXPECT_FALSE(file->Commit());
  EXPECT_EQ(ReadWholeFile("a.dll"), "old");
  EXPECT_FALSE(fs::exists("~.tmp"));
}

// The image of an old starter, whose replacement is in place, goes with the
// manifest; without a manifest nothing tells what "~.tmp" is, and it stays
// for a run that knows.
TEST_F(CommitTest, LeavesNoTempFileBehindTheManifest) {
  WriteWholeFile("tovrel.exe", "new starter");
  WriteWholeFile("~.tmp", "image of an old starter");
  { UpdateManifest none("updates", "", &owner_); }
  EXPECT_TRUE(fs::exists("~.tmp"));
  {
    UpdateManifest manifest("updates", "", &owner_);
    ASSERT_TRUE(manifest.ParseManifest(R"({"version": "2.0", "link": "http://h/", "files": [
        {"file": {"name": "tovrel.exe", "size": 11}}]})"));
  }
  EXPECT_FALSE(fs::exists("~.tmp"));
}

// "~.tmp" may be the only copy of a file a commit could not put back. Only a
// manifest read and taken whole may decide that it is not: a refused one
// may list anything, or only part of what it meant to, and the copy stays.
TEST_F(CommitTest, ARefusedManifestLeavesTheOldFileKept) {
  const std::string kFile = R"({"file": {"name": "b.dll", "size": 3}})";
  struct Case {
    const char* what;
    std::string document;
    bool keyed;
  };
  const Case cases[] = {
      // A comment makes the list be read whole: the refused entry comes
      // after one that was kept.
      {"an unsafe version key after a good entry",
       R"(/* whole */ {"version": "2.0", "link": "http://h/", "files": [)" + kFile +
           R"(, {"file": {"name": "c.dll", "size": 3}, "../up": {"file": {"name": "c.dll", "size": 3}}}]})",
       false},
      {"an unsafe name to remove",
       R"({"version": "2.0", "link": "http://h/", "files": [)" + kFile + R"(], "remove": ["../x"]})", false},
      {"two names Windows takes for one",
       R"({"version": "2.0", "link": "http://h/", "files": [)" + kFile +
           R"(, {"file": {"name": "B.DLL", "size": 3}}]})",
       false},
      {"a signed manifest older than the installation",
       R"({"version": "1.0", "link": "http://h/", "files": [)" + kFile + "]}", true},
  };
  WriteWholeFile("version", "3.0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile("~.tmp", "the only copy of a.dll");
    {
      UpdateManifest refused("updates", "", &owner_);
      if (c.keyed) refused.RequireSignature(std::string(64, '0'));
      EXPECT_FALSE(refused.ParseManifest(c.document));
      EXPECT_FALSE(refused.ClearReplaced());
    }
    EXPECT_EQ(ReadWholeFile("~.tmp"), "the only copy of a.dll");
  }
}

#ifdef _WIN32
// A file another program holds for a moment is waited for: the commit goes
// through once it is free, within the pauses.
TEST_F(CommitTest, AFileHeldForAMomentIsReplacedOnceFree) {
  owner_.counting = false;
  for (const bool holdNewFile : {false, true}) {
    SCOPED_TRACE(holdNewFile ? "the prepared file held" : "the installed file held");
    WriteWholeFile("a.dll", "old");
    UpdateManifest manifest("updates", "", &owner_);
    VerFileRef file = Prepare(manifest, "a.dll");
    const std::string held = holdNewFile ? file->WorkingCopyPath() : "a.dll";
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::thread release([holder] {
      Sleep(1500);
      CloseHandle(holder);
    });
    EXPECT_TRUE(file->Commit());
    release.join();
    EXPECT_EQ(ReadWholeFile("a.dll"), "new");
    EXPECT_FALSE(fs::exists("~.tmp"));
  }
}

// A file another program holds open without sharing cannot be replaced:
// Commit fails and the file stays as it was; once it is free, Commit works.
TEST_F(CommitTest, FileInUseStaysAsItWas) {
  WriteWholeFile("a.dll", "old");
  UpdateManifest manifest("updates", "", &owner_);
  VerFileRef file = Prepare(manifest, "a.dll");
  HANDLE holder = CreateFileA("a.dll", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(file->Commit());
  CloseHandle(holder);
  EXPECT_EQ(ReadWholeFile("a.dll"), "old");
  EXPECT_TRUE(file->Commit());
  EXPECT_EQ(ReadWholeFile("a.dll"), "new");
}
#endif

}  // namespace
}  // namespace update
