// fuzz_value_codec - values stored in columns as they stand, read back.
// Input: one byte that picks a column, then the bytes stored in it.  A
// collection column takes them as its serialised value, read whole as a
// vector of its element kind (each element used) and unnested with TABLE()
// (each element as text); the collections cover every element kind of the
// value form and an object type holding each of them and a nested
// collection.  A scalar column takes them as text, read with its kind's
// getter and as text.  Every failure must be an SQLException; the input
// must leave nothing live.
#include "fuzz_support.h"

#include <kestiv/vesk/collections.h>

#include <cstdint>

using namespace kvfuzz;

namespace {

kv::Environment* g_env = nullptr;

void use(const kv::Number& n) {
    if (!n.isNull()) (void)n.toText(g_env, "TM9", "");
}
void use(const kv::Date& d) {
    if (!d.isNull()) (void)d.toText("SYYYY-MM-DD HH24:MI:SS", "");
}
void use(const kv::Timestamp& t) {
    if (!t.isNull()) (void)t.toText("SYYYY-MM-DD HH24:MI:SS.FF TZH:TZM", 9, "");
}
void use(const kv::IntervalDS& i) {
    if (!i.isNull()) (void)i.toText(9, 9, "");
}
void use(const kv::IntervalYM& i) {
    if (!i.isNull()) (void)i.toText(9, "");
}
template <class T>
void use(const T&) {}

// The column read whole into a vector of its element kind.
template <class T>
void asVector(kv::ResultSet* rs) {
    std::vector<T> v;
    kv::getVector(rs, 1, v);
    for (const T& e : v) {
        try {
            use(e);
        } catch (const kv::SQLException&) {
            // An element with no text form is refused for that element.
        }
    }
}
void asValue(kv::ResultSet* rs) { (void)rs->isNull(1); }

// A scalar column read with its kind's getter, then as text.
template <class T, T (kv::ResultSet::*Get)(unsigned int)>
void asScalar(kv::ResultSet* rs) {
    try {
        use((rs->*Get)(1));
    } catch (const kv::SQLException&) {
    }
    (void)rs->getString(1);
}

// The columns in the input's first byte's order: a collection type's
// statement and its reader, or a scalar column's type (no statement) and
// its reader.  The object type's attributes hold every kind.
struct Column {
    const char* type;
    const char* scalar;
    void (*read)(kv::ResultSet*);
};
const Column kColumns[] = {
    {"CREATE TYPE c0 AS TABLE OF NUMBER", nullptr, asVector<kv::Number>},
    {"CREATE TYPE c1 AS VARRAY(4) OF VARCHAR2(10)", nullptr, asVector<std::string>},
    {"CREATE TYPE c2 AS TABLE OF DATE", nullptr, asVector<kv::Date>},
    {"CREATE TYPE c3 AS TABLE OF TIMESTAMP WITH TIME ZONE", nullptr, asVector<kv::Timestamp>},
    {"CREATE TYPE c4 AS TABLE OF INTERVAL DAY TO SECOND", nullptr, asVector<kv::IntervalDS>},
    {"CREATE TYPE c5 AS TABLE OF INTERVAL YEAR TO MONTH", nullptr, asVector<kv::IntervalYM>},
    {"CREATE TYPE c6 AS TABLE OF BINARY_DOUBLE", nullptr, asVector<kv::BDouble>},
    {"CREATE TYPE c7 AS TABLE OF RAW(16)", nullptr, asVector<kv::Bytes>},
    {"CREATE TYPE c8 AS TABLE OF o_t", nullptr, asValue},
    {nullptr, "NUMBER", asScalar<kv::Number, &kv::ResultSet::getNumber>},
    {nullptr, "DATE", asScalar<kv::Date, &kv::ResultSet::getDate>},
    {nullptr, "TIMESTAMP WITH TIME ZONE", asScalar<kv::Timestamp, &kv::ResultSet::getTimestamp>},
    {nullptr, "TIMESTAMP", asScalar<kv::Timestamp, &kv::ResultSet::getTimestamp>},
    {nullptr, "INTERVAL DAY TO SECOND", asScalar<kv::IntervalDS, &kv::ResultSet::getIntervalDS>},
    {nullptr, "INTERVAL YEAR TO MONTH", asScalar<kv::IntervalYM, &kv::ResultSet::getIntervalYM>},
    {nullptr, "BINARY_DOUBLE", asScalar<kv::BDouble, &kv::ResultSet::getBDouble>},
};
constexpr unsigned kCount = sizeof kColumns / sizeof kColumns[0];

// The types and one table per column.
void makeTables(kv::Connection* c) {
    // c0 first: the object type holds one; c8 is a table of objects.
    exec(c, kColumns[0].type);
    exec(c, "CREATE TYPE o_t AS OBJECT (n NUMBER, s VARCHAR2(10), d DATE, ts TIMESTAMP, "
            "ds INTERVAL DAY TO SECOND, ym INTERVAL YEAR TO MONTH, f BINARY_FLOAT, r RAW(8), c c0)");
    for (unsigned i = 1; i < kCount; ++i)
        if (kColumns[i].type) exec(c, kColumns[i].type);
    for (unsigned i = 0; i < kCount; ++i) {
        const std::string type = kColumns[i].scalar ? kColumns[i].scalar : "c" + std::to_string(i);
        exec(c, "CREATE TABLE t" + std::to_string(i) + " (c " + type + ")");
    }
}

void readBack(kv::Connection* c, unsigned column) {
    const std::string table = "t" + std::to_string(column);
    kv::Statement* s = c->createStatement("SELECT c FROM " + table);
    try {
        kv::ResultSet* rs = s->executeQuery();
        try {
            if (rs->next() == kv::ResultSet::ROW_READY) kColumns[column].read(rs);
        } catch (const kv::SQLException&) {
        }
        s->closeResultSet(rs);
    } catch (const kv::SQLException&) {
    }
    if (kColumns[column].scalar) {
        c->terminateStatement(s);
        return;
    }
    try {
        s->setSQL("SELECT x.* FROM " + table + " t, TABLE(t.c) x");
        kv::ResultSet* rs = s->executeQuery();
        try {
            for (int rows = 0; rows < 64 && rs->next() == kv::ResultSet::ROW_READY; ++rows) {
                try {
                    (void)rs->getString(1);
                } catch (const kv::SQLException&) {
                }
            }
        } catch (const kv::SQLException&) {
        }
        s->closeResultSet(rs);
    } catch (const kv::SQLException&) {
    }
    c->terminateStatement(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    g_env = keptDatabase(kv::Environment::OBJECT, "memory:fuzzcodec", makeTables);
    Ledger before;
    kv::Connection* c = g_env->createConnection("", "", "memory:fuzzcodec");
    const unsigned column = data[0] % kCount;
    kv::Statement* s = c->createStatement("INSERT INTO t" + std::to_string(column) + " VALUES (:1)");
    bool stored = false;
    try {
        if (kColumns[column].scalar)
            s->setString(1, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        else
            s->setBytes(1, kv::Bytes(const_cast<unsigned char*>(data + 1), static_cast<unsigned int>(size - 1)));
        s->executeUpdate();
        stored = true;
    } catch (const kv::SQLException&) {
        // A value the column refuses on the way in is not read back.
    }
    c->terminateStatement(s);
    if (stored) readBack(c, column);
    c->rollback();
    g_env->terminateConnection(c);
    before.check();
    return 0;
}
