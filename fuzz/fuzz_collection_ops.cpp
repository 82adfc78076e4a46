// fuzz_collection_ops - whole vectors written through the collection API and
// read back, against a model that keeps what was written.
// Input: a series of operations, each one an element kind, a collection form
// (nested table or VARRAY of at most 6), an element count and the elements
// (NULLs among them; numbers of many digits and extreme exponents, texts of
// multi-byte characters up to past the element's length, raw bytes, dates,
// timestamps with zones, both interval kinds, binary floats and doubles with
// infinities, NaN and -0).  Each vector is bound with setVector into a row,
// then read back whole (getVector on the column), unnested with TABLE() (the
// kind's getter per row) and through an OUT parameter; each element, and
// each non-NULL element as a whole AnyData value, must come back equal.  A
// vector the collection cannot hold (more elements than the VARRAY's
// bound) must be refused with an SQLException and store nothing; nothing
// else may be refused.  Element types do not enforce their declared
// lengths, so a text or raw longer than its element's length is stored
// and read back whole.  The input must leave nothing live.
#include "fuzz_support.h"

#include <kestiv/vesk/collections.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace kvfuzz;

namespace {

kv::Environment* g_env = nullptr;
const char* g_step = "";  // the read under way, for a refusal's report
constexpr unsigned kVarrayMost = 6;

std::string hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// A day of the month the year's month has (February 29 only in years
// every calendar agrees are leap years).
unsigned dayOf(Input& in, int year, unsigned month) {
    static const unsigned most[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned n = most[month - 1];
    if (month == 2 && year >= 1600 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) n = 29;
    return 1 + in.u8() % n;
}

// Each kind: the SQL element type, how the input makes an element, when two
// elements are the same value, how one is shown, whether the collection
// refuses it, and how it is read from a column and through an AnyData.
struct Numbers {
    using T = kv::Number;
    static constexpr const char* kElem = "NUMBER";
    static T make(Input& in) {
        T n;
        if (in.bit()) {
            double d;
            uint64_t bits = in.u64();
            std::memcpy(&d, &bits, sizeof d);
            if (!std::isfinite(d)) d = 0.0;
            try {
                n = T(d);
            } catch (const kv::SQLException&) {
            }
            return n;
        }
        // Digits, a point and an exponent, as text.
        std::string text = in.bit() ? "-" : "";
        const unsigned digits = 1 + in.u8() % 45;
        for (unsigned i = 0; i < digits; ++i) {
            if (i == 1 && in.bit()) text += '.';
            text += static_cast<char>('0' + in.u8() % 10);
        }
        text += "E" + std::to_string(static_cast<int>(in.u8()) - 128);
        try {
            n.fromText(g_env, text, "");
        } catch (const kv::SQLException&) {
            n = T();  // out of range: the element is NULL instead
        }
        return n;
    }
    static bool same(const T& a, const T& b) {
        if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
        const kv::Bytes x = a.toBytes(), y = b.toBytes();
        if (x.length() != y.length()) return false;
        for (unsigned i = 0; i < x.length(); ++i)
            if (x.byteAt(i) != y.byteAt(i)) return false;
        return true;
    }
    static std::string show(const T& v) { return v.isNull() ? "NULL" : v.toText(g_env, "TM9", ""); }
    static bool refused(const T&) { return false; }
    static T column(kv::ResultSet* rs) { return rs->getNumber(1); }
    static void put(kv::AnyData& a, const T& v) { a.setFromNumber(v); }
    static T take(const kv::AnyData& a) { return a.getAsNumber(); }
};

struct Texts {
    using T = std::string;
    static constexpr const char* kElem = "VARCHAR2(8)";
    static T make(Input& in) {
        static const char* const pieces[] = {"a", "Z", "0", " ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "'"};
        std::string s;
        const unsigned n = in.u8() % 9;
        for (unsigned i = 0; i < n; ++i) s += pieces[in.u8() % 8];
        return s;
    }
    static bool same(const T& a, const T& b) { return a == b; }
    static std::string show(const T& v) { return "'" + hex(v) + "'"; }
    static bool refused(const T&) { return false; }
    static T column(kv::ResultSet* rs) { return rs->getString(1); }
    static void put(kv::AnyData& a, const T& v) { a.setFromString(v); }
    static T take(const kv::AnyData& a) { return a.getAsString(); }
};

struct Raws {
    using T = kv::Bytes;
    static constexpr const char* kElem = "RAW(8)";
    static T make(Input& in) {
        unsigned char b[16];
        const unsigned n = in.u8() % 11;
        for (unsigned i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(in.u8());
        return T(b, n);
    }
    static bool same(const T& a, const T& b) {
        if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
        if (a.length() != b.length()) return false;
        for (unsigned i = 0; i < a.length(); ++i)
            if (a.byteAt(i) != b.byteAt(i)) return false;
        return true;
    }
    static std::string show(const T& v) {
        if (v.isNull()) return "NULL";
        std::string s;
        for (unsigned i = 0; i < v.length(); ++i) s += static_cast<char>(v.byteAt(i));
        return "x'" + hex(s) + "'";
    }
    static bool refused(const T&) { return false; }
    static T column(kv::ResultSet* rs) { return rs->getBytes(1); }
    static void put(kv::AnyData& a, const T& v) { a.setFromBytes(v); }
    static T take(const kv::AnyData& a) { return a.getAsBytes(); }
};

struct Dates {
    using T = kv::Date;
    static constexpr const char* kElem = "DATE";
    static T make(Input& in) {
        int year = static_cast<int>(in.u16() % 14712) - 4712;
        if (year == 0) year = 1;
        const unsigned month = 1 + in.u8() % 12, day = dayOf(in, year, month);
        const unsigned h = in.u8() % 24, mi = in.u8() % 60, s = in.u8() % 60;
        try {
            return T(g_env, year, month, day, h, mi, s);
        } catch (const kv::SQLException&) {
            return T();  // no such day: the element is NULL instead
        }
    }
    static bool same(const T& a, const T& b) {
        if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
        return a == b && show(a) == show(b);
    }
    static std::string show(const T& v) {
        if (v.isNull()) return "NULL";
        int y;
        unsigned mo, d, h, mi, s;
        v.getDate(y, mo, d, h, mi, s);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d-%02u-%02u %02u:%02u:%02u", y, mo, d, h, mi, s);
        return buf;
    }
    static bool refused(const T&) { return false; }
    static T column(kv::ResultSet* rs) { return rs->getDate(1); }
    static void put(kv::AnyData& a, const T& v) { a.setFromDate(v); }
    static T take(const kv::AnyData& a) { return a.getAsDate(); }
};

struct Timestamps {
    using T = kv::Timestamp;
    static constexpr const char* kElem = "TIMESTAMP(9) WITH TIME ZONE";
    static T make(Input& in) {
        int year = static_cast<int>(in.u16() % 14712) - 4712;
        if (year == 0) year = 1;
        const unsigned month = 1 + in.u8() % 12, day = dayOf(in, year, month);
        const unsigned h = in.u8() % 24, mi = in.u8() % 60, s = in.u8() % 60;
        const unsigned fs = static_cast<unsigned>(in.u64() % 1000000000u);
        const int tzh = static_cast<int>(in.u8() % 27) - 12;
        const int tzm = tzh < 0 ? -static_cast<int>(in.u8() % 60) : static_cast<int>(in.u8() % 60);
        try {
            return T(g_env, year, month, day, h, mi, s, fs, tzh, tzm);
        } catch (const kv::SQLException&) {
            return T();
        }
    }
    static bool same(const T& a, const T& b) {
        if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
        return a == b && show(a) == show(b);
    }
    static std::string show(const T& v) {
        if (v.isNull()) return "NULL";
        int y, tzh, tzm;
        unsigned mo, d, h, mi, s, fs;
        v.getDate(y, mo, d);
        v.getTime(h, mi, s, fs);
        v.getTimeZoneOffset(tzh, tzm);
        char buf[96];
        std::snprintf(buf, sizeof buf, "%d-%02u-%02u %02u:%02u:%02u.%09u %+d:%02d", y, mo, d, h, mi, s, fs, tzh, tzm);
        return buf;
    }
    static bool refused(const T&) { return false; }
    static T column(kv::ResultSet* rs) { return rs->getTimestamp(1); }
    static void put(kv::AnyData& a, const T& v) { a.setFromTimestamp(v); }
    static T take(const kv::AnyData& a) { return a.getAsTimestamp(); }
};

struct DayIntervals {
    using T = kv::IntervalDS;
    static constexpr const char* kElem = "INTERVAL DAY(9) TO SECOND(9)";
    static T make(Input& in) {
        const int sign = in.bit() ? -1 : 1;
        const int day = static_cast<int>(in.u64() % 1000000000u);
        const int h = in.u8() % 24, mi = in.u8() % 60, s = in.u8() % 60;
        const int fs = static_cast<int>(in.u64() % 1000000000u);
        try {
            return T(g_env, sign * day, sign * h, sign * mi, sign * s, sign * fs);
        } catch (const kv::SQLException&) {
            return T();
        }
    }
    static bool same(const T& a, const T& b) {
        if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
        return a == b && show(a) == show(b);
    }
    static std::string show(const T& v) { return v.isNull() ? "NULL" : v.toText(9, 9, ""); }
    static bool refused(const T&) { return false; }
    static T column(kv::ResultSet* rs) { return rs->getIntervalDS(1); }
    static void put(kv::AnyData& a, const T& v) { a.setFromIntervalDS(v); }
    static T take(const kv::AnyData& a) { return a.getAsIntervalDS(); }
};

struct MonthIntervals {
    using T = kv::IntervalYM;
    static constexpr const char* kElem = "INTERVAL YEAR(9) TO MONTH";
    static T make(Input& in) {
        const int sign = in.bit() ? -1 : 1;
        const int year = static_cast<int>(in.u64() % 1000000000u), month = in.u8() % 12;
        try {
            return T(g_env, sign * year, sign * month);
        } catch (const kv::SQLException&) {
            return T();
        }
    }
    static bool same(const T& a, const T& b) {
        if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
        return a == b && show(a) == show(b);
    }
    static std::string show(const T& v) { return v.isNull() ? "NULL" : v.toText(9, ""); }
    static bool refused(const T&) { return false; }
    static T column(kv::ResultSet* rs) { return rs->getIntervalYM(1); }
    static void put(kv::AnyData& a, const T& v) { a.setFromIntervalYM(v); }
    static T take(const kv::AnyData& a) { return a.getAsIntervalYM(); }
};

// A binary value: special ones by choice, else any bit pattern.
template <class F>
F binary(Input& in) {
    static const F special[] = {F(0), -F(0), INFINITY, -INFINITY, NAN, F(1e-300), F(-1e300), F(5e-324)};
    if (in.bit()) return special[in.u8() % 8];
    F v;
    if constexpr (sizeof(F) == 8) {
        uint64_t bits = in.u64();
        std::memcpy(&v, &bits, sizeof v);
    } else {
        uint32_t bits = static_cast<uint32_t>(in.u64());
        std::memcpy(&v, &bits, sizeof v);
    }
    return v;
}
template <class F>
bool sameBinary(F a, F b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

struct BDoubles {
    using T = kv::BDouble;
    static constexpr const char* kElem = "BINARY_DOUBLE";
    static T make(Input& in) { return T{binary<double>(in), false}; }
    static bool same(const T& a, const T& b) {
        return a.isNull == b.isNull && (a.isNull || sameBinary(a.value, b.value));
    }
    static std::string show(const T& v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", v.value);
        return v.isNull ? "NULL" : buf;
    }
    static bool refused(const T&) { return false; }
    // TABLE() gives no declared type: its column is described by what the
    // first row stores (a number for a finite binary value), so it is read
    // as a double.
    static T column(kv::ResultSet* rs) { return T{rs->getDouble(1), false}; }
    static void put(kv::AnyData& a, const T& v) { a.setFromBDouble(v); }
    static T take(const kv::AnyData& a) { return a.getAsBDouble(); }
};

struct BFloats {
    using T = kv::BFloat;
    static constexpr const char* kElem = "BINARY_FLOAT";
    static T make(Input& in) { return T{binary<float>(in), false}; }
    static bool same(const T& a, const T& b) {
        return a.isNull == b.isNull && (a.isNull || sameBinary(a.value, b.value));
    }
    static std::string show(const T& v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v.value));
        return v.isNull ? "NULL" : buf;
    }
    static bool refused(const T&) { return false; }
    static T column(kv::ResultSet* rs) { return T{static_cast<float>(rs->getDouble(1)), false}; }
    static void put(kv::AnyData& a, const T& v) { a.setFromBFloat(v); }
    static T take(const kv::AnyData& a) { return a.getAsBFloat(); }
};

// A NULL element of each kind (texts have none: an empty text is their
// NULL and reads back empty).
template <class K>
typename K::T nullOf() {
    if constexpr (std::is_same_v<typename K::T, kv::BDouble> || std::is_same_v<typename K::T, kv::BFloat>)
        return typename K::T{0, true};
    else
        return typename K::T();
}
template <class K>
bool isNullElement(const typename K::T& v) {
    if constexpr (std::is_same_v<typename K::T, kv::BDouble> || std::is_same_v<typename K::T, kv::BFloat>)
        return v.isNull;
    else if constexpr (std::is_same_v<typename K::T, std::string>)
        return v.empty();
    else
        return v.isNull();
}

const char* const kKindNames[] = {"NUMBER", "TEXT", "RAW", "DATE", "TSTZ", "IDS", "IYM", "BDOUBLE", "BFLOAT"};
constexpr unsigned kKinds = 9;

template <class K>
std::string showAll(const std::vector<typename K::T>& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + K::show(v[i]);
    return s + "]";
}

template <class K>
void expectSame(const std::vector<typename K::T>& got, const std::vector<typename K::T>& want, const char* where,
                size_t op) {
    bool ok = got.size() == want.size();
    for (size_t i = 0; ok && i < got.size(); ++i) ok = K::same(got[i], want[i]);
    if (!ok) modelFault("collection", std::string(where) + ": wrote " + showAll<K>(want) + ", read " + showAll<K>(got), op);
}

// An object type H<kind>_T of one collection attribute: the vector goes in
// and out as the collection attribute of the object's AnyData.
template <class K, unsigned Kind>
class Holder : public kv::PObject {
public:
    std::vector<typename K::T> v;
    Holder() = default;
    explicit Holder(void* ctx) : kv::PObject(ctx) {}
    static void* readSQL(void* ctx) {
        auto* h = new (ctx) Holder(ctx);
        kv::AnyData stream(ctx);
        h->readObjectAttributes(stream);
        return h;
    }
    void readObjectAttributes(kv::AnyData& stream) override { kv::getVector(stream, v); }
    void writeObjectAttributes(kv::AnyData& stream) override { kv::setVector(stream, v); }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& schemaLen, void** type,
                           unsigned int& typeLen) override {
        PObject::getSQLTypeName(env, readSQL, schema, schemaLen, type, typeLen);
    }
    std::string getSQLTypeName() const override { return "H" + std::to_string(Kind) + "_T"; }
    static void enter(kv::Environment* env) {
        env->getMap()->put(kSchema, "H" + std::to_string(Kind) + "_T", readSQL, kv::PObject::writeFunction<Holder>);
    }
    static constexpr const char* kSchema = "";
};

// One operation on kind K: the vector bound into a new row, then read back
// every way.
template <class K, unsigned Kind>
void drive(kv::Connection* c, Input& in, unsigned kind, size_t op) {
    using T = typename K::T;
    const bool varray = in.bit();
    const unsigned count = in.u8() % 9;
    std::vector<T> v;
    bool refuse = varray && count > kVarrayMost;
    for (unsigned i = 0; i < count; ++i) {
        v.push_back(in.u8() % 6 == 0 ? nullOf<K>() : K::make(in));
        refuse = refuse || K::refused(v.back());
    }
    const std::string type = (varray ? "V" : "T") + std::to_string(kind) + "_T";
    const std::string table = (varray ? "v" : "t") + std::to_string(kind);
    const int id = static_cast<int>(op);

    // Written: refused exactly when the collection cannot hold it.
    kv::Statement* s = c->createStatement("INSERT INTO " + table + " VALUES (:1, :2)");
    std::string refusal;
    try {
        s->setInt(1, id);
        kv::setVector(s, 2, v, type);
        s->executeUpdate();
    } catch (const kv::SQLException& x) {
        refusal = x.what();
    }
    c->terminateStatement(s);
    if (refuse != !refusal.empty())
        modelFault("collection",
                   std::string(kKindNames[kind]) + (varray ? " varray " : " table ") + showAll<K>(v) +
                       (refuse ? " was stored, not refused" : " was refused: " + refusal),
                   op);
    if (refuse) {
        // Nothing of the refused row is kept.
        s = c->createStatement("SELECT COUNT(*) FROM " + table + " WHERE id = :1");
        s->setInt(1, id);
        kv::ResultSet* rs = s->executeQuery();
        rs->next();
        const int rows = rs->getInt(1);
        s->closeResultSet(rs);
        c->terminateStatement(s);
        if (rows != 0) modelFault("collection", "a refused vector left a row", op);
        return;
    }

    // What reads back: a NULL text element is empty.
    std::vector<T> want = v;

    // The column read whole.
    g_step = "column";
    s = c->createStatement("SELECT c FROM " + table + " WHERE id = :1");
    s->setInt(1, id);
    kv::ResultSet* rs = s->executeQuery();
    if (rs->next() != kv::ResultSet::ROW_READY) modelFault("collection", "the row is missing", op);
    std::vector<T> got(2, nullOf<K>());
    kv::getVector(rs, 1, got);
    s->closeResultSet(rs);
    c->terminateStatement(s);
    expectSame<K>(got, want, "column", op);

    g_step = "TABLE()";
    // What unnesting reads back: an empty raw is NULL (a zero-length fetched
    // value reads as NULL).  Binary elements are unnested only where the
    // column is described as a number: a NULL first row makes it text, read
    // through the number form's text (fewer digits, a narrower range), and
    // a NaN or infinity is stored as a value the number form cannot hold.
    // Likewise a number collection whose first element is an infinity (a
    // stored double) makes the column a binary double, which holds fewer
    // digits than a number.
    bool unnest = true;
    if constexpr (std::is_same_v<T, kv::BDouble> || std::is_same_v<T, kv::BFloat>)
        unnest = want.empty() || !want.front().isNull;
    if constexpr (std::is_same_v<T, kv::Number>)
        unnest = want.empty() || want.front().isNull() || std::isfinite(static_cast<double>(want.front()));
    for (T& e : want) {
        if constexpr (std::is_same_v<T, kv::Bytes>) {
            if (!e.isNull() && e.length() == 0) e = T();
        } else if constexpr (std::is_same_v<T, kv::BDouble> || std::is_same_v<T, kv::BFloat>) {
            if (!e.isNull && !std::isfinite(e.value)) unnest = false;
        }
    }
    // Unnested: one row per element, in order, read with the kind's getter.
    s = c->createStatement("SELECT x.column_value FROM " + table + " t, TABLE(t.c) x WHERE t.id = :1");
    s->setInt(1, id);
    rs = s->executeQuery();
    got.clear();
    while (unnest && rs->next() == kv::ResultSet::ROW_READY) {
        if (rs->isNull(1) && !std::is_same_v<T, std::string>)
            got.push_back(nullOf<K>());
        else {
            try {
                got.push_back(K::column(rs));
            } catch (const kv::SQLException& x) {
                const size_t i = got.size();
                s->closeResultSet(rs);
                c->terminateStatement(s);
                modelFault("collection", std::string("TABLE() row ") + std::to_string(i) + " of " + showAll<K>(want) +
                                             " refused: " + x.what(), op);
            }
        }
        if (got.size() > count) break;
    }
    s->closeResultSet(rs);
    c->terminateStatement(s);
    if (unnest) expectSame<K>(got, want, "TABLE()", op);
    want = v;

    // Through an OUT parameter, from the bound vector.
    s = c->createStatement("BEGIN :1 := :2; END;");
    try {
        s->registerOutParam(1, kv::TYPE_COLLECTION, 0, type);
        kv::setVector(s, 2, v, type);
        s->execute();
        got.assign(1, nullOf<K>());
        kv::getVector(s, 1, got);
    } catch (const kv::SQLException& x) {
        c->terminateStatement(s);
        modelFault("collection", std::string("OUT parameter refused: ") + x.what(), op);
    }
    c->terminateStatement(s);
    expectSame<K>(got, want, "OUT parameter", op);

    // As the collection attribute of an object, written and read through
    // its AnyData.
    g_step = "object";
    {
        Holder<K, Kind> h;
        h.v = v;
        s = c->createStatement("INSERT INTO h" + std::to_string(kind) + " VALUES (:1, :2)");
        s->setInt(1, id);
        s->setObject(2, &h);
        s->executeUpdate();
        s->setSQL("SELECT h FROM h" + std::to_string(kind) + " WHERE id = :1");
        s->setInt(1, id);
        rs = s->executeQuery();
        if (rs->next() != kv::ResultSet::ROW_READY) modelFault("collection", "the object row is missing", op);
        auto* back = static_cast<Holder<K, Kind>*>(rs->getObject(1));
        if (!back) modelFault("collection", "the object read back NULL", op);
        got = back->v;
        delete back;
        s->closeResultSet(rs);
        c->terminateStatement(s);
        expectSame<K>(got, want, "object attribute", op);
    }

    // Each non-NULL element as a whole AnyData value.
    for (const T& e : v) {
        if (isNullElement<K>(e)) continue;
        kv::AnyData a(c);
        T back;
        try {
            K::put(a, e);
            back = K::take(a);
        } catch (const kv::SQLException& x) {
            modelFault("AnyData", K::show(e) + " refused: " + x.what(), op);
        }
        if (!K::same(back, e)) modelFault("AnyData", "set " + K::show(e) + ", got " + K::show(back), op);
    }
}

using Driver = void (*)(kv::Connection*, Input&, unsigned, size_t);
const Driver kDrivers[kKinds] = {drive<Numbers, 0>,      drive<Texts, 1>,      drive<Raws, 2>,
                                 drive<Dates, 3>,        drive<Timestamps, 4>, drive<DayIntervals, 5>,
                                 drive<MonthIntervals, 6>, drive<BDoubles, 7>, drive<BFloats, 8>};
void enterHolders(kv::Environment* env) {
    Holder<Numbers, 0>::enter(env);
    Holder<Texts, 1>::enter(env);
    Holder<Raws, 2>::enter(env);
    Holder<Dates, 3>::enter(env);
    Holder<Timestamps, 4>::enter(env);
    Holder<DayIntervals, 5>::enter(env);
    Holder<MonthIntervals, 6>::enter(env);
    Holder<BDoubles, 7>::enter(env);
    Holder<BFloats, 8>::enter(env);
}
const char* const kElems[kKinds] = {Numbers::kElem,    Texts::kElem,          Raws::kElem,
                                    Dates::kElem,      Timestamps::kElem,     DayIntervals::kElem,
                                    MonthIntervals::kElem, BDoubles::kElem,   BFloats::kElem};

// Per kind a nested table type, a VARRAY type and an object type holding
// the nested table, and a table of each.
void makeTables(kv::Connection* c) {
    for (unsigned k = 0; k < kKinds; ++k) {
        const std::string n = std::to_string(k);
        exec(c, "CREATE TYPE t" + n + "_t AS TABLE OF " + kElems[k]);
        exec(c, "CREATE TYPE v" + n + "_t AS VARRAY(" + std::to_string(kVarrayMost) + ") OF " + kElems[k]);
        exec(c, "CREATE TABLE t" + n + " (id INTEGER, c t" + n + "_t)");
        exec(c, "CREATE TABLE v" + n + " (id INTEGER, c v" + n + "_t)");
        exec(c, "CREATE TYPE h" + n + "_t AS OBJECT (c t" + n + "_t)");
        exec(c, "CREATE TABLE h" + n + " (id INTEGER, h h" + n + "_t)");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    g_env = keptDatabase(kv::Environment::OBJECT, "memory:fuzzcollops", makeTables);
    static const bool entered = (enterHolders(g_env), true);
    (void)entered;
    Ledger before;
    kv::Connection* c = g_env->createConnection("", "", "memory:fuzzcollops");
    Input in{data, size};
    for (size_t op = 0; op < 24 && in.more(); ++op) {
        const unsigned kind = in.u8() % kKinds;
        g_step = "element";
        try {
            kDrivers[kind](c, in, kind, op);
        } catch (const kv::SQLException& x) {
            modelFault("collection", std::string(kKindNames[kind]) + " " + g_step + ": unexpected refusal: " + x.what(), op);
        }
    }
    c->rollback();
    g_env->terminateConnection(c);
    before.check();
    return 0;
}
