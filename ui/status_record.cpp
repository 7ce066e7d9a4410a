#include "ui/status_record.h"

namespace ui {

void StatusRecord::Store(std::string& field, const std::string& text) {
  // Copy outside the lock so that no allocation happens while holding it.
  std::string copy = text;
  platform::LockHold hold(lock);
  field.swap(copy);
}

std::string StatusRecord::Copy(const std::string& field) {
  platform::LockHold hold(lock);
  return field;
}

void StatusRecord::MarkFinished() {
  platform::LockHold hold(lock);
  finished = true;
}

bool StatusRecord::IsFinished() {
  platform::LockHold hold(lock);
  return finished;
}

}  // namespace ui
