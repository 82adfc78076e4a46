// The main road of an application and the roads off it (describe, values,
// timestamps and intervals, blocks, OPEN FOR, RETURNING INTO, batch errors, the tagged statement
// cache), each run again and again with the client's
// heap failing at the next allocation after 0, 1, 2, ... successful ones:
// every attempt ends in a clean SQLException or a null from a creating
// operation, never a crash, and once the connection is terminated nothing
// the attempt made is left on the client's ledger.
#include "support/ledger.h"

#include <kestiv/vesk/vesk.h>
#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

namespace kv = kestiv::vesk;

// Terminates a statement at the end of a scope.  A failing release is
// reported by terminateStatement, which still frees the statement; a
// destructor must not let it out.
struct StatementGuard {
    kv::Connection* c;
    kv::Statement* s;
    ~StatementGuard() {
        try {
            c->terminateStatement(s);
        } catch (const kv::SQLException&) {
        }
    }
};

// Connects to db, runs createSql on a new statement and then body on that
// statement, which is terminated whatever happens.
template <typename Body>
bool onConnection(kv::Environment* env, const std::string& db, kv::Connection** connOut,
                  const char* createSql, Body body) {
    kv::Connection* conn = env->createConnection("", "", db);
    *connOut = conn;
    if (!conn) return false;
    kv::Statement* s = conn->createStatement(createSql);
    if (!s) return false;
    StatementGuard guard{conn, s};
    s->executeUpdate();
    return body(conn, s);
}

// One pass over the main road on its own memory database.  Returns true
// when the whole road ran; any step may throw or give a null.
bool mainRoad(kv::Environment* env, const std::string& db, kv::Connection** connOut) {
    return onConnection(env, db, connOut, "CREATE TABLE t (k INTEGER, v VARCHAR(10), n NUMBER)",
                        [](kv::Connection* conn, kv::Statement* s) {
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
    });
}

// The roads off the main one, each on a table of two rows: a describe,
// dates and numbers, a block with out values, OPEN FOR, RETURNING INTO,
// batch errors and the tagged statement cache.
using Road = bool (*)(kv::Environment*, const std::string&, kv::Connection**);

template <typename Body>
bool onTable(kv::Environment* env, const std::string& db, kv::Connection** connOut, Body body) {
    return onConnection(env, db, connOut, "CREATE TABLE t (k INTEGER, v VARCHAR(10), d DATE)",
                        [&](kv::Connection* conn, kv::Statement* s) {
        s->setSQL("INSERT INTO t VALUES (1, 'one', NULL), (2, 'two', NULL)");
        s->executeUpdate();
        return body(conn, s);
    });
}

// Reads every row of rs with its text getter and closes it.
int drain(kv::Statement* s, kv::ResultSet* rs) {
    if (!rs) return -1;
    int rows = 0;
    try {
        while (rs->next() == kv::ResultSet::ROW_READY) {
            (void)rs->getString(1);
            ++rows;
        }
    } catch (...) {
        s->closeResultSet(rs);
        throw;
    }
    s->closeResultSet(rs);
    return rows;
}

bool describeRoad(kv::Environment* env, const std::string& db, kv::Connection** c) {
    return onTable(env, db, c, [](kv::Connection*, kv::Statement* s) {
        s->setSQL("SELECT k, v, d FROM t");
        kv::ResultSet* rs = s->executeQuery();
        if (!rs) return false;
        std::vector<kv::MetaData> cols;
        try {
            cols = rs->getColumnListMetaData();
        } catch (...) {
            s->closeResultSet(rs);
            throw;
        }
        for (const kv::MetaData& m : cols) (void)m.getInt(kv::MetaData::ATTR_DATA_TYPE);
        return drain(s, rs) == 2 && cols.size() == 3;
    });
}

bool valuesRoad(kv::Environment* env, const std::string& db, kv::Connection** c) {
    return onTable(env, db, c, [env](kv::Connection*, kv::Statement* s) {
        s->setSQL("UPDATE t SET d = :1, v = :2 WHERE k = :3");
        s->setDate(1, kv::Date(env, 2024, 2, 29, 12, 30, 0));
        kv::Number n(12345);
        n = n * kv::Number(2) + kv::Number(1);
        s->setString(2, n.toText(env, "99999"));
        s->setNumber(3, kv::Number(1));
        s->executeUpdate();
        s->setSQL("SELECT d, v FROM t WHERE k = 1");
        kv::ResultSet* rs = s->executeQuery();
        if (!rs) return false;
        bool ok = false;
        try {
            ok = rs->next() == kv::ResultSet::ROW_READY;
            if (ok) (void)rs->getDate(1).toText("YYYY-MM-DD HH24:MI:SS", "");
        } catch (...) {
            s->closeResultSet(rs);
            throw;
        }
        s->closeResultSet(rs);
        return ok;
    });
}

// Timestamps and intervals: their core records are read through the
// client, whose failing reads must end in an SQLException.
bool datetimeRoad(kv::Environment* env, const std::string& db, kv::Connection** c) {
    return onTable(env, db, c, [env](kv::Connection*, kv::Statement* s) {
        kv::Timestamp t(env, 2024, 2, 29, 12, 30, 0, 0, 1, 0);
        kv::Timestamp later = t.intervalAdd(kv::IntervalDS(env, 1, 2, 3, 4, 0));
        kv::Timestamp copy(later);
        kv::IntervalDS between = kv::Date(env, 2024, 3, 1, 0, 0, 0).daysBetween(kv::Date(env, 2024, 2, 1, 0, 0, 0));
        s->setSQL("UPDATE t SET v = :1 WHERE k = 1");
        s->setString(1, copy.toText("YYYY-MM-DD", 0, ""));
        s->executeUpdate();
        int zoneHour = 0, zoneMinute = 0;
        copy.getTimeZoneOffset(zoneHour, zoneMinute);
        return between.getDay() == 29 && copy == later && zoneHour == 1;
    });
}

bool blockRoad(kv::Environment* env, const std::string& db, kv::Connection** c) {
    return onTable(env, db, c, [](kv::Connection*, kv::Statement* s) {
        s->setSQL("BEGIN :1 := :2 * 2; :3 := (SELECT v FROM t WHERE k = :2); END;");
        s->registerOutParam(1, kv::TYPE_INT);
        s->setInt(2, 2);
        s->registerOutParam(3, kv::TYPE_STRING, 10);
        s->execute();
        return s->getInt(1) == 4 && s->getString(3) == "two";
    });
}

bool openForRoad(kv::Environment* env, const std::string& db, kv::Connection** c) {
    return onTable(env, db, c, [](kv::Connection*, kv::Statement* s) {
        s->setSQL("BEGIN OPEN :1 FOR SELECT v FROM t ORDER BY k; END;");
        s->registerOutParam(1, kv::TYPE_CURSOR);
        s->execute();
        return drain(s, s->getCursor(1)) == 2;
    });
}

bool returningRoad(kv::Environment* env, const std::string& db, kv::Connection** c) {
    return onTable(env, db, c, [](kv::Connection*, kv::Statement* s) {
        s->setSQL("INSERT INTO t (k, v) VALUES (:1, 'three') RETURNING k INTO :2");
        s->setInt(1, 3);
        s->registerOutParam(2, kv::TYPE_INT);
        s->executeUpdate();
        return s->getInt(2) == 3;
    });
}

bool batchErrorsRoad(kv::Environment* env, const std::string& db, kv::Connection** c) {
    return onTable(env, db, c, [](kv::Connection*, kv::Statement* s) {
        s->setSQL("CREATE UNIQUE INDEX t_k ON t (k)");
        s->executeUpdate();
        s->setSQL("INSERT INTO t (k, v) VALUES (:1, 'x')");
        s->setBatchErrorMode(true);
        s->setMaxIterations(3);
        for (int k : {5, 1, 6}) {
            s->setInt(1, k);
            if (k != 6) s->addIteration();
        }
        try {
            s->executeUpdate();
        } catch (const kv::BatchSQLException& e) {
            return e.getFailedRowCount() == 1;
        }
        return false;
    });
}

bool taggedCacheRoad(kv::Environment* env, const std::string& db, kv::Connection** c) {
    return onTable(env, db, c, [](kv::Connection* conn, kv::Statement*) {
        conn->setStmtCacheSize(4);
        kv::Statement* a = conn->createStatement("SELECT v FROM t WHERE k = :1", "byk");
        if (!a) return false;
        int first = 0;
        try {
            a->setInt(1, 1);
            first = drain(a, a->executeQuery());
        } catch (...) {
            conn->terminateStatement(a);
            throw;
        }
        conn->terminateStatement(a, "byk");
        kv::Statement* b = conn->createStatement("", "byk");
        if (!b) return false;
        StatementGuard guard{conn, b};
        b->setInt(1, 2);
        return first == 1 && drain(b, b->executeQuery()) == 1;
    });
}

struct RoadCase {
    const char* name;
    Road road;
};
const RoadCase kRoads[] = {
    {"main", mainRoad},           {"describe", describeRoad},    {"values", valuesRoad},
    {"block", blockRoad},         {"openFor", openForRoad},      {"returning", returningRoad},
    {"batchErrors", batchErrorsRoad}, {"taggedCache", taggedCacheRoad}, {"datetime", datetimeRoad},
};

// One environment for every attempt, and what it holds before any: after
// each attempt's connection is terminated, the ledger is back to that.
class MainRoadFaults : public ::testing::TestWithParam<RoadCase> {
protected:
    void SetUp() override {
        env_ = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
        ASSERT_NE(env_, nullptr);
        baseHandles_ = nuvtest_live_handles(0);
        baseDescriptors_ = nuvtest_live_descriptors(0);
        baseBlocks_ = nuvtest_live_heap_blocks();
    }
    void TearDown() override {
        nuvtest_fault_clear();
        kv::Environment::terminateEnvironment(env_);
        EXPECT_TRUE(kvtest::ledgerEmpty());
    }

    // Runs the road on database db with the fault already armed; any
    // SQLException ends the attempt.  Then clears the fault, terminates the
    // connection and checks the ledger.  Returns whether the road ran whole.
    bool attempt(const std::string& db) {
        kv::Connection* conn = nullptr;
        bool completed = false;
        try {
            completed = GetParam().road(env_, db, &conn);
        } catch (const kv::SQLException& e) {
            EXPECT_NE(e.getErrorCode(), 0);
        }
        nuvtest_fault_clear();
        if (conn) {
            try {
                env_->terminateConnection(conn);
            } catch (const kv::SQLException& e) {
                ADD_FAILURE() << "terminateConnection threw " << e.getErrorCode();
            }
        }
        EXPECT_EQ(nuvtest_live_handles(0), baseHandles_);
        EXPECT_EQ(nuvtest_live_descriptors(0), baseDescriptors_);
        EXPECT_EQ(nuvtest_live_heap_blocks(), baseBlocks_);
        return completed;
    }

    kv::Environment* env_ = nullptr;
    std::size_t baseHandles_ = 0;
    std::size_t baseDescriptors_ = 0;
    std::size_t baseBlocks_ = 0;
};

TEST_P(MainRoadFaults, EveryHeapFailureEndsCleanly) {
    bool completed = false;
    unsigned attempts = 0;
    for (unsigned skip = 0; skip < 2000 && !completed; ++skip, ++attempts) {
        SCOPED_TRACE("heap fails after " + std::to_string(skip) + " allocations");
        nuvtest_fault_heap(skip, 1);
        completed = attempt("memory:faults" + std::to_string(skip));
        if (HasFailure()) break;
    }
    EXPECT_TRUE(completed) << "the road never ran to its end";
    // The road allocates on the heap many times over: failing each of those
    // allocations in turn took many attempts.
    EXPECT_GT(attempts, 1u);
}

// The same road with one client call failing at a time: every call the road
// makes (as a clean run's journal lists them) is made to fail in turn with
// an error record.  Calls that release something are left out: a release
// that fails leaves its object behind by its nature, and the library drops
// such failures on its clean-up paths.
TEST_P(MainRoadFaults, EveryFailingClientCallEndsCleanly) {
    // A clean run, journalled.
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    const bool ok = attempt("memory:calls");
    nuvtest_journal_enable(0);
    ASSERT_TRUE(ok);
    std::vector<std::string> calls;
    for (std::size_t i = 0, n = nuvtest_journal_count(); i < n; ++i) {
        const char* name = nullptr;
        nuvtest_journal_entry(i, &name, nullptr, nullptr);
        calls.emplace_back(name);
    }
    nuvtest_journal_clear();
    ASSERT_GT(calls.size(), 20u);

    std::map<std::string, unsigned> seen;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::string& name = calls[i];
        const unsigned skip = seen[name]++;
        if (name.find("Free") != std::string::npos || name.find("Release") != std::string::npos)
            continue;
        SCOPED_TRACE("call " + std::to_string(i) + ": " + name + " after " + std::to_string(skip));
        nuvtest_fault_after(name.c_str(), skip, -1, 40027);
        (void)attempt("memory:call" + std::to_string(i));
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, MainRoadFaults, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<RoadCase>& info) { return info.param.name; });

}  // namespace
