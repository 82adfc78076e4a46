// heap.cpp - the client's heap and its private entry points.
#include "engine/heap.h"

#include "engine/env.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "engine/testctl.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace nuv {
namespace {

constexpr ub8 kBlockMagic = 0x6b76686561706221ull;  // "kvheapb!"

struct alignas(alignof(std::max_align_t)) Block {
    ub8 magic;
    const void* owner;
    NUVEnv* env;
    Block* prev;
    Block* next;
    std::size_t size;
};
static_assert(sizeof(Block) % alignof(std::max_align_t) == 0);

struct HeapState {
    std::mutex mutex;
    std::unordered_map<const void*, Block*> heads;   // owner -> newest block
    std::unordered_map<const NUVEnv*, std::size_t> bytes;
    std::size_t blocks = 0;
};

HeapState& state() {
    static HeapState* s = new HeapState;
    return *s;
}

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

void unlink(HeapState& s, Block* b) {
    if (b->prev) b->prev->next = b->next;
    if (b->next) b->next->prev = b->prev;
    auto it = s.heads.find(b->owner);
    if (it != s.heads.end() && it->second == b) {
        if (b->next) it->second = b->next;
        else s.heads.erase(it);
    }
    if (b->env) s.bytes[b->env] -= b->size;
    --s.blocks;
    b->magic = 0;
}

}  // namespace

void* heapAlloc(const void* owner, std::size_t size, bool zero) {
    if (test::active() && test::takeHeapFault()) return nullptr;
    if (size > (std::size_t(1) << 40)) return nullptr;
    NUVEnv* env = envOf(owner);
    auto* b = static_cast<Block*>(rawAlloc(env, sizeof(Block) + (size ? size : 1)));
    if (!b) return nullptr;
    b->magic = kBlockMagic;
    b->owner = owner;
    b->env = env;
    b->prev = nullptr;
    b->size = size;
    void* user = b + 1;
    if (zero) std::memset(user, 0, size ? size : 1);
    HeapState& s = state();
    std::lock_guard lock(s.mutex);
    Block*& head = s.heads[owner];
    b->next = head;
    if (head) head->prev = b;
    head = b;
    if (env) s.bytes[env] += size;
    ++s.blocks;
    return user;
}

bool heapFree(void* p) {
    if (!p) return true;
    Block* b = static_cast<Block*>(p) - 1;
    HeapState& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (b->magic != kBlockMagic) return false;
        unlink(s, b);
    }
    rawFree(b->env, b);
    return true;
}

void releaseHeapOf(const void* owner) {
    HeapState& s = state();
    std::vector<Block*> doomed;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.heads.find(owner);
        if (it == s.heads.end()) return;
        for (Block* b = it->second; b; b = b->next) doomed.push_back(b);
        s.heads.erase(it);
        for (Block* b : doomed) {
            if (b->env) s.bytes[b->env] -= b->size;
            --s.blocks;
            b->magic = 0;
        }
    }
    for (Block* b : doomed) rawFree(b->env, b);
}

std::size_t heapBytes(const NUVEnv* env) {
    HeapState& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.bytes.find(env);
    return it == s.bytes.end() ? 0 : it->second;
}

std::size_t heapLiveBlocks() {
    HeapState& s = state();
    std::lock_guard lock(s.mutex);
    return s.blocks;
}

}  // namespace nuv

namespace nuv::impl {

// A zero-filled block of size bytes on the heap of parent (a live handle),
// aligned for any type and freed with parent; null when parent is not live or
// memory is out.
void* NUVPHeapAlloc(void* parent, ub4 size, const char* tag) {
    if (!nuv::lookup(parent, nullptr)) return nullptr;
    return nuv::heapAlloc(parent, size, true);
}

// NUVPHeapAlloc: blocks are zero-filled here too.
void* NUVPHeapAllocUc(void* parent, ub4 size, const char* tag) {
    if (!nuv::lookup(parent, nullptr)) return nullptr;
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
    if (!nuv::isLive(env, nuv::Kind::Handle, NUV_HTYPE_ENV)) return nullptr;
    return nuv::heapAlloc(env, size, true);
}

// Frees a block of NUVPAlloc.  Returns 0, or -2 when mem is not a live block.
sword NUVPFree(void* env, void* mem) {
    return nuv::heapFree(mem) ? NUV_SUCCESS : NUV_INVALID_HANDLE;
}

}  // namespace nuv::impl
