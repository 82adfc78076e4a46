// statement_pending.cpp - the statement's operations on references and
// persistent objects.  Their subsystems are not in the
// library: each operation checks its position and refuses with "feature
// not supported" (32169), changing nothing.  A subsystem that builds one
// removes its entry here and defines it beside its own code.
#include "core/statement_impl.h"

#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/pending_values.h"

namespace kestiv::vesk {

void StatementImpl::setRef(unsigned int position, const RefAny&, const UString&, const UString&) {
    (void)record(position);
    throw SQLExceptionCreate(errnum::kNotSupported);
}

void StatementImpl::setRef(unsigned int position, const RefAny&, const std::string&,
                           const std::string&) {
    (void)record(position);
    throw SQLExceptionCreate(errnum::kNotSupported);
}

void StatementImpl::setRef(unsigned int position, const RefAny&) {
    (void)record(position);
    throw SQLExceptionCreate(errnum::kNotSupported);
}

void StatementImpl::setObject(unsigned int position, PObject*) {
    (void)record(position);
    throw SQLExceptionCreate(errnum::kNotSupported);
}

RefAny StatementImpl::getRef(unsigned int position) {
    (void)record(position);
    throw SQLExceptionCreate(errnum::kNotSupported);
}

PObject* StatementImpl::getObject(unsigned int position) {
    (void)record(position);
    throw SQLExceptionCreate(errnum::kNotSupported);
}

}  // namespace kestiv::vesk
