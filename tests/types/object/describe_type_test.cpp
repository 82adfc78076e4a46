// Describing types: an object type's attribute list, a collection type's
// element, a type reached through a reference, and the refused describes.
#include "object_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace objtest {
namespace {

using MD = kv::MetaData;

// The fixture's types cover the cases a describe has to tell apart: scalar attributes, a nested
// object, a reference, a bounded array, tables of objects and of scalars, and a subtype.
class DescribeTypeTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        if (HasFatalFailure()) return;
        makePeople();
        // The order matters, since contact_t names addr_t, tags_t and person_t, and each has to
        // exist by then.
        run(conn_, "CREATE TYPE addr_t AS OBJECT (street VARCHAR2(40), zip NUMBER(5))");
        run(conn_, "CREATE TYPE tags_t AS VARRAY(3) OF VARCHAR2(10)");
        run(conn_, "CREATE TYPE addrs_t AS TABLE OF addr_t");
        run(conn_, "CREATE TYPE nums_t AS TABLE OF NUMBER");
        run(conn_,
            "CREATE TYPE contact_t AS OBJECT (name VARCHAR2(30), born DATE, home addr_t, boss REF person_t, "
            "tags tags_t, weight BINARY_DOUBLE) NOT FINAL");
        // Possible only because contact_t is declared NOT FINAL. client_t says nothing on this and
        // so is final, which the first test checks through attribute 279.
        run(conn_, "CREATE TYPE client_t UNDER contact_t (since TIMESTAMP)");
        conn_->commit();
    }
};

// An attribute as its describe gives it.
struct AttrRow {
    // Written in upper case, as the describe returns names that were created unquoted.
    const char* name;
    int typecode;   // 216
    int dataType;   // 2
    const char* typeName;  // 8
};

// The count attribute and the length of the list are checked separately. A failed ASSERT returns
// from this helper only and the calling test goes on, so a caller that indexes the list itself
// must check its size again.
void expectAttributes(const MD& type, const std::vector<AttrRow>& want) {
    EXPECT_EQ(type.getInt(MD::ATTR_PARAM_KIND), MD::PTYPE_TYPE);
    EXPECT_EQ(type.getInt(MD::ATTR_TYPECODE), 108);
    EXPECT_EQ(type.getInt(MD::ATTR_228), static_cast<int>(want.size()));
    std::vector<MD> attrs = type.getVector(MD::ATTR_229);
    ASSERT_EQ(attrs.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(attrs[i].getInt(MD::ATTR_PARAM_KIND), MD::PTYPE_TYPE_ATTRIBUTE);
        EXPECT_EQ(attrs[i].getString(MD::ATTR_4), want[i].name);
        EXPECT_EQ(attrs[i].getInt(MD::ATTR_TYPECODE), want[i].typecode);
        EXPECT_EQ(attrs[i].getInt(MD::ATTR_DATA_TYPE), want[i].dataType);
        EXPECT_EQ(attrs[i].getString(MD::ATTR_8), want[i].typeName);
    }
}

TEST_F(DescribeTypeTest, AnObjectTypeGivesItsAttributesInOrderWithTheirTypes) {
    // The name is given in lower case and without a schema, yet the describe reports CONTACT_T and
    // SCOTT. The subtype below is asked for with its schema.
    MD contact = conn_->getMetaData("contact_t", MD::PTYPE_TYPE);
    EXPECT_EQ(contact.getString(MD::ATTR_134), "CONTACT_T");
    EXPECT_EQ(contact.getString(MD::ATTR_135), "SCOTT");
    EXPECT_FALSE(contact.getBoolean(MD::ATTR_279)) << "NOT FINAL";
    EXPECT_FALSE(contact.getBoolean(MD::ATTR_258)) << "no supertype";
    // The two codes of a row are different numberings and agree only for some kinds: NAME has 9
    // and 1, BOSS has 110 and 111, while HOME has 108 in both.
    const std::vector<AttrRow> base = {
        {"NAME", 9, 1, "VARCHAR2"},      {"BORN", 12, 12, "DATE"},        {"HOME", 108, 108, "ADDR_T"},
        {"BOSS", 110, 111, "PERSON_T"},  {"TAGS", 122, 122, "TAGS_T"},    {"WEIGHT", 101, 101, "BINARY_DOUBLE"},
    };
    expectAttributes(contact, base);
    std::vector<MD> attrs = contact.getVector(MD::ATTR_229);
    ASSERT_EQ(attrs.size(), base.size());
    EXPECT_EQ(attrs[0].getInt(MD::ATTR_1), 30) << "VARCHAR2(30)";
    // A named attribute's type reference describes that type.
    MD home = conn_->getMetaData(attrs[2].getRef(MD::ATTR_110));
    expectAttributes(home, {{"STREET", 9, 1, "VARCHAR2"}, {"ZIP", 2, 2, "NUMBER"}});
    EXPECT_EQ(home.getVector(MD::ATTR_229)[1].getInt(MD::ATTR_5), 5) << "NUMBER(5)";
    // A reference attribute's type reference is the referenced type's.
    EXPECT_EQ(conn_->getMetaData(attrs[3].getRef(MD::ATTR_110)).getString(MD::ATTR_134), "PERSON_T");
    // Only attributes of a named type or a reference lead on to another type. For a scalar the
    // call succeeds and gives a null reference, so callers have to test for that before describing
    // it.
    EXPECT_TRUE(attrs[0].getRef(MD::ATTR_110).isNull()) << "a scalar attribute has no type reference";
    // An object type has no element.
    EXPECT_EQ(errorOf([&] { (void)contact.getMetaData(MD::ATTR_COLLECTION_ELEMENT); }), 32125);

    // A subtype: inherited attributes first, then its own; the supertype named.
    MD client = conn_->getMetaData("SCOTT.CLIENT_T", MD::PTYPE_TYPE);
    // Starts from the supertype's six rows and adds the subtype's own, so the check covers seven
    // attributes with SINCE last.
    std::vector<AttrRow> all = base;
    all.push_back({"SINCE", 188, 180, "TIMESTAMP"});
    expectAttributes(client, all);
    EXPECT_TRUE(client.getBoolean(MD::ATTR_258));
    EXPECT_EQ(client.getString(MD::ATTR_260), "CONTACT_T");
    EXPECT_TRUE(client.getBoolean(MD::ATTR_279));
}

TEST_F(DescribeTypeTest, ACollectionTypeGivesItsKindBoundAndElement) {
    // For the collection with a declared limit, bound is that limit, 3 for TAGS_T. The tables
    // without one report 0, so 0 here does not mean an empty collection.
    struct Row {
        const char* type;
        int kind;        // 217
        int elemCode;    // 216 of the element
        int elemType;    // 2 of the element
        const char* elemTypeName;
        unsigned bound;  // 234
    };
    const Row rows[] = {
        {"TAGS_T", 247, 9, 1, "VARCHAR2", 3},
        {"NUMS_T", 248, 2, 2, "NUMBER", 0},
        {"ADDRS_T", 248, 108, 108, "ADDR_T", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        MD coll = conn_->getMetaData(r.type, MD::PTYPE_TYPE);
        // Both sorts of collection share typecode 122. Attribute 217 tells them apart: 247 for the
        // VARRAY and 248 for the two tables.
        EXPECT_EQ(coll.getInt(MD::ATTR_TYPECODE), 122);
        EXPECT_EQ(coll.getInt(MD::ATTR_217), r.kind);
        EXPECT_TRUE(coll.getVector(MD::ATTR_229).empty());
        // The element comes as a describe of its own, with its own parameter kind. The bound is
        // read from it and not from the collection's describe.
        MD elem = coll.getMetaData(MD::ATTR_COLLECTION_ELEMENT);
        EXPECT_EQ(elem.getInt(MD::ATTR_PARAM_KIND), MD::PTYPE_COLLECTION);
        EXPECT_EQ(elem.getInt(MD::ATTR_TYPECODE), r.elemCode);
        EXPECT_EQ(elem.getInt(MD::ATTR_DATA_TYPE), r.elemType);
        EXPECT_EQ(elem.getString(MD::ATTR_8), r.elemTypeName);
        EXPECT_EQ(elem.getUInt(MD::ATTR_234), r.bound);
        // One comparison covers both directions: the reference must be null for the scalar
        // elements, codes 9 and 2, and must be set for the object element, code 108.
        EXPECT_EQ(elem.getRef(MD::ATTR_110).isNull(), r.elemCode != 108);
    }
    // The element type of a collection of objects, through its reference.
    MD addrs = conn_->getMetaData("addrs_t", MD::PTYPE_TYPE);
    kv::RefAny elemType = addrs.getMetaData(MD::ATTR_COLLECTION_ELEMENT).getRef(MD::ATTR_110);
    EXPECT_EQ(conn_->getMetaData(elemType).getString(MD::ATTR_134), "ADDR_T");
}

TEST_F(DescribeTypeTest, AReferenceDescribesTheTypeOfItsObject) {
    Person* p = newPerson(conn_, "Ada", 36);
    conn_->commit();
    (void)p;
    // The reference is fetched by a query and not taken from p, so the test covers one that came
    // from the database.
    kv::Statement* s = conn_->createStatement("SELECT REF(p) FROM people p");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    kv::RefAny ref = rs->getRef(1);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
    // Declared outside the block because the list is read after person has been destroyed.
    std::vector<MD> attrs;
    {
        MD person = conn_->getMetaData(ref);
        EXPECT_EQ(person.getString(MD::ATTR_134), "PERSON_T");
        // The type's own reference describes it again.
        EXPECT_EQ(conn_->getMetaData(person.getRef(MD::ATTR_110)).getString(MD::ATTR_134), "PERSON_T");
        attrs = person.getVector(MD::ATTR_229);
    }
    // The attribute list keeps the describe alive.
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs[1].getString(MD::ATTR_4), "AGE");
    // A type named without its kind is found when no table has the name.
    EXPECT_EQ(conn_->getMetaData("person_t", MD::PTYPE_UNSPECIFIED).getInt(MD::ATTR_PARAM_KIND), MD::PTYPE_TYPE);
}

// Tables and queries lead to the types of their objects: an object table
// to its type, object, REF and collection columns to theirs.
TEST_F(DescribeTypeTest, TablesAndColumnsLeadToTheirTypes) {
    MD people = conn_->getMetaData("people", MD::PTYPE_TABLE);
    EXPECT_TRUE(people.getBoolean(MD::ATTR_131)) << "an object table is typed";
    EXPECT_EQ(conn_->getMetaData(people.getRef(MD::ATTR_110)).getString(MD::ATTR_134), "PERSON_T");
    run(conn_, "CREATE TABLE places (id NUMBER, a addr_t, who REF person_t, t tags_t)");
    MD places = conn_->getMetaData("places", MD::PTYPE_TABLE);
    EXPECT_FALSE(places.getBoolean(MD::ATTR_131));
    EXPECT_TRUE(places.getRef(MD::ATTR_110).isNull());

    // The table is left empty and no row is fetched: the column types come from the describe of
    // the query alone.
    kv::Statement* s = conn_->createStatement("SELECT id, a, who, t FROM places");
    kv::ResultSet* rs = s->executeQuery();
    const std::vector<MD> described = places.getVector(MD::ATTR_103), queried = rs->getColumnListMetaData();
    struct Row {
        int tableType, queryType;  // attribute 2 of the described table's column, of the query's
        const char* type;          // the type its reference describes; "" for none
    };
    // The rows follow the order of the columns. Only the REF column differs between the two
    // sources, 111 from the table's describe and 110 from the query's.
    const Row rows[] = {{2, 2, ""}, {108, 108, "ADDR_T"}, {111, 110, "PERSON_T"}, {122, 122, "TAGS_T"}};
    // Both sizes are asserted before the loop, which uses one index for all three lists.
    ASSERT_EQ(described.size(), std::size(rows));
    ASSERT_EQ(queried.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(described[i].getInt(MD::ATTR_DATA_TYPE), rows[i].tableType);
        EXPECT_EQ(queried[i].getInt(MD::ATTR_DATA_TYPE), rows[i].queryType);
        // Whatever data type code the two sources give, both columns must lead to the same named
        // type.
        for (const MD* col : {&described[i], &queried[i]}) {
            kv::RefAny type = col->getRef(MD::ATTR_110);
            EXPECT_EQ(type.isNull() ? "" : conn_->getMetaData(type).getString(MD::ATTR_134), rows[i].type);
        }
    }
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

TEST_F(DescribeTypeTest, RefusedDescribesSayWhy) {
    // The call is stored as a function so that the describe runs inside errorOf, where its error
    // can be caught, and not while the table is being built.
    struct Case {
        const char* what;
        std::function<void()> call;
        int error;
        const char* text;
    };
    // The people and person_t cases ask for an existing name under the wrong kind and must fail as
    // if it did not exist. In the last case the describe of addr_t itself works; the error comes
    // from asking for its name attribute as a reference.
    const Case cases[] = {
        {"unknown type", [&] { (void)conn_->getMetaData("no_such_t", MD::PTYPE_TYPE); }, 40002, "type no_such_t does not exist"},
        {"a table asked for as a type", [&] { (void)conn_->getMetaData("people", MD::PTYPE_TYPE); }, 40002,
         "does not exist"},
        {"a type asked for as a table", [&] { (void)conn_->getMetaData("person_t", MD::PTYPE_TABLE); }, 40002,
         "person_t does not exist"},
        {"a null reference", [&] { (void)conn_->getMetaData(kv::RefAny()); }, 40027, "not a reference"},
        {"a scalar attribute's reference",
         [&] { (void)conn_->getMetaData(conn_->getMetaData("addr_t", MD::PTYPE_TYPE).getRef(MD::ATTR_4)); }, 32125,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        EXPECT_EQ(errorOf(c.call, &message), c.error) << message;
        // Only a part of the message is compared, so the wording around it may change without
        // breaking the test.
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace objtest
