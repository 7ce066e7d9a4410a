#pragma once

#include <string>

namespace platform {

// A seam for tests of what a failed rename leaves: while a fault is set, every
// MoveFileNoReplace and MoveFileReplacing it accepts fails without touching
// either file. Not set in the product.
using MoveFault = bool (*)(const std::string& from, const std::string& to);
void SetMoveFault(MoveFault fault);

// True when the fault set (if any) fails this move.
bool MoveFaultPlanned(const std::string& from, const std::string& to);

}  // namespace platform
