// The type map: registration names, lookups of read and write functions
// and the reverse entry, and the length limit of the context store's keys.
#include "object_fixture.h"

namespace objtest {
namespace {

// Registers functions in the type map of an object-mode environment and looks them up again by
// schema and type, or by function for the reverse entry. The three functions do no work: the tests
// compare their addresses. Each test gets an environment of its own, so registrations do not carry
// over, and a failed lookup shows as an exception whose number the test compares.
void* readA(void*) { return nullptr; }
void* readB(void*) { return nullptr; }
void writeA(void*, void*) {}

struct TypeMapTest : ::testing::Test {
    kv::Environment* env = nullptr;
    void SetUp() override {
        env = kv::Environment::createEnvironment(kv::Environment::OBJECT);
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override {
        kv::Environment::terminateEnvironment(env);
        // Comes after the termination, so that what the environment releases then is already gone
        // when the ledger is read.
        EXPECT_TRUE(kvtest::ledgerEmpty());
    }
    void* read(const std::string& schema, const std::string& type) {
        void* f = nullptr;
        env->getMap()->getReadSQL(const_cast<char*>(schema.data()), static_cast<unsigned>(schema.size()),
                                  const_cast<char*>(type.data()), static_cast<unsigned>(type.size()), &f);
        return f;
    }
    void* write(const std::string& schema, const std::string& type) {
        void* f = nullptr;
        env->getMap()->getWriteSQL(const_cast<char*>(schema.data()), static_cast<unsigned>(schema.size()),
                                   const_cast<char*>(type.data()), static_cast<unsigned>(type.size()), &f);
        return f;
    }
};

TEST_F(TypeMapTest, QualifiedNamesSplitAtTheirFirstDot) {
    kv::Map* map = env->getMap();
    map->put("S.T.U", readA, writeA);
    map->put("WHOLE", readB, writeA);
    map->put("END.", readA, writeA);
    EXPECT_EQ(read("S", "T.U"), reinterpret_cast<void*>(readA));
    // A name without a dot serves as both schema and type; a dot at the end leaves an empty type.
    EXPECT_EQ(read("WHOLE", "WHOLE"), reinterpret_cast<void*>(readB));
    EXPECT_EQ(read("END", ""), reinterpret_cast<void*>(readA));
    EXPECT_EQ(write("S", "T.U"), reinterpret_cast<void*>(writeA));
    EXPECT_EQ(errorOf([&] { (void)read("S", "T"); }), 32162);

    void* schema = nullptr;
    void* type = nullptr;
    unsigned int schemaLen = 0, typeLen = 0;
    Person p;
    // readB went in under one name, so the reverse entry has one answer; readA was put twice.
    p.PObject::getSQLTypeName(env, readB, &schema, schemaLen, &type, typeLen);
    EXPECT_EQ(std::string(static_cast<char*>(type), typeLen), "WHOLE");
    EXPECT_EQ(errorOf([&] { p.PObject::getSQLTypeName(env, Person::readSQL, &schema, schemaLen, &type, typeLen); }), 32162);
}

TEST_F(TypeMapTest, KeysLongerThanTheContextStoreTakesAreRefused) {
    // schema "." type "_UNPICKLE" must fit 255 bytes: 1 + 1 + 244 + 9.
    const std::string fits(244, 'T'), over(245, 'T');
    env->getMap()->put("S", fits, readA, writeA);
    EXPECT_EQ(read("S", fits), reinterpret_cast<void*>(readA));
    EXPECT_EQ(errorOf([&] { env->getMap()->put("S", over, readA, writeA); }), 3137);
    EXPECT_EQ(errorOf([&] { (void)read("S", over); }), 3137);
    // The write key takes 1 + 1 + 245 + 7 = 254 bytes, so the lookup runs, and finding nothing
    // shows that the refused put left no write entry. Three more letters make 257.
    EXPECT_EQ(errorOf([&] { (void)write("S", over); }), 32162) << "the write key is two bytes shorter";
    EXPECT_EQ(errorOf([&] { (void)write("S", over + "TTT"); }), 3137);
}

TEST_F(TypeMapTest, EnvironmentsWithoutObjectModeHaveNoMap) {
    kv::Environment* plain = kv::Environment::createEnvironment(kv::Environment::MODE_THREADED);
    EXPECT_EQ(errorOf([&] { (void)plain->getMap(); }), 21301);
    kv::Environment::terminateEnvironment(plain);
}

}  // namespace
}  // namespace objtest
