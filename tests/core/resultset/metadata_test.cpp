// Describe results: a table, a view and the columns of a query; the
// attribute tables and the errors of the typed getters.
#include "rs_fixture.h"

namespace kvtest {
namespace {

using MD = kv::MetaData;

class MetaDataTest : public ResultSetTest {
protected:
    void SetUp() override {
        ResultSetTest::SetUp();
        run("CREATE TABLE emp(id INTEGER, name VARCHAR(40), hired DATE, pay NUMBER)");
        run("CREATE VIEW emp_names AS SELECT id, name FROM emp");
    }
};

TEST_F(MetaDataTest, TableColumnsAndTheirAttributes) {
    MD table = conn_->getMetaData("emp", MD::PTYPE_TABLE);
    EXPECT_EQ(table.getInt(MD::ATTR_PARAM_KIND), MD::PTYPE_TABLE);
    EXPECT_EQ(table.getAttributeCount(), 5u + MD::TABLE_ATTR_COUNT);
    EXPECT_EQ(table.getAttributeId(4), MD::ATTR_PARAM_KIND);
    EXPECT_EQ(table.getAttributeType(4), kv::TYPE_INT);
    EXPECT_EQ(table.getAttributeType(5), kv::TYPE_TIMESTAMP);
    EXPECT_EQ(table.getAttributeType(8), kv::TYPE_COLLECTION);  // 103, the column list
    std::vector<MD> cols = table.getVector(MD::ATTR_103);
    ASSERT_EQ(cols.size(), 4u);
    const char* names[] = {"ID", "NAME", "HIRED", "PAY"};
    const int types[] = {2, 1, 12, 2};
    for (std::size_t i = 0; i < cols.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cols[i].getInt(MD::ATTR_PARAM_KIND), MD::PTYPE_COLUMN);
        std::string name = cols[i].getString(MD::ATTR_4);
        for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(name, names[i]);
        EXPECT_EQ(cols[i].getInt(MD::ATTR_DATA_TYPE), types[i]);
    }
    EXPECT_EQ(cols[1].getInt(MD::ATTR_1), 40);  // data size of VARCHAR(40)
    // The errors of the getters.
    EXPECT_EQ(errorOf([&] { (void)table.getAttributeId(0); }), 32123);
    EXPECT_EQ(errorOf([&] { (void)table.getAttributeType(21); }), 32123);
    EXPECT_EQ(errorOf([&] { (void)table.getInt(static_cast<MD::AttrId>(999)); }), 32124);
    EXPECT_EQ(errorOf([&] { (void)table.getString(MD::ATTR_PARAM_KIND); }), 32125);
    EXPECT_EQ(errorOf([&] { (void)table.getVector(MD::ATTR_108); }), 32124);
    EXPECT_EQ(errorOf([&] { (void)table.getMetaData(MD::ATTR_232); }), 32124);
    EXPECT_EQ(errorOf([&] { (void)table.getMetaData(MD::ATTR_COLLECTION_ELEMENT); }), 32125);
    EXPECT_EQ(errorOf([&] { (void)table.getBoolean(static_cast<MD::ColumnAttrId>(3)); }), 32124);
    EXPECT_EQ(errorOf([&] { (void)table.getUInt(MD::ATTR_102); }), 32125);
    // The property bits and the object number the client reports for a
    // table: none set, 0.
    EXPECT_FALSE(table.getBoolean(MD::COLPROP_BIT_1));
    EXPECT_EQ(table.getUInt(MD::ATTR_122), 0u);
}

// Column elements keep the describe alive after the value they came from.
TEST_F(MetaDataTest, ViewAndElementsOutliveTheirParent) {
    std::vector<MD> cols;
    {
        MD view = conn_->getMetaData("emp_names", MD::PTYPE_VIEW);
        EXPECT_EQ(view.getInt(MD::ATTR_PARAM_KIND), MD::PTYPE_VIEW);
        EXPECT_EQ(view.getAttributeCount(), 5u + MD::VIEW_ATTR_COUNT);
        cols = view.getVector(MD::ATTR_103);
    }
    ASSERT_EQ(cols.size(), 2u);
    MD copy = cols[1];
    cols.clear();
    std::string name = copy.getString(MD::ATTR_4);
    EXPECT_TRUE(name == "name" || name == "NAME") << name;
    EXPECT_EQ(copy.getInt(MD::ATTR_DATA_TYPE), 1);
}

TEST_F(MetaDataTest, QueryColumnsAndTheDataTypeRemap) {
    kv::Statement* s = conn_->createStatement("SELECT ROWID, id, name, hired FROM emp");
    kv::ResultSet* rs = s->executeQuery();
    std::vector<MD> cols = rs->getColumnListMetaData();
    ASSERT_EQ(cols.size(), 4u);
    // A row id column (208) reports the code it is fetched in.
    EXPECT_EQ(cols[0].getInt(MD::ATTR_DATA_TYPE), 104);
    EXPECT_EQ(cols[1].getInt(MD::ATTR_DATA_TYPE), 2);
    EXPECT_EQ(cols[2].getInt(MD::ATTR_DATA_TYPE), 1);
    EXPECT_EQ(cols[3].getInt(MD::ATTR_DATA_TYPE), 12);
    EXPECT_EQ(cols[2].getAttributeCount(), 5u + MD::COL_ATTR_COUNT);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

// Precision and scale: an sb2 and an sb1 on statement columns, the precision
// a ub1 on the columns of a described table; both read the same numbers.
TEST_F(MetaDataTest, PrecisionAndScaleOfBothKindsOfColumns) {
    run("CREATE TABLE prices(p NUMBER(10,2), q NUMBER(5))");
    kv::Statement* s = conn_->createStatement("SELECT p, q FROM prices");
    kv::ResultSet* rs = s->executeQuery();
    std::vector<MD> query = rs->getColumnListMetaData();
    std::vector<MD> table = conn_->getMetaData("prices", MD::PTYPE_TABLE).getVector(MD::ATTR_103);
    ASSERT_EQ(query.size(), 2u);
    ASSERT_EQ(table.size(), 2u);
    for (const std::vector<MD>* cols : {&query, &table}) {
        EXPECT_EQ((*cols)[0].getInt(MD::ATTR_5), 10);
        EXPECT_EQ((*cols)[0].getInt(MD::ATTR_6), 2);
        EXPECT_EQ((*cols)[1].getInt(MD::ATTR_5), 5);
        EXPECT_EQ((*cols)[1].getInt(MD::ATTR_6), 0);
    }
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

TEST_F(MetaDataTest, UnknownObjectFailsAndFreesTheDescribe) {
    const std::size_t handles = nuvtest_live_handles(0);
    const std::size_t blocks = nuvtest_live_heap_blocks();
    EXPECT_EQ(errorOf([&] { (void)conn_->getMetaData("no_such_table", MD::PTYPE_TABLE); }), 40002);
    EXPECT_EQ(nuvtest_live_handles(0), handles);
    EXPECT_EQ(nuvtest_live_heap_blocks(), blocks);
}

}  // namespace
}  // namespace kvtest
