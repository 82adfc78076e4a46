// What a session committed survives the end of its process; what it did
// not commit does not.
#include "session_fixture.h"

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {
namespace {

using DurabilityTest = SessionTest;

TEST_F(DurabilityTest, CommittedRowsSurviveAKilledProcess) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        kv::Environment* env = kv::Environment::createEnvironment();
        kv::Connection* c = env->createConnection(user_, password_, db_);
        if (execute(c, "CREATE TABLE t(x INTEGER)") != 0) _exit(3);
        if (execute(c, "INSERT INTO t VALUES (1)") != 0) _exit(3);
        c->commit();
        if (execute(c, "INSERT INTO t VALUES (2)") != 0) _exit(3);
        // Dies with the second row uncommitted and nothing closed.
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    EXPECT_EQ(countRows(db_, "t"), 1);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

TEST_F(DurabilityTest, SessionsOnSeveralThreadsWorkAtOnce) {
    constexpr int kThreads = 4;
    std::vector<std::string> dbs;
    for (int i = 0; i < kThreads; ++i) {
        dbs.push_back(dir_ + "/t" + std::to_string(i) + ".db");
        ASSERT_EQ(createUser(dbs.back(), "alice", password_), 0);
    }
    kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::MODE_THREADED);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            try {
                for (int round = 0; round < 5; ++round) {
                    kv::Connection* c = env->createConnection(user_, password_, dbs[i]);
                    if (execute(c, "CREATE TABLE IF NOT EXISTS t(x INTEGER)") != 0 ||
                        execute(c, "INSERT INTO t VALUES (1)") != 0)
                        ++failures;
                    c->commit();
                    env->terminateConnection(c);
                }
            } catch (const kv::SQLException&) {
                ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    kv::Environment::terminateEnvironment(env);
    EXPECT_EQ(failures.load(), 0);
    for (const auto& db : dbs) EXPECT_EQ(countRows(db, "t"), 5);
    EXPECT_TRUE(ledgerEmpty());
}

}  // namespace
}  // namespace kvtest
