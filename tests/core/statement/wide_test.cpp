// The UString twins in an environment whose text is UTF-16.
#include "statement_fixture.h"

namespace kvtest {
namespace {

using kv::Statement;

// Widens each char to one UTF-16 unit without decoding, so only ASCII text comes through
// unchanged; it is used for the login and the database path.
UString wide(const std::string& s) { return UString(s.begin(), s.end()); }

TEST_F(StatementTest, WideTwinsInAUtf16Environment) {
    // A second session on the same database, from a UTF-16 environment.
    run("CREATE TABLE t (k INTEGER, v VARCHAR(20))");
    // The second session can see the table only once its creation is committed.
    conn_->commit();
    kv::Environment* env = kv::Environment::createEnvironment("VESKUTF16", "VESKUTF16");
    ASSERT_NE(env, nullptr);
    kv::Connection* conn = env->createConnection(wide(user_), wide(password_), wide(db_));
    ASSERT_NE(conn, nullptr);

    Statement* s = conn->createStatement(u"INSERT INTO t VALUES (:1, :2)");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getSQLUString(), u"INSERT INTO t VALUES (:1, :2)");
    s->setInt(1, 1);
    s->setUString(2, u"gr\u00fc\u00dfe");
    EXPECT_EQ(s->executeUpdate(), 1u);
    // The new text replaces the INSERT. It moves the row from k = 1 to k = 2, the value the block
    // below binds to find it.
    EXPECT_EQ(s->executeUpdate(u"UPDATE t SET k = 2"), 1u);

    s->setSQLUString(u"BEGIN :v := (SELECT v FROM t WHERE k = :k); END;");
    s->registerOutParam(1, kv::TYPE_STRING, 40);
    // Positions follow the order in the text: :v is 1 and :k is 2.
    s->setInt(2, 2);
    // Empty text runs the statement already set by setSQLUString.
    EXPECT_EQ(s->execute(u""), Statement::UPDATE_COUNT_READY);
    EXPECT_EQ(s->getUString(1), u"gr\u00fc\u00dfe");
    EXPECT_FALSE(s->getCharSetUString(1).empty());
    conn->rollback();
    conn->terminateStatement(s, u"");

    // The statement cache by a wide tag.
    conn->setStmtCacheSize(3);
    Statement* c = conn->createStatement(u"SELECT 1", u"one");
    conn->terminateStatement(c, u"one");
    EXPECT_TRUE(conn->isCached(u"SELECT 1", u"one"));
    // With empty SQL the tag alone finds the cached statement, which comes back already prepared.
    Statement* again = conn->createStatement(u"", u"one");
    EXPECT_EQ(again->status(), Statement::PREPARED);
    conn->terminateStatement(again);

    env->terminateConnection(conn);
    kv::Environment::terminateEnvironment(env);
}

}  // namespace
}  // namespace kvtest
