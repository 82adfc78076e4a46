#include "session_fixture.h"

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
    // Run by hand: nuvadmin sits beside the test program.
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}
std::string randomText() {
    std::random_device rd;
    std::string s = "pw-";
    for (int i = 0; i < 12; ++i) s += "abcdefghijklmnopqrstuvwxyz0123456789"[rd() % 36];
    return s;
}
}  // namespace

int createUser(const std::string& db, const std::string& user, const std::string& password) {
    std::string cmd = "'" + outDir() + "/nuvadmin' create-user --cost=min '" + db + "' '" + user +
                      "' >/dev/null";
    FILE* p = popen(cmd.c_str(), "w");
    if (!p) return -1;
    std::fprintf(p, "%s\n", password.c_str());
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

long long countRows(const std::string& db, const std::string& table) {
    sqlite3* h = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        std::string sql = "SELECT count(*) FROM " + table;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(h);
    return n;
}

void SessionTest::SetUp() {
    char tmpl[] = "/tmp/kvsessionXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    db_ = dir_ + "/test.db";
    password_ = randomText();
    ASSERT_EQ(createUser(db_, "Alice", password_), 0);
    nuvtest_fault_clear();
    nuvtest_journal_enable(0);
    nuvtest_journal_clear();
    nuvtest_session_effective_user(nullptr);
}

void SessionTest::TearDown() {
    nuvtest_fault_clear();
    nuvtest_journal_enable(0);
    nuvtest_session_effective_user(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

::testing::AssertionResult ledgerEmpty() {
    if (nuvtest_live_handles(0) == 0 && nuvtest_live_descriptors(0) == 0 &&
        nuvtest_live_objects() == 0 && nuvtest_live_heap_blocks() == 0)
        return ::testing::AssertionSuccess();
    char buf[4096];
    nuvtest_ledger_report(buf, sizeof buf);
    return ::testing::AssertionFailure() << "still live:\n" << buf;
}

kv::ConnectionImpl* impl(kv::Connection* c) { return static_cast<kv::ConnectionImpl*>(c); }

int execute(kv::Connection* c, const std::string& sql) {
    kv::ConnectionImpl* ci = impl(c);
    NUVStmt* stmt = nullptr;
    if (NUVHandleAlloc(ci->getNUVEnvironment(), reinterpret_cast<void**>(&stmt), 4, 0, nullptr) != 0)
        return -2;
    int st = NUVStmtPrepare(stmt, ci->getNUVError(), reinterpret_cast<const ntext*>(sql.data()),
                            static_cast<ub4>(sql.size()), 1, 0);
    if (st == 0)
        st = NUVStmtExecute(c->getNUVServiceContext(), stmt, ci->getNUVError(), 1, 0, nullptr,
                            nullptr, 0);
    NUVHandleFree(stmt, 4);
    return st;
}

}  // namespace kvtest
