// An application type as an application writes one (a class derived from
// PObject with its read and write functions), and a fixture with an
// environment in object mode over a database file with the user SCOTT.
#pragma once

#include <kestiv/vesk/vesk.h>

#include "support/db_fixture.h"
#include "support/sql_error.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace objtest {

namespace kv = kestiv::vesk;
using kvtest::errorOf;

// The read function of an application type T, as applications write it:
// the object made in the cache's memory from the context, its attributes
// read in the type's order.
template <class T>
void* readObject(void* ctx) {
    T* t = new (ctx) T(ctx);
    kv::AnyData stream(ctx);
    t->readObjectAttributes(stream);
    return t;
}

// PERSON_T (name VARCHAR2(30), age NUMBER); counts what the cache does to
// its objects.
class Person : public kv::PObject {
public:
    std::string name;
    kv::Number age;

    static inline int built = 0;      // by the read function
    static inline int destroyed = 0;  // destructor calls

    Person() = default;
    explicit Person(void* ctx) : kv::PObject(ctx) {}
    ~Person() override { ++destroyed; }

    static void* readSQL(void* ctx) {
        Person* p = new (ctx) Person(ctx);
        kv::AnyData stream(ctx);
        p->readObjectAttributes(stream);
        ++built;
        return p;
    }
    void readObjectAttributes(kv::AnyData& stream) override {
        name = stream.getString();
        age = stream.getNumber();
    }
    void writeObjectAttributes(kv::AnyData& stream) override {
        stream.setString(name);
        stream.setNumber(age);
    }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& schemaLen, void** type,
                           unsigned int& typeLen) override {
        PObject::getSQLTypeName(env, readSQL, schema, schemaLen, type, typeLen);
    }
    std::string getSQLTypeName() const override { return "SCOTT.PERSON_T"; }
};

// PERSON_T read and written with UTF-16 text, in an environment whose text
// is UTF-16.
class WidePerson : public kv::PObject {
public:
    kv::UString name;
    kv::Number age;
    WidePerson() = default;
    explicit WidePerson(void* ctx) : kv::PObject(ctx) {}
    static void* readSQL(void* ctx) {
        WidePerson* p = new (ctx) WidePerson(ctx);
        kv::AnyData stream(ctx);
        p->readObjectAttributes(stream);
        return p;
    }
    void readObjectAttributes(kv::AnyData& s) override {
        name = s.getUString();
        age = s.getNumber();
    }
    void writeObjectAttributes(kv::AnyData& s) override {
        s.setUString(name);
        s.setNumber(age);
    }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& sl, void** type,
                           unsigned int& tl) override {
        PObject::getSQLTypeName(env, readSQL, schema, sl, type, tl);
    }
    std::string getSQLTypeName() const override { return "SCOTT.PERSON_T"; }
};

inline kv::UString u16(const std::string& s) { return kv::UString(s.begin(), s.end()); }

// A reference to the person of that name in PEOPLE, read with SQL on c; null
// when there is none.
inline kv::RefAny personRef(kv::Connection* c, const std::string& name) {
    kv::Statement* s = c->createStatement("SELECT REF(p) FROM people p WHERE p.name = :1");
    s->setString(1, name);
    kv::ResultSet* rs = s->executeQuery();
    kv::RefAny r;
    if (rs->next() == kv::ResultSet::ROW_READY) r = rs->getRef(1);
    s->closeResultSet(rs);
    c->terminateStatement(s);
    return r;
}

class ObjectTest : public kvtest::DatabaseTest {
protected:
    ObjectTest() : DatabaseTest("kvobj", "SCOTT", "SCOTT") {}
    // Over a memory database without users (types in the empty schema).
    explicit ObjectTest(std::string memoryPrefix) : DatabaseTest(std::move(memoryPrefix)) {}

    void SetUp() override {
        DatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        Person::built = Person::destroyed = 0;
        env_ = kv::Environment::createEnvironment(kv::Environment::OBJECT);
        ASSERT_NE(env_, nullptr);
        conn_ = connect();
    }
    void TearDown() override {
        for (kv::Connection* c : {conn2_, conn_})
            if (c) env_->terminateConnection(c);
        if (env_) kv::Environment::terminateEnvironment(env_);
        EXPECT_TRUE(kvtest::ledgerEmpty());
        DatabaseTest::TearDown();
    }

    kv::Connection* connect() { return env_->createConnection(user_, password_, db_); }

    // An environment whose text is UTF-16, in object mode, with PERSON_T
    // registered for WidePerson, and a connection of it.
    kv::Connection* connectWide(kv::Environment** wide) {
        *wide = kv::Environment::createEnvironment("VESKUTF16", "VESKUTF16", kv::Environment::OBJECT);
        (*wide)->getMap()->putUTF16("SCOTT", "PERSON_T", WidePerson::readSQL, kv::PObject::writeFunction<WidePerson>);
        return (*wide)->createConnection(u16(user_), u16(password_), u16(db_));
    }

    void run(kv::Connection* c, const std::string& sql) {
        kv::Statement* s = c->createStatement(sql);
        try {
            s->execute();
        } catch (...) {
            c->terminateStatement(s);
            throw;
        }
        c->terminateStatement(s);
    }
    // The first column of a one-row query as text ("NULL" for null).
    std::string value(kv::Connection* c, const std::string& sql) {
        kv::Statement* s = c->createStatement(sql);
        kv::ResultSet* rs = s->executeQuery();
        std::string v = rs->next() == kv::ResultSet::NO_MORE_ROWS ? "no row" : rs->isNull(1) ? "NULL" : rs->getString(1);
        s->closeResultSet(rs);
        c->terminateStatement(s);
        return v;
    }

    // Rows (1, objects[0]), (2, objects[1]), ... of table (id, object).
    void insertObjects(kv::Connection* c, const std::string& table, std::initializer_list<const kv::PObject*> objects) {
        kv::Statement* s = c->createStatement("INSERT INTO " + table + " VALUES (:1, :2)");
        int id = 0;
        for (const kv::PObject* o : objects) {
            s->setInt(1, ++id);
            s->setObject(2, const_cast<kv::PObject*>(o));
            s->executeUpdate();
        }
        c->terminateStatement(s);
    }

    // PERSON_T and its object table PEOPLE, registered in the type map.
    void makePeople() {
        run(conn_, "CREATE TYPE person_t AS OBJECT (name VARCHAR2(30), age NUMBER)");
        run(conn_, "CREATE TABLE people OF person_t");
        conn_->commit();
        env_->getMap()->put("SCOTT", "PERSON_T", Person::readSQL, kv::PObject::writeFunction<Person>);
    }
    Person* newPerson(kv::Connection* c, const std::string& name, int age) {
        Person* p = new (c, "PEOPLE", "PERSON_T") Person();
        p->name = name;
        p->age = kv::Number(age);
        return p;
    }

    kv::Environment* env_ = nullptr;
    kv::Connection* conn_ = nullptr;
    kv::Connection* conn2_ = nullptr;
};

}  // namespace objtest
