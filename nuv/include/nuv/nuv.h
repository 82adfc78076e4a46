/*
 * nuv.h - the NUV call interface: types, constants and the prototypes of
 * every entry point and core routine, expanded from the one table in
 * nuv_entry_points.h.
 *
 * The library never links these symbols: it loads the client at run time
 * and reaches each entry point through a lazily bound stub of the same
 * name and parameters.  The embedded client implements and exports them.
 */
#ifndef NUV_H
#define NUV_H

#include "nuv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NUV_ENTRY(name, component, failure, ret, params, args, record) \
    ret name params;
/* An entry point whose library stub takes fewer arguments is declared with
 * the parameters the client's entry point takes. */
#define NUV_ENTRY_PAD(name, component, failure, ret, params, args, record, \
                      entryparams, entryargs) \
    ret name entryparams;
#include "nuv_entry_points.h"
#undef NUV_ENTRY
#undef NUV_ENTRY_PAD

/* The client's XA switch records, copied (name, flags, version) by the
 * library's loader over its own. */
extern NUVXaSwitch xaksw;
extern NUVXaSwitch xakswd;

#ifdef __cplusplus
}
#endif

#endif /* NUV_H */
