// Whole vectors as collections: every element family through an IN bind
// into a table, back through a result-set column, an OUT parameter and an
// AnyData attribute, with NULL elements, empty vectors and NULL
// collections; a long vector unnested by a query; the refusals.
#include "../../types/object/object_fixture.h"

#include <kestiv/vesk/collections.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace kv = kestiv::vesk;
using kvtest::errorOf;

// Two entries are the same value: both NULL, or equal.
template <class T>
bool same(const T& a, const T& b) {
    if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return a == b;
    } else if constexpr (std::is_same_v<T, kv::BFloat> || std::is_same_v<T, kv::BDouble>) {
        return a.isNull == b.isNull && (a.isNull || a.value == b.value);
    } else if constexpr (std::is_same_v<T, kv::Bytes>) {
        if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
        if (a.length() != b.length()) return false;
        for (unsigned int i = 0; i < a.length(); ++i)
            if (a.byteAt(i) != b.byteAt(i)) return false;
        return true;
    } else {
        if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
        return a == b;
    }
}

template <class T>
void expectSame(const std::vector<T>& got, const std::vector<T>& want, const char* where) {
    ASSERT_EQ(got.size(), want.size()) << where;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], want[i])) << where << " entry " << i;
}

// The families: the element type of the SQL collection and a vector with a
// NULL element where the kind has one (plain numbers have none to write).
struct Ints {
    using T = int;
    static constexpr const char* kElem = "NUMBER";
    static std::vector<T> sample(kv::Environment*) { return {7, -2, 0, 2147483647}; }
};
struct UInts {
    using T = unsigned int;
    static constexpr const char* kElem = "NUMBER";
    static std::vector<T> sample(kv::Environment*) { return {0u, 4294967295u}; }
};
struct Doubles {
    using T = double;
    static constexpr const char* kElem = "NUMBER";
    static std::vector<T> sample(kv::Environment*) { return {1.5, -0.25, 1e100}; }
};
struct Floats {
    using T = float;
    static constexpr const char* kElem = "NUMBER";
    static std::vector<T> sample(kv::Environment*) { return {1.5f, -3.0f}; }
};
struct BFloats {
    using T = kv::BFloat;
    static constexpr const char* kElem = "BINARY_FLOAT";
    static std::vector<T> sample(kv::Environment*) { return {{1.5f, false}, {9.0f, true}, {-2.0f, false}}; }
};
struct BDoubles {
    using T = kv::BDouble;
    static constexpr const char* kElem = "BINARY_DOUBLE";
    static std::vector<T> sample(kv::Environment*) { return {{1e300, false}, {7.0, true}, {-2.5, false}}; }
};
struct Numbers {
    using T = kv::Number;
    static constexpr const char* kElem = "NUMBER";
    static std::vector<T> sample(kv::Environment*) { return {kv::Number(12.5), kv::Number(), kv::Number(-7)}; }
};
struct Dates {
    using T = kv::Date;
    static constexpr const char* kElem = "DATE";
    static std::vector<T> sample(kv::Environment* e) {
        return {kv::Date(e, 2024, 2, 29, 13, 14, 15), kv::Date(), kv::Date(e, -4000, 1, 1, 0, 0, 0)};
    }
};
struct Timestamps {
    using T = kv::Timestamp;
    static constexpr const char* kElem = "TIMESTAMP WITH TIME ZONE";
    static std::vector<T> sample(kv::Environment* e) {
        return {kv::Timestamp(e, 2023, 12, 31, 23, 59, 58, 123456789, 5, 30), kv::Timestamp()};
    }
};
struct DayIntervals {
    using T = kv::IntervalDS;
    static constexpr const char* kElem = "INTERVAL DAY TO SECOND";
    static std::vector<T> sample(kv::Environment* e) { return {kv::IntervalDS(e, 1, 2, 3, 4, 500), kv::IntervalDS()}; }
};
struct MonthIntervals {
    using T = kv::IntervalYM;
    static constexpr const char* kElem = "INTERVAL YEAR TO MONTH";
    static std::vector<T> sample(kv::Environment* e) { return {kv::IntervalYM(), kv::IntervalYM(e, -3, -4)}; }
};
struct Strings {
    using T = std::string;
    static constexpr const char* kElem = "VARCHAR2(100)";
    static std::vector<T> sample(kv::Environment*) { return {"one", "", "three \xc3\xa9"}; }
};
struct Raws {
    using T = kv::Bytes;
    static constexpr const char* kElem = "RAW(16)";
    static std::vector<T> sample(kv::Environment*) {
        unsigned char b[] = {0, 1, 255};
        return {kv::Bytes(b, 3), kv::Bytes(), kv::Bytes(b, 0)};
    }
};

// An object type H_T with one collection attribute, to carry a vector in
// and out of an AnyData.
template <class F>
class Holder : public kv::PObject {
public:
    std::vector<typename F::T> v;
    Holder() = default;
    explicit Holder(void* ctx) : kv::PObject(ctx) {}
    static void* readSQL(void* ctx) {
        auto* h = new (ctx) Holder(ctx);
        kv::AnyData stream(ctx);
        h->readObjectAttributes(stream);
        return h;
    }
    void readObjectAttributes(kv::AnyData& stream) override {
        if constexpr (requires(kv::AnyData& a, std::vector<typename F::T>& x) { kv::getVector(a, x); })
            kv::getVector(stream, v);
    }
    void writeObjectAttributes(kv::AnyData& stream) override {
        if constexpr (requires(kv::AnyData& a, const std::vector<typename F::T>& x) { kv::setVector(a, x); })
            kv::setVector(stream, v);
    }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& schemaLen, void** type,
                           unsigned int& typeLen) override {
        PObject::getSQLTypeName(env, readSQL, schema, schemaLen, type, typeLen);
    }
    std::string getSQLTypeName() const override { return "SCOTT.H_T"; }
};

template <class F>
struct VectorTest : objtest::ObjectTest {
    using T = typename F::T;
    kv::Statement* make(const std::string& sql) { return conn_->createStatement(sql); }
    void done(kv::Statement* s) { conn_->terminateStatement(s); }
};

using Families = ::testing::Types<Ints, UInts, Doubles, Floats, BFloats, BDoubles, Numbers, Dates, Timestamps,
                                  DayIntervals, MonthIntervals, Strings, Raws>;
TYPED_TEST_SUITE(VectorTest, Families);

TYPED_TEST(VectorTest, RoundTripsThroughTablesOutParametersAndAnyData) {
    using T = typename TypeParam::T;
    const std::vector<T> sample = TypeParam::sample(this->env_);
    const std::vector<T> empty;
    this->run(this->conn_, std::string("CREATE TYPE c_t AS TABLE OF ") + TypeParam::kElem);
    this->run(this->conn_, "CREATE TABLE t (id INTEGER, c c_t)");

    // IN: a vector, an empty vector, a NULL collection.
    kv::Statement* s = this->make("INSERT INTO t VALUES (:1, :2)");
    s->setInt(1, 1);
    kv::setVector(s, 2, sample, "C_T");
    s->executeUpdate();
    s->setInt(1, 2);
    kv::setVector(s, 2, empty, std::string("SCOTT"), std::string("C_T"));
    s->executeUpdate();
    s->setInt(1, 3);
    s->setNull(2, kv::TYPE_COLLECTION, std::string("C_T"), std::string(""));
    s->executeUpdate();
    this->done(s);
    EXPECT_EQ(this->value(this->conn_, "SELECT COUNT(*) FROM t WHERE c IS NULL"), "1") << "empty is not NULL";

    // Result-set column.
    s = this->make("SELECT c FROM t ORDER BY id");
    kv::ResultSet* rs = s->executeQuery();
    std::vector<T> got = sample;
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    kv::getVector(rs, 1, got);
    expectSame(got, sample, "column");
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    kv::getVector(rs, 1, got);
    EXPECT_TRUE(got.empty());
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    got = sample;
    kv::getVector(rs, 1, got);
    EXPECT_TRUE(got.empty()) << "a NULL collection reads as no entries";
    s->closeResultSet(rs);
    this->done(s);

    // OUT: an IN collection copied to an OUT one, and a stored one selected
    // into an OUT bind.
    s = this->make("BEGIN :1 := :2; END;");
    s->registerOutParam(1, kv::TYPE_COLLECTION, 0, "C_T");
    kv::setVector(s, 2, sample, std::string("SCOTT"), std::string("C_T"));
    s->execute();
    got.clear();
    kv::getVector(s, 1, got);
    expectSame(got, sample, "out");
    this->done(s);
    s = this->make("BEGIN :1 := (SELECT c FROM t WHERE id = 2); END;");
    s->registerOutParam(1, kv::TYPE_COLLECTION, 0, "C_T");
    s->execute();
    got = sample;
    kv::getVector(s, 1, got);
    EXPECT_TRUE(got.empty());
    this->done(s);

    // AnyData attribute (the kinds that have AnyData members).
    if constexpr (requires(kv::AnyData& a, std::vector<T>& x) { kv::getVector(a, x); }) {
        this->run(this->conn_, "CREATE TYPE h_t AS OBJECT (c c_t)");
        this->run(this->conn_, "CREATE TABLE hs (id INTEGER, h h_t)");
        this->env_->getMap()->put("SCOTT", "H_T", Holder<TypeParam>::readSQL,
                                  kv::PObject::writeFunction<Holder<TypeParam>>);
        Holder<TypeParam> full, none;
        full.v = sample;
        s = this->make("INSERT INTO hs VALUES (:1, :2)");
        s->setInt(1, 1);
        s->setObject(2, &full);
        s->executeUpdate();
        s->setInt(1, 2);
        s->setObject(2, &none);
        s->executeUpdate();
        this->done(s);
        s = this->make("SELECT h FROM hs ORDER BY id");
        rs = s->executeQuery();
        ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
        auto* h = static_cast<Holder<TypeParam>*>(rs->getObject(1));
        ASSERT_NE(h, nullptr);
        expectSame(h->v, sample, "anydata");
        delete h;
        ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
        h = static_cast<Holder<TypeParam>*>(rs->getObject(1));
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(h->v.empty());
        delete h;
        s->closeResultSet(rs);
        this->done(s);
        EXPECT_EQ(this->value(this->conn_, "SELECT COUNT(*) FROM hs x WHERE x.h IS NOT NULL"), "2");
    }
}

using CollectionTest = objtest::ObjectTest;

TEST_F(CollectionTest, AHundredThousandIntegersBoundOnceServeTableQueries) {
    run(conn_, "CREATE TYPE ints_t AS TABLE OF NUMBER");
    run(conn_, "CREATE TABLE t (x INTEGER)");
    std::vector<int> v(100000);
    for (int i = 0; i < 100000; ++i) v[i] = i * 3;
    kv::Statement* s = conn_->createStatement("INSERT INTO t SELECT column_value FROM TABLE(:1)");
    kv::setVector(s, 1, v, "INTS_T");
    EXPECT_EQ(s->executeUpdate(), 100000u);
    conn_->terminateStatement(s);
    s = conn_->createStatement(
        "SELECT COUNT(*), SUM(x) FROM t WHERE x IN (SELECT column_value FROM TABLE(:1)) AND MOD(x, 2) = 0");
    kv::setVector(s, 1, v, "INTS_T");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_EQ(rs->getInt(1), 50000);
    EXPECT_EQ(rs->getString(2), "7499850000");
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

TEST_F(CollectionTest, BadInputEndsInAClearException) {
    run(conn_, "CREATE TYPE ints_t AS TABLE OF NUMBER");
    run(conn_, "CREATE TYPE strs_t AS TABLE OF VARCHAR2(10)");
    run(conn_, "CREATE TYPE two_t AS VARRAY(2) OF NUMBER");
    run(conn_, "CREATE TYPE point_t AS OBJECT (x NUMBER)");
    run(conn_, "CREATE TABLE t (c ints_t)");
    std::string message;
    auto failure = [&](auto&& f) { return errorOf(f, &message); };
    kv::Statement* s = conn_->createStatement("INSERT INTO t VALUES (:1)");
    const std::vector<int> three{1, 2, 3};

    s->setInt(1, 5);
    EXPECT_EQ(failure([&] { kv::setVector(s, 1, three, "INTS_T"); }), 32131) << "bound with another type";
    conn_->terminateStatement(s);
    s = conn_->createStatement("INSERT INTO t VALUES (:1)");
    EXPECT_EQ(failure([&] { kv::setVector(s, 1, three, "POINT_T"); }), 40062);
    EXPECT_NE(message.find("not a collection"), std::string::npos) << message;
    EXPECT_EQ(failure([&] { kv::setVector(s, 1, three, "STRS_T"); }), 40062) << "elements of the wrong kind";
    EXPECT_NE(message.find("VARCHAR2 elements, not NUMBER"), std::string::npos) << message;
    EXPECT_NE(failure([&] { s->executeUpdate(); }), 0) << "a failed build is not sent";
    EXPECT_NE(message.find("not finished"), std::string::npos) << message;
    EXPECT_EQ(failure([&] { kv::setVector(s, 1, three, "TWO_T"); }), 40062);
    EXPECT_NE(message.find("at most 2 elements"), std::string::npos) << message;
    EXPECT_EQ(failure([&] { kv::setVector(s, 0, three, "INTS_T"); }), 32109);
    EXPECT_EQ(failure([&] { kv::setVector(s, 2, three, "INTS_T"); }), 32109);
    conn_->terminateStatement(s);

    s = conn_->createStatement("BEGIN :1 := :2; END;");
    EXPECT_EQ(failure([&] { kv::setVector(s, 1, std::vector<std::string>{std::string(65536, 'x')}, "STRS_T"); }),
              40062);
    EXPECT_NE(message.find("65535"), std::string::npos) << message;
    EXPECT_EQ(failure([&] {
                  kv::setVector(s, 1, std::vector<kv::UString>{kv::UString(32768, u'x')}, std::string(""),
                                std::string("STRS_T"));
              }),
              40062);
    std::vector<int> out{9};
    EXPECT_EQ(failure([&] { kv::getVector(s, 2, out); }), 32141) << "never bound as a collection";
    EXPECT_EQ(out, std::vector<int>{9});
    conn_->terminateStatement(s);

    s = conn_->createStatement("SELECT 1, c FROM t");
    run(conn_, "INSERT INTO t VALUES (NULL)");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_EQ(failure([&] { kv::getVector(rs, 1, out); }), 1460) << "not a named type";
    EXPECT_EQ(failure([&] { kv::getVector(rs, 3, out); }), 32109);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);

    // A damaged stored collection.
    run(conn_, "DELETE FROM t");
    run(conn_, "INSERT INTO t VALUES (x'CB01007A')");
    s = conn_->createStatement("SELECT c FROM t");
    EXPECT_EQ(failure([&] {
                  kv::ResultSet* r = s->executeQuery();
                  r->next();
              }),
              40062);
    EXPECT_NE(message.find("corrupted"), std::string::npos) << message;
    conn_->terminateStatement(s);

    // A stored collection whose item count (header bytes 14 to 17) claims
    // more items than its bytes hold: refused before room is made for them.
    for (const char* count : {"FFFFFFFF", "08000000", "00000004"}) {
        run(conn_, "DELETE FROM t");
        s = conn_->createStatement("INSERT INTO t VALUES (:1)");
        kv::setVector(s, 1, three, "INTS_T");
        s->executeUpdate();
        conn_->terminateStatement(s);
        std::string bytes = value(conn_, "SELECT hex(c) FROM t");
        ASSERT_GT(bytes.size(), 34u);
        bytes.replace(26, 8, count);
        run(conn_, "UPDATE t SET c = x'" + bytes + "'");
        s = conn_->createStatement("SELECT c FROM t");
        kv::ResultSet* r = s->executeQuery();
        std::vector<int> got;
        EXPECT_EQ(failure([&] {
                      r->next();
                      kv::getVector(r, 1, got);
                  }),
                  40062)
            << count;
        EXPECT_NE(message.find("corrupted"), std::string::npos) << count << ": " << message;
        s->closeResultSet(r);
        conn_->terminateStatement(s);
    }

    // An environment without a type map.
    kv::Environment* plain = kv::Environment::createEnvironment();
    kv::Connection* c = plain->createConnection(user_, password_, db_);
    s = c->createStatement("INSERT INTO t VALUES (:1)");
    EXPECT_EQ(failure([&] { kv::setVector(s, 1, three, "INTS_T"); }), 21301);
    c->terminateStatement(s);
    plain->terminateConnection(c);
    kv::Environment::terminateEnvironment(plain);
}

TEST_F(CollectionTest, ASetNullBeforeSetVectorStillSendsTheCollection) {
    run(conn_, "CREATE TYPE ints_t AS TABLE OF NUMBER");
    run(conn_, "CREATE TABLE t (c ints_t)");
    kv::Statement* s = conn_->createStatement("INSERT INTO t VALUES (:1)");
    s->setNull(1, kv::TYPE_COLLECTION, std::string("INTS_T"), std::string(""));
    kv::setVector(s, 1, std::vector<int>{4, 5}, "INTS_T");
    kv::setVector(s, 1, std::vector<int>{6}, "INTS_T");
    s->executeUpdate();
    conn_->terminateStatement(s);
    EXPECT_EQ(value(conn_, "SELECT SUM(x.column_value) FROM t, TABLE(t.c) x"), "6")
        << "the second vector replaces the first; the row is not NULL";
}

}  // namespace
