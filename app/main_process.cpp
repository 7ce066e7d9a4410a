#include "app/main_process.h"

#include "app/progress_text.h"
#include "app/texts.h"
#include "platform/clock.h"
#include "platform/string_resource.h"
#include "platform/user_locale.h"
#include "res/resource_ids.h"
#include "update/update_procedure.h"

namespace app {
namespace {

// Every progress report pauses the worker; the download loop has no other
// pause between its polls.
constexpr std::uint32_t kReportPauseMs = 100;

std::string LoadFromStringTable(std::uint32_t id) { return platform::LoadStringResource(id); }

}  // namespace

MainProcess::MainProcess(const std::string& updateUrl, const std::string& feedPublicKey)
    : MainProcess(platform::UserDefaultLocaleId(), &LoadFromStringTable, &platform::TickCount) {
  updateUrl_ = updateUrl;
  feedPublicKey_ = feedPublicKey;
}

MainProcess::MainProcess(std::uint32_t language, TextLoader loadText, SpeedMeter::TickSource ticks)
    : speedMeter(ticks), languageId(language), loadText_(loadText) {
  // After the language: the unit follows it like every other text.
  speedUnitText = LoadText(IDS_SPEED_UNIT);
}

void MainProcess::Execute() { update::RunUpdateProcedure(*this, updateUrl_, feedPublicKey_); }

std::string MainProcess::LoadText(std::uint32_t id) const { return loadText_(LocalizedTextId(id, languageId)); }

void MainProcess::ReportProgress(std::int32_t totalIncrement, std::uint32_t doneIncrement) {
  status.SetProgressText(AdvanceProgress(speedMeter, totalIncrement, doneIncrement, speedUnitText));
  Pause(kReportPauseMs);
}

void MainProcess::Pause(std::uint32_t milliseconds) { platform::SleepMs(milliseconds); }

void MainProcess::SetStep(std::uint32_t textId) { status.SetStepText(LoadText(textId)); }

void MainProcess::SetStepWithDetail(std::uint32_t textId, const std::string& detail) {
  status.SetStepText(StepWithDetail(LoadText(textId), detail));
}

void MainProcess::ResetProgress(std::int64_t total) { speedMeter.Reset(total); }

void MainProcess::SetVersionText(const std::string& version) { status.SetVersionText(version); }

void MainProcess::SetOutcome(std::int32_t type) {
  // The type is in place before the window can see the run finished.
  outcome = type;
  status.MarkFinished();
}

}  // namespace app
