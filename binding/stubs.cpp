// stubs.cpp - the lazily bound stubs of every client entry point, expanded
// from the one table in nuv/nuv_entry_points.h.
//
// A stub has the entry point's own name and parameters.  On every call it
// makes sure the client is loaded; while it cannot be, the stub returns its
// failure value and calls nothing.  Its first successful call resolves the
// entry point by name in the module of its component, keeps the address
// (racing first calls store the same one) and points the stub's jump word
// at it; every call jumps through that word with the caller's arguments
// unchanged.
// An entry point that the client lacks is reported and ends the process.
//
// Two families: the C-interface stubs (components 1 and 3) call their entry
// point and carry the report inline; the core-routine stubs (components 6,
// 7 and 8) hand the call over to the routine as a tail call, so that no
// frame of the stub remains while the routine runs, and call the shared
// reporter.
#include "binding/padded_stubs.h"
#include "binding/stub_support.h"
#include "binding/stub_words.h"

#include <nuv/nuv.h>

#include <atomic>

namespace kvb = kestiv::vesk::binding;

#define NUV_UNPAREN(...) __VA_ARGS__

// Family of a component: C for the C interface, CORE for core routines.
#define NUV_FAMILY_1 C
#define NUV_FAMILY_3 C
#define NUV_FAMILY_6 CORE
#define NUV_FAMILY_7 CORE
#define NUV_FAMILY_8 CORE
#define NUV_CAT_I(a, b) a##b
#define NUV_CAT(a, b) NUV_CAT_I(a, b)

#define NUV_REPORT_C(name, module) kvb::reportMissingEntryPointInline(name, module)
#define NUV_REPORT_CORE(name, module) kvb::reportMissingEntryPoint(name, module)

#if defined(__clang__)
#define NUV_FORWARD_C return
#define NUV_FORWARD_CORE [[clang::musttail]] return
#define NUV_ATTR_CORE
#else
#define NUV_FORWARD_C return
#define NUV_FORWARD_CORE return
#define NUV_ATTR_CORE __attribute__((optimize("optimize-sibling-calls")))
#endif
#define NUV_ATTR_C

// The whole protocol: load, resolve on the first call, report a missing
// entry point, forward.  It runs out of line, in a cold function of the
// stub's own signature, until the client is loaded and the address cached;
// then it points the stub's jump word at the entry point.
#define NUV_STUB_BODY(name, component, failure, ret, fntype, callargs)                   \
    {                                                                                    \
        if (!kvb::loadClientLibraries())                                                 \
            return kvb::failureValue<ret>(kvb::Failure::failure);                        \
        void* address = kvb::stubCache_##name.load(std::memory_order_relaxed);           \
        if (!address) {                                                                  \
            kvb::HMODULE module = kvb::componentModule(component);                       \
            address = reinterpret_cast<void*>(kestiv::vesk::platform::GetProcAddress(    \
                module, #name));                                                         \
            kvb::stubCache_##name.store(address, std::memory_order_relaxed);             \
            if (!address)                                                                \
                NUV_CAT(NUV_REPORT_, NUV_CAT(NUV_FAMILY_, component))(#name, module);    \
        }                                                                                \
        kvb::stubJump_##name.store(reinterpret_cast<fntype>(address),                    \
                                   std::memory_order_release);                           \
        NUV_CAT(NUV_FORWARD_, NUV_CAT(NUV_FAMILY_, component))                           \
        reinterpret_cast<fntype>(address) callargs;                                      \
    }

// The words of a stub: the resolved address (null until resolved, read by
// the table below), and the jump word every call goes through.  The jump
// word starts at the stub's first-call function (of the entry point's own
// shape), which runs the full protocol; once the entry point is resolved it
// holds the entry point itself (release store, acquire load: a thread that
// sees the address also sees the loaded client), so that a call then costs
// one load and an indirect jump.
#define NUV_STUB_SLOW(name, component, failure, ret, params, args, fntype, entryparams,  \
                      callargs)                                                          \
    namespace kestiv::vesk::binding {                                                    \
    std::atomic<void*> stubCache_##name{nullptr};                                        \
    ret stubSlow_##name params;                                                          \
    [[gnu::noinline, gnu::cold]] ret stubFirst_##name entryparams {                      \
        return stubSlow_##name args;                                                     \
    }                                                                                    \
    std::atomic<fntype> stubJump_##name __asm__(NUV_STUB_WORD_SYMBOL(name)){             \
        &stubFirst_##name};                                                              \
    [[gnu::noinline, gnu::cold]] NUV_CAT(NUV_ATTR_, NUV_CAT(NUV_FAMILY_, component))     \
    ret stubSlow_##name params                                                           \
        NUV_STUB_BODY(name, component, failure, ret, fntype, callargs)                   \
    }
#define NUV_STUB_FAST(name, component, ret, params, callargs)                            \
    NUV_CAT(NUV_ATTR_, NUV_CAT(NUV_FAMILY_, component)) ret name params {                \
        NUV_CAT(NUV_FORWARD_, NUV_CAT(NUV_FAMILY_, component))                           \
        kvb::stubJump_##name.load(std::memory_order_acquire) callargs;                   \
    }

// On x86-64 a stub of the entry point's own shape is one instruction: an
// indirect jump through its word (a load with acquire order there), with
// every argument register as the caller left it.  Elsewhere, and under the
// thread sanitizer (which must see the acquire load), it is the function
// above.
#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NUV_STUB_C_FUNCTION 1
#endif
#endif
#else
#define NUV_STUB_C_FUNCTION 1
#endif
#if defined(__CET__) && (__CET__ & 1)
#define NUV_STUB_LANDING "endbr64\n\t"
#else
#define NUV_STUB_LANDING ""
#endif

#ifdef NUV_STUB_C_FUNCTION
#define NUV_STUB_JUMP(name, component, ret, params, args) \
    extern "C" NUV_STUB_FAST(name, component, ret, params, args)
#else
#define NUV_STUB_JUMP(name, component, ret, params, args)                          \
    __asm__(".text\n\t.p2align 4\n\t.globl " #name "\n\t.hidden " #name          \
            "\n\t.type " #name ", @function\n" #name ":\n\t" NUV_STUB_LANDING      \
            "jmp *" NUV_STUB_WORD_SYMBOL(name) "(%rip)\n\t.size " #name ", .-" #name \
            "\n\t.text");
#endif

// A stub of the entry point's own shape is a C function of its name (the
// prototype of nuv.h); a stub that adds arguments is the library's function
// of that name in namespace binding (binding/padded_stubs.h).
#define NUV_ENTRY(name, component, failure, ret, params, args, record)                \
    NUV_STUB_SLOW(name, component, failure, ret, params, args, ret(*) params, params, \
                  args)                                                               \
    NUV_STUB_JUMP(name, component, ret, params, args)
#define NUV_ENTRY_PAD(name, component, failure, ret, params, args, record,      \
                      entryparams, entryargs)                                   \
    NUV_STUB_SLOW(name, component, failure, ret, params, args,                  \
                  ret(*) entryparams, entryparams, (NUV_UNPAREN args, 0))       \
    namespace kestiv::vesk::binding {                                           \
    NUV_STUB_FAST(name, component, ret, params, (NUV_UNPAREN args, 0))          \
    }
#include <nuv/nuv_entry_points.h>
#undef NUV_ENTRY
#undef NUV_ENTRY_PAD

namespace kestiv::vesk::binding {
namespace {
#define NUV_ENTRY(name, component, failure, ret, params, args, record) \
    StubInfo{#name, component, Failure::failure, &stubCache_##name},
#define NUV_ENTRY_PAD(name, component, failure, ret, params, args, record, entryparams, \
                      entryargs)                                                        \
    StubInfo{#name, component, Failure::failure, &stubCache_##name},
const StubInfo kStubTable[] = {
#include <nuv/nuv_entry_points.h>
};
#undef NUV_ENTRY
#undef NUV_ENTRY_PAD
}  // namespace

const StubInfo* stubTable(std::size_t& count) {
    count = sizeof kStubTable / sizeof kStubTable[0];
    return kStubTable;
}

}  // namespace kestiv::vesk::binding
