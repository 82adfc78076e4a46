// The life of an application type: persistent objects made, committed,
// pinned by reference from another connection, modified, locked from two
// sessions, deleted and rolled back, with the cache's callbacks at their
// moments.
#include "object_fixture.h"

#include <nuv/nuv.h>

#include <thread>

namespace objtest {
namespace {

TEST_F(ObjectTest, PersistentObjectsLiveThroughCommitPinModifyDeleteAndRollback) {
    makePeople();
    Person* ann = newPerson(conn_, "Ann", 42);
    Person* bob = newPerson(conn_, "Bob", 7);
    kv::RefAny annRef = ann->getRef();
    EXPECT_EQ(value(conn_, "SELECT count(*) FROM people"), "2") << "SQL on the session writes new objects first";
    conn_->commit();
    EXPECT_EQ(kvtest::countFrom(db_, "people"), 2) << "committed: the rows are in the file";

    // Another connection pins Ann by a reference made with SQL; the read
    // function builds its own object there.
    conn2_ = connect();
    kv::Ref<Person> ref(personRef(conn2_, "Ann"));
    ASSERT_FALSE(ref.isNull());
    EXPECT_TRUE(ref == kv::RefAny(ref)) << "a reference equals itself";
    EXPECT_EQ(ref->name, "Ann");
    EXPECT_EQ(ref->age, kv::Number(42));
    EXPECT_EQ(Person::built, 1);
    EXPECT_EQ(ref.ptr(), ref.ptr()) << "a loaded object is pinned once and handed out again";
    EXPECT_EQ(Person::built, 1);

    // Modified there and committed: the first connection reads the change.
    ref->age = kv::Number(43);
    ref->markModified();
    conn2_->commit();
    EXPECT_EQ(value(conn_, "SELECT age FROM people WHERE name = 'Ann'"), "43");

    // Two sessions lock one object: without waiting the second is refused
    // "resource busy" until the first commits.
    ref->lock();
    EXPECT_TRUE(ref->isLocked());
    kv::Ref<Person> annHere(annRef);
    std::string message;
    EXPECT_EQ(errorOf([&] { annHere->lock(kv::PObject::LOCK_NOWAIT); }, &message), 40007);
    EXPECT_NE(message.find("resource busy"), std::string::npos) << message;
    conn2_->commit();
    EXPECT_EQ(errorOf([&] { annHere->lock(kv::PObject::LOCK_NOWAIT); }), 0);
    conn_->rollback();

    // Rolled back: a change made in the transaction is refreshed away (the
    // application object goes through the refresh callback), and the next
    // pin reads the stored row.
    bob->age = kv::Number(8);
    bob->markModified();
    kv::Ref<Person> bobRef(bob->getRef());
    int destroyedBefore = Person::destroyed;
    conn_->rollback();
    EXPECT_EQ(Person::destroyed, destroyedBefore + 1) << "refresh deletes the application object";
    EXPECT_EQ(bobRef->age, kv::Number(7));

    // Deleted and committed: the row is gone and a reference to it dangles.
    ref->markDelete();
    conn2_->commit();
    EXPECT_EQ(kvtest::countFrom(db_, "people"), 1);
    kv::Connection* conn3 = connect();
    kv::Ref<Person> stale(kv::RefAny(conn3, ref.getRef()));
    EXPECT_EQ(errorOf([&] { (void)stale.ptr(); }, &message), 40061);
    EXPECT_NE(message.find("dangling"), std::string::npos) << message;
    stale.setNull();
    env_->terminateConnection(conn3);

    // Ending the sessions destroys what the caches hold through the destroy
    // callback; the ledger check of the fixture shows nothing is left.
    ann = bob = nullptr;
}

TEST_F(ObjectTest, FlushWritesMarkedObjectsAndTheCacheKeepsItsSizes) {
    makePeople();
    Person* p = newPerson(conn_, "Cid", 30);
    p->flush();
    EXPECT_EQ(value(conn_, "SELECT age FROM people WHERE name = 'Cid'"), "30");
    p->age = kv::Number(31);
    p->markModified();
    conn_->flushCache();
    EXPECT_EQ(value(conn_, "SELECT age FROM people"), "31");
    p->unmark();
    conn_->commit();

    // Beyond the maximum size, unpinned and unmarked objects are freed down
    // to the optimal size, through the destroy callback.
    for (int i = 0; i < 4; ++i) run(conn_, "INSERT INTO people VALUES ('n" + std::to_string(i) + "', " + std::to_string(i) + ")");
    conn_->commit();
    for (auto [attr, size] : {std::pair<ub4, ub4>{NUV_ATTR_CACHE_MAX_SIZE, 3}, {NUV_ATTR_CACHE_OPT_SIZE, 2}})
        ASSERT_EQ(NUVAttrSet(env_->getNUVEnvironment(), NUV_HTYPE_ENV, &size, 0, attr, env_->getNUVError()), 0);
    int destroyedBefore = Person::destroyed;
    kv::Statement* s = conn_->createStatement("SELECT REF(p) FROM people p");
    kv::ResultSet* rs = s->executeQuery();
    int pinned = 0;
    while (rs->next() == kv::ResultSet::ROW_READY) {
        kv::Ref<Person> r(rs->getRef(1));
        (void)r->name;
        r.unpin();
        ++pinned;
    }
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
    EXPECT_EQ(pinned, 5);
    EXPECT_GE(Person::destroyed - destroyedBefore, 2) << "the cache stayed within its maximum";
}

TEST_F(ObjectTest, BadInputEndsInAClearErrorAndWritesNothing) {
    makePeople();
    struct Case {
        const char* what;
        std::function<void()> fn;
        int number;
    } cases[] = {
        {"an unregistered type",
         [&] {
             run(conn_, "CREATE TYPE other_t AS OBJECT (a NUMBER)");
             run(conn_, "CREATE TABLE others OF other_t");
             (void)new (conn_, "OTHERS", "OTHER_T") Person();
         },
         32162},
        {"a type name of 256 bytes",
         [&] { env_->getMap()->put("SCOTT", std::string(256, 'T'), Person::readSQL, nullptr); }, 3137},
        {"a table that is not an object table", [&] { (void)new (conn_, "NUV_TYPES", "PERSON_T") Person(); }, 40002},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.fn), c.number) << c.what;
    conn_->rollback();
    EXPECT_EQ(kvtest::countFrom(db_, "people"), 0);
}

// PERSON_T written with the attributes in the wrong order (a text where
// the number stands).
class Jumbled : public Person {
public:
    using Person::Person;
    void writeObjectAttributes(kv::AnyData& stream) override {
        stream.setNumber(age);
        stream.setString(name);
    }
};

TEST_F(ObjectTest, AFailingWriteFunctionStopsTheCommitAndWritesNothing) {
    makePeople();
    Person* p = new (conn_, "PEOPLE", "PERSON_T") Jumbled();
    p->name = "Dee";
    p->age = kv::Number(5);
    std::string message;
    EXPECT_EQ(errorOf([&] { conn_->commit(); }, &message), 40062);
    EXPECT_NE(message.find("attribute NAME"), std::string::npos) << message;
    EXPECT_EQ(kvtest::countFrom(db_, "people"), 0);
    // The object stays marked; unmarked, the commit goes through.
    p->unmark();
    conn_->commit();
    EXPECT_EQ(kvtest::countFrom(db_, "people"), 0);
}

TEST_F(ObjectTest, ASecondSessionsLockWaitsForTheFirstToCommit) {
    makePeople();
    newPerson(conn_, "Eve", 1);
    conn_->commit();
    kv::RefAny ref = kv::RefAny(conn_, nullptr, false);
    kv::Statement* s = conn_->createStatement("SELECT REF(p) FROM people p");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    kv::Ref<Person> mine(rs->getRef(1));
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
    mine->lock();
    conn2_ = connect();
    kv::Ref<Person> theirs(kv::RefAny(conn2_, mine.getRef()));
    s = conn2_->createStatement("SELECT REF(p) FROM people p");
    rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    theirs = rs->getRef(1);
    s->closeResultSet(rs);
    conn2_->terminateStatement(s);
    Person* other = theirs.ptr();
    bool locked = false;
    std::thread waiter([&] {
        other->lock();
        locked = true;
        conn2_->commit();
    });
    // The waiter holds on until this session's commit releases the row.
    conn_->commit();
    waiter.join();
    EXPECT_TRUE(locked);
}

// A changed object pinned in a transaction that has only read is written
// at the commit; while another session holds the write lock, the write
// waits for it as a statement's would instead of failing at once.
TEST_F(ObjectTest, WritingAChangedObjectWaitsForAnotherSessionsWrite) {
    makePeople();
    newPerson(conn_, "Ann", 42);
    conn_->commit();
    conn2_ = connect();
    kv::Ref<Person> ann(personRef(conn2_, "Ann"));
    ASSERT_FALSE(ann.isNull());
    ann->age = kv::Number(43);
    ann->markModified();

    run(conn_, "UPDATE people SET age = age WHERE name = 'nobody'");   // holds the write lock
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        conn_->commit();
    });
    EXPECT_EQ(errorOf([&] { conn2_->commit(); }), 0);
    other.join();
    EXPECT_EQ(value(conn_, "SELECT age FROM people WHERE name = 'Ann'"), "43");
}

TEST_F(ObjectTest, ReferencesToADroppedTableDangle) {
    makePeople();
    kv::RefAny ref = newPerson(conn_, "Fay", 2)->getRef();
    conn_->commit();
    conn2_ = connect();
    run(conn2_, "DROP TABLE people");
    conn2_->commit();
    kv::Connection* conn3 = connect();
    kv::Ref<Person> r(kv::RefAny(conn3, ref.getRef()));
    EXPECT_EQ(errorOf([&] { (void)r.ptr(); }), 40061);
    r.setNull();
    env_->terminateConnection(conn3);
}

TEST_F(ObjectTest, TransientObjectsHaveNoCacheState) {
    Person local;
    Person* heap = new Person();
    for (Person* p : {&local, heap}) {
        EXPECT_EQ(p->getConnection(), nullptr);
        EXPECT_EQ(errorOf([&] { p->flush(); }), 32100);
        EXPECT_EQ(errorOf([&] { (void)p->getRef(); }), 32100);
    }
    Person copy(local);
    EXPECT_FALSE(copy.isNull());
    copy.setNull();
    Person other;
    other = copy;
    EXPECT_TRUE(other.isNull()) << "assignment from a null object makes it null";
    delete heap;
}

}  // namespace
}  // namespace objtest
