// Plain SQLite SQL through the library gives what SQLite itself gives for
// the same text on the same file: comments, DISTINCT and ORDER BY with
// column numbers, PRAGMA and EXPLAIN, RETURNING, savepoints, VACUUM,
// columns named rowid, undeclared and loosely declared columns, reals of
// any range; and declared text lengths hold on insert and update.
#include "support/db_fixture.h"
#include "support/sql_error.h"

#include <kestiv/vesk/vesk.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvtest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Runs SQL text through the library on conn_ and, for comparison, through SQLite's own API on a
// second, read-only connection to the same file. Both readers turn each value into text and NULL
// into "NULL", so their Rows compare with ==. The second connection sees only what conn_ has
// committed, which is why SetUp commits t1. Tests that change data commit before they count rows
// in the file. Refusals are checked by the error code errorOf returns, 0 meaning that nothing was
// refused.
class PlainSqlTest : public ConnectedTest {
protected:
    PlainSqlTest() : ConnectedTest("kvplainsql", "alice", "alice") {}

    void SetUp() override {
        ConnectedTest::SetUp();
        // An ASSERT that fails in the base SetUp only returns from that function, so without this
        // check the CREATE below would still run on a fixture that was not set up.
        if (HasFatalFailure()) return;
        run("CREATE TABLE t1(a INTEGER, b TEXT)");
        // The repeated 'x' and the NULL give the queries something to get wrong: DISTINCT b has
        // three rows here (NULL, x, y), not four.
        run("INSERT INTO t1 VALUES (1, 'x'), (2, 'y'), (3, 'x'), (4, NULL)");
        conn_->commit();
    }

    // The rows of sql through the library, every column read as text
    // ("NULL" for a NULL).
    Rows viaLibrary(const std::string& sql) {
        kv::Statement* s = make(sql);
        Rows out;
        // Ends the statement on each way out: the early return, the normal one, and an exception
        // from execute or a getter, which the refusal tests provoke on purpose.
        struct End {
            kv::Connection* c; kv::Statement* s;
            ~End() { c->terminateStatement(s); }
        } end{conn_, s};
        // A statement without a result set gives empty Rows, the same as a query that finds
        // nothing.
        if (s->execute() != kv::Statement::RESULT_SET_READY) return out;
        kv::ResultSet* rs = s->getResultSet();
        std::size_t cols = rs->getColumnListMetaData().size();
        while (rs->next() == kv::ResultSet::ROW_READY) {
            std::vector<std::string> row;
            // The library numbers columns from 1, while the SQLite loop in viaSqlite starts at 0.
            // NULL is asked for first so that it stays distinct from an empty string.
            for (unsigned int c = 1; c <= cols; ++c)
                row.push_back(rs->isNull(c) ? "NULL" : rs->getString(c));
            out.push_back(row);
        }
        s->closeResultSet(rs);
        return out;
    }

    // The rows of sql by SQLite itself on the committed file.
    Rows viaSqlite(const std::string& sql, bool* failed = nullptr) {
        sqlite3* db = nullptr;
        Rows out;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns Rows.
        EXPECT_EQ(sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        // Reports a refused prepare only. An error while stepping just ends the loop, with the
        // rows read so far.
        if (failed) *failed = rc != SQLITE_OK;
        while (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            out.push_back(row);
        }
        // Must come before the close: sqlite3_close refuses a connection that still has
        // statements. After a failed prepare st is null, which finalize accepts.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
};

TEST_F(PlainSqlTest, QueriesReadAsSqliteReadsThem) {
    const char* queries[] = {
        "/* c */ SELECT b FROM t1 WHERE a = 1",
        "-- a line first\nSELECT b FROM t1 WHERE a = 1",
        "SELECT b FROM t1 WHERE a = 1; -- comment",
        "SELECT b FROM t1 WHERE a = 1; /* comment */ ",
        "SELECT /* c */ DISTINCT b FROM t1 ORDER BY b",
        "SELECT a, b FROM t1 ORDER BY 2, 1",
        "SELECT a FROM t1 ORDER BY 1 DESC",
        "PRAGMA user_version",
        "PRAGMA table_info(t1)",
        "EXPLAIN QUERY PLAN SELECT * FROM t1 WHERE a = 2",
        "WITH w AS (SELECT a FROM t1) SELECT count(*) FROM w",
    };
    for (const char* q : queries) {
        Rows expected = viaSqlite(q);
        // Two empty results would compare equal and prove nothing, so each query must give at
        // least one row.
        ASSERT_FALSE(expected.empty()) << q;
        EXPECT_EQ(viaLibrary(q), expected) << q;
    }
}

TEST_F(PlainSqlTest, WhatSqliteRefusesIsRefused) {
    for (const char* q : {"SELECT a FROM t1 ORDER BY 2", "SELECT a FROM t1 GROUP BY 3"}) {
        bool failed = false;
        viaSqlite(q, &failed);
        // Confirms first that SQLite itself refuses the text; otherwise the library's error would
        // not be comparable.
        ASSERT_TRUE(failed) << q;
        EXPECT_NE(errorOf([&] { viaLibrary(q); }), 0) << q;
    }
}

TEST_F(PlainSqlTest, ReturningRowsComeBackAsAResultSet) {
    EXPECT_EQ(viaLibrary("INSERT INTO t1 VALUES (9, 'nine') RETURNING a, b"),
              (Rows{{"9", "nine"}}));
    EXPECT_EQ(viaLibrary("WITH n(v) AS (SELECT 10) INSERT INTO t1 SELECT v, 'ten' FROM n RETURNING a"),
              (Rows{{"10"}}));
    // Sees the rows inserted above although they are not committed, since it runs on the same
    // connection. SetUp's rows stop at 4, so only 9 and 10 match.
    EXPECT_EQ(viaLibrary("UPDATE t1 SET b = 'z' WHERE a >= 9 RETURNING a"), (Rows{{"9"}, {"10"}}));
    // WITH before a change without RETURNING is the change.
    kv::Statement* s = make("WITH n(v) AS (SELECT 11) INSERT INTO t1 SELECT v, 'eleven' FROM n");
    EXPECT_EQ(s->execute(), kv::Statement::UPDATE_COUNT_READY);
    EXPECT_EQ(s->getUpdateCount(), 1u);
    conn_->terminateStatement(s);
    conn_->commit();
    EXPECT_EQ(countFrom(db_, "t1 WHERE a IN (9, 10, 11)"), 3);
}

TEST_F(PlainSqlTest, SavepointsAreTheApplicationsOwn) {
    run("SAVEPOINT sp1");
    run("INSERT INTO t1 VALUES (20, 'kept')");
    run("SAVEPOINT sp2");
    run("INSERT INTO t1 VALUES (21, 'undone')");
    // Undoes row 21 but leaves sp2 open, so the RELEASE sp2 that follows still finds it.
    run("ROLLBACK TO sp2");
    run("RELEASE sp2");
    run("RELEASE sp1");
    conn_->commit();
    EXPECT_EQ(countFrom(db_, "t1 WHERE a = 20"), 1);
    EXPECT_EQ(countFrom(db_, "t1 WHERE a = 21"), 0);
    EXPECT_NE(errorOf([&] { run("RELEASE nosuch"); }), 0);
}

TEST_F(PlainSqlTest, VacuumRunsOutsideTheTransaction) {
    run("DELETE FROM t1 WHERE a > 2");
    conn_->commit();
    EXPECT_EQ(errorOf([&] { run("VACUUM"); }), 0);
    // Within work not yet committed SQLite refuses it, and the work stays.
    run("INSERT INTO t1 VALUES (30, 'open')");
    EXPECT_NE(errorOf([&] { run("VACUUM"); }), 0);
    conn_->commit();
    // Rows 1 and 2 survive the DELETE and row 30 survives the refused VACUUM, which makes 3.
    EXPECT_EQ(countFrom(db_, "t1"), 3);
}

TEST_F(PlainSqlTest, AColumnNamedRowidIsTheColumnItIs) {
    EXPECT_EQ(viaLibrary("SELECT a AS rowid FROM t1 WHERE a < 3 ORDER BY a"), (Rows{{"1"}, {"2"}}));
    kv::Statement* s = make("SELECT a AS rowid FROM t1 WHERE a = 2");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_EQ(rs->getInt(1), 2);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

TEST_F(PlainSqlTest, AValueOfAnotherKindNeverFailsTheFetch) {
    run("CREATE TABLE loose(k INTEGER, u, i INTEGER, s STRING)");
    // Column u has no type and keeps each value as given. INTEGER leaves 'six' as text because it
    // does not convert. SQLite gives the unknown type STRING numeric affinity, so '7' and '9' are
    // stored as integers while 'text' stays text.
    run("INSERT INTO loose VALUES (1, 1, 5, '7'), (2, 'abc', 'six', 'text'), (3, 2.5, 8, '9')");
    conn_->commit();
    for (const char* q : {"SELECT u, i, s FROM loose ORDER BY k",
                          "SELECT 1 UNION ALL SELECT 'two' UNION ALL SELECT 3",
                          "SELECT CASE WHEN k = 2 THEN 'b' ELSE k END FROM loose ORDER BY k"}) {
        kv::Statement* s = make(q);
        kv::ResultSet* rs = s->executeQuery();
        std::size_t cols = rs->getColumnListMetaData().size();
        int rows = 0;
        // next() is not wrapped in errorOf: an exception from the fetch itself would fail the
        // test, whereas only getters may refuse a value.
        while (rs->next() == kv::ResultSet::ROW_READY) {
            ++rows;
            for (unsigned int c = 1; c <= cols; ++c) {
                // Each value is delivered as the getter asks, or refused for
                // itself alone.
                int code = errorOf([&] { (void)rs->getString(c); });
                EXPECT_TRUE(code == 0 || code == 40016) << q << " row " << rows << " col " << c;
            }
        }
        EXPECT_EQ(rows, 3) << q;
        s->closeResultSet(rs);
        conn_->terminateStatement(s);
    }
    // A number column holding text: the number getter refuses that value,
    // whether its row comes alone, in a batch with the others or in a
    // batch after clean ones.
    for (unsigned int prefetch : {1u, 2u, 3u, 10u}) {
        kv::Statement* s = make("SELECT i FROM loose ORDER BY k");
        // The text value is in the second of three rows, so these sizes change which rows share
        // its batch; 10 asks for more rows than exist.
        s->setPrefetchRowCount(prefetch);
        kv::ResultSet* rs = s->executeQuery();
        ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
        EXPECT_EQ(rs->getInt(1), 5) << prefetch;
        ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
        EXPECT_EQ(errorOf([&] { (void)rs->getInt(1); }), 40016) << prefetch;
        // The refused getter must not end the result set: the next row still arrives and reads 8.
        ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
        EXPECT_EQ(rs->getInt(1), 8) << prefetch;
        EXPECT_EQ(rs->next(), kv::ResultSet::NO_MORE_ROWS) << prefetch;
        s->closeResultSet(rs);
        conn_->terminateStatement(s);
    }
}

TEST_F(PlainSqlTest, RealsKeepTheirRange) {
    run("CREATE TABLE r(x REAL, y FLOAT)");
    run("INSERT INTO r VALUES (1e300, -1e-300), (2.5e126, 1e-131)");
    conn_->commit();
    // ORDER BY x puts the second inserted row first, as 2.5e126 is less than 1e300. The product x
    // * 10 is an expression and so has no declared type.
    kv::Statement* s = make("SELECT x, y, x * 10 FROM r ORDER BY x");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_DOUBLE_EQ(rs->getDouble(1), 2.5e126);
    EXPECT_DOUBLE_EQ(rs->getDouble(2), 1e-131);
    EXPECT_DOUBLE_EQ(rs->getDouble(3), 2.5e127);
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_DOUBLE_EQ(rs->getDouble(1), 1e300);
    EXPECT_DOUBLE_EQ(rs->getDouble(2), -1e-300);
    s->closeResultSet(rs);
    // Literals come from no table, so no declared column type can tell the library that these are
    // reals.
    s->setSQL("SELECT 1e200, 1e-200");
    rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_DOUBLE_EQ(rs->getDouble(1), 1e200);
    EXPECT_DOUBLE_EQ(rs->getDouble(2), 1e-200);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

TEST_F(PlainSqlTest, DeclaredTextLengthsHoldOnInsertAndUpdate) {
    run("CREATE TABLE v(k INTEGER, s VARCHAR2(3), c CHAR(2), n NVARCHAR2(4), r RAW(2))");
    // Fills each column exactly to its limit (3, 2, 4 and 2), so the refused values below exceed
    // theirs by a single byte.
    run("INSERT INTO v VALUES (1, 'abc', 'ab', 'abcd', x'0102')");
    struct Case { const char* sql; } refused[] = {
        {"INSERT INTO v(k, s) VALUES (2, 'abcd')"},
        {"INSERT INTO v(k, c) VALUES (2, 'abc')"},
        {"INSERT INTO v(k, n) VALUES (2, 'abcde')"},
        {"INSERT INTO v(k, r) VALUES (2, x'010203')"},
        {"UPDATE v SET s = s || 'd'"},
        // Lengths count bytes: two characters of two bytes each.
        {"INSERT INTO v(k, s) VALUES (2, '\xc3\xa9\xc3\xa9')"},
    };
    for (const Case& c : refused) {
        int code = errorOf([&] { run(c.sql); });
        EXPECT_EQ(code, 40031) << c.sql;
    }
    // An array insert refuses the row that is too long, not cut it.
    kv::Statement* s = make("INSERT INTO v(k, s) VALUES (:1, :2)");
    s->setMaxIterations(2);
    // The bind maximum of 10 is wider than the column's 3, so the 7 bytes of "toolong" pass the
    // bind and it is the column's length that refuses them, with 40031.
    s->setMaxParamSize(2, 10);
    s->setInt(1, 3);
    s->setString(2, "ok");
    s->addIteration();
    s->setInt(1, 4);
    s->setString(2, "toolong");
    EXPECT_EQ(errorOf([&] { s->executeUpdate(); }), 40031);
    conn_->terminateStatement(s);
    conn_->commit();
    // Only the first row is there: the array insert left nothing behind, not even its row 3, whose
    // "ok" fits.
    EXPECT_EQ(countFrom(db_, "v"), 1);
    EXPECT_EQ(viaLibrary("SELECT s, c, n FROM v"), (Rows{{"abc", "ab", "abcd"}}));
    // ALTER TABLE ADD COLUMN brings its length too.
    run("ALTER TABLE v ADD COLUMN t VARCHAR2(1)");
    // The UPDATE needs a row to act on, and the one left in v provides it; 'xy' is 2 bytes against
    // a limit of 1.
    EXPECT_EQ(errorOf([&] { run("UPDATE v SET t = 'xy'"); }), 40031);
}

}  // namespace
}  // namespace kvtest
