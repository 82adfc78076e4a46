// Column getters: each getter over each column type, NULL values, and
// truncation, with and without the error switches.
#include "rs_fixture.h"

#include <cmath>

namespace kvtest {
namespace {

using RS = kv::ResultSet;

class GetterTest : public ResultSetTest {
protected:
    void SetUp() override {
        ResultSetTest::SetUp();
        run("CREATE TABLE v(id INTEGER, n NUMBER, s VARCHAR(30), h VARCHAR(30), bf BINARY_FLOAT,"
            " bd BINARY_DOUBLE, dt DATE, r RAW(10), ts TIMESTAMP)");
        kv::Statement* s = conn_->createStatement(
            "INSERT INTO v VALUES (1, 12.25, '17', '0A0BFF', 1.0, -2.25, :1, :2, :3)");
        s->setDate(1, kv::Date(env_, 2024, 3, 5, 10, 11, 12));
        unsigned char raw[] = {0x01, 0x02, 0xff};
        s->setBytes(2, kv::Bytes(raw, 3, 0, env_));
        s->setTimestamp(3, kv::Timestamp(env_, 2023, 12, 31, 23, 59, 58, 0, 0, 0));
        s->executeUpdate();
        conn_->terminateStatement(s);
        run("INSERT INTO v(id) VALUES (2)");
        stmt_ = conn_->createStatement("SELECT n, s, h, bf, bd, dt, r, ts FROM v ORDER BY id");
        rs_ = stmt_->executeQuery();
        ASSERT_EQ(rs_->next(), RS::ROW_READY);
    }
    void TearDown() override {
        if (stmt_) {
            stmt_->closeResultSet(rs_);
            conn_->terminateStatement(stmt_);
        }
        ResultSetTest::TearDown();
    }
    enum Col { N = 1, S, H, BF, BD, DT, R, TS };
    kv::Statement* stmt_ = nullptr;
    RS* rs_ = nullptr;
};

TEST_F(GetterTest, NumericGettersOverEveryNumericForm) {
    struct Case {
        unsigned col;
        int i;
        double d;
    } cases[] = {{N, 12, 12.25}, {S, 17, 17.0}, {BF, 1, 1.0}, {BD, -2, -2.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.col));
        EXPECT_EQ(rs_->getInt(c.col), c.i);
        EXPECT_DOUBLE_EQ(rs_->getDouble(c.col), c.d);
        EXPECT_FLOAT_EQ(rs_->getFloat(c.col), static_cast<float>(c.d));
        // The client converts between the binary forms only through numbers.
        if (c.col != BD) {
            kv::BFloat f = rs_->getBFloat(c.col);
            EXPECT_FALSE(f.isNull);
            EXPECT_FLOAT_EQ(f.value, static_cast<float>(c.d));
        }
        if (c.col != BF) {
            kv::BDouble b = rs_->getBDouble(c.col);
            EXPECT_FALSE(b.isNull);
            EXPECT_DOUBLE_EQ(b.value, c.d);
        }
    }
    EXPECT_EQ(errorOf([&] { (void)rs_->getBDouble(BF); }), 1460);
    EXPECT_EQ(rs_->getUInt(S), 17u);
    // Numbers: read directly from a number column, converted from text.
    kv::Number n = rs_->getNumber(N);
    ASSERT_FALSE(n.isNull());
    EXPECT_DOUBLE_EQ(static_cast<double>(n), 12.25);
    EXPECT_EQ(static_cast<int>(rs_->getNumber(S)), 17);
    EXPECT_DOUBLE_EQ(static_cast<double>(rs_->getNumber(BD)), -2.25);
    // A negative number has no unsigned value; a date has no number.
    EXPECT_EQ(errorOf([&] { (void)rs_->getUInt(BD); }), 1455);
    EXPECT_NE(errorOf([&] { (void)rs_->getInt(DT); }), 0);
}

TEST_F(GetterTest, TextGetters) {
    EXPECT_EQ(rs_->getString(S), "17");
    EXPECT_EQ(rs_->getString(N), "12.25");
    EXPECT_EQ(rs_->getString(R), "0102FF");
    EXPECT_FALSE(rs_->getString(DT).empty());
    EXPECT_FALSE(rs_->getString(TS).empty());
    EXPECT_FALSE(rs_->getString(BD).empty());
    // The wide getter reads the same values as UTF-16 after conversion.
    kv::UString wide = rs_->getUString(N);
    EXPECT_EQ(wide.size(), rs_->getString(N).size() / 2);
}

TEST_F(GetterTest, BytesDatesAndTimestamps) {
    kv::Bytes raw = rs_->getBytes(R);
    ASSERT_FALSE(raw.isNull());
    ASSERT_EQ(raw.length(), 3u);
    EXPECT_EQ(raw.byteAt(0), 0x01);
    EXPECT_EQ(raw.byteAt(2), 0xff);
    kv::Bytes fromText = rs_->getBytes(H);
    ASSERT_EQ(fromText.length(), 3u);
    EXPECT_EQ(fromText.byteAt(1), 0x0b);

    kv::Date d = rs_->getDate(DT);
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    d.getDate(year, month, day, hour, minute, second);
    EXPECT_EQ(year, 2024);
    EXPECT_EQ(month, 3u);
    EXPECT_EQ(day, 5u);
    EXPECT_EQ(second, 12u);

    kv::Timestamp t = rs_->getTimestamp(TS);
    ASSERT_FALSE(t.isNull());
    t.getDate(year, month, day);
    EXPECT_EQ(year, 2023);
    EXPECT_EQ(day, 31u);
    // A date column converts to a timestamp, and a timestamp column to the
    // date of its fields up to the second.
    kv::Timestamp td = rs_->getTimestamp(DT);
    td.getDate(year, month, day);
    EXPECT_EQ(year, 2024);
    EXPECT_EQ(month, 3u);
    kv::Date dt = rs_->getDate(TS);
    ASSERT_FALSE(dt.isNull());
    dt.getDate(year, month, day, hour, minute, second);
    EXPECT_EQ(year, 2023);
    EXPECT_EQ(day, 31u);
    EXPECT_EQ(hour, 23u);
    EXPECT_EQ(second, 58u);
}

TEST_F(GetterTest, KindsWithoutAValueClassYetAndWrongKinds) {
    // (The large-object getters return classes that the public headers do
    // not define yet.)
    EXPECT_EQ(errorOf([&] { (void)rs_->getCursor(S); }), 1460);
    EXPECT_EQ(errorOf([&] { (void)rs_->getObject(S); }), 1460);
    EXPECT_EQ(errorOf([&] { (void)rs_->getRef(S); }), 1460);
}

TEST_F(GetterTest, NullsGiveEmptyValuesOrErrorOnRequest) {
    ASSERT_EQ(rs_->next(), RS::ROW_READY);
    for (unsigned c = N; c <= TS; ++c) EXPECT_TRUE(rs_->isNull(c)) << c;
    EXPECT_EQ(rs_->getInt(N), 0);
    EXPECT_EQ(rs_->getUInt(S), 0u);
    EXPECT_EQ(rs_->getDouble(BD), 0.0);
    EXPECT_EQ(rs_->getString(N), "");
    EXPECT_EQ(rs_->getString(S), "");
    EXPECT_TRUE(rs_->getUString(DT).empty());
    EXPECT_TRUE(rs_->getBFloat(BF).isNull);
    EXPECT_EQ(rs_->getBFloat(BF).value, 0.0f);
    EXPECT_TRUE(rs_->getBDouble(N).isNull);
    EXPECT_TRUE(rs_->getBytes(R).isNull());
    EXPECT_TRUE(rs_->getNumber(N).isNull());
    EXPECT_TRUE(rs_->getNumber(S).isNull());
    EXPECT_TRUE(rs_->getBytes(S).isNull());
    EXPECT_TRUE(rs_->getDate(DT).isNull());
    EXPECT_TRUE(rs_->getTimestamp(TS).isNull());
    EXPECT_TRUE(rs_->getTimestamp(S).isNull());
    for (unsigned c = N; c <= TS; ++c) rs_->setErrorOnNull(c, true);
    EXPECT_EQ(errorOf([&] { (void)rs_->getInt(N); }), 1405);
    EXPECT_EQ(errorOf([&] { (void)rs_->getNumber(N); }), 1405);
    EXPECT_EQ(errorOf([&] { (void)rs_->getString(S); }), 1405);
    EXPECT_EQ(errorOf([&] { (void)rs_->getBytes(R); }), 1405);
    EXPECT_EQ(errorOf([&] { (void)rs_->getDate(DT); }), 1405);
    EXPECT_EQ(errorOf([&] { (void)rs_->getTimestamp(TS); }), 1405);
    EXPECT_EQ(errorOf([&] { (void)rs_->getBFloat(BF); }), 1405);
    rs_->setErrorOnNull(N, false);
    EXPECT_EQ(rs_->getInt(N), 0);
}

// An empty text is not NULL, but it converts to nothing: the getters that
// convert give their null value, as getBytes and getString do, rather than
// a value made of no bytes.
TEST_F(ResultSetTest, AnEmptyTextConvertsToNullValues) {
    run("CREATE TABLE e(s VARCHAR2(10))");
    kv::Statement* ins = conn_->createStatement("INSERT INTO e VALUES (:1)");
    ins->setString(1, "");
    ins->executeUpdate();
    conn_->terminateStatement(ins);
    kv::Statement* s = conn_->createStatement("SELECT s FROM e");
    RS* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    EXPECT_FALSE(rs->isNull(1));
    EXPECT_EQ(rs->getString(1), "");
    EXPECT_EQ(rs->getInt(1), 0);
    EXPECT_EQ(rs->getUInt(1), 0u);
    EXPECT_EQ(rs->getDouble(1), 0.0);
    EXPECT_EQ(rs->getFloat(1), 0.0f);
    EXPECT_TRUE(rs->getNumber(1).isNull());
    EXPECT_TRUE(rs->getBDouble(1).isNull);
    EXPECT_TRUE(rs->getBFloat(1).isNull);
    EXPECT_TRUE(rs->getDate(1).isNull());
    EXPECT_TRUE(rs->getTimestamp(1).isNull());
    EXPECT_TRUE(rs->getIntervalDS(1).isNull());
    EXPECT_TRUE(rs->getIntervalYM(1).isNull());
    EXPECT_TRUE(rs->getBytes(1).isNull());
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

// Interval columns of both kinds come back as they went in, through rows
// fetched one at a time and in a batch; NULL gives a null interval, and a
// column of another kind is refused.
TEST_F(ResultSetTest, IntervalColumnsOfBothKinds) {
    run("CREATE TABLE iv(id INTEGER, ds INTERVAL DAY TO SECOND, ym INTERVAL YEAR TO MONTH)");
    kv::Statement* ins = conn_->createStatement("INSERT INTO iv VALUES (:1, :2, :3)");
    const kv::IntervalDS ds[] = {kv::IntervalDS(env_, 3, 4, 5, 6, 700000000),
                                 kv::IntervalDS(env_, -1, -2, -3, -4, -5)};
    const kv::IntervalYM ym[] = {kv::IntervalYM(env_, 12, 11), kv::IntervalYM(env_, -2, -7)};
    for (int k = 0; k < 2; ++k) {
        ins->setInt(1, k + 1);
        ins->setIntervalDS(2, ds[k]);
        ins->setIntervalYM(3, ym[k]);
        ins->executeUpdate();
    }
    conn_->terminateStatement(ins);
    run("INSERT INTO iv(id) VALUES (3)");
    for (unsigned prefetch : {1u, 10u}) {
        SCOPED_TRACE(prefetch);
        kv::Statement* s = conn_->createStatement("SELECT id, ds, ym FROM iv ORDER BY id");
        s->setPrefetchRowCount(prefetch);
        RS* rs = s->executeQuery();
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(rs->next(), RS::ROW_READY);
            EXPECT_TRUE(rs->getIntervalDS(2) == ds[k]) << rs->getIntervalDS(2).toText(2, 9, "");
            EXPECT_TRUE(rs->getIntervalYM(3) == ym[k]) << rs->getIntervalYM(3).toText(2, "");
            EXPECT_EQ(errorOf([&] { (void)rs->getIntervalDS(3); }), NUV_ERR_CONVERSION_NOT_SUPPORTED);
            EXPECT_EQ(errorOf([&] { (void)rs->getIntervalYM(1); }), NUV_ERR_CONVERSION_NOT_SUPPORTED);
        }
        ASSERT_EQ(rs->next(), RS::ROW_READY);
        EXPECT_TRUE(rs->getIntervalDS(2).isNull());
        EXPECT_TRUE(rs->getIntervalYM(3).isNull());
        s->closeResultSet(rs);
        conn_->terminateStatement(s);
    }
}

// NaN and both infinities of binary floats and doubles are stored and come
// back as they went in, through every setter and getter of the two forms.
TEST_F(ResultSetTest, NaNAndInfinitiesOfBinaryFloatsComeBack) {
    run("CREATE TABLE specials(id INTEGER, f BINARY_FLOAT, d BINARY_DOUBLE)");
    const double values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
    kv::Statement* native = conn_->createStatement("INSERT INTO specials VALUES (:1, :2, :3)");
    kv::Statement* binary = conn_->createStatement("INSERT INTO specials VALUES (:1, :2, :3)");
    for (int k = 0; k < 3; ++k) {
        native->setInt(1, 2 * k + 1);
        native->setFloat(2, static_cast<float>(values[k]));
        native->setDouble(3, values[k]);
        native->executeUpdate();
        binary->setInt(1, 2 * k + 2);
        binary->setBFloat(2, kv::BFloat{static_cast<float>(values[k]), false});
        binary->setBDouble(3, kv::BDouble{values[k], false});
        binary->executeUpdate();
    }
    conn_->terminateStatement(native);
    conn_->terminateStatement(binary);
    auto same = [](double want, double got) {
        return std::isnan(want) ? std::isnan(got) : want == got;
    };
    for (unsigned prefetch : {1u, 10u}) {
        SCOPED_TRACE(prefetch);
        kv::Statement* s = conn_->createStatement("SELECT id, f, d FROM specials ORDER BY id");
        s->setPrefetchRowCount(prefetch);
        RS* rs = s->executeQuery();
        for (int row = 0; row < 6; ++row) {
            ASSERT_EQ(rs->next(), RS::ROW_READY);
            const double want = values[row / 2];
            SCOPED_TRACE(rs->getInt(1));
            EXPECT_FALSE(rs->isNull(2));
            EXPECT_FALSE(rs->isNull(3));
            EXPECT_TRUE(same(want, rs->getFloat(2))) << rs->getFloat(2);
            EXPECT_TRUE(same(want, rs->getDouble(3))) << rs->getDouble(3);
            const kv::BFloat f = rs->getBFloat(2);
            const kv::BDouble d = rs->getBDouble(3);
            EXPECT_FALSE(f.isNull);
            EXPECT_FALSE(d.isNull);
            EXPECT_TRUE(same(want, f.value)) << f.value;
            EXPECT_TRUE(same(want, d.value)) << d.value;
        }
        s->closeResultSet(rs);
        conn_->terminateStatement(s);
    }
}

TEST_F(ResultSetTest, TruncationIsReportedAndRaisedOnRequest) {
    run("CREATE TABLE w(s VARCHAR(30))");
    run("INSERT INTO w VALUES ('abcdefgh')");
    kv::Statement* s = conn_->createStatement("SELECT s FROM w");
    RS* rs = s->executeQuery();
    rs->setMaxColumnSize(1, 3);
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    EXPECT_TRUE(rs->isTruncated(1));
    EXPECT_EQ(rs->preTruncationLength(1), 8);
    EXPECT_EQ(rs->getString(1), "abc");
    rs->setErrorOnTruncate(1, true);
    EXPECT_EQ(errorOf([&] { (void)rs->getString(1); }), 1406);
    rs->setErrorOnTruncate(1, false);
    EXPECT_EQ(rs->getString(1), "abc");
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

// In a batch, a NULL row reads as NULL whatever the rows around it hold.
TEST_F(ResultSetTest, NullRowsOfABatchStayNull) {
    run("CREATE TABLE b(k INTEGER, r RAW(4), s VARCHAR(8))");
    run("INSERT INTO b VALUES (1, X'0102', 'x'), (2, NULL, NULL), (3, X'03', 'z')");
    kv::Statement* s = conn_->createStatement("SELECT r, s FROM b ORDER BY k");
    s->setPrefetchRowCount(10);
    RS* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    EXPECT_EQ(rs->getBytes(1).length(), 2u);
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    EXPECT_TRUE(rs->getBytes(1).isNull());
    EXPECT_EQ(rs->getString(2), "");
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    EXPECT_EQ(rs->getBytes(1).byteAt(0), 0x03);
    EXPECT_EQ(rs->getString(2), "z");
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

TEST_F(ResultSetTest, RowPositionAndCharacterSets) {
    run("CREATE TABLE p(x INTEGER)");
    run("INSERT INTO p VALUES (5)");
    kv::Statement* s = conn_->createStatement("SELECT ROWID, x FROM p");
    RS* rs = s->executeQuery();
    EXPECT_EQ(rs->getCharSet(2), conn_->getClientCharSet());
    rs->setCharSet(2, "VESKUTF16");
    EXPECT_FALSE(rs->getCharSet(2).empty());
    EXPECT_FALSE(rs->getCharSetUString(2).empty());
    EXPECT_EQ(errorOf([&] { rs->setCharSet(2, "NO-SUCH-SET"); }), 12715);
    rs->setDatabaseNCHARParam(2, true);
    EXPECT_TRUE(rs->getDatabaseNCHARParam(2));
    rs->setDatabaseNCHARParam(2, false);
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    kv::Bytes first = rs->getRowPosition();
    kv::Bytes again = rs->getRowPosition();
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(first.length(), again.length());
    // The row id column itself, in its binary form.
    kv::Bytes rowid = rs->getRowid(1);
    ASSERT_EQ(rowid.length(), first.length());
    for (unsigned i = 0; i < rowid.length(); ++i) EXPECT_EQ(rowid.byteAt(i), first.byteAt(i));
    EXPECT_EQ(rs->getInt(2), 5);
    // A failing row-id read throws its number and keeps no scratch memory.
    const std::size_t blocks = nuvtest_live_heap_blocks();
    nuvtest_fault_next("NUVPGetInternalRowid", 1410, 0);
    EXPECT_EQ(errorOf([&] { (void)rs->getRowPosition(); }), 1410);
    nuvtest_fault_clear();
    EXPECT_EQ(nuvtest_live_heap_blocks(), blocks);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

}  // namespace
}  // namespace kvtest
