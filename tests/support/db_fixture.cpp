/*
 * Runs the admin program through the shell, reads database files through SQLite and gives database
 * tests their set-up and tear-down. The folder comes first because the database file lies in it,
 * then the user; ConnectedTest adds the environment and then the connection. Tear-down goes the
 * other way: connection, environment, ledger check, folder.
 */
#include "support/db_fixture.h"

#include <nuv/nuvtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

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
    // The 36 characters have indexes 0 to 35, so the remainder is always a valid one; the result
    // has 3 + 12 = 15 characters and no line break, as createUser sends it as one line.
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
    // Closing the pipe ends the program's input, and pclose then waits for it; an end by signal
    // gives -1 below.
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int runAdmin(const std::string& args) {
    std::string cmd = "'" + outDir() + "/nuvadmin' " + args + " >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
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
    // Outside the if because SQLite usually hands out a handle even when opening fails; closing a
    // null one does nothing.
    sqlite3_close_v2(h);
    return n;
}

DatabaseTest::DatabaseTest(std::string dirPrefix, std::string user, std::string createdAs)
    : user_(std::move(user)), dirPrefix_(std::move(dirPrefix)), createdAs_(std::move(createdAs)) {}

DatabaseTest::DatabaseTest(std::string dirPrefix)
    : dirPrefix_(std::move(dirPrefix)), memory_(true) {}

void DatabaseTest::SetUp() {
    ASSERT_TRUE(folder_.create(dirPrefix_));
    dir_ = folder_.path();
    if (memory_) {
        static int serial = 0;
        // With prefix "kv", process 812 and the first memory test this gives "memory:kv812_1"; the
        // process number and the serial keep names apart between and within test programs.
        db_ = "memory:" + dirPrefix_ + std::to_string(getpid()) + "_" + std::to_string(++serial);
    } else {
        db_ = folder_.file("test.db");
        password_ = randomPassword();
        ASSERT_EQ(createUser(db_, createdAs_, password_), 0);
    }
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
    nuvtest_session_flush_commits(1);
}

void DatabaseTest::removeFolder() { folder_.remove(); }

void ConnectedTest::SetUp() {
    DatabaseTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    env_ = kv::Environment::createEnvironment();
    ASSERT_NE(env_, nullptr);
    conn_ = env_->createConnection(user_, password_, db_);
    ASSERT_NE(conn_, nullptr);
}

void ConnectedTest::TearDown() {
    // Repeats the base tear-down instead of calling it, since the terminations must come between
    // its two steps. GoogleTest also runs this after a failed SetUp, hence the null tests.
    resetClientControls();
    if (conn_) env_->terminateConnection(conn_);
    if (env_) kv::Environment::terminateEnvironment(env_);
    conn_ = nullptr;
    env_ = nullptr;
    EXPECT_TRUE(ledgerEmpty());
    removeFolder();
}

kv::Statement* ConnectedTest::make(const std::string& sql) {
    kv::Statement* s = conn_->createStatement(sql);
    EXPECT_NE(s, nullptr);
    return s;
}

void ConnectedTest::run(const std::string& sql) {
    kv::Statement* s = make(sql);
    try {
        s->execute();
    } catch (...) {
        // Terminated before the rethrow, so a test that expects the error leaves no statement
        // open.
        conn_->terminateStatement(s);
        throw;
    }
    conn_->terminateStatement(s);
}

}  // namespace kvtest
