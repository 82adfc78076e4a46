// heap.h - the client's heap: zero-filled blocks owned by a handle.
//
// Blocks are allocated for a parent handle (an environment or a statement)
// and released with it when the parent is freed; the ledger counts them.
// Memory comes from the environment's callbacks when it was created with
// them, otherwise from the C allocator.  Every block is aligned for any
// type.
#pragma once

#include <nuv/nuv_types.h>

#include <cstddef>

namespace nuv {

struct HeapNode;

// A block of size bytes for owner (a live object), zero-filled when asked;
// null when owner is not live or memory is out.
void* heapAlloc(const void* owner, std::size_t size, bool zero);
// Frees a block of this heap; null is a no-op.  Returns false for a pointer
// that is not a live block.
bool heapFree(void* p);
// Frees the blocks of a list the registry took from a released owner
// (already out of every list).
void releaseHeapNodes(HeapNode* blocks);
// Bytes currently allocated for owner's environment.
std::size_t heapBytes(const NUVEnv* env);
// Live blocks of the whole process (the ledger).
std::size_t heapLiveBlocks();

}  // namespace nuv
