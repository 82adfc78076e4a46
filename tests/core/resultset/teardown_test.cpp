// Teardown: a first next that fails part-way leaves nothing behind, and
// failures while releasing the define buffers never escape closeResultSet.
#include "rs_fixture.h"

namespace kvtest {
namespace {

using RS = kv::ResultSet;

class TeardownTest : public ResultSetTest {
protected:
    void SetUp() override {
        ResultSetTest::SetUp();
        run("CREATE TABLE d(i INTEGER, t TIMESTAMP, s VARCHAR(10), y INTERVAL_DAY_SECOND)");
        kv::Statement* s = conn_->createStatement("INSERT INTO d(i, t, s) VALUES (:1, :2, 'x')");
        for (int k = 1; k <= 3; ++k) {
            s->setInt(1, k);
            s->setTimestamp(2, kv::Timestamp(env_, 2020, 1, k, 0, 0, 0, 0, 0, 0));
            s->executeUpdate();
        }
        conn_->terminateStatement(s);
    }
};

// Each allocation of the first next fails in turn: the result set reports
// the failure, gives back what the attempt made, and a later next on the
// same result set defines and fetches as if nothing had happened.
TEST_F(TeardownTest, FailedAllocationsDuringTheFirstNext) {
    kv::Statement* s = conn_->createStatement("SELECT i, t, s, y FROM d ORDER BY i");
    s->setPrefetchRowCount(10);
    bool reachedTheEnd = false;
    int failures = 0;
    for (unsigned skip = 0; skip < 60 && !reachedTheEnd; ++skip) {
        SCOPED_TRACE(skip);
        RS* rs = s->executeQuery();
        const std::size_t blocks = nuvtest_live_heap_blocks();
        nuvtest_fault_heap(skip, 1);
        int error = errorOf([&] { rs->next(); });
        nuvtest_fault_clear();
        if (error == 0) {
            reachedTheEnd = true;
        } else {
            ++failures;
            EXPECT_EQ(error, 32107);
            EXPECT_EQ(nuvtest_live_heap_blocks(), blocks);
            ASSERT_EQ(rs->next(), RS::ROW_READY);
        }
        EXPECT_EQ(rs->getInt(1), 1);
        EXPECT_EQ(rs->getString(3), "x");
        ASSERT_EQ(rs->next(), RS::ROW_READY);
        EXPECT_EQ(rs->getInt(1), 2);
        EXPECT_NO_THROW(s->closeResultSet(rs));
    }
    EXPECT_TRUE(reachedTheEnd);
    // The shared indicator block and the four column buffers at least.
    EXPECT_GE(failures, 5);
    conn_->terminateStatement(s);
}

TEST_F(TeardownTest, ReleaseFailuresStayInsideCloseResultSet) {
    kv::Statement* s = conn_->createStatement("SELECT i, t, y FROM d ORDER BY i");
    s->setPrefetchRowCount(2);
    RS* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    nuvtest_fault_next("NUVArrayDescriptorFree", -2, 0);
    nuvtest_fault_after("NUVPHeapFree", 1, -2, 0);
    EXPECT_NO_THROW(s->closeResultSet(rs));
    nuvtest_fault_clear();
    conn_->terminateStatement(s);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// closeResultSet gives back every buffer, block and descriptor of the
// result set, in batches and one row at a time, before the statement goes.
TEST_F(TeardownTest, CloseResultSetLeavesTheLedgerAsBefore) {
    kv::Statement* s = conn_->createStatement("SELECT ROWID, i, t, s, y FROM d ORDER BY i");
    // The statement keeps the column descriptors of its first result set.
    s->closeResultSet(s->executeQuery());
    for (unsigned prefetch : {1u, 2u, 10u}) {
        SCOPED_TRACE(prefetch);
        s->setPrefetchRowCount(prefetch);
        const std::size_t blocks = nuvtest_live_heap_blocks();
        const std::size_t descriptors = nuvtest_live_descriptors(0);
        RS* rs = s->executeQuery();
        int k = 0;
        while (rs->next() == RS::ROW_READY) {
            ++k;
            (void)rs->getString(3);
            (void)rs->getRowid(1);
            (void)rs->getRowPosition();
            (void)rs->getTimestamp(3);
        }
        EXPECT_EQ(k, 3);
        s->closeResultSet(rs);
        EXPECT_EQ(nuvtest_live_heap_blocks(), blocks);
        EXPECT_EQ(nuvtest_live_descriptors(0), descriptors);
    }
    conn_->terminateStatement(s);
}

// A cancelling fetch that fails in a way that must be reported (a handle the
// client calls invalid, a status it never gives) still lets closeResultSet
// free the result set and every block of it before the error is thrown.
TEST_F(TeardownTest, FailedCancelFreesEverythingThenReports) {
    kv::Statement* s = conn_->createStatement("SELECT i, t, s, y FROM d ORDER BY i");
    s->closeResultSet(s->executeQuery());
    for (sword status : {-2, 7}) {
        SCOPED_TRACE(status);
        const std::size_t blocks = nuvtest_live_heap_blocks();
        const std::size_t descriptors = nuvtest_live_descriptors(0);
        RS* rs = s->executeQuery();
        ASSERT_EQ(rs->next(), RS::ROW_READY);
        nuvtest_fault_next("NUVStmtFetch", status, 0);
        EXPECT_EQ(errorOf([&] { s->closeResultSet(rs); }), status == -2 ? 32102 : 32103);
        nuvtest_fault_clear();
        EXPECT_EQ(nuvtest_live_heap_blocks(), blocks);
        EXPECT_EQ(nuvtest_live_descriptors(0), descriptors);
    }
    // The statement runs again.
    RS* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    EXPECT_EQ(rs->getInt(1), 1);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

}  // namespace
}  // namespace kvtest
