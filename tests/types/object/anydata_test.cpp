// AnyData with every attribute kind and NULLs, objects and references as
// statement parameters and result-set columns, and the whole-value
// conversions.
#include "object_fixture.h"

#include <vector>

namespace objtest {
namespace {

// ADDR_T (city VARCHAR2(20)).
class Addr : public kv::PObject {
public:
    std::string city;
    Addr() = default;
    explicit Addr(void* ctx) : kv::PObject(ctx) {}
    // Builds an object from the stream in two steps, first the empty object in ctx and then its
    // attributes through readObjectAttributes. The same function is registered in the type map by
    // SetUp and given to getObject for the nested address, so its signature has to stay a plain
    // function over void*.
    static void* readSQL(void* ctx) {
        Addr* a = new (ctx) Addr(ctx);
        kv::AnyData stream(ctx);
        a->readObjectAttributes(stream);
        return a;
    }
    void readObjectAttributes(kv::AnyData& s) override { city = s.getString(); }
    void writeObjectAttributes(kv::AnyData& s) override { s.setString(city); }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& sl, void** type,
                           unsigned int& tl) override {
        // The base class gets readSQL as the key to this class, so the name registered beside that
        // function in SetUp and the one getSQLTypeName returns have to agree.
        PObject::getSQLTypeName(env, readSQL, schema, sl, type, tl);
    }
    std::string getSQLTypeName() const override { return "SCOTT.ADDR_T"; }
};

// KINDS_T: one attribute of every kind an object holds here.
class Kinds : public kv::PObject {
public:
    kv::Number n;
    std::string s;
    kv::Date d;
    kv::Bytes r;
    // The second member is the NULL flag. It starts out true so that a default-constructed Kinds
    // carries NULL here, as the test with the empty object expects, and not the number 0.
    kv::BFloat f{0, true};
    kv::BDouble bd{0, true};
    kv::Timestamp ts;
    kv::IntervalYM ym;
    kv::IntervalDS ds;
    kv::RefAny pr;
    Addr* addr = nullptr;

    Kinds() = default;
    explicit Kinds(void* ctx) : kv::PObject(ctx) {}
    // The object owns its nested address, so whatever is stored in addr must come from new and
    // must not be deleted elsewhere. A null pointer stands for a NULL attribute.
    ~Kinds() override { delete addr; }
    static void* readSQL(void* ctx) {
        Kinds* k = new (ctx) Kinds(ctx);
        kv::AnyData stream(ctx);
        k->readObjectAttributes(stream);
        return k;
    }
    // The stream is positional and carries no attribute names. These calls must follow the order
    // of the CREATE TYPE in SetUp and of writeObjectAttributes below; swapping two of them would
    // read one attribute as another kind.
    void readObjectAttributes(kv::AnyData& a) override {
        n = a.getNumber();
        s = a.getString();
        d = a.getDate();
        r = a.getBytes();
        f = a.getBFloat();
        bd = a.getBDouble();
        ts = a.getTimestamp();
        ym = a.getIntervalYM();
        ds = a.getIntervalDS();
        pr = a.getRef();
        // The nested object is built by the function passed in. A NULL attribute comes back as a
        // null pointer, which the first test checks on its second row.
        addr = static_cast<Addr*>(a.getObject(Addr::readSQL));
    }
    void writeObjectAttributes(kv::AnyData& a) override {
        a.setNumber(n);
        a.setString(s);
        a.setDate(d);
        a.setBytes(r);
        a.setBFloat(f);
        a.setBDouble(bd);
        a.setTimestamp(ts);
        a.setIntervalYM(ym);
        a.setIntervalDS(ds);
        a.setRef(pr);
        a.setObject(addr);
    }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& sl, void** type,
                           unsigned int& tl) override {
        PObject::getSQLTypeName(env, readSQL, schema, sl, type, tl);
    }
    std::string getSQLTypeName() const override { return "SCOTT.KINDS_T"; }
};

struct AnyDataTest : ObjectTest {
    // The base SetUp comes first because it prepares the connection and environment used below. A
    // failed ASSERT only leaves the function it stands in, so the fatal failure is tested here
    // before going on. Types follow their dependencies: person_t and addr_t before kinds_t, and
    // kinds_t before the table.
    void SetUp() override {
        ObjectTest::SetUp();
        if (HasFatalFailure()) return;
        makePeople();
        run(conn_, "CREATE TYPE addr_t AS OBJECT (city VARCHAR2(20))");
        run(conn_,
            "CREATE TYPE kinds_t AS OBJECT (n NUMBER, s VARCHAR2(20), d DATE, r RAW(10), f BINARY_FLOAT, "
            "bd BINARY_DOUBLE, ts TIMESTAMP WITH TIME ZONE, ym INTERVAL YEAR TO MONTH, "
            "ds INTERVAL DAY TO SECOND, pr REF person_t, a addr_t)");
        run(conn_, "CREATE TABLE things (id INTEGER, k kinds_t, who REF person_t)");
        conn_->commit();
        // Ties each database type name to the functions that read and write its class. Creating
        // the type in the database is not enough: the test of out values shows an unregistered
        // type being refused.
        env_->getMap()->put("SCOTT.ADDR_T", Addr::readSQL, kv::PObject::writeFunction<Addr>);
        env_->getMap()->put("SCOTT.KINDS_T", Kinds::readSQL, kv::PObject::writeFunction<Kinds>);
    }
    kv::Statement* make(const std::string& sql) { return conn_->createStatement(sql); }
};

TEST_F(AnyDataTest, EveryAttributeKindTravelsInAnObjectColumnWithNulls) {
    Person* ann = newPerson(conn_, "Ann", 42);
    conn_->commit();
    Kinds full;
    full.n = kv::Number(12.5);
    full.s = "text";
    full.d = kv::Date(env_, 2024, 2, 29, 13, 14, 15);
    // The zero byte sits inside the value and 255 after it, so checking the length and the last
    // byte shows that nothing was cut at the zero or changed by sign.
    unsigned char raw[] = {1, 2, 0, 255};
    full.r = kv::Bytes(raw, 4);
    // 1.5 and -2.25 have exact binary forms, so the checks after the round trip can compare for
    // equality without a tolerance.
    full.f = kv::BFloat{1.5f, false};
    full.bd = kv::BDouble{-2.25, false};
    full.ts = kv::Timestamp(env_, 2023, 12, 31, 23, 59, 58, 123456789, 5, 30);
    full.ym = kv::IntervalYM(env_, 3, 4);
    full.ds = kv::IntervalDS(env_, 1, 2, 3, 4, 500);
    full.pr = ann->getRef();
    // Handed over to full, whose destructor deletes it.
    full.addr = new Addr();
    full.addr->city = "Oslo";
    Kinds empty;  // every attribute NULL

    kv::Statement* s = make("INSERT INTO things (id, k) VALUES (:1, :2)");
    s->setInt(1, 1);
    s->setObject(2, &full);
    s->executeUpdate();
    s->setInt(1, 2);
    s->setObject(2, &empty);
    s->executeUpdate();
    // Differs from the empty object above: there the object exists and its attributes are NULL,
    // here the object itself is NULL. The first reads back as a Kinds full of NULLs, the second as
    // a null pointer.
    Kinds nullObject;
    nullObject.setNull();
    s->setInt(1, 3);
    s->setObject(2, &nullObject);
    s->executeUpdate();
    conn_->terminateStatement(s);
    conn_->commit();

    s = make("SELECT k FROM things ORDER BY id");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    // Each getObject call here hands back an object that the test has to delete. Deleting the
    // Kinds also frees its address.
    auto* k = static_cast<Kinds*>(rs->getObject(1));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->n, full.n);
    EXPECT_EQ(k->s, "text");
    EXPECT_EQ(k->d, full.d);
    ASSERT_EQ(k->r.length(), 4u);
    EXPECT_EQ(k->r.byteAt(3), 255);
    EXPECT_EQ(k->f.value, 1.5f);
    EXPECT_EQ(k->bd.value, -2.25);
    EXPECT_TRUE(k->ts == full.ts) ;
    EXPECT_TRUE(k->ym == full.ym);
    EXPECT_TRUE(k->ds == full.ds);
    EXPECT_TRUE(k->pr == full.pr);
    ASSERT_NE(k->addr, nullptr);
    EXPECT_EQ(k->addr->city, "Oslo");
    delete k;

    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    k = static_cast<Kinds*>(rs->getObject(1));
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(k->n.isNull());
    EXPECT_EQ(k->s, "") << "an empty text is not NULL, and a NULL one reads empty";
    EXPECT_TRUE(k->d.isNull());
    EXPECT_TRUE(k->r.isNull());
    EXPECT_TRUE(k->f.isNull);
    EXPECT_TRUE(k->bd.isNull);
    EXPECT_TRUE(k->ts.isNull());
    EXPECT_TRUE(k->ym.isNull());
    EXPECT_TRUE(k->ds.isNull());
    EXPECT_TRUE(k->pr.isNull());
    EXPECT_EQ(k->addr, nullptr);
    delete k;

    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_EQ(rs->getObject(1), nullptr) << "a NULL object";
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

TEST_F(AnyDataTest, ReferencesAndObjectsAsParametersAndOutValues) {
    Person* ann = newPerson(conn_, "Ann", 42);
    conn_->commit();
    kv::RefAny annRef = ann->getRef();

    kv::Statement* s = make("INSERT INTO things (id, who) VALUES (:1, :2)");
    s->setInt(1, 1);
    // Three ways to bind a reference: one with its type named, a null RefAny without a type, and
    // setNull with the REF type code. Rows 2 and 3 must read back alike, as null references.
    s->setRef(2, annRef, "PERSON_T", "SCOTT");
    s->executeUpdate();
    s->setInt(1, 2);
    s->setRef(2, kv::RefAny());
    s->executeUpdate();
    s->setInt(1, 3);
    s->setNull(2, kv::TYPE_REF);
    s->executeUpdate();
    conn_->terminateStatement(s);

    s = make("SELECT who FROM things ORDER BY id");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    kv::RefAny back = rs->getRef(1);
    EXPECT_TRUE(back == annRef);
    // The untyped reference becomes a typed one, and the arrow operator then reaches the Person it
    // refers to.
    kv::Ref<Person> typed(back);
    EXPECT_EQ(typed->name, "Ann");
    for (int row = 2; row <= 3; ++row) {
        ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
        EXPECT_TRUE(rs->getRef(1).isNull()) << row;
    }
    s->closeResultSet(rs);
    conn_->terminateStatement(s);

    // Out values: an object and a reference assigned in a block.
    Kinds one;
    one.n = kv::Number(7);
    one.s = "seven";
    // Only row 1 gets an object. The inserts above left k out, so row 2 still holds NULL there and
    // supplies the NULL out value for :3 below.
    s = make("UPDATE things SET k = :1 WHERE id = 1");
    s->setObject(1, &one);
    s->executeUpdate();
    conn_->terminateStatement(s);
    s = make("BEGIN :1 := (SELECT k FROM things WHERE id = 1); :2 := (SELECT who FROM things WHERE id = 1); "
             ":3 := (SELECT k FROM things WHERE id = 2); END;");
    // Out positions are declared with their types before the block runs. The type name may be
    // split into name and schema, as for :1 and :2, or given with a dot in one string, as for :3.
    s->registerOutParam(1, kv::TYPE_OBJECT, 0, "KINDS_T", "SCOTT");
    s->registerOutParam(2, kv::TYPE_REF, 0, "PERSON_T", "SCOTT");
    s->registerOutParam(3, kv::TYPE_OBJECT, 0, "SCOTT.KINDS_T");
    s->execute();
    auto* k = static_cast<Kinds*>(s->getObject(1));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->s, "seven");
    delete k;
    EXPECT_TRUE(s->getRef(2) == annRef);
    EXPECT_EQ(s->getObject(3), nullptr);
    EXPECT_EQ(errorOf([&] { (void)s->getRef(1); }), 32141) << "an object position holds no reference";
    conn_->terminateStatement(s);

    // A type that is not registered cannot be bound.
    run(conn_, "CREATE TYPE loose_t AS OBJECT (a NUMBER)");
    s = make("BEGIN :1 := NULL; END;");
    // The refusal comes from registerOutParam itself, so the block is never executed. The type
    // exists in the database but has no entry in the environment's map.
    EXPECT_EQ(errorOf([&] { s->registerOutParam(1, kv::TYPE_OBJECT, 0, "LOOSE_T", "SCOTT"); }), 32162);
    conn_->terminateStatement(s);
}

TEST_F(AnyDataTest, WholeValuesConvertAndKeepTheirNulls) {
    // Made from a connection and not from a read context, this value holds one whole value at a
    // time, and each setFrom call replaces the last. Before the first one it is NULL and has no
    // type to report, so getType fails.
    kv::AnyData a(conn_);
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(errorOf([&] { (void)a.getType(); }), 32168);

    // The getters convert: the number 12.5 reads back as the text "12.5" and as the double 12.5,
    // while the text "42" set next reads as the number 42.
    a.setFromNumber(kv::Number(12.5));
    EXPECT_EQ(a.getType(), kv::TYPECODE_NUMBER);
    EXPECT_EQ(a.getAsString(), "12.5");
    EXPECT_EQ(a.getAsBDouble().value, 12.5);
    a.setFromString("42");
    EXPECT_EQ(a.getAsNumber(), kv::Number(42));
    // The length is given explicitly because the constructor without it would stop at the zero
    // byte, and the value under test would then be "ab" from the start.
    a.setFromString(std::string("ab\0cd", 5));
    EXPECT_EQ(a.getAsString(), "ab") << "the text ends at its first zero byte";
    a.setFromString("");
    EXPECT_TRUE(a.isNull()) << "an empty text is NULL as a whole value";
    EXPECT_EQ(a.getAsString(), "");

    kv::Date d(env_, 2024, 1, 2, 3, 4, 5);
    a.setFromDate(d);
    EXPECT_EQ(a.getAsDate(), d);
    EXPECT_EQ(a.getAsString(), "2024-01-02 03:04:05");
    unsigned char raw[] = {9, 8, 7};
    a.setFromBytes(kv::Bytes(raw, 3));
    EXPECT_EQ(a.getAsBytes().byteAt(2), 7);
    a.setFromBFloat(kv::BFloat{2.5f, false});
    EXPECT_EQ(a.getAsBFloat().value, 2.5f);
    // The flag decides, not the number: a value of 0 with the flag set is NULL.
    a.setFromBDouble(kv::BDouble{0, true});
    EXPECT_TRUE(a.getAsBDouble().isNull);
    kv::Timestamp ts(env_, 2020, 5, 6, 7, 8, 9, 0, -3, 0);
    a.setFromTimestamp(ts);
    EXPECT_TRUE(a.getAsTimestamp() == ts);
    a.setFromIntervalYM(kv::IntervalYM(env_, 1, 6));
    EXPECT_TRUE(a.getAsIntervalYM() == kv::IntervalYM(env_, 1, 6));
    a.setFromIntervalDS(kv::IntervalDS(env_, 2, 0, 0, 1, 0));
    EXPECT_TRUE(a.getAsIntervalDS() == kv::IntervalDS(env_, 2, 0, 0, 1, 0));
    // Once the value is NULL, getters of other kinds return their own NULL as well; the date and
    // bytes getters raise no conversion error although a number was set.
    a.setFromNumber(kv::Number());
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(a.getAsNumber().isNull());
    EXPECT_TRUE(a.getAsDate().isNull());
    EXPECT_TRUE(a.getAsBytes().isNull());

    // References with their type, objects through the type map.
    Person* ann = newPerson(conn_, "Ann", 42);
    conn_->commit();
    a.setFromRef(ann->getRef(), "PERSON_T", "SCOTT");
    EXPECT_EQ(a.getType(), kv::TYPECODE_REF);
    EXPECT_TRUE(a.getAsRef() == ann->getRef());
    a.setFromRef(kv::RefAny(), "PERSON_T", "SCOTT");
    EXPECT_TRUE(a.getAsRef().isNull());
    EXPECT_EQ(errorOf([&] { a.setFromRef(kv::RefAny(), "NO_SUCH_T", "SCOTT"); }), 40014)
        << "the type is looked up for a null reference too";
    Person bob;
    bob.name = "Bob";
    bob.age = kv::Number(9);
    // The value is filled from an object on the stack. getAsObject then builds a separate Person
    // tied to the connection of a, which is why back is deleted while bob ends with its scope.
    a.setFromObject(&bob);
    EXPECT_EQ(a.getType(), kv::TYPECODE_OBJECT);
    auto* back = static_cast<Person*>(a.getAsObject());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, "Bob");
    EXPECT_EQ(back->getConnection(), conn_);
    delete back;
    a.setFromObject(nullptr);
    EXPECT_TRUE(a.isNull());
}

TEST_F(AnyDataTest, ReferenceValuesOwnWhatTheyHoldOnce) {
    Person* ann = newPerson(conn_, "Ann", 42);
    conn_->commit();
    kv::RefAny owned = ann->getRef();
    {
        // A borrowing value assigned another reference takes a copy of its
        // own and leaves the lender's reference as it was.
        kv::RefAny lender = ann->getRef();
        // The false makes this value borrow the raw reference without owning it, so lender has to
        // outlive it. Declaring lender first ensures that, as locals are destroyed in reverse
        // order.
        kv::RefAny borrower(conn_, lender.getRef(), false);
        kv::RefAny other;
        borrower = owned;
        EXPECT_TRUE(lender == owned);
        // The second assignment is the stronger check. lender and owned already refer to the same
        // person, so a write through the borrowed reference would not have shown above; assigning
        // the empty one would have made lender null.
        borrower = other;
        EXPECT_TRUE(borrower.isNull());
        EXPECT_FALSE(lender.isNull());
    }
    kv::RefAny empty;
    // Comparing two null references is an error, whereas comparing a set one with a null one, two
    // lines below, simply gives false.
    EXPECT_EQ(errorOf([&] { (void)(empty == kv::RefAny()); }), 32127);
    EXPECT_EQ(errorOf([&] { empty.markDelete(); }), 32126);
    EXPECT_FALSE(owned == empty);

    // Many references pinned at once; an empty complex-object vector is
    // read no further than it goes.
    std::vector<void*> refs{owned.getRef(), owned.getRef()};
    std::vector<void*> none;
    // Starts with one null entry to show that pinning appends: one old entry and two pinned ones
    // make three, and index 0 stays null.
    std::vector<kv::PObject*> objects{nullptr};
    kv::LockOptions lock = kv::LOCKOPT_NONE;
    kv::pinVectorOfNUVRefs(conn_, refs, none, objects, lock);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0], nullptr);
    EXPECT_EQ(static_cast<Person*>(objects[1])->name, "Ann");
    // Both entries of refs are the same reference, so both pins must lead to one object in memory
    // and not to two copies.
    EXPECT_EQ(objects[1], objects[2]);
}

}  // namespace
}  // namespace objtest

namespace objtest {
namespace {

// Uses the plain ObjectTest fixture, as only the people table is needed. Names, statements and
// texts all pass through u16 on the wide side, while conn_ stays on its own encoding to check the
// result from outside.
TEST_F(ObjectTest, Utf16EnvironmentsRegisterAndMoveTheirNamesAndTextsInUtf16) {
    makePeople();
    kv::Environment* wide = nullptr;
    kv::Connection* c = connectWide(&wide);
    auto* p = new (c, u16("PEOPLE"), u16("PERSON_T"), u16(""), u16("SCOTT")) WidePerson();
    p->name = u"Zo\u00eb";
    p->age = kv::Number(3);
    c->commit();
    // The letter U+00EB is written as one UTF-16 unit and read here as the two UTF-8 bytes C3 AB,
    // which shows the text was converted on its way and not stored as raw UTF-16.
    EXPECT_EQ(value(conn_, "SELECT name FROM people"), "Zo\xc3\xab");
    kv::Statement* s = c->createStatement(u16("SELECT REF(p) FROM people p"));
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    kv::Ref<WidePerson> r(rs->getRef(1));
    s->closeResultSet(rs);
    c->terminateStatement(s);
    // Compares addresses: following the reference in the session that created the object must give
    // that very object, not a second one built from the row.
    EXPECT_TRUE(r.ptr() == p) << "the session's own object";
    r.setNull();
    // Another session builds its own object through the read function.
    kv::Connection* c2 = wide->createConnection(u16(user_), u16(password_), u16(db_));
    s = c2->createStatement(u16("SELECT REF(p) FROM people p"));
    rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    kv::Ref<WidePerson> there(rs->getRef(1));
    s->closeResultSet(rs);
    c2->terminateStatement(s);
    EXPECT_TRUE(there->name == u"Zo\u00eb");
    EXPECT_EQ(there->age, kv::Number(3));
    // Everything is released from the inside out: the reference while its connection still stands,
    // then both connections, and the environment that made them last.
    there.setNull();
    wide->terminateConnection(c2);
    wide->terminateConnection(c);
    kv::Environment::terminateEnvironment(wide);
}

}  // namespace
}  // namespace objtest
