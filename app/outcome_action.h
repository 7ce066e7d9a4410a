#pragma once

#include <cstdint>

namespace app {

// What the main thread does with the outcome the worker left.
struct OutcomeAction {
  const char* program;             // launched from the installation, or null
  bool setRunOption;               // tovrel_runopt=1 in our environment first
  std::uint32_t launchFailedText;  // error text shown when the launch fails
  std::uint32_t errorText;         // error text shown instead (0: none)
};

// 1 launches the main application, 6 the freshly updated starter, 2 does
// nothing, 3 to 5 show their errors and anything else (0 included) the
// unknown error.
OutcomeAction ActionForOutcome(std::int32_t outcome);

}  // namespace app
