// stub_words.h - the jump words of the stubs (binding/stubs.cpp).
//
// Every stub jumps through its word: the stub's first-call function (the
// whole load and resolve protocol) until the entry point is resolved, then
// the entry point itself.  Library code on a hot path may call through the
// word as the stub would, which leaves out the stub's own jump and keeps
// the binding lazy: before the first call the word still leads to the
// first-call function.
#pragma once

#include <nuv/nuv.h>

#include <atomic>

// The word's symbol, also named by the stubs' jumps in assembly.
#define NUV_STUB_WORD_SYMBOL(name) "kvStubJump_" #name

namespace kestiv::vesk::binding {
#define NUV_ENTRY(name, component, failure, ret, params, args, record) \
    extern __attribute__((visibility("hidden"))) std::atomic<ret(*) params> stubJump_##name \
        __asm__(NUV_STUB_WORD_SYMBOL(name));
#define NUV_ENTRY_PAD(name, component, failure, ret, params, args, record, entryparams, \
                      entryargs)                                                       \
    extern __attribute__((visibility("hidden"))) std::atomic<ret(*) entryparams>        \
        stubJump_##name __asm__(NUV_STUB_WORD_SYMBOL(name));
#include <nuv/nuv_entry_points.h>
#undef NUV_ENTRY
#undef NUV_ENTRY_PAD
}  // namespace kestiv::vesk::binding

// The entry point `name` as its stub would call it: KV_STUB_CALL(lnxcmp)(a,
// 0, b, 0).  Only for entry points of the client's own shape (no padded
// stubs).
#define KV_STUB_CALL(name) (::kestiv::vesk::binding::stubJump_##name.load(std::memory_order_acquire))
