// Sessions on many threads at once against one database file: sixteen
// threads each with an environment of its own, and one threaded environment
// shared by sixteen connections, inserting, querying, committing and
// cancelling.  Built under ThreadSanitizer by the tsan preset as well.
#include "support/db_fixture.h"
#include "support/sql_error.h"

#include <kestiv/vesk/vesk.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {
namespace {

namespace kv = kestiv::vesk;

constexpr int kThreads = 16;
constexpr int kRounds = 10;

// Tear-down checks that the ledger is empty once the fixture's own
// connection is gone too.
class ThreadsTest : public ConnectedTest {
protected:
    ThreadsTest() : ConnectedTest("kvthreads", "alice", "alice") {}

    void SetUp() override {
        ConnectedTest::SetUp();
        if (HasFatalFailure()) return;
        run("CREATE TABLE t(worker INTEGER, k INTEGER, v VARCHAR2(20))");
        conn_->commit();
        // The workers' sessions do not wait for their commits to reach the
        // disk.  Their writes take turns: a session waits for the commits
        // of every other one ahead of it, and on a loaded machine a flush
        // has taken close to a second, so sixteen of them would outlast
        // the 5 s a session waits for a lock however well the sessions
        // behave.  What is tested here, every write going through and
        // every count right, does not depend on the flush.
        nuvtest_session_flush_commits(0);
    }

    // One worker's rounds: insert a row, read back its own rows, commit.
    static void work(kv::Connection* c, int worker, std::atomic<int>& failures) {
        try {
            kv::Statement* ins = c->createStatement("INSERT INTO t VALUES (:1, :2, :3)");
            kv::Statement* sel = c->createStatement("SELECT count(*), max(k) FROM t WHERE worker = :1");
            for (int k = 1; k <= kRounds; ++k) {
                ins->setInt(1, worker);
                ins->setInt(2, k);
                ins->setString(3, "w" + std::to_string(worker));
                ins->executeUpdate();
                sel->setInt(1, worker);
                kv::ResultSet* rs = sel->executeQuery();
                if (rs->next() != kv::ResultSet::ROW_READY || rs->getInt(1) != k || rs->getInt(2) != k)
                    ++failures;
                sel->closeResultSet(rs);
                c->commit();
            }
            c->terminateStatement(sel);
            c->terminateStatement(ins);
        } catch (const kv::SQLException& e) {
            ADD_FAILURE() << "worker " << worker << ": " << e.what();
            ++failures;
        }
    }

    long long rows() { return countFrom(db_, "t"); }
};

TEST_F(ThreadsTest, SixteenEnvironmentsOnSixteenThreads) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w) {
        threads.emplace_back([&, w] {
            kv::Environment* env = kv::Environment::createEnvironment();
            kv::Connection* c = env->createConnection(user_, password_, db_);
            work(c, w, failures);
            env->terminateConnection(c);
            kv::Environment::terminateEnvironment(env);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rows(), kThreads * kRounds);
}

TEST_F(ThreadsTest, OneThreadedEnvironmentSharedBySixteenConnections) {
    kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::THREADED_MUTEXED);
    std::vector<kv::Connection*> conns;
    for (int w = 0; w < kThreads; ++w) conns.push_back(env->createConnection(user_, password_, db_));

    // One more connection runs a query that would take minutes; another
    // thread cancels it, and the session is usable afterwards.
    kv::Connection* longRunner = env->createConnection(user_, password_, db_);
    // A cancel reaches only a call that is running: it is repeated until
    // the query has ended, however late the query starts.
    std::atomic<bool> ended{false};
    std::thread canceller([&] {
        while (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            longRunner->cancel();
        }
    });
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w)
        threads.emplace_back([&, w] { work(conns[w], w, failures); });

    kv::Statement* s = longRunner->createStatement(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000000) "
        "SELECT count(*) FROM n");
    bool refused = false;
    try {
        kv::ResultSet* rs = s->executeQuery();
        rs->next();
        s->closeResultSet(rs);
    } catch (const kv::SQLException&) {
        refused = true;
    }
    ended = true;
    canceller.join();
    EXPECT_TRUE(refused) << "the long query ended without the cancel";
    s->setSQL("SELECT count(*) FROM t");
    kv::ResultSet* rs = s->executeQuery();
    EXPECT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    s->closeResultSet(rs);
    longRunner->terminateStatement(s);

    for (auto& t : threads) t.join();
    for (kv::Connection* c : conns) env->terminateConnection(c);
    env->terminateConnection(longRunner);
    kv::Environment::terminateEnvironment(env);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rows(), kThreads * kRounds);
}

// A transaction that reads and then writes waits for other writers, as a
// write does, instead of failing because its read came first.
TEST_F(ThreadsTest, AReadThenAWriteWaitsForOtherWriters) {
    kv::Connection* other = env_->createConnection(user_, password_, db_);
    kv::Statement* read = conn_->createStatement("SELECT count(*) FROM t");
    kv::ResultSet* rs = read->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    read->closeResultSet(rs);
    // Another session writes and commits after this one has read.
    kv::Statement* w = other->createStatement("INSERT INTO t VALUES (100, 1, 'other')");
    w->executeUpdate();
    other->commit();
    other->terminateStatement(w);
    env_->terminateConnection(other);
    kv::Statement* ins = conn_->createStatement("INSERT INTO t VALUES (101, 1, 'reader')");
    EXPECT_EQ(errorOf([&] { ins->executeUpdate(); }), 0);
    conn_->commit();
    conn_->terminateStatement(ins);
    conn_->terminateStatement(read);
    EXPECT_EQ(rows(), 2);

    // Many such transactions at once: every one of them goes through.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 8; ++w) {
        threads.emplace_back([&, w] {
            kv::Environment* env = kv::Environment::createEnvironment();
            kv::Connection* c = env->createConnection(user_, password_, db_);
            try {
                kv::Statement* q = c->createStatement("SELECT count(*) FROM t WHERE worker = :1");
                kv::Statement* i = c->createStatement("INSERT INTO t VALUES (:1, :2, 'rw')");
                for (int k = 1; k <= kRounds; ++k) {
                    q->setInt(1, w);
                    kv::ResultSet* r = q->executeQuery();
                    int seen = r->next() == kv::ResultSet::ROW_READY ? r->getInt(1) : -1;
                    q->closeResultSet(r);
                    i->setInt(1, w);
                    i->setInt(2, seen + 1);
                    i->executeUpdate();
                    c->commit();
                }
                c->terminateStatement(i);
                c->terminateStatement(q);
            } catch (const kv::SQLException& e) {
                ADD_FAILURE() << "worker " << w << ": " << e.what();
                ++failures;
            }
            env->terminateConnection(c);
            kv::Environment::terminateEnvironment(env);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rows(), 2 + 8 * kRounds);
}

}  // namespace
}  // namespace kvtest
