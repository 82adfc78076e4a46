// stubs.cpp - the lazily bound stubs of every client entry point, expanded
// from the one table in nuv/nuv_entry_points.h.
//
// A stub has the entry point's own name and parameters.  On every call it
// makes sure the client is loaded; while it cannot be, the stub returns its
// failure value and calls nothing.  Its first successful call resolves the
// entry point by name in the module of its component and keeps the address
// in one pointer-sized word (relaxed atomic: racing first calls store the
// same address); every call then forwards the caller's arguments unchanged.
// An entry point that the client lacks is reported and ends the process.
#include "binding/loader.h"
#include "binding/stub_support.h"

#include <nuv/nuv.h>

#include <atomic>

namespace kvb = kestiv::vesk::binding;

#define NUV_UNPAREN(...) __VA_ARGS__

#define NUV_STUB_BODY(name, component, failure, ret, fntype, callargs)             \
    {                                                                              \
        if (!kvb::loadClientLibraries())                                           \
            return kvb::failureValue<ret>(kvb::Failure::failure);                  \
        void* address = kvb::stubCache_##name.load(std::memory_order_relaxed);     \
        if (!address)                                                              \
            address = kvb::resolveEntryPoint(kvb::stubCache_##name, component, #name); \
        return reinterpret_cast<fntype>(address) callargs;                         \
    }

#define NUV_ENTRY(name, component, failure, ret, params, args, record)       \
    namespace kestiv::vesk::binding {                                        \
    std::atomic<void*> stubCache_##name{nullptr};                            \
    }                                                                        \
    extern "C" ret name params                                               \
        NUV_STUB_BODY(name, component, failure, ret, ret(*) params, args)
#define NUV_ENTRY_PAD(name, component, failure, ret, params, args, record,   \
                      entryparams, entryargs)                                \
    namespace kestiv::vesk::binding {                                        \
    std::atomic<void*> stubCache_##name{nullptr};                            \
    }                                                                        \
    extern "C" ret name params                                               \
        NUV_STUB_BODY(name, component, failure, ret, ret(*) entryparams,     \
                      (NUV_UNPAREN args, 0))
#include <nuv/nuv_entry_points.h>
