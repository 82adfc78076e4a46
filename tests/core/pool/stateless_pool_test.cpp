// Session pools through the library: threads sharing one pool, waits, tags,
// idle sessions, resizing and ending a pool with sessions out.
#include "pool_fixture.h"

#include "core/connection_impl.h"

#include <nuv/nuv.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kvtest {
namespace {

using SPool = kv::StatelessConnectionPool;

// The sizes go in the order maximum, minimum, increment: make(6, 2, 2) allows six sessions, opens
// two at once and grows by two. Each test ends the pools it makes, because the fixture's TearDown
// expects no live pool or session handle.
class StatelessPoolTest : public PoolTest {
protected:
    SPool* make(unsigned max, unsigned min, unsigned incr) {
        return env_->createStatelessConnectionPool(user_, password_, db_, max, min, incr);
    }
};

TEST_F(StatelessPoolTest, SixteenThreadsShareThePoolAndEveryCountIsRightAtTheEnd) {
    // Sixteen writers take turns at the lock: their commits are left to the
    // system to flush, so that a slow disk cannot make one wait past 5 s.
    nuvtest_session_flush_commits(0);
    SPool* pool = make(6, 2, 2);
    // The minimum of 2 is opened by the create itself, before any get, so two are open and none is
    // busy.
    EXPECT_EQ(counts(pool), (Counts{0, 2}));
    kv::Connection* c = pool->getConnection();
    run(c, "CREATE TABLE t(id INTEGER PRIMARY KEY, who INTEGER)");
    // The table has to be committed before the threads start, since their inserts run on other
    // sessions.
    c->commit();
    pool->releaseConnection(c);

    // Sixteen threads compete for at most six sessions, so a get can find none free and has to
    // wait for a release.
    constexpr int kThreads = 16, kRounds = 25;
    std::atomic<int> failures{0};
    std::atomic<unsigned> maxBusy{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                try {
                    kv::Connection* s = pool->getConnection();
                    unsigned busy = pool->getBusyConnections();
                    // Raises the shared maximum without a lock. When another thread changed it
                    // first, the failed exchange loads the new value into m and the test runs
                    // again: with busy 5 and m 3, a 4 stored meanwhile makes m 4 and the next try
                    // stores 5. The loop ends once busy is no longer above m.
                    for (unsigned m = maxBusy; busy > m && !maxBusy.compare_exchange_weak(m, busy);) {
                    }
                    run(s, "INSERT INTO t(who) VALUES (" + std::to_string(t) + ")");
                    s->commit();
                    pool->releaseConnection(s);
                } catch (const kv::SQLException& e) {
                    // An exception leaving a thread function would end the whole process, so it is
                    // counted and reported here, and the thread goes on with its next round.
                    ++failures;
                    ADD_FAILURE() << e.getMessage();
                }
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_LE(maxBusy.load(), 6u);
    // After the joins no session is out, so busy is exactly 0. How many stay open depends on how
    // the gets overlapped, hence a range from the minimum 2 to the maximum 6.
    EXPECT_EQ(pool->getBusyConnections(), 0u);
    EXPECT_LE(pool->getOpenConnections(), 6u);
    EXPECT_GE(pool->getOpenConnections(), 2u);
    // 16 threads with 25 rounds each make 400 rows; a lost or doubled commit would change the
    // count.
    EXPECT_EQ(countFrom(db_, "t"), kThreads * kRounds);
    env_->terminateStatelessConnectionPool(pool);
}

TEST_F(StatelessPoolTest, AGetOnAFullPoolWaitsForARelease_OrUntilTheTimeout_OrFailsAtOnce) {
    SPool* pool = make(1, 1, 1);
    // In seconds. The same setting limits the wait of a get here and the life of an idle session
    // in the idle test below.
    pool->setTimeOut(1);
    kv::Connection* held = pool->getConnection();

    // Ends by timeout.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([&] { pool->getConnection(); }), 40024);
    // The bound lies a little under the full second to leave room for timer differences, yet it is
    // far above what a get that did not wait would take.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));

    // Ends by a release from another thread.
    std::thread releaser([&] {
        // 200 ms is well inside the timeout of one second, so the get in the main thread is served
        // by this release and does not end in 40024.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pool->releaseConnection(held);
    });
    kv::Connection* got = nullptr;
    EXPECT_EQ(errorOf([&] { got = pool->getConnection(); }), 0);
    // The join comes before the ASSERT, which returns from the test on failure: destroying a
    // thread that is still joinable would end the process.
    releaser.join();
    ASSERT_NE(got, nullptr);

    // No wait: at once, and the pool stays usable.
    pool->setBusyOption(SPool::BUSY_NO_WAIT);
    EXPECT_EQ(pool->getBusyOption(), SPool::BUSY_NO_WAIT);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([&] { pool->getConnection(); }), 40024);
    // Half the timeout set above, so a get that waited the full second would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // The refused get left the counts alone: the one session is still out with its holder.
    EXPECT_EQ(counts(pool), (Counts{1, 1}));
    pool->releaseConnection(got);
    // Force get opens one above the maximum; it closes when it comes back.
    pool->setBusyOption(SPool::BUSY_FORCE_GET);
    kv::Connection* a = pool->getConnection();
    kv::Connection* b = pool->getConnection();
    EXPECT_EQ(counts(pool), (Counts{2, 2}));
    pool->releaseConnection(b);
    pool->releaseConnection(a);
    // Two were open with a maximum of 1, so one of them closed on its way back and the other stays
    // for the next get.
    EXPECT_EQ(counts(pool), (Counts{0, 1}));
    env_->terminateStatelessConnectionPool(pool);
}

TEST_F(StatelessPoolTest, TagsExactAnyAndUntaggedAndRetagOnRelease) {
    // The maximum of 3 leaves room for one more session beside the two tagged ones, which the
    // untagged cases below need.
    SPool* pool = make(3, 0, 1);
    kv::Connection* a = pool->getConnection();
    kv::Connection* b = pool->getConnection();
    EXPECT_EQ(a->getTag(), "");
    // The service context identifies the session behind a connection, so it can still be compared
    // when a later get returns the same session through another connection.
    NUVSvcCtx* aSvc = a->getNUVServiceContext();
    NUVSvcCtx* bSvc = b->getNUVServiceContext();
    pool->releaseConnection(a, "red");
    pool->releaseConnection(b, "blue");

    struct Case {
        const char* what;
        bool anyTag;
        std::string asked;
        std::string expectedTag;
        NUVSvcCtx* expectedSession;   // null: a session of its own
    } cases[] = {
        {"exact tag", false, "blue", "blue", bSvc},
        {"exact tag again", false, "red", "red", aSvc},
        {"unknown tag: an untagged or a new session", false, "green", "", nullptr},
        {"untagged", false, "", "", nullptr},
        {"any tag", true, "green", "*", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kv::Connection* s = c.anyTag ? pool->getAnyTaggedConnection(c.asked) : pool->getConnection(c.asked);
        // With any tag allowed, either tagged session is a right answer for "green", so the check
        // accepts both and does not compare the session.
        if (c.expectedTag == "*") {
            EXPECT_TRUE(s->getTag() == "red" || s->getTag() == "blue");
        } else {
            EXPECT_EQ(s->getTag(), c.expectedTag);
        }
        if (c.expectedSession) {
            EXPECT_EQ(s->getNUVServiceContext(), c.expectedSession);
        } else if (c.expectedTag != "*") {
            // A plain get that finds no match must not hand out the red or the blue session under
            // a tag the caller did not ask for. The empty tag checked above tells the caller that
            // the session needs setting up.
            EXPECT_NE(s->getNUVServiceContext(), aSvc);
            EXPECT_NE(s->getNUVServiceContext(), bSvc);
        }
        // Released with the tag it came with: the pool is as before.
        pool->releaseConnection(s, s->getTag());
    }
    // Retag: red becomes yellow.
    kv::Connection* r = pool->getConnection("red");
    pool->releaseConnection(r, "yellow");
    // Nothing carries "red" any more, so the get succeeds with an untagged session. That
    // connection is not given back, which is why the pool is ended by force on the next line.
    EXPECT_EQ(pool->getConnection("red")->getTag(), "");
    env_->terminateStatelessConnectionPool(pool, SPool::DESTROY_FORCE);
}

TEST_F(StatelessPoolTest, AGetOfAFreeSessionDoesNotOpenTheDatabase) {
    // Minimum and maximum are both 2, so both sessions are open before the file is moved away.
    SPool* pool = make(2, 2, 1);
    const std::string away = db_ + ".away";
    // With the file gone, only sessions already open can be handed out.
    ASSERT_EQ(std::rename(db_.c_str(), away.c_str()), 0);
    kv::Connection* a = pool->getConnection();
    kv::Connection* b = pool->getConnection();
    pool->releaseConnection(a);
    pool->releaseConnection(b);
    EXPECT_EQ(errorOf([&] { pool->setPoolSize(3, 3, 1); }), 40030);   // a new one needs the file
    // The failed growth from 2 to 3 sessions did not cost the pool the two it had.
    EXPECT_EQ(pool->getOpenConnections(), 2u);
    ASSERT_EQ(std::rename(away.c_str(), db_.c_str()), 0);
    env_->terminateStatelessConnectionPool(pool);
}

TEST_F(StatelessPoolTest, IdleSessionsCloseAfterTheTimeoutDownToTheMinimum) {
    SPool* pool = make(4, 1, 1);
    pool->setTimeOut(1);
    std::vector<kv::Connection*> out;
    for (int i = 0; i < 4; ++i) out.push_back(pool->getConnection());
    for (auto* c : out) pool->releaseConnection(c);
    // Right after the release none has been idle for a second, so all four are still open.
    EXPECT_EQ(counts(pool), (Counts{0, 4}));
    // 300 ms more than the timeout, so all four sessions are past it when the counts are read;
    // three close and the minimum of 1 keeps the last.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(counts(pool), (Counts{0, 1}));
    env_->terminateStatelessConnectionPool(pool);
}

TEST_F(StatelessPoolTest, ResizeUpAndDownWithSessionsOut) {
    SPool* pool = make(4, 0, 1);
    std::vector<kv::Connection*> out;
    for (int i = 0; i < 4; ++i) out.push_back(pool->getConnection());
    pool->setPoolSize(2, 1, 1);   // maximum 2 while 4 are out
    EXPECT_EQ(pool->getMaxConnections(), 2u);
    EXPECT_EQ(pool->getMinConnections(), 1u);
    // Lowering the maximum takes no session away from its holder: four stay busy and open, two
    // above the new limit.
    EXPECT_EQ(counts(pool), (Counts{4, 4}));
    for (auto* c : out) pool->releaseConnection(c);
    // The surplus closes as sessions come back. Two of the four remain, which is the new maximum
    // and not the minimum of 1.
    EXPECT_EQ(counts(pool), (Counts{0, 2}));
    pool->setPoolSize(6, 5, 2);   // the new minimum opens at once
    // Three sessions are added to the two already open. The minimum is met exactly: whole steps of
    // the increment 2 would have gone from 2 to 4 to 6.
    EXPECT_EQ(counts(pool), (Counts{0, 5}));
    EXPECT_EQ(pool->getIncrConnections(), 2u);
    env_->terminateStatelessConnectionPool(pool);
}

TEST_F(StatelessPoolTest, DestroyWithSessionsOutIsRefusedUnlessForced) {
    SPool* pool = make(2, 0, 1);
    kv::Connection* c = pool->getConnection();
    // The refusal comes while c is out and changes nothing, so c can still run a query and be
    // released below.
    EXPECT_EQ(errorOf([&] { env_->terminateStatelessConnectionPool(pool); }), 40090);
    // Still usable.
    EXPECT_EQ(queryInt(c, "SELECT 7"), 7);
    pool->releaseConnection(c);
    // Taken so that a session is out again, the same state that was refused above; with
    // DESTROY_FORCE the pool ends all the same.
    kv::Connection* d = pool->getConnection();
    env_->terminateStatelessConnectionPool(pool, SPool::DESTROY_FORCE);
    // The pool is gone once: a second terminate is refused without touching it.
    EXPECT_EQ(errorOf([&] { env_->terminateStatelessConnectionPool(pool); }), 32180);
    (void)d;   // its session ended with the pool, and the connection went with it
}

TEST_F(StatelessPoolTest, StatementCacheConnectionClassAndPurity) {
    SPool* pool = make(2, 0, 1);
    // Set before the first get. With a minimum of 0 no session is open yet, so the one opened next
    // starts with this cache size.
    pool->setStmtCacheSize(5);
    EXPECT_EQ(pool->getStmtCacheSize(), 5u);
    kv::Connection* c = pool->getConnection("A", kv::Connection::PURITY_SELF, "");
    EXPECT_EQ(c->getStmtCacheSize(), 5u);
    kv::Statement* s = c->createStatement("SELECT 1");
    // The statement goes into the session's cache when it is terminated, so the check for it has
    // to come after this line.
    c->terminateStatement(s);
    EXPECT_TRUE(c->isCached("SELECT 1", ""));
    NUVSvcCtx* first = c->getNUVServiceContext();
    pool->releaseConnection(c);
    // The same class gets the session back with its cache; another class
    // gets a session of its own; purity NEW never reuses one.
    kv::Connection* again = pool->getConnection("A", kv::Connection::PURITY_SELF, "");
    EXPECT_EQ(again->getNUVServiceContext(), first);
    EXPECT_TRUE(again->isCached("SELECT 1", ""));
    pool->releaseConnection(again);
    kv::Connection* other = pool->getConnection("B", kv::Connection::PURITY_SELF, "");
    EXPECT_NE(other->getNUVServiceContext(), first);
    pool->releaseConnection(other);
    kv::Connection* fresh = pool->getConnection("A", kv::Connection::PURITY_NEW, "");
    // An empty cache is the sign of a new session here: the reused session of class A would still
    // hold the statement.
    EXPECT_FALSE(fresh->isCached("SELECT 1", ""));
    pool->releaseConnection(fresh);
    // Classes A and B have each had a session and the maximum is 2, so the session made for
    // PURITY_NEW must not push the open count to 3.
    EXPECT_LE(pool->getOpenConnections(), 2u);
    env_->terminateStatelessConnectionPool(pool);
}

TEST_F(StatelessPoolTest, BadInputEndsInAClearErrorAndThePoolStaysUsable) {
    struct Size {
        const char* what;
        unsigned max, min, incr;
    } sizes[] = {
        {"min above max", 2, 3, 1},
        {"zero max", 0, 0, 1},
        {"no increment where growth is needed", 4, 1, 0},
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.what);
        // The sizes are refused by the create, so there is no pool to end. In the last case the
        // pool would have to grow from 1 to 4 in steps of 0.
        EXPECT_EQ(errorOf([&] { make(s.max, s.min, s.incr); }), 40092);
    }
    EXPECT_EQ(errorOf([&] {
                  // The cast passes a pool type value that the create refuses with 24300.
                  env_->createStatelessConnectionPool(user_, password_, db_, 2, 0, 1,
                                                      static_cast<SPool::PoolType>(0x11));
              }),
              24300);
    // The password is checked by the create even though a minimum of 0 asks for no open session,
    // so the error does not wait for the first get.
    EXPECT_EQ(errorOf([&] { env_->createStatelessConnectionPool(user_, "wrong", db_, 2, 0, 1); }),
              40005);

    SPool* pool = make(2, 0, 1);
    SPool* other = make(2, 0, 1);
    EXPECT_EQ(errorOf([&] { pool->setPoolSize(1, 2, 1); }), 40092);
    // A refused resize keeps the old sizes as a whole.
    EXPECT_EQ(pool->getMaxConnections(), 2u);
    EXPECT_EQ(errorOf([&] { pool->getConnection(std::string(300, 't')); }), 40027);
    kv::Connection* c = pool->getConnection();
    // A connection can go back only to the pool that gave it out. After the refusal c still counts
    // as busy in its own pool.
    EXPECT_EQ(errorOf([&] { other->releaseConnection(c); }), 32181);
    EXPECT_EQ(errorOf([&] { pool->releaseConnection(c, std::string(300, 't')); }), 40027);
    EXPECT_EQ(errorOf([&] { pool->getProxyConnection(""); }), 40027);
    // Neither the two refused releases nor the refused gets changed the counts: c is out and
    // nothing else is open.
    EXPECT_EQ(counts(pool), (Counts{1, 1}));
    pool->releaseConnection(c, "fine");
    EXPECT_EQ(counts(pool), (Counts{0, 1}));
    env_->terminateStatelessConnectionPool(other);
    env_->terminateStatelessConnectionPool(pool);
}

// Attribute 211 of an error handle is 0 only during a create, resize,
// destroy or release; a failing one leaves it 1 again.
TEST_F(StatelessPoolTest, AFailedCreateOrReleaseLeavesTheErrorHandleInUse) {
    // Starting from 7, a value that is neither 0 nor 1, shows whether the attribute call wrote its
    // result.
    auto inUse = [](NUVError* err) {
        ub1 v = 7;
        EXPECT_EQ(NUVAttrGet(err, NUV_HTYPE_ERROR, &v, nullptr, NUV_ATTR_IN_USE, err), 0);
        return v;
    };
    // A create reports through the environment's error handle, while the release further down is
    // checked on the connection's own handle.
    NUVError* envErr = env_->getNUVError();
    // Makes the next pool create fail with -1 and error 40027, although its arguments are good.
    nuvtest_fault_next("NUVSessionPoolCreate", -1, 40027);
    EXPECT_EQ(errorOf([&] { make(2, 0, 1); }), 40027);
    EXPECT_EQ(inUse(envErr), 1);
    SPool* pool = make(2, 0, 1);
    kv::Connection* c = pool->getConnection();
    nuvtest_fault_next("NUVSessionRelease", -1, 40027);
    EXPECT_EQ(errorOf([&] { pool->releaseConnection(c); }), 40027);
    // The connection is still the caller's: its handle is in ordinary use.
    EXPECT_EQ(inUse(static_cast<kv::ConnectionImpl*>(c)->getNUVError()), 1);
    // The fault applied to one call, so the same release now succeeds and the session returns to
    // the pool.
    pool->releaseConnection(c);
    EXPECT_EQ(counts(pool), (Counts{0, 1}));
    env_->terminateStatelessConnectionPool(pool);
}

TEST_F(StatelessPoolTest, AWideEnvironmentsPoolTakesAndGivesUTF16Texts) {
    kv::Environment* wide = kv::Environment::createEnvironment("VESKUTF16", "VESKUTF16");
    // Widens each byte to one UTF-16 unit, which is right for ASCII text such as the names and
    // tags used here.
    auto u = [](const std::string& s) { return kv::UString(s.begin(), s.end()); };
    SPool* pool = wide->createStatelessConnectionPool(u(user_), u(password_), u(db_), 2, 1, 1,
                                                      SPool::POOLTYPE_PLAIN);
    EXPECT_EQ(pool->getOpenConnections(), 1u);
    kv::Connection* c = pool->getConnection(u("tag"));
    pool->releaseConnection(c, u("wide"));
    kv::Connection* d = pool->getConnection(u("wide"));
    // The tag comes back as a byte string, so its size counts bytes: four characters of two bytes
    // each.
    EXPECT_EQ(d->getTag().size(), 8u);   // "wide" in UTF-16 bytes
    pool->releaseConnection(d);
    // The fixture ends only env_, so this environment has to be ended here, after its pool.
    wide->terminateStatelessConnectionPool(pool);
    kv::Environment::terminateEnvironment(wide);
}

}  // namespace
}  // namespace kvtest
