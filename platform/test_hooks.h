#pragma once

#include <string>

namespace platform {

// For tests only: the one hook tests set in this layer, never set by the
// product or the tools.
//
// What a failed rename leaves: while a fault is set, every MoveFileNoReplace
// and MoveFileReplacing it accepts fails without touching either file.
using MoveFault = bool (*)(const std::string& from, const std::string& to);
void SetMoveFault(MoveFault fault);

// True when the fault set (if any) fails this move; asked by the renames.
bool MoveFaultPlanned(const std::string& from, const std::string& to);

}  // namespace platform
