// statement_pending.cpp - operations of a statement that later work brings:
// references and persistent objects as parameters.  Until then each refuses
// with "feature not supported" (32169) after its position check, and changes
// nothing.
#include "core/statement_impl.h"

#include "core/error_check.h"
#include "core/statement_value_types.h"

namespace kestiv::vesk {

void StatementImpl::setRef(unsigned int position, const RefAny&, const UString&, const UString&) {
    (void)record(position);
    throw SQLExceptionCreate(32169);
}

void StatementImpl::setRef(unsigned int position, const RefAny&, const std::string&,
                           const std::string&) {
    (void)record(position);
    throw SQLExceptionCreate(32169);
}

void StatementImpl::setRef(unsigned int position, const RefAny&) {
    (void)record(position);
    throw SQLExceptionCreate(32169);
}

void StatementImpl::setObject(unsigned int position, PObject*) {
    (void)record(position);
    throw SQLExceptionCreate(32169);
}

}  // namespace kestiv::vesk
