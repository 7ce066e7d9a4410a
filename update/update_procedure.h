#pragma once

#include <string>

#include "update/update_host.h"

namespace update {

// The update procedure, run on the worker thread with the installation
// directory as the current directory: reads the installed version, loads the
// manifest from `manifestUrl` + "updates.json", updates the starter itself
// first (and asks for a restart) or every other file, and leaves exactly one
// outcome with `host.SetOutcome`, which it also returns.
std::int32_t RunUpdateProcedure(UpdateHost& host, const std::string& manifestUrl);

}  // namespace update
