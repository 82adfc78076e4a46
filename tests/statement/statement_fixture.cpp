#include "statement_fixture.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/wait.h>

namespace kvtest {

namespace {

std::string outDir() {
    if (const char* d = std::getenv("KESVESK_TEST_OUT")) return d;
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

std::string randomPassword() {
    std::random_device rd;
    std::string s = "pw-";
    for (int i = 0; i < 12; ++i) s += "abcdefghijklmnopqrstuvwxyz0123456789"[rd() % 36];
    return s;
}

int createUser(const std::string& db, const std::string& user, const std::string& password) {
    std::string cmd = "'" + outDir() + "/nuvadmin' create-user --cost=min '" + db + "' '" + user +
                      "' >/dev/null";
    FILE* p = popen(cmd.c_str(), "w");
    if (!p) return -1;
    std::fprintf(p, "%s\n", password.c_str());
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

long long committedRows(const std::string& db, const std::string& table) {
    sqlite3* h = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        std::string sql = "SELECT count(*) FROM \"" + table + "\"";
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(h);
    return n;
}

int errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const kv::SQLException& e) {
        return e.getErrorCode();
    }
    return 0;
}

void StatementTest::SetUp() {
    char tmpl[] = "/tmp/kvstmtXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    db_ = dir_ + "/test.db";
    password_ = randomPassword();
    ASSERT_EQ(createUser(db_, user_, password_), 0);
    nuvtest_fault_clear();
    nuvtest_journal_enable(0);
    nuvtest_journal_clear();
    env_ = kv::Environment::createEnvironment();
    ASSERT_NE(env_, nullptr);
    conn_ = env_->createConnection(user_, password_, db_);
    ASSERT_NE(conn_, nullptr);
}

void StatementTest::TearDown() {
    nuvtest_fault_clear();
    nuvtest_journal_enable(0);
    if (conn_) env_->terminateConnection(conn_);
    if (env_) kv::Environment::terminateEnvironment(env_);
    conn_ = nullptr;
    env_ = nullptr;
    EXPECT_TRUE(ledgerEmpty());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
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

::testing::AssertionResult ledgerEmpty() {
    if (nuvtest_live_handles(0) == 0 && nuvtest_live_descriptors(0) == 0 &&
        nuvtest_live_objects() == 0 && nuvtest_live_heap_blocks() == 0)
        return ::testing::AssertionSuccess();
    char buf[4096];
    nuvtest_ledger_report(buf, sizeof buf);
    return ::testing::AssertionFailure() << "still live:\n" << buf;
}

}  // namespace kvtest
