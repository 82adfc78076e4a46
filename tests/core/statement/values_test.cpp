// Every setter and getter with its kind of value: through a block's out
// parameter, through a table, and as null.
#include "statement_fixture.h"

#include <cmath>
#include <limits>

#include <kestiv/vesk/number.h>
#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/date.h>
#include <kestiv/vesk/timestamp.h>
#include <kestiv/vesk/interval.h>

namespace kvtest {
namespace {

using kv::Statement;

// One kind of value: how to set it, declare it as out, check what came
// back, the Type that names it for setNull, and a column type that stores it.
struct Kind {
    const char* name;
    kv::Type type;
    unsigned int outSize;
    const char* column;
    std::function<void(Statement*, unsigned)> set;
    std::function<void(Statement*, unsigned)> expectValue;
    std::function<void(Statement*, unsigned)> expectNull;
};

std::vector<Kind> kinds(kv::Environment* env) {
    (void)env;
    std::vector<Kind> k;
    k.push_back({"int", kv::TYPE_INT, 0, "INTEGER",
                 [](Statement* s, unsigned p) { s->setInt(p, -123456789); },
                 [](Statement* s, unsigned p) { EXPECT_EQ(s->getInt(p), -123456789); },
                 [](Statement* s, unsigned p) { EXPECT_EQ(s->getInt(p), 0); }});
    k.push_back({"uint", kv::TYPE_UINT, 0, "INTEGER",
                 [](Statement* s, unsigned p) { s->setUInt(p, 4000000000u); },
                 [](Statement* s, unsigned p) { EXPECT_EQ(s->getUInt(p), 4000000000u); },
                 [](Statement* s, unsigned p) { EXPECT_EQ(s->getUInt(p), 0u); }});
    k.push_back({"float", kv::TYPE_FLOAT, 0, "BINARY_FLOAT",
                 [](Statement* s, unsigned p) { s->setFloat(p, 1.25f); },
                 [](Statement* s, unsigned p) { EXPECT_EQ(s->getFloat(p), 1.25f); },
                 [](Statement* s, unsigned p) { EXPECT_EQ(s->getFloat(p), 0.0f); }});
    k.push_back({"double", kv::TYPE_DOUBLE, 0, "BINARY_DOUBLE",
                 [](Statement* s, unsigned p) { s->setDouble(p, 1.0 / 3.0); },
                 [](Statement* s, unsigned p) { EXPECT_EQ(s->getDouble(p), 1.0 / 3.0); },
                 [](Statement* s, unsigned p) { EXPECT_EQ(s->getDouble(p), 0.0); }});
    k.push_back({"bfloat", kv::TYPE_BFLOAT, 0, "BINARY_FLOAT",
                 [](Statement* s, unsigned p) { s->setBFloat(p, kv::BFloat{-2.5f, false}); },
                 [](Statement* s, unsigned p) {
                     kv::BFloat v = s->getBFloat(p);
                     EXPECT_FALSE(v.isNull);
                     EXPECT_EQ(v.value, -2.5f);
                 },
                 [](Statement* s, unsigned p) {
                     kv::BFloat v = s->getBFloat(p);
                     EXPECT_TRUE(v.isNull);
                     EXPECT_EQ(v.value, 0.0f);
                 }});
    k.push_back({"bdouble", kv::TYPE_BDOUBLE, 0, "BINARY_DOUBLE",
                 [](Statement* s, unsigned p) { s->setBDouble(p, kv::BDouble{1e300, false}); },
                 [](Statement* s, unsigned p) {
                     kv::BDouble v = s->getBDouble(p);
                     EXPECT_FALSE(v.isNull);
                     EXPECT_EQ(v.value, 1e300);
                 },
                 [](Statement* s, unsigned p) { EXPECT_TRUE(s->getBDouble(p).isNull); }});
    k.push_back({"string", kv::TYPE_STRING, 100, "VARCHAR(100)",
                 [](Statement* s, unsigned p) { s->setString(p, "h\xc3\xa9llo, world"); },
                 [](Statement* s, unsigned p) { EXPECT_EQ(s->getString(p), "h\xc3\xa9llo, world"); },
                 [](Statement* s, unsigned p) { EXPECT_EQ(s->getString(p), ""); }});
    k.push_back({"number", kv::TYPE_NUMBER, 0, "NUMBER",
                 [](Statement* s, unsigned p) {
                     s->setNumber(p, kv::Number(12345.678));
                 },
                 [](Statement* s, unsigned p) {
                     EXPECT_EQ(static_cast<double>(s->getNumber(p)), 12345.678);
                 },
                 [](Statement* s, unsigned p) { EXPECT_TRUE(s->getNumber(p).isNull()); }});
    k.push_back({"bytes", kv::TYPE_BYTES, 16, "RAW(16)",
                 [env](Statement* s, unsigned p) {
                     unsigned char raw[] = {0, 1, 2, 0xfe, 0xff};
                     s->setBytes(p, kv::Bytes(raw, 5, 0, env));
                 },
                 [](Statement* s, unsigned p) {
                     kv::Bytes b = s->getBytes(p);
                     ASSERT_EQ(b.length(), 5u);
                     unsigned char out[5] = {};
                     b.getBytes(out, 5, 0, 0);
                     EXPECT_EQ(out[3], 0xfe);
                     EXPECT_EQ(out[0], 0);
                 },
                 [](Statement* s, unsigned p) { EXPECT_TRUE(s->getBytes(p).isNull()); }});
    k.push_back({"date", kv::TYPE_DATE, 0, "DATE",
                 [env](Statement* s, unsigned p) {
                     s->setDate(p, kv::Date(env, 2024, 2, 29, 13, 14, 15));
                 },
                 [env](Statement* s, unsigned p) {
                     EXPECT_TRUE(s->getDate(p) == kv::Date(env, 2024, 2, 29, 13, 14, 15));
                 },
                 [](Statement* s, unsigned p) { EXPECT_TRUE(s->getDate(p).isNull()); }});
    k.push_back({"timestamp", kv::TYPE_TIMESTAMP, 0, "TIMESTAMP WITH TIME ZONE",
                 [env](Statement* s, unsigned p) {
                     s->setTimestamp(p, kv::Timestamp(env, 2023, 7, 14, 9, 30, 15, 123456000, 5, 30));
                 },
                 [env](Statement* s, unsigned p) {
                     EXPECT_TRUE(s->getTimestamp(p) ==
                                 kv::Timestamp(env, 2023, 7, 14, 9, 30, 15, 123456000, 5, 30));
                 },
                 [](Statement* s, unsigned p) { EXPECT_TRUE(s->getTimestamp(p).isNull()); }});
    k.push_back({"intervalds", kv::TYPE_INTERVALDS, 0, "INTERVAL DAY",
                 [env](Statement* s, unsigned p) {
                     s->setIntervalDS(p, kv::IntervalDS(env, 3, 4, 5, 6, 700000000));
                 },
                 [env](Statement* s, unsigned p) {
                     EXPECT_TRUE(s->getIntervalDS(p) == kv::IntervalDS(env, 3, 4, 5, 6, 700000000));
                 },
                 [](Statement* s, unsigned p) { EXPECT_TRUE(s->getIntervalDS(p).isNull()); }});
    k.push_back({"intervalym", kv::TYPE_INTERVALYM, 0, "INTERVAL YEAR",
                 [env](Statement* s, unsigned p) { s->setIntervalYM(p, kv::IntervalYM(env, -2, -7)); },
                 [env](Statement* s, unsigned p) {
                     EXPECT_TRUE(s->getIntervalYM(p) == kv::IntervalYM(env, -2, -7));
                 },
                 [](Statement* s, unsigned p) { EXPECT_TRUE(s->getIntervalYM(p).isNull()); }});
    return k;
}

TEST_F(StatementTest, EveryKindThroughABlockOutParameter) {
    for (const Kind& k : kinds(env_)) {
        SCOPED_TRACE(k.name);
        Statement* s = make("BEGIN :o := :i; END;");
        s->registerOutParam(1, k.type, k.outSize);
        EXPECT_TRUE(s->isNull(1));
        k.set(s, 2);
        s->execute();
        EXPECT_FALSE(s->isNull(1));
        EXPECT_FALSE(s->isTruncated(1));
        k.expectValue(s, 1);

        // The same position again, now null.
        s->setNull(2, k.type);
        s->execute();
        EXPECT_TRUE(s->isNull(1));
        k.expectNull(s, 1);
        conn_->terminateStatement(s);
    }
}

TEST_F(StatementTest, EveryKindThroughATable) {
    int n = 0;
    for (const Kind& k : kinds(env_)) {
        SCOPED_TRACE(k.name);
        const std::string table = "t" + std::to_string(n++);
        run("CREATE TABLE " + table + " (id INTEGER, v " + k.column + ")");
        Statement* ins = make("INSERT INTO " + table + " VALUES (:1, :2)");
        ins->setInt(1, 1);
        k.set(ins, 2);
        ins->execute();
        ins->setInt(1, 2);
        ins->setNull(2, k.type);
        ins->execute();
        conn_->terminateStatement(ins);

        Statement* sel = make("BEGIN :o := (SELECT v FROM " + table + " WHERE id = :id); END;");
        sel->registerOutParam(1, k.type, k.outSize);
        sel->setInt(2, 1);
        sel->execute();
        k.expectValue(sel, 1);
        sel->setInt(2, 2);
        sel->execute();
        EXPECT_TRUE(sel->isNull(1));
        k.expectNull(sel, 1);
        conn_->terminateStatement(sel);
    }
    conn_->rollback();
}

// In/out: a value set on an out position is read by the block and replaced.
TEST_F(StatementTest, InOutParameter) {
    Statement* s = make("BEGIN :x := :x + 1; END;");
    s->registerOutParam(1, kv::TYPE_INT);
    s->setInt(1, 41);
    s->execute();
    EXPECT_EQ(s->getInt(1), 42);
    conn_->terminateStatement(s);
}

TEST_F(StatementTest, TextSizingInOneRowMode) {
    Statement* s = make("BEGIN :o := :i; END;");
    s->registerOutParam(1, kv::TYPE_STRING, 100);
    // Each value rebinds the position to fit it.
    for (const std::string v : {"abc", "abcdefgh", "x"}) {
        s->setString(2, v);
        s->execute();
        EXPECT_EQ(s->getString(1), v);
    }
    // A maximum size binds at least that much.
    s->setMaxParamSize(2, 50);
    EXPECT_EQ(s->getMaxParamSize(2), 50u);
    s->setString(2, std::string(40, 'q'));
    s->execute();
    EXPECT_EQ(s->getString(1), std::string(40, 'q'));
    // A zero byte inside a string ends its characters.
    s->setString(2, std::string("ab\0cd", 5));
    s->execute();
    EXPECT_EQ(s->getString(1).substr(0, 2), "ab");
    // UTF-16 text in a narrow environment travels as its bytes.
    s->setUString(2, u"AB");
    EXPECT_EQ(s->getMaxParamSize(2), 50u);
    conn_->terminateStatement(s);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// A row id read through an out parameter names its row again when it is
// bound as an input.
TEST_F(StatementTest, RowidOutAndIn) {
    run("CREATE TABLE t (k INTEGER)");
    run("INSERT INTO t VALUES (1)");
    run("INSERT INTO t VALUES (2)");
    kv::Statement* s = make("BEGIN :r := (SELECT rowid FROM t WHERE k = 2); END;");
    s->registerOutParam(1, kv::TYPE_ROWID);
    s->execute();
    ASSERT_FALSE(s->isNull(1));
    kv::Bytes rowid = s->getRowid(1);
    EXPECT_GT(rowid.length(), 0u);
    s->setSQL("DELETE FROM t WHERE rowid = :1");
    // A row id the client cannot take is refused where it is set.
    nuvtest_fault_next("NUVPConvertUb1ToRowid", -2, 0);
    EXPECT_EQ(errorOf([&] { s->setRowid(1, rowid); }), 32102);
    s->setRowid(1, rowid);
    EXPECT_EQ(s->executeUpdate(), 1u);
    // A row-id null keeps to a row-id position.
    s->setSQL("DELETE FROM t WHERE k = :1");
    s->setInt(1, 5);
    EXPECT_EQ(errorOf([&] { s->setNull(1, kv::TYPE_ROWID); }), 32131);
    conn_->rollback();
    conn_->terminateStatement(s);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// A null set first on a position sized by a small maximum leaves room for
// the fixed-width value set after it.
TEST_F(StatementTest, NullThenValueFitsItsSlot) {
    // Positions: a 1, x 2, b 3, y 4, c 5, z 6.
    kv::Statement* s = make("BEGIN :a := :x; :b := :y; :c := :z; END;");
    s->registerOutParam(1, kv::TYPE_DOUBLE);
    s->registerOutParam(3, kv::TYPE_DATE);
    s->registerOutParam(5, kv::TYPE_TIMESTAMP);
    for (unsigned p : {2u, 4u, 6u}) s->setMaxParamSize(p, 2);
    s->setNull(2, kv::TYPE_DOUBLE);
    s->setNull(4, kv::TYPE_DATE);
    s->setNull(6, kv::TYPE_TIMESTAMP);
    s->execute();
    EXPECT_TRUE(s->isNull(1));
    EXPECT_TRUE(s->isNull(3));
    EXPECT_TRUE(s->isNull(5));
    s->setDouble(2, 2.75);
    const kv::Date d(env_, 2001, 2, 3, 4, 5, 6);
    s->setDate(4, d);
    const kv::Timestamp ts(env_, 1999, 12, 31, 23, 59, 59, 0, 0, 0);
    s->setTimestamp(6, ts);
    s->execute();
    EXPECT_EQ(s->getDouble(1), 2.75);
    EXPECT_TRUE(s->getDate(3) == d);
    EXPECT_TRUE(s->getTimestamp(5) == ts);
    conn_->terminateStatement(s);
}

// A getter reads one row for its null test and its value: row 0, also when
// the application has moved to another iteration.
TEST_F(StatementTest, GettersReadTheFirstRow) {
    kv::Statement* s = make("BEGIN :o := :i; END;");
    s->setMaxIterations(2);
    s->registerOutParam(1, kv::TYPE_INT);
    s->setInt(2, 5);
    s->addIteration();
    s->setNull(2, kv::TYPE_INT);
    s->execute();
    s->addIteration();
    EXPECT_EQ(s->getCurrentIteration(), 1u);
    EXPECT_FALSE(s->isNull(1));
    EXPECT_EQ(s->getInt(1), 5);
    conn_->terminateStatement(s);
}

}  // namespace
}  // namespace kvtest
