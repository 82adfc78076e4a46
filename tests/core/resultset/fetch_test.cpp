// Fetching: one row per next, batches of the prefetch count, application
// buffers with next(n), cancel, and the errors of the first next.
#include "rs_fixture.h"

#include <string>
#include <vector>


namespace kvtest {
namespace {

using RS = kv::ResultSet;

class FetchTest : public ResultSetTest {};

// Every row of t read back through next(1), values checked.
void readAll(kv::Connection* conn, unsigned prefetch, int expected) {
    kv::Statement* s = conn->createStatement("SELECT i, s, d FROM t ORDER BY i");
    s->setPrefetchRowCount(prefetch);
    RS* rs = s->executeQuery();
    int k = 0;
    while (rs->next() == RS::ROW_READY) {
        ++k;
        ASSERT_EQ(rs->getInt(1), k);
        ASSERT_EQ(rs->getString(2), "row " + std::to_string(k));
        ASSERT_DOUBLE_EQ(rs->getDouble(3), k / 4.0);
    }
    EXPECT_EQ(k, expected);
    EXPECT_EQ(rs->status(), RS::NO_MORE_ROWS);
    EXPECT_EQ(rs->next(), RS::NO_MORE_ROWS);
    s->closeResultSet(rs);
    conn->terminateStatement(s);
}

TEST_F(FetchTest, RowCountsAcrossPrefetchCounts) {
    const int counts[] = {0, 1, 10, 11, 257};
    int made = 0;
    run("CREATE TABLE t(i INTEGER, s VARCHAR(20), d BINARY_DOUBLE)");
    kv::Statement* ins = conn_->createStatement("INSERT INTO t VALUES (:1, :2, :3)");
    for (int n : counts) {
        for (; made < n; ++made) {
            ins->setInt(1, made + 1);
            ins->setString(2, "row " + std::to_string(made + 1));
            ins->setDouble(3, (made + 1) / 4.0);
            ins->executeUpdate();
        }
        for (unsigned prefetch : {1u, 10u, 100u}) {
            SCOPED_TRACE("rows " + std::to_string(n) + " prefetch " + std::to_string(prefetch));
            readAll(conn_, prefetch, n);
        }
    }
    conn_->terminateStatement(ins);
}

// Texts of every length from 0 to 40 bytes, each of its own letters, come
// back whole in batches and one row at a time (short texts are copied in
// pieces of fixed size).
TEST_F(FetchTest, TextsOfEveryShortLengthComeBackWhole) {
    run("CREATE TABLE w(i INTEGER, s VARCHAR(40))");
    kv::Statement* ins = conn_->createStatement("INSERT INTO w VALUES (:1, :2)");
    std::vector<std::string> texts;
    for (int n = 0; n <= 40; ++n) {
        std::string t;
        for (int j = 0; j < n; ++j) t += static_cast<char>('a' + (n + j) % 26);
        texts.push_back(t);
        ins->setInt(1, n);
        ins->setString(2, t);
        ins->executeUpdate();
    }
    conn_->terminateStatement(ins);
    for (unsigned prefetch : {1u, 100u}) {
        SCOPED_TRACE("prefetch " + std::to_string(prefetch));
        kv::Statement* s = conn_->createStatement("SELECT i, s FROM w ORDER BY i");
        s->setPrefetchRowCount(prefetch);
        RS* rs = s->executeQuery();
        std::size_t k = 0;
        for (; rs->next() == RS::ROW_READY; ++k) {
            ASSERT_LT(k, texts.size());
            EXPECT_EQ(rs->getString(2), texts[k]) << "length " << k;
        }
        EXPECT_EQ(k, texts.size());
        s->closeResultSet(rs);
        conn_->terminateStatement(s);
    }
}

TEST_F(FetchTest, BatchesAreFetchedOncePerPrefetchCount) {
    makeRows(25);
    kv::Statement* s = conn_->createStatement("SELECT i FROM t ORDER BY i");
    s->setPrefetchRowCount(10);
    RS* rs = s->executeQuery();
    int k = 0;
    std::size_t fetches = fetchCallsDuring([&] {
        while (rs->next() == RS::ROW_READY) ASSERT_EQ(rs->getInt(1), ++k);
        EXPECT_EQ(rs->next(), RS::NO_MORE_ROWS);
    });
    EXPECT_EQ(k, 25);
    // 10 + 10 + 5 (with no-data): no fourth fetch.
    EXPECT_EQ(fetches, 3u);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

TEST_F(FetchTest, NextZeroCancelsAndStaysAtTheEnd) {
    makeRows(5);
    kv::Statement* s = conn_->createStatement("SELECT i FROM t ORDER BY i");
    RS* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    EXPECT_EQ(rs->next(0), RS::NO_MORE_ROWS);
    EXPECT_EQ(rs->next(), RS::NO_MORE_ROWS);
    EXPECT_EQ(rs->status(), RS::NO_MORE_ROWS);
    s->closeResultSet(rs);
    // A fresh result set is ROW_READY; cancel ends it.
    rs = s->executeQuery();
    EXPECT_EQ(rs->status(), RS::ROW_READY);
    rs->cancel();
    EXPECT_EQ(rs->status(), RS::NO_MORE_ROWS);
    EXPECT_EQ(rs->getStatement(), s);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

// Ended by next(0) or cancel in the middle of a batch, the result set
// serves none of the batch's other rows.
TEST_F(FetchTest, EndedInTheMiddleOfABatchStaysEnded) {
    makeRows(5);
    for (bool viaCancel : {false, true}) {
        SCOPED_TRACE(viaCancel ? "cancel" : "next(0)");
        kv::Statement* s = conn_->createStatement("SELECT i FROM t ORDER BY i");
        s->setPrefetchRowCount(10);
        RS* rs = s->executeQuery();
        ASSERT_EQ(rs->next(), RS::ROW_READY);
        EXPECT_EQ(rs->getInt(1), 1);
        if (viaCancel) rs->cancel();
        else EXPECT_EQ(rs->next(0), RS::NO_MORE_ROWS);
        EXPECT_EQ(rs->next(), RS::NO_MORE_ROWS);
        EXPECT_EQ(rs->next(), RS::NO_MORE_ROWS);
        s->closeResultSet(rs);
        conn_->terminateStatement(s);
    }
}

// next(n) fills n rows only into the application's buffers: after a first
// next(1) has defined the other columns on one row of the result set's
// own, and with a column in stream mode (an indicator block of one row),
// it is refused rather than written past them.
TEST_F(FetchTest, ManyRowsNeedEveryColumnOnTheApplicationsBuffers) {
    makeRows(6);
    int ints[3] = {};
    unsigned int len[3] = {};
    short ind[3] = {};
    unsigned short rc[3] = {};
    kv::Statement* s = conn_->createStatement("SELECT i, s FROM t ORDER BY i");
    RS* rs = s->executeQuery();
    rs->setDataBuffer(1, ints, kv::TYPE_INT, sizeof(int), len, ind, rc);
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    EXPECT_EQ(ints[0], 1);
    EXPECT_EQ(errorOf([&] { rs->next(3); }), 32106);
    // One row at a time goes on where it was.
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    EXPECT_EQ(ints[0], 2);
    EXPECT_EQ(rs->getString(2), "row 2");
    s->closeResultSet(rs);

    run("CREATE TABLE big(id INTEGER, v LONG)");
    run("INSERT INTO big VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    s->setSQL("SELECT id, v FROM big ORDER BY id");
    rs = s->executeQuery();
    rs->setDataBuffer(1, ints, kv::TYPE_INT, sizeof(int), len, ind, rc);
    rs->setCharacterStreamMode(2, 0);
    EXPECT_EQ(errorOf([&] { rs->next(3); }), 32106);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

TEST_F(FetchTest, UserBuffersWithArrayFetch) {
    makeRows(7);
    kv::Statement* s = conn_->createStatement("SELECT i, s FROM t ORDER BY i");
    RS* rs = s->executeQuery();
    int ints[3] = {};
    char texts[3][21] = {};
    unsigned int ilen[3] = {}, slen[3] = {};
    short iind[3] = {}, sind[3] = {};
    rs->setDataBuffer(1, ints, kv::TYPE_INT, sizeof(int), ilen, iind);
    rs->setDataBuffer(2, texts, static_cast<kv::Type>(1), 21, slen, sind);
    int seen = 0;
    std::vector<unsigned> batches;
    for (;;) {
        RS::Status st = rs->next(3);
        unsigned got = rs->getNumArrayRows();
        batches.push_back(got);
        for (unsigned r = 0; r < got; ++r) {
            ++seen;
            EXPECT_EQ(ints[r], seen);
            EXPECT_EQ(std::string(texts[r], slen[r]), "row " + std::to_string(seen));
        }
        if (st == RS::NO_MORE_ROWS || got < 3) break;
    }
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(batches, (std::vector<unsigned>{3, 3, 1}));
    // The getters refuse columns of the application's buffers.
    EXPECT_EQ(errorOf([&] { (void)rs->isNull(1); }), 32129);
    EXPECT_EQ(errorOf([&] { (void)rs->getInt(1); }), 32129);
    // Buffers cannot be set after the first next; the test comes first.
    EXPECT_EQ(errorOf([&] { rs->setDataBuffer(0, ints, kv::TYPE_INT, 4, ilen); }), 32128);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

TEST_F(FetchTest, OneUserBufferTurnsBatchesOff) {
    makeRows(4);
    kv::Statement* s = conn_->createStatement("SELECT i, s FROM t ORDER BY i");
    s->setPrefetchRowCount(10);
    RS* rs = s->executeQuery();
    int value = 0;
    unsigned int len = 0;
    short ind = 0;
    EXPECT_EQ(errorOf([&] { rs->setDataBuffer(0, &value, kv::TYPE_INT, 4, &len, &ind); }), 32109);
    rs->setDataBuffer(1, &value, kv::TYPE_INT, sizeof value, &len, &ind);
    int k = 0;
    std::size_t fetches = fetchCallsDuring([&] {
        while (rs->next() == RS::ROW_READY) {
            ++k;
            EXPECT_EQ(value, k);
            EXPECT_EQ(rs->getString(2), "row " + std::to_string(k));
            // The getters refuse the application's column on a ready row too.
            EXPECT_EQ(errorOf([&] { (void)rs->getInt(1); }), 32129);
        }
    });
    EXPECT_EQ(k, 4);
    EXPECT_EQ(fetches, 5u);  // one row per call
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

TEST_F(FetchTest, FirstNextErrors) {
    makeRows(3);
    kv::Statement* s = conn_->createStatement("SELECT i, s FROM t");
    RS* rs = s->executeQuery();
    EXPECT_EQ(errorOf([&] { rs->next(5); }), 32106);
    s->closeResultSet(rs);
    run("CREATE TABLE l(x LONG)");
    run("INSERT INTO l VALUES ('abc')");
    kv::Statement* q = conn_->createStatement("SELECT x FROM l");
    rs = q->executeQuery();
    EXPECT_EQ(errorOf([&] { rs->next(); }), 32108);
    q->closeResultSet(rs);
    rs = q->executeQuery();
    rs->setMaxColumnSize(1, 100);
    EXPECT_EQ(rs->getMaxColumnSize(1), 100u);
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    EXPECT_EQ(rs->getString(1), "abc");
    EXPECT_EQ(errorOf([&] { (void)rs->getInt(2); }), 32109);
    EXPECT_EQ(errorOf([&] { (void)rs->getInt(0); }), 32109);
    q->closeResultSet(rs);
    conn_->terminateStatement(q);
    conn_->terminateStatement(s);
}

// The define arrays are sized in 64 bits: a batch whose buffers do not fit
// the client's sizes is refused, not wrapped into a short buffer.
TEST_F(FetchTest, HugeBatchIsRefusedNotWrapped) {
    makeRows(2);
    kv::Statement* s = conn_->createStatement("SELECT s FROM t");
    s->setPrefetchRowCount(0x20000001u);  // x 8 bytes of indicators: over 4 GiB
    RS* rs = s->executeQuery();
    rs->setMaxColumnSize(1, 64);
    EXPECT_EQ(errorOf([&] { rs->next(); }), 32107);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

TEST_F(FetchTest, SelectForUpdateIsNotBatched) {
    makeRows(6);
    kv::Statement* s = conn_->createStatement("SELECT i FROM t ORDER BY i FOR UPDATE");
    s->setPrefetchRowCount(10);
    RS* rs = s->executeQuery();
    int k = 0;
    std::size_t fetches = fetchCallsDuring([&] {
        while (rs->next() == RS::ROW_READY) EXPECT_EQ(rs->getInt(1), ++k);
    });
    EXPECT_EQ(k, 6);
    EXPECT_EQ(fetches, 7u);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

TEST_F(ResultSetTest, UserBuffersWithShortLengths) {
    makeRows(5);
    kv::Statement* s = conn_->createStatement("SELECT s FROM t ORDER BY i");
    kv::ResultSet* rs = s->executeQuery();
    char texts[4][21] = {};
    unsigned short len[4] = {};
    short ind[4] = {};
    unsigned short rc[4] = {};
    rs->setDataBuffer(1, texts, static_cast<kv::Type>(1), 21, len, ind, rc);
    EXPECT_EQ(rs->next(4), kv::ResultSet::ROW_READY);
    ASSERT_EQ(rs->getNumArrayRows(), 4u);
    EXPECT_EQ(std::string(texts[3], len[3]), "row 4");
    // The fetch that meets the end still delivers its row.
    EXPECT_EQ(rs->next(4), kv::ResultSet::ROW_READY);
    EXPECT_EQ(rs->getNumArrayRows(), 1u);
    EXPECT_EQ(std::string(texts[0], len[0]), "row 5");
    EXPECT_EQ(rs->next(4), kv::ResultSet::NO_MORE_ROWS);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

// A cursor parameter gives a nested result set: its columns come from the
// child handle, and its statement is the outer one.
TEST_F(ResultSetTest, NestedResultSetOfACursorParameter) {
    makeRows(12);
    kv::Statement* s = conn_->createStatement("OPEN :1 FOR SELECT i, s FROM t ORDER BY i");
    s->registerOutParam(1, kv::TYPE_CURSOR);
    s->setPrefetchRowCount(5);
    s->execute();
    kv::ResultSet* rs = s->getCursor(1);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->getStatement(), s);
    std::vector<kv::MetaData> cols = rs->getColumnListMetaData();
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[1].getInt(kv::MetaData::ATTR_DATA_TYPE), 1);
    int k = 0;
    while (rs->next() == kv::ResultSet::ROW_READY) {
        ++k;
        EXPECT_EQ(rs->getInt(1), k);
        EXPECT_EQ(rs->getString(2), "row " + std::to_string(k));
    }
    EXPECT_EQ(k, 12);
    cols.clear();
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

}  // namespace
}  // namespace kvtest
