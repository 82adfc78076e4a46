// Collections through the entry points: elements added and read one by one,
// NULL and empty collections, the VARRAY bound, collections bound into
// statements and unnested with TABLE().
#include "../sql/sql_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using sqltest::L;
using sqltest::T;

// Builds collections element by element, reads them back and binds them into statements, keeping
// NULL elements, NULL collections and empty collections apart. numbers() writes a list of ints
// into an any-data, elements() reads one back, and runWith() binds one to the single placeholder
// of a statement. In both int helpers -1 stands for a NULL element, so a real -1 cannot be tested
// with them. Reading moves a position inside the any-data, so a second read needs the rewind flag
// first. The caller destroys each any-data.
struct CollectionTest : sqltest::SqlFixture {
    NUVType* type(const char* name) {
        NUVType* t = nullptr;
        EXPECT_EQ(NUVTypeByName(env, err, svc, T(""), 0, T(name), L(name), nullptr, 0, 10, 1, &t), 0) << record();
        return t;
    }
    NUVNumber number(int v) {
        NUVNumber n{};
        EXPECT_EQ(NUVNumberFromInt(err, &v, sizeof v, 2, &n), 0) << record();
        return n;
    }
    // A collection of numbers; -1 entries become NULL elements.
    NUVAnyData* numbers(NUVType* t, const std::vector<int>& v) {
        NUVAnyData* ad = nullptr;
        EXPECT_EQ(NUVAnyDataBeginCreate(svc, err, 122, t, 10, &ad), 0) << record();
        for (std::size_t i = 0; i < v.size(); ++i) {
            NUVNumber n = number(v[i]);
            sb2 ind = v[i] == -1 ? -1 : 0;
            // The last argument marks the final element: with {2, 5, 7} it is true only at i = 2,
            // where i + 1 equals the size 3.
            EXPECT_EQ(NUVAnyDataCollAddElem(svc, err, ad, 2, nullptr, &ind, &n, 0, 0, i + 1 == v.size()), 0)
                << record();
        }
        // With an empty list the loop never runs, so no call could mark a last element. Flag 16 is
        // set to 0 by hand before the end call, and the result must be an empty collection, not a
        // NULL one.
        if (v.empty()) NUVPAnyDataSetFlag(ad, 16, 0);
        EXPECT_EQ(NUVAnyDataEndCreate(svc, err, ad), 0) << record();
        return ad;
    }
    // The elements as ints (-1 for NULL) until the end status.
    std::vector<int> elements(NUVAnyData* ad) {
        std::vector<int> out;
        NUVNumber n{};
        void* p = &n;
        sb2 ind = 0;
        ub4 len = 0;
        sword st;
        while ((st = NUVAnyDataCollGetElem(svc, err, ad, 2, nullptr, &ind, &p, &len, 0)) == 0) {
            int v = -1;
            // For a NULL element the indicator decides and n is not looked at, as it may still
            // hold the element before.
            if (ind != -1) {
                EXPECT_EQ(NUVNumberToInt(err, &n, sizeof v, 2, &v), 0);
            }
            out.push_back(v);
        }
        // The loop stops at any non-zero status. Only 100 means the end was reached; an error
        // would otherwise pass for a shorter collection.
        EXPECT_EQ(st, 100) << record();
        return out;
    }
    // Runs sql with the any-data bound at position 1; the status.
    sword runWith(const std::string& sql, NUVType* t, NUVAnyData** slot, sb2* ind) {
        NUVStmt* s = prepare(sql);
        NUVBind* b = nullptr;
        EXPECT_EQ(NUVBindByPos(s, &b, err, 1, nullptr, 0, 109, ind, nullptr, nullptr, 0, nullptr, 0), 0);
        EXPECT_EQ(NUVBindObject(b, err, t, reinterpret_cast<void**>(slot), nullptr, nullptr, nullptr), 0);
        sword st = NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0);
        NUVHandleFree(s, NUV_HTYPE_STMT);
        return st;
    }
};

TEST_F(CollectionTest, ElementsNullsAndEmptyCollectionsStayApart) {
    exec("create type nums_t as table of number");
    NUVType* t = type("NUMS_T");
    NUVAnyData* full = numbers(t, {1, -1, 3});
    EXPECT_EQ(elements(full), (std::vector<int>{1, -1, 3}));
    // The first read left the position at the end, so without this flag the second would find no
    // elements.
    NUVPAnyDataSetFlag(full, 2, 1);
    EXPECT_EQ(elements(full), (std::vector<int>{1, -1, 3})) << "the rewind flag reads again from the start";
    NUVAnyData* empty = numbers(t, {});
    nuvbool isNull = 1;
    EXPECT_EQ(NUVAnyDataIsNull(svc, err, empty, &isNull), 0);
    EXPECT_EQ(isNull, 0) << "an empty collection is not NULL";
    EXPECT_TRUE(elements(empty).empty());

    exec("create table bag (id integer, c nums_t)");
    sb2 ind = 0;
    // full has just been read to its end, yet the whole collection is stored: the unnesting query
    // below gives all three elements.
    ASSERT_EQ(runWith("insert into bag values (1, :c)", t, &full, &ind), 0) << record();
    ASSERT_EQ(runWith("insert into bag values (2, :c)", t, &empty, &ind), 0) << record();
    // The indicator outranks the value: the same empty any-data that row 2 stored as an empty
    // collection is stored as NULL in row 3. So exactly one row is NULL.
    ind = -1;
    ASSERT_EQ(runWith("insert into bag values (3, :c)", t, &empty, &ind), 0) << record();
    EXPECT_EQ(column("select count(*) from bag where c is null"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(column("select x.column_value from bag b, table(b.c) x where b.id = 1"),
              (std::vector<std::string>{"1", "NULL", "3"}));
    EXPECT_EQ(column("select count(*) from bag b, table(b.c) x"), (std::vector<std::string>{"3"}))
        << "NULL and empty collections give no rows";
    NUVAnyDataDestroy(svc, err, full);
    NUVAnyDataDestroy(svc, err, empty);
}

TEST_F(CollectionTest, BoundCollectionsUnnestInQueriesAndInserts) {
    exec("create type nums_t as table of number");
    exec("create table t (x integer)");
    exec("insert into t values (1)");
    exec("insert into t values (2)");
    exec("insert into t values (5)");
    NUVType* t = type("NUMS_T");
    NUVAnyData* v = numbers(t, {2, 5, 7});
    sb2 ind = 0;
    ASSERT_EQ(runWith("insert into t select column_value from TABLE(:v)", t, &v, &ind), 0) << record();
    // The three rows 1, 2, 5 are joined by 2, 5, 7, which makes 6; duplicates are kept. The delete
    // then binds the same any-data again and removes both 2s, both 5s and the 7, leaving 1.
    EXPECT_EQ(column("select count(*) from t"), (std::vector<std::string>{"6"}));
    ASSERT_EQ(runWith("delete from t where x in (select column_value from table(:v))", t, &v, &ind), 0) << record();
    EXPECT_EQ(column("select x from t"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(column("select 'table(' || x || ')' from t"), (std::vector<std::string>{"table(1)"}))
        << "texts are left alone";
    NUVAnyDataDestroy(svc, err, v);
}

TEST_F(CollectionTest, BadElementsAreRefusedWithAClearRecord) {
    exec("create type tags_t as varray(2) of varchar2(10)");
    exec("create type point_t as object (x number)");
    NUVType* tags = type("TAGS_T");
    NUVAnyData* ad = nullptr;
    ASSERT_EQ(NUVAnyDataBeginCreate(svc, err, 122, tags, 10, &ad), 0) << record();
    NUVString* s = nullptr;
    ASSERT_EQ(NUVStringAssignText(env, err, T("a"), 1, &s), 0);
    sb2 ind = 0;
    NUVNumber n = number(1);
    EXPECT_EQ(NUVAnyDataCollAddElem(svc, err, ad, 2, nullptr, &ind, &n, 0, 0, 0), -1);
    EXPECT_NE(record().find("VARCHAR2 elements, not NUMBER"), std::string::npos) << record();
    // The length is only claimed, as s holds one character. It is over the limit of 65535 that the
    // record names.
    EXPECT_EQ(NUVAnyDataCollAddElem(svc, err, ad, 9, nullptr, &ind, s, 70000, 0, 0), -1);
    EXPECT_NE(record().find("65535"), std::string::npos) << record();
    // The two refused calls above do not count towards the bound: two more elements fit, and only
    // the third meets the limit of varray(2).
    EXPECT_EQ(NUVAnyDataCollAddElem(svc, err, ad, 9, nullptr, &ind, s, 1, 0, 0), 0) << record();
    EXPECT_EQ(NUVAnyDataCollAddElem(svc, err, ad, 9, nullptr, &ind, s, 1, 0, 0), 0) << record();
    EXPECT_EQ(NUVAnyDataCollAddElem(svc, err, ad, 9, nullptr, &ind, s, 1, 0, 1), -1);
    EXPECT_NE(record().find("at most 2 elements"), std::string::npos) << record();
    // A type that is no collection is refused at the start, before any element is offered, so
    // there is nothing to destroy for wrong.
    NUVAnyData* wrong = nullptr;
    EXPECT_EQ(NUVAnyDataBeginCreate(svc, err, 122, type("POINT_T"), 10, &wrong), -1);
    EXPECT_NE(record().find("not a collection"), std::string::npos) << record();
    NUVAnyDataDestroy(svc, err, ad);
    NUVObjectFree(env, err, s, 0);
}

}  // namespace
