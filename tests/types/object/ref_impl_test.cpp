// References behind Ref<T>: prefetch settings that serve one pin, lock
// options of pins, the assignments and the pins each keeps, a pin after
// the cache freed the object, and the UTF-16 forms (names, binds and
// describes).
#include "object_fixture.h"

#include <nuv/nuv.h>
#include <nuv/nuvtest.h>

#include <functional>
#include <string>

namespace objtest {
namespace {

class RefImplTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        if (HasFatalFailure()) return;
        makePeople();
        run(conn_, "INSERT INTO people VALUES ('Ann', 42)");
        run(conn_, "INSERT INTO people VALUES ('Bob', 7)");
        conn_->commit();
    }
    // The reference of the person called name, read with SQL on c.
    kv::RefAny refOf(kv::Connection* c, const std::string& name) {
        kv::RefAny r = personRef(c, name);
        EXPECT_FALSE(r.isNull());
        return r;
    }
    // A second connection, its cache holding one object (more only while
    // they are pinned).
    void cacheOfOne() {
        conn2_ = connect();
        for (ub4 attr : {NUV_ATTR_CACHE_MAX_SIZE, NUV_ATTR_CACHE_OPT_SIZE}) {
            ub4 size = 1;
            ASSERT_EQ(NUVAttrSet(env_->getNUVEnvironment(), NUV_HTYPE_ENV, &size, 0, attr, env_->getNUVError()), 0);
        }
    }
    static Person* person(kv::PObject* o) { return static_cast<Person*>(o); }
};

TEST_F(RefImplTest, PrefetchSettingsServeTheNextPinOnlyAndAreFreedByIt) {
    kv::RefImpl r(refOf(conn_, "Ann"));
    const std::size_t components = nuvtest_live_descriptors(NUV_DTYPE_COMPLEXOBJECTCOMP);
    const std::size_t handles = nuvtest_live_handles(NUV_HTYPE_COMPLEXOBJECT);
    r.setPrefetch("PERSON_T", 1);  // no dot: no schema
    r.setPrefetch("SCOTT.PERSON_T", 2);
    r.setPrefetch("SCOTT", "PERSON_T", 3);
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_COMPLEXOBJECTCOMP), components + 3);
    EXPECT_EQ(nuvtest_live_handles(NUV_HTYPE_COMPLEXOBJECT), handles + 1) << "one handle serves every setting";
    EXPECT_EQ(kvtest::errorOf([&] { r.setPrefetch("SCOTT.", 1); }), 32159) << "an empty type part";
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_COMPLEXOBJECTCOMP), components + 3)
        << "nothing is allocated for a refused name";
    // Depth 0 is passed on as given.
    r.setPrefetch(0);
    ub4 level = 9;
    ASSERT_EQ(NUVAttrGet(r.getCor(), NUV_HTYPE_COMPLEXOBJECT, &level, nullptr, NUV_ATTR_COMPLEXOBJECT_LEVEL,
                         env_->getNUVError()),
              0);
    EXPECT_EQ(level, 0u);

    Person* ann = person(r.pin());
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->name, "Ann");
    EXPECT_EQ(r.getCor(), nullptr);
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_COMPLEXOBJECTCOMP), components);
    EXPECT_EQ(nuvtest_live_handles(NUV_HTYPE_COMPLEXOBJECT), handles);
    // A pin of the loaded object goes nowhere: a setting made now waits for
    // a pin that goes to the cache.
    r.setPrefetch(1);
    EXPECT_EQ(r.pin(), ann);
    EXPECT_NE(r.getCor(), nullptr);
    EXPECT_EQ(Person::built, 1);
}

TEST_F(RefImplTest, AnEmptyReferenceRefusesWhatNeedsOne) {
    kv::RefImpl empty;
    const std::function<void()> calls[] = {
        [&] { (void)empty.pin(); },
        [&] { empty.setLock(kv::LOCKOPT_EXCLUSIVE); },
        [&] { empty.setPrefetch("PERSON_T", 1); },
        [&] { empty.setPrefetch(1); },
        [&] { (void)empty.isClear(); },
        [&] { empty.markDelete(); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(kvtest::errorOf(calls[i]), 32126) << "call " << i;
    EXPECT_FALSE(empty == kv::RefImpl(refOf(conn_, "Ann"))) << "no connection: unequal, no exception";
    EXPECT_TRUE(empty.isEqual(nullptr));
    Person transient;
    EXPECT_EQ(kvtest::errorOf([&] { empty.assignObj(&transient); }), 32110) << "an object of no connection";
    EXPECT_EQ(kvtest::errorOf([&] { empty.assignObj(nullptr); }), 32110);
    EXPECT_EQ(kvtest::errorOf([&] { kv::RefImpl r(static_cast<kv::PObject*>(nullptr)); }), 32113);
}

// The lock option of a reference goes with its pins: a pin that locks
// without waiting is refused "resource busy" while another session holds
// the row.
TEST_F(RefImplTest, TheLockOptionGoesWithEveryPin) {
    kv::RefImpl mine(refOf(conn_, "Ann"));
    mine.setLock(kv::LOCKOPT_EXCLUSIVE_NOWAIT);
    Person* ann = person(mine.pin());
    EXPECT_TRUE(ann->isLocked());
    conn2_ = connect();
    kv::RefImpl theirs(refOf(conn2_, "Ann"));
    theirs.setLock(kv::LOCKOPT_EXCLUSIVE_NOWAIT);
    std::string message;
    EXPECT_EQ(kvtest::errorOf([&] { (void)theirs.pin(); }, &message), 40007);
    EXPECT_NE(message.find("resource busy"), std::string::npos) << message;
    kv::RefImpl plain(refOf(conn2_, "Ann"));
    EXPECT_FALSE(person(plain.pin())->isLocked()) << "without a lock option a pin takes no lock";
    // A copy takes the option with the reference.
    kv::RefImpl copy(theirs);
    conn_->commit();
    EXPECT_TRUE(person(copy.pin())->isLocked());
    conn2_->commit();
}

// Each assignment keeps the pins it should: with a cache of one object,
// an object still pinned by a reference is never freed, one no reference
// pins is.
TEST_F(RefImplTest, AssignmentsDesignateTheirNewObjectAndKeepOnePin) {
    cacheOfOne();
    kv::RefImpl a(refOf(conn2_, "Ann"));
    kv::RefImpl b(refOf(conn2_, "Bob"));
    Person* ann = person(a.pin());
    Person* bob = person(b.pin());

    // assignObj: the object's reference, pinned once more.
    kv::RefImpl c;
    c.assignObj(ann);
    EXPECT_TRUE(c == a);
    EXPECT_TRUE(c.isEqual(ann));
    EXPECT_EQ(c.pin(), ann);
    c.assignObj(bob);
    EXPECT_TRUE(c == b);
    EXPECT_EQ(c.pin(), bob);

    // setRefImpl: the reference designates the other's object from then on.
    c.setRefImpl(&a);
    EXPECT_TRUE(c == a);
    EXPECT_EQ(c.pin(), ann) << "a pin after setRefImpl gives the new reference's object";
    // ... and an empty one gives its pin back before it lets go.
    kv::RefImpl none;
    c.setRefImpl(&none);
    EXPECT_TRUE(c.isNull());

    // Only a and b pin their objects now: dropping b frees Bob, Ann stays
    // while a pins her.
    const int destroyed = Person::destroyed;
    b.setNull();
    EXPECT_EQ(Person::destroyed, destroyed + 1) << "Bob, pinned by nobody, goes";
    kv::RefImpl again(refOf(conn2_, "Ann"));
    EXPECT_EQ(again.pin(), ann);
    again.setNull();
    a.setNull();
    kv::RefImpl bobAgain(refOf(conn2_, "Bob"));
    EXPECT_EQ(person(bobAgain.pin())->name, "Bob");
    EXPECT_EQ(Person::destroyed, destroyed + 2) << "Ann, pinned by nobody, went for Bob";
}

TEST_F(RefImplTest, APinAfterTheCacheFreedTheObjectPinsItAgainOnce) {
    cacheOfOne();
    kv::RefImpl a(refOf(conn2_, "Ann"));
    kv::RefImpl b(refOf(conn2_, "Bob"));
    Person* ann = person(a.pin());
    ann->unpin(kv::PObject::UNPIN_ALL);  // the reference's pin goes too
    (void)b.pin();                        // the cache makes room for Bob
    const int destroyed = Person::destroyed;
    EXPECT_EQ(Person::built, 2);

    Person* again = person(a.pin());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Person::built, 3) << "built anew from the stored row";
    EXPECT_EQ(Person::destroyed, destroyed) << "the new object is pinned, not freed at once";
    EXPECT_EQ(again->name, "Ann");
    EXPECT_EQ(a.pin(), again);
    // Exactly one pin: dropping Bob's keeps Ann, dropping Ann's frees her.
    b.setNull();
    EXPECT_EQ(Person::destroyed, destroyed + 1);
    EXPECT_EQ(a.pin(), again);
    a.setNull();
    EXPECT_EQ(Person::destroyed, destroyed + 1) << "the cache holds one object";
    kv::RefImpl bob(refOf(conn2_, "Bob"));
    (void)bob.pin();
    EXPECT_EQ(Person::destroyed, destroyed + 2);
}

// The instance a reference pinned is freed by the cache, and the next
// instance (another row's) may take its memory: the reference must pin
// its own row again, not hand out the object that now lives there.
TEST_F(RefImplTest, APinAfterTheCacheFreedTheObjectIsOfItsOwnRow) {
    run(conn_, "INSERT INTO people VALUES ('Cid', 3)");
    conn_->commit();
    cacheOfOne();
    kv::RefImpl a(refOf(conn2_, "Ann"));
    kv::RefImpl b(refOf(conn2_, "Bob"));
    kv::RefImpl c(refOf(conn2_, "Cid"));
    person(a.pin())->unpin(kv::PObject::UNPIN_ALL);
    (void)b.pin();   // Ann's instance goes
    for (kv::RefImpl* r : {&c, &a}) {
        Person* p = person(r->pin());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, r == &a ? "Ann" : "Cid");
    }
}

TEST_F(ObjectTest, Utf16NamesPrefetchAndBindReferences) {
    makePeople();
    run(conn_, "CREATE TABLE holders (who REF person_t)");
    conn_->commit();
    kv::Environment* wide = nullptr;
    kv::Connection* c = connectWide(&wide);
    auto* p = new (c, u16("PEOPLE"), u16("PERSON_T"), u16(""), u16("SCOTT")) WidePerson();
    p->name = u"Ida";
    p->age = kv::Number(5);
    c->commit();
    kv::RefImpl r(p);
    // A reference bound with its type named in UTF-16.
    kv::Statement* s = c->createStatement(u16("INSERT INTO holders VALUES (:1)"));
    s->setRef(1, kv::RefAny(c, r.getRef()), u16("PERSON_T"), u16("SCOTT"));
    EXPECT_EQ(s->executeUpdate(), 1u);
    c->terminateStatement(s);
    c->commit();
    s = c->createStatement(u16("SELECT who FROM holders"));
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    kv::RefImpl back(rs->getRef(1));
    s->closeResultSet(rs);
    c->terminateStatement(s);
    EXPECT_TRUE(back == r);
    // Prefetch named in UTF-16: found, and freed by the pin.
    back.setPrefetch(u16("SCOTT"), u16("PERSON_T"), 1);
    EXPECT_NE(back.getCor(), nullptr);
    EXPECT_EQ(kvtest::errorOf([&] { back.setPrefetch(u16("SCOTT"), u16("NO_SUCH_T"), 1); }), 40014);
    EXPECT_EQ(back.pin(), p);
    EXPECT_EQ(back.getCor(), nullptr);
    // The type described by a UTF-16 name and through the reference: texts
    // in UTF-16.  The descriptions go before their connection does.
    {
        kv::MetaData byName = c->getMetaData(u16("PERSON_T"), kv::MetaData::PTYPE_TYPE);
        EXPECT_TRUE(byName.getUString(kv::MetaData::ATTR_134) == u"PERSON_T");
        std::vector<kv::MetaData> attrs =
            c->getMetaData(kv::RefAny(c, back.getRef())).getVector(kv::MetaData::ATTR_229);
        ASSERT_EQ(attrs.size(), 2u);
        EXPECT_TRUE(attrs[0].getUString(kv::MetaData::ATTR_4) == u"NAME");
    }
    back.setNull();
    r.setNull();
    wide->terminateConnection(c);
    kv::Environment::terminateEnvironment(wide);
}

}  // namespace
}  // namespace objtest
