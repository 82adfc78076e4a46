// result_set_pending.cpp - the result set's getters of large objects,
// references and persistent objects.  Their subsystems are not in the
// library: each getter makes its column and type checks and refuses with
// "feature not supported" (32169).  A subsystem that builds one removes its
// entry here and defines it beside its own code.
#include "core/result_set_impl.h"

#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/pending_values.h"

namespace kestiv::vesk {

// A locator column of the given type: 1460 for a column of another type,
// 32169 otherwise.
void ResultSetImpl::refuseLocator(unsigned int column, ub2 type) {
    Define& d = valueDef(column);
    if (d.type != type) throw SQLExceptionCreate(NUV_ERR_CONVERSION_NOT_SUPPORTED);
    throw SQLExceptionCreate(errnum::kNotSupported);
}

Blob ResultSetImpl::getBlob(unsigned int column) { refuseLocator(column, NUV_DTY_BLOB_LOC); }

Clob ResultSetImpl::getClob(unsigned int column) { refuseLocator(column, NUV_DTY_CLOB_LOC); }

Bfile ResultSetImpl::getBfile(unsigned int column) { refuseLocator(column, NUV_DTY_BFILE_LOC); }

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
