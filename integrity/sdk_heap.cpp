/*
 * Adapts malloc and free to the SDK's allocator table and ignores the table pointer the SDK passes
 * in.
 */
#include "integrity/sdk_heap.h"

#include <cstdlib>

namespace integrity {
namespace {

void* HeapAlloc7z(ISzAllocPtr, size_t size) { return std::malloc(size); }
void HeapFree7z(ISzAllocPtr, void* address) { std::free(address); }

}  // namespace

const ISzAlloc kSdkHeap = {HeapAlloc7z, HeapFree7z};

}  // namespace integrity
