#pragma once

#include <string>

#include "platform/lock.h"

namespace ui {

// What the update worker shows: written by the worker, read by the window
// and, after the worker has ended, by the main thread. Every access holds
// `lock` for one copy or one store only, never while calling out.
class StatusRecord {
 public:
  void SetStepText(const std::string& text) { Store(stepText, text); }
  void SetProgressText(const std::string& text) { Store(progressText, text); }
  void SetVersionText(const std::string& text) { Store(versionText, text); }
  std::string StepText() { return Copy(stepText); }
  std::string ProgressText() { return Copy(progressText); }
  std::string VersionText() { return Copy(versionText); }

  // Set once when the worker has left its outcome; never reset.
  void MarkFinished();
  bool IsFinished();

  std::string stepText;
  std::string progressText;
  std::string versionText;
  platform::Lock lock;
  bool finished = false;

 private:
  void Store(std::string& field, const std::string& text);
  std::string Copy(const std::string& field);
};

}  // namespace ui
