// The starter as a whole under Win32: its start-up decisions against real
// windows of the stand-in main application (tovrel.bin) and of other
// starters, the outcomes of a run with a scripted worker, the message boxes
// and the texts. Each test makes an installation directory of its own with
// copies of the scripted starter and of the stand-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf16_win.h"
#include "tests/support/starter_harness_win.h"

namespace {

using namespace starter_test;
using platform::Utf8FromWide;
using platform::WideFromUtf8;

class StarterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"tovrel_runopt", nullptr);
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    // A fresh directory: names left by an earlier run are skipped.
    static unsigned counter = GetTickCount();
    bool made = false;
    for (int attempt = 0; attempt < 1000 && !made; ++attempt) {
      dir_ = LongPath(temp) + L"tovrel-starter-" + std::to_wstring(++counter);
      made = CreateDirectoryW(dir_.c_str(), nullptr) != 0;
    }
    ASSERT_TRUE(made);
    dir_ = LongPath(dir_) + L"\\";
    CloseStandIns();
  }

  void TearDown() override {
    CloseStandIns();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir_ + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((dir_ + found.cFileName).c_str());
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(dir_.c_str());
  }

  // Copies the scripted starter and, when wanted, the stand-in into the
  // installation directory.
  void Install(const std::wstring& starterName, bool withMain, const std::wstring& mainName = L"tovrel.bin") {
    const std::wstring here = TestProgramDirectory();
    ASSERT_TRUE(CopyFileW((here + L"tovrel-scripted.exe").c_str(), (dir_ + starterName).c_str(), FALSE));
    if (withMain) {
      ASSERT_TRUE(CopyFileW((here + L"tovrel.bin").c_str(), (dir_ + mainName).c_str(), FALSE));
    }
  }

  // Starts the stand-in main application of this directory and waits for its window.
  // `behaviour` sets the stand-in's other options (TOVREL_MAIN_IGNORE_CLOSE, ...).
  Process StartMain(std::vector<std::pair<std::wstring, std::wstring>> behaviour = {}) {
    behaviour.push_back({L"TOVREL_MAIN_LOG", MainLog()});
    ScopedEnvironment env(std::move(behaviour));
    Process main = Start(dir_ + L"tovrel.bin", L"");
    EXPECT_NE(main.handle, nullptr);
    EXPECT_NE(WaitForWindow(kMainClass, main.pid), nullptr);
    return main;
  }

  // Starts the starter `name` of this directory with a scripted worker.
  Process StartStarter(const std::wstring& arguments, std::vector<std::pair<std::wstring, std::wstring>> script,
                       const std::wstring& name = L"tovrel.exe", const std::wstring& log = L"") {
    script.push_back({L"TOVREL_TEST_LOG", log.empty() ? WorkerLog() : log});
    script.push_back({L"TOVREL_MAIN_LOG", MainLog()});
    ScopedEnvironment env(std::move(script));
    Process starter = Start(dir_ + name, arguments);
    EXPECT_NE(starter.handle, nullptr);
    return starter;
  }

  RunResult RunStarter(const std::wstring& arguments, std::vector<std::pair<std::wstring, std::wstring>> script,
                       const std::wstring& name = L"tovrel.exe") {
    return Finish(StartStarter(arguments, std::move(script), name));
  }

  std::wstring WorkerLog() const { return dir_ + L"worker.log"; }
  std::wstring MainLog() const { return dir_ + L"main.log"; }
  std::vector<std::string> WorkerLines() const { return ReadLines(WorkerLog()); }
  std::vector<std::string> MainLines() const { return ReadLines(MainLog()); }

  std::wstring dir_;
};

// --- Outcomes -------------------------------------------------------------

struct OutcomeCase {
  const char* name;
  int outcome;
  bool starterIsTovrelExe;  // false: the starter is old.exe, tovrel.exe is the stand-in
  bool programPresent;      // tovrel.bin (or for outcome 6 tovrel.exe) exists
  const wchar_t* arguments;
  const wchar_t* version;   // null: no version published
  // Expected: the program launched (null: none) with tovrel_runopt, or a box.
  const char* launched;
  const char* runOption;
  const char* boxText;
};

TEST_F(StarterTest, EachOutcomeEndsTheRunAsItShould) {
  const OutcomeCase cases[] = {
      {"launch main", 1, true, true, L"-tray -url abc", L"1.0.5", "tovrel.bin", "1", nullptr},
      {"launch main, window shown", 1, true, true, L"\"a b\" x", L"1.0.5", "tovrel.bin", "1", nullptr},
      {"launch main, no arguments", 1, true, true, L"", L"1.0.5", "tovrel.bin", "1", nullptr},
      {"main missing", 1, true, false, L"-tray", L"1.0.5", nullptr, nullptr,
       "Error! Unable to update the program. Code 305"},
      {"do nothing", 2, true, true, L"-tray", L"1.0.5", nullptr, nullptr, nullptr},
      {"no write access", 3, true, true, L"-tray", L"1.0.5", nullptr, nullptr,
       "Error! Unable to update the program as there is no write access to the disk. Code 302"},
      {"bad update data", 4, true, true, L"", L"1.0.5", nullptr, nullptr,
       "Error! Incorrect data to updating. Code 306"},
      {"corrupt update files", 5, true, true, L"-tray", L"1.0.5", nullptr, nullptr,
       "Error! Corrupted files to updating. Code 307"},
      {"no outcome stored", 0, true, true, L"-tray", nullptr, nullptr, nullptr, "Unknown error! Code 303"},
      {"unexpected outcome", 9, true, true, L"-tray", L"2.0", nullptr, nullptr, "Unknown error! Code 303"},
      {"restart the new starter", 6, false, true, L"-tray \"a b\"  c", L"1.0.5", "tovrel.exe", "<unset>", nullptr},
      {"new starter missing", 6, false, false, L"-tray", L"1.0.5", nullptr, nullptr,
       "Error! Unable to update the program. Code 301"},
  };
  if (GetUserDefaultLCID() == 1049) GTEST_SKIP() << "English texts are checked under another locale";
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::wstring starter = c.starterIsTovrelExe ? L"tovrel.exe" : L"old.exe";
    Install(starter, c.programPresent, c.outcome == 6 ? L"tovrel.exe" : L"tovrel.bin");
    std::vector<std::pair<std::wstring, std::wstring>> script = {{L"TOVREL_TEST_OUTCOME", std::to_wstring(c.outcome)}};
    if (c.version != nullptr) script.push_back({L"TOVREL_TEST_VERSION", c.version});

    const RunResult result = RunStarter(c.arguments, script, starter);
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(Matching(WorkerLines(), "outcome").size(), 1u);

    if (c.boxText != nullptr) {
      ASSERT_EQ(result.boxes.size(), 1u);
      const std::string version = c.version != nullptr ? Utf8FromWide(c.version) : "";
      EXPECT_EQ(result.boxes[0].caption, "Tovrel Downloader " + version);
      EXPECT_EQ(result.boxes[0].text, c.boxText);
    } else {
      EXPECT_TRUE(result.boxes.empty());
    }

    if (c.launched != nullptr) {
      ASSERT_TRUE(WaitForLine(MainLog(), "start"));
      // Its window too, so that it can be closed before the next case.
      EXPECT_NE(WaitForWindow(kMainClass, 0), nullptr);
      const std::vector<std::string> starts = Matching(MainLines(), "start");
      ASSERT_EQ(starts.size(), 1u);
      std::string expected = std::string("start\t") + c.runOption + "\t\"" + Utf8FromWide(dir_) + c.launched + "\"";
      if (c.arguments[0] != L'\0') expected += " " + Utf8FromWide(c.arguments);
      EXPECT_EQ(starts[0], expected);
    } else {
      // Nothing was started: no stand-in came up.
      Sleep(500);
      EXPECT_TRUE(Matching(MainLines(), "start").empty());
      EXPECT_TRUE(TopLevelWindows(kMainClass, 0).empty());
    }
  }
}

// --- URL hand-off -----------------------------------------------------------

TEST_F(StarterTest, UrlGoesToTheRunningMainApplication) {
  struct Case {
    const wchar_t* arguments;
    const char* copyData;  // expected log line, or null for no hand-off
  };
  const Case cases[] = {
      {L"-url abc", "copydata\t43605\t4\t61626300"},
      {L"-url \"  abc  \"", "copydata\t43605\t4\t61626300"},
      {L"-tray -url \"http://h/p?q=1 2\" -w", "copydata\t43605\t17\t687474703a2f2f682f703f713d312032" "00"},
      {L"-url \x043F\x0440", "copydata\t43605\t5\td0bfd18000"},
      {L"x -url -w", "copydata\t43605\t3\t2d7700"},
      {L"-url", nullptr},
      {L"-url   ", nullptr},
      {L"-url \"   \"", nullptr},
      {L"-URL abc", nullptr},
  };
  Install(L"tovrel.exe", true);
  Process main = StartMain();
  ASSERT_NE(main.handle, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8FromWide(c.arguments));
    DeleteFileW(MainLog().c_str());
    DeleteFileW(WorkerLog().c_str());
    const RunResult result = RunStarter(c.arguments, {{L"TOVREL_TEST_OUTCOME", L"2"}});
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(result.boxes.empty());
    // The starter ended before a window or worker of its own: with the main
    // application running, a run without -w ends by bringing it to the front.
    EXPECT_TRUE(WorkerLines().empty());
    const std::vector<std::string> received = Matching(MainLines(), "copydata");
    if (c.copyData != nullptr) {
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(received[0], c.copyData);
    } else {
      EXPECT_TRUE(received.empty());
    }
    EXPECT_TRUE(Matching(MainLines(), "close").empty());
  }
  EXPECT_EQ(WaitForSingleObject(main.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(main.handle);
}

// --- Single instance --------------------------------------------------------

TEST_F(StarterTest, SecondStarterShowsTheFirstAndEnds) {
  Install(L"tovrel.exe", true);
  const std::wstring firstLog = dir_ + L"first.log";
  Process first = StartStarter(L"-tray", {{L"TOVREL_TEST_UNTIL_STOP", L"1"}, {L"TOVREL_TEST_OUTCOME", L"1"}},
                               L"tovrel.exe", firstLog);
  HWND window = WaitForWindow(kStarterClass, first.pid);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForLine(firstLog, "execute"));
  EXPECT_FALSE(IsWindowVisible(window));

  const RunResult second = RunStarter(L"", {{L"TOVREL_TEST_OUTCOME", L"2"}});
  ASSERT_TRUE(second.ended);
  EXPECT_EQ(second.exitCode, 0u);
  EXPECT_TRUE(WorkerLines().empty());
  EXPECT_TRUE(IsWindowVisible(window));

  // The user closes the first one: its worker is told to stop, and the
  // outcome it then leaves launches nothing.
  PostMessageW(window, WM_CLOSE, 0, 0);
  const RunResult firstEnd = Finish(first);
  ASSERT_TRUE(firstEnd.ended);
  EXPECT_EQ(firstEnd.exitCode, 0u);
  EXPECT_TRUE(firstEnd.boxes.empty());
  const std::vector<std::string> lines = ReadLines(firstLog);
  EXPECT_EQ(Matching(lines, "stop").size(), 1u);
  EXPECT_EQ(Matching(lines, "outcome\t1").size(), 1u);
  Sleep(500);
  EXPECT_TRUE(MainLines().empty());
  EXPECT_TRUE(TopLevelWindows(kMainClass, 0).empty());
}

TEST_F(StarterTest, ClosingTheShownWindowCancelsTheRun) {
  Install(L"tovrel.exe", false);
  Process starter = StartStarter(L"-url abc", {{L"TOVREL_TEST_UNTIL_STOP", L"1"}, {L"TOVREL_TEST_OUTCOME", L"3"}});
  HWND window = WaitForWindow(kStarterClass, starter.pid);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForLine(WorkerLog(), "execute"));
  EXPECT_TRUE(IsWindowVisible(window));
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Tovrel Downloader");
  EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & (WS_POPUP | WS_CAPTION), static_cast<LONG>(WS_POPUP));

  PostMessageW(window, WM_CLOSE, 0, 0);
  const RunResult result = Finish(starter);
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exitCode, 0u);
  // The worker's outcome (an error) is ignored after a close: no box.
  EXPECT_TRUE(result.boxes.empty());
  EXPECT_EQ(Matching(WorkerLines(), "stop").size(), 1u);
}

TEST_F(StarterTest, RunningMainApplicationComesToTheFront) {
  Install(L"tovrel.exe", true);
  Process main = StartMain();
  HWND window = WaitForWindow(kMainClass, main.pid);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  for (int i = 0; i < 100 && !IsIconic(window); ++i) Sleep(20);
  ASSERT_TRUE(IsIconic(window));

  const RunResult result = RunStarter(L"-url", {{L"TOVREL_TEST_OUTCOME", L"1"}});
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_TRUE(result.boxes.empty());
  EXPECT_TRUE(WorkerLines().empty());
  for (int i = 0; i < 100 && IsIconic(window); ++i) Sleep(20);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(Matching(MainLines(), "close").empty());
  EXPECT_EQ(Matching(MainLines(), "start").size(), 1u);
  CloseHandle(main.handle);
}

TEST_F(StarterTest, WaitOptionClosesTheMainApplicationFirst) {
  Install(L"tovrel.exe", true);
  Process main = StartMain();
  const RunResult result = RunStarter(L"-w -tray", {{L"TOVREL_TEST_OUTCOME", L"2"}});
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(Matching(MainLines(), "close").size(), 1u);
  EXPECT_EQ(WaitForSingleObject(main.handle, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  // The worker started only once the main application's window had gone.
  const std::vector<std::string> executes = Matching(WorkerLines(), "execute");
  ASSERT_EQ(executes.size(), 1u);
  EXPECT_EQ(executes[0].substr(executes[0].size() - 2), "\t0");
  CloseHandle(main.handle);
}

TEST_F(StarterTest, WaitOptionGoesOnWhenTheMainApplicationStays) {
  Install(L"tovrel.exe", true);
  Process main = StartMain({{L"TOVREL_MAIN_IGNORE_CLOSE", L"1"}});
  const DWORD before = GetTickCount();
  const RunResult result = RunStarter(L"-w -tray", {{L"TOVREL_TEST_OUTCOME", L"2"}});
  const DWORD took = GetTickCount() - before;
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(Matching(MainLines(), "close\trefused").size(), 1u);
  const std::vector<std::string> executes = Matching(WorkerLines(), "execute");
  ASSERT_EQ(executes.size(), 1u);
  EXPECT_EQ(executes[0].substr(executes[0].size() - 2), "\t1");
  EXPECT_EQ(WaitForSingleObject(main.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  std::printf("starter run with a main application refusing to close: %lu ms\n", static_cast<unsigned long>(took));
  TerminateProcess(main.handle, 0);
  WaitForSingleObject(main.handle, 5000);
  CloseHandle(main.handle);
}

// The main application closes a while after WM_CLOSE, or answers WM_CLOSE
// only after the starter's time-out for an answer (a "save changes?" prompt):
// the starter polls until its window has gone, and only then starts the
// worker.
TEST_F(StarterTest, WaitOptionWaitsForAMainApplicationThatClosesLater) {
  struct Case {
    const char* name;
    const wchar_t* option;
    const wchar_t* ms;
    std::vector<std::string> closeLines;  // the stand-in's, in order
  };
  const Case cases[] = {
      {"goes 1.5 s after answering", L"TOVREL_MAIN_CLOSE_AFTER_MS", L"1500", {"close\tlater", "close"}},
      {"answers after 7 s, then goes", L"TOVREL_MAIN_CLOSE_ANSWER_MS", L"7000", {"close\tasking", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Install(L"tovrel.exe", true);
    Process main = StartMain({{c.option, c.ms}});
    const RunResult result = RunStarter(L"-w -tray", {{L"TOVREL_TEST_OUTCOME", L"2"}});
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(Matching(MainLines(), "close"), c.closeLines);
    EXPECT_EQ(WaitForSingleObject(main.handle, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    const std::vector<std::string> executes = Matching(WorkerLines(), "execute");
    ASSERT_EQ(executes.size(), 1u);
    EXPECT_EQ(executes[0].substr(executes[0].size() - 2), "\t0");
    CloseHandle(main.handle);
  }
}

// The names and sizes of the files of `dir`.
std::vector<std::pair<std::string, unsigned long long>> Files(const std::wstring& dir) {
  std::vector<std::pair<std::string, unsigned long long>> files;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((dir + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    files.push_back({Utf8FromWide(found.cFileName), (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) |
                                                        found.nFileSizeLow});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(files.begin(), files.end());
  return files;
}

// A main application whose window has stopped answering still runs and holds
// the installation: neither a -url (which cannot be handed to it), nor -w
// (whose close request it never answers, nor anything after it), nor a plain
// start (which brings it to the front) updates under it or starts a second
// one. The starter ends without a box.
TEST_F(StarterTest, AHungMainApplicationIsNotUpdatedUnderNorStartedTwice) {
  for (const wchar_t* arguments : {L"-url abc", L"-w -tray", L"-tray -url abc -w", L"-tray"}) {
    SCOPED_TRACE(Utf8FromWide(arguments));
    TearDown();
    SetUp();
    Install(L"tovrel.exe", true);
    Process main = StartMain({{L"TOVREL_MAIN_HANG", L"1"}});
    ASSERT_TRUE(WaitForLine(MainLog(), "hang"));
    const auto installed = Files(dir_);
    // Were the run to go on, its worker would ask for the main application.
    const RunResult result = RunStarter(arguments, {{L"TOVREL_TEST_OUTCOME", L"1"}});
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_TRUE(WorkerLines().empty());
    EXPECT_EQ(Files(dir_), installed);
    // Nothing was started: only the hung one ever logged a start.
    Sleep(500);
    EXPECT_EQ(Matching(MainLines(), "start").size(), 1u);
    EXPECT_EQ(TopLevelWindows(kMainClass, 0).size(), 1u);
    EXPECT_EQ(WaitForSingleObject(main.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(main.handle, 0);
    WaitForSingleObject(main.handle, 5000);
    CloseHandle(main.handle);
  }
}

// --- Texts ------------------------------------------------------------------

struct Texts {
  const char* unit;
  const char* step;
  std::vector<std::pair<int, const char*>> table;
  const char* noWriteAccess;
  const char* launchMain;
};

const Texts& English() {
  static const Texts texts{
      "/s",
      "Installing version",
      {{128, "Tovrel Downloader"},
       {201, "Downloading version"},
       {202, "Self updating"},
       {203, "Installing version"},
       {205, "/s"},
       {301, "Error! Unable to update the program. Code 301"},
       {302, "Error! Unable to update the program as there is no write access to the disk. Code 302"},
       {303, "Unknown error! Code 303"},
       {304, ""},
       {305, "Error! Unable to update the program. Code 305"},
       {306, "Error! Incorrect data to updating. Code 306"},
       {307, "Error! Corrupted files to updating. Code 307"}},
      "Error! Unable to update the program as there is no write access to the disk. Code 302",
      "Error! Unable to update the program. Code 305"};
  return texts;
}

const Texts& Russian() {
  static const Texts texts{
      u8"/сек",
      u8"Установка версии",
      {{128, "Tovrel Downloader"},
       {201, u8"Загрузка версии"},
       {202, u8"Установка обновления"},
       {203, u8"Установка версии"},
       {205, u8"/сек"},
       {301, u8"Ошибка! Не удалось обновить программу. Код 301"},
       {302, u8"Ошибка! Не удалось обновить программу, так как нет прав записи на диск. Код 302"},
       {303, u8"Неизвестная ошибка! Код 303"},
       {304, ""},
       {305, u8"Ошибка! Не удалось обновить программу. Код 305"},
       {306, u8"Ошибка! Неверные данные для обновления. Код 306"},
       {307, u8"Ошибка! Поврежденные файлы обновлений. Код 307"}},
      u8"Ошибка! Не удалось обновить программу, так как нет прав записи на диск. Код 302",
      u8"Ошибка! Не удалось обновить программу. Код 305"};
  return texts;
}

// Runs under whatever locale the test was started with; the ctest entries
// starter_texts_* start it under Russian (Russia), Russian (Ukraine) and
// English (US) and say which language they expect.
TEST_F(StarterTest, TextsFollowTheUserLocale) {
  const LCID language = GetUserDefaultLCID();
  wchar_t expect[16] = {};
  if (GetEnvironmentVariableW(L"TOVREL_TEST_EXPECT_LANGUAGE", expect, 16) > 0) {
    ASSERT_EQ(language == 1049, std::wstring(expect) == L"ru") << "user locale " << language;
  }
  const Texts& texts = language == 1049 ? Russian() : English();
  std::printf("user locale %lu: %s texts\n", static_cast<unsigned long>(language), language == 1049 ? "Russian" : "English");

  Install(L"tovrel.exe", false);
  RunResult result = RunStarter(L"", {{L"TOVREL_TEST_OUTCOME", L"3"}, {L"TOVREL_TEST_VERSION", L"3.1"}});
  ASSERT_TRUE(result.ended);
  ASSERT_EQ(result.boxes.size(), 1u);
  EXPECT_EQ(result.boxes[0].caption, "Tovrel Downloader 3.1");
  EXPECT_EQ(result.boxes[0].text, texts.noWriteAccess);

  const std::vector<std::string> lines = WorkerLines();
  EXPECT_EQ(Matching(lines, "execute\t" + std::to_string(language) + "\t").size(), 1u);
  EXPECT_EQ(Matching(lines, std::string("unit\t") + texts.unit).size(), 1u);
  // Each text exactly: a prefix would let an empty expected text pass whatever the line says.
  for (const auto& entry : texts.table) {
    const std::string line = "text\t" + std::to_string(entry.first) + "\t" + entry.second;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
  }

  DeleteFileW(WorkerLog().c_str());
  result = RunStarter(L"-tray", {{L"TOVREL_TEST_OUTCOME", L"1"}});
  ASSERT_TRUE(result.ended);
  ASSERT_EQ(result.boxes.size(), 1u);
  EXPECT_EQ(result.boxes[0].caption, "Tovrel Downloader ");
  EXPECT_EQ(result.boxes[0].text, texts.launchMain);
}

}  // namespace
