/*
 * Maps the outcome code the worker left to what the main thread does next: the program to launch,
 * whether the run option is set first, and the error text shown either instead of a launch or when
 * the launch fails.
 */
#include "app/outcome_action.h"

#include "res/product_names.h"
#include "res/resource_ids.h"
#include "update/manifest_paths.h"
#include "update/update_host.h"

namespace app {

OutcomeAction ActionForOutcome(std::int32_t outcome) {
  switch (outcome) {
    case update::LaunchMain:
      // Only the main application gets the run option set before its launch.
      return {product::kMainFileName, true, IDS_ERROR_LAUNCH_MAIN, 0};
    case update::DoNothing:
      return {nullptr, false, 0, 0};
    case update::NoWriteAccess:
      return {nullptr, false, 0, IDS_ERROR_NO_WRITE_ACCESS};
    case update::BadUpdateData:
      return {nullptr, false, 0, IDS_ERROR_BAD_UPDATE_DATA};
    case update::CorruptUpdateFiles:
      return {nullptr, false, 0, IDS_ERROR_CORRUPT_UPDATE_FILES};
    case update::RestartStarter:
      return {update::kSelfFileName, false, IDS_ERROR_SELF_RESTART, 0};
    // Any unlisted code shows the unknown error, including 0, the value outcome holds before the
    // worker sets one.
    default:
      return {nullptr, false, 0, IDS_ERROR_UNKNOWN};
  }
}

}  // namespace app
