// A UTF-16 environment: text columns read with getUString, and describes by
// a UTF-16 name with UTF-16 attribute texts.
#include "rs_fixture.h"

#include <unistd.h>

namespace kvtest {
namespace {

TEST(Utf16ResultSet, WideTextColumnsAndDescribes) {
    kv::Environment* env = kv::Environment::createEnvironment("VESKUTF16", "VESKUTF16");
    ASSERT_NE(env, nullptr);
    const std::string db = "memory:rs16_" + std::to_string(getpid());
    // Copying char by char into UTF-16 units is right only because the name is plain ASCII.
    kv::UString wdb(db.begin(), db.end());
    kv::Connection* conn = env->createConnection(kv::UString(), kv::UString(), wdb);
    kv::Statement* s = conn->createStatement(u"CREATE TABLE w(name VARCHAR(20), n INTEGER)");
    s->executeUpdate();
    // The same statement object is given new text twice, so one handle serves the create, the
    // insert and the query.
    s->setSQLUString(u"INSERT INTO w VALUES ('h\u00e9llo', 42)");
    s->executeUpdate();
    s->setSQLUString(u"SELECT name, n FROM w");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_EQ(rs->getUString(1), kv::UString(u"h\u00e9llo"));
    // The INTEGER column can be read as text and as a number from the same fetched row.
    EXPECT_EQ(rs->getUString(2), kv::UString(u"42"));
    EXPECT_EQ(rs->getInt(2), 42);
    EXPECT_FALSE(rs->getCharSetUString(1).empty());
    s->closeResultSet(rs);
    conn->terminateStatement(s);

    {
        // Describe results go before their connection does.
        kv::MetaData table = conn->getMetaData(kv::UString(u"w"), kv::MetaData::PTYPE_TABLE);
        // The table was created and asked for as w, but the describe answers with the upper-case
        // name.
        EXPECT_EQ(table.getUString(kv::MetaData::ATTR_134), kv::UString(u"W"));
        std::vector<kv::MetaData> cols = table.getVector(kv::MetaData::ATTR_103);
        ASSERT_EQ(cols.size(), 2u);
        EXPECT_EQ(cols[0].getUString(kv::MetaData::ATTR_4), kv::UString(u"NAME"));
    }
    env->terminateConnection(conn);
    kv::Environment::terminateEnvironment(env);
    // This test uses no fixture, so it must check the ledger itself, after the environment has
    // gone.
    EXPECT_TRUE(ledgerEmpty());
}

}  // namespace
}  // namespace kvtest
