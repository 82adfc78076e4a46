// exports.cpp - the exported entry points of one client module.
//
// Built once per module: NUV_COMPONENT=0 for the data library (every entry
// point), or the place (1, 3, 6, 7, 8) of the component library being
// built.  Each shim records the call in the test journal when it is on,
// applies an injected fault when one is armed, and calls the implementation
// inside handlers, so that no exception crosses the C boundary; the routines
// that cannot throw are reached without them.
#include "engine/impl.h"
#include "engine/testctl.h"
#include "number/lnx_direct.h"

#include <new>
#include <type_traits>

#ifndef NUV_COMPONENT
#error "NUV_COMPONENT must name the module being built"
#endif

#define NUV_EXPORT __attribute__((visibility("default")))
#define NUV_UNPAREN(...) __VA_ARGS__
#define NUV_PREPEND_COMMA(...) __VA_OPT__(, ) __VA_ARGS__
#define NUV_IF_1(...) __VA_ARGS__
#define NUV_IF_0(...)
#define NUV_IF_I(c) NUV_IF_##c
#define NUV_IF(c) NUV_IF_I(c)

#if NUV_COMPONENT == 0 || NUV_COMPONENT == 1
#define NUV_SEL_1 1
#else
#define NUV_SEL_1 0
#endif
#if NUV_COMPONENT == 0 || NUV_COMPONENT == 3
#define NUV_SEL_3 1
#else
#define NUV_SEL_3 0
#endif
#if NUV_COMPONENT == 0 || NUV_COMPONENT == 6
#define NUV_SEL_6 1
#else
#define NUV_SEL_6 0
#endif
#if NUV_COMPONENT == 0 || NUV_COMPONENT == 7
#define NUV_SEL_7 1
#else
#define NUV_SEL_7 0
#endif
#if NUV_COMPONENT == 0 || NUV_COMPONENT == 8
#define NUV_SEL_8 1
#else
#define NUV_SEL_8 0
#endif

// The value each kind of entry point fails with (the failure column of the
// entry-point table).
#define NUV_FAILURE_NEG1 -1
#define NUV_FAILURE_ZERO 0
#define NUV_FAILURE_FFFF 0xFFFF
#define NUV_FAILURE_UNREAD 0

namespace {
// An exception stops at the C boundary: the call fails with the value of its
// kind and, where it has a record handle, an out-of-memory record (or a
// record of an internal failure for any other exception).
template <class R>
[[gnu::noinline, gnu::cold]] R failedCall(long failure, const char* name, const void* recordHandle,
                                          bool outOfMemory) noexcept {
    nuv::impl::recordStoppedCall(name, recordHandle, outOfMemory);
    if constexpr (std::is_pointer_v<R>) return nullptr;
    else return static_cast<R>(failure);
}
}  // namespace

// The handlers of a shim: an exception stops here, answered with the
// failure value of the entry point and its record.
#define NUV_CATCHING(name, failure, ret, record, ...)                                   \
    try {                                                                               \
        __VA_ARGS__                                                                     \
    } catch (const std::bad_alloc&) {                                                   \
        return failedCall<ret>(NUV_FAILURE_##failure, #name, (const void*)(record), true); \
    } catch (...) {                                                                     \
        return failedCall<ret>(NUV_FAILURE_##failure, #name, (const void*)(record), false); \
    }

// The journal and fault work runs out of line, in a cold function of the
// shim's own signature: while tests are idle a shim is one relaxed load and
// a call of the implementation.  The handlers cost nothing until something
// is thrown.
#define NUV_TRACED(name, ret, params, args, record, impl)                           \
    namespace {                                                                     \
    [[gnu::noinline, gnu::cold]] ret traced_##name params {                         \
        nuv::test::journalCall(#name NUV_PREPEND_COMMA args);                       \
        ret injected{};                                                             \
        if (nuv::test::takeFault(#name, (const void*)(record), &injected))          \
            return injected;                                                        \
        return impl::name args;                                                     \
    }                                                                               \
    }

#define NUV_SHIM_CATCHING(name, failure, ret, params, args, record)                 \
    NUV_TRACED(name, ret, params, args, record, nuv::impl)                          \
    extern "C" NUV_EXPORT ret name params {                                         \
        NUV_CATCHING(name, failure, ret, record,                                    \
            if (__builtin_expect(nuv::test::active(), 0)) return traced_##name args; \
            return nuv::impl::name args;)                                           \
    }

// A routine that cannot throw (number/lnx_direct.h): the entry point jumps
// to it, with no frame of its own; only the journal and fault work, which
// can throw, keeps the handlers.
#define NUV_SHIM_DIRECT(name, failure, ret, params, args, record)                   \
    NUV_TRACED(name, ret, params, args, record, nuv::num::direct)                   \
    namespace {                                                                     \
    [[gnu::noinline, gnu::cold]] ret guarded_##name params noexcept {               \
        NUV_CATCHING(name, failure, ret, record, return traced_##name args;)        \
    }                                                                               \
    }                                                                               \
    extern "C" NUV_EXPORT ret name params {                                         \
        static_assert(noexcept(nuv::num::direct::name args),                        \
                      #name " is called without handlers: it must not throw");     \
        if (__builtin_expect(nuv::test::active(), 0)) return guarded_##name args;   \
        return nuv::num::direct::name args;                                         \
    }

#define NUV_SHIM_0 NUV_SHIM_CATCHING
#define NUV_SHIM_1 NUV_SHIM_DIRECT
#define NUV_SHIM_I(c) NUV_SHIM_##c
#define NUV_SHIM_BY(c) NUV_SHIM_I(c)
#define NUV_SHIM(name, ...) NUV_SHIM_BY(NUV_DIRECT(name))(name, __VA_ARGS__)

#define NUV_ENTRY(name, component, failure, ret, params, args, record) \
    NUV_IF(NUV_SEL_##component)(NUV_SHIM(name, failure, ret, params, args, record))
#define NUV_ENTRY_PAD(name, component, failure, ret, params, args, record, \
                      entryparams, entryargs)                              \
    NUV_IF(NUV_SEL_##component)(NUV_SHIM(name, failure, ret, entryparams, entryargs, record))
#include <nuv/nuv_entry_points.h>

#if NUV_SEL_1
// The XA switch records of the client (flags 0: static registration; 1:
// dynamic registration).  The library copies name, flags and version.
NUV_EXPORT NUVXaSwitch xaksw = {
    "Kestiv_XA", 0, 0, nuv::impl::xakopen, nuv::impl::xakclose,
    nuv::impl::xakstart, nuv::impl::xakend, nuv::impl::xakrollback,
    nuv::impl::xakprepare, nuv::impl::xakcommit, nuv::impl::xakrecover,
    nuv::impl::xakforget, nuv::impl::xakcomplete};
NUV_EXPORT NUVXaSwitch xakswd = {
    "Kestiv_XA", 1, 0, nuv::impl::xakopen2, nuv::impl::xakclose,
    nuv::impl::xakstart, nuv::impl::xakend, nuv::impl::xakrollback,
    nuv::impl::xakprepare, nuv::impl::xakcommit, nuv::impl::xakrecover,
    nuv::impl::xakforget, nuv::impl::xakcomplete};
#endif
