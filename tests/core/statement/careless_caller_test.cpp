// What a careless caller gets from a statement: sizes too large to allocate,
// values longer than their parameter's maximum, objects given back twice.
#include "statement_fixture.h"

#include <nuv/nuvtest.h>

#include <climits>
#include <functional>

namespace kvtest {
namespace {

// Bind buffers whose size does not fit the client's 32-bit sizes are
// refused before anything is allocated, and the statement stays usable.
TEST_F(StatementTest, BindBuffersTooLargeAreRefused) {
    kv::Statement* s = make("BEGIN :o := :i; END;");
    struct Case {
        const char* name;
        unsigned iterations;
        unsigned maxSize;
        std::function<void()> set;
    } cases[] = {
        {"5 GB of text", 100000, 50000, [&] { s->setString(2, "x"); }},
        {"UINT_MAX integers", UINT_MAX, 0, [&] { s->setInt(2, 1); }},
        {"two rows of UINT_MAX bytes", 2, UINT_MAX, [&] { s->setString(2, "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t blocks = nuvtest_live_heap_blocks();
        s->setMaxIterations(c.iterations);
        s->setMaxParamSize(2, c.maxSize);
        EXPECT_EQ(errorOf(c.set), 32107);
        EXPECT_EQ(nuvtest_live_heap_blocks(), blocks);
        s->setMaxIterations(1);
        s->setMaxParamSize(2, 0);
    }
    s->registerOutParam(1, kv::TYPE_INT);
    s->setInt(2, 7);
    s->execute();
    EXPECT_EQ(s->getInt(1), 7);
    conn_->terminateStatement(s);
}

// In an array bind, a value longer than the maximum size is refused, never
// cut; values that fit are stored whole.
TEST_F(StatementTest, ArrayValuesLongerThanTheMaximumAreRefused) {
    run("CREATE TABLE t (k INTEGER, v VARCHAR(20), r RAW(20))");
    kv::Statement* s = make("INSERT INTO t VALUES (:1, :2, :3)");
    s->setMaxIterations(2);
    s->setMaxParamSize(2, 4);
    s->setMaxParamSize(3, 4);
    unsigned char raw[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(errorOf([&] { s->setString(2, "abcdef"); }), 32184);
    EXPECT_EQ(errorOf([&] { s->setUString(2, UString(3, u'w')); }), 32184);
    EXPECT_EQ(errorOf([&] { s->setBytes(3, kv::Bytes(raw, 5, 0, env_)); }), 32184);
    s->setInt(1, 1);
    s->setString(2, "abcd");
    s->setBytes(3, kv::Bytes(raw, 4, 0, env_));
    s->addIteration();
    s->setInt(1, 2);
    s->setString(2, "ab");
    s->setNull(3, kv::TYPE_BYTES);
    EXPECT_EQ(s->executeUpdate(), 2u);
    conn_->terminateStatement(s);
    s = make("SELECT v, length(r) FROM t ORDER BY k");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_EQ(rs->getString(1), "abcd");
    EXPECT_EQ(rs->getInt(2), 4);
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_EQ(rs->getString(1), "ab");
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

// Without a current row (after the last row, after a cancel) the getters
// refuse with 32129 instead of reading the last batch again.
TEST_F(StatementTest, GettersWithoutACurrentRowAreRefused) {
    run("CREATE TABLE t (k INTEGER, v VARCHAR(10))");
    run("INSERT INTO t VALUES (1, 'one')");
    kv::Statement* s = make("SELECT k, v FROM t");
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "after the last row");
        kv::ResultSet* rs = s->executeQuery();
        ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
        EXPECT_EQ(rs->getInt(1), 1);
        if (cancel) rs->cancel();
        else EXPECT_EQ(rs->next(), kv::ResultSet::NO_MORE_ROWS);
        EXPECT_EQ(errorOf([&] { (void)rs->getInt(1); }), 32129);
        EXPECT_EQ(errorOf([&] { (void)rs->getString(2); }), 32129);
        EXPECT_EQ(errorOf([&] { (void)rs->isNull(1); }), 32129);
        EXPECT_EQ(errorOf([&] { (void)rs->getNumber(1); }), 32129);
        s->closeResultSet(rs);
    }
    conn_->terminateStatement(s);
}

// Every owner takes back only what it handed out: a second close, or an
// object of another owner, is refused with 32185 and nothing is freed twice.
TEST_F(StatementTest, ObjectsGivenBackTwiceAreRefused) {
    run("CREATE TABLE t (k INTEGER, v VARCHAR(10))");
    run("INSERT INTO t VALUES (1, 'one')");
    kv::Statement* a = make("SELECT k, v FROM t");
    kv::Statement* b = make("INSERT INTO t VALUES (:1, :2)");
    kv::ResultSet* rs = a->executeQuery();
    EXPECT_EQ(errorOf([&] { b->closeResultSet(rs); }), 32185);
    a->closeResultSet(rs);
    EXPECT_EQ(errorOf([&] { a->closeResultSet(rs); }), 32185);

    kv::Stream* in = b->getStream(2);
    EXPECT_EQ(errorOf([&] { a->closeStream(in); }), 32185);
    b->closeStream(in);
    EXPECT_EQ(errorOf([&] { b->closeStream(in); }), 32185);
    rs = a->executeQuery();
    rs->setCharacterStreamMode(2, 100);
    kv::Stream* out = rs->getStream(2);
    EXPECT_EQ(errorOf([&] { b->closeStream(out); }), 32185);
    rs->closeStream(out);
    EXPECT_EQ(errorOf([&] { rs->closeStream(out); }), 32185);
    a->closeResultSet(rs);

    conn_->terminateStatement(a);
    EXPECT_EQ(errorOf([&] { conn_->terminateStatement(a); }), 32185);
    kv::Connection* other = env_->createConnection(user_, password_, db_);
    EXPECT_EQ(errorOf([&] { other->terminateStatement(b); }), 32185);
    conn_->terminateStatement(b);
    env_->terminateConnection(other);
    EXPECT_EQ(errorOf([&] { env_->terminateConnection(other); }), 32185);
    kv::Environment* env2 = kv::Environment::createEnvironment();
    EXPECT_EQ(errorOf([&] { env2->terminateConnection(conn_); }), 32185);
    kv::Environment::terminateEnvironment(env2);
    // Null stays a no-op everywhere.
    EXPECT_EQ(errorOf([&] { conn_->terminateStatement(nullptr); }), 0);
    EXPECT_EQ(errorOf([&] { env_->terminateConnection(nullptr); }), 0);
}

// A statement whose release meets a failing client call still goes: its
// handle and its memory are given back before the failure is reported.
TEST_F(StatementTest, AFailedReleaseStillEndsTheStatement) {
    conn_->setStmtCacheSize(4);
    for (const char* call : {"NUVAttrGet", "NUVStmtRelease"}) {
        SCOPED_TRACE(call);
        const std::size_t blocks = nuvtest_live_heap_blocks();
        kv::Statement* s = conn_->createStatement("SELECT 1", "tagged");
        ASSERT_NE(s, nullptr);
        nuvtest_fault_next(call, -1, 40001);
        EXPECT_EQ(errorOf([&] { conn_->terminateStatement(s); }), 40001);
        nuvtest_fault_clear();
        EXPECT_EQ(errorOf([&] { conn_->terminateStatement(s); }), 32185);
        EXPECT_EQ(nuvtest_live_heap_blocks(), blocks);
    }
}

// Streams never closed go with their statement or result set.
TEST_F(StatementTest, StreamsNeverClosedGoWithTheirOwner) {
    run("CREATE TABLE t (k INTEGER, v VARCHAR(10))");
    run("INSERT INTO t VALUES (1, 'one')");
    const std::size_t blocks = nuvtest_live_heap_blocks();
    kv::Statement* s = make("SELECT v FROM t WHERE k = :1");
    s->setInt(1, 1);
    (void)s->getStream(1);
    kv::ResultSet* rs = s->executeQuery();
    rs->setCharacterStreamMode(1, 100);
    (void)rs->getStream(1);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
    EXPECT_EQ(nuvtest_live_heap_blocks(), blocks);
}

}  // namespace
}  // namespace kvtest
