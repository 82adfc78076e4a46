// result_set_pending.cpp - the result set's getters of references and
// persistent objects.  Their subsystems are not in the
// library: each getter makes its column and type checks and refuses with
// "feature not supported" (32169).  A subsystem that builds one removes its
// entry here and defines it beside its own code.
#include "core/result_set_impl.h"

#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/pending_values.h"

namespace kestiv::vesk {

RefAny ResultSetImpl::getRef(unsigned int column) {
    (void)valueDef(column);
    throw SQLExceptionCreate(errnum::kNotSupported);
}

PObject* ResultSetImpl::getObject(unsigned int column) {
    Define& d = def(column);
    if (nullAt(d)) return nullptr;
    throw SQLExceptionCreate(errnum::kNotSupported);
}

}  // namespace kestiv::vesk
