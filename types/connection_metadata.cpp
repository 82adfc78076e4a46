// connection_metadata.cpp - describes through a connection: each form
// returns the MetaData that the matching describing constructor builds.
#include "core/connection_impl.h"

#include "types/value_access.h"

#include <kestiv/vesk/metadata.h>

namespace kestiv::vesk {

MetaData ConnectionImpl::getMetaData(const UString& name, MetaData::ParamType type) const {
    return detail::ValueAccess::metaData(this, name, type);
}

MetaData ConnectionImpl::getMetaData(const RefAny& ref) const { return detail::ValueAccess::metaData(this, ref); }

MetaData ConnectionImpl::getMetaData(const std::string& name, MetaData::ParamType type) const {
    return detail::ValueAccess::metaData(this, name, type);
}

}  // namespace kestiv::vesk
