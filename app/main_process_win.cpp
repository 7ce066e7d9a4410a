#include "app/main_process.h"

#include <windows.h>

#include "app/outcome_action.h"
#include "app/startup_win.h"
#include "app/texts.h"
#include "platform/environment.h"
#include "platform/launch_program.h"
#include "platform/utf16_win.h"
#include "res/product_names.h"
#include "ui/main_window_win.h"
#include "ui/window_framework_win.h"

namespace app {
namespace {

// Quit code of the message loop when the worker has finished.
constexpr int kQuitFinished = 1;

}  // namespace

void MainProcess::Run(const wchar_t* commandText) {
  const StartupDecision decision = MakeStartupDecisions(commandText);
  if (!decision.proceed) return;

  // The window looks this loop up while it is created.
  ui::MessageLoop loop;
  ui::Module().AddMessageLoop(&loop);
  ui::MainWindow window(&status);
  // Without a window or a worker nothing would ever end the loop (and with
  // -tray nobody could close it): such a run ends as a cancelled one.
  int quitCode = 0;
  const std::wstring caption = platform::WideFromUtf8(product::kName);
  if (window.Create(nullptr, nullptr, caption.c_str(), WS_POPUP, 0) != nullptr) {
    if (!decision.tray) ShowWindow(window.Handle(), SW_SHOW);
    if (IsIdle() && Start()) quitCode = loop.Run();
    if (window.Handle() != nullptr) DestroyWindow(window.Handle());
  }
  ui::Module().RemoveMessageLoop();

  if (quitCode != kQuitFinished) stopRequested = 1;
  Join();

  if (quitCode == kQuitFinished) {
    const std::uint32_t error = ActOnOutcome(decision.commandText);
    if (error != 0) ShowErrorBox(error);
  }
}

std::uint32_t MainProcess::ActOnOutcome(const std::string& commandText) {
  const OutcomeAction action = ActionForOutcome(outcome);
  if (action.errorText != 0) return action.errorText;
  if (action.program == nullptr) return 0;
  if (action.setRunOption) platform::SetEnvironmentValue(product::kRunOptionVariable, "1");
  return platform::LaunchProgram(action.program, commandText) ? 0 : action.launchFailedText;
}

void MainProcess::ShowErrorBox(std::uint32_t textId) {
  const std::wstring caption = platform::WideFromUtf8(ErrorBoxCaption(status.VersionText()));
  const std::wstring text = platform::WideFromUtf8(LoadText(textId));
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR);
}

}  // namespace app
