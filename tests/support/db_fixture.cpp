#include "support/db_fixture.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace kvtest {

namespace {

std::string outDir() {
    if (const char* d = std::getenv("KESVESK_TEST_OUT")) return d;
    // Run by hand: nuvadmin sits beside the test program.
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

std::string randomPassword() {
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

long long countFrom(const std::string& db, const std::string& from) {
    sqlite3* h = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        std::string sql = "SELECT count(*) FROM " + from;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(h);
    return n;
}

::testing::AssertionResult ledgerEmpty() {
    if (nuvtest_live_handles(0) == 0 && nuvtest_live_descriptors(0) == 0 &&
        nuvtest_live_objects() == 0 && nuvtest_live_heap_blocks() == 0)
        return ::testing::AssertionSuccess();
    char buf[4096];
    nuvtest_ledger_report(buf, sizeof buf);
    return ::testing::AssertionFailure() << "still live:\n" << buf;
}

DatabaseTest::DatabaseTest(std::string dirPrefix, std::string user, std::string createdAs)
    : user_(std::move(user)), dirPrefix_(std::move(dirPrefix)), createdAs_(std::move(createdAs)) {}

void DatabaseTest::SetUp() {
    std::string pattern = "/tmp/" + dirPrefix_ + "XXXXXX";
    std::vector<char> tmpl(pattern.begin(), pattern.end());
    tmpl.push_back('\0');
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl.data();
    db_ = dir_ + "/test.db";
    password_ = randomPassword();
    ASSERT_EQ(createUser(db_, createdAs_, password_), 0);
    resetClientControls();
    nuvtest_journal_clear();
}

void DatabaseTest::TearDown() {
    resetClientControls();
    removeFolder();
}

void DatabaseTest::resetClientControls() {
    nuvtest_fault_clear();
    nuvtest_journal_enable(0);
}

void DatabaseTest::removeFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace kvtest
