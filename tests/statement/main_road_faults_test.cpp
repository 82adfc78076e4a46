// The main road of an application, run again and again with the client's
// heap failing at the next allocation after 0, 1, 2, ... successful ones:
// every attempt ends in a clean SQLException or a null from a creating
// operation, never a crash, and once the connection is terminated nothing
// the attempt made is left on the client's ledger.
#include <kestiv/vesk/vesk.h>
#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

namespace kv = kestiv::vesk;

// One pass over the main road on its own memory database.  Returns true
// when the whole road ran; any step may throw or give a null.
bool mainRoad(kv::Environment* env, const std::string& db, kv::Connection** connOut) {
    kv::Connection* conn = env->createConnection("", "", db);
    *connOut = conn;
    if (!conn) return false;
    kv::Statement* s = conn->createStatement("CREATE TABLE t (k INTEGER, v VARCHAR(10), n NUMBER)");
    if (!s) return false;
    struct Guard {
        kv::Connection* c;
        kv::Statement* s;
        ~Guard() { c->terminateStatement(s); }
    } guard{conn, s};
    s->executeUpdate();
    s->setSQL("INSERT INTO t VALUES (:1, :2, :3)");
    s->setMaxIterations(3);
    s->setMaxParamSize(2, 10);
    for (int i = 0; i < 3; ++i) {
        s->setInt(1, i);
        s->setString(2, "v" + std::to_string(i));
        s->setDouble(3, i * 0.5);
        if (i < 2) s->addIteration();
    }
    s->execute();
    conn->commit();
    s->setSQL("SELECT k, v, n FROM t ORDER BY k");
    s->setPrefetchRowCount(2);
    kv::ResultSet* rs = s->executeQuery();
    if (!rs) return false;
    int rows = 0;
    try {
        while (rs->next() == kv::ResultSet::ROW_READY) {
            (void)rs->getInt(1);
            (void)rs->getString(2);
            (void)rs->getNumber(3);
            ++rows;
        }
    } catch (...) {
        s->closeResultSet(rs);
        throw;
    }
    s->closeResultSet(rs);
    return rows == 3;
}

TEST(MainRoadFaults, EveryHeapFailureEndsCleanly) {
    kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
    ASSERT_NE(env, nullptr);
    const std::size_t baseHandles = nuvtest_live_handles(0);
    const std::size_t baseDescriptors = nuvtest_live_descriptors(0);
    const std::size_t baseBlocks = nuvtest_live_heap_blocks();

    bool completed = false;
    unsigned attempts = 0;
    for (unsigned skip = 0; skip < 2000 && !completed; ++skip, ++attempts) {
        SCOPED_TRACE("heap fails after " + std::to_string(skip) + " allocations");
        const std::string db = "memory:faults" + std::to_string(skip);
        kv::Connection* conn = nullptr;
        nuvtest_fault_heap(skip, 1);
        try {
            completed = mainRoad(env, db, &conn);
        } catch (const kv::SQLException& e) {
            EXPECT_NE(e.getErrorCode(), 0);
        }
        nuvtest_fault_clear();
        if (conn) {
            try {
                env->terminateConnection(conn);
            } catch (const kv::SQLException& e) {
                ADD_FAILURE() << "terminateConnection threw " << e.getErrorCode();
            }
        }
        EXPECT_EQ(nuvtest_live_handles(0), baseHandles);
        EXPECT_EQ(nuvtest_live_descriptors(0), baseDescriptors);
        EXPECT_EQ(nuvtest_live_heap_blocks(), baseBlocks);
        if (HasFailure()) break;
    }
    EXPECT_TRUE(completed) << "the road never ran to its end";
    // The road allocates on the heap many times over: failing each of those
    // allocations in turn took many attempts.
    EXPECT_GT(attempts, 10u);
    kv::Environment::terminateEnvironment(env);
    EXPECT_EQ(nuvtest_live_handles(0), 0u);
    EXPECT_EQ(nuvtest_live_heap_blocks(), 0u);
}

// The same road with one client call failing at a time: every call the road
// makes (as a clean run's journal lists them) is made to fail in turn with
// an error record.  Calls that release something are left out: a release
// that fails leaves its object behind by its nature, and the library drops
// such failures on its clean-up paths.
TEST(MainRoadFaults, EveryFailingClientCallEndsCleanly) {
    kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
    ASSERT_NE(env, nullptr);
    const std::size_t baseHandles = nuvtest_live_handles(0);
    const std::size_t baseDescriptors = nuvtest_live_descriptors(0);
    const std::size_t baseBlocks = nuvtest_live_heap_blocks();

    // A clean run, journalled.
    std::vector<std::string> calls;
    {
        kv::Connection* conn = nullptr;
        nuvtest_journal_clear();
        nuvtest_journal_enable(1);
        bool ok = mainRoad(env, "memory:calls", &conn);
        nuvtest_journal_enable(0);
        ASSERT_TRUE(ok);
        for (std::size_t i = 0, n = nuvtest_journal_count(); i < n; ++i) {
            const char* name = nullptr;
            nuvtest_journal_entry(i, &name, nullptr, nullptr);
            calls.emplace_back(name);
        }
        nuvtest_journal_clear();
        env->terminateConnection(conn);
    }
    ASSERT_GT(calls.size(), 20u);

    std::map<std::string, unsigned> seen;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::string& name = calls[i];
        const unsigned skip = seen[name]++;
        if (name.find("Free") != std::string::npos || name.find("Release") != std::string::npos)
            continue;
        SCOPED_TRACE("call " + std::to_string(i) + ": " + name + " after " + std::to_string(skip));
        kv::Connection* conn = nullptr;
        nuvtest_fault_after(name.c_str(), skip, -1, 40027);
        try {
            (void)mainRoad(env, "memory:call" + std::to_string(i), &conn);
        } catch (const kv::SQLException& e) {
            EXPECT_NE(e.getErrorCode(), 0);
        }
        nuvtest_fault_clear();
        if (conn) {
            try {
                env->terminateConnection(conn);
            } catch (const kv::SQLException& e) {
                ADD_FAILURE() << "terminateConnection threw " << e.getErrorCode();
            }
        }
        EXPECT_EQ(nuvtest_live_handles(0), baseHandles);
        EXPECT_EQ(nuvtest_live_descriptors(0), baseDescriptors);
        EXPECT_EQ(nuvtest_live_heap_blocks(), baseBlocks);
        if (HasFailure()) break;
    }
    kv::Environment::terminateEnvironment(env);
    EXPECT_EQ(nuvtest_live_handles(0), 0u);
}

}  // namespace
