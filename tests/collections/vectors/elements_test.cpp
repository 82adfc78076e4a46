// References and objects as collection elements (RefAny values, bare C
// references with their indicators, application objects), and texts and
// names in UTF-16: each through an IN bind into a table, back through a
// result-set column and an OUT parameter, and in and out of an AnyData
// attribute, with NULL elements, empty vectors and NULL collections; the
// refusals of bad input.
#include "../../types/object/object_fixture.h"

#include <kestiv/vesk/collections.h>

#include <nuv/nuv.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace kv = kestiv::vesk;
using kvtest::errorOf;
using objtest::Person;

// POINT_T (x NUMBER, label VARCHAR2(10)): a NULL element reads back as a
// NULL object.
class Point : public kv::PObject {
public:
    kv::Number x;
    std::string label;
    Point() = default;
    Point(int v, std::string l) : x(v), label(std::move(l)) {}
    // The readSQL functions use this form: it passes the context on to PObject, which the default
    // constructor does not do.
    explicit Point(void* ctx) : kv::PObject(ctx) {}
    // The object is made before the stream is looked at, so a NULL element still yields a Point,
    // one with its null flag set, instead of a null pointer. The attribute reads are skipped then,
    // as there are no values to take.
    static void* readSQL(void* ctx) {
        auto* p = new (ctx) Point(ctx);
        kv::AnyData stream(ctx);
        if (stream.isNull()) p->setNull();
        else p->readObjectAttributes(stream);
        return p;
    }
    // The stream has no attribute names, so the calls must follow the order of the type's
    // declaration: x, then label. writeObjectAttributes keeps the same order.
    void readObjectAttributes(kv::AnyData& s) override {
        x = s.getNumber();
        label = s.getString();
    }
    void writeObjectAttributes(kv::AnyData& s) override {
        s.setNumber(x);
        s.setString(label);
    }
    // The read function serves as the key: the base class finds the schema and type name that were
    // registered in the environment's map together with readSQL. A class must therefore be put in
    // the map before its objects are bound.
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& sl, void** type,
                           unsigned int& tl) override {
        PObject::getSQLTypeName(env, readSQL, schema, sl, type, tl);
    }
    std::string getSQLTypeName() const override { return "SCOTT.POINT_T"; }
};

// The element of the collection attribute an AnyData is at, by describing
// its type.
kv::AnyCollElem elementAt(kv::Environment* env, const kv::AnyData& s) {
    // The describe handle is needed for this one lookup only. It is freed before the return, while
    // the element is handed back by value.
    void* dsc = nullptr;
    EXPECT_EQ(NUVHandleAlloc(env->getNUVEnvironment(), &dsc, NUV_HTYPE_DESCRIBE, 0, nullptr), 0);
    kv::AnyCollElem e = kv::getTDOForCollectionElement(s.getNUVAnyData(), static_cast<NUVDescribe*>(dsc),
                                                       env->getNUVError(), s.getConnection()->getNUVServiceContext(),
                                                       env->getNUVEnvironment());
    EXPECT_EQ(NUVHandleFree(dsc, NUV_HTYPE_DESCRIBE), 0);
    return e;
}

// The name of a type descriptor.
std::string typeName(kv::Environment* env, NUVType* tdo) {
    // A missing descriptor gives a readable word, so a comparison fails with a message instead of
    // passing a null pointer on to NUVTypeName.
    if (!tdo) return "none";
    ub4 n = 0;
    const ntext* name = NUVTypeName(env->getNUVEnvironment(), env->getNUVError(), tdo, &n);
    // The string is built from the returned length n, with no reliance on a terminating zero.
    return std::string(reinterpret_cast<const char*>(name), n);
}

// An object type BAG_T with one collection attribute, moved as a whole
// vector by the read and write functions: bare references with their
// indicators, or objects.  Reading also notes the element the attribute
// is described with.
class Bag : public kv::PObject {
public:
    // Pointers here are not freed by the destructor. A bag that was read must have them released
    // through takeBare, while a bag filled by a test may simply borrow them from RefAny values
    // that outlive it.
    std::vector<void*> refs;
    // Runs parallel to refs: 0 marks a value, -1 a NULL. It is used for writing only; a read
    // leaves it empty and shows a NULL as a null pointer in refs.
    std::vector<short> inds;
    // Owned by the bag while ofPoints is set, so the entries must come from new or be null.
    std::vector<kv::PObject*> points;
    // Static because the library calls readSQL with nothing but a context, which leaves no room
    // for a per-object choice. It governs reading, writing and destruction alike, so it has to be
    // set before the first Bag is used and stay unchanged while bags with points are alive.
    static inline bool ofPoints = false;
    static inline kv::Environment* env = nullptr;
    // Each read overwrites this, so after a query it describes the attribute of the last row read.
    static inline kv::AnyCollElem element{};
    Bag() = default;
    explicit Bag(void* ctx) : kv::PObject(ctx) {}
    // Null entries are harmless to delete. A test that has deleted the points itself must also
    // clear the vector, or they would be deleted twice here.
    ~Bag() override {
        if (ofPoints)
            for (kv::PObject* p : points) delete p;
    }
    static void* readSQL(void* ctx) {
        auto* b = new (ctx) Bag(ctx);
        kv::AnyData stream(ctx);
        b->readObjectAttributes(stream);
        return b;
    }
    void readObjectAttributes(kv::AnyData& s) override {
        // The description concerns the attribute the stream is at, so it is taken before the read
        // consumes that attribute.
        element = elementAt(env, s);
        if (ofPoints) kv::getVectorOfPObjects(s, points, Point::readSQL);
        else kv::getVectorOfNUVRefs(s, refs);
    }
    void writeObjectAttributes(kv::AnyData& s) override {
        if (ofPoints) kv::setVectorOfPObjects(s, points);
        else kv::setVectorOfNUVRefs(s, refs, inds);
    }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& sl, void** type,
                           unsigned int& tl) override {
        PObject::getSQLTypeName(env, readSQL, schema, sl, type, tl);
    }
    std::string getSQLTypeName() const override { return "SCOTT.BAG_T"; }
};

// Statements are created on conn_ and belong to it. Each user closes the result set first and then
// hands the statement back with terminateStatement.
struct ElementTest : objtest::ObjectTest {
    kv::Statement* make(const std::string& sql) { return conn_->createStatement(sql); }

    // Bare references read back, as RefAny values; the bare references
    // are freed (they are the caller's).
    std::vector<kv::RefAny> takeBare(std::vector<void*>& bare) {
        std::vector<kv::RefAny> out;
        for (void* r : bare) {
            // The RefAny is built before the bare reference is freed, since r cannot be used
            // afterwards. A null pointer becomes a NULL RefAny, so every entry keeps its position
            // and the result can be compared index by index with the expected list.
            out.push_back(r ? kv::RefAny(conn_, static_cast<NUVRef*>(r)) : kv::RefAny());
            if (r) {
                EXPECT_EQ(NUVObjectFree(env_->getNUVEnvironment(), env_->getNUVError(), r, NUV_OBJECTFREE_FORCE), 0);
            }
        }
        // The pointers are dangling by now; emptying the caller's vector keeps them from being
        // used or freed again.
        bare.clear();
        return out;
    }

    // The collection of one row of a one-column query, read both ways.
    void expectColumn(const std::string& sql, const std::vector<kv::RefAny>& want, const char* where) {
        kv::Statement* s = make(sql);
        kv::ResultSet* rs = s->executeQuery();
        ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY) << where;
        // The vector starts with one stale entry to prove that a read replaces the contents
        // instead of appending. For an empty collection the size must go from 1 to 0.
        std::vector<kv::RefAny> got{kv::RefAny()};
        kv::getVector(rs, 1, got);
        expectRefs(got, want, where);
        // Same stale entry for the bare form; being null, it needs no free when the read drops it.
        std::vector<void*> bare{nullptr};
        kv::getVectorOfNUVRefs(rs, 1, bare);
        expectRefs(takeBare(bare), want, where);
        s->closeResultSet(rs);
        conn_->terminateStatement(s);
    }

    // BAG_T over the collection type coll: `full` and an empty bag stored
    // and read back (the caller deletes the two bags).
    std::vector<Bag*> bagRoundTrip(const std::string& coll, Bag& full) {
        // The environment must be in place before the first read, because readObjectAttributes
        // passes it to elementAt. Resetting the element makes sure that later checks see what this
        // round trip noted and not a value from an earlier test.
        Bag::env = env_;
        Bag::element = {};
        run(conn_, "CREATE TYPE bag_t AS OBJECT (c " + coll + ")");
        run(conn_, "CREATE TABLE bags (id INTEGER, b bag_t)");
        // Registered before the bind and the query: the write looks the type name up by the read
        // function, and the query needs the read function to build a Bag for each row.
        env_->getMap()->put("SCOTT", "BAG_T", Bag::readSQL, kv::PObject::writeFunction<Bag>);
        Bag none;
        kv::Statement* s = make("INSERT INTO bags VALUES (:1, :2)");
        s->setInt(1, 1);
        s->setObject(2, &full);
        s->executeUpdate();
        s->setInt(1, 2);
        s->setObject(2, &none);
        s->executeUpdate();
        conn_->terminateStatement(s);
        std::vector<Bag*> back;
        s = make("SELECT b FROM bags ORDER BY id");
        kv::ResultSet* rs = s->executeQuery();
        while (rs->next() == kv::ResultSet::ROW_READY) back.push_back(static_cast<Bag*>(rs->getObject(1)));
        s->closeResultSet(rs);
        conn_->terminateStatement(s);
        // Rows were read in the order of id, so entry 0 is the full bag and entry 1 the empty one.
        return back;
    }

    static void expectRefs(const std::vector<kv::RefAny>& got, const std::vector<kv::RefAny>& want,
                           const char* where) {
        // A size mismatch ends the helper here, which keeps the loop from indexing past the end of
        // the shorter vector.
        ASSERT_EQ(got.size(), want.size()) << where;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].isNull(), want[i].isNull()) << where << " entry " << i;
            // Two NULL references are settled by the isNull comparison above; equality is asked
            // only where a real reference is expected.
            if (!want[i].isNull()) {
                EXPECT_TRUE(got[i] == want[i]) << where << " entry " << i;
            }
        }
    }
};

// Each way of writing is checked against the same expected list, so the RefAny form and the bare
// form must agree in every direction. The NULL sits in the middle of the sample, where a skipped
// or shifted element would show.
TEST_F(ElementTest, ReferencesTravelAsRefAnyValuesAndAsBareReferences) {
    makePeople();
    Person* ann = newPerson(conn_, "Ann", 42);
    Person* bob = newPerson(conn_, "Bob", 7);
    conn_->commit();
    const kv::RefAny a = ann->getRef(), b = bob->getRef();
    const std::vector<kv::RefAny> sample{a, kv::RefAny(), b};
    run(conn_, "CREATE TYPE refs_t AS TABLE OF REF person_t");
    run(conn_, "CREATE TABLE t (id INTEGER, c refs_t)");

    // IN: RefAny values; bare references whose middle indicator says NULL
    // whatever its pointer; an empty vector of each form; a NULL collection.
    kv::Statement* s = make("INSERT INTO t VALUES (:1, :2)");
    s->setInt(1, 1);
    kv::setVector(s, 2, sample, "REFS_T");
    s->executeUpdate();
    s->setInt(1, 2);
    // Three references go with four indicators. Entry 1 points at Bob but its indicator is -1, so
    // it must read back as NULL, and the surplus 5 has no reference to apply to. The row is
    // therefore expected to equal the sample.
    kv::setVectorOfNUVRefs(s, 2, {a.getRef(), b.getRef(), b.getRef()}, {0, -1, 0, 5}, std::string("SCOTT"),
                           std::string("REFS_T"));
    s->executeUpdate();
    s->setInt(1, 3);
    kv::setVector(s, 2, std::vector<kv::RefAny>{}, std::string("SCOTT"), std::string("REFS_T"));
    s->executeUpdate();
    s->setInt(1, 4);
    kv::setVectorOfNUVRefs(s, 2, {}, {}, "REFS_T");
    s->executeUpdate();
    s->setInt(1, 5);
    s->setNull(2, kv::TYPE_COLLECTION, std::string("REFS_T"), std::string(""));
    s->executeUpdate();
    conn_->terminateStatement(s);
    // Rows 3 and 4 hold empty collections and row 5 a NULL one, so exactly one row may match.
    EXPECT_EQ(value(conn_, "SELECT COUNT(*) FROM t WHERE c IS NULL"), "1") << "empty is not NULL";

    // Result-set column, both forms.
    const struct {
        int id;
        std::vector<kv::RefAny> want;
    } rows[] = {{1, sample}, {2, sample}, {3, {}}, {4, {}}, {5, {}}};
    // Rows 3, 4 and 5 all come back as an empty vector. The vector alone cannot tell an empty
    // collection from a NULL one, which is why the count in SQL above is needed.
    for (const auto& r : rows)
        expectColumn("SELECT c FROM t WHERE id = " + std::to_string(r.id), r.want, std::to_string(r.id).c_str());

    // The references read back lead to their objects.
    s = make("SELECT c FROM t WHERE id = 1");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    std::vector<kv::RefAny> got;
    kv::getVector(rs, 1, got);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
    ASSERT_EQ(got.size(), 3u);
    // Entry 2 is the one after the NULL, and it is followed after the result set and the statement
    // are gone: references that were read do not depend on either.
    EXPECT_EQ(kv::Ref<Person>(got[2])->name, "Bob");

    // OUT: an IN collection copied to an OUT one; a stored one selected
    // into an OUT bind.
    s = make("BEGIN :1 := :2; :3 := (SELECT c FROM t WHERE id = 2); END;");
    // Positions 1 and 3 are outputs and must be registered before execute; position 2 is the
    // input. Row 2 was stored from bare references, so position 3 also checks that form on its way
    // out.
    s->registerOutParam(1, kv::TYPE_COLLECTION, 0, "REFS_T");
    s->registerOutParam(3, kv::TYPE_COLLECTION, 0, "REFS_T");
    kv::setVector(s, 2, sample, "REFS_T");
    s->execute();
    got.clear();
    kv::getVector(s, 1, got);
    expectRefs(got, sample, "out RefAny");
    std::vector<void*> bare;
    kv::getVectorOfNUVRefs(s, 3, bare);
    expectRefs(takeBare(bare), sample, "out bare");
    conn_->terminateStatement(s);

    // A bound vector of references selects the rows that hold them.
    run(conn_, "CREATE TABLE owners (name VARCHAR2(10), who REF person_t)");
    s = make("INSERT INTO owners VALUES (:1, :2)");
    for (const auto& [name, ref] : {std::pair{"a", a}, std::pair{"b", b}, std::pair{"c", kv::RefAny()}}) {
        s->setString(1, name);
        s->setRef(2, ref, "PERSON_T", "SCOTT");
        s->executeUpdate();
    }
    conn_->terminateStatement(s);
    s = make("SELECT MIN(name), COUNT(*) FROM owners WHERE who IN (SELECT column_value FROM TABLE(:1))");
    // Ann's reference is left out and a NULL is added. Row "c" has a NULL reference, but in SQL
    // NULL equals nothing, not even another NULL, so only row "b" matches and the count is 1.
    kv::setVector(s, 1, std::vector<kv::RefAny>{b, kv::RefAny()}, "REFS_T");
    rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_EQ(rs->getString(1), "b");
    EXPECT_EQ(rs->getInt(2), 1);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);

    // AnyData attribute: bare references in and out; an empty vector
    // writes a NULL collection.
    Bag::ofPoints = false;
    Bag full;
    // These pointers are borrowed from a and b, which stay their owners. With ofPoints off the
    // destructor of the bag leaves them alone.
    full.refs = {a.getRef(), nullptr, b.getRef()};
    full.inds = {0, -1, 0};
    std::vector<Bag*> back = bagRoundTrip("refs_t", full);
    ASSERT_EQ(back.size(), 2u);
    // takeBare must run before the bags are deleted, since it frees the references and the Bag
    // destructor does not.
    expectRefs(takeBare(back[0]->refs), sample, "anydata");
    expectRefs(takeBare(back[1]->refs), {}, "anydata empty");
    for (Bag* bag : back) delete bag;
    // The element was noted by the last read, that of the empty bag, so the type is known from the
    // description even when there are no elements to look at.
    EXPECT_EQ(Bag::element.typeCode, 110);
    EXPECT_EQ(typeName(env_, Bag::element.elementType), "PERSON_T") << "the referenced type";
}

// The sample holds both ways of saying NULL, a null pointer and an object with its null flag set.
// Both must come back in the second form.
TEST_F(ElementTest, ObjectsTravelAsElementsWithNullPointersAndNullObjects) {
    run(conn_, "CREATE TYPE point_t AS OBJECT (x NUMBER, label VARCHAR2(10))");
    run(conn_, "CREATE TYPE points_t AS TABLE OF point_t");
    run(conn_, "CREATE TABLE t (id INTEGER, c points_t)");
    env_->getMap()->put("SCOTT", "POINT_T", Point::readSQL, kv::PObject::writeFunction<Point>);
    Point p1(1, "one"), nul, p3(3, "three");
    nul.setNull();
    // The bind takes plain pointers and the first and last points live on the stack, so nothing
    // may delete the entries of this vector.
    const std::vector<kv::PObject*> sample{&p1, nullptr, &nul, &p3};
    // What comes back: the points, NULL objects where a null pointer or a
    // NULL object went.
    auto expectPoints = [](std::vector<kv::PObject*>& got, bool full, const char* where) {
        ASSERT_EQ(got.size(), full ? 4u : 0u) << where;
        for (std::size_t i = 0; i < got.size(); ++i) {
            auto* p = dynamic_cast<Point*>(got[i]);
            // The cast yields null for a null pointer as well as for another class, so this also
            // proves that a NULL element arrives as a real object.
            ASSERT_NE(p, nullptr) << where << " entry " << i;
            EXPECT_EQ(p->isNull(), i == 1 || i == 2) << where << " entry " << i;
            if (i == 0) {
                EXPECT_EQ(p->label, "one") << where;
            }
            if (i == 3) {
                EXPECT_EQ(p->x, kv::Number(3)) << where;
            }
            // The objects read belong to the caller, and this helper takes over that duty.
            // Clearing the vector afterwards lets it be reused for the next read, and leaves a Bag
            // nothing to delete a second time.
            delete p;
        }
        got.clear();
    };

    kv::Statement* s = make("INSERT INTO t VALUES (:1, :2)");
    s->setInt(1, 1);
    kv::setVectorOfPObjects(s, 2, sample, "POINTS_T");
    s->executeUpdate();
    s->setInt(1, 2);
    kv::setVectorOfPObjects(s, 2, {}, std::string("SCOTT"), std::string("POINTS_T"));
    s->executeUpdate();
    s->setInt(1, 3);
    s->setNull(2, kv::TYPE_COLLECTION, std::string("POINTS_T"), std::string(""));
    s->executeUpdate();
    conn_->terminateStatement(s);
    EXPECT_EQ(value(conn_, "SELECT COUNT(*) FROM t WHERE c IS NULL"), "1") << "empty is not NULL";
    // NULL elements count as elements: two points and two NULLs make 4.
    EXPECT_EQ(value(conn_, "SELECT COUNT(*) FROM t, TABLE(t.c) x WHERE t.id = 1"), "4");

    s = make("SELECT c FROM t ORDER BY id");
    kv::ResultSet* rs = s->executeQuery();
    std::vector<kv::PObject*> got;
    // The rows by id are the sample, the empty collection and the NULL collection, giving sizes 4,
    // 0 and 0.
    for (bool full : {true, false, false}) {
        ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
        kv::getVectorOfPObjects(rs, 1, got);
        expectPoints(got, full, "column");
    }
    s->closeResultSet(rs);
    conn_->terminateStatement(s);

    s = make("BEGIN :1 := :2; :3 := (SELECT c FROM t WHERE id = 2); END;");
    s->registerOutParam(1, kv::TYPE_COLLECTION, 0, "POINTS_T");
    s->registerOutParam(3, kv::TYPE_COLLECTION, 0, "POINTS_T");
    kv::setVectorOfPObjects(s, 2, sample, "POINTS_T");
    s->execute();
    kv::getVectorOfPObjects(s, 1, got);
    expectPoints(got, true, "out");
    kv::getVectorOfPObjects(s, 3, got);
    expectPoints(got, false, "out empty");
    conn_->terminateStatement(s);

    // The mode is shared by all bags, so each test that uses Bag sets it first instead of relying
    // on the order of the tests.
    Bag::ofPoints = true;
    Bag full;
    // Unlike the sample above, these points come from new, because the bag deletes them when it
    // goes out of scope.
    full.points = {new Point(1, "one"), nullptr, new Point(), new Point(3, "three")};
    full.points[2]->setNull();
    std::vector<Bag*> back = bagRoundTrip("points_t", full);
    ASSERT_EQ(back.size(), 2u);
    expectPoints(back[0]->points, true, "anydata");
    expectPoints(back[1]->points, false, "anydata empty");
    for (Bag* bag : back) delete bag;
    EXPECT_EQ(Bag::element.typeCode, 108);
    EXPECT_EQ(typeName(env_, Bag::element.elementType), "POINT_T");
}

// SHAPE_T (n NUMBER) NOT FINAL and its subtype CIRCLE_T (r NUMBER).
class Shape : public kv::PObject {
public:
    kv::Number n;
    Shape() = default;
    explicit Shape(int v) : n(v) {}
    explicit Shape(void* ctx) : kv::PObject(ctx) {}
    static void* readSQL(void* ctx) { return read<Shape>(ctx); }
    // Shared body of both read functions. T fixes the class that is allocated, and the virtual
    // readObjectAttributes then takes in the attributes of that class, so Circle gets n and r
    // without a second copy of this code.
    template <class T>
    static void* read(void* ctx) {
        auto* p = new (ctx) T(ctx);
        kv::AnyData stream(ctx);
        p->readObjectAttributes(stream);
        return p;
    }
    void readObjectAttributes(kv::AnyData& s) override { n = s.getNumber(); }
    void writeObjectAttributes(kv::AnyData& s) override { s.setNumber(n); }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& sl, void** type,
                           unsigned int& tl) override {
        PObject::getSQLTypeName(env, readSQL, schema, sl, type, tl);
    }
    std::string getSQLTypeName() const override { return "SCOTT.SHAPE_T"; }
};

class Circle : public Shape {
public:
    kv::Number r;
    Circle() = default;
    Circle(int v, int radius) : Shape(v), r(radius) {}
    explicit Circle(void* ctx) : Shape(ctx) {}
    static void* readSQL(void* ctx) { return read<Circle>(ctx); }
    // The inherited attribute comes first in the stream, since a subtype adds its own after those
    // of its supertype. Reading r first would swap the two numbers: a circle written as 2, 5 would
    // come back with n 5 and r 2.
    void readObjectAttributes(kv::AnyData& s) override {
        Shape::readObjectAttributes(s);
        r = s.getNumber();
    }
    void writeObjectAttributes(kv::AnyData& s) override {
        Shape::writeObjectAttributes(s);
        s.setNumber(r);
    }
    // The override is needed for the name lookup. The inherited version would pass Shape's read
    // function, and a Circle would then be written under the name of the supertype.
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& sl, void** type,
                           unsigned int& tl) override {
        PObject::getSQLTypeName(env, readSQL, schema, sl, type, tl);
    }
    std::string getSQLTypeName() const override { return "SCOTT.CIRCLE_T"; }
};

// The collection is declared over the supertype, and one element of each type goes in. The real
// type of each element has to travel with it, both for the extra attribute and for the choice of
// the read function.
TEST_F(ElementTest, SubtypeElementsKeepTheirOwnAttributesAndComeBackAsTheirOwnClasses) {
    run(conn_, "CREATE TYPE shape_t AS OBJECT (n NUMBER) NOT FINAL");
    run(conn_, "CREATE TYPE circle_t UNDER shape_t (r NUMBER)");
    run(conn_, "CREATE TYPE shapes_t AS TABLE OF shape_t");
    run(conn_, "CREATE TABLE t (c shapes_t)");
    env_->getMap()->put("SCOTT", "SHAPE_T", Shape::readSQL, kv::PObject::writeFunction<Shape>);
    env_->getMap()->put("SCOTT", "CIRCLE_T", Circle::readSQL, kv::PObject::writeFunction<Circle>);
    Shape square(4);
    Circle ring(2, 5);
    kv::Statement* s = make("INSERT INTO t VALUES (:1)");
    kv::setVectorOfPObjects(s, 1, {&square, &ring}, "SHAPES_T");
    s->executeUpdate();
    conn_->terminateStatement(s);
    s = make("BEGIN :1 := (SELECT c FROM t); END;");
    s->registerOutParam(1, kv::TYPE_COLLECTION, 0, "SHAPES_T");
    s->execute();
    std::vector<kv::PObject*> got;
    kv::getVectorOfPObjects(s, 1, got);
    conn_->terminateStatement(s);
    ASSERT_EQ(got.size(), 2u);
    // A plain shape must not turn into a Circle just because that class is registered too.
    EXPECT_EQ(dynamic_cast<Circle*>(got[0]), nullptr);
    EXPECT_EQ(static_cast<Shape*>(got[0])->n, kv::Number(4));
    auto* c = dynamic_cast<Circle*>(got[1]);
    ASSERT_NE(c, nullptr) << "built by the subtype's read function";
    EXPECT_EQ(c->n, kv::Number(2));
    EXPECT_EQ(c->r, kv::Number(5)) << "the subtype's own attribute is kept";
    // The statement was terminated before the checks; the objects outlive it and are the caller's
    // to delete.
    for (kv::PObject* p : got) delete p;
}

TEST_F(ElementTest, BadElementsEndInAClearException) {
    makePeople();
    Person* ann = newPerson(conn_, "Ann", 42);
    conn_->commit();
    const kv::RefAny a = ann->getRef();
    run(conn_, "CREATE TYPE refs_t AS TABLE OF REF person_t");
    run(conn_, "CREATE TYPE point_t AS OBJECT (x NUMBER, label VARCHAR2(10))");
    run(conn_, "CREATE TYPE points_t AS TABLE OF point_t");
    run(conn_, "CREATE TYPE ints_t AS TABLE OF NUMBER");
    run(conn_, "CREATE TYPE bag_t AS OBJECT (c refs_t)");
    run(conn_, "CREATE TABLE t (c refs_t)");
    run(conn_, "CREATE TABLE bags (b bag_t)");
    env_->getMap()->put("SCOTT", "BAG_T", Bag::readSQL, kv::PObject::writeFunction<Bag>);
    std::string message;
    // Returns the error number and leaves the text in message, so each text check must directly
    // follow the call it is about.
    auto failure = [&](auto&& f) { return errorOf(f, &message); };

    // Fewer indicators than references: refused before anything is bound,
    // so the position takes a later vector as if nothing had happened.
    kv::Statement* s = make("INSERT INTO t VALUES (:1)");
    const std::vector<void*> two{a.getRef(), a.getRef()};
    EXPECT_EQ(failure([&] { kv::setVectorOfNUVRefs(s, 1, two, {0}, "REFS_T"); }), 32186);
    EXPECT_NE(message.find("indicator"), std::string::npos) << message;
    kv::setVectorOfNUVRefs(s, 1, two, {0, 0}, "REFS_T");
    s->executeUpdate();
    conn_->terminateStatement(s);
    EXPECT_EQ(value(conn_, "SELECT COUNT(*) FROM t, TABLE(t.c) x"), "2");
    Bag::ofPoints = false;
    Bag shortInds;
    shortInds.refs = two;
    shortInds.inds = {0};
    s = make("INSERT INTO bags VALUES (:1)");
    EXPECT_EQ(failure([&] {
                  // Bind and execution sit in one lambda, so the check holds whichever of the two
                  // calls raises the error.
                  s->setObject(1, &shortInds);
                  s->executeUpdate();
              }),
              32186)
        << "in an AnyData too";
    conn_->terminateStatement(s);
    // The refused write must not leave a row behind, not even one with a NULL bag.
    EXPECT_EQ(value(conn_, "SELECT COUNT(*) FROM bags"), "0");

    // Elements of the wrong kind and objects of another type.
    s = make("BEGIN :1 := :2; END;");
    EXPECT_EQ(failure([&] { kv::setVector(s, 1, std::vector<kv::RefAny>{a}, "INTS_T"); }), 40062);
    EXPECT_NE(message.find("NUMBER elements, not REF"), std::string::npos) << message;
    objtest::Person stray;
    stray.name = "Cy";
    EXPECT_EQ(failure([&] { kv::setVectorOfPObjects(s, 1, {&stray}, "POINTS_T"); }), 40062);
    EXPECT_NE(message.find("does not take that object type"), std::string::npos) << message;
    conn_->terminateStatement(s);

    // A read that fails at its third element (a damaged stored reference,
    // the last 18 bytes of the cell): the bare references made before are
    // freed and the vector is left empty (the ledger shows nothing left);
    // RefAny values read before stay.
    run(conn_, "DELETE FROM t");
    s = make("INSERT INTO t VALUES (:1)");
    kv::setVector(s, 1, std::vector<kv::RefAny>{a, a, a}, "REFS_T");
    s->executeUpdate();
    conn_->terminateStatement(s);
    // Two hex digits stand for one byte, so the last 18 bytes of the cell are its last 36 digits.
    std::string cell = value(conn_, "SELECT hex(c) FROM t");
    ASSERT_GT(cell.size(), 36u);
    // Confirms that the third reference really starts at this offset before its first byte is
    // overwritten. If the storage layout changed, the test would stop here instead of damaging
    // some other byte.
    ASSERT_EQ(cell.substr(cell.size() - 36, 2), "CE");
    cell.replace(cell.size() - 36, 2, "00");
    run(conn_, "UPDATE t SET c = x'" + cell + "'");
    s = make("SELECT c FROM t");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    std::vector<void*> bare{nullptr};
    EXPECT_EQ(failure([&] { kv::getVectorOfNUVRefs(rs, 1, bare); }), 40062);
    EXPECT_NE(message.find("corrupted reference"), std::string::npos) << message;
    EXPECT_TRUE(bare.empty());
    std::vector<kv::RefAny> some;
    EXPECT_EQ(failure([&] { kv::getVector(rs, 1, some); }), 40062);
    // The third of three elements is the damaged one, so the two before it remain. This differs
    // from the bare form, where the vector ends up empty.
    EXPECT_EQ(some.size(), 2u);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);

    // Objects read from a collection of numbers.
    s = make("BEGIN :1 := :2; END;");
    s->registerOutParam(1, kv::TYPE_COLLECTION, 0, "INTS_T");
    kv::setVector(s, 2, std::vector<int>{1}, "INTS_T");
    s->execute();
    // The stale entry shows that a failed read also empties the vector, and does not leave the
    // caller with old pointers.
    std::vector<kv::PObject*> none{nullptr};
    EXPECT_EQ(failure([&] { kv::getVectorOfPObjects(s, 1, none); }), 32158);
    EXPECT_TRUE(none.empty());
    conn_->terminateStatement(s);

    // An element type named by a read function never registered.
    struct Unregistered {
        // Only the address of this function matters: no entry in the type map goes with it, so no
        // type name can be found.
        static void* readSQL(void*) { return nullptr; }
    };
    kv::AnyData any(conn_);
    std::vector<kv::PObject*> objects{nullptr};
    EXPECT_EQ(failure([&] { kv::getVectorOfPObjects(any, objects, Unregistered::readSQL); }), 32162);
    EXPECT_TRUE(objects.empty());
}

// Each char becomes one UTF-16 unit with no decoding, which is right for ASCII only. Texts with
// other characters are written as u"" literals instead.
kv::UString u16(const std::string& s) { return kv::UString(s.begin(), s.end()); }

// A holder of a UString collection attribute, for the UTF-16 environment.
class Texts : public kv::PObject {
public:
    std::vector<kv::UString> v;
    Texts() = default;
    explicit Texts(void* ctx) : kv::PObject(ctx) {}
    static void* readSQL(void* ctx) {
        auto* t = new (ctx) Texts(ctx);
        kv::AnyData stream(ctx);
        t->readObjectAttributes(stream);
        return t;
    }
    // A single call moves the whole collection attribute; the vector's element type selects UTF-16
    // text.
    void readObjectAttributes(kv::AnyData& s) override { kv::getVector(s, v); }
    void writeObjectAttributes(kv::AnyData& s) override { kv::setVector(s, v); }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& sl, void** type,
                           unsigned int& tl) override {
        PObject::getSQLTypeName(env, readSQL, schema, sl, type, tl);
    }
    std::string getSQLTypeName() const override { return "SCOTT.TEXTS_T"; }
};

// A second environment with UTF-16 character sets works on the same tables as conn_. This allows a
// check from the other side: what one writes in UTF-16 the other reads as ordinary text.
TEST_F(ElementTest, Utf16TextsAndNamesRoundTripInAUtf16Environment) {
    run(conn_, "CREATE TYPE strs_t AS TABLE OF VARCHAR2(20)");
    run(conn_, "CREATE TYPE texts_t AS OBJECT (c strs_t)");
    run(conn_, "CREATE TYPE refs_t AS TABLE OF REF texts_t");
    run(conn_, "CREATE TYPE bags_t AS TABLE OF texts_t");
    run(conn_, "CREATE TABLE t (id INTEGER, c strs_t)");
    run(conn_, "CREATE TABLE holders (id INTEGER, h texts_t)");
    // The types and tables were made through conn_ and are used from a different connection below.
    conn_->commit();
    kv::Environment* wide = kv::Environment::createEnvironment("VESKUTF16", "VESKUTF16", kv::Environment::OBJECT);
    ASSERT_NE(wide, nullptr);
    wide->getMap()->putUTF16("SCOTT", "TEXTS_T", Texts::readSQL, kv::PObject::writeFunction<Texts>);
    kv::Connection* c = wide->createConnection(u16(user_), u16(password_), u16(db_));
    // One text with an accented letter, one empty and one outside the Latin range. The empty one
    // must keep its place, so the result has three entries, not two.
    const std::vector<kv::UString> sample{u"Zo\u00eb", u"", u"\u65e5\u672c"};

    kv::Statement* s = c->createStatement(u16("INSERT INTO t VALUES (:1, :2)"));
    s->setInt(1, 1);
    kv::setVector(s, 2, sample, u16("SCOTT"), u16("STRS_T"));
    s->executeUpdate();
    s->setInt(1, 2);
    kv::setVector(s, 2, std::vector<kv::UString>{}, u16("SCOTT"), u16("STRS_T"));
    s->executeUpdate();
    c->terminateStatement(s);
    // Without the commit the query on conn_ just below would not see the rows, as it runs in
    // another session.
    c->commit();
    // Only the first element starts with Z. Its last letter, U+00EB, is the two bytes C3 AB in
    // UTF-8, while raw UTF-16 would show up as EB and a zero byte.
    EXPECT_EQ(value(conn_, "SELECT x.column_value FROM t, TABLE(t.c) x WHERE t.id = 1 AND x.column_value LIKE 'Z%'"),
              "Zo\xc3\xab")
        << "stored as text, not as UTF-16 bytes";

    s = c->createStatement(u16("SELECT c FROM t ORDER BY id"));
    kv::ResultSet* rs = s->executeQuery();
    std::vector<kv::UString> got;
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    kv::getVector(rs, 1, got);
    EXPECT_EQ(got, sample);
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    // The vector still holds the three texts of row 1, so this also checks that an empty
    // collection clears it.
    kv::getVector(rs, 1, got);
    EXPECT_TRUE(got.empty());
    s->closeResultSet(rs);
    c->terminateStatement(s);

    s = c->createStatement(u16("BEGIN :1 := :2; END;"));
    // The order of the names differs between the calls: the type comes before the schema here,
    // while setVector takes the schema first.
    s->registerOutParam(1, kv::TYPE_COLLECTION, 0, u16("STRS_T"), u16("SCOTT"));
    kv::setVector(s, 2, sample, u16("SCOTT"), u16("STRS_T"));
    s->execute();
    kv::getVector(s, 1, got);
    EXPECT_EQ(got, sample);
    c->terminateStatement(s);

    // An AnyData attribute, and the UTF-16 names of the reference and
    // object families (an empty collection of each, and two objects).
    Texts one;
    one.v = sample;
    s = c->createStatement(u16("INSERT INTO holders VALUES (:1, :2)"));
    s->setInt(1, 1);
    s->setObject(2, &one);
    s->executeUpdate();
    c->terminateStatement(s);
    s = c->createStatement(u16("SELECT h FROM holders"));
    rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    auto* back = static_cast<Texts*>(rs->getObject(1));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->v, sample);
    // The object returned by getObject is the caller's, as with the elements of a collection.
    delete back;
    s->closeResultSet(rs);
    c->terminateStatement(s);

    s = c->createStatement(u16("SELECT (SELECT COUNT(*) FROM TABLE(:1)) + (SELECT COUNT(*) FROM TABLE(:2)) + "
                               "(SELECT COUNT(*) FROM TABLE(:3))"));
    kv::setVector(s, 1, std::vector<kv::RefAny>{}, u16("SCOTT"), u16("REFS_T"));
    kv::setVectorOfNUVRefs(s, 2, {}, {}, u16("SCOTT"), u16("REFS_T"));
    Texts two;
    // The second holder has no texts but is still an element. The two empty reference collections
    // add nothing, so the sum is 0 + 0 + 2 = 2.
    kv::setVectorOfPObjects(s, 3, {&one, &two}, u16("SCOTT"), u16("BAGS_T"));
    rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_EQ(rs->getInt(1), 2);
    s->closeResultSet(rs);
    c->terminateStatement(s);

    // The connection was created by this environment, so it has to be closed before the
    // environment is ended.
    wide->terminateConnection(c);
    kv::Environment::terminateEnvironment(wide);
}

}  // namespace
