// connection_statements.cpp - the statements of a connection: making and
// ending them, and the size of the session's statement cache.
#include "core/connection_impl.h"
#include "core/error_check.h"
#include "core/statement_impl.h"

#include <nuv/nuv.h>

namespace kestiv::vesk {

namespace {
constexpr char kCreateTag[] = "ConnectionImpl::createStatement";

// The statement's own connection supplies the handles of the release.  When
// the release fails the statement is not deleted: the exception reaches the
// caller and the statement must not be used again.
template <class Tag>
void endStatement(Statement* statement, const Tag& tag) {
    if (!statement) return;  // nothing to end
    auto* impl = static_cast<StatementImpl*>(statement);
    impl->destroy(tag);
    delete impl;
}
}  // namespace

// The memory comes from the connection's heap; null when it has none left
// (no constructor runs then).  A throwing constructor gives it back through
// the placement delete of the heap layer.
Statement* ConnectionImpl::createStatement(const std::string& sql, const std::string& tag) {
    return new (getHeap(), kCreateTag) StatementImpl(this, sql, tag);
}

Statement* ConnectionImpl::createStatement(const UString& sql, const UString& tag) {
    return new (getHeap(), kCreateTag) StatementImpl(this, sql, tag);
}

Statement* ConnectionImpl::createStatement(const std::string& sql) {
    return createStatement(sql, std::string());
}

Statement* ConnectionImpl::createStatement(const UString& sql) {
    return createStatement(sql, UString());
}

void ConnectionImpl::terminateStatement(Statement* statement, const std::string& tag) {
    endStatement(statement, tag);
}

void ConnectionImpl::terminateStatement(Statement* statement, const UString& tag) {
    endStatement(statement, tag);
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
