// sql_exception.cpp - the public exception classes: each query forwards to
// the shared body.
#include <kestiv/vesk/sql_exception.h>

#include "core/sql_exception_impl.h"
#include "types/value_access.h"

namespace kestiv::vesk {

// Passes the queries on an exception to a counted body that its copies share, so copying one
// allocates no new message. Without a body the base class answers 0, false or empty text. The
// batch class adds row queries, which reach virtual functions of the body; a plain
// SQLExceptionImpl reports no failed rows there.
SQLException::SQLException() noexcept = default;

SQLException::SQLException(SQLExceptionImpl* body) noexcept : body_(body) {}

SQLException::SQLException(const SQLException& other) noexcept
    : std::exception(), body_(other.body_) {}

void SQLException::operator=(const SQLException& other) noexcept { body_ = other.body_; }

SQLException::~SQLException() = default;

// An exception made by default construction has no body and answers as an
// empty error.
const char* SQLException::what() const noexcept { return body_ ? body_->what() : ""; }

int SQLException::getErrorCode() const { return body_ ? body_->getErrorCode() : 0; }

std::string SQLException::getMessage() const {
    return body_ ? body_->getMessage() : std::string();
}

// The body writes its error number as a 32-bit value at byte 12 of ctx (3 * 4) and ignores a null
// ctx.
void SQLException::setErrorCtx(void* ctx) {
    if (body_) body_->setErrorCtx(ctx);
}

int SQLException::getXAErrorCode(const std::string& dbName) const {
    return body_ ? body_->getXAErrorCode(dbName) : 0;
}

UString SQLException::getUStringMessage() const {
    return body_ ? body_->getUStringMessage() : UString();
}

// Text read from an error record comes back unchanged whatever env is; a body made from a number
// looks its message up again for env.
std::string SQLException::getNLSMessage(Environment* env) const {
    return body_ ? body_->getNLSMessage(env) : std::string();
}

UString SQLException::getNLSUStringMessage(Environment* env) const {
    return body_ ? body_->getNLSUStringMessage(env) : UString();
}

bool SQLException::isRecoverable() const { return body_ ? body_->isRecoverable() : false; }

BatchSQLException::BatchSQLException(SQLExceptionImpl* body) noexcept : SQLException(body) {}

BatchSQLException::BatchSQLException(const BatchSQLException& other) noexcept
    : SQLException(other) {}

void BatchSQLException::operator=(const BatchSQLException& other) noexcept {
    SQLException::operator=(other);
}

BatchSQLException::~BatchSQLException() = default;

unsigned int BatchSQLException::getFailedRowCount() const {
    return detail::ValueAccess::body(*this)->getFailedRowCount();
}

unsigned int BatchSQLException::getRowNum(unsigned int index) const {
    return detail::ValueAccess::body(*this)->getRowNum(index);
}

SQLException BatchSQLException::getException(unsigned int index) const {
    // The body belongs to one failed row; hold keeps it counted until the returned exception has
    // been built around it.
    SQLExceptionImpl* row = detail::ValueAccess::body(*this)->getException(index);
    ConstPtr<SQLExceptionImpl> hold(row);
    return detail::ValueAccess::exception(row);
}

}  // namespace kestiv::vesk
