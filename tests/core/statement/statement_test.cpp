// Life of a statement: construction, prepare, execution, bad input, and
// what terminate leaves behind.
#include "statement_fixture.h"

namespace kvtest {
namespace {

using kv::Statement;

TEST_F(StatementTest, EmptyStatementIsRefusedUntilPrepared) {
    Statement* s = conn_->createStatement("");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->status(), Statement::NOT_PREPARED);
    EXPECT_EQ(errorOf([&] { s->execute(); }), 24337);
    EXPECT_EQ(errorOf([&] { s->executeUpdate(); }), 24337);
    s->setSQL("CREATE TABLE t (k INTEGER)");
    EXPECT_EQ(s->status(), Statement::PREPARED);
    EXPECT_EQ(s->execute(), Statement::UPDATE_COUNT_READY);
    conn_->terminateStatement(s);
}

TEST_F(StatementTest, TextRoundTripsNarrowAndWide) {
    Statement* s = make("SELECT 1");
    EXPECT_EQ(s->getSQL(), "SELECT 1");
    // Eight bytes read as four 16-bit units.
    EXPECT_EQ(s->getSQLUString().size(), 4u);
    s->setSQL("SELECT 12");  // odd length: the last byte is dropped
    EXPECT_EQ(s->getSQLUString().size(), 4u);
    EXPECT_EQ(s->getSQL(), "SELECT 12");
    EXPECT_EQ(s->getConnection(), conn_);
    EXPECT_NE(s->getNUVStatement(), nullptr);
    conn_->terminateStatement(s);
}

TEST_F(StatementTest, InsertUpdateAndCounts) {
    run("CREATE TABLE t (k INTEGER, v VARCHAR(20))");
    Statement* s = make("INSERT INTO t VALUES (:1, :2)");
    for (int k = 1; k <= 3; ++k) {
        s->setInt(1, k);
        s->setString(2, "v" + std::to_string(k));
        EXPECT_EQ(s->executeUpdate(), 1u);
    }
    EXPECT_EQ(s->executeUpdate("UPDATE t SET v = 'x' WHERE k >= 2"), 2u);
    EXPECT_EQ(s->getUpdateCount(), 2u);
    EXPECT_EQ(s->getUb8RowCount(), 2u);
    conn_->commit();
    EXPECT_EQ(committedRows(db_, "t"), 3);
    conn_->terminateStatement(s);
}

TEST_F(StatementTest, AutoCommitCommitsEachExecution) {
    run("CREATE TABLE t (k INTEGER)");
    conn_->commit();
    Statement* s = make("INSERT INTO t VALUES (:1)");
    EXPECT_FALSE(s->getAutoCommit());
    s->setAutoCommit(true);
    EXPECT_TRUE(s->getAutoCommit());
    s->setInt(1, 1);
    s->execute();
    EXPECT_EQ(committedRows(db_, "t"), 1);
    s->setAutoCommit(false);
    s->setInt(1, 2);
    s->execute();
    EXPECT_EQ(committedRows(db_, "t"), 1);
    conn_->rollback();
    conn_->terminateStatement(s);
}

// SQL the engine refuses fails where it is given; the statement stays
// usable and nothing committed changes.
TEST_F(StatementTest, RejectedSqlLeavesStatementUsable) {
    run("CREATE TABLE t (k INTEGER PRIMARY KEY)");
    run("INSERT INTO t VALUES (1)");
    conn_->commit();

    // The engine may refuse a text when it is prepared or when it runs.
    auto refused = [&](const std::string& sql) {
        kv::Statement* bad = nullptr;
        int code = errorOf([&] { bad = conn_->createStatement(sql); });
        if (code == 0) {
            EXPECT_NE(bad, nullptr);
            code = errorOf([&] { bad->execute(); });
            conn_->terminateStatement(bad);
        }
        return code;
    };
    EXPECT_NE(refused("SELEC nothing"), 0);
    EXPECT_NE(refused("INSERT INTO nowhere VALUES (1)"), 0);

    Statement* s = make("INSERT INTO t VALUES (:1)");
    // A prepare that fails leaves the statement unprepared, and a new text
    // prepares it again.
    nuvtest_fault_next("NUVStmtPrepare", -1, 40001);
    EXPECT_EQ(errorOf([&] { s->setSQL("INSERT INTO t VALUES (:1)"); }), 40001);
    EXPECT_EQ(s->status(), Statement::NOT_PREPARED);
    EXPECT_EQ(errorOf([&] { s->execute(); }), 24337);
    EXPECT_EQ(errorOf([&] { s->setInt(1, 1); }), 32109);  // no positions
    // A statement that failed keeps working with a new text.
    s->setSQL("INSERT INTO nowhere VALUES (:1)");
    s->setInt(1, 1);
    EXPECT_NE(errorOf([&] { s->execute(); }), 0);
    s->setSQL("INSERT INTO t VALUES (:1)");
    s->setInt(1, 1);  // duplicate key
    EXPECT_NE(errorOf([&] { s->execute(); }), 0);
    EXPECT_EQ(s->status(), Statement::PREPARED);
    s->setInt(1, 2);
    EXPECT_EQ(s->execute(), Statement::UPDATE_COUNT_READY);
    conn_->rollback();
    EXPECT_EQ(committedRows(db_, "t"), 1);
    conn_->terminateStatement(s);
}

// Every operation that names a position refuses 0 and one past the last.
TEST_F(StatementTest, PositionsOutsideTheTextAreRefused) {
    Statement* s = make("BEGIN :1 := :2; END;");
    std::vector<std::function<void(unsigned)>> ops = {
        [&](unsigned p) { s->setInt(p, 1); },
        [&](unsigned p) { s->setString(p, "x"); },
        [&](unsigned p) { s->setNull(p, kv::TYPE_INT); },
        [&](unsigned p) { s->registerOutParam(p, kv::TYPE_INT); },
        [&](unsigned p) { (void)s->getInt(p); },
        [&](unsigned p) { (void)s->isNull(p); },
        [&](unsigned p) { (void)s->isTruncated(p); },
        [&](unsigned p) { s->setMaxParamSize(p, 10); },
        [&](unsigned p) { (void)s->getMaxParamSize(p); },
        [&](unsigned p) { s->setErrorOnNull(p, true); },
        [&](unsigned p) { s->setCharSet(p, "UTF-8"); },
        [&](unsigned p) { (void)s->getCharSet(p); },
        [&](unsigned p) { s->setDatabaseNCHARParam(p, true); },
        [&](unsigned p) {
            int v = 0;
            unsigned int len = 4;
            s->setDataBuffer(p, &v, kv::TYPE_INT, 4, &len);
        },
    };
    for (std::size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(errorOf([&] { ops[i](0); }), 32109) << "operation " << i;
        EXPECT_EQ(errorOf([&] { ops[i](3); }), 32109) << "operation " << i;
    }
    // A text without positions has none to give.
    s->setSQL("SELECT 1");
    EXPECT_EQ(errorOf([&] { s->setMaxParamSize(1, 1); }), 32109);
    conn_->terminateStatement(s);
}

TEST_F(StatementTest, LibraryErrorNumbers) {
    run("CREATE TABLE t (k INTEGER, v VARCHAR(10))");
    Statement* s = make("INSERT INTO t VALUES (:1, :2)");

    // 32131: a position bound for text refuses an integer, and floats and
    // doubles do not share a position.
    s->setString(2, "abc");
    EXPECT_EQ(errorOf([&] { s->setInt(2, 5); }), 32131);
    s->setFloat(1, 1.5f);
    EXPECT_EQ(errorOf([&] { s->setDouble(1, 2.5); }), 32131);
    // 32132: iterations after a bind.
    EXPECT_EQ(errorOf([&] { s->setMaxIterations(3); }), 32132);
    // 32142: no row after the last.
    EXPECT_EQ(errorOf([&] { s->addIteration(); }), 32142);

    s->setSQL("INSERT INTO t VALUES (:1, :2)");
    EXPECT_EQ(errorOf([&] { s->setMaxIterations(0); }), 32132);
    s->setMaxIterations(3);
    // 32132: text in array mode needs a maximum size; 32108 for setNull.
    EXPECT_EQ(errorOf([&] { s->setString(2, "x"); }), 32132);
    EXPECT_EQ(errorOf([&] { s->setNull(2, kv::TYPE_STRING); }), 32108);
    // 32158: kinds a statement cannot bind.
    for (unsigned t : {0x8002u, 0x8003u, 0x800au, 0x800cu, 0x800fu, 0x8016u, 0u, 5u}) {
        EXPECT_EQ(errorOf([&] { s->setNull(1, static_cast<kv::Type>(t)); }), 32158) << t;
        EXPECT_EQ(errorOf([&] { s->registerOutParam(1, static_cast<kv::Type>(t)); }), 32158)
            << t;
    }
    // 32142: more rows than the library's buffers hold.
    s->setInt(1, 1);
    EXPECT_EQ(errorOf([&] { s->executeArrayUpdate(4); }), 32142);

    // 32129 and 32141: reading a position that holds nothing, or another kind.
    s->setSQL("BEGIN :1 := :2; END;");
    EXPECT_EQ(errorOf([&] { (void)s->isTruncated(1); }), 32129);
    EXPECT_EQ(errorOf([&] { (void)s->isNull(1); }), 32129);
    EXPECT_EQ(errorOf([&] { (void)s->getInt(1); }), 32141);
    s->registerOutParam(1, kv::TYPE_FLOAT);
    EXPECT_EQ(errorOf([&] { (void)s->getDouble(1); }), 32141);
    EXPECT_EQ(errorOf([&] { (void)s->getString(1); }), 32141);
    // 12715: a character set the client does not know.
    EXPECT_EQ(errorOf([&] { s->setCharSet(1, "NO-SUCH-SET"); }), 12715);
    // A NULL object on a position bound for floats; named types in an
    // environment without a type map.
    EXPECT_EQ(errorOf([&] { s->setNull(1, kv::TYPE_OBJECT); }), 32131);
    EXPECT_EQ(errorOf([&] { s->registerOutParam(1, kv::TYPE_REF); }), 21301);
    conn_->rollback();
    conn_->terminateStatement(s);
}

TEST_F(StatementTest, ErrorOnNullAndTruncation) {
    Statement* s = make("BEGIN :1 := NULL; :2 := 'abcdef'; END;");
    s->registerOutParam(1, kv::TYPE_INT);
    s->registerOutParam(2, kv::TYPE_STRING, 3);
    s->execute();
    EXPECT_TRUE(s->isNull(1));
    EXPECT_EQ(s->getInt(1), 0);
    EXPECT_EQ(s->preTruncationLength(1), -1);
    s->setErrorOnNull(1, true);
    EXPECT_EQ(errorOf([&] { (void)s->getInt(1); }), 1405);
    s->setErrorOnNull(1, false);
    EXPECT_EQ(s->getInt(1), 0);

    EXPECT_TRUE(s->isTruncated(2));
    EXPECT_EQ(s->getString(2), "abc");
    EXPECT_EQ(s->preTruncationLength(2), 6);
    s->setErrorOnTruncate(2, true);
    EXPECT_EQ(errorOf([&] { (void)s->getString(2); }), 1406);
    conn_->terminateStatement(s);
}

TEST_F(StatementTest, CharacterSetsAndNationalForm) {
    Statement* s = make("BEGIN :1 := :2; END;");
    EXPECT_EQ(s->getCharSet(1), conn_->getClientCharSet());
    s->setCharSet(1, "VESKUTF16");
    const std::string utf16Name = s->getCharSet(1);
    EXPECT_FALSE(utf16Name.empty());
    EXPECT_NE(utf16Name, conn_->getClientCharSet());
    // A failed choice keeps the earlier one.
    EXPECT_EQ(errorOf([&] { s->setCharSet(1, "NO-SUCH-SET"); }), 12715);
    EXPECT_EQ(s->getCharSet(1), utf16Name);
    s->setCharSetUString(2, u"VESKUTF16");
    EXPECT_EQ(s->getCharSet(2), utf16Name);
    EXPECT_FALSE(s->getCharSetUString(2).empty());

    EXPECT_FALSE(s->getDatabaseNCHARParam(1));
    s->setDatabaseNCHARParam(1, true);
    EXPECT_TRUE(s->getDatabaseNCHARParam(1));
    s->setDatabaseNCHARParam(1, false);
    EXPECT_FALSE(s->getDatabaseNCHARParam(1));

    // The choice reaches the client with the next bind: UTF-16 text in,
    // UTF-16 text out.
    s->setSQL("BEGIN :1 := :2; END;");
    s->setCharSet(1, "VESKUTF16");
    s->setCharSet(2, "VESKUTF16");
    s->registerOutParam(1, kv::TYPE_STRING, 40);
    s->setUString(2, u"h\u00e9llo");
    s->execute();
    EXPECT_EQ(s->getUString(1), u"h\u00e9llo");
    conn_->terminateStatement(s);
}

TEST_F(StatementTest, PrefetchSettingsReachTheHandle) {
    Statement* s = make("SELECT 1");
    s->setPrefetchRowCount(50);
    s->setPrefetchMemorySize(4096);
    ub4 rows = 0;
    ASSERT_EQ(NUVAttrGet(s->getNUVStatement(), NUV_HTYPE_STMT, &rows, nullptr, 11, nullptr), 0);
    EXPECT_EQ(rows, 50u);
    conn_->terminateStatement(s);
}

// Terminating a statement gives back everything it made: handles, bind
// buffers and descriptors, whether it was prepared, bound, executed or not.
TEST_F(StatementTest, TerminateLeavesNothingBehind) {
    run("CREATE TABLE t (k INTEGER, v VARCHAR(10))");
    const std::size_t handles = nuvtest_live_handles(0);
    const std::size_t descriptors = nuvtest_live_descriptors(0);
    const std::size_t blocks = nuvtest_live_heap_blocks();

    Statement* a = conn_->createStatement("");
    Statement* b = make("INSERT INTO t VALUES (:1, :2)");
    b->setMaxIterations(4);
    b->setMaxParamSize(2, 10);
    for (int i = 0; i < 4; ++i) {
        b->setInt(1, i);
        b->setString(2, "r");
        if (i < 3) b->addIteration();
    }
    b->execute();
    Statement* c = make("BEGIN :1 := 1; :2 := 'x'; END;");
    c->registerOutParam(1, kv::TYPE_INT);
    c->registerOutParam(2, kv::TYPE_STRING, 10);
    c->execute();
    Statement* d = make("BEGIN :1 := :1; END;");
    d->setNull(1, kv::TYPE_ROWID);
    d->setNull(1, kv::TYPE_ROWID);  // one descriptor for the row
    // Out parameters whose rows hold descriptors and a cursor.
    d->setSQL("BEGIN :1 := 1; :2 := 1; :3 := 1; :4 := 1; :5 := 1; :6 := 1; END;");
    d->setMaxIterations(3);
    d->registerOutParam(3, kv::TYPE_TIMESTAMP);
    d->registerOutParam(4, kv::TYPE_INTERVALDS);
    d->registerOutParam(5, kv::TYPE_CURSOR);
    d->registerOutParam(6, kv::TYPE_INTERVALYM);
    d->registerOutParam(6, kv::TYPE_ROWID);  // a second registration replaces the first
    EXPECT_GT(nuvtest_live_descriptors(0), descriptors);
    conn_->terminateStatement(nullptr);
    conn_->terminateStatement(a);
    conn_->terminateStatement(b);
    conn_->terminateStatement(c);
    conn_->terminateStatement(d);
    EXPECT_EQ(nuvtest_live_handles(0), handles);
    EXPECT_EQ(nuvtest_live_descriptors(0), descriptors);
    EXPECT_EQ(nuvtest_live_heap_blocks(), blocks);
    conn_->rollback();
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// No memory: no statement at all, or an exception that leaves nothing
// behind.
TEST_F(StatementTest, OutOfMemory) {
    const std::size_t blocks = nuvtest_live_heap_blocks();
    const std::size_t handles = nuvtest_live_handles(0);
    nuvtest_fault_heap(0, 1);
    EXPECT_EQ(conn_->createStatement("BEGIN :1 := 1; END;"), nullptr);
    // The object comes first, then the bind records of the prepared text.
    nuvtest_fault_heap(1, 1);
    EXPECT_EQ(errorOf([&] { (void)conn_->createStatement("BEGIN :1 := 1; END;"); }), 32107);
    nuvtest_fault_clear();
    EXPECT_EQ(nuvtest_live_heap_blocks(), blocks);
    EXPECT_EQ(nuvtest_live_handles(0), handles);

    // A bind that finds no memory leaves the position unbound; the next
    // setter binds it again.
    kv::Statement* s = make("BEGIN :o := :i; END;");
    s->registerOutParam(1, kv::TYPE_INT);
    nuvtest_fault_heap(0, 1);
    EXPECT_EQ(errorOf([&] { s->setInt(2, 7); }), 32107);
    nuvtest_fault_clear();
    s->setInt(2, 7);
    s->execute();
    EXPECT_EQ(s->getInt(1), 7);
    conn_->terminateStatement(s);
}

// Out values of a position bound to the application's buffers arrive
// there; the library's buffers of an earlier bind are not read.
TEST_F(StatementTest, UserBufferOutValues) {
    kv::Statement* s = make("BEGIN :o := 99; END;");
    s->registerOutParam(1, kv::TYPE_INT);
    int value = 0;
    unsigned int length = 0;
    short ind = -1;
    s->setDataBuffer(1, &value, kv::TYPE_INT, sizeof value, &length, &ind);
    s->execute();
    EXPECT_EQ(value, 99);
    EXPECT_EQ(ind, 0);
    EXPECT_EQ(errorOf([&] { (void)s->getInt(1); }), 32129);
    EXPECT_EQ(errorOf([&] { (void)s->isNull(1); }), 32129);
    // Registering again gives the position back to the library.
    s->registerOutParam(1, kv::TYPE_INT);
    s->execute();
    EXPECT_EQ(s->getInt(1), 99);
    conn_->terminateStatement(s);
}

}  // namespace
}  // namespace kvtest
