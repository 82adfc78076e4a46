// Environment creation, character sets, memory callbacks and termination.
#include "session_fixture.h"

#include <atomic>
#include <cstdlib>

namespace kvtest {
namespace {

using EnvironmentTest = SessionTest;

TEST_F(EnvironmentTest, CreateAndTerminateLeavesNothing) {
    kv::Environment* env = kv::Environment::createEnvironment();
    ASSERT_NE(env, nullptr);
    EXPECT_FALSE(env->isUTF16());
    EXPECT_NE(env->getNUVEnvironment(), nullptr);
    EXPECT_NE(env->getNUVError(), nullptr);
    kv::Environment::terminateEnvironment(env);
    EXPECT_TRUE(ledgerEmpty());
}

TEST_F(EnvironmentTest, GetMapOutsideObjectModeThrows21301) {
    for (auto mode : {kv::Environment::DEFAULT, kv::Environment::MODE_THREADED}) {
        kv::Environment* env = kv::Environment::createEnvironment(mode);
        try {
            env->getMap();
            ADD_FAILURE() << "getMap did not throw";
        } catch (const kv::SQLException& e) {
            EXPECT_EQ(e.getErrorCode(), 21301);
        }
        kv::Environment::terminateEnvironment(env);
    }
}

TEST_F(EnvironmentTest, NamedCharacterSets) {
    struct Case {
        const char* cs;
        const char* ncs;
        bool utf16;
        std::size_t nameLookups;
        const char* clientName;
    } cases[] = {
        {"VESKUTF16", "VESKUTF16", true, 0, nullptr},
        {"VESKUTF16", "UTF-8", true, 1, nullptr},
        {"veskutf16", "VESKUTF16", true, 1, nullptr},   // letter case matters for the fixed name
        {"ASCII", "UTF-8", false, 2, "ASCII"},
        {"", "", false, 0, "UTF-8"},                   // empty names: the defaults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cs) + "/" + c.ncs);
        nuvtest_journal_clear();
        nuvtest_journal_enable(1);
        kv::Environment* env = kv::Environment::createEnvironment(c.cs, c.ncs);
        nuvtest_journal_enable(0);
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(env->isUTF16(), c.utf16);
        EXPECT_EQ(nuvtest_journal_calls("lxhname2id"), c.nameLookups);
        const bool bothFixed = std::string(c.cs) == "VESKUTF16" && std::string(c.ncs) == "VESKUTF16";
        EXPECT_EQ(nuvtest_journal_calls("lxlinit"), bothFixed ? 0u : 1u);
        long at = nuvtest_journal_find("NUVEnvNlsCreate", 0);
        ASSERT_GE(at, 0);
        if (c.clientName) {
            kv::Connection* conn = env->createConnection(user_, password_, db_);
            EXPECT_EQ(conn->getClientCharSet(), c.clientName);
            env->terminateConnection(conn);
        } else {
            kv::Connection* conn =
                env->createConnection(u"alice", kv::UString(password_.begin(), password_.end()),
                                      kv::UString(db_.begin(), db_.end()));
            EXPECT_EQ(conn->getClientCharSetUString(), u"VESKUTF16");
            EXPECT_EQ(conn->getServerVersionUString().rfind(u"kesvesk embedded client 21.0", 0), 0u);
            env->terminateConnection(conn);
        }
        kv::Environment::terminateEnvironment(env);
    }
    EXPECT_TRUE(ledgerEmpty());
}

TEST_F(EnvironmentTest, UnknownCharacterSetNameIsRefused) {
    for (auto [cs, ncs] : {std::pair{"NO-SUCH-SET", "UTF-8"}, std::pair{"UTF-8", "KLINGON"}}) {
        try {
            kv::Environment::createEnvironment(cs, ncs);
            ADD_FAILURE() << "an unknown character set was accepted";
        } catch (const kv::SQLException& e) {
            EXPECT_EQ(e.getErrorCode(), 12715);
            EXPECT_NE(e.getMessage().find("character set"), std::string::npos) << e.getMessage();
        }
    }
    EXPECT_TRUE(ledgerEmpty());
}

// Character-set support that cannot start (no global NLS context) refuses a
// named character set with 32101 and leaves nothing behind; a later creation
// works.
TEST_F(EnvironmentTest, CharacterSetSupportThatCannotStartIsRefused) {
    nuvtest_fault_next("lxlinit", 0, 0);
    try {
        kv::Environment::createEnvironment("UTF-8", "UTF-8");
        ADD_FAILURE() << "created without character-set support";
    } catch (const kv::SQLException& e) {
        EXPECT_EQ(e.getErrorCode(), 32101);
    }
    nuvtest_fault_clear();
    EXPECT_TRUE(ledgerEmpty());
    kv::Environment* env = kv::Environment::createEnvironment("UTF-8", "UTF-8");
    ASSERT_NE(env, nullptr);
    kv::Environment::terminateEnvironment(env);
    EXPECT_TRUE(ledgerEmpty());
}

std::atomic<int> g_allocs{0}, g_frees{0};
void* countingMalloc(void* ctx, std::size_t size) {
    ++*static_cast<std::atomic<int>*>(ctx);
    ++g_allocs;
    return std::malloc(size);
}
void* countingRealloc(void*, void* mem, std::size_t size) { return std::realloc(mem, size); }
void countingFree(void*, void* mem) {
    ++g_frees;
    std::free(mem);
}

TEST_F(EnvironmentTest, MemoryCallbacksServeTheEnvironmentsHeap) {
    std::atomic<int> ctxCalls{0};
    g_allocs = g_frees = 0;
    kv::Environment* env = kv::Environment::createEnvironment(
        kv::Environment::DEFAULT, &ctxCalls, countingMalloc, countingRealloc, countingFree);
    ASSERT_NE(env, nullptr);
    kv::Connection* conn = env->createConnection(user_, password_, db_);
    env->terminateConnection(conn);
    kv::Environment::terminateEnvironment(env);
    EXPECT_GT(ctxCalls.load(), 0);
    EXPECT_EQ(g_allocs.load(), g_frees.load());
    EXPECT_TRUE(ledgerEmpty());
}

TEST_F(EnvironmentTest, FailedCreationThrowsTheClientsRecordAndFreesIt) {
    nuvtest_fault_next("NUVEnvCreate", -1, 40028);
    try {
        kv::Environment::createEnvironment();
        ADD_FAILURE() << "no exception";
    } catch (const kv::SQLException& e) {
        // The injected fault returns before any environment exists: the
        // library's own number for a missing record.
        EXPECT_EQ(e.getErrorCode(), 32104);
    }
    EXPECT_TRUE(ledgerEmpty());
}

TEST_F(EnvironmentTest, ConstructorFailureFreesTheEnvironment) {
    // The second attribute write of the constructor (the environment's 211)
    // fails.
    nuvtest_fault_after("NUVAttrSet", 1, -1, 40027);
    try {
        kv::Environment::createEnvironment();
        ADD_FAILURE() << "no exception";
    } catch (const kv::SQLException& e) {
        EXPECT_EQ(e.getErrorCode(), 40027);
    }
    EXPECT_TRUE(ledgerEmpty());
}

TEST_F(EnvironmentTest, NoHeapForTheObjectReturnsNullAndLeavesNothing) {
    nuvtest_fault_heap(0, 1);
    EXPECT_EQ(kv::Environment::createEnvironment(), nullptr);
    nuvtest_fault_clear();
    EXPECT_TRUE(ledgerEmpty());
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

TEST_F(SessionTest, ObjectModeHasATypeMapAndPinsForEachSession) {
    for (auto mode : {kv::Environment::MODE_OBJECT,
                      kv::Environment::Mode(kv::Environment::MODE_OBJECT | kv::Environment::MODE_THREADED)}) {
        nuvtest_journal_clear();
        nuvtest_journal_enable(1);
        kv::Environment* env = kv::Environment::createEnvironment(mode);
        EXPECT_EQ(nuvtest_journal_calls("NUVThreadProcessInit"),
                  (mode & kv::Environment::MODE_THREADED) ? 1u : 0u);
        EXPECT_NE(env->getMap(), nullptr);
        nuvtest_journal_clear();
        kv::Connection* c = env->createConnection(user_, password_, db_);
        nuvtest_journal_enable(0);
        // Nothing is registered: the map's mutex is taken and given back.
        EXPECT_EQ(nuvtest_journal_calls("NUVThreadMutexAcquire"), 1u);
        EXPECT_EQ(nuvtest_journal_calls("NUVThreadMutexRelease"), 1u);
        EXPECT_EQ(nuvtest_journal_calls("NUVTypeArrayByName"), 0u);
        env->terminateConnection(c);
        kv::Environment::terminateEnvironment(env);
    }
    EXPECT_TRUE(ledgerEmpty());
}

TEST_F(SessionTest, FailedPinningGivesTheSessionBack) {
    kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::MODE_OBJECT);
    const std::size_t handles = nuvtest_live_handles(0);
    nuvtest_fault_next("NUVThreadMutexAcquire", -1, 40027);
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    try {
        env->createConnection(user_, password_, db_);
        ADD_FAILURE() << "no exception";
    } catch (const kv::SQLException& e) {
        EXPECT_EQ(e.getErrorCode(), 40027);
    }
    nuvtest_journal_enable(0);
    long at = nuvtest_journal_find("NUVSessionRelease", 0);
    ASSERT_GE(at, 0);
    const char* name;
    std::size_t nargs;
    const ub8* args;
    ASSERT_TRUE(nuvtest_journal_entry(static_cast<std::size_t>(at), &name, &nargs, &args));
    EXPECT_EQ(args[4], 0u);   // no tag: release mode 0
    EXPECT_EQ(nuvtest_live_handles(0), handles);
    kv::Environment::terminateEnvironment(env);
    EXPECT_TRUE(ledgerEmpty());
}

}  // namespace
}  // namespace kvtest
