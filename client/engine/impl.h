// impl.h - the implementation functions behind the exported entry points.
//
// Every entry point NAME of the call interface is exported by a thin shim
// (client/exports/exports.cpp) that calls nuv::impl::NAME with the same
// arguments.  Each area of the client defines the functions it implements;
// the rest fall back to the weak definitions of engine/defaults.cpp, which
// fail with a record 3148 that names the entry point.
#pragma once

#include <nuv/nuv.h>

#define NUV_IMPL_API __attribute__((visibility("default")))

namespace nuv::impl {
#define NUV_ENTRY(name, component, failure, ret, params, args, record) \
    NUV_IMPL_API ret name params;
#define NUV_ENTRY_PAD(name, component, failure, ret, params, args, record, \
                      entryparams, entryargs)                              \
    NUV_IMPL_API ret name entryparams;
#include <nuv/nuv_entry_points.h>
#undef NUV_ENTRY
#undef NUV_ENTRY_PAD

// Leaves the record of a call that an exception stopped at its shim on the
// call's record handle (or its environment): out of memory, or an internal
// failure for any other exception.  Never throws.
NUV_IMPL_API void recordStoppedCall(const char* name, const void* recordHandle,
                                    bool outOfMemory) noexcept;
}  // namespace nuv::impl
