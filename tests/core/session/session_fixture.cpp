/*
 * Clears the effective-user override on both sides of a test, and runs SQL directly on statement
 * handles, using the environment and error handles of the connection's implementation object.
 */
#include "session_fixture.h"

namespace kvtest {

void SessionTest::SetUp() {
    DatabaseTest::SetUp();
    nuvtest_session_effective_user(nullptr);
}

void SessionTest::TearDown() {
    resetClientControls();
    nuvtest_session_effective_user(nullptr);
    removeFolder();
}

// The cast is unchecked, so c must really point to a ConnectionImpl.
kv::ConnectionImpl* impl(kv::Connection* c) { return static_cast<kv::ConnectionImpl*>(c); }

int execute(kv::Connection* c, const std::string& sql) {
    kv::ConnectionImpl* ci = impl(c);
    NUVStmt* stmt = nullptr;
    // -2 means no handle was allocated, so nothing is freed.
    if (NUVHandleAlloc(ci->getNUVEnvironment(), reinterpret_cast<void**>(&stmt), 4, 0, nullptr) != 0)
        return -2;
    int st = NUVStmtPrepare(stmt, ci->getNUVError(), reinterpret_cast<const ntext*>(sql.data()),
                            static_cast<ub4>(sql.size()), 1, 0);
    // Any nonzero prepare status, even a warning, skips execution and is returned instead.
    if (st == 0)
        st = NUVStmtExecute(c->getNUVServiceContext(), stmt, ci->getNUVError(), 1, 0, nullptr,
                            nullptr, 0);
    // Reached after a failed prepare too, so the handle does not leak.
    NUVHandleFree(stmt, 4);
    return st;
}

}  // namespace kvtest
