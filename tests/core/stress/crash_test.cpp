// A child process commits rows, one at a time and in 1,000-row array
// inserts, and reports each commit to its parent, which kills it with
// SIGKILL at a random moment.  After every kill the database must be intact,
// every reported row must be there, and no array insert may be partial.
#include "support/db_fixture.h"

#include <kestiv/vesk/vesk.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {
namespace {

namespace kv = kestiv::vesk;

constexpr int kKills = 20;
constexpr int kBatchRows = 1000;

class CrashTest : public ConnectedTest {
protected:
    CrashTest() : ConnectedTest("kvcrash", "alice", "alice") {}
};

// The child: round r writes single rows with ids r*10^7 + k and batches
// numbered r*10^4 + k, alternating, and reports "S id" or "B batch" on fd
// once the commit has returned.  Never returns.
[[noreturn]] void commitForever(const std::string& db, const std::string& user,
                                const std::string& password, int round, int fd) {
    try {
        kv::Environment* env = kv::Environment::createEnvironment();
        kv::Connection* c = env->createConnection(user, password, db);
        kv::Statement* one = c->createStatement("INSERT INTO t(id, batch) VALUES (:1, NULL)");
        kv::Statement* many = c->createStatement("INSERT INTO t(id, batch) VALUES (:1, :2)");
        many->setMaxIterations(kBatchRows);
        long long id = static_cast<long long>(round) * 10000000;
        int batch = round * 10000;
        char line[64];
        for (;;) {
            one->setInt(1, static_cast<int>(++id));
            one->executeUpdate();
            c->commit();
            int n = std::snprintf(line, sizeof line, "S %lld\n", id);
            if (write(fd, line, n) != n) _exit(5);

            ++batch;
            for (int k = 0; k < kBatchRows; ++k) {
                many->setInt(1, static_cast<int>(++id));
                many->setInt(2, batch);
                if (k + 1 < kBatchRows) many->addIteration();
            }
            many->executeUpdate();
            c->commit();
            n = std::snprintf(line, sizeof line, "B %d\n", batch);
            if (write(fd, line, n) != n) _exit(5);
        }
    } catch (const kv::SQLException& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        _exit(3);
    }
}

// Reads the child's reports for about `ms` milliseconds.
void collect(int fd, int ms, std::set<long long>& singles, std::set<int>& batches,
             std::string& pending) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line[0] == 'S') singles.insert(std::stoll(line.substr(2)));
            if (line[0] == 'B') batches.insert(std::stoi(line.substr(2)));
        }
    }
}

TEST_F(CrashTest, KilledWritersLoseNoCommittedRowAndLeaveNoPartialArrayInsert) {
    run("CREATE TABLE t(id INTEGER, batch INTEGER)");
    conn_->commit();
    std::mt19937 rng(std::random_device{}());
    std::set<long long> singles;
    std::set<int> batches;
    for (int round = 1; round <= kKills; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            commitForever(db_, user_, password_, round, fds[1]);
        }
        close(fds[1]);
        std::string pending;
        collect(fds[0], 20 + static_cast<int>(rng() % 180), singles, batches, pending);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Reports written before the kill are still in the pipe.
        collect(fds[0], 50, singles, batches, pending);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);
    }
    ASSERT_FALSE(singles.empty());
    ASSERT_FALSE(batches.empty());

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);

    // Every row in the file, read once: id -> batch (0 for single rows).
    std::map<long long, long long> ids;
    std::map<long long, int> batchRows;
    size_t duplicates = 0;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT id, coalesce(batch, 0) FROM t", -1, &st, nullptr),
              SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) {
        long long id = sqlite3_column_int64(st, 0), b = sqlite3_column_int64(st, 1);
        if (!ids.emplace(id, b).second) ++duplicates;
        if (b != 0) ++batchRows[b];
    }
    sqlite3_finalize(st);
    EXPECT_EQ(duplicates, 0u);
    for (long long id : singles) EXPECT_EQ(ids.count(id), 1u) << "reported row " << id;
    for (int b : batches) EXPECT_EQ(batchRows[b], kBatchRows) << "reported batch " << b;
    // Every batch in the file is whole, reported or not.
    for (const auto& [b, n] : batchRows) EXPECT_EQ(n, kBatchRows) << "batch " << b;
    sqlite3_close(db);
}

}  // namespace
}  // namespace kvtest
