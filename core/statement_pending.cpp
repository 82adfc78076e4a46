// statement_pending.cpp - operations of a statement that later work brings:
// references and persistent objects as parameters, and piecewise parameter
// streams.  Until then each refuses with "feature not supported" (32169)
// after its position check, and changes nothing.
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

void StatementImpl::closeStream(Stream* stream) {
    if (stream) throw SQLExceptionCreate(32169);
}

Stream* StatementImpl::getStream(unsigned int position) {
    (void)record(position);
    throw SQLExceptionCreate(32169);
}

unsigned int StatementImpl::getCurrentStreamParam() const { throw SQLExceptionCreate(32169); }

unsigned int StatementImpl::getCurrentStreamIteration() const { throw SQLExceptionCreate(32169); }

void StatementImpl::setBinaryStreamMode(unsigned int position, unsigned int, bool) {
    (void)record(position);
    throw SQLExceptionCreate(32169);
}

void StatementImpl::setBinaryStreamMode(unsigned int position, unsigned int size) {
    setBinaryStreamMode(position, size, false);
}

void StatementImpl::setCharacterStreamMode(unsigned int position, unsigned int, bool) {
    (void)record(position);
    throw SQLExceptionCreate(32169);
}

void StatementImpl::setCharacterStreamMode(unsigned int position, unsigned int size) {
    setCharacterStreamMode(position, size, false);
}

int StatementImpl::readCurrentStreamBuffer(char*, unsigned int, unsigned char, unsigned int) {
    throw SQLExceptionCreate(32169);
}

void StatementImpl::writeCurrentStreamBuffer(char*, unsigned int, unsigned char, unsigned int) {
    throw SQLExceptionCreate(32169);
}

}  // namespace kestiv::vesk
