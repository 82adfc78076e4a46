#include "statement_fixture.h"

namespace kvtest {

void StatementTest::SetUp() {
    DatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    env_ = kv::Environment::createEnvironment();
    ASSERT_NE(env_, nullptr);
    conn_ = env_->createConnection(user_, password_, db_);
    ASSERT_NE(conn_, nullptr);
}

void StatementTest::TearDown() {
    resetClientControls();
    if (conn_) env_->terminateConnection(conn_);
    if (env_) kv::Environment::terminateEnvironment(env_);
    conn_ = nullptr;
    env_ = nullptr;
    EXPECT_TRUE(ledgerEmpty());
    removeFolder();
}

kv::Statement* StatementTest::make(const std::string& sql) {
    kv::Statement* s = conn_->createStatement(sql);
    EXPECT_NE(s, nullptr);
    return s;
}

void StatementTest::run(const std::string& sql) {
    kv::Statement* s = make(sql);
    try {
        s->execute();
    } catch (...) {
        conn_->terminateStatement(s);
        throw;
    }
    conn_->terminateStatement(s);
}

}  // namespace kvtest
