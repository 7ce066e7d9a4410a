#pragma once

#include <cstdint>
#include <string>

#include "app/speed_meter.h"

namespace app {

// Applies one progress report to the meter (`totalIncrement` to the expected
// total, `doneIncrement` counted) and returns the progress line:
// "1.50 Kb/s, 3.00 Mb/12.00 Mb", without the speed part while no speed is
// known. `speedUnit` is the localized "/s".
std::string AdvanceProgress(SpeedMeter& meter, std::int32_t totalIncrement, std::uint32_t doneIncrement,
                            const std::string& speedUnit);

}  // namespace app
