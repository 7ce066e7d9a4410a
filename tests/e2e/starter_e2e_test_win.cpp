// The shipped tovrel.exe end to end under Wine: built with a loopback update
// URL, started in fresh installation directories against nginx serving feeds
// made by tovrel-feed (e2e_server.py), with the stand-in main application;
// and the same program built with a feed key (tovrel-signed.exe, installed as
// tovrel.exe) against a signed feed.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/utf16_win.h"
#include "tests/support/starter_harness_win.h"
#include "tests/support/whole_file.h"

namespace {

using namespace starter_test;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

// The server's directory, relative to the test's working directory.
const fs::path kServer = "e2e-server";

// Relative path ("lib/core.dll") to contents of every file under `root`.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = ReadWholeFile(entry.path());
  }
  return files;
}

std::string Differences(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want) {
  std::string text;
  for (const auto& [name, bytes] : want) {
    const auto it = got.find(name);
    if (it == got.end()) text += " missing " + name;
    else if (it->second != bytes) text += " differing " + name;
  }
  for (const auto& [name, bytes] : got) {
    if (want.count(name) == 0) text += " extra " + name;
  }
  return text;
}

class StarterEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"tovrel_runopt", nullptr);
    static unsigned counter = GetTickCount();
    dir_ = fs::temp_directory_path() / ("tovrel-e2e-" + std::to_string(++counter));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    CloseStandIns();
    WriteWholeFile(kServer / "access.log", "");
  }

  void TearDown() override {
    CloseStandIns();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Picks the manifest the server answers with; "" for none (every request
  // for it fails, as with an unreachable server).
  static void Serve(const std::string& manifest) {
    const fs::path target = kServer / "www" / "production" / "updates.json";
    std::error_code ec;
    fs::remove(target, ec);
    if (!manifest.empty()) fs::copy_file(kServer / "www" / "manifests" / (manifest + ".json"), target);
  }

  // What the starter built with a key finds at its URL: `manifest`, and
  // `signature` unless it is null (then there is none).
  static void ServeSigned(const std::string& manifest, const std::string* signature) {
    const fs::path production = kServer / "www" / "signed" / "production";
    WriteWholeFile(production / "updates.json", manifest);
    std::error_code ec;
    fs::remove(production / "updates.json.sig", ec);
    if (signature != nullptr) WriteWholeFile(production / "updates.json.sig", *signature);
  }
  static std::string SignedFeedFile(const std::string& name) {
    return ReadWholeFile(kServer / "www" / "manifests" / name);
  }

  // The installation of `version` from `releases`, with its version file.
  void Install(const std::string& version, bool versionFile = true, const std::string& releases = "releases") {
    fs::copy(kServer / releases / version, dir_, fs::copy_options::recursive);
    if (versionFile) WriteWholeFile(dir_ / "version", version);
  }

  std::map<std::string, std::string> Newest(const std::string& releases = "releases") const {
    auto files = Tree(kServer / releases / "1.2.0");
    files["version"] = "1.2.0";
    return files;
  }

  std::wstring Dir() const { return platform::WideFromUtf8(dir_.string()) + L"\\"; }
  std::wstring MainLog() const { return Dir() + L"main.log"; }
  std::vector<std::string> Starts() const { return Matching(ReadLines(MainLog()), "start"); }

  // Runs tovrel.exe of the installation to its end.
  RunResult RunStarter(const std::wstring& arguments) { return Finish(StartStarter(arguments)); }
  Process StartStarter(const std::wstring& arguments) {
    ScopedEnvironment env({{L"TOVREL_MAIN_LOG", MainLog()}});
    return Start(Dir() + L"tovrel.exe", arguments);
  }

  // Everything the installation holds but the stand-in's log.
  std::map<std::string, std::string> Installation() const {
    auto files = Tree(dir_);
    files.erase("main.log");
    return files;
  }

  static std::string Requests() { return ReadWholeFile(kServer / "access.log"); }

  // The stand-in logged its start and has its window (only then can the
  // next test close it, and only then does a starter see it running).
  bool WaitForMain(DWORD timeoutMs = 20000) const {
    return WaitForLine(MainLog(), "start", timeoutMs) && WaitForWindow(kMainClass, 0, timeoutMs) != nullptr;
  }

  fs::path dir_;
};

TEST_F(StarterEndToEndTest, UpdatesFromEachEarlierReleaseAndLaunchesTheMainApplication) {
  Serve("normal");
  for (const char* version : {"1.0.0", "1.1.0"}) {
    SCOPED_TRACE(version);
    SetUp();
    Install(version);
    const RunResult run = RunStarter(L"-url \"http://example.invalid/a b\"");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty());
    ASSERT_TRUE(WaitForMain());
    EXPECT_EQ(Starts().front(), "start\t1\t\"" + platform::Utf8FromWide(Dir()) +
                                    "tovrel.bin\" -url \"http://example.invalid/a b\"");
    EXPECT_EQ(Differences(Installation(), Newest()), "");
    EXPECT_FALSE(fs::exists(dir_ / "updates"));
    // Patches for the changed file, nothing whole that a patch could bring.
    EXPECT_NE(Requests().find("app.bin.patch"), std::string::npos);
    EXPECT_EQ(Requests().find("/files/1.2.0/app.bin "), std::string::npos);
    TearDown();
  }
}

TEST_F(StarterEndToEndTest, SelfUpdateRestartsTheNewStarterWhichFinishes) {
  Serve("self");
  Install("1.0.0", true, "releases-self");
  const RunResult first = RunStarter(L"");
  ASSERT_TRUE(first.ended);
  EXPECT_TRUE(first.boxes.empty());
  // The first starter put its new file in place and started it; that one
  // updated the rest and started the main application.
  ASSERT_TRUE(WaitForMain(120000));
  for (int i = 0; i < 200 && !TopLevelWindows(kStarterClass, 0).empty(); ++i) Sleep(100);
  Sleep(1000);
  auto files = Installation();
  files.erase("~.tmp");
  EXPECT_EQ(Differences(files, Newest("releases-self")), "");
  // A later run clears the old starter's image.
  CloseStandIns();
  const RunResult later = RunStarter(L"-tray");
  ASSERT_TRUE(later.ended);
  ASSERT_TRUE(WaitForMain());
  EXPECT_FALSE(fs::exists(dir_ / "~.tmp"));
}

TEST_F(StarterEndToEndTest, UnreachableManifestLaunchesAnInstallationOrReports306) {
  Serve("");
  Install("1.0.0");
  const RunResult installed = RunStarter(L"-tray");
  ASSERT_TRUE(installed.ended);
  EXPECT_TRUE(installed.boxes.empty());
  EXPECT_TRUE(WaitForMain());
  CloseStandIns();

  fs::remove(dir_ / "version");
  fs::remove(MainLog());
  const RunResult bare = RunStarter(L"-tray");
  ASSERT_TRUE(bare.ended);
  ASSERT_EQ(bare.boxes.size(), 1u);
  EXPECT_EQ(bare.boxes[0].caption, "Tovrel Downloader ");
  EXPECT_EQ(bare.boxes[0].text, "Error! Incorrect data to updating. Code 306");
  EXPECT_TRUE(Starts().empty());
}

TEST_F(StarterEndToEndTest, HoldBackKeepsThePreviousVersionRunning) {
  Serve("held");
  Install("1.1.0");
  const auto before = Installation();
  const RunResult run = RunStarter(L"-tray");
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(run.boxes.empty());
  ASSERT_TRUE(WaitForMain());
  EXPECT_EQ(Differences(Installation(), before), "");
}

TEST_F(StarterEndToEndTest, ClosingTheWindowDuringADownloadKeepsThePartialDataForTheNextRun) {
  Serve("slow");
  Install("1.2.0");
  fs::remove(dir_ / "app.bin");
  const Process starter = StartStarter(L"");
  ASSERT_NE(starter.handle, nullptr);
  const fs::path partial = dir_ / "updates" / "1.2.0" / "app.bin.7z.tmp";
  std::error_code ec;
  for (int i = 0; i < 400 && !(fs::exists(partial, ec) && fs::file_size(partial, ec) > 50000); ++i) Sleep(50);
  ASSERT_GT(fs::file_size(partial, ec), 50000u);
  const HWND window = WaitForWindow(kStarterClass, starter.pid);
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_CLOSE, 0, 0);
  const RunResult closed = Finish(starter);
  ASSERT_TRUE(closed.ended);
  EXPECT_TRUE(closed.boxes.empty());
  EXPECT_TRUE(Starts().empty());
  EXPECT_FALSE(fs::exists(dir_ / "app.bin"));
  const auto held = fs::file_size(partial, ec);
  EXPECT_GT(held, 0u);

  Serve("normal");
  WriteWholeFile(kServer / "access.log", "");
  const RunResult again = RunStarter(L"-tray");
  ASSERT_TRUE(again.ended);
  ASSERT_TRUE(WaitForMain());
  EXPECT_EQ(Differences(Installation(), Newest()), "");
  // One ranged request brought the rest.
  EXPECT_NE(Requests().find("/files/1.2.0/app.bin.7z 206"), std::string::npos) << Requests();
}

// A file another program holds without sharing all the while (a scanner,
// an indexer, a backup) is waited for about ten seconds; then nothing is
// moved: the installation stays the earlier release with its version file,
// the installed program starts, and the next run completes the update.
TEST_F(StarterEndToEndTest, AFileHeldThroughoutLeavesTheEarlierReleaseRunning) {
  Serve("normal");
  Install("1.0.0");
  const auto before = Installation();
  HANDLE holder = CreateFileW((Dir() + L"app.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const RunResult run = RunStarter(L"-tray");
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_TRUE(WaitForMain());
  CloseStandIns();
  CloseHandle(holder);
  auto files = Installation();
  for (auto it = files.begin(); it != files.end();) it = it->first.rfind("updates/", 0) == 0 ? files.erase(it) : ++it;
  EXPECT_EQ(Differences(files, before), "");

  // Once the file is free, the next run completes the update.
  WriteWholeFile(MainLog(), "");
  const RunResult again = RunStarter(L"-tray");
  ASSERT_TRUE(again.ended);
  EXPECT_TRUE(again.boxes.empty());
  ASSERT_TRUE(WaitForMain());
  EXPECT_EQ(Differences(Installation(), Newest()), "");
}

// Held for a few seconds across the moment the files go in: the run waits
// for it and completes, with no box.
TEST_F(StarterEndToEndTest, AFileHeldForAMomentIsWaitedFor) {
  Serve("normal");
  Install("1.0.0");
  // The last file prepared, in the order files are: its working copy shows
  // that the files are about to go in.
  const auto old = Tree(dir_);
  std::string last;
  for (const auto& [name, bytes] : Newest()) {
    const auto it = old.find(name);
    if (name != "version" && (it == old.end() || it->second != bytes)) last = name;
  }
  ASSERT_FALSE(last.empty());
  const fs::path signal = dir_ / "updates" / fs::path(last).filename();
  HANDLE holder = CreateFileW((Dir() + L"app.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  FILETIME released{};
  std::thread release([&] {
    for (int i = 0; i < 1200 && !fs::exists(signal); ++i) Sleep(50);
    Sleep(3000);
    CloseHandle(holder);
    GetSystemTimeAsFileTime(&released);
  });
  const RunResult run = RunStarter(L"-tray");
  release.join();
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(run.boxes.empty());
  ASSERT_TRUE(WaitForMain());
  EXPECT_EQ(Differences(Installation(), Newest()), "");
  // The update was written after the file was let go.
  WIN32_FILE_ATTRIBUTE_DATA version{};
  ASSERT_TRUE(GetFileAttributesExW((Dir() + L"version").c_str(), GetFileExInfoStandard, &version));
  EXPECT_GE(CompareFileTime(&version.ftLastWriteTime, &released), 0);
}

TEST_F(StarterEndToEndTest, UrlGoesToTheRunningMainApplicationWithoutAnUpdate) {
  Serve("normal");
  Install("1.0.0");
  ScopedEnvironment env({{L"TOVREL_MAIN_LOG", MainLog()}});
  const Process main = Start(Dir() + L"tovrel.bin", L"");
  ASSERT_NE(WaitForWindow(kMainClass, main.pid), nullptr);
  const RunResult run = RunStarter(L"-url abc");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(WaitForLine(MainLog(), "copydata\t43605\t4\t61626300"));
  EXPECT_EQ(Requests().find("updates.json"), std::string::npos);
  CloseHandle(main.handle);
}

TEST_F(StarterEndToEndTest, StarterWithAKeyUpdatesFromEachEarlierReleaseOfASignedFeed) {
  const std::string signature = SignedFeedFile("signed.json.sig");
  ServeSigned(SignedFeedFile("signed.json"), &signature);
  for (const char* version : {"1.0.0", "1.1.0"}) {
    SCOPED_TRACE(version);
    TearDown();
    SetUp();
    Install(version, true, "releases-signed");
    const RunResult run = RunStarter(L"-tray");
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.boxes.empty());
    ASSERT_TRUE(WaitForMain());
    // Beside the newest release, the record of the newest manifest taken,
    // which no later run lets an older one go below.
    auto files = Installation();
    EXPECT_EQ(files["version.floor"].rfind("1.2.0\n", 0), 0u) << files["version.floor"];
    files.erase("version.floor");
    EXPECT_EQ(Differences(files, Newest("releases-signed")), "");
    EXPECT_FALSE(fs::exists(dir_ / "updates"));
    EXPECT_NE(Requests().find("/signed/production/updates.json.sig 200"), std::string::npos) << Requests();
    EXPECT_NE(Requests().find("app.bin.patch"), std::string::npos) << Requests();
  }
}

TEST_F(StarterEndToEndTest, StarterWithAKeyTakesNothingFromAManifestItCannotVerify) {
  const std::string manifest = SignedFeedFile("signed.json");
  const std::string signature = SignedFeedFile("signed.json.sig");
  // One byte: the new version "1.2.0" becomes "1.2.1".
  std::string changed = manifest;
  const std::size_t version = changed.find("\"1.2.0\"");
  ASSERT_NE(version, std::string::npos);
  changed[version + 5] = '1';
  const struct {
    const char* what;
    const std::string& manifest;
    const std::string* signature;
  } cases[] = {
      {"manifest changed by one byte", changed, &signature},
      {"no signature", manifest, nullptr},
  };
  for (const auto& attack : cases) {
    ServeSigned(attack.manifest, attack.signature);
    // Like a manifest that could not be fetched: the installed program runs;
    // without a version file there is none, and the error says so.
    for (const bool versionFile : {true, false}) {
      SCOPED_TRACE(std::string(attack.what) + (versionFile ? ", version file" : ", no version file"));
      TearDown();
      SetUp();
      Install("1.0.0", versionFile, "releases-signed");
      const auto before = Installation();
      const RunResult run = RunStarter(L"-tray");
      ASSERT_TRUE(run.ended);
      if (versionFile) {
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_TRUE(WaitForMain());
      } else {
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].text, "Error! Incorrect data to updating. Code 306");
        EXPECT_TRUE(Starts().empty());
      }
      EXPECT_EQ(Differences(Installation(), before), "");
      // Nothing but the manifest and its signature was asked for.
      std::istringstream requests(Requests());
      for (std::string line; std::getline(requests, line);) EXPECT_EQ(line.rfind("/signed/production/", 0), 0u) << line;
    }
  }
}

TEST_F(StarterEndToEndTest, SecondStarterShowsTheFirstAndEnds) {
  Serve("slow");
  Install("1.2.0");
  fs::remove(dir_ / "app.bin");
  const Process first = StartStarter(L"-tray");
  const HWND window = WaitForWindow(kStarterClass, first.pid);
  ASSERT_NE(window, nullptr);
  const RunResult second = RunStarter(L"");
  ASSERT_TRUE(second.ended);
  EXPECT_EQ(second.exitCode, 0u);
  EXPECT_TRUE(IsWindowVisible(window));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Finish(first).ended);
}

}  // namespace
