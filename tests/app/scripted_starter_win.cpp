// A test build of the starter: the real process entry and run, with a worker
// scripted by environment variables in place of the update procedure. Never
// part of the shipped tovrel.exe.
//
//   TOVREL_TEST_LOG=FILE        appends one UTF-8 line per event of the worker:
//                                 execute<TAB>LANGUAGE<TAB>MAIN WINDOW PRESENT (0/1)
//                                 text<TAB>ID<TAB>TEXT   (every table text)
//                                 unit<TAB>SPEED UNIT TEXT
//                                 stop                   (stopRequested seen)
//                                 outcome<TAB>N
//   TOVREL_TEST_OUTCOME=N       the outcome to leave (default 2, DoNothing)
//   TOVREL_TEST_VERSION=TEXT    the installed version to publish
//   TOVREL_TEST_DELAY_MS=T      work this long first (polling stopRequested)
//   TOVREL_TEST_UNTIL_STOP=1    work until stopRequested (at most 60 s)
//   TOVREL_TEST_CONTROL=FILE    instead of the step, progress and outcome
//                               above, carry out the lines written to FILE as
//                               they appear (polled every 100 ms, at most 5
//                               minutes; outcome 2 when it runs out or
//                               stopRequested appears):
//                                 step TEXT              the step text as it is
//                                 progress TEXT          the progress text as it is
//                                 install VERSION TOTAL  the step "Installing version
//                                                        VERSION" and a progress stage
//                                                        of TOTAL bytes
//                                 report BYTES           BYTES more done (a progress report)
//                                 probe TAG              logs the starter window:
//                                   window<TAB>TAG<TAB>VISIBLE<TAB>ICONIC<TAB>LEFT<TAB>TOP<TAB>RIGHT<TAB>BOTTOM
//                                 finish N               leaves outcome N and ends
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/process_entry_win.h"
#include "platform/clock.h"
#include "platform/utf16_win.h"
#include "res/resource_ids.h"
#include "tests/support/file_lines_win.h"
#include "update/step_texts.h"

namespace {

bool Environment(const wchar_t* name, std::string* value) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return false;
  std::vector<wchar_t> buffer(size);
  const DWORD length = GetEnvironmentVariableW(name, buffer.data(), size);
  *value = platform::Utf8FromWide(buffer.data(), length < size ? length : 0);
  return true;
}

class ScriptedProcess : public app::MainProcess {
 public:
  ScriptedProcess() : app::MainProcess(std::string(), std::string()) {}

  void Execute() override {
    std::string value;
    const bool mainPresent = FindWindowW(L"_TOVREL_MAIN_WND_", nullptr) != nullptr;
    Log("execute\t" + std::to_string(languageId) + "\t" + (mainPresent ? "1" : "0"));
    const std::uint32_t ids[] = {128, 201, 202, 203, 205, 301, 302, 303, 304, 305, 306, 307};
    for (std::uint32_t id : ids) Log("text\t" + std::to_string(id) + "\t" + LoadText(id));
    Log("unit\t" + speedUnitText);
    if (Environment(L"TOVREL_TEST_CONTROL", &value)) {
      FollowControlFile(value);
      return;
    }

    if (Environment(L"TOVREL_TEST_VERSION", &value)) SetVersionText(value);
    SetStepWithDetail(IDS_INSTALLING_VERSION, "9.9");
    ResetProgress(12 * 1048576LL);
    ReportProgress(0, 0);

    int pauses = 0;
    if (Environment(L"TOVREL_TEST_UNTIL_STOP", &value) && value == "1") {
      pauses = 600;
    } else if (Environment(L"TOVREL_TEST_DELAY_MS", &value)) {
      pauses = std::atoi(value.c_str()) / 100;
    }
    for (int i = 0; i < pauses && !StopRequested(); ++i) platform::SleepMs(100);
    if (StopRequested()) Log("stop");

    const int type = Environment(L"TOVREL_TEST_OUTCOME", &value) ? std::atoi(value.c_str()) : 2;
    Log("outcome\t" + std::to_string(type));
    SetOutcome(type);
  }

 private:
  void FollowControlFile(const std::string& path) {
    std::size_t carriedOut = 0;
    for (int poll = 0; poll < 3000 && !StopRequested(); ++poll) {
      const std::vector<std::string> lines = test_support::ReadLines(platform::WideFromUtf8(path));
      for (; carriedOut < lines.size(); ++carriedOut) {
        if (!CarryOut(lines[carriedOut])) return;
      }
      platform::SleepMs(100);
    }
    if (StopRequested()) Log("stop");
    Log("outcome\t2");
    SetOutcome(2);
  }

  // False after "finish".
  bool CarryOut(const std::string& line) {
    const std::size_t space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (command == "step") {
      status.SetStepText(argument);
    } else if (command == "progress") {
      status.SetProgressText(argument);
    } else if (command == "install") {
      const std::size_t split = argument.find(' ');
      SetStepWithDetail(IDS_INSTALLING_VERSION, argument.substr(0, split));
      ResetProgress(split == std::string::npos ? 0 : std::atoll(argument.c_str() + split + 1));
    } else if (command == "report") {
      ReportProgress(0, static_cast<std::uint32_t>(std::strtoul(argument.c_str(), nullptr, 10)));
    } else if (command == "probe") {
      HWND window = FindWindowW(L"_TOVREL_STARTER_WND_", nullptr);
      RECT rect{};
      if (window != nullptr) GetWindowRect(window, &rect);
      Log("window\t" + argument + "\t" + (window != nullptr && IsWindowVisible(window) ? "1" : "0") + "\t" +
          (window != nullptr && IsIconic(window) ? "1" : "0") + "\t" + std::to_string(rect.left) + "\t" +
          std::to_string(rect.top) + "\t" + std::to_string(rect.right) + "\t" + std::to_string(rect.bottom));
    } else if (command == "finish") {
      const int type = std::atoi(argument.c_str());
      Log("outcome\t" + std::to_string(type));
      SetOutcome(type);
      return false;
    }
    return true;
  }

  void Log(const std::string& line) {
    std::string path;
    if (!Environment(L"TOVREL_TEST_LOG", &path)) return;
    HANDLE file = CreateFileW(platform::WideFromUtf8(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
};

std::unique_ptr<app::MainProcess> MakeProcess() { return std::make_unique<ScriptedProcess>(); }

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandText, int) {
  return app::StarterMain(instance, commandText, &MakeProcess);
}
