// metadata_pending.cpp - the describe operations on references.  The
// reference subsystem is not in the library: describing through a
// reference and reading a reference attribute refuse with "feature not
// supported" (32169).  The subsystem that builds references removes these
// entries and defines them beside its own code.
#include <kestiv/vesk/metadata.h>

#include "core/error_check.h"
#include "core/error_numbers.h"
#include <kestiv/vesk/ref.h>

namespace kestiv::vesk {

MetaData::MetaData(const Connection*, const RefAny&) { throw SQLExceptionCreate(errnum::kNotSupported); }

RefAny MetaData::getRef(AttrId id) const {
    (void)lookup(id);
    throw SQLExceptionCreate(errnum::kNotSupported);
}

}  // namespace kestiv::vesk
