// padded_stubs.h - the stubs whose parameters differ from their entry
// point's (the NUV_ENTRY_PAD rows of the table): the library's callers pass
// fewer arguments than the client's entry point takes, and the stub adds
// the rest.
//
// nuv/nuv.h declares every entry point as the client exports it.  These
// stubs are the library's own functions in namespace binding; the
// using-declarations make them the ones that library code in kestiv::vesk
// calls by the entry point's name (NUVLobFreeTemporary(svc, err, loc)).
#pragma once

#include <nuv/nuv.h>

namespace kestiv::vesk {

#define NUV_ENTRY(name, component, failure, ret, params, args, record)

namespace binding {
#define NUV_ENTRY_PAD(name, component, failure, ret, params, args, record, \
                      entryparams, entryargs)                              \
    ret name params;
#include <nuv/nuv_entry_points.h>
#undef NUV_ENTRY_PAD
}  // namespace binding

#define NUV_ENTRY_PAD(name, component, failure, ret, params, args, record, \
                      entryparams, entryargs)                              \
    using binding::name;
#include <nuv/nuv_entry_points.h>
#undef NUV_ENTRY_PAD

#undef NUV_ENTRY

}  // namespace kestiv::vesk
