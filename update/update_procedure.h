#pragma once

#include <cstdint>
#include <string>

#include "update/update_host.h"

namespace update {

// The update procedure, run on the worker thread with the installation
// directory as the current directory: reads the installed version, loads the
// manifest from `manifestUrl` + "updates.json", updates the starter itself
// first (and asks for a restart) or every other file, and leaves exactly one
// outcome with `host.SetOutcome`, which it also returns.
// `counts`, when given, receives what the run did with the manifest's file
// list, for tests and benchmarks.
struct RunCounts {
  std::int32_t files = 0;          // entries of the file list
  std::uint64_t entryVisits = 0;   // entries visited by the passes over it
};
// `publicKey`: the Ed25519 key feeds must be signed with (64 hexadecimal
// digits; empty: unsigned feeds), which a starter has built in beside its
// update URL.
std::int32_t RunUpdateProcedure(UpdateHost& host, const std::string& manifestUrl, const std::string& publicKey,
                                RunCounts* counts = nullptr);

}  // namespace update
