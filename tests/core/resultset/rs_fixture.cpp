/*
 * Gives each result-set test an in-memory database of its own. SetUp builds a scratch directory,
 * an environment and a connection in that order, and TearDown ends the connection, then the
 * environment, then checks the ledger. The helpers fill tables through conn_ or count the client
 * calls a piece of code makes.
 */
#include "rs_fixture.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace kvtest {

int errorOf(const std::function<void()>& fn) {
    // Only SQLException is turned into a code; other exceptions pass through to the caller. The 0
    // returned at the end means nothing was thrown.
    try {
        fn();
    } catch (const kv::SQLException& e) {
        return e.getErrorCode();
    }
    return 0;
}

void ResultSetTest::SetUp() {
    char tmpl[] = "/tmp/kv_rs_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // A database of this process only, without users.
    static int serial = 0;
    // The process id separates parallel test processes and serial separates tests in one process,
    // so two tests never share a name.
    db_ = "memory:rs" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    env_ = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
    ASSERT_NE(env_, nullptr);
    conn_ = env_->createConnection("", "", db_);
    ASSERT_NE(conn_, nullptr);
}

void ResultSetTest::TearDown() {
    // The null checks matter because TearDown also runs after an ASSERT in SetUp has failed.
    if (conn_) env_->terminateConnection(conn_);
    if (env_) kv::Environment::terminateEnvironment(env_);
    conn_ = nullptr;
    env_ = nullptr;
    EXPECT_TRUE(ledgerEmpty());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void ResultSetTest::run(const std::string& sql) {
    kv::Statement* s = conn_->createStatement(sql);
    s->executeUpdate();
    conn_->terminateStatement(s);
}

void ResultSetTest::makeRows(int n) {
    run("CREATE TABLE t(i INTEGER, s VARCHAR(20), d BINARY_DOUBLE)");
    kv::Statement* s = conn_->createStatement("INSERT INTO t VALUES (:1, :2, :3)");
    for (int k = 1; k <= n; ++k) {
        s->setInt(1, k);
        s->setString(2, "row " + std::to_string(k));
        s->setDouble(3, k / 4.0);
        s->executeUpdate();
    }
    conn_->terminateStatement(s);
    conn_->commit();
}

std::size_t ResultSetTest::fetchCallsDuring(const std::function<void()>& body) {
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    body();
    nuvtest_journal_enable(0);
    return nuvtest_journal_calls("NUVStmtFetch");
}

::testing::AssertionResult ledgerEmpty() {
    if (nuvtest_live_handles(0) == 0 && nuvtest_live_descriptors(0) == 0 &&
        nuvtest_live_heap_blocks() == 0)
        return ::testing::AssertionSuccess();
    char buf[4096] = {};
    nuvtest_ledger_report(buf, sizeof buf);
    return ::testing::AssertionFailure() << "client objects left: " << buf;
}

}  // namespace kvtest
