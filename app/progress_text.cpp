/*
 * Applies one progress report to the speed meter, then builds the progress line from the meter's
 * speed, counted bytes and expected total.
 */
#include "app/progress_text.h"

#include "app/format_size.h"

namespace app {

std::string AdvanceProgress(SpeedMeter& meter, std::int32_t totalIncrement, std::uint32_t doneIncrement,
                            const std::string& speedUnit) {
  meter.AddToTotal(totalIncrement);
  meter.Update(doneIncrement);

  std::string text;
  // Stays 0 until a window of at least 1000 ms has closed, so the speed part is left out until
  // then.
  const std::int64_t perSecond = meter.BytesPerSecond();
  if (perSecond > 0) text = FormatSize(perSecond) + speedUnit + ", ";
  text += FormatSize(static_cast<std::int64_t>(meter.CountedBytes()));
  text += '/';
  text += FormatSize(meter.totalBytes);
  return text;
}

}  // namespace app
