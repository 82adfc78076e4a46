// The type catalogue and the value codec through the entry points: type
// statements, type descriptors, object columns written and read as
// any-data, and the cells that must be refused.
#include "../sql/sql_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using sqltest::L;
using sqltest::T;

// Builds types with SQL statements, looks up their descriptors and moves object values in and out
// through any-data, checking both the status and the error number of each refusal. The usual path
// is run() for the type statement, type() for the descriptor, point() to build a value and
// fetchObject() to read a column back. The tests share the fixture's env, svc and err handles, and
// read code() and record() straight after the call they concern. The helpers use EXPECT, so they
// carry on after a failure and the caller must still check what it gets. Any-data returned by a
// helper belongs to the caller, who destroys it.
struct CatalogueTest : sqltest::SqlFixture {
    // The statement's outcome: 0 with no record, else the record number.
    sb4 run(const std::string& sql) {
        NUVStmt* s = prepare(sql);
        sword st = NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0);
        NUVHandleFree(s, NUV_HTYPE_STMT);
        // Any non-zero status becomes the record's number, so callers compare with 40001 or 40060
        // and not with a bare -1.
        return st == 0 ? 0 : code();
    }
    // A failed lookup gives nullptr without failing the test, because several tests need to show
    // that a name is missing. Lookups that must succeed are asserted by the caller.
    NUVType* type(const char* schema, const char* name) {
        NUVType* t = nullptr;
        sword st = NUVTypeByName(env, err, svc, T(schema), L(schema), T(name), L(name), nullptr, 0, 10, 1, &t);
        return st == 0 ? t : nullptr;
    }
    std::string typeName(NUVType* t) {
        ub4 n = 0;
        const ntext* p = NUVTypeName(env, err, t, &n);
        // The string is built from the length the call reports, not from a terminating zero. A
        // null name becomes an empty string.
        return p ? std::string(reinterpret_cast<const char*>(p), n) : "";
    }
    // An any-data holding the object POINT_T(x, y).
    NUVAnyData* point(NUVType* t, double x, const char* label) {
        NUVAnyData* ad = nullptr;
        // 108 is the type code of an object type, the one NUVTypeTypeCode gives for POINT_T in the
        // first test; 122 stands for collections.
        EXPECT_EQ(NUVAnyDataBeginCreate(svc, err, 108, t, 10, &ad), 0) << record();
        NUVNumber n{};
        n.bytes[0] = 0;
        EXPECT_EQ(NUVNumberFromReal(err, &x, sizeof x, &n), 0) << record();
        sb2 ind = 0;
        // Attributes are set in declared order, with no name or position passed: first x as a
        // number (code 2), then label as text (code 9). Swapping the two calls would offer a text
        // where the number stands, which is refused.
        EXPECT_EQ(NUVAnyDataAttrSet(svc, err, ad, 2, nullptr, &ind, &n, 0, 0), 0) << record();
        EXPECT_EQ(NUVAnyDataAttrSet(svc, err, ad, 9, nullptr, &ind, const_cast<char*>(label), L(label), 0), 0)
            << record();
        EXPECT_EQ(NUVAnyDataEndCreate(svc, err, ad), 0) << record();
        return ad;
    }
    // Fetches column 1 of a query into an any-data of type t; the fetch's
    // status.
    sword fetchObject(const std::string& sql, NUVType* t, NUVAnyData** slot, sb2* ind) {
        NUVStmt* s = prepare(sql);
        // Executed with 0 iterations, so the rows wait for NUVStmtFetch below, after the define
        // has been attached.
        EXPECT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0) << record();
        // The slot is opened for the type but never ended here, since the fetch is to fill it. It
        // exists even when the fetch fails, so the caller destroys it on both outcomes.
        EXPECT_EQ(NUVAnyDataBeginCreate(svc, err, 108, t, 10, slot), 0) << record();
        NUVDefine* d = nullptr;
        ub4 size = 0;
        EXPECT_EQ(NUVDefineByPos(s, &d, err, 1, nullptr, 0, 109, ind, nullptr, nullptr, 0), 0) << record();
        // The define gets the address of the caller's slot, not the any-data itself, so the slot
        // variable must live until the fetch is done.
        EXPECT_EQ(NUVDefineObject(d, err, t, reinterpret_cast<void**>(slot), &size, nullptr, nullptr), 0);
        sword st = NUVStmtFetch(s, err, 1, 2, 0);
        NUVHandleFree(s, NUV_HTYPE_STMT);
        return st;
    }
};

TEST_F(CatalogueTest, TypeStatementsBuildTheCatalogueWithNamesAsSqlStoresThem) {
    ASSERT_EQ(run("create type point_t as object (x number, label varchar2(20)) not final"), 0) << record();
    // This works only because point_t was declared not final. Point3 has no such clause and is
    // therefore final, which the check on q and the refused subtype q_t below both rely on.
    ASSERT_EQ(run("CREATE TYPE \"Point3\" UNDER point_t (z BINARY_DOUBLE)"), 0) << record();
    ASSERT_EQ(run("create type points_t as table of point_t"), 0) << record();
    ASSERT_EQ(run("create type tags_t as varray(3) of varchar2(10)"), 0) << record();

    NUVType* p = type("", "POINT_T");
    ASSERT_NE(p, nullptr) << record();
    EXPECT_EQ(typeName(p), "POINT_T");
    EXPECT_EQ(NUVTypeTypeCode(env, err, p), 108);
    EXPECT_EQ(NUVPIsNonFinalType(p), 1);
    EXPECT_EQ(type("", "point_t"), p) << "an unquoted lookup finds the upper-case name, pinned once per session";
    NUVType* q = type("", "Point3");
    ASSERT_NE(q, nullptr) << record();
    EXPECT_EQ(typeName(q), "Point3");
    EXPECT_EQ(type("", "POINT3"), nullptr) << "a quoted name keeps its letter case";
    EXPECT_EQ(NUVPIsNonFinalType(q), 0);
    // A nested table and a VARRAY both answer 122, so the type code alone does not tell a bounded
    // collection from an unbounded one.
    EXPECT_EQ(NUVTypeTypeCode(env, err, type("", "POINTS_T")), 122);
    EXPECT_EQ(NUVTypeTypeCode(env, err, type("", "TAGS_T")), 122);
    EXPECT_EQ(NUVTypeTypeCode(env, err, type("SYS", "RAW")), 95);
    EXPECT_EQ(type("", "NO_SUCH_T"), nullptr);
    EXPECT_EQ(code(), 40014);

    // The q_t statements share one name on purpose of being refused: none may leave a type behind.
    // If one were accepted, the next would fail with the same 40001 because q_t exists, and its
    // own reason would go untested.
    struct Bad {
        const char* sql;
        sb4 code;
    } bad[] = {
        {"create type point_t as object (a number)", 40001},               // exists
        {"create type q_t under \"Point3\" (w number)", 40001},            // final supertype
        {"create type q_t as object (a no_such_t)", 40001},                // unknown attribute type
        {"create type q_t as object (a number, a date)", 40001},           // attribute twice
        {"create type q_t as varray(0) of number", 40001},                 // bound
        {"create type q_t as object (a ref tags_t)", 40001},               // REF of a collection
        {"drop type no_such_t", 40014},
    };
    for (const Bad& b : bad) EXPECT_EQ(run(b.sql), b.code) << b.sql << ": " << record();
}

TEST_F(CatalogueTest, DropTypeIsRefusedWhileAnythingUsesIt) {
    ASSERT_EQ(run("create type addr_t as object (city varchar2(30)) not final"), 0) << record();
    ASSERT_EQ(run("create type home_t under addr_t (street varchar2(30))"), 0);
    EXPECT_EQ(run("drop type addr_t"), 40060) << "a subtype uses it";
    // Each use is removed before the next is set up, so every refusal has a single cause: first
    // the subtype, then the column, then the object table.
    ASSERT_EQ(run("drop type home_t"), 0) << record();
    ASSERT_EQ(run("create table people (name varchar2(20), home addr_t)"), 0) << record();
    EXPECT_EQ(run("drop type addr_t"), 40060) << "a column uses it";
    // The record names the user as table.column in lower case, so whoever reads it knows what to
    // drop first.
    EXPECT_NE(record().find("people.home"), std::string::npos) << record();
    ASSERT_EQ(run("drop table people"), 0);
    ASSERT_EQ(run("create table addrs of addr_t"), 0) << record();
    // Replacing a type is held to the same rule as dropping it, even though the new definition is
    // valid in itself.
    EXPECT_EQ(run("create or replace type addr_t as object (town varchar2(30))"), 40060);
    EXPECT_EQ(run("drop type addr_t"), 40060) << "an object table uses it";
    ASSERT_EQ(run("drop table addrs"), 0);
    EXPECT_EQ(run("drop type addr_t"), 0) << record();
    EXPECT_EQ(type("", "ADDR_T"), nullptr);
}

TEST_F(CatalogueTest, ObjectColumnsRoundTripThroughTheCodecAndRefuseForeignCells) {
    ASSERT_EQ(run("create type point_t as object (x number, label varchar2(20))"), 0) << record();
    ASSERT_EQ(run("create table shapes (id integer, p point_t)"), 0) << record();
    NUVType* t = type("", "POINT_T");
    ASSERT_NE(t, nullptr);

    NUVAnyData* in = point(t, 2.5, "corner");
    NUVStmt* s = prepare("insert into shapes values (1, :p)");
    NUVBind* b = nullptr;
    sb2 ind = 0;
    // Binding takes two calls: this one reserves the position with code 109 and no buffer, and
    // NUVBindObject then supplies the type and the address of the any-data. The value is read at
    // execute, so in is destroyed only after that.
    ASSERT_EQ(NUVBindByPos(s, &b, err, 1, nullptr, 0, 109, &ind, nullptr, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(NUVBindObject(b, err, t, reinterpret_cast<void**>(&in), nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), 0) << record();
    NUVHandleFree(s, NUV_HTYPE_STMT);
    NUVAnyDataDestroy(svc, err, in);
    exec("insert into shapes values (2, NULL)");

    NUVAnyData* out = nullptr;
    sb2 oind = 0;
    ASSERT_EQ(fetchObject("select p from shapes where id = 1", t, &out, &oind), 0) << record();
    ASSERT_EQ(oind, 0);
    double x = 0;
    NUVNumber n{};
    // For a number the caller provides the storage: np points at n, and the value is read from n
    // after the call.
    NUVNumber* np = &n;
    sb2 aind = 0;
    ub4 len = 0;
    ASSERT_EQ(NUVAnyDataAttrGet(svc, err, out, 2, nullptr, &aind, &np, &len, 0), 0) << record();
    ASSERT_EQ(NUVNumberToReal(err, &n, sizeof x, &x), 0);
    EXPECT_EQ(x, 2.5);
    // For a text there is no caller's buffer. The call sets the pointer and the length, so the
    // text is compared before out is destroyed.
    const char* text = nullptr;
    ASSERT_EQ(NUVAnyDataAttrGet(svc, err, out, 9, nullptr, &aind, &text, &len, 0), 0) << record();
    EXPECT_EQ(std::string(text, len), "corner");
    // Each successful read moves on by one attribute. x and label have been read, so a third read
    // finds nothing left, whatever code it asks for.
    EXPECT_NE(NUVAnyDataAttrGet(svc, err, out, 9, nullptr, &aind, &text, &len, 0), 0) << "past the last attribute";
    EXPECT_EQ(code(), 40062);
    NUVAnyDataDestroy(svc, err, out);

    out = nullptr;
    ASSERT_EQ(fetchObject("select p from shapes where id = 2", t, &out, &oind), 0) << record();
    // A NULL cell is not an error: the fetch returns 0 and only the indicator, -1, tells it from a
    // value.
    EXPECT_EQ(oind, -1);
    NUVAnyDataDestroy(svc, err, out);

    // Cells that are not values of the type are refused with a record.
    struct Cell {
        const char* sql;
        const char* text;
    };
    // All these refusals share the number 40062, so the words in the record are what tells damage,
    // a wrong kind of cell and an old version apart. The slot is destroyed although the fetch
    // failed.
    auto refused = [&](const Cell& c) {
        NUVAnyData* slot = nullptr;
        sb2 i = 0;
        EXPECT_EQ(fetchObject(c.sql, t, &slot, &i), -1) << c.sql;
        EXPECT_EQ(code(), 40062) << c.sql;
        EXPECT_NE(record().find(c.text), std::string::npos) << c.sql << ": " << record();
        NUVAnyDataDestroy(svc, err, slot);
    };
    // Row 1 mostly serves to give exactly one row. The second query takes its real stored value
    // and cuts off the last two bytes, so a cell with a good beginning must still be refused.
    const Cell cells[] = {
        {"select x'CB01006C' from shapes where id = 1", "corrupted"},
        {"select substr(p, 1, length(p) - 2) from shapes where id = 1", "corrupted"},
        {"select x'0102' from shapes where id = 1", "corrupted"},
        {"select 'text' from shapes where id = 1", "does not hold"},
    };
    for (const Cell& c : cells) refused(c);
    // A value kept apart from the catalogue's knowledge (a plain blob)
    // meets a replaced type.
    exec("create table kept (c long raw)");
    exec("insert into kept select p from shapes where id = 1");
    // The table has to go first: while its column p uses POINT_T, the replace below would be
    // refused with 40060. The column in kept is plain long raw and does not count as a use.
    exec("drop table shapes");
    ASSERT_EQ(run("create or replace type point_t as object (x number, label varchar2(20))"), 0) << record();
    // The copied cell still carries version 1 while the replace made version 2. The attributes are
    // the same in both, so the version alone decides. t is the descriptor looked up before the
    // replace.
    refused({"select c from kept", "version 1 of type POINT_T, which is now at version 2"});
}

TEST_F(CatalogueTest, WriteFunctionsGetTheAttributeKindsAndCountsRight) {
    ASSERT_EQ(run("create type point_t as object (x number, label varchar2(20))"), 0) << record();
    NUVType* t = type("", "POINT_T");
    NUVAnyData* ad = nullptr;
    ASSERT_EQ(NUVAnyDataBeginCreate(svc, err, 108, t, 10, &ad), 0);
    sb2 ind = 0;
    // The refused text does not use up the position: X is still the next attribute, and the number
    // set below goes there.
    EXPECT_EQ(NUVAnyDataAttrSet(svc, err, ad, 9, nullptr, &ind, const_cast<char*>("a"), 1, 0), -1)
        << "a text where a number stands";
    EXPECT_NE(record().find("attribute X"), std::string::npos) << record();
    ind = -1;
    // With the indicator at -1 the value pointer may be null. A NULL still counts as one attribute
    // set.
    ASSERT_EQ(NUVAnyDataAttrSet(svc, err, ad, 2, nullptr, &ind, nullptr, 0, 0), 0) << record();
    // The failed end leaves the any-data open, so the missing label can be added afterwards.
    EXPECT_EQ(NUVAnyDataEndCreate(svc, err, ad), -1) << "one of two attributes set";
    EXPECT_NE(record().find("too few"), std::string::npos) << record();
    ind = 0;
    // A text of length 0 with indicator 0 fills the second attribute. The next call would be a
    // third one, hence "too many", and yet the value can still be ended.
    ASSERT_EQ(NUVAnyDataAttrSet(svc, err, ad, 9, nullptr, &ind, const_cast<char*>(""), 0, 0), 0) << record();
    EXPECT_EQ(NUVAnyDataAttrSet(svc, err, ad, 9, nullptr, &ind, const_cast<char*>("b"), 1, 0), -1);
    EXPECT_NE(record().find("too many"), std::string::npos) << record();
    EXPECT_EQ(NUVAnyDataEndCreate(svc, err, ad), 0) << record();
    NUVAnyDataDestroy(svc, err, ad);
}

}  // namespace

// The walks the library makes over a type's describe: from a type
// descriptor to its collection element's type, and from an object type's
// attribute (at the position an any-data reports) to that attribute's
// collection element.
TEST_F(CatalogueTest, TypesAreDescribedByDescriptorAndByReference) {
    ASSERT_EQ(run("CREATE TYPE point_t AS OBJECT (x NUMBER, label VARCHAR2(20))"), 0) << record();
    ASSERT_EQ(run("CREATE TYPE points_t AS TABLE OF point_t"), 0) << record();
    ASSERT_EQ(run("CREATE TYPE shape_t AS OBJECT (name VARCHAR2(10), corners points_t)"), 0) << record();
    NUVDescribe* dsc = nullptr;
    ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&dsc), NUV_HTYPE_DESCRIBE, 0, nullptr), 0);
    // Reads the root of whatever dsc describes now. It is called again after each describe,
    // because dsc is reused.
    auto top = [&] {
        void* p = nullptr;
        EXPECT_EQ(NUVAttrGet(dsc, NUV_HTYPE_DESCRIBE, &p, nullptr, NUV_ATTR_PARAM, err), 0) << record();
        return p;
    };
    // Only for attributes whose value is a pointer. The type code is a ub2, so it is read with
    // NUVAttrGet into a variable of that size.
    auto ptr = [&](void* p, ub4 attr) {
        void* v = nullptr;
        EXPECT_EQ(NUVAttrGet(p, NUV_DTYPE_PARAM, &v, nullptr, attr, err), 0) << record();
        return v;
    };
    NUVType* points = type("", "POINTS_T");
    ASSERT_NE(points, nullptr) << record();
    ASSERT_EQ(NUVDescribeAny(svc, err, points, 0, NUV_OTYPE_PTR, 0, NUV_PTYPE_TYPE, dsc), 0) << record();
    void* elem = ptr(top(), NUV_ATTR_COLLECTION_ELEMENT);
    ub2 tc = 0;
    EXPECT_EQ(NUVAttrGet(elem, NUV_DTYPE_PARAM, &tc, nullptr, NUV_ATTR_TYPECODE, err), 0);
    EXPECT_EQ(tc, 108);
    NUVType* elemType = nullptr;
    ASSERT_EQ(NUVTypeByRef(env, err, static_cast<NUVRef*>(ptr(elem, NUV_ATTR_REF_TDO)), 10, 1, &elemType), 0)
        << record();
    EXPECT_EQ(typeName(elemType), "POINT_T");

    // Attribute 2 of SHAPE_T, then its type by reference.
    ASSERT_EQ(NUVDescribeAny(svc, err, type("", "SHAPE_T"), 0, NUV_OTYPE_PTR, 0, NUV_PTYPE_TYPE, dsc), 0);
    void* attr = nullptr;
    // Positions count from 1: name is 1 and corners is 2, which the collection element found below
    // confirms.
    ASSERT_EQ(NUVParamGet(ptr(top(), NUV_ATTR_LIST_TYPE_ATTRS), NUV_DTYPE_PARAM, err, &attr, 2), 0) << record();
    // The reference comes out of the description dsc holds at this point, and the same handle then
    // receives the description of POINTS_T. After this call attr belongs to the earlier
    // description and is not used again.
    ASSERT_EQ(NUVDescribeAny(svc, err, ptr(attr, NUV_ATTR_REF_TDO), 0, NUV_OTYPE_REF, 0, NUV_PTYPE_TYPE, dsc), 0)
        << record();
    EXPECT_EQ(NUVAttrGet(ptr(top(), NUV_ATTR_COLLECTION_ELEMENT), NUV_DTYPE_PARAM, &tc, nullptr,
                         NUV_ATTR_TYPECODE, err),
              0);
    EXPECT_EQ(tc, 108);

    // Refused: a pointer that is no descriptor, another way of naming the
    // object, a descriptor whose type was dropped since it was pinned.
    EXPECT_EQ(NUVDescribeAny(svc, err, err, 0, NUV_OTYPE_PTR, 0, NUV_PTYPE_TYPE, dsc), -1);
    EXPECT_EQ(code(), 40027);
    EXPECT_EQ(NUVDescribeAny(svc, err, points, 0, 9, 0, NUV_PTYPE_TYPE, dsc), -1);
    EXPECT_EQ(code(), NUV_ERR_FEATURE_NOT_SUPPORTED);
    // Looked up before the drop, since afterwards type() would give nullptr and the stale
    // descriptor could not be tested.
    NUVType* shape = type("", "SHAPE_T");
    ASSERT_EQ(run("DROP TYPE shape_t"), 0) << record();
    EXPECT_EQ(NUVDescribeAny(svc, err, shape, 0, NUV_OTYPE_PTR, 0, NUV_PTYPE_TYPE, dsc), -1);
    EXPECT_EQ(code(), 40014) << record();
    EXPECT_EQ(NUVHandleFree(dsc, NUV_HTYPE_DESCRIBE), 0);
}
