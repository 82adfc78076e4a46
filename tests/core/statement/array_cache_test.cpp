// Array executions, batch errors, per-row counts, user buffers and the
// statement cache.
#include "statement_fixture.h"

#include <cstring>

namespace kvtest {
namespace {

using kv::Statement;

TEST_F(StatementTest, ManyRowsInOneExecution) {
    run("CREATE TABLE t (k INTEGER, v VARCHAR(8))");
    constexpr int kRows = 250;
    Statement* s = make("INSERT INTO t VALUES (:1, :2)");
    s->setMaxIterations(kRows);
    EXPECT_EQ(s->getMaxIterations(), static_cast<unsigned>(kRows));
    s->setMaxParamSize(2, 8);
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ(s->getCurrentIteration(), static_cast<unsigned>(i));
        s->setInt(1, i);
        s->setString(2, "row-" + std::to_string(i));  // longer ones are cut at 8
        if (i + 1 < kRows) s->addIteration();
    }
    EXPECT_EQ(s->execute(), Statement::UPDATE_COUNT_READY);
    EXPECT_EQ(s->getUpdateCount(), static_cast<unsigned>(kRows));
    EXPECT_EQ(s->getUb8RowCount(), static_cast<std::uint64_t>(kRows));
    // A successful execution starts the next array at row 0.
    EXPECT_EQ(s->getCurrentIteration(), 0u);
    conn_->commit();
    EXPECT_EQ(committedRows(db_, "t"), kRows);

    // Read a few rows back.
    Statement* q = make("BEGIN :v := (SELECT v FROM t WHERE k = :k); END;");
    q->registerOutParam(1, kv::TYPE_STRING, 20);
    q->setInt(2, 7);
    q->execute();
    EXPECT_EQ(q->getString(1), "row-7");
    q->setInt(2, 123);
    q->execute();
    EXPECT_EQ(q->getString(1), "row-123");  // exactly 8
    conn_->terminateStatement(q);
    conn_->terminateStatement(s);
}

// In an array a zero byte ends a text's characters wherever it is: the rest
// of the text's length is zeros.
TEST_F(StatementTest, ArrayTextsEndAtTheirFirstZeroByte) {
    run("CREATE TABLE t (k INTEGER, v VARCHAR(20))");
    const std::string texts[] = {
        std::string("ab\0cdefghij", 11),      // in the first eight bytes
        std::string("abcdefghij\0kl", 13),    // in the second eight
        std::string("abcdefghijkl\0o", 14),   // in the last, overlapping eight
        "abcdefghijklmnop",                   // none, two whole eights
        std::string("a\0c", 3),               // shorter than eight
    };
    constexpr int kRows = 5;
    Statement* s = make("INSERT INTO t VALUES (:1, :2)");
    s->setMaxIterations(kRows);
    s->setMaxParamSize(2, 20);
    for (int i = 0; i < kRows; ++i) {
        s->setInt(1, i);
        s->setString(2, texts[i]);
        if (i + 1 < kRows) s->addIteration();
    }
    s->execute();
    Statement* q = make("BEGIN :h := (SELECT hex(v) FROM t WHERE k = :k); END;");
    q->registerOutParam(1, kv::TYPE_STRING, 60);
    for (int i = 0; i < kRows; ++i) {
        const std::string& t = texts[i];
        std::string stored = t.substr(0, t.find('\0'));
        stored.resize(t.size(), '\0');
        std::string hex;
        for (unsigned char c : stored) {
            static const char kDigits[] = "0123456789ABCDEF";
            hex += kDigits[c >> 4];
            hex += kDigits[c & 15];
        }
        q->setInt(2, i);
        q->execute();
        EXPECT_EQ(q->getString(1), hex) << "row " << i;
    }
    conn_->terminateStatement(q);
    conn_->terminateStatement(s);
}

TEST_F(StatementTest, ExecuteArrayUpdateRunsTheRowsGiven) {
    run("CREATE TABLE t (k INTEGER)");
    Statement* s = make("INSERT INTO t VALUES (:1)");
    s->setMaxIterations(5);
    for (int i = 0; i < 5; ++i) {
        s->setInt(1, i);
        if (i < 4) s->addIteration();
    }
    s->executeArrayUpdate(3);
    EXPECT_EQ(s->getUpdateCount(), 3u);
    // Null rows in an array.
    s->setSQL("INSERT INTO t VALUES (:1)");
    s->setMaxIterations(2);
    s->setNull(1, kv::TYPE_INT);
    s->addIteration();
    s->setInt(1, 9);
    s->execute();
    EXPECT_EQ(s->executeUpdate("UPDATE t SET k = k"), 5u);
    s->setSQL("BEGIN :n := (SELECT count(*) FROM t WHERE k IS NULL); END;");
    s->registerOutParam(1, kv::TYPE_INT);
    s->execute();
    EXPECT_EQ(s->getInt(1), 1);
    conn_->rollback();
    conn_->terminateStatement(s);
}

// Rows that fail in batch-error mode are reported with their offsets; the
// others are applied.
TEST_F(StatementTest, BatchErrorsReportFailedRowsAndKeepTheOthers) {
    run("CREATE TABLE t (k INTEGER PRIMARY KEY)");
    run("INSERT INTO t VALUES (3)");
    const int keys[] = {1, 2, 3, 4, 2, 5};  // rows 2 and 4 collide
    Statement* s = make("INSERT INTO t VALUES (:1)");
    s->setBatchErrorMode(true);
    EXPECT_TRUE(s->getBatchErrorMode());
    s->setMaxIterations(6);
    for (int i = 0; i < 6; ++i) {
        s->setInt(1, keys[i]);
        if (i < 5) s->addIteration();
    }
    bool thrown = false;
    try {
        s->execute();
    } catch (const kv::BatchSQLException& e) {
        thrown = true;
        ASSERT_EQ(e.getFailedRowCount(), 2u);
        EXPECT_EQ(e.getRowNum(0), 2u);
        EXPECT_EQ(e.getRowNum(1), 4u);
        EXPECT_NE(e.getException(0).getErrorCode(), 0);
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(s->status(), Statement::UPDATE_COUNT_READY);
    EXPECT_EQ(s->getCurrentIteration(), 0u);
    conn_->commit();
    EXPECT_EQ(committedRows(db_, "t"), 5);  // 3, 1, 2, 4, 5

    // Without batch-error mode the whole execution fails and applies nothing.
    s->setBatchErrorMode(false);
    s->setSQL("INSERT INTO t VALUES (:1)");
    s->setMaxIterations(2);
    s->setInt(1, 10);
    s->addIteration();
    s->setInt(1, 1);
    EXPECT_NE(errorOf([&] { s->execute(); }), 0);
    conn_->commit();
    EXPECT_EQ(committedRows(db_, "t"), 5);
    conn_->terminateStatement(s);
}

TEST_F(StatementTest, RowCountsPerIteration) {
    run("CREATE TABLE t (g INTEGER)");
    run("INSERT INTO t VALUES (1)");
    run("INSERT INTO t VALUES (2)");
    run("INSERT INTO t VALUES (2)");
    Statement* s = make("UPDATE t SET g = g WHERE g = :1");
    EXPECT_FALSE(s->getRowCountsOption());
    s->setRowCountsOption(true);
    EXPECT_TRUE(s->getRowCountsOption());
    s->setMaxIterations(3);
    for (int g : {2, 9, 1}) {
        s->setInt(1, g);
        if (g != 1) s->addIteration();
    }
    s->execute();
    EXPECT_EQ(s->getDMLRowCounts(), (std::vector<std::uint64_t>{2, 0, 1}));
    EXPECT_EQ(s->getUpdateCount(), 3u);
    conn_->rollback();
    conn_->terminateStatement(s);
}

TEST_F(StatementTest, UserBuffers) {
    run("CREATE TABLE t (k INTEGER, v VARCHAR(10))");
    Statement* s = make("INSERT INTO t VALUES (:1, :2)");
    int keys[3] = {1, 2, 3};
    unsigned int keyLengths[3] = {4, 4, 4};
    char names[3][10] = {"one", "two", "three"};
    unsigned short nameLengths[3] = {3, 3, 5};
    short nameInd[3] = {0, -1, 0};
    s->setDataBuffer(1, keys, kv::TYPE_INT, sizeof(int), keyLengths);
    s->setDataBuffer(2, names, static_cast<kv::Type>(1), 10, nameLengths, nameInd);
    // User buffers leave the statement unbound: iterations may still change.
    s->setMaxIterations(3);
    s->executeArrayUpdate(3);
    EXPECT_EQ(s->getUpdateCount(), 3u);

    // A setter after a user buffer binds the library's buffers again.
    s->setMaxParamSize(2, 10);
    s->setInt(1, 40);
    s->setString(2, "forty");
    s->execute();

    s->setSQL("BEGIN :n := (SELECT count(*) FROM t WHERE v IS NULL); :s := (SELECT sum(k) FROM t); END;");
    s->registerOutParam(1, kv::TYPE_INT);
    int sum = 0;
    unsigned int sumLength = 0;
    short sumInd = 0;
    s->setDataBuffer(2, &sum, kv::TYPE_INT, sizeof(int), &sumLength, &sumInd);
    s->execute();
    EXPECT_EQ(s->getInt(1), 1);
    EXPECT_EQ(sumInd, 0);
    EXPECT_EQ(sum, 46);
    conn_->rollback();
    conn_->terminateStatement(s);
}

// With the statement cache on, a statement given back under a tag is found
// again by its tag, and taking it again prepares nothing new.
TEST_F(StatementTest, StatementCacheHitAndMiss) {
    run("CREATE TABLE t (k INTEGER)");
    EXPECT_EQ(conn_->getStmtCacheSize(), 0u);
    conn_->setStmtCacheSize(10);
    EXPECT_EQ(conn_->getStmtCacheSize(), 10u);
    const std::string sql = "INSERT INTO t VALUES (:1)";
    EXPECT_FALSE(conn_->isCached(sql, "ins"));

    Statement* s = make(sql);
    // Cache mode: the statement allocates no handle of its own.
    s->setInt(1, 1);
    s->execute();
    NUVStmt* handle = s->getNUVStatement();
    conn_->terminateStatement(s, "ins");
    EXPECT_TRUE(conn_->isCached(sql, "ins"));
    EXPECT_TRUE(conn_->isCached("", "ins"));

    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    Statement* again = conn_->createStatement("", "ins");
    nuvtest_journal_enable(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->status(), Statement::PREPARED);
    EXPECT_EQ(again->getNUVStatement(), handle);
    EXPECT_EQ(nuvtest_journal_calls("NUVStmtPrepare"), 0u);
    EXPECT_EQ(nuvtest_journal_calls("NUVHandleAlloc"), 0u);
    EXPECT_EQ(nuvtest_journal_calls("NUVStmtPrepare2"), 1u);
    again->setInt(1, 2);
    again->execute();
    EXPECT_EQ(again->getSQL(), "");
    // While it is out, the cache does not hold it.
    EXPECT_FALSE(conn_->isCached(sql, "ins"));

    // disableCaching: the statement is freed, not given back.
    again->disableCaching();
    conn_->terminateStatement(again, "ins");
    EXPECT_FALSE(conn_->isCached(sql, "ins"));

    // Re-prepare in cache mode gives the old handle back without a tag.
    Statement* r = make(sql);
    r->setSQL("INSERT INTO t VALUES (:1 + 1)");
    r->setInt(1, 5);
    r->execute();
    conn_->terminateStatement(r);

    // Statements made with the cache off keep handles of their own.
    conn_->setStmtCacheSize(0);
    const std::size_t handles = nuvtest_live_handles(NUV_HTYPE_STMT);
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    Statement* own = make(sql);
    nuvtest_journal_enable(0);
    EXPECT_EQ(nuvtest_journal_calls("NUVStmtPrepare"), 1u);
    EXPECT_EQ(nuvtest_journal_calls("NUVStmtPrepare2"), 0u);
    conn_->terminateStatement(own, "ins");
    EXPECT_EQ(nuvtest_live_handles(NUV_HTYPE_STMT), handles);
    conn_->rollback();
}

// A prepare that fails in cache mode gives the old handle back once, and
// the teardown gives back nothing more.
TEST_F(StatementTest, FailedPrepareInCacheModeReleasesOnce) {
    conn_->setStmtCacheSize(4);
    Statement* s = make("SELECT 1");
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    nuvtest_fault_next("NUVStmtPrepare2", -1, 40001);
    EXPECT_EQ(errorOf([&] { s->setSQL("SELECT 2"); }), 40001);
    EXPECT_EQ(s->status(), Statement::NOT_PREPARED);
    conn_->terminateStatement(s);
    nuvtest_journal_enable(0);
    EXPECT_EQ(nuvtest_journal_calls("NUVStmtRelease"), 1u);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// A warning in batch-error mode with no failed rows is no batch failure.
TEST_F(StatementTest, BatchModeWarningWithoutFailedRows) {
    run("CREATE TABLE t (k INTEGER)");
    kv::Statement* s = make("INSERT INTO t VALUES (:1)");
    s->setBatchErrorMode(true);
    s->setInt(1, 1);
    s->execute();  // no failed rows: attribute 73 is 0
    nuvtest_fault_next("NUVStmtExecute", 1, 40012);
    EXPECT_EQ(s->execute(), kv::Statement::UPDATE_COUNT_READY);
    s->setBatchErrorMode(false);
    EXPECT_FALSE(s->getBatchErrorMode());
    conn_->rollback();
    conn_->terminateStatement(s);
}

}  // namespace
}  // namespace kvtest
