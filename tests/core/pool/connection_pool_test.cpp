// Connection pools and proxy sessions through the library.
#include "pool_fixture.h"

#include <nuv/nuv.h>

#include <atomic>
#include <functional>
#include <thread>

namespace kvtest {
namespace {

using SPool = kv::StatelessConnectionPool;

class ConnectionPoolTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        ASSERT_EQ(createUser(db_, "bob", "bob-pw"), 0);
    }
};

TEST_F(ConnectionPoolTest, SixteenThreadsLogInThroughThePoolAndCountsEndRight) {
    // Sixteen writers take turns at the lock: their commits are left to the
    // system to flush, so that a slow disk cannot make one wait past 5 s.
    nuvtest_session_flush_commits(0);
    kv::ConnectionPool* pool = env_->createConnectionPool(user_, password_, db_, 1, 4, 1);
    EXPECT_EQ(counts(pool), (Counts{0, 1}));
    EXPECT_EQ(pool->getPoolName().rfind("cpool:", 0), 0u);
    kv::Connection* c = pool->createConnection(user_, password_);
    run(c, "CREATE TABLE t(id INTEGER PRIMARY KEY, who TEXT)");
    c->commit();
    pool->terminateConnection(c);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                try {
                    const bool asBob = (t + i) % 2 == 0;
                    kv::Connection* s = asBob ? pool->createConnection("bob", "bob-pw")
                                              : pool->createConnection(user_, password_);
                    run(s, std::string("INSERT INTO t(who) VALUES ('") + (asBob ? "bob" : "alice") + "')");
                    s->commit();
                    pool->terminateConnection(s);
                } catch (const kv::SQLException& e) {
                    ++failures;
                    ADD_FAILURE() << e.getMessage();
                }
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(pool->getBusyConnections(), 0u);
    EXPECT_LE(pool->getOpenConnections(), 4u);
    EXPECT_EQ(countFrom(db_, "t"), 160);
    EXPECT_EQ(countFrom(db_, "t WHERE who = 'bob'"), 80);
    env_->terminateConnectionPool(pool);
}

TEST_F(ConnectionPoolTest, ALoginThroughThePoolIsChecked_AndErrorOnBusyFailsAtOnce) {
    kv::ConnectionPool* pool = env_->createConnectionPool(user_, password_, db_, 0, 1, 1);
    EXPECT_EQ(errorOf([&] { pool->createConnection("bob", "wrong"); }), 40005);
    EXPECT_EQ(counts(pool), (Counts{0, 0}));
    kv::Connection* c = pool->createConnection("bob", "bob-pw");
    pool->setErrorOnBusy();
    EXPECT_EQ(errorOf([&] { pool->createConnection(user_, password_); }), 40024);
    // Terminating the pool with its connection in use is refused; it stays.
    EXPECT_EQ(errorOf([&] { env_->terminateConnectionPool(pool); }), 40090);
    kv::ConnectionPool* other = env_->createConnectionPool(user_, password_, db_, 0, 1, 1);
    EXPECT_EQ(errorOf([&] { other->terminateConnection(c); }), 32181);
    pool->terminateConnection(c);
    pool->setTimeOut(30);
    EXPECT_EQ(pool->getTimeOut(), 30u);
    pool->setPoolSize(1, 10, 2);
    EXPECT_EQ(pool->getMinConnections(), 1u);
    EXPECT_EQ(pool->getMaxConnections(), 10u);
    EXPECT_EQ(pool->getIncrConnections(), 2u);
    EXPECT_EQ(errorOf([&] { pool->setPoolSize(3, 2, 1); }), 40092);
    env_->terminateConnectionPool(other);
    env_->terminateConnectionPool(pool);
    EXPECT_EQ(errorOf([&] { env_->terminateConnectionPool(pool); }), 32180);
}

// A connection given back twice, or to the wrong pool after it ended, is
// refused before it is touched (32185) for every way back of both kinds of
// pool; nothing is freed twice and the pools go on working.
TEST_F(ConnectionPoolTest, ConnectionsGivenBackTwiceAreRefused) {
    kv::ConnectionPool* cpool = env_->createConnectionPool(user_, password_, db_, 0, 2, 1);
    SPool* spool = env_->createStatelessConnectionPool(user_, password_, db_, 2, 0, 1);
    struct Way {
        const char* what;
        std::function<kv::Connection*()> get;
        std::function<void(kv::Connection*)> giveBack;
    };
    const Way ways[] = {
        {"connection pool, terminate", [&] { return cpool->createConnection(user_, password_); },
         [&](kv::Connection* c) { cpool->terminateConnection(c); }},
        {"session pool, terminate", [&] { return spool->getConnection(); },
         [&](kv::Connection* c) { spool->terminateConnection(c); }},
        {"session pool, release", [&] { return spool->getConnection(); },
         [&](kv::Connection* c) { spool->releaseConnection(c, "tag"); }},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        kv::Connection* c = w.get();
        w.giveBack(c);
        EXPECT_EQ(errorOf([&] { w.giveBack(c); }), 32185);
        EXPECT_EQ(errorOf([&] { cpool->terminateConnection(c); }), 32185);
        EXPECT_EQ(errorOf([&] { spool->releaseConnection(c); }), 32185);
        EXPECT_EQ(errorOf([&] { env_->terminateConnection(c); }), 32185);
        // The pool still hands out and takes back connections.
        kv::Connection* again = w.get();
        EXPECT_EQ(queryInt(again, "SELECT 7"), 7);
        w.giveBack(again);
    }
    EXPECT_EQ(counts(cpool).busy, 0u);
    EXPECT_EQ(counts(spool).busy, 0u);
    env_->terminateStatelessConnectionPool(spool);
    env_->terminateConnectionPool(cpool);
}

TEST_F(ConnectionPoolTest, StatementCacheSizeReachesConnectionsMadeAfterwards) {
    kv::ConnectionPool* pool = env_->createConnectionPool(user_, password_, db_, 0, 2, 1);
    kv::Connection* before = pool->createConnection(user_, password_);
    pool->setStmtCacheSize(20);
    kv::Connection* after = pool->createConnection(user_, password_);
    EXPECT_EQ(before->getStmtCacheSize(), 0u);
    EXPECT_EQ(after->getStmtCacheSize(), 20u);
    pool->terminateConnection(before);
    pool->terminateConnection(after);
    env_->terminateConnectionPool(pool);
}

// Proxy sessions: the database records who may act for whom.
TEST_F(ConnectionPoolTest, ProxySessionsOnlyWhereGrantedAndWithGrantedRoles) {
    kv::ConnectionPool* cpool = env_->createConnectionPool(user_, password_, db_, 0, 2, 1);
    SPool* spool = env_->createStatelessConnectionPool(user_, password_, db_, 2, 0, 1);
    std::string roles[] = {"reader"};
    std::string wider[] = {"reader", "admin"};

    // No grant yet: refused, never the pool's own identity instead.
    EXPECT_EQ(errorOf([&] { cpool->createProxyConnection("bob"); }), 40093);
    EXPECT_EQ(errorOf([&] { spool->getProxyConnection("bob"); }), 40093);

    ASSERT_EQ(nuvadmin({"grant-proxy", db_, user_, "bob", "reader"}), 0);
    kv::Connection* c = cpool->createProxyConnection("bob", roles, 1);
    EXPECT_EQ(queryInt(c, "SELECT 1"), 1);
    // The session is bob's.
    void* name = nullptr;
    ub4 length = 0;
    ASSERT_EQ(NUVAttrGet(c->getNUVSession(), NUV_HTYPE_SESSION, &name, &length,
                         NUV_ATTR_USERNAME, nullptr),
              0);
    EXPECT_EQ(std::string(static_cast<const char*>(name), length), "bob");
    cpool->terminateConnection(c);
    kv::Connection* s = spool->getProxyConnection("bob", roles, 1, "t");
    spool->releaseConnection(s, "t");
    // A role outside the grant, a user without one, an empty name.
    EXPECT_EQ(errorOf([&] { cpool->createProxyConnection("bob", wider, 2); }), 40093);
    EXPECT_EQ(errorOf([&] { spool->getProxyConnection("carol"); }), 40093);
    EXPECT_EQ(errorOf([&] { cpool->createProxyConnection(""); }), 40027);

    // Revoked: refused again, also for a session the pool still holds.
    ASSERT_EQ(nuvadmin({"revoke-proxy", db_, user_, "bob"}), 0);
    EXPECT_EQ(errorOf([&] { spool->getProxyConnection("bob", roles, 1, "t"); }), 40093);
    EXPECT_EQ(errorOf([&] { cpool->createProxyConnection("bob"); }), 40093);
    EXPECT_EQ(nuvadmin({"revoke-proxy", db_, user_, "bob"}), 1);
    EXPECT_EQ(nuvadmin({"grant-proxy", db_, user_, "nobody"}), 1);
    EXPECT_EQ(counts(cpool), (Counts{0, 1}));
    EXPECT_EQ(spool->getBusyConnections(), 0u);
    env_->terminateStatelessConnectionPool(spool);
    env_->terminateConnectionPool(cpool);
}

TEST_F(ConnectionPoolTest, PoolNamesInAWideEnvironment) {
    kv::Environment* wide = kv::Environment::createEnvironment("VESKUTF16", "VESKUTF16");
    auto u = [](const std::string& s) { return kv::UString(s.begin(), s.end()); };
    kv::ConnectionPool* pool = wide->createConnectionPool(u(user_), u(password_), u(db_), 0, 1, 1);
    kv::UString name = pool->getPoolNameUString();
    EXPECT_EQ(pool->getPoolName().size(), name.size() * 2);
    EXPECT_EQ(std::string(name.begin(), name.begin() + 6), "cpool:");
    kv::Connection* c = pool->createConnection(u("bob"), u("bob-pw"));
    pool->terminateConnection(c);
    wide->terminateConnectionPool(pool);
    kv::Environment::terminateEnvironment(wide);
}

}  // namespace
}  // namespace kvtest
