// connection_statements.cpp - the statements of a connection: making and
// ending them, and the size of the session's statement cache.
#include "core/connection_impl.h"
#include "core/error_check.h"
#include "core/scope_guard.h"
#include "core/statement_impl.h"

#include <nuv/nuv.h>

namespace kestiv::vesk {

namespace {
constexpr char kCreateTag[] = "ConnectionImpl::createStatement";

// The statement's own connection supplies the handles of the release.  A
// statement this connection does not hold (ended already, or another's) is
// refused before it is touched.  The statement goes even when its release
// fails; that failure reaches the caller afterwards.
template <class Tag>
void endStatement(HeldObjects& held, Statement* statement, const Tag& tag) {
    if (!statement) return;  // nothing to end
    held.take(statement);
    auto* impl = static_cast<StatementImpl*>(statement);
    FirstFailure failure;
    failure.run([&] { impl->destroy(tag); });
    delete impl;
    failure.rethrow();
}
}  // namespace

// The memory comes from the connection's heap; null when it has none left
// (no constructor runs then).  A throwing constructor gives it back through
// the placement delete of the heap layer.
Statement* ConnectionImpl::createStatement(const std::string& sql, const std::string& tag) {
    return statements_.add([&] { return new (getHeap(), kCreateTag) StatementImpl(this, sql, tag); });
}

Statement* ConnectionImpl::createStatement(const UString& sql, const UString& tag) {
    return statements_.add([&] { return new (getHeap(), kCreateTag) StatementImpl(this, sql, tag); });
}

Statement* ConnectionImpl::createStatement(const std::string& sql) {
    return createStatement(sql, std::string());
}

Statement* ConnectionImpl::createStatement(const UString& sql) {
    return createStatement(sql, UString());
}

void ConnectionImpl::terminateStatement(Statement* statement, const std::string& tag) {
    endStatement(statements_, statement, tag);
}

void ConnectionImpl::terminateStatement(Statement* statement, const UString& tag) {
    endStatement(statements_, statement, tag);
}

void ConnectionImpl::terminateStatement(Statement* statement) {
    terminateStatement(statement, std::string());
}

void ConnectionImpl::setStmtCacheSize(unsigned int size) {
    ub4 value = size;
    ErrorCheck(NUVAttrSet(svcCtx_, NUV_HTYPE_SVCCTX, &value, 0, NUV_ATTR_STMT_CACHE_SIZE, error_),
               error_);
}

unsigned int ConnectionImpl::getStmtCacheSize() const {
    ub4 value = 0;
    ErrorCheck(
        NUVAttrGet(svcCtx_, NUV_HTYPE_SVCCTX, &value, nullptr, NUV_ATTR_STMT_CACHE_SIZE, error_),
        error_);
    return value;
}

}  // namespace kestiv::vesk
