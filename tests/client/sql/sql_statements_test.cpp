// Statement engine: prepare, cache, binds, execute, batch errors, fetch,
// truncation, blocks, cursors, RETURNING INTO and pieces.
#include "sql_fixture.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

using namespace sqltest;

namespace {

using Stmt = SqlFixture;

// The tables named here do not exist in the fresh database, so the type and the placeholder count
// must come from the text alone.
TEST_F(Stmt, AttributesAfterPrepare) {
    // binds counts distinct names: the first text uses :a twice and expects 2. In the INSERT, the
    // colons inside the quoted text and the trailing comment do not count, which leaves :1 and :2.
    struct Case {
        const char* sql;
        ub2 type;
        ub4 binds;
    } cases[] = {
        {"SELECT :a, :b, :a FROM dual_none", 1, 2},
        {"UPDATE t SET x = :1 WHERE y = :2", 2, 2},
        {"DELETE FROM t WHERE x = :x", 3, 1},
        {"INSERT INTO t VALUES (:1, ':notabind', :2) -- :comment", 4, 2},
        {"CREATE TABLE t (x NUMBER)", 5, 0},
        {"BEGIN :out := :in * 2; END;", 8, 2},
    };
    for (const Case& c : cases) {
        NUVStmt* s = prepare(c.sql);
        // This attribute is read into a ub2, so attrU4, which passes a ub4, is not used for it.
        ub2 type = 0;
        EXPECT_EQ(NUVAttrGet(s, NUV_HTYPE_STMT, &type, nullptr, 24, err), 0);
        EXPECT_EQ(type, c.type) << c.sql;
        EXPECT_EQ(attrU4(s, 190), c.binds) << c.sql;
        EXPECT_EQ(NUVAttrSet(s, NUV_HTYPE_STMT, nullptr, 0, 189, err), 0);
        NUVHandleFree(s, NUV_HTYPE_STMT);
    }
}

// The outcome of each text is left open, as some may be accepted. What is fixed is that only 0 or
// -1 comes back, and that -1 always leaves an error code behind.
TEST_F(Stmt, MalformedTextsFailCleanly) {
    const char* texts[] = {"BEGIN", "BEGIN END", "BEGIN :x := ; END;", "END", "OPEN", "OPEN :c", ":",
                           "SELECT ':x", "SELECT 1 /* open", "SELECT \"x", "INSERT INTO t VALUES (1) RETURNING x INTO",
                           "BEGIN OPEN :c FOR; END;", ";;", "SELECT 1; SELECT 2", "ROLLBACK TO nothing",
                           "CREATE TABLE (", "CREATE TABLE t (x NUMBER(", "SELECT x FROM", "SELECT * FROM t FOR"};
    for (const char* text : texts) {
        // The prepare helper would report a refusal as a test failure, so the handle is made and
        // prepared by hand.
        NUVStmt* st = newStmt();
        sword rc = NUVStmtPrepare(st, err, T(text), L(text), 1, 0);
        // Execute runs only when prepare accepted the text, so rc holds the status of the step
        // that failed first, or of the execute.
        if (rc == 0) rc = NUVStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, 0);
        EXPECT_TRUE(rc == 0 || rc == -1) << text;
        if (rc == -1) {
            EXPECT_NE(code(), 0) << text;
        }
        NUVHandleFree(st, NUV_HTYPE_STMT);
    }
}

// A target written by an execution that is not one of the statement's
// placeholders is refused at prepare, before any bind could be looked up.
TEST_F(Stmt, TargetsPastThePlaceholdersAreRefusedAtPrepare) {
    exec("CREATE TABLE t (id INTEGER)");
    // In each text the ?N is higher than the number of placeholders. The last one has :v and :r as
    // positions 1 and 2, so ?3 points past them; "?2 := :x" has only position 1.
    const char* texts[] = {"BEGIN ?3 := 1; END;", "BEGIN :a := 1; ?9 := 2; END;",
                           "INSERT INTO t VALUES (1) RETURNING id INTO ?7", "OPEN ?3 FOR SELECT 1",
                           "?2 := :x", "BEGIN OPEN ?2 FOR SELECT :q; END;",
                           "INSERT INTO t VALUES (:v) RETURNING id INTO :r, ?3"};
    for (const char* text : texts) {
        NUVStmt* st = newStmt();
        EXPECT_EQ(NUVStmtPrepare(st, err, T(text), L(text), 1, 0), -1) << text;
        EXPECT_EQ(code(), 40001) << text;
        EXPECT_NE(record().find("placeholder"), std::string::npos) << text << ": " << record();
        // A refused prepare leaves nothing to run, so the same handle must fail at execute as
        // well.
        EXPECT_EQ(NUVStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, 0), -1) << text;
        NUVHandleFree(st, NUV_HTYPE_STMT);
    }
    // A number too large for a position is no target at all.
    NUVStmt* st = newStmt();
    // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, turning an impossible position into a
    // plausible one.
    const char* huge = "BEGIN ?4294967297 := 1; END;";
    // The refusal may come at prepare or at execute; the test accepts both but not a successful
    // run.
    if (NUVStmtPrepare(st, err, T(huge), L(huge), 1, 0) == 0) {
        EXPECT_EQ(NUVStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, 0), -1);
    }
    NUVHandleFree(st, NUV_HTYPE_STMT);
    // A ?N that is one of the positions stays a target.
    st = prepare("BEGIN :a := 1; ?1 := 2; END;");
    // :a and ?1 name the same position, so one bind serves both assignments. They run in order, 1
    // and then 2, and the later value is the one left in out.
    sb4 out = 0;
    NUVBind* b = nullptr;
    ASSERT_EQ(NUVBindByPos(st, &b, err, 1, &out, 4, NUV_DTY_INT, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(NUVStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, 0), 0) << record();
    EXPECT_EQ(out, 2);
    NUVHandleFree(st, NUV_HTYPE_STMT);
}

// An empty text is no error at prepare; the failure is put off until execute. The handle stays
// valid through both and is freed normally.
TEST_F(Stmt, EmptyTextPreparesAndFailsAtExecute) {
    NUVStmt* s = newStmt();
    EXPECT_EQ(NUVStmtPrepare(s, err, T(""), 0, 1, 0), 0);
    EXPECT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(NUVHandleFree(s, NUV_HTYPE_STMT), 0);
    // A handle that is no longer live is answered with -2, which differs from the -1 of an
    // ordinary failure. The rebind and cache tests rely on the same status.
    EXPECT_EQ(NUVHandleFree(s, NUV_HTYPE_STMT), -2);
}

// Freeing a bind or define handle on its own detaches it from the statement, while the statement
// itself stays usable.
TEST_F(Stmt, FreedBindsAndDefinesLeaveTheirPositions) {
    exec("CREATE TABLE t (x INTEGER, y INTEGER)");
    exec("INSERT INTO t VALUES (1, 2)");
    NUVStmt* s = prepare("SELECT x, y FROM t WHERE x = :1");
    sb4 key = 1, x = 0, y = 0;
    NUVBind* b = nullptr;
    NUVDefine* dx = nullptr;
    NUVDefine* dy = nullptr;
    ASSERT_EQ(NUVBindByPos(s, &b, err, 1, &key, 4, 3, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    // The query is executed before its defines exist. They are attached afterwards and still
    // receive the first row at the fetch.
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0);
    ASSERT_EQ(NUVDefineByPos(s, &dx, err, 1, &x, 4, 3, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(NUVDefineByPos(s, &dy, err, 2, &y, 4, 3, nullptr, nullptr, nullptr, 0), 0);
    // Freed between define and fetch, so the fetch must no longer write through the address of y.
    // Column 2 holds 2, and y staying 0 proves that nothing was written.
    EXPECT_EQ(NUVHandleFree(dy, NUV_HTYPE_DEFINE), 0);
    EXPECT_EQ(NUVStmtFetch(s, err, 1, 2, 0), 0);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);  // no longer defined
    // The first execute succeeded with this bind. Running the same statement again without it must
    // fail rather than reuse the old address of key.
    EXPECT_EQ(NUVHandleFree(b, NUV_HTYPE_BIND), 0);
    EXPECT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), -1);  // :1 unbound again
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

// A DELETE that matches nothing returns 0 with a row count of 0. It does not return 100, the
// status that fetches use for the end of the rows.
TEST_F(Stmt, DmlTouchingNoRowsIsSuccess) {
    exec("CREATE TABLE t (x INTEGER)");
    NUVStmt* s = prepare("DELETE FROM t WHERE x = 42");
    EXPECT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(attrU4(s, 9), 0u);
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

TEST_F(Stmt, ArrayExecutionCountsEveryRow) {
    exec("CREATE TABLE t (id INTEGER, name VARCHAR2(20))");
    constexpr ub4 kRows = 2000;
    std::vector<sb4> ids(kRows);
    // One flat block of 20-byte elements: the name of row i starts at i * 20, so row 1999 starts
    // at 39980. The names carry no terminator, and lens tells how much of each element counts.
    std::vector<char> names(kRows * 20);
    std::vector<ub4> lens(kRows);
    for (ub4 i = 0; i < kRows; ++i) {
        ids[i] = static_cast<sb4>(i);
        std::string n = "row" + std::to_string(i);
        std::memcpy(&names[i * 20], n.data(), n.size());
        lens[i] = static_cast<ub4>(n.size());
    }
    NUVStmt* s = prepare("INSERT INTO t VALUES (:1, :2)");
    NUVBind* b1 = nullptr;
    NUVBind* b2 = nullptr;
    // The element size given to the bind is also the step from one row to the next: 4 bytes for
    // ids and 20 for names.
    ASSERT_EQ(NUVBindByPos2(s, &b1, err, 1, ids.data(), 4, 3, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos2(s, &b2, err, 2, names.data(), 20, 1, nullptr, lens.data(), nullptr, 0, nullptr, 0), 0);
    // The bind handle reports the position it was made for, here the second placeholder.
    ub4 pos = 0;
    EXPECT_EQ(NUVAttrGet(b2, NUV_HTYPE_BIND, &pos, nullptr, 191, err), 0);
    EXPECT_EQ(pos, 2u);
    // One call inserts all 2000 rows. The 0x20 bit is the one that ExecuteCommitsWithCommitMode
    // shows to commit.
    ASSERT_EQ(NUVStmtExecute(svc, s, err, kRows, 0, nullptr, nullptr, 0x100000 | 0x20), 0) << record();
    EXPECT_EQ(attrU4(s, 9), kRows);
    // The same total is also offered as a 64-bit attribute, which needs a ub8 to receive it.
    ub8 rows8 = 0;
    EXPECT_EQ(NUVAttrGet(s, NUV_HTYPE_STMT, &rows8, nullptr, 457, err), 0);
    EXPECT_EQ(rows8, kRows);
    // The call hands back a pointer to one count per row and puts the number of entries in n. The
    // counts are read before the statement is freed, and the test does not free them itself.
    ub8* counts = nullptr;
    ub4 n = 0;
    EXPECT_EQ(NUVAttrGet(s, NUV_HTYPE_STMT, &counts, &n, 469, err), 0);
    ASSERT_EQ(n, kRows);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[kRows - 1], 1u);
    NUVHandleFree(s, NUV_HTYPE_STMT);
    // Looks at the last row, where a wrong step through names or lens would have drifted furthest.
    EXPECT_EQ(column("SELECT name FROM t WHERE id = 1999"), std::vector<std::string>{"row1999"});
    EXPECT_EQ(column("SELECT count(*) FROM t"), std::vector<std::string>{"2000"});
}

// Each row of an array execution binds its own element, indicator and
// length, for every kind of value the rows are bound from.
TEST_F(Stmt, ArrayRowsBindTheirOwnValuesIndicatorsAndLengths) {
    exec("CREATE TABLE t (k INTEGER, i INTEGER, u INTEGER, f BINARY_DOUBLE, d BINARY_DOUBLE, "
         "bf BINARY_DOUBLE, sd BINARY_DOUBLE, s16 VARCHAR2(8), s32 VARCHAR2(8), sfix VARCHAR2(3), "
         "r RAW(8), z INTEGER)");
    constexpr ub4 kRows = 3;
    // Only orders the result, so that the rows come back in array order.
    sb4 k[kRows] = {0, 1, 2};
    sb4 i[kRows] = {-5, 7, 9};
    // The -1 makes the middle row NULL, so the 7 in i[1] must not reach the table.
    sb2 iInd[kRows] = {0, -1, 0};
    // 4000000000 does not fit a signed 32-bit integer. Read as signed it would become -294967296,
    // so the first row shows whether the unsigned type is honoured.
    ub4 u[kRows] = {4000000000u, 1, 2};
    float f[kRows] = {1.5f, -2.25f, 0.0f};
    // The NaN is expected back as the text 'NaN', not as NULL or as a number.
    double d[kRows] = {0.5, std::nan(""), -4.0};
    float bf[kRows] = {0.25f, 8.0f, -0.5f};
    // Sortable bytes of 2.0 and -1.0 (the complement of a negative value).
    ub1 sd[kRows][8] = {{0xC0, 0, 0, 0, 0, 0, 0, 0},
                        {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                        {0xC0, 0, 0, 0, 0, 0, 0, 0}};
    // Hides the 2.0 of the first row, so the column reads NULL, -1.0, 2.0.
    sb2 sdInd[kRows] = {-1, 0, 0};
    char s16[kRows][8] = {{'a', 'b'}, {'c', 'd', 'e', 'f', 'g', 'h'}, {'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'}};
    ub2 s16Len[kRows] = {2, 6, 9};  // the last above the element size: cut to it
    // The middle element has length 0 and no indicator. It must arrive as an empty text, which the
    // expected output keeps apart from NULL.
    char s32[kRows][8] = {{'x'}, {}, {'y', 'z'}};
    ub4 s32Len[kRows] = {1, 0, 2};
    // Bound without lengths, so the whole element is the value. All three bytes are letters and no
    // terminator stops the read.
    char sfix[kRows][3] = {{'a', 'b', 'c'}, {'d', 'e', 'f'}, {'g', 'h', 'i'}};
    // The first value starts with a zero byte, so raw data must be taken by its length and not as
    // a C string.
    ub1 r[kRows][8] = {{0x00, 0xFF}, {0x10}, {0xAB, 0xCD, 0xEF}};
    ub2 rLen[kRows] = {2, 1, 3};
    NUVStmt* s = prepare("INSERT INTO t VALUES (:k, :i, :u, :f, :d, :bf, :sd, :s16, :s32, :sfix, :r, :z)");
    // By position: values, element size, type, indicators, 16-bit lengths.
    struct Bind {
        // A null pointer here with a nonzero size, as for position 12, binds NULL in every row.
        void* values;
        sb4 size;
        ub2 dty;
        sb2* ind;
        ub2* len;
    };
    // Entry n - 1 describes position n, in the order of the placeholders in the INSERT. The ninth
    // entry is only a filler that keeps the later ones aligned; the loop binds that position
    // separately.
    const Bind binds[] = {
        {k, 4, 3, nullptr, nullptr},     {i, 4, 3, iInd, nullptr},       {u, 4, 68, nullptr, nullptr},
        {f, 4, 4, nullptr, nullptr},     {d, 8, 4, nullptr, nullptr},    {bf, 4, 21, nullptr, nullptr},
        {sd, 8, 101, sdInd, nullptr},    {s16, 8, 1, nullptr, s16Len},   {nullptr, 0, 0, nullptr, nullptr},
        {sfix, 3, 1, nullptr, nullptr},  {r, 8, 23, nullptr, rLen},      {nullptr, 4, 3, nullptr, nullptr},
    };
    // Overwritten by each bind. The handles are not freed one by one; only the statement is freed
    // at the end.
    NUVBind* b = nullptr;
    for (ub4 p = 1; p <= std::size(binds); ++p) {
        const Bind& x = binds[p - 1];
        // s32 has ub4 lengths, which the ub2 pointer in Bind cannot carry, so this position goes
        // through NUVBindByPos2.
        if (p == 9) {  // 32-bit lengths
            ASSERT_EQ(NUVBindByPos2(s, &b, err, p, s32, 8, 1, nullptr, s32Len, nullptr, 0, nullptr, 0), 0);
            continue;
        }
        ASSERT_EQ(NUVBindByPos(s, &b, err, p, x.values, x.size, x.dty, x.ind, x.len, nullptr, 0, nullptr, 0), 0)
            << p;
    }
    ASSERT_EQ(NUVStmtExecute(svc, s, err, kRows, 0, nullptr, nullptr, 0), 0) << record();
    EXPECT_EQ(attrU4(s, 9), kRows);
    NUVHandleFree(s, NUV_HTYPE_STMT);
    // quote() writes NULL, empty text, text and raw bytes in different forms, so a lost indicator
    // or length shows up in the row's string.
    EXPECT_EQ(column("SELECT quote(i) || ' ' || quote(u) || ' ' || quote(f) || ' ' || quote(d) || ' ' || "
                     "quote(bf) || ' ' || quote(sd) || ' ' || quote(s16) || ' ' || quote(s32) || ' ' || "
                     "quote(sfix) || ' ' || quote(r) || ' ' || quote(z) FROM t ORDER BY k"),
              (std::vector<std::string>{
                  "-5 4000000000 1.5 0.5 0.25 NULL 'ab' 'x' 'abc' X'00FF' NULL",
                  "NULL 1 -2.25 'NaN' 8.0 -1.0 'cdefgh' '' 'def' X'10' NULL",
                  "9 2 0.0 -4.0 -0.5 2.0 'ijklmnop' 'yz' 'ghi' X'ABCDEF' NULL",
              }));
}

// An array execution with a position left unbound fails before any row.
TEST_F(Stmt, ArrayExecutionWithAnUnboundPositionFails) {
    exec("CREATE TABLE t (a INTEGER, b INTEGER)");
    sb4 a[2] = {1, 2};
    NUVStmt* s = prepare("INSERT INTO t VALUES (:a, :b)");
    NUVBind* b = nullptr;
    // Only position 1 is bound; :b is left out on purpose.
    ASSERT_EQ(NUVBindByPos(s, &b, err, 1, a, 4, 3, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(NUVStmtExecute(svc, s, err, 2, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(code(), 40027);
    // The message names the missing placeholder in upper case, although the statement spells it
    // :b.
    EXPECT_NE(record().find("not all variables bound (:B)"), std::string::npos) << record();
    NUVHandleFree(s, NUV_HTYPE_STMT);
    // The count of 0 shows that the failure came before the first row, not after a partial insert.
    EXPECT_EQ(column("SELECT count(*) FROM t"), std::vector<std::string>{"0"});
}

// Binding a position again replaces the earlier bind. The row must hold 2, the value of b, and not
// the 1 of a.
TEST_F(Stmt, RebindReplacesThePosition) {
    exec("CREATE TABLE t (x INTEGER)");
    NUVStmt* s = prepare("INSERT INTO t VALUES (:1)");
    sb4 a = 1, b = 2;
    NUVBind* h1 = nullptr;
    NUVBind* h2 = nullptr;
    ASSERT_EQ(NUVBindByPos(s, &h1, err, 1, &a, 4, 3, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &h2, err, 1, &b, 4, 3, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ub4 pos = 0;
    EXPECT_EQ(NUVAttrGet(h1, NUV_HTYPE_BIND, &pos, nullptr, 191, err), -2);  // the old handle is gone
    EXPECT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), 0);
    // The statement has one placeholder, so position 2 is refused at the bind itself. The next
    // line does the same for a type code that the library does not accept. Both come after the
    // execute and so cannot affect the stored row.
    EXPECT_EQ(NUVBindByPos(s, &h1, err, 2, &a, 4, 3, nullptr, nullptr, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(NUVBindByPos(s, &h1, err, 1, &a, 4, 0x8001, nullptr, nullptr, nullptr, 0, nullptr, 0), -1);
    NUVHandleFree(s, NUV_HTYPE_STMT);
    EXPECT_EQ(column("SELECT x FROM t"), std::vector<std::string>{"2"});
}

TEST_F(Stmt, BatchErrorsKeepGoodRowsAndRecordOffsets) {
    exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER)");
    // Gives the batch a row to collide with, next to the duplicate inside the batch itself.
    exec("INSERT INTO t VALUES (3, 0)");
    // Offset 1 repeats the 1 of offset 0, and offset 3 meets the 3 already in the table. Offsets
    // 0, 2 and 4 go in, which makes two errors and three rows.
    sb4 ids[] = {1, 1, 2, 3, 4};
    NUVStmt* s = prepare("INSERT INTO t VALUES (:1, 7)");
    NUVBind* b = nullptr;
    ASSERT_EQ(NUVBindByPos(s, &b, err, 1, ids, 4, 3, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    // In batch mode the result is 1 and not -1: the good rows stay, and the statement-level code
    // 40009 only says that some rows failed.
    EXPECT_EQ(NUVStmtExecute(svc, s, err, 5, 0, nullptr, nullptr, 0x80), 1);
    EXPECT_EQ(code(), 40009);
    EXPECT_EQ(attrU4(s, 73), 2u);
    // The number of failed rows can be read from the error handle as well as from the statement.
    ub4 onErr = 0;
    EXPECT_EQ(NUVAttrGet(err, NUV_HTYPE_ERROR, &onErr, nullptr, 73, err), 0);
    EXPECT_EQ(onErr, 2u);
    EXPECT_EQ(attrU4(s, 9), 3u);
    // The failed rows: offsets 1 and 3, each with its own record.
    NUVError* row = nullptr;
    ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&row), NUV_HTYPE_ERROR, 0, nullptr), 0);
    for (ub4 k = 0; k < 2; ++k) {
        // Passed in pointing to an allocated error handle and used afterwards as the record of one
        // failed row. The index k counts from 0, unlike the column index in
        // OpenForMakesTheChildAnExecutedQuery, which starts at 1.
        void* rowerr = row;
        ASSERT_EQ(NUVParamGet(err, NUV_HTYPE_ERROR, err, &rowerr, k), 0);
        // Starts at a value that is no offset in this batch, so a call that writes nothing cannot
        // pass.
        ub4 offset = 99;
        // Errors of this read go to the row's own handle, because err still holds the batch
        // records needed for the next k.
        EXPECT_EQ(NUVAttrGet(rowerr, NUV_HTYPE_ERROR, &offset, nullptr, 74, static_cast<NUVError*>(rowerr)), 0);
        EXPECT_EQ(offset, k == 0 ? 1u : 3u);
        sb4 c = 0;
        char buf[512];
        EXPECT_EQ(NUVErrorGet(rowerr, 1, nullptr, &c, reinterpret_cast<ntext*>(buf), sizeof buf, NUV_HTYPE_ERROR), 0);
        EXPECT_EQ(c, 40003);
    }
    NUVHandleFree(row, NUV_HTYPE_ERROR);
    // Without batch mode one failing row undoes the whole execute.
    sb4 more[] = {10, 11, 4};
    // Rebinds position 1 to the new array. 10 and 11 would fit, but 4 is already stored, so this
    // execute fails and takes both of them back.
    ASSERT_EQ(NUVBindByPos(s, &b, err, 1, more, 4, 3, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(NUVStmtExecute(svc, s, err, 3, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(code(), 40003);
    // The count of 2 from the batch run must not linger after a later execute.
    EXPECT_EQ(attrU4(s, 73), 0u);
    NUVHandleFree(s, NUV_HTYPE_STMT);
    // The initial 3 plus the batch's 1, 2 and 4; neither 10 nor 11 is left.
    EXPECT_EQ(column("SELECT id FROM t ORDER BY id"), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(Stmt, QueryWithZeroIterationsDescribesAndKeepsTheFirstRow) {
    exec("CREATE TABLE t (x INTEGER)");
    exec("INSERT INTO t VALUES (5)");
    NUVStmt* s = prepare("SELECT x, x * 2 AS twice FROM t");
    // Zero iterations still make the column count available, while the count of fetched rows stays
    // 0.
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(attrU4(s, 18), 2u);
    EXPECT_EQ(attrU4(s, 197), 0u);
    sb4 v[2] = {};
    NUVDefine* d1 = nullptr;
    NUVDefine* d2 = nullptr;
    ASSERT_EQ(NUVDefineByPos(s, &d1, err, 1, &v[0], 4, 3, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(NUVDefineByPos(s, &d2, err, 2, &v[1], 4, 3, nullptr, nullptr, nullptr, 0), 0);
    // The defines were added after the execute, and the first row must still be delivered to them,
    // not skipped.
    EXPECT_EQ(NUVStmtFetch(s, err, 1, 2, 0), 0);
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[1], 10);
    // The end of the rows is status 100, with code 1403 in the error record.
    EXPECT_EQ(NUVStmtFetch(s, err, 1, 2, 0), 100);
    EXPECT_EQ(code(), 1403);
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

TEST_F(Stmt, FetchBatchesEndWithNoData) {
    exec("CREATE TABLE t (x INTEGER)");
    // Expected status and row count of each fetch of up to four rows. A batch that comes back
    // short returns 100 together with its rows: with 5 rows the second call gives 100 and a count
    // of 1. A full batch gives 0 even when nothing follows, so 4 rows need one more call to see
    // the end.
    struct Case {
        int rows;
        std::vector<sword> statuses;
        std::vector<ub4> counts;
    } cases[] = {
        {0, {100, 100}, {0, 0}},
        {1, {100, 100}, {1, 0}},
        {4, {0, 100, 100}, {4, 0, 0}},
        {5, {0, 100, 100}, {4, 1, 0}},
    };
    // The table is kept from case to case and only topped up, so the cases must be listed with
    // rising row counts.
    int have = 0;
    for (const Case& c : cases) {
        for (; have < c.rows; ++have) exec("INSERT INTO t VALUES (" + std::to_string(have) + ")");
        NUVStmt* s = prepare("SELECT x FROM t ORDER BY x");
        ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0);
        sb4 v[4];
        sb2 ind[4];
        NUVDefine* d = nullptr;
        ASSERT_EQ(NUVDefineByPos(s, &d, err, 1, v, 4, 3, ind, nullptr, nullptr, 0), 0);
        for (std::size_t k = 0; k < c.statuses.size(); ++k) {
            EXPECT_EQ(NUVStmtFetch(s, err, 4, 2, 0), c.statuses[k]) << c.rows << " rows, call " << k;
            // The count belongs to the latest fetch alone; it is not a running total. A caller has
            // to use it on status 100 too, or the last short batch is lost.
            EXPECT_EQ(attrU4(s, 197), c.counts[k]) << c.rows << " rows, call " << k;
        }
        // Asking for zero rows succeeds even after the end was reached.
        EXPECT_EQ(NUVStmtFetch(s, err, 0, 2, 0), 0);
        NUVHandleFree(s, NUV_HTYPE_STMT);
    }
}

// Truncation is a warning, not a failure: the fetch returns 1 and still fills both rows. For a
// value that is cut, the indicator holds the full length and the length array holds what was
// stored.
TEST_F(Stmt, TruncationAndNullRules) {
    exec("CREATE TABLE t (k INTEGER, s VARCHAR2(10), r RAW(10))");
    exec("INSERT INTO t VALUES (1, 'hello', x'0102030405')");
    exec("INSERT INTO t VALUES (2, NULL, NULL)");
    NUVStmt* s = prepare("SELECT s, r FROM t ORDER BY k");
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0);
    // Three bytes for 'hello' and two for the five raw bytes, so both columns of the first row are
    // cut.
    char txt[2][3];
    ub1 raw[2][2];
    sb2 ti[2], ri[2];
    ub2 tl[2], rl[2], tr[2], rr[2];
    NUVDefine* d = nullptr;
    ASSERT_EQ(NUVDefineByPos(s, &d, err, 1, txt, 3, 1, ti, tl, tr, 0), 0);
    ASSERT_EQ(NUVDefineByPos(s, &d, err, 2, raw, 2, 23, ri, rl, rr, 0), 0);
    EXPECT_EQ(NUVStmtFetch(s, err, 2, 2, 0), 1);
    EXPECT_EQ(code(), 1406);
    // All three bytes hold data. No room is kept for a terminator, so the text must be built with
    // its length.
    EXPECT_EQ(std::string(txt[0], 3), "hel");
    EXPECT_EQ(ti[0], 5);
    EXPECT_EQ(tl[0], 3);
    EXPECT_EQ(tr[0], 1406);
    EXPECT_EQ(ri[0], 5);
    EXPECT_EQ(rl[0], 2);
    EXPECT_EQ(raw[0][1], 2);
    // A NULL gives indicator -1 and length 0, and its return code stays 0 even though another row
    // of the same fetch was truncated.
    EXPECT_EQ(ti[1], -1);
    EXPECT_EQ(tl[1], 0);
    EXPECT_EQ(tr[1], 0);
    EXPECT_EQ(ri[1], -1);
    EXPECT_EQ(rl[1], 0);
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

TEST_F(Stmt, StatementCacheHitsMissesAndEvicts) {
    // Room for two released statements, so that releasing a third has to push one out.
    ub4 size = 2;
    ASSERT_EQ(NUVAttrSet(svc, NUV_HTYPE_SVCCTX, &size, 0, 176, err), 0);
    const char* q1 = "SELECT 1";
    const char* q2 = "SELECT 2";
    const char* q3 = "SELECT 3";
    NUVStmt* a = nullptr;
    NUVStmt* b = nullptr;
    // Search only: a miss creates nothing.
    EXPECT_EQ(NUVStmtPrepare2(svc, &a, err, T(q1), L(q1), nullptr, 0, 1, 0x10), -1);
    EXPECT_EQ(code(), 40010);
    EXPECT_EQ(a, nullptr);
    // Without the search-only flag a miss creates the statement.
    ASSERT_EQ(NUVStmtPrepare2(svc, &a, err, T(q1), L(q1), nullptr, 0, 1, 0), 0);
    EXPECT_EQ(attrU4(a, 18), 1u);  // described at prepare
    // Released to the cache, not freed. The caller's claim ends all the same, so a second release
    // gives -2.
    ASSERT_EQ(NUVStmtRelease(a, err, nullptr, 0, 0), 0);
    EXPECT_EQ(NUVStmtRelease(a, err, nullptr, 0, 0), -2);
    ASSERT_EQ(NUVStmtPrepare2(svc, &b, err, T(q1), L(q1), nullptr, 0, 1, 0x10), 0);
    // Getting the same address back shows that the cached handle was reused and not prepared anew.
    EXPECT_EQ(b, a);  // hit
    // The release attaches the tag under which the next prepare finds the statement.
    ASSERT_EQ(NUVStmtRelease(b, err, T("tagged"), 6, 0), 0);
    // A tag with an empty text is found by the tag alone.
    ASSERT_EQ(NUVStmtPrepare2(svc, &b, err, T(""), 0, T("tagged"), 6, 1, 0), 0);
    EXPECT_EQ(b, a);
    ASSERT_EQ(NUVStmtRelease(b, err, T("tagged"), 6, 0), 0);
    NUVStmt* c = nullptr;
    NUVStmt* d = nullptr;
    // Both are held at once, so the cache has only the tagged statement until the releases begin.
    // Releasing c fills the second place, and releasing d evicts the statement that has been there
    // longest.
    ASSERT_EQ(NUVStmtPrepare2(svc, &c, err, T(q2), L(q2), nullptr, 0, 1, 0), 0);
    ASSERT_EQ(NUVStmtPrepare2(svc, &d, err, T(q3), L(q3), nullptr, 0, 1, 0), 0);
    ASSERT_EQ(NUVStmtRelease(c, err, nullptr, 0, 0), 0);
    ASSERT_EQ(NUVStmtRelease(d, err, nullptr, 0, 0), 0);  // evicts the tagged statement
    EXPECT_EQ(NUVStmtPrepare2(svc, &b, err, T(""), 0, T("tagged"), 6, 1, 0x10), -1);
    // The second statement survived the eviction. This hit takes it out so that the next release
    // can discard it.
    EXPECT_EQ(NUVStmtPrepare2(svc, &b, err, T(q2), L(q2), nullptr, 0, 1, 0x10), 0);
    EXPECT_EQ(NUVStmtRelease(b, err, nullptr, 0, 0x10), 0);  // freed, never cached
    EXPECT_EQ(NUVStmtPrepare2(svc, &b, err, T(q2), L(q2), nullptr, 0, 1, 0x10), -1);
    EXPECT_EQ(nuvtest_live_handles(NUV_HTYPE_STMT), 1u);  // "SELECT 3" in the cache
    // Switching the cache off gives back what it holds at the next release.
    size = 0;
    ASSERT_EQ(NUVAttrSet(svc, NUV_HTYPE_SVCCTX, &size, 0, 176, err), 0);
    // The new limit does not act when it is set. This release drops both the statement for q1 and
    // the "SELECT 3" still in the cache, which brings the live count to 0.
    ASSERT_EQ(NUVStmtPrepare2(svc, &b, err, T(q1), L(q1), nullptr, 0, 1, 0), 0);
    ASSERT_EQ(NUVStmtRelease(b, err, nullptr, 0, 0), 0);
    EXPECT_EQ(nuvtest_live_handles(NUV_HTYPE_STMT), 0u);
}

TEST_F(Stmt, BlockAssignsOutBinds) {
    // Positions follow the first appearance of each name: dbl 1, n 2,
    // txt 3, none 4.
    NUVStmt* s = prepare("BEGIN :dbl := :n * 2; :txt := 'n=' || :n; :none := NULL; END;");
    // :n appears twice but takes one position, so there are four and not five.
    EXPECT_EQ(attrU4(s, 190), 4u);
    sb4 in = 21, out = 0;
    char text[8] = {};
    // Only :n is an input and starts as not null. The outputs start at -1, so the 0 in ind[0] and
    // the 4 in ind[2] must have been written by the block.
    sb2 ind[4] = {-1, 0, -1, -1};
    ub2 len[4] = {4, 4, 8, 4};
    ub2 rc[4] = {};
    sb4 nothing = 7;
    NUVBind* b = nullptr;
    ASSERT_EQ(NUVBindByPos(s, &b, err, 1, &out, 4, 3, &ind[0], &len[0], &rc[0], 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &b, err, 2, &in, 4, 3, &ind[1], &len[1], &rc[1], 0, nullptr, 0), 0);
    // The buffer has room for 3 bytes although len[2] starts at 8. 'n=21' has 4, so the block
    // stores "n=2", reports 4 in the indicator, 3 in the length and 1406 in the return code.
    ASSERT_EQ(NUVBindByPos(s, &b, err, 3, text, 3, 1, &ind[2], &len[2], &rc[2], 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &b, err, 4, &nothing, 4, 3, &ind[3], &len[3], &rc[3], 0, nullptr, 0), 0);
    EXPECT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), 1);  // :txt truncated
    EXPECT_EQ(code(), 1406);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(ind[0], 0);
    EXPECT_EQ(std::string(text, 3), "n=2");
    EXPECT_EQ(ind[2], 4);
    EXPECT_EQ(rc[2], 1406);
    EXPECT_EQ(len[2], 3);
    // An assigned NULL shows in the indicator and length: -1 and 0.
    EXPECT_EQ(ind[3], -1);
    EXPECT_EQ(len[3], 0);
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

TEST_F(Stmt, OpenForMakesTheChildAnExecutedQuery) {
    exec("CREATE TABLE t (x INTEGER, s VARCHAR2(5))");
    exec("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    NUVStmt* s = prepare("BEGIN OPEN :c FOR SELECT s FROM t WHERE x >= :lo ORDER BY x; END;");
    NUVStmt* child = nullptr;
    // The child is allocated from the environment that the parent statement reports, so both
    // belong to the same one.
    ASSERT_EQ(NUVHandleAlloc(NUVPGetEnv(s), reinterpret_cast<void**>(&child), NUV_HTYPE_STMT, 0, nullptr), 0);
    ASSERT_EQ(NUVAttrSet(child, NUV_HTYPE_STMT, nullptr, 0, 189, err), 0);
    sb4 lo = 2;
    NUVBind* b = nullptr;
    // The value bound is the address of the child pointer, not the child itself, and the size is
    // 0.
    ASSERT_EQ(NUVBindByPos2(s, &b, err, 1, &child, 0, 116, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos2(s, &b, err, 2, &lo, 4, 3, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), 0) << record();
    // The child has had no prepare or execute call of its own; running the parent alone gave it a
    // described column.
    EXPECT_EQ(attrU4(child, 18), 1u);
    void* p = nullptr;
    // Columns are numbered from 1.
    ASSERT_EQ(NUVParamGet(child, NUV_HTYPE_STMT, err, &p, 1), 0);
    ub2 dtype = 0;
    EXPECT_EQ(NUVAttrGet(p, NUV_DTYPE_PARAM, &dtype, nullptr, 2, err), 0);
    EXPECT_EQ(dtype, 1);
    char v[2][5];
    ub2 l[2];
    NUVDefine* d = nullptr;
    // Defines and fetches go to the child. With lo = 2 the query leaves 'b' and 'c', which fill
    // one batch exactly, so the end shows only on the next fetch.
    ASSERT_EQ(NUVDefineByPos(child, &d, err, 1, v, 5, 1, nullptr, l, nullptr, 0), 0);
    EXPECT_EQ(NUVStmtFetch(child, err, 2, 2, 0), 0);
    EXPECT_EQ(std::string(v[0], l[0]) + std::string(v[1], l[1]), "bc");
    EXPECT_EQ(NUVStmtFetch(child, err, 2, 2, 0), 100);
    // The child is freed by its own call; the code does not leave that to the parent.
    NUVHandleFree(child, NUV_HTYPE_STMT);
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

TEST_F(Stmt, ReturningIntoWritesOutBinds) {
    exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR2(10))");
    // Placeholders are numbered through the whole text, so the INTO targets follow :n as positions
    // 2 and 3. The id column is not in the insert list and gets its value from the database.
    NUVStmt* s = prepare("INSERT INTO t (name) VALUES (:n) RETURNING id, upper(name) INTO :id, :up");
    char names[2][4] = {{'a', 'b', 'c', 0}, {'x', 'y', 0, 0}};
    // The lengths leave out the padding zeros, so 'abc' and 'xy' are stored without them.
    ub2 nlen[2] = {3, 2};
    sb4 ids[2] = {};
    char ups[2][4];
    sb2 ind[2];
    ub2 ulen[2];
    NUVBind* b = nullptr;
    ASSERT_EQ(NUVBindByPos(s, &b, err, 1, names, 4, 1, nullptr, nlen, nullptr, 0, nullptr, 0), 0);
    // Output binds are arrays like the inputs: row i of the execution writes element i, giving ids
    // 1 and 2 in the new table.
    ASSERT_EQ(NUVBindByPos(s, &b, err, 2, ids, 4, 3, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindByPos(s, &b, err, 3, ups, 4, 1, ind, ulen, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 2, 0, nullptr, nullptr, 0), 0) << record();
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(std::string(ups[0], ulen[0]), "ABC");
    EXPECT_EQ(std::string(ups[1], ulen[1]), "XY");
    EXPECT_EQ(attrU4(s, 9), 2u);
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

TEST_F(Stmt, PiecesInAndOutOfAMultiMegabyteValue) {
    exec("CREATE TABLE t (id INTEGER, data LONG RAW)");
    // 3145745 bytes: three pieces of 1 MiB and a rest of 17 bytes, so the last piece is a short
    // one.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 31) & 0xFF);
    NUVStmt* s = prepare("INSERT INTO t VALUES (1, :d)");
    NUVBind* b = nullptr;
    // No buffer is given, only an upper limit of 8 MiB. The final argument 2 makes the execute ask
    // for the data in pieces.
    ASSERT_EQ(NUVBindByPos2(s, &b, err, 1, nullptr, 8 << 20, 23, nullptr, nullptr, nullptr, 0, nullptr, 2), 0);
    sword st = NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0);
    constexpr std::size_t kPiece = 1 << 20;
    std::size_t off = 0;
    int rounds = 0;
    // Status 99 means that the execute is waiting for a piece. Each round asks which bind wants
    // it, supplies it and calls execute again to go on.
    while (st == 99) {
        void* h = nullptr;
        ub4 htype = 0, iter = 9, idx = 0;
        ub1 inout = 0, piece = 0;
        ASSERT_EQ(NUVStmtGetPieceInfo(s, err, &h, &htype, &inout, &iter, &idx, &piece), 0);
        EXPECT_EQ(h, b);
        EXPECT_EQ(htype, 5u);
        EXPECT_EQ(inout, 1);
        EXPECT_EQ(iter, 0u);
        // The library can tell the first piece from later ones but not which is the last; that is
        // for the caller to say.
        EXPECT_EQ(piece, off == 0 ? 1 : 2);
        ub4 n = static_cast<ub4>(std::min(kPiece, big.size() - off));
        // 1 marks the first piece, 2 a middle one and 3 the last. In round four off is 3145728 and
        // n is 17, which reaches the end and gives 3.
        ub1 kind = off + n >= big.size() ? 3 : (off == 0 ? 1 : 2);
        // Only pointers to the data and to n are handed over, so both must stay alive until the
        // execute below has taken the piece.
        ASSERT_EQ(NUVStmtSetPieceInfo(h, 5, err, big.data() + off, &n, kind, nullptr, nullptr), 0);
        off += n;
        st = NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0);
        // Stops a stream that never ends from hanging the test.
        ASSERT_LT(++rounds, 10);
    }
    ASSERT_EQ(st, 0) << record();
    EXPECT_EQ(rounds, 4);
    NUVHandleFree(s, NUV_HTYPE_STMT);

    s = prepare("SELECT id, data FROM t");
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0);
    sb4 id = 0;
    NUVDefine* d1 = nullptr;
    NUVDefine* d2 = nullptr;
    ASSERT_EQ(NUVDefineByPos2(s, &d1, err, 1, &id, 4, 3, nullptr, nullptr, nullptr, 0), 0);
    // Only the second column is read in pieces; id keeps an ordinary buffer and is filled by the
    // same fetch.
    ASSERT_EQ(NUVDefineByPos2(s, &d2, err, 2, nullptr, 8 << 20, 23, nullptr, nullptr, nullptr, 2), 0);
    std::string got;
    // Smaller than the 1 MiB pieces used for writing and no divisor of the total, so reading
    // cannot depend on the piece borders of the insert.
    std::vector<char> buf(700000);
    st = NUVStmtFetch(s, err, 1, 2, 0);
    rounds = 0;
    while (st == 99) {
        void* h = nullptr;
        ub4 htype = 0, iter = 0, idx = 0;
        ub1 inout = 0, piece = 0;
        ASSERT_EQ(NUVStmtGetPieceInfo(s, err, &h, &htype, &inout, &iter, &idx, &piece), 0);
        EXPECT_EQ(h, d2);
        EXPECT_EQ(htype, 6u);
        EXPECT_EQ(inout, 2);
        // Holds the capacity on the way in. The next fetch replaces it with the number of bytes
        // delivered, so the append has to come after that fetch.
        ub4 n = static_cast<ub4>(buf.size());
        sb2 ind = 0;
        ub2 rc = 0;
        ASSERT_EQ(NUVStmtSetPieceInfo(h, 6, err, buf.data(), &n, 2, &ind, &rc), 0);
        st = NUVStmtFetch(s, err, 1, 2, 0);
        got.append(buf.data(), n);
        ASSERT_LT(++rounds, 20);
    }
    EXPECT_EQ(st, 0) << record();
    EXPECT_EQ(id, 1);
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big);
    EXPECT_EQ(NUVStmtFetch(s, err, 1, 2, 0), 100);
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

TEST_F(Stmt, OutPiecesOfABlock) {
    exec("CREATE TABLE t (data TEXT)");
    std::string big(2 * 1024 * 1024 + 5, 'q');
    // Different first and last bytes reveal a value that lost an end or was put together in the
    // wrong order.
    big[0] = 'A';
    big.back() = 'Z';
    NUVStmt* ins = prepare("INSERT INTO t VALUES (:1)");
    NUVBind* b = nullptr;
    // The input goes in whole through an ordinary bind; only the output below is streamed.
    ASSERT_EQ(NUVBindByPos2(ins, &b, err, 1, big.data(), static_cast<sb8>(big.size()), 1, nullptr, nullptr, nullptr,
                            0, nullptr, 0),
              0);
    ASSERT_EQ(NUVStmtExecute(svc, ins, err, 1, 0, nullptr, nullptr, 0), 0);
    NUVHandleFree(ins, NUV_HTYPE_STMT);

    NUVStmt* s = prepare("BEGIN :v := (SELECT data FROM t); END;");
    sb2 ind = -1;  // stream positions of blocks start NULL
    ub2 rc = 0;
    ASSERT_EQ(NUVBindByPos(s, &b, err, 1, nullptr, 1 << 23, 1, &ind, nullptr, &rc, 0, nullptr, 2), 0);
    // Read it whole in pieces, then only a first piece marked last.
    for (bool whole : {true, false}) {
        // Both passes execute the same statement and bind, so the second must start a new stream
        // from the first byte.
        sword st = NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0);
        std::string got;
        std::vector<char> buf(900000);
        int rounds = 0;
        while (st == 99) {
            void* h = nullptr;
            ub4 htype = 0, iter = 0, idx = 0;
            ub1 inout = 0, piece = 0;
            ASSERT_EQ(NUVStmtGetPieceInfo(s, err, &h, &htype, &inout, &iter, &idx, &piece), 0);
            EXPECT_EQ(h, b);
            EXPECT_EQ(inout, 2);
            // Nothing collected yet means that the first piece is on offer; later ones are
            // reported as 2.
            EXPECT_EQ(piece, got.empty() ? 1 : 2);
            ub4 n = static_cast<ub4>(buf.size());
            // The first pass hands the reported kind back and reads on: 2097157 bytes in pieces of
            // up to 900000 take three rounds. The second pass answers 3 at once, which ends the
            // stream after one buffer.
            ASSERT_EQ(NUVStmtSetPieceInfo(h, 5, err, buf.data(), &n, whole ? piece : 3, &ind, &rc), 0);
            st = NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0);
            got.append(buf.data(), n);
            ASSERT_LT(++rounds, 10);
        }
        if (whole) {
            EXPECT_EQ(st, 0) << record();
            EXPECT_TRUE(got == big);
            EXPECT_EQ(ind, 0);
            EXPECT_EQ(rc, 0);
        } else {
            // Ending early counts as truncation, with the warning status 1 and not a failure. The
            // 900000 bytes already delivered remain valid.
            EXPECT_EQ(st, 1);
            EXPECT_EQ(code(), 1406);
            EXPECT_EQ(got.size(), buf.size());
            // The full length of 2097157 does not fit a sb2, whose largest value is 32767, so -2
            // stands in for it.
            EXPECT_EQ(ind, -2);  // longer than an indicator can tell
            EXPECT_EQ(rc, 1406);
        }
    }
    NUVHandleFree(s, NUV_HTYPE_STMT);
}

TEST_F(Stmt, TransactionStatementsActOnTheSession) {
    exec("CREATE TABLE t (x INTEGER)");
    // Makes the table permanent first, so that the ROLLBACK below undoes only the insert of 1.
    exec("COMMIT");
    exec("INSERT INTO t VALUES (1)");
    exec("ROLLBACK");
    exec("BEGIN TRANSACTION");
    exec("INSERT INTO t VALUES (2)");
    // A lone END closes the transaction and keeps the 2.
    exec("END");
    exec("INSERT INTO t VALUES (3)");
    // The insert of 3 was never committed, so a rollback through the API call undoes it just as
    // the SQL text would. Only 2 is left.
    ASSERT_EQ(NUVTransRollback(svc, err, 0), 0);
    EXPECT_EQ(column("SELECT x FROM t"), std::vector<std::string>{"2"});
}

TEST_F(Stmt, ExecuteCommitsWithCommitMode) {
    exec("CREATE TABLE t (x INTEGER)");
    // Commits the new table, so that the final rollback can remove nothing but rows.
    NUVTransCommit(svc, err, 0);
    NUVStmt* s = prepare("INSERT INTO t VALUES (1)");
    // The 0x20 mode commits as part of the execute, so row 1 survives the rollback below.
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0x20), 0);
    // The comma operator frees the old statement before the new one is prepared and assigned to s.
    s = (NUVHandleFree(s, NUV_HTYPE_STMT), prepare("INSERT INTO t VALUES (2)"));
    // Mode 0 leaves the transaction open, so row 2 disappears with the rollback.
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), 0);
    NUVHandleFree(s, NUV_HTYPE_STMT);
    ASSERT_EQ(NUVTransRollback(svc, err, 0), 0);
    EXPECT_EQ(column("SELECT x FROM t"), std::vector<std::string>{"1"});
}

}  // namespace
