#pragma once

#include <7zTypes.h>

namespace integrity {

// Plain heap allocation for the SDK's decoders and database.
extern const ISzAlloc kSdkHeap;

}  // namespace integrity
