// Statement engine: every bind and define code through a table, numbers in
// storage, row ids, the column describe and NUVDescribeAny, conversions.
#include "sql_fixture.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace sqltest;

namespace {

using Values = SqlFixture;

struct Row {
    NUVStmt* s;
};

// Runs a one-row query and delivers column 1 with define type dty.
struct Fetched {
    sword status = -9;
    std::vector<ub1> bytes;
    sb2 ind = 0;
    ub2 rc = 0;
};

Fetched fetchOne(SqlFixture& f, const std::string& sql, ub2 dty, ub4 size) {
    Fetched out;
    NUVStmt* s = f.prepare(sql);
    EXPECT_EQ(NUVStmtExecute(f.svc, s, f.err, 0, 0, nullptr, nullptr, 0), 0) << sql << ": " << f.record();
    std::vector<ub1> buf(size);
    ub4 len = 0;
    NUVDefine* d = nullptr;
    EXPECT_EQ(NUVDefineByPos2(s, &d, f.err, 1, buf.data(), size, dty, &out.ind, &len, &out.rc, 0), 0);
    out.status = NUVStmtFetch(s, f.err, 1, 2, 0);
    out.bytes.assign(buf.begin(), buf.begin() + len);
    NUVHandleFree(s, NUV_HTYPE_STMT);
    return out;
}

std::string text(const Fetched& f) { return std::string(f.bytes.begin(), f.bytes.end()); }

TEST_F(Values, EveryBindCodeRoundTripsThroughATable) {
    exec("CREATE TABLE v (n NUMBER(10,2), i INTEGER, u INTEGER, d BINARY_DOUBLE, f BINARY_FLOAT, "
         "g REAL, h BINARY_DOUBLE, s VARCHAR2(40), c CHAR(5), r RAW(16), lr RAW(16), dt DATE, dt7 DATE)");
    NUVStmt* s = prepare("INSERT INTO v VALUES (:n, :i, :u, :d, :f, :g, :h, :s, :c, :r, :lr, :dt, :dt7)");
    ub1 num[22] = {3, 0xC1, 0x0D, 0x33};  // 12.5
    sb4 i = -7;
    ub4 u = 4000000000u;
    double d = 2.25;
    float fl = -1.5f;
    double g = 0.125;
    float h = 3.0f;
    const char* str = "hello world";
    const char* chr = "ab";
    ub1 raw[3] = {0, 0xFF, 0x10};
    ub1 lraw[2] = {0xAB, 0xCD};
    NUVDate date{2024, 2, 29, 13, 14, 15, 0};
    ub1 date7[7] = {static_cast<ub1>((1999 + 5000) >> 8), static_cast<ub1>((1999 + 5000) & 0xFF), 12, 31, 23, 59, 58};
    NUVBind* b = nullptr;
    ASSERT_EQ(NUVBindByPos(s, &b, err, 1, num, 22, 6, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &b, err, 2, &i, 4, 3, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &b, err, 3, &u, 4, 68, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &b, err, 4, &d, 8, 22, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &b, err, 5, &fl, 4, 21, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &b, err, 6, &g, 8, 4, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &b, err, 7, &h, 4, 4, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ub2 slen = static_cast<ub2>(std::strlen(str));
    ASSERT_EQ(NUVBindByPos(s, &b, err, 8, const_cast<char*>(str), 40, 1, nullptr, &slen, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &b, err, 9, const_cast<char*>(chr), 2, 96, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ub2 rlen = 3;
    ASSERT_EQ(NUVBindByPos(s, &b, err, 10, raw, 16, 23, nullptr, &rlen, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &b, err, 11, lraw, 2, 24, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &b, err, 12, &date, 8, 156, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &b, err, 13, date7, 7, 12, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), 0) << record();
    NUVHandleFree(s, NUV_HTYPE_STMT);

    EXPECT_EQ(fetchOne(*this, "SELECT n FROM v", 2, 22).bytes, (std::vector<ub1>{0xC1, 0x0D, 0x33}));
    EXPECT_EQ(fetchOne(*this, "SELECT n FROM v", 6, 22).bytes.size(), 22u);
    EXPECT_EQ(text(fetchOne(*this, "SELECT n FROM v", 1, 40)), "12.5");
    EXPECT_EQ(fetchOne(*this, "SELECT i FROM v", 2, 22).bytes, (std::vector<ub1>{0x3E, 0x5E, 0x66}));  // -7
    auto i4 = fetchOne(*this, "SELECT i FROM v", 3, 4).bytes;
    sb4 iv;
    std::memcpy(&iv, i4.data(), 4);
    EXPECT_EQ(iv, -7);
    auto u4 = fetchOne(*this, "SELECT u FROM v", 68, 4).bytes;
    ub4 uv;
    std::memcpy(&uv, u4.data(), 4);
    EXPECT_EQ(uv, 4000000000u);
    auto d8 = fetchOne(*this, "SELECT d FROM v", 22, 8).bytes;
    double dv;
    std::memcpy(&dv, d8.data(), 8);
    EXPECT_EQ(dv, 2.25);
    // Sortable bytes: -1.5f is the complement of 0xBFC00000; 1.0 and up set the top bit.
    EXPECT_EQ(fetchOne(*this, "SELECT f FROM v", 100, 4).bytes, (std::vector<ub1>{0x40, 0x3F, 0xFF, 0xFF}));
    EXPECT_EQ(fetchOne(*this, "SELECT 1.0", 100, 4).bytes, (std::vector<ub1>{0xBF, 0x80, 0x00, 0x00}));
    EXPECT_EQ(fetchOne(*this, "SELECT g FROM v", 101, 8).bytes,
              (std::vector<ub1>{0xBF, 0xC0, 0, 0, 0, 0, 0, 0}));
    auto h4 = fetchOne(*this, "SELECT h FROM v", 4, 4).bytes;
    float hv;
    std::memcpy(&hv, h4.data(), 4);
    EXPECT_EQ(hv, 3.0f);
    EXPECT_EQ(text(fetchOne(*this, "SELECT s FROM v", 1, 40)), "hello world");
    EXPECT_EQ(text(fetchOne(*this, "SELECT c FROM v", 96, 5)), "ab");
    EXPECT_EQ(fetchOne(*this, "SELECT r FROM v", 23, 16).bytes, (std::vector<ub1>{0, 0xFF, 0x10}));
    EXPECT_EQ(fetchOne(*this, "SELECT lr FROM v", 24, 16).bytes, (std::vector<ub1>{0xAB, 0xCD}));
    EXPECT_EQ(text(fetchOne(*this, "SELECT r FROM v", 1, 16)), "00FF10");
    EXPECT_EQ(fetchOne(*this, "SELECT dt FROM v", 12, 7).bytes,
              (std::vector<ub1>{static_cast<ub1>(7024 >> 8), static_cast<ub1>(7024 & 0xFF), 2, 29, 13, 14, 15}));
    EXPECT_EQ(text(fetchOne(*this, "SELECT dt7 FROM v", 1, 40)), "1999-12-31 23:59:58");
    auto nd = fetchOne(*this, "SELECT dt7 FROM v", 156, 8).bytes;
    NUVDate back;
    std::memcpy(&back, nd.data(), 8);
    EXPECT_EQ(back.year, 1999);
    EXPECT_EQ(back.second, 58);
}

TEST_F(Values, ZeroTerminatedTexts) {
    exec("CREATE TABLE z (s VARCHAR2(20))");
    NUVStmt* s = prepare("INSERT INTO z VALUES (:1)");
    char in[10] = "abc";  // the rest of the element is zeros
    NUVBind* b = nullptr;
    ASSERT_EQ(NUVBindByPos(s, &b, err, 1, in, sizeof in, 5, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), 0) << record();
    NUVHandleFree(s, NUV_HTYPE_STMT);
    EXPECT_EQ(column("SELECT s || '|' FROM z"), std::vector<std::string>{"abc|"});
    Fetched f = fetchOne(*this, "SELECT s FROM z", 5, 3);
    EXPECT_EQ(f.status, 1);  // two characters and the terminator fit
    EXPECT_EQ(f.ind, 3);
    ASSERT_EQ(f.bytes.size(), 2u);
    EXPECT_EQ(text(f), "ab");
}

// A bind without value buffers (valuep null, valuesz 0): a row that its
// indicator does not make NULL holds a zero-length text or raw value, as a
// zero-length text with a buffer does; kinds without a zero-length value
// bind NULL.
TEST_F(Values, BindsWithoutValueBuffers) {
    exec("CREATE TABLE w (s VARCHAR2(5), r RAW(5), n INTEGER)");
    NUVStmt* s = prepare("INSERT INTO w VALUES (:1, :2, :3)");
    ub4 lengths[2] = {0, 0};
    sb2 ind[2] = {0, -1};
    const ub2 codes[3] = {NUV_DTY_CHR, NUV_DTY_BIN, NUV_DTY_INT};
    NUVBind* b[3] = {};
    for (ub4 pos = 1; pos <= 3; ++pos)
        ASSERT_EQ(NUVBindByPos2(s, &b[pos - 1], err, pos, nullptr, 0, codes[pos - 1], ind, lengths, nullptr,
                                0, nullptr, 0),
                  0);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 2, 0, nullptr, nullptr, 0), 0) << record();
    NUVHandleFree(s, NUV_HTYPE_STMT);
    EXPECT_EQ(column("SELECT quote(s) || quote(r) || quote(n) FROM w ORDER BY rowid"),
              (std::vector<std::string>{"''X''NULL", "NULLNULLNULL"}));
}

// A LONG column keeps text that looks like a number as the text it is, as
// a VARCHAR2 column does, whether it was made by CREATE or ALTER.
TEST_F(Values, LongColumnsKeepNumericLookingText) {
    exec("CREATE TABLE l (a LONG, r LONG RAW)");
    exec("ALTER TABLE l ADD COLUMN b LONG");
    for (const char* v : {" 9", "007", "1e3", "12.50"})
        exec(std::string("INSERT INTO l VALUES ('") + v + "', x'3037', '" + v + "')");
    EXPECT_EQ(column("SELECT quote(a) || quote(r) || quote(b) FROM l ORDER BY rowid"),
              (std::vector<std::string>{"' 9'X'3037'' 9'", "'007'X'3037''007'", "'1e3'X'3037''1e3'",
                                        "'12.50'X'3037''12.50'"}));
}

// A fixed-width value (an integer, a float or double, a date) fetched into
// an element smaller than its width fails the fetch; it was written past the
// element.  NULL writes nothing and passes.
TEST_F(Values, FixedWidthValuesNeedTheirWholeElement) {
    const struct {
        const char* sql;
        ub2 dty;
        ub4 size;
    } cases[] = {{"SELECT 7", 3, 2},          {"SELECT 7", 68, 1},   {"SELECT 1.5", 4, 2},
                 {"SELECT 1.5", 22, 4},       {"SELECT 1.5", 101, 7}, {"SELECT 1.5", 21, 3},
                 {"SELECT '2024-01-02'", 12, 6}, {"SELECT '2024-01-02'", 156, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dty) + " in " + std::to_string(c.size));
        EXPECT_EQ(fetchOne(*this, c.sql, c.dty, c.size).status, -1);
        EXPECT_EQ(fetchOne(*this, "SELECT NULL", c.dty, c.size).ind, -1);
    }
    // At its width the value is delivered.
    Fetched f = fetchOne(*this, "SELECT 7", 3, 4);
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.bytes.size(), 4u);
}

TEST_F(Values, BadValuesAreRefused) {
    exec("CREATE TABLE v (dt DATE, s VARCHAR2(10))");
    NUVStmt* s = prepare("INSERT INTO v (dt) VALUES (:1)");
    NUVDate bad{2023, 2, 30, 0, 0, 0, 0};
    NUVBind* b = nullptr;
    ASSERT_EQ(NUVBindByPos(s, &b, err, 1, &bad, 8, 156, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(code(), 1847);
    bad = NUVDate{2023, 13, 1, 0, 0, 0, 0};
    EXPECT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(code(), 1843);
    NUVHandleFree(s, NUV_HTYPE_STMT);
    exec("INSERT INTO v (s) VALUES ('abc')");
    // Text that is no number, fetched as a number: that value alone is
    // refused (its return code is the record number); the fetch succeeds.
    Fetched f = fetchOne(*this, "SELECT s FROM v", 2, 22);
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.rc, 40016);
    // Doubles beyond any 64-bit integer overflow every integer define.
    for (const char* big : {"SELECT 1e300", "SELECT -1e300", "SELECT 9.3e18", "SELECT 1.9e19"}) {
        for (ub2 dty : {NUV_DTY_INT, NUV_DTY_UIN}) {
            f = fetchOne(*this, big, dty, 4);
            EXPECT_EQ(f.status, 0) << big;
            EXPECT_EQ(f.rc, NUV_ERR_INTEGER_OVERFLOW) << big;
        }
    }
    // A position without a bind.
    s = prepare("SELECT :a FROM v");
    EXPECT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), -1);
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

TEST_F(Values, NumberColumnsKeepFortyDigitsAndOrderNumerically) {
    exec("CREATE TABLE n (x NUMBER, k INTEGER, b BINARY_DOUBLE)");
    exec("CREATE UNIQUE INDEX n_x ON n (x)");
    const char* vals[] = {"1234567890123456789012345678901234567890", "10", "9", "100.5", "-3",
                          "9.000000000000000000000000000000000001", "-0.00000000000000000000000000000000012345"};
    NUVStmt* s = prepare("INSERT INTO n (x, k, b) VALUES (:1, 1, 1)");
    for (const char* v : vals) {
        NUVBind* b = nullptr;
        ASSERT_EQ(NUVBindByPos(s, &b, err, 1, const_cast<char*>(v), static_cast<sb4>(std::strlen(v)), 1, nullptr,
                               nullptr, nullptr, 0, nullptr, 0),
                  0);
        ASSERT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), 0) << v << ": " << record();
    }
    NUVHandleFree(s, NUV_HTYPE_STMT);
    EXPECT_EQ(column("SELECT x FROM n ORDER BY x"),
              (std::vector<std::string>{"-3", "-0.00000000000000000000000000000000012345", "9",
                                        "9.000000000000000000000000000000000001", "10", "100.5",
                                        "1234567890123456789012345678901234567890"}));
    EXPECT_EQ(column("SELECT x FROM n WHERE x > 9.5 AND x < 1000 ORDER BY x"),
              (std::vector<std::string>{"10", "100.5"}));
    EXPECT_EQ(column("SELECT x FROM n WHERE x = 10"), (std::vector<std::string>{"10"}));
    // Equal values are equal keys: 100.50 collides with 100.5.
    NUVStmt* dup = prepare("INSERT INTO n (x) VALUES ('100.50')");
    EXPECT_EQ(NUVStmtExecute(svc, dup, err, 1, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(code(), 40003);
    NUVHandleFree(dup, NUV_HTYPE_STMT);
    EXPECT_EQ(column("SELECT typeof(x) || typeof(k) || typeof(b) FROM n WHERE x = 10"),
              (std::vector<std::string>{"textintegerreal"}));
    // The bytes of a 40-digit value go back in exactly.
    Fetched big = fetchOne(*this, "SELECT x FROM n WHERE x > 1e30", 2, 22);
    ASSERT_EQ(big.status, 0);
    EXPECT_EQ(big.bytes.size(), 21u);
    std::vector<ub1> num(22, 0);
    num[0] = static_cast<ub1>(big.bytes.size());
    std::copy(big.bytes.begin(), big.bytes.end(), num.begin() + 1);
    s = prepare("SELECT count(*) FROM n WHERE x = :1");
    NUVBind* b = nullptr;
    ASSERT_EQ(NUVBindByPos(s, &b, err, 1, num.data(), 22, 6, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0);
    sb4 cnt = 0;
    NUVDefine* d = nullptr;
    ASSERT_EQ(NUVDefineByPos(s, &d, err, 1, &cnt, 4, 3, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(NUVStmtFetch(s, err, 1, 2, 0), 0);
    EXPECT_EQ(cnt, 1);
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

TEST_F(Values, NumberFormsOfTheDefine) {
    struct Case {
        const char* expr;
        std::vector<ub1> bare;
    } cases[] = {
        {"0", {0x80}},
        {"1", {0xC1, 0x02}},
        {"100", {0xC2, 0x02}},
        {"-1", {0x3E, 0x64, 0x66}},
        {"0.5", {0xC0, 0x33}},
        {"'1e300'", {0xFF, 0x65}},   // beyond the range: infinity
        {"'-1e300'", {0x00}},
        {"'12.50'", {0xC1, 0x0D, 0x33}},
        {"'-0.05'", {0x3F, 0x60, 0x66}},
        {"'0.000'", {0x80}},
        {"'-123.456'", {0x3D, 0x64, 0x4E, 0x38, 0x29, 0x66}},
        {"'123456789012345678'", {0xC9, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F}},
        {"'1234567890123456789012'", {0xCB, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D}},
        {"' 1.2E+3 '", {0xC2, 0x0D}},
        {"9223372036854775807", {0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04, 0x45, 0x37, 0x4E, 0x3B, 0x08}},
        {"-9223372036854775807 - 1", {0x35, 0x5C, 0x4F, 0x44, 0x1D, 0x62, 0x21, 0x2F, 0x18, 0x2B, 0x5D, 0x66}},
        {"-100", {0x3D, 0x64, 0x66}},
        {"1000000", {0xC4, 0x02}},
        // Integers on both sides of 2^32 and decimal texts of integers.
        {"4294967295", {0xC5, 0x2B, 0x5F, 0x61, 0x49, 0x60}},
        {"4294967296", {0xC5, 0x2B, 0x5F, 0x61, 0x49, 0x61}},
        {"-4294967296", {0x3A, 0x3B, 0x07, 0x05, 0x1D, 0x05, 0x66}},
        {"'-4294967296'", {0x3A, 0x3B, 0x07, 0x05, 0x1D, 0x05, 0x66}},
        {"'0012'", {0xC1, 0x0D}},
        {"'-99'", {0x3E, 0x02, 0x66}},
        {"'9999999999999999999'", {0xCA, 0x0A, 0x64, 0x64, 0x64, 0x64, 0x64, 0x64, 0x64, 0x64, 0x64}},
    };
    for (const Case& c : cases) {
        Fetched f = fetchOne(*this, std::string("SELECT ") + c.expr, 2, 22);
        EXPECT_EQ(f.status, 0) << c.expr;
        EXPECT_EQ(f.bytes, c.bare) << c.expr;
    }
}

TEST_F(Values, RowIdsThroughDefinesBindsAndDescriptors) {
    exec("CREATE TABLE t (x INTEGER)");
    exec("INSERT INTO t VALUES (10), (20), (30)");
    EXPECT_EQ(NUVPGetRidCharLen(), 26);
    Fetched rid = fetchOne(*this, "SELECT rowid FROM t WHERE x = 20", 208, 23);
    ASSERT_EQ(rid.status, 0);
    ASSERT_EQ(rid.bytes.size(), 13u);
    EXPECT_EQ(rid.bytes[0], 1);
    EXPECT_EQ(rid.bytes[12], 2);  // engine rowid 2
    EXPECT_EQ(text(fetchOne(*this, "SELECT rowid FROM t WHERE x = 20", 1, 40)).size(), 26u);

    NUVRowid* desc = nullptr;
    ASSERT_EQ(NUVDescriptorAlloc(env, reinterpret_cast<void**>(&desc), NUV_DTYPE_ROWID, 0, nullptr), 0);
    EXPECT_EQ(NUVPConvertUb1ToRowid(rid.bytes.data(), 13, desc), 0);
    ub1* bytes = nullptr;
    ub4 len = 0;
    EXPECT_EQ(NUVPConvertRowidToUb1(desc, &bytes, &len), 0);
    EXPECT_EQ(len, 13u);
    EXPECT_EQ(std::vector<ub1>(bytes, bytes + len), rid.bytes);
    NUVStmt* s = prepare("SELECT x FROM t WHERE rowid = :1");
    NUVBind* b = nullptr;
    ASSERT_EQ(NUVBindByPos2(s, &b, err, 1, &desc, 8, 104, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0) << record();
    sb4 x = 0;
    NUVDefine* d = nullptr;
    ASSERT_EQ(NUVDefineByPos(s, &d, err, 1, &x, 4, 3, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(NUVStmtFetch(s, err, 1, 2, 0), 0);
    EXPECT_EQ(x, 20);
    NUVHandleFree(s, NUV_HTYPE_STMT);

    // Attribute 19: the row id of the last row fetched.
    s = prepare("SELECT x, rowid FROM t ORDER BY x");
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0);
    ASSERT_EQ(NUVDefineByPos(s, &d, err, 1, &x, 4, 3, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(NUVStmtFetch(s, err, 1, 2, 0), 0);
    EXPECT_EQ(NUVStmtFetch(s, err, 1, 2, 0), 0);
    NUVRowid* cur = nullptr;
    ASSERT_EQ(NUVDescriptorAlloc(env, reinterpret_cast<void**>(&cur), NUV_DTYPE_ROWID, 0, nullptr), 0);
    ASSERT_EQ(NUVAttrGet(s, NUV_HTYPE_STMT, cur, nullptr, 19, err), 0);
    ub1 scratch[23] = {};
    ub1* sp = scratch;
    ub2 slen = 0;
    EXPECT_EQ(NUVPGetInternalRowid(cur, &sp, &slen), 0);
    EXPECT_EQ(std::vector<ub1>(scratch, scratch + slen), rid.bytes);
    NUVHandleFree(s, NUV_HTYPE_STMT);
    // A query of one table knows the row id of each row without selecting it.
    struct Case {
        const char* sql;
        bool hasRowid;
    } cases[] = {
        {"SELECT x FROM t e WHERE x > 15 ORDER BY x", true},
        {"SELECT * FROM main.t WHERE x = 20", true},
        {"SELECT x FROM v WHERE x = 20", false},  // a view has none
        {"SELECT DISTINCT x FROM t WHERE x = 20", false},
        {"SELECT a.x FROM t a, t b WHERE a.x = 20 AND b.x = 10", false},
    };
    exec("CREATE VIEW v AS SELECT x FROM t");
    for (const Case& c : cases) {
        s = prepare(c.sql);
        ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0) << c.sql << record();
        EXPECT_EQ(attrU4(s, 18), 1u) << c.sql;
        ASSERT_EQ(NUVDefineByPos(s, &d, err, 1, &x, 4, 3, nullptr, nullptr, nullptr, 0), 0);
        EXPECT_EQ(NUVStmtFetch(s, err, 1, 2, 0), 0) << c.sql;
        EXPECT_EQ(x, 20) << c.sql;
        sword st = NUVAttrGet(s, NUV_HTYPE_STMT, cur, nullptr, 19, err);
        EXPECT_EQ(st, c.hasRowid ? 0 : -1) << c.sql;
        if (st == 0) {
            EXPECT_EQ(NUVPGetInternalRowid(cur, &sp, &slen), 0);
            EXPECT_EQ(std::vector<ub1>(scratch, scratch + slen), rid.bytes) << c.sql;
        }
        NUVHandleFree(s, NUV_HTYPE_STMT);
    }
    // Batches: the last row of each fetch call.  A short last batch knows
    // its last row once the row id has been asked for before.
    auto lastRowid = [&](NUVStmt* q) -> int {
        if (NUVAttrGet(q, NUV_HTYPE_STMT, cur, nullptr, 19, err) != 0) return -1;
        EXPECT_EQ(NUVPGetInternalRowid(cur, &sp, &slen), 0);
        return scratch[12];
    };
    for (bool askFirst : {true, false}) {
        s = prepare("SELECT x FROM t ORDER BY x");
        ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0);
        sb4 xs[2];
        ASSERT_EQ(NUVDefineByPos(s, &d, err, 1, xs, 4, 3, nullptr, nullptr, nullptr, 0), 0);
        EXPECT_EQ(NUVStmtFetch(s, err, 2, 2, 0), 0);
        if (askFirst) {
            EXPECT_EQ(lastRowid(s), 2);
        }
        EXPECT_EQ(NUVStmtFetch(s, err, 2, 2, 0), 100);
        EXPECT_EQ(attrU4(s, 197), 1u);
        EXPECT_EQ(lastRowid(s), askFirst ? 3 : -1);  // never a stale row id
        NUVHandleFree(s, NUV_HTYPE_STMT);
    }
    EXPECT_EQ(NUVDescriptorFree(cur, NUV_DTYPE_ROWID), 0);
    EXPECT_EQ(NUVDescriptorFree(desc, NUV_DTYPE_ROWID), 0);
}

ub2 paramU2(SqlFixture& f, void* p, ub4 attr) {
    ub2 v = 0;
    EXPECT_EQ(NUVAttrGet(p, NUV_DTYPE_PARAM, &v, nullptr, attr, f.err), 0) << attr;
    return v;
}

std::string paramText(SqlFixture& f, void* p, ub4 attr) {
    const char* t = nullptr;
    ub4 n = 0;
    EXPECT_EQ(NUVAttrGet(p, NUV_DTYPE_PARAM, &t, &n, attr, f.err), 0) << attr;
    return t ? std::string(t, n) : std::string();
}

TEST_F(Values, QueryColumnsAreDescribedFromDeclaredTypes) {
    exec("CREATE TABLE t (n NUMBER(10,2) NOT NULL, i INTEGER, d BINARY_DOUBLE, s VARCHAR2(30), c CHAR(5), "
         "dt DATE, r RAW(8), l LONG, ts TIMESTAMP)");
    exec("INSERT INTO t VALUES (1, 2, 3, 'x', 'y', '2020-01-01 00:00:00', x'01', 'long', '2020-01-01 00:00:00')");
    NUVStmt* s = prepare("SELECT n, i, d, s, c, dt, r, l, ts, 1 + 1, 'abc', x'00', NULL FROM t");
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0);
    ASSERT_EQ(attrU4(s, 18), 13u);
    EXPECT_EQ(NUVPIsDescRebuilt(s), 1);
    struct Want {
        ub2 type, size;
    } want[] = {{2, 22}, {2, 22}, {101, 8}, {1, 30}, {96, 5}, {12, 7}, {23, 8},
                {8, 0},  {180, 11}, {2, 22}, {1, 4000}, {23, 2000}, {1, 4000}};
    for (ub4 c = 1; c <= 13; ++c) {
        void* p = nullptr;
        ASSERT_EQ(NUVParamGet(s, NUV_HTYPE_STMT, err, &p, c), 0);
        EXPECT_EQ(paramU2(*this, p, 2), want[c - 1].type) << c;
        EXPECT_EQ(paramU2(*this, p, 1), want[c - 1].size) << c;
        ub1 kind = 0;
        EXPECT_EQ(NUVAttrGet(p, NUV_DTYPE_PARAM, &kind, nullptr, 123, err), 0);
        EXPECT_EQ(kind, 9);
        void* again = nullptr;
        ASSERT_EQ(NUVParamGet(s, NUV_HTYPE_STMT, err, &again, c), 0);
        EXPECT_EQ(again, p);
        EXPECT_EQ(NUVDescriptorFree(p, NUV_DTYPE_PARAM), 0);
    }
    void* n = nullptr;
    ASSERT_EQ(NUVParamGet(s, NUV_HTYPE_STMT, err, &n, 1), 0);
    EXPECT_EQ(paramText(*this, n, 4), "N");
    sb2 prec = 0;
    sb1 scale = 0;
    ub1 nullable = 9;
    EXPECT_EQ(NUVAttrGet(n, NUV_DTYPE_PARAM, &prec, nullptr, 5, err), 0);
    EXPECT_EQ(NUVAttrGet(n, NUV_DTYPE_PARAM, &scale, nullptr, 6, err), 0);
    EXPECT_EQ(NUVAttrGet(n, NUV_DTYPE_PARAM, &nullable, nullptr, 7, err), 0);
    EXPECT_EQ(prec, 10);
    EXPECT_EQ(scale, 2);
    EXPECT_EQ(nullable, 0);
    EXPECT_EQ(NUVPIsDescRebuilt(s), 0);
    EXPECT_EQ(NUVParamGet(s, NUV_HTYPE_STMT, err, &n, 14), -1);
    // The same query again keeps its descriptors; another one rebuilds.
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(NUVPIsDescRebuilt(s), 0);
    const char* q2 = "SELECT s FROM t";
    ASSERT_EQ(NUVStmtPrepare(s, err, T(q2), L(q2), 1, 0), 0);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(NUVPIsDescRebuilt(s), 1);
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

TEST_F(Values, DescribeAnyOfATableAndAView) {
    exec("CREATE TABLE emp (id INTEGER PRIMARY KEY, name VARCHAR2(40) NOT NULL, pay NUMBER(8,2))");
    exec("CREATE VIEW emp_v AS SELECT id, name FROM emp");
    NUVDescribe* dsc = nullptr;
    ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&dsc), NUV_HTYPE_DESCRIBE, 0, nullptr), 0);
    EXPECT_EQ(NUVAttrSet(dsc, NUV_HTYPE_DESCRIBE, nullptr, 0, 250, err), 0);
    ASSERT_EQ(NUVDescribeAny(svc, err, const_cast<char*>("EMP"), 3, 1, 0, 1, dsc), 0) << record();
    void* top = nullptr;
    ASSERT_EQ(NUVAttrGet(dsc, NUV_HTYPE_DESCRIBE, &top, nullptr, 124, err), 0);
    ub1 kind = 0;
    EXPECT_EQ(NUVAttrGet(top, NUV_DTYPE_PARAM, &kind, nullptr, 123, err), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(paramU2(*this, top, 102), 3);
    void* list = nullptr;
    ASSERT_EQ(NUVAttrGet(top, NUV_DTYPE_PARAM, &list, nullptr, 103, err), 0);
    EXPECT_EQ(paramU2(*this, list, 121), 3);
    void* col = nullptr;
    ASSERT_EQ(NUVParamGet(list, NUV_DTYPE_PARAM, err, &col, 2), 0);
    EXPECT_EQ(paramText(*this, col, 4), "NAME");
    EXPECT_EQ(paramU2(*this, col, 2), 1);
    EXPECT_EQ(paramU2(*this, col, 1), 40);
    ub1 nullable = 9;
    EXPECT_EQ(NUVAttrGet(col, NUV_DTYPE_PARAM, &nullable, nullptr, 7, err), 0);
    EXPECT_EQ(nullable, 0);
    ASSERT_EQ(NUVParamGet(list, NUV_DTYPE_PARAM, err, &col, 3), 0);
    ub1 prec = 0;
    EXPECT_EQ(NUVAttrGet(col, NUV_DTYPE_PARAM, &prec, nullptr, 5, err), 0);
    EXPECT_EQ(prec, 8);
    EXPECT_EQ(NUVParamGet(list, NUV_DTYPE_PARAM, err, &col, 4), -1);

    ASSERT_EQ(NUVDescribeAny(svc, err, const_cast<char*>("emp_v"), 5, 1, 0, 0, dsc), 0);
    ASSERT_EQ(NUVAttrGet(dsc, NUV_HTYPE_DESCRIBE, &top, nullptr, 124, err), 0);
    EXPECT_EQ(NUVAttrGet(top, NUV_DTYPE_PARAM, &kind, nullptr, 123, err), 0);
    EXPECT_EQ(kind, 2);
    // Dates come as the 7-byte form through a pointer and a length.
    const ub1* date = nullptr;
    ub4 dlen = 0;
    EXPECT_EQ(NUVAttrGet(top, NUV_DTYPE_PARAM, &date, &dlen, 119, err), 0);
    EXPECT_EQ(dlen, 7u);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date[2], 1);  // month
    // The schema: its tables and views, positions 0..n-1.
    ASSERT_EQ(NUVDescribeAny(svc, err, const_cast<char*>("MAIN"), 4, 1, 0, 17, dsc), 0) << record();
    ASSERT_EQ(NUVAttrGet(dsc, NUV_HTYPE_DESCRIBE, &top, nullptr, 124, err), 0);
    EXPECT_EQ(NUVAttrGet(top, NUV_DTYPE_PARAM, &kind, nullptr, 123, err), 0);
    EXPECT_EQ(kind, 17);
    ASSERT_EQ(NUVAttrGet(top, NUV_DTYPE_PARAM, &list, nullptr, 261, err), 0);
    EXPECT_EQ(paramU2(*this, list, 121), 2);
    EXPECT_EQ(paramU2(*this, list, 128), 10);
    void* obj = nullptr;
    ASSERT_EQ(NUVParamGet(list, NUV_DTYPE_PARAM, err, &obj, 0), 0);
    EXPECT_EQ(paramText(*this, obj, 134), "EMP");
    ASSERT_EQ(NUVParamGet(list, NUV_DTYPE_PARAM, err, &obj, 1), 0);
    EXPECT_EQ(paramText(*this, obj, 134), "EMP_V");
    EXPECT_EQ(NUVParamGet(list, NUV_DTYPE_PARAM, err, &obj, 2), -1);
    // The database: its schemas.
    ASSERT_EQ(NUVDescribeAny(svc, err, const_cast<char*>("db"), 2, 1, 0, 18, dsc), 0) << record();
    ASSERT_EQ(NUVAttrGet(dsc, NUV_HTYPE_DESCRIBE, &top, nullptr, 124, err), 0);
    ASSERT_EQ(NUVAttrGet(top, NUV_DTYPE_PARAM, &list, nullptr, 263, err), 0);
    EXPECT_EQ(paramU2(*this, list, 121), 1);
    EXPECT_EQ(NUVDescribeAny(svc, err, const_cast<char*>("nothere"), 7, 1, 0, 1, dsc), -1);
    EXPECT_EQ(code(), 40002);
    // A name is looked up, never run: quotes and semicolons are just text.
    EXPECT_EQ(NUVDescribeAny(svc, err, const_cast<char*>("emp'; DROP TABLE emp; --"), 24, 1, 0, 1, dsc), -1);
    EXPECT_EQ(column("SELECT count(*) FROM emp"), std::vector<std::string>{"0"});
    EXPECT_EQ(NUVHandleFree(dsc, NUV_HTYPE_DESCRIBE), 0);
}

TEST_F(Values, GetterConversions) {
    ub1 out[500];
    ub4 len = 0;
    ub4 ctx = 0;
    ub1 num[] = {0xC1, 0x0D, 0x33};
    EXPECT_EQ(NUVPDefConvVESK(2, 1, 0, num, 3, out, 500, &len, nullptr, nullptr, &ctx, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), len), "12.5");
    const char* t = "-0.5";
    EXPECT_EQ(NUVPDefConvVESK(1, 2, 0, const_cast<char*>(t), 4, out, 22, &len, nullptr, nullptr, &ctx, 0), 0);
    EXPECT_EQ(std::vector<ub1>(out, out + len), (std::vector<ub1>{0x3F, 0x33, 0x66}));
    EXPECT_EQ(NUVPDefConvVESK(1, 2, 0, const_cast<char*>("x1"), 2, out, 22, &len, nullptr, nullptr, &ctx, 0), 40016);
    ub1 raw[] = {0xDE, 0xAD};
    EXPECT_EQ(NUVPDefConvVESK(23, 1, 0, raw, 2, out, 4, &len, nullptr, nullptr, &ctx, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), len), "DEAD");
    EXPECT_EQ(NUVPDefConvVESK(1, 23, 0, const_cast<char*>("beef"), 4, out, 2, &len, nullptr, nullptr, &ctx, 0), 0);
    EXPECT_EQ(std::vector<ub1>(out, out + len), (std::vector<ub1>{0xBE, 0xEF}));
    ub1 d7[] = {static_cast<ub1>(7024 >> 8), static_cast<ub1>(7024 & 0xFF), 2, 29, 1, 2, 3};
    EXPECT_EQ(NUVPDefConvVESK(12, 1, 0, d7, 7, out, 500, &len, nullptr, nullptr, &ctx, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), len), "2024-02-29 01:02:03");
    const char* dt = "2024-02-29 01:02:03";
    EXPECT_EQ(NUVPDefConvVESK(1, 12, 0, const_cast<char*>(dt), L(dt), out, 7, &len, nullptr, nullptr, &ctx, 0), 0);
    EXPECT_EQ(std::vector<ub1>(out, out + 7), std::vector<ub1>(d7, d7 + 7));
    EXPECT_EQ(NUVPDefConvVESK(1, 101, 0, const_cast<char*>("1"), 1, out, 8, &len, nullptr, nullptr, &ctx, 0), 0);
    EXPECT_EQ(out[0], 0xBF);
    EXPECT_EQ(out[1], 0xF0);
    EXPECT_EQ(NUVPDefConvVESK(113, 1, 0, raw, 2, out, 8, &len, nullptr, nullptr, &ctx, 0), 1460);
}

TEST_F(Values, PrefetchAndSelectForUpdate) {
    exec("CREATE TABLE t (x INTEGER, s VARCHAR2(100))");
    NUVStmt* s = prepare("SELECT x, s FROM t FOR UPDATE");
    EXPECT_EQ(NUVPIsStmtSelectForUpdate(s), 1);
    EXPECT_EQ(NUVPCompPrefRows(s), 1);  // new handles prefetch one row
    ub4 zero = 0, mem = 10000;
    ASSERT_EQ(NUVAttrSet(s, NUV_HTYPE_STMT, &zero, 0, 11, err), 0);
    EXPECT_EQ(NUVPCompPrefRows(s), 0);
    ASSERT_EQ(NUVAttrSet(s, NUV_HTYPE_STMT, &mem, 0, 13, err), 0);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0) << record();
    void* p = nullptr;
    ASSERT_EQ(NUVParamGet(s, NUV_HTYPE_STMT, err, &p, 1), 0);
    EXPECT_EQ(NUVPCompPrefRows(s), 10000 / (22 + 100));
    NUVHandleFree(s, NUV_HTYPE_STMT);
    s = prepare("SELECT x FROM t");
    EXPECT_EQ(NUVPIsStmtSelectForUpdate(s), 0);
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

TEST_F(Values, LockingQueryThenWritesInTheSameTransaction) {
    exec("CREATE TABLE t (x INTEGER)");
    exec("INSERT INTO t VALUES (1), (2)");
    ASSERT_EQ(NUVTransCommit(svc, err, 0), 0);
    NUVStmt* s = prepare("SELECT x FROM t ORDER BY x FOR UPDATE NOWAIT");
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0) << record();
    sb4 x[2] = {};
    NUVDefine* d = nullptr;
    ASSERT_EQ(NUVDefineByPos(s, &d, err, 1, x, 4, 3, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(NUVStmtFetch(s, err, 2, 2, 0), 0);
    EXPECT_EQ(x[1], 2);
    exec("UPDATE t SET x = x + 10");
    ASSERT_EQ(NUVTransRollback(svc, err, 0), 0);
    // A query with the commit mode keeps delivering its rows.
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0x20), 0) << record();
    EXPECT_EQ(NUVStmtFetch(s, err, 2, 2, 0), 0);
    EXPECT_EQ(x[0], 1);
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

TEST(SqlUtf16, TextBindsAndDefinesUseUtf16) {
    kvtest::TempFolder folder;
    ASSERT_TRUE(folder.create("nuvsql"));
    std::string dbPath = folder.file("u.db");
    NUVEnv* env = nullptr;
    NUVError* err = nullptr;
    NUVSvcCtx* svc = nullptr;
    ASSERT_EQ(NUVEnvNlsCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1000, 1000), 0);
    ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&err), NUV_HTYPE_ERROR, 0, nullptr), 0);
    std::u16string db16(dbPath.begin(), dbPath.end());
    std::fclose(std::fopen(dbPath.c_str(), "wb"));   // an empty file is a new database
    NUVSession* auth = nullptr;
    ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&auth), NUV_HTYPE_SESSION, 0, nullptr), 0);
    ASSERT_EQ(NUVSessionGet(env, err, &svc, auth, reinterpret_cast<const ntext*>(db16.data()),
                            static_cast<ub4>(db16.size() * 2), nullptr, 0, nullptr, nullptr, nullptr, 0x10),
              0);
    NUVHandleFree(auth, NUV_HTYPE_SESSION);
    auto run = [&](const std::u16string& sql, NUVStmt** out) {
        NUVStmt* s = nullptr;
        NUVHandleAlloc(env, reinterpret_cast<void**>(&s), NUV_HTYPE_STMT, 0, nullptr);
        EXPECT_EQ(NUVStmtPrepare(s, err, reinterpret_cast<const ntext*>(sql.data()),
                                 static_cast<ub4>(sql.size() * 2), 1, 0),
                  0);
        *out = s;
    };
    NUVStmt* s = nullptr;
    run(u"CREATE TABLE t (s VARCHAR2(10))", &s);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), 0);
    NUVHandleFree(s, NUV_HTYPE_STMT);
    run(u"INSERT INTO t VALUES (:v)", &s);
    std::u16string v = u"h\u00e9llo";
    NUVBind* b = nullptr;
    ASSERT_EQ(NUVBindByPos(s, &b, err, 1, v.data(), static_cast<sb4>(v.size() * 2), 1, nullptr, nullptr, nullptr,
                           0, nullptr, 0),
              0);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), 0);
    NUVHandleFree(s, NUV_HTYPE_STMT);
    run(u"SELECT s, length(s) FROM t", &s);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0);
    char16_t out[10];
    ub2 len = 0;
    sb4 n = 0;
    NUVDefine* d = nullptr;
    ASSERT_EQ(NUVDefineByPos(s, &d, err, 1, out, 20, 1, nullptr, &len, nullptr, 0), 0);
    ASSERT_EQ(NUVDefineByPos(s, &d, err, 2, &n, 4, 3, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(NUVStmtFetch(s, err, 1, 2, 0), 0);
    EXPECT_EQ(std::u16string(out, len / 2), v);
    EXPECT_EQ(n, 5);
    void* p = nullptr;
    ASSERT_EQ(NUVParamGet(s, NUV_HTYPE_STMT, err, &p, 1), 0);
    const char16_t* name = nullptr;
    ub4 nlen = 0;
    ASSERT_EQ(NUVAttrGet(p, NUV_DTYPE_PARAM, &name, &nlen, 4, err), 0);
    EXPECT_EQ(std::u16string(name, nlen / 2), u"S");
    NUVHandleFree(s, NUV_HTYPE_STMT);
    EXPECT_EQ(NUVSessionRelease(svc, err, nullptr, 0, 1), 0);
    EXPECT_EQ(NUVHandleFree(env, NUV_HTYPE_ENV), 0);
}

}  // namespace

namespace {

TEST_F(Values, TimestampsAndIntervalsThroughDescriptors) {
    // Precisions inside the type names are accepted.
    exec("CREATE TABLE t (ts TIMESTAMP(9) WITH TIME ZONE NOT NULL, ds INTERVAL DAY(3) TO SECOND(9), "
         "ym INTERVAL YEAR(2) TO MONTH)");
    NUVDateTime* in = nullptr;
    NUVInterval* ds = nullptr;
    NUVInterval* ym = nullptr;
    ASSERT_EQ(NUVDescriptorAlloc(env, reinterpret_cast<void**>(&in), NUV_DTYPE_TIMESTAMP_TZ, 0, nullptr), 0);
    ASSERT_EQ(NUVDescriptorAlloc(env, reinterpret_cast<void**>(&ds), NUV_DTYPE_INTERVAL_DS, 0, nullptr), 0);
    ASSERT_EQ(NUVDescriptorAlloc(env, reinterpret_cast<void**>(&ym), NUV_DTYPE_INTERVAL_YM, 0, nullptr), 0);
    ASSERT_EQ(NUVDateTimeConstruct(env, err, in, 2021, 7, 4, 18, 30, 15, 123456789, T("-05:30"), 6), 0) << record();
    sb4 dsf[5] = {-3, -4, -5, -6, -7000};
    std::memcpy(ds, dsf, sizeof dsf);
    sb4 ymf[2] = {2, 11};
    std::memcpy(ym, ymf, sizeof ymf);
    NUVStmt* s = prepare("INSERT INTO t VALUES (:1, :2, :3)");
    NUVBind* b = nullptr;
    ASSERT_EQ(NUVBindByPos2(s, &b, err, 1, &in, 8, 188, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos2(s, &b, err, 2, &ds, 8, 190, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos2(s, &b, err, 3, &ym, 8, 189, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), 0) << record();
    NUVHandleFree(s, NUV_HTYPE_STMT);

    NUVDateTime* out = nullptr;
    NUVInterval* ods = nullptr;
    NUVInterval* oym = nullptr;
    ASSERT_EQ(NUVDescriptorAlloc(env, reinterpret_cast<void**>(&out), NUV_DTYPE_TIMESTAMP_TZ, 0, nullptr), 0);
    ASSERT_EQ(NUVDescriptorAlloc(env, reinterpret_cast<void**>(&ods), NUV_DTYPE_INTERVAL_DS, 0, nullptr), 0);
    ASSERT_EQ(NUVDescriptorAlloc(env, reinterpret_cast<void**>(&oym), NUV_DTYPE_INTERVAL_YM, 0, nullptr), 0);
    s = prepare("SELECT ts, ds, ym FROM t");
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0);
    const ub2 kTypes[] = {181, 183, 182};
    for (ub4 c = 1; c <= 3; ++c) {
        void* p = nullptr;
        ASSERT_EQ(NUVParamGet(s, NUV_HTYPE_STMT, err, &p, c), 0);
        ub2 dtype = 0;
        EXPECT_EQ(NUVAttrGet(p, NUV_DTYPE_PARAM, &dtype, nullptr, 2, err), 0);
        EXPECT_EQ(dtype, kTypes[c - 1]) << c;
    }
    NUVDefine* d = nullptr;
    ub4 len[3] = {};
    ASSERT_EQ(NUVDefineByPos2(s, &d, err, 1, &out, 8, 188, nullptr, &len[0], nullptr, 0), 0);
    ASSERT_EQ(NUVDefineByPos2(s, &d, err, 2, &ods, 8, 190, nullptr, &len[1], nullptr, 0), 0);
    ASSERT_EQ(NUVDefineByPos2(s, &d, err, 3, &oym, 8, 189, nullptr, &len[2], nullptr, 0), 0);
    ASSERT_EQ(NUVStmtFetch(s, err, 1, 2, 0), 0) << record();
    EXPECT_EQ(len[0], 8u);
    sb4 cmp = 9;
    EXPECT_EQ(NUVDateTimeCompare(env, err, in, out, &cmp), 0) << record();
    EXPECT_EQ(cmp, 0);
    ub1 h = 0, mi = 0, sec = 0;
    ub4 fs = 0;
    EXPECT_EQ(NUVDateTimeGetTime(env, err, out, &h, &mi, &sec, &fs), 0);
    EXPECT_EQ(h, 18);
    EXPECT_EQ(fs, 123456789u);
    sb4 got[5];
    std::memcpy(got, ods, sizeof got);
    EXPECT_EQ(std::vector<sb4>(got, got + 5), std::vector<sb4>(dsf, dsf + 5));
    std::memcpy(got, oym, 8);
    EXPECT_EQ(got[0], 2);
    EXPECT_EQ(got[1], 11);
    NUVHandleFree(s, NUV_HTYPE_STMT);
    for (void* x : {static_cast<void*>(in), static_cast<void*>(out)}) NUVDescriptorFree(x, NUV_DTYPE_TIMESTAMP_TZ);
    NUVDescriptorFree(ds, NUV_DTYPE_INTERVAL_DS);
    NUVDescriptorFree(ods, NUV_DTYPE_INTERVAL_DS);
    NUVDescriptorFree(ym, NUV_DTYPE_INTERVAL_YM);
    NUVDescriptorFree(oym, NUV_DTYPE_INTERVAL_YM);
}

}  // namespace
