#pragma once

#include <cstdint>
#include <string>

#include "app/speed_meter.h"
#include "platform/temp_thread.h"
#include "ui/status_record.h"
#include "update/update_host.h"

namespace app {

// The starter's driver. Run() makes the start-up decisions, shows the window,
// runs Execute() on a worker thread, runs the message loop until the window
// ends it, waits for the worker and acts on the outcome it left.
class MainProcess : public platform::TempThread, public update::UpdateHost {
 public:
  using TextLoader = std::string (*)(std::uint32_t id);

  // Texts from the executable's string table in the user's language; the
  // update manifest is fetched from `updateUrl` + "updates.json" and, with a
  // `feedPublicKey`, must be signed with it.
  MainProcess(const std::string& updateUrl, const std::string& feedPublicKey);
  // For tests: the language, where texts come from and the tick counter.
  MainProcess(std::uint32_t language, TextLoader loadText, SpeedMeter::TickSource ticks);
  ~MainProcess() override = default;

  // The worker's body: the update procedure.
  void Execute() override;

  // The whole run for the argument text of the process (Windows only).
  // Returns when everything is done; the process then exits with 0.
  void Run(const wchar_t* commandText);

  // Text `id` in the chosen language; empty when there is no such text.
  std::string LoadText(std::uint32_t id) const;

  // Worker side (update::UpdateHost).
  bool StopRequested() const override { return stopRequested != 0; }
  void ReportProgress(std::int32_t totalIncrement, std::uint32_t doneIncrement) override;
  void Pause(std::uint32_t milliseconds) override;
  void SetStep(std::uint32_t textId) override;
  void SetStepWithDetail(std::uint32_t textId, const std::string& detail) override;
  void ResetProgress(std::int64_t total) override;
  void SetVersionText(const std::string& version) override;
  void SetOutcome(std::int32_t type) override;

  ui::StatusRecord status;
  SpeedMeter speedMeter;
  std::string speedUnitText;
  // Written by the worker before it marks the record finished; read by the
  // main thread only after the worker has ended.
  std::int32_t outcome = 0;
  std::uint32_t languageId;

 private:
  // Acts on `outcome` after a finished run; the error text to show, or 0.
  std::uint32_t ActOnOutcome(const std::string& commandText);
  void ShowErrorBox(std::uint32_t textId);

  TextLoader loadText_;
  std::string updateUrl_;
  std::string feedPublicKey_;
};

}  // namespace app
