// Opening sessions: the session-get mode of every origin, the attributes
// put on the authentication handle, connect-string limits and clean-up
// after a failure at each step.
#include "session_fixture.h"

#include <cctype>
#include <map>
#include <set>
#include <type_traits>
#include <vector>

namespace kvtest {
namespace {

struct Call {
    std::string name;
    std::vector<ub8> args;
};

std::vector<Call> journal() {
    std::vector<Call> out;
    for (std::size_t i = 0, n = nuvtest_journal_count(); i < n; ++i) {
        const char* name = nullptr;
        std::size_t nargs = 0;
        const ub8* args = nullptr;
        if (!nuvtest_journal_entry(i, &name, &nargs, &args)) break;
        out.push_back({name, std::vector<ub8>(args, args + nargs)});
    }
    return out;
}

// Attributes set on authentication handles, and the mode and tag passed to
// NUVSessionGet.
struct OpenRecord {
    std::set<ub8> authAttrs;
    ub8 mode = ~0ull;
    bool tagPassed = false;
    ub8 driverSize = 0;
};
OpenRecord record() {
    OpenRecord r;
    for (const Call& c : journal()) {
        if (c.name == "NUVAttrSet" && c.args[1] == 9) {
            r.authAttrs.insert(c.args[4]);
            if (c.args[4] == 424) r.driverSize = c.args[3];
        }
        if (c.name == "NUVSessionGet") {
            r.mode = c.args[11];
            r.tagPassed = c.args[8] != 0 && c.args[9] != 0;
        }
    }
    return r;
}

class OpenConnectionTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        env_ = kv::Environment::createEnvironment(kv::Environment::MODE_OBJECT);
        ASSERT_NE(env_, nullptr);
        ei_ = static_cast<kv::EnvironmentImpl*>(env_);
    }
    void TearDown() override {
        for (auto& [handle, type] : pools_) {
            NUVError* err = ei_->getNUVError();
            if (type == 26) {
                EXPECT_EQ(NUVConnectionPoolDestroy(static_cast<NUVCPool*>(handle), err, 0), 0);
            } else {
                EXPECT_EQ(NUVSessionPoolDestroy(static_cast<NUVSPool*>(handle), err, 0), 0);
            }
            EXPECT_EQ(NUVHandleFree(handle, type), 0);
        }
        kv::Environment::terminateEnvironment(env_);
        EXPECT_TRUE(ledgerEmpty());
        SessionTest::TearDown();
    }
    // A pool of the client on db, made straight through the entry points
    // (with the fixture's user when the database has users), described as a
    // pool object would describe itself.
    template <class Source>
    Source source(const std::string& db, unsigned poolType = 0, unsigned cacheSize = 0) {
        constexpr bool cpool = std::is_same_v<Source, kv::ConnectionPoolSource>;
        const ub4 type = cpool ? 26 : 27;
        NUVEnv* envh = ei_->getNUVEnvironment();
        void* handle = nullptr;
        EXPECT_EQ(NUVHandleAlloc(envh, &handle, type, 0, nullptr), 0);
        const std::string user = db == db_ && poolType != 0x10 ? user_ : "";
        const std::string password = user.empty() ? "" : password_;
        const auto* u = reinterpret_cast<const ntext*>(user.data());
        const auto* p = reinterpret_cast<const ntext*>(password.data());
        const auto* d = reinterpret_cast<const ntext*>(db.data());
        ntext* name = nullptr;
        ub4 length = 0;
        if constexpr (cpool) {
            sb4 n = 0;
            EXPECT_EQ(NUVConnectionPoolCreate(envh, ei_->getNUVError(), static_cast<NUVCPool*>(handle),
                                              &name, &n, d, static_cast<sb4>(db.size()), 0, 4, 1, u,
                                              static_cast<sb4>(user.size()), p,
                                              static_cast<sb4>(password.size()), 0),
                      0);
            length = static_cast<ub4>(n);
        } else {
            EXPECT_EQ(NUVSessionPoolCreate(envh, ei_->getNUVError(), static_cast<NUVSPool*>(handle),
                                           &name, &length, d, static_cast<ub4>(db.size()), 0, 4, 1,
                                           u, static_cast<ub4>(user.size()), p,
                                           static_cast<ub4>(password.size()), 0),
                      0);
        }
        pools_.emplace_back(handle, type);
        Source s;
        s.heap = ei_->getHeap();
        s.environment = ei_;
        s.envHandle = envh;
        s.poolName = name;
        s.poolNameLength = length;
        s.poolType = poolType;
        s.stmtCacheSize = cacheSize;
        return s;
    }
    void end(kv::ConnectionImpl* c, unsigned mode) {
        c->destroy(mode, std::string());
        delete static_cast<kv::Connection*>(c);
    }
    kv::Environment* env_ = nullptr;
    kv::EnvironmentImpl* ei_ = nullptr;
    std::vector<std::pair<void*, ub4>> pools_;
};

TEST_F(OpenConnectionTest, SessionModeOfEveryOrigin) {
    const std::string noUsers = "memory:modes";
    struct Case {
        const char* what;
        int origin;            // 0 environment, 1 connection pool, 2 stateless pool
        bool user;
        unsigned poolType;
        unsigned mode;         // caller's mode (stateless pools)
        ub8 expected;
    } cases[] = {
        {"environment, user", 0, true, 0, 0, 0x0},
        {"environment, no user", 0, false, 0, 0, 0x10},
        {"connection pool, user", 1, true, 0, 0, 0x200},
        {"connection pool, no user", 1, false, 0, 0, 0x210},
        {"stateless, user", 2, true, 0, 0, 0x1},
        {"stateless, user, any tag", 2, true, 0, 0x20, 0x21},
        {"stateless, user, no-credentials pool", 2, true, 0x10, 0, 0x1},
        {"stateless, no user, plain pool", 2, false, 0, 0, 0x1},
        {"stateless, no user, no-credentials pool", 2, false, 0x10, 0, 0x11},
        {"stateless, no user, no-credentials pool, any tag", 2, false, 0x10, 0x20, 0x31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& db = c.user ? db_ : noUsers;
        std::string user = c.user ? user_ : "", password = c.user ? password_ : "";
        nuvtest_journal_clear();
        nuvtest_journal_enable(1);
        kv::ConnectionImpl* conn = nullptr;
        void* heap = ei_->getHeap();
        switch (c.origin) {
        case 0:
            conn = new (heap, "test") kv::ConnectionImpl(ei_, user, password, db, std::string("cls"),
                                                         kv::Connection::PURITY_NEW);
            break;
        case 1:
            conn = new (heap, "test")
                kv::ConnectionImpl(source<kv::ConnectionPoolSource>(db, 0, 7), user, password);
            break;
        default:
            conn = new (heap, "test") kv::ConnectionImpl(
                source<kv::StatelessPoolSource>(db, c.poolType), user, password, std::string("tg"),
                std::string("cls"), kv::Connection::PURITY_NEW, c.mode);
            break;
        }
        nuvtest_journal_enable(0);
        ASSERT_NE(conn, nullptr);
        OpenRecord r = record();
        EXPECT_EQ(r.mode, c.expected);
        EXPECT_EQ(r.tagPassed, c.origin == 2);
        EXPECT_EQ(r.authAttrs.count(22) + r.authAttrs.count(23), c.user ? 2u : 0u);
        // Connection class and purity: never for a connection pool.
        EXPECT_EQ(r.authAttrs.count(425) + r.authAttrs.count(426), c.origin == 1 ? 0u : 2u);
        // The driver name: environment and connection-pool sessions only.
        EXPECT_EQ(r.authAttrs.count(424), c.origin == 2 ? 0u : 1u);
        if (c.origin != 2) {
            EXPECT_EQ(r.driverSize, 4u);
        }
        EXPECT_EQ(conn->getOrigin(), c.origin == 0 ? 0u : c.origin == 1 ? 0x200u : 1u);
        if (c.origin == 1) {
            ub4 size = 0;
            ASSERT_EQ(NUVAttrGet(conn->getNUVServiceContext(), 3, &size, nullptr, 176,
                                 conn->getNUVError()), 0);
            EXPECT_EQ(size, 7u);
        }
        end(conn, c.origin == 1 ? 0 : 1);
    }
}

TEST_F(OpenConnectionTest, DriverNameOnlyWhenTheServerIsNotPooled) {
    for (bool pooled : {false, true}) {
        nuvtest_journal_clear();
        nuvtest_journal_enable(1);
        kv::Connection* c = env_->createConnection(user_, password_, (pooled ? "pooled:" : "") + db_);
        nuvtest_journal_enable(0);
        EXPECT_EQ(record().authAttrs.count(424), pooled ? 0u : 1u);
        env_->terminateConnection(c);
    }
}

TEST_F(OpenConnectionTest, Utf16ConnectStringOf4096UnitsIsRefused) {
    kv::Environment* wide = kv::Environment::createEnvironment("VESKUTF16", "VESKUTF16");
    const std::size_t baseline = nuvtest_live_handles(0);
    for (std::size_t units : {4095u, 4096u, 5000u}) {
        SCOPED_TRACE(units);
        kv::UString cs(units, u'a');
        nuvtest_journal_clear();
        nuvtest_journal_enable(1);
        try {
            wide->createConnection(u"alice", u"pw", cs);
            ADD_FAILURE() << "connected";
        } catch (const kv::SQLException& e) {
            // 4095 units pass the library and reach the client, which finds
            // no such database.
            EXPECT_EQ(e.getErrorCode(), units < 4096 ? 40030 : 12163);
        }
        nuvtest_journal_enable(0);
        long at = nuvtest_journal_find("NUVPIsConnStrPooled", 0);
        EXPECT_EQ(at >= 0, units < 4096);
        EXPECT_EQ(nuvtest_live_handles(0), baseline);
    }
    kv::Environment::terminateEnvironment(wide);
}

TEST_F(OpenConnectionTest, NarrowConnectStringsHaveNoUnitLimit) {
    std::string cs(5000, 'a');
    try {
        env_->createConnection(user_, password_, cs);
        ADD_FAILURE() << "connected";
    } catch (const kv::SQLException& e) {
        EXPECT_EQ(e.getErrorCode(), 40030);   // the client looked for the database
    }
}

TEST_F(OpenConnectionTest, Utf16TextsTravelWithByteLengths) {
    kv::Environment* wide = kv::Environment::createEnvironment("VESKUTF16", "VESKUTF16");
    kv::UString db(db_.begin(), db_.end()), pw(password_.begin(), password_.end());
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    kv::Connection* c = wide->createConnection(u"alice", pw, db, u"cls", kv::Connection::PURITY_SELF);
    nuvtest_journal_enable(0);
    std::map<ub8, ub8> sizes;
    ub8 dbLength = 0;
    for (const Call& call : journal()) {
        if (call.name == "NUVAttrSet" && call.args[1] == 9) sizes[call.args[4]] = call.args[3];
        if (call.name == "NUVSessionGet") dbLength = call.args[5];
    }
    EXPECT_EQ(sizes[22], 10u);
    EXPECT_EQ(sizes[23], pw.size() * 2);
    EXPECT_EQ(sizes[425], 6u);
    EXPECT_EQ(sizes[426], 0u);   // a scalar: size 0
    EXPECT_EQ(sizes[424], 4u);   // the driver name stays narrow
    EXPECT_EQ(dbLength, db.size() * 2);
    wide->terminateConnection(c);
    kv::Environment::terminateEnvironment(wide);
}

TEST_F(OpenConnectionTest, InjectedFailureAtEachStepFreesEverything) {
    const std::size_t errorHandles = nuvtest_live_handles(2);
    for (const char* step : {"NUVHandleAlloc", "NUVAttrGet", "NUVAttrSet", "NUVSessionGet",
                             "NUVContextSetValue", "NUVMultiByteStrCaseConversion"}) {
        int failures = 0;
        for (unsigned skip = 0; skip < 16; ++skip) {
            SCOPED_TRACE(std::string(step) + " after " + std::to_string(skip));
            nuvtest_fault_after(step, skip, -1, 40027);
            kv::Connection* c = nullptr;
            try {
                c = env_->createConnection(user_, password_, db_);
            } catch (const kv::SQLException& e) {
                // Every failing step, allocations included (their record goes
                // on the parent's environment), reports the injected number.
                EXPECT_EQ(e.getErrorCode(), 40027);
                ++failures;
            }
            nuvtest_fault_clear();
            EXPECT_EQ(nuvtest_live_handles(2), errorHandles + (c ? 1 : 0));
            EXPECT_EQ(nuvtest_live_handles(3), c ? 1u : 0u);
            EXPECT_EQ(nuvtest_live_handles(9), c ? 2u : 0u);
            if (c) {
                env_->terminateConnection(c);
                break;
            }
        }
        // Case conversion cannot fail a session: the name is kept as given.
        if (std::string(step) != "NUVMultiByteStrCaseConversion") {
            EXPECT_GT(failures, 0) << step;
        } else {
            EXPECT_EQ(failures, 0);
        }
    }
}

// The user name is stored upper-cased by the client's case conversion; a
// conversion that gives no usable result keeps it as it was given.
TEST_F(OpenConnectionTest, UserNameKeptAsGivenWhenTheConversionFails) {
    auto stored = [](kv::Connection* c) {
        auto* ci = static_cast<kv::ConnectionImpl*>(c);
        return std::string(reinterpret_cast<const char*>(ci->getUserName()), ci->getUserNameLength());
    };
    std::string upper = user_;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_NE(upper, user_);
    kv::Connection* c = env_->createConnection(user_, password_, db_);
    EXPECT_EQ(stored(c), upper);
    env_->terminateConnection(c);
    nuvtest_fault_next("NUVMultiByteStrCaseConversion", -1, 40027);
    c = env_->createConnection(user_, password_, db_);
    nuvtest_fault_clear();
    EXPECT_EQ(stored(c), user_);
    env_->terminateConnection(c);
}

TEST_F(OpenConnectionTest, FailingPoolCacheSizeGivesTheSessionBack) {
    // Which attribute write is the statement cache size of a pool session?
    const auto pool = source<kv::ConnectionPoolSource>(db_, 0, 5);
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    auto* ok = new (ei_->getHeap(), "test") kv::ConnectionImpl(pool, user_, password_);
    nuvtest_journal_enable(0);
    end(ok, 0);
    unsigned skip = 0;
    for (const Call& c : journal()) {
        if (c.name != "NUVAttrSet") continue;
        if (c.args[4] == 176) break;
        ++skip;
    }
    const std::size_t handles = nuvtest_live_handles(0);
    const std::size_t blocks = nuvtest_live_heap_blocks();
    nuvtest_fault_after("NUVAttrSet", skip, -1, 40027);
    try {
        new (ei_->getHeap(), "test") kv::ConnectionImpl(pool, user_, password_);
        ADD_FAILURE() << "no exception";
    } catch (const kv::SQLException& e) {
        EXPECT_EQ(e.getErrorCode(), 40027);
    }
    EXPECT_EQ(nuvtest_live_handles(0), handles);
    EXPECT_EQ(nuvtest_live_heap_blocks(), blocks);
}

TEST_F(OpenConnectionTest, FailingHandleFreeDoesNotReplaceTheError) {
    const std::size_t errorHandles = nuvtest_live_handles(2);
    // After a refused login the exception frees its temporary error handle,
    // then the connection frees its auth-info handle: that one fails.
    nuvtest_fault_after("NUVHandleFree", 1, -1, 40027);
    try {
        env_->createConnection(user_, "wrong", db_);
        ADD_FAILURE() << "no exception";
    } catch (const kv::SQLException& e) {
        EXPECT_EQ(e.getErrorCode(), 40005);
    }
    EXPECT_EQ(nuvtest_live_handles(2), errorHandles);   // the error handle went all the same
}

TEST_F(OpenConnectionTest, FailedPinningReleasesATaggedSessionWithItsTag) {
    const auto pool = source<kv::StatelessPoolSource>(db_);
    const std::size_t handles = nuvtest_live_handles(0);
    nuvtest_fault_next("NUVThreadMutexAcquire", -1, 40027);
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    try {
        new (ei_->getHeap(), "test")
            kv::ConnectionImpl(pool, user_, password_, std::string("blue"), 0u);
        ADD_FAILURE() << "no exception";
    } catch (const kv::SQLException& e) {
        EXPECT_EQ(e.getErrorCode(), 40027);
    }
    nuvtest_journal_enable(0);
    bool released = false;
    for (const Call& c : journal()) {
        if (c.name != "NUVSessionRelease") continue;
        released = true;
        EXPECT_EQ(c.args[3], 4u);   // the tag "blue"
        EXPECT_EQ(c.args[4], 2u);   // back to the pool with it
    }
    EXPECT_TRUE(released);
    // The session went back to its pool (service context, server and
    // session handles kept there, none of them in use).
    EXPECT_EQ(nuvtest_live_handles(0), handles + 3);
    ub4 busy = 1;
    EXPECT_EQ(NUVAttrGet(pools_.back().first, 27, &busy, nullptr, 310, ei_->getNUVError()), 0);
    EXPECT_EQ(busy, 0u);
}

TEST_F(OpenConnectionTest, NoHeapForTheConnectionReturnsNull) {
    const std::size_t handles = nuvtest_live_handles(0);
    nuvtest_fault_heap(0, 1);
    EXPECT_EQ(env_->createConnection(user_, password_, db_), nullptr);
    nuvtest_fault_clear();
    EXPECT_EQ(nuvtest_live_handles(0), handles);
}

TEST_F(OpenConnectionTest, ObjectModeStoresTheConnectionOnTheSession) {
    kv::Connection* c = env_->createConnection(user_, password_, db_);
    void* value = nullptr;
    ub1 key[] = "VESKCONNECTION";
    ASSERT_EQ(NUVContextGetValue(c->getNUVSession(), impl(c)->getNUVError(), key, 14, &value), 0);
    EXPECT_EQ(value, c);
    env_->terminateConnection(c);
}

}  // namespace
}  // namespace kvtest
