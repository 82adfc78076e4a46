// Waits: ended by a commit of another session, by a timeout, and by an
// enqueue from another process; two consumers never share a message.
#include "aq/aq_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace kvtest {
namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST_F(QueueTest, AWaitEndsWhenAnotherSessionCommits) {
    std::string got;
    Clock::time_point received;
    std::thread consumer([&] {
        aq::Consumer c(b_, "q");
        c.setWaitTime(aq::Consumer::DEQ_WAIT_FOREVER);
        got = textOf(c.receive(aq::Message::PAYLOAD_RAW));
        received = Clock::now();
        b_->commit();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    put(a_, "q", "wake up");
    a_->commit();
    auto committed = Clock::now();
    consumer.join();
    EXPECT_EQ(got, "wake up");
    // Woken by the commit, not by polling: the window runs from the end of
    // the producer's commit to the end of the receive, so the disk's flush
    // of either commit is not in it.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(received - committed).count(),
              150);
    EXPECT_EQ(left("Q"), 0);
}

TEST_F(QueueTest, AWaitEndsAtItsTimeout) {
    aq::Consumer c(b_, "q");
    c.setWaitTime(1);
    auto start = Clock::now();
    EXPECT_EQ(errorOf([&] { c.receive(aq::Message::PAYLOAD_RAW); }), 40018);
    // The client and the test read different clocks in whole milliseconds.
    EXPECT_GE(msSince(start), 990);
    c.setWaitTime(aq::Consumer::DEQ_NO_WAIT);
    start = Clock::now();
    EXPECT_EQ(errorOf([&] { c.receive(aq::Message::PAYLOAD_RAW); }), 40018);
    EXPECT_LT(msSince(start), 500);
}

TEST_F(QueueTest, AnEnqueueFromAnotherProcessEndsAWait) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        try {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::OBJECT);
            kv::Connection* c = env->createConnection(user_, password_, db_);
            {
                aq::Producer p(c, "q");
                aq::Message m(env);
                std::string text = "from afar";
                m.setBytes(kv::Bytes(reinterpret_cast<unsigned char*>(text.data()),
                                     static_cast<unsigned>(text.size()), 0, env));
                p.send(m);
            }
            c->commit();
            env->terminateConnection(c);
            kv::Environment::terminateEnvironment(env);
            status = 0;
        } catch (...) {
        }
        _exit(status);
    }
    aq::Consumer c(b_, "q");
    c.setWaitTime(10);
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "from afar");
    b_->commit();
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(left("Q"), 0);
}

// A consumer in another process takes from the same queue at the same
// time: their claims meet in the claims database, and each message goes
// to one of them.
TEST_F(QueueTest, ConsumersOfTwoProcessesNeverShareAMessage) {
    constexpr int kCount = 600;
    for (int i = 0; i < kCount; ++i) put(a_, "q", std::to_string(i));
    a_->commit();
    // Takes what the queue holds, committing every ten messages.
    auto drain = [&](kv::Connection* conn) {
        std::vector<std::string> got;
        aq::Consumer c(conn, "q");
        c.setWaitTime(0);
        for (;;) {
            try {
                got.push_back(textOf(c.receive(aq::Message::PAYLOAD_RAW)));
                if (got.size() % 10 == 0) conn->commit();
            } catch (const kv::SQLException& e) {
                if (e.getErrorCode() != 40018) throw;
                break;
            }
        }
        conn->commit();
        return got;
    };
    int ready[2];
    int results[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(results), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        try {
            kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::OBJECT);
            kv::Connection* c = env->createConnection(user_, password_, db_);
            if (write(ready[1], "r", 1) == 1) {
                std::string out;
                for (const std::string& text : drain(c)) out += text + "\n";
                if (write(results[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()))
                    status = 0;
            }
            env->terminateConnection(c);
            kv::Environment::terminateEnvironment(env);
        } catch (...) {
            status = 1;
        }
        _exit(status);
    }
    close(ready[1]);
    close(results[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    std::vector<std::string> mine = drain(b_);
    std::string theirs;
    char buf[4096];
    for (ssize_t n; (n = read(results[0], buf, sizeof buf)) > 0;) theirs.append(buf, static_cast<std::size_t>(n));
    close(ready[0]);
    close(results[0]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::set<std::string> all(mine.begin(), mine.end());
    std::size_t total = mine.size();
    for (std::size_t at = 0, nl; (nl = theirs.find('\n', at)) != std::string::npos; at = nl + 1) {
        all.insert(theirs.substr(at, nl - at));
        ++total;
    }
    EXPECT_EQ(total, static_cast<std::size_t>(kCount));
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kCount));
    EXPECT_GT(mine.size(), 0u) << "the two took at the same time";
    EXPECT_EQ(left("Q"), 0);
}

TEST_F(QueueTest, TwoConsumersNeverShareAMessage) {
    constexpr int kCount = 200;
    // All messages there before the consumers start, or put while they take
    // them (a consumer then commits removals while the other claims).
    for (bool meanwhile : {false, true}) {
        SCOPED_TRACE(meanwhile ? "put meanwhile" : "put before");
        kv::Connection* producer = connect();
        extra_.push_back(producer);
        auto produce = [&] {
            for (int i = 0; i < kCount; ++i) {
                put(producer, "q", std::to_string(i));
                if (i % 7 == 6) producer->commit();
            }
            producer->commit();
        };
        if (!meanwhile) produce();
        kv::Connection* c1 = connect();
        kv::Connection* c2 = connect();
        extra_.push_back(c1);
        extra_.push_back(c2);
        std::vector<std::string> seen[2];
        std::atomic<int> taken{0};
        auto drain = [&](kv::Connection* conn, std::vector<std::string>* out) {
            aq::Consumer c(conn, "q");
            c.setWaitTime(meanwhile ? 1 : 0);
            while (taken < kCount) {
                try {
                    out->push_back(textOf(c.receive(aq::Message::PAYLOAD_RAW)));
                    if (out->size() % 10 == 0) conn->commit();
                    ++taken;
                } catch (const kv::SQLException& e) {
                    if (e.getErrorCode() != 40018) ADD_FAILURE() << e.getMessage();
                    break;
                }
            }
            conn->commit();
        };
        std::thread p;
        if (meanwhile) p = std::thread(produce);
        std::thread t1(drain, c1, &seen[0]);
        std::thread t2(drain, c2, &seen[1]);
        if (p.joinable()) p.join();
        t1.join();
        t2.join();
        std::set<std::string> all(seen[0].begin(), seen[0].end());
        all.insert(seen[1].begin(), seen[1].end());
        EXPECT_EQ(seen[0].size() + seen[1].size(), static_cast<std::size_t>(kCount));
        EXPECT_EQ(all.size(), static_cast<std::size_t>(kCount));
        EXPECT_EQ(left("Q"), 0);
    }
}

}  // namespace
}  // namespace kvtest
