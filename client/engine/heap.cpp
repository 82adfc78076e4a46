// heap.cpp - the client's heap and its private entry points.
#include "engine/heap.h"

#include "engine/env.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "engine/testctl.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nuv {
namespace {

constexpr ub8 kBlockMagic = 0x6b76686561706221ull;  // "kvheapb!"

// A block's header: its place in the owner's list (kept by the registry),
// then what freeing and the accounting need.
struct alignas(alignof(std::max_align_t)) Block : HeapNode {
    ub8 magic;
    NUVEnv* env;
    std::size_t size;
};
static_assert(sizeof(Block) % alignof(std::max_align_t) == 0);

std::atomic<std::size_t> g_blocks{0};  // live blocks of the process

void* rawAlloc(NUVEnv* env, std::size_t n) {
    if (env && env->mallocFn) return env->mallocFn(env->cbctx, n);
    return std::malloc(n);
}

void rawFree(NUVEnv* env, void* p) {
    if (env && env->freeFn) {
        env->freeFn(env->cbctx, p);
        return;
    }
    std::free(p);
}

// The accounting of a block that has left its list, and its memory.
void dropBlock(Block* b) {
    b->magic = 0;
    if (b->env) b->env->heapBytes.fetch_sub(b->size, std::memory_order_relaxed);
    g_blocks.fetch_sub(1, std::memory_order_relaxed);
    rawFree(b->env, b);
}

// A block for owner, whose environment env serves the memory.
void* allocFor(const void* owner, NUVEnv* env, std::size_t size, bool zero) {
    if (test::active() && test::takeHeapFault()) return nullptr;
    if (size > (std::size_t(1) << 40)) return nullptr;
    auto* b = static_cast<Block*>(rawAlloc(env, sizeof(Block) + (size ? size : 1)));
    if (!b) return nullptr;
    new (b) Block{};
    b->magic = kBlockMagic;
    b->env = env;
    b->size = size;
    void* user = b + 1;
    if (zero) std::memset(user, 0, size ? size : 1);
    if (!listHeapNode(owner, b)) {  // released meanwhile
        rawFree(env, b);
        return nullptr;
    }
    if (env) env->heapBytes.fetch_add(size, std::memory_order_relaxed);
    g_blocks.fetch_add(1, std::memory_order_relaxed);
    return user;
}

}  // namespace

void* heapAlloc(const void* owner, std::size_t size, bool zero) {
    Entry e;
    if (!lookup(owner, &e)) return nullptr;
    return allocFor(owner, e.env, size, zero);
}

bool heapFree(void* p) {
    if (!p) return true;
    Block* b = static_cast<Block*>(p) - 1;
    if (b->magic != kBlockMagic || !unlistHeapNode(b)) return false;
    dropBlock(b);
    return true;
}

void releaseHeapNodes(HeapNode* blocks) {
    while (blocks) {
        HeapNode* next = blocks->next;
        dropBlock(static_cast<Block*>(blocks));
        blocks = next;
    }
}

std::size_t heapBytes(const NUVEnv* env) {
    return env ? env->heapBytes.load(std::memory_order_relaxed) : 0;
}

std::size_t heapLiveBlocks() { return g_blocks.load(std::memory_order_relaxed); }

}  // namespace nuv

namespace nuv::impl {

// A zero-filled block of size bytes on the heap of parent (a live handle),
// aligned for any type and freed with parent; null when parent is not live or
// memory is out.
void* NUVPHeapAlloc(void* parent, ub4 size, const char* tag) {
    return nuv::heapAlloc(parent, size, true);
}

// NUVPHeapAlloc: blocks are zero-filled here too.
void* NUVPHeapAllocUc(void* parent, ub4 size, const char* tag) {
    return nuv::heapAlloc(parent, size, true);
}

// Frees a block of NUVPHeapAlloc.  Returns 0, or -2 when mem is not a live
// block.
sword NUVPHeapFree(void* parent, void* mem, const char* tag) {
    return nuv::heapFree(mem) ? NUV_SUCCESS : NUV_INVALID_HANDLE;
}

// A zero-filled block for an application object, owned by the environment;
// null when env is not an environment or memory is out.
void* NUVPAlloc(void* env, ub4 size, ub2 dur) {
    nuv::Entry e;
    if (!nuv::lookup(env, &e) || e.kind != nuv::Kind::Handle || e.type != NUV_HTYPE_ENV) return nullptr;
    return nuv::allocFor(env, e.env, size, true);
}

// Frees a block of NUVPAlloc.  Returns 0, or -2 when mem is not a live block.
sword NUVPFree(void* env, void* mem) {
    return nuv::heapFree(mem) ? NUV_SUCCESS : NUV_INVALID_HANDLE;
}

}  // namespace nuv::impl
