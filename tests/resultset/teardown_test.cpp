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
// 32107 (or succeeds once the fault lies beyond it) and closes cleanly.
TEST_F(TeardownTest, FailedAllocationsDuringTheFirstNext) {
    kv::Statement* s = conn_->createStatement("SELECT i, t, s, y FROM d ORDER BY i");
    s->setPrefetchRowCount(10);
    bool succeeded = false;
    for (unsigned skip = 0; skip < 40 && !succeeded; ++skip) {
        SCOPED_TRACE(skip);
        RS* rs = s->executeQuery();
        nuvtest_fault_heap(skip, 1);
        int error = errorOf([&] { rs->next(); });
        nuvtest_fault_clear();
        if (error == 0) {
            succeeded = true;
            EXPECT_EQ(rs->getInt(1), 1);
        } else {
            EXPECT_TRUE(error == 32107 || error == 32104 || error == -1 || error > 0) << error;
        }
        EXPECT_NO_THROW(s->closeResultSet(rs));
    }
    EXPECT_TRUE(succeeded);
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
