// lnx_direct.h - the core number routines that cannot throw.
//
// They work on fixed-size values only (no allocation, no call that can
// throw), so they are declared noexcept and their exported entry points
// jump straight to them: no try frame of the shim, no call and return of
// its own (client/exports/exports.cpp checks noexcept at compile time).
// nuv::impl::NAME forwards to nuv::num::direct::NAME for the callers of the
// implementation functions.
//
// A routine joins the list with a line NUV_DIRECT_<name> below; it must then
// stay free of allocation and of throwing calls (a throw from a noexcept
// routine ends the process instead of crossing the C boundary).
#pragma once

#include "engine/impl.h"

#define NUV_DIRECT_lnxabs ~, 1
#define NUV_DIRECT_lnxcmp ~, 1
#define NUV_DIRECT_lnxcopy ~, 1
#define NUV_DIRECT_lnxdec ~, 1
#define NUV_DIRECT_lnxdiv ~, 1
#define NUV_DIRECT_lnxflo ~, 1
#define NUV_DIRECT_lnxfpr ~, 1
#define NUV_DIRECT_lnxinc ~, 1
#define NUV_DIRECT_lnxmin ~, 1
#define NUV_DIRECT_lnxmod ~, 1
#define NUV_DIRECT_lnxmul ~, 1
#define NUV_DIRECT_lnxneg ~, 1
#define NUV_DIRECT_lnxrou ~, 1
#define NUV_DIRECT_lnxsgn ~, 1
#define NUV_DIRECT_lnxshift ~, 1
#define NUV_DIRECT_lnxsni ~, 1
#define NUV_DIRECT_lnxsub ~, 1
#define NUV_DIRECT_lnxsum ~, 1
#define NUV_DIRECT_lnxtru ~, 1

// Of those, the routines defined inline in lnx_inline.h (included below), so
// that their shims carry the bodies instead of jumping to them: a line
// NUV_DIRECT_INLINE_<name>.  Such a routine needs nothing outside its header
// (each module that exports it holds its own copy).
#define NUV_DIRECT_INLINE_lnxcmp ~, 1
#define NUV_DIRECT_INLINE_lnxcopy ~, 1

// NUV_DIRECT(name) is 1 for a routine of the list above, else 0.
#define NUV_DIRECT_SECOND(a, b, ...) b
#define NUV_DIRECT_TEST(...) NUV_DIRECT_SECOND(__VA_ARGS__, 0, )
#define NUV_DIRECT(name) NUV_DIRECT_TEST(NUV_DIRECT_##name)
#define NUV_DIRECT_INLINE(name) NUV_DIRECT_TEST(NUV_DIRECT_INLINE_##name)
#define NUV_DIRECT_IF_1(...) __VA_ARGS__
#define NUV_DIRECT_IF_0(...)
#define NUV_DIRECT_IF_I(c) NUV_DIRECT_IF_##c
#define NUV_DIRECT_IF(c) NUV_DIRECT_IF_I(c)
// Expands the rest only for a routine of the list.
#define NUV_DIRECT_ONLY(name) NUV_DIRECT_IF(NUV_DIRECT(name))

// inline for a routine defined in lnx_inline.h.
#define NUV_DIRECT_INLINE_KEYWORD(name) NUV_DIRECT_IF(NUV_DIRECT_INLINE(name))(inline)

namespace nuv::num::direct {
#define NUV_ENTRY(name, component, failure, ret, params, args, record) \
    NUV_DIRECT_ONLY(name)(NUV_IMPL_API NUV_DIRECT_INLINE_KEYWORD(name) ret name params noexcept;)
#define NUV_ENTRY_PAD(name, component, failure, ret, params, args, record, \
                      entryparams, entryargs)                              \
    NUV_DIRECT_ONLY(name)(NUV_IMPL_API NUV_DIRECT_INLINE_KEYWORD(name) ret name entryparams noexcept;)
#include <nuv/nuv_entry_points.h>
#undef NUV_ENTRY
#undef NUV_ENTRY_PAD
}  // namespace nuv::num::direct

#include "number/lnx_inline.h"
