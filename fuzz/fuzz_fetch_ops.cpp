// fuzz_fetch_ops - the read side of result sets, checked against a model of
// the table.  Input: the rows of a table (an id, an INTEGER, a NUMBER with
// fractions and large magnitudes, a VARCHAR2 of one- to four-byte UTF-8
// characters or of number text, a RAW, a DATE, a TIMESTAMP, a
// BINARY_DOUBLE, a LONG and a LONG RAW, any of them NULL), inserted through
// the library; then operations of a few bytes each: a query of a small
// table of forms (WHERE and ORDER BY), prefetch counts and memory sizes,
// maximum column sizes, application buffers of arbitrary element sizes and
// types, stream mode on one column, next() and next(n), every getter of
// every column, the NULL and truncation queries, stream reads in pieces of
// arbitrary sizes, cancel, next(0), and closing a result set mid-way to run
// another query on the same statement.  Every value read must be the one
// the model computes; a result set must deliver each of its rows once and
// miss none; every failure must be an SQLException where the model expects
// one; the input must leave nothing live.  FETCH_TRACE=1 in the environment
// prints the queries, rows and calls of an input as it runs.
#include "fuzz_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace kvfuzz;

namespace {

kv::Environment* g_env = nullptr;
size_t g_op = 0;
const bool g_trace = std::getenv("FETCH_TRACE") != nullptr;
#define TRACE(...) (g_trace ? (void)std::fprintf(stderr, __VA_ARGS__) : (void)0)

[[noreturn]] void fault(const std::string& what) { modelFault("result set", what, g_op); }

// ---- the table and its values ------------------------------------------

enum Kind { ID, INT, NUM, TEXT, RAW, DATE, TS, DBL, LONGT, LONGR };

struct Column {
    const char* name;
    Kind kind;
    const char* decl;
};
const Column kColumns[] = {
    {"id", ID, "INTEGER"},          {"i", INT, "INTEGER"},     {"n", NUM, "NUMBER"},
    {"s", TEXT, "VARCHAR2(40)"},    {"r", RAW, "RAW(24)"},     {"d", DATE, "DATE"},
    {"ts", TS, "TIMESTAMP"},        {"f", DBL, "BINARY_DOUBLE"}, {"l", LONGT, "LONG"},
    {"lr", LONGR, "LONG RAW"},
};
constexpr unsigned kColumnCount = sizeof kColumns / sizeof kColumns[0];

struct Value {
    bool null = true;
    std::string dec;    // numbers and number text: the canonical decimal
    bool numeric = false;  // a TEXT value that is number text
    std::string bytes;  // text, raw and long content
    int64_t iv = 0;
    double dv = 0;
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, fs = 0;
};
using Row = std::vector<Value>;  // one Value per column of kColumns

// Characters that are no digits of either base, of one to four bytes.
const char* const kWordChars[] = {"x", "z", "\xc3\xa9", "\xd0\x96", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};

// A canonical decimal of up to maxDigits significant digits, its point
// placed from -span to +span digits away.
std::string decimal(Input& in, unsigned maxDigits, int span) {
    const unsigned k = in.u8();
    if (k % 16 == 0) return "0";
    std::string digits;
    const unsigned count = 1 + in.u8() % maxDigits;
    for (unsigned j = 0; j < count; ++j) digits.push_back(static_cast<char>('0' + in.u8() % 10));
    digits[0] = static_cast<char>('1' + (digits[0] - '0') % 9);
    while (digits.back() == '0') digits.pop_back();
    const int point = static_cast<int>(in.u8() % (2 * span + 1)) - span;  // digits before the point
    std::string t;
    if (point <= 0) t = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    else if (point >= static_cast<int>(digits.size())) t = digits + std::string(point - digits.size(), '0');
    else t = digits.substr(0, point) + "." + digits.substr(point);
    return (k & 1 ? "-" : "") + t;
}

// Long content from a seed: length bytes, the first character no hex digit.
std::string longText(unsigned length, unsigned seed) {
    std::string t;
    uint32_t x = seed * 2654435761u + 1;
    while (t.size() < length) {
        x = x * 1103515245u + 12345u;
        t += t.empty() ? "x" : kWordChars[(x >> 16) % 6];
        if ((x >> 8) % 3 == 0) t.push_back(static_cast<char>('a' + (x >> 20) % 26));
    }
    return t;
}
std::string longRaw(unsigned length, unsigned seed) {
    std::string t(length, '\0');
    uint32_t x = seed * 2246822519u + 7;
    for (auto& c : t) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    return t;
}

const double kDoubles[] = {0.5, -0.5, 1.5, -2.5, 2147483647.5, -2147483648.5, 4294967295.4, 1e300, -1e-300,
                           9007199254740993.0, HUGE_VAL, -HUGE_VAL, std::nan(""), 0.0, -0.0, 123456.789};

Value makeValue(Kind k, Input& in, unsigned id) {
    Value v;
    v.null = false;
    switch (k) {
    case ID:
        v.iv = id;
        v.dec = std::to_string(id);
        break;
    case INT: {
        static const int64_t kInts[] = {0, 1, -1, INT32_MAX, INT32_MIN, int64_t(INT32_MAX) + 1,
                                        int64_t(INT32_MIN) - 1, UINT32_MAX, int64_t(UINT32_MAX) + 1,
                                        INT64_MAX, INT64_MIN, (int64_t(1) << 53) + 1};
        const unsigned pick = in.u8();
        v.iv = pick < 96 ? kInts[pick % 12] : static_cast<int64_t>(in.u64()) >> (pick % 64);
        v.dec = std::to_string(v.iv);
        break;
    }
    case NUM: v.dec = decimal(in, 30, 40); break;
    case TEXT: {
        const unsigned pick = in.u8();
        if (pick & 1) {
            v.numeric = true;
            v.bytes = v.dec = decimal(in, 12, 12);
        } else {
            const unsigned chars = (pick >> 1) % 14;
            for (unsigned j = 0; j < chars; ++j) {
                const char* c = kWordChars[in.u8() % 6];
                if (v.bytes.size() + std::strlen(c) > 40) break;
                v.bytes += c;
            }
        }
        break;
    }
    case RAW: {
        const unsigned n = 1 + in.u8() % 24;
        for (unsigned j = 0; j < n; ++j) v.bytes.push_back(static_cast<char>(in.u8()));
        break;
    }
    case DATE:
    case TS:
        v.year = 1 + static_cast<int>(in.u16() % 9999);
        v.month = 1 + in.u8() % 12;
        v.day = 1 + in.u8() % 28;
        v.hour = in.u8() % 24;
        v.minute = in.u8() % 60;
        v.second = in.u8() % 60;
        if (k == TS) v.fs = static_cast<unsigned>(in.u64() % 1000000000u);
        break;
    case DBL: {
        const unsigned pick = in.u8();
        if (pick < 128) {
            v.dv = kDoubles[pick % 16];
        } else {
            const uint64_t bits = in.u64();
            std::memcpy(&v.dv, &bits, 8);
        }
        break;
    }
    case LONGT: v.bytes = longText(in.u16() % 3000, id + in.u8()); break;
    case LONGR: v.bytes = longRaw(1 + in.u16() % 3000, id + in.u8()); break;
    }
    return v;
}

const kv::Type kNullTypes[] = {kv::TYPE_NUMBER, kv::TYPE_NUMBER, kv::TYPE_NUMBER, kv::TYPE_STRING,
                               kv::TYPE_BYTES,  kv::TYPE_DATE,   kv::TYPE_TIMESTAMP, kv::TYPE_BDOUBLE,
                               kv::TYPE_STRING, kv::TYPE_BYTES};

kv::Bytes bytesOf(const std::string& s) {
    return kv::Bytes(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                     static_cast<unsigned>(s.size()), 0, g_env);
}

// One row inserted through the typed setters (a choice of two for some).
void insertRow(kv::Connection* c, const Row& row, unsigned how) {
    std::string sql = "INSERT INTO t VALUES (";
    for (unsigned k = 0; k < kColumnCount; ++k) sql += (k ? ", :" : ":") + std::to_string(k + 1);
    kv::Statement* s = c->createStatement(sql + ")");
    try {
        for (unsigned k = 0; k < kColumnCount; ++k) {
            const Value& v = row[k];
            const unsigned p = k + 1;
            if (v.null) {
                s->setNull(p, kNullTypes[k]);
                continue;
            }
            const bool alt = (how >> k) & 1;
            switch (kColumns[k].kind) {
            case ID:
            case INT:
                if (alt) s->setString(p, v.dec);
                else s->setNumber(p, kv::Number(static_cast<long>(v.iv)));
                break;
            case NUM:
                if (alt) {
                    kv::Number n;
                    n.fromText(g_env, v.dec, "", "");
                    s->setNumber(p, n);
                } else {
                    s->setString(p, v.dec);
                }
                break;
            case TEXT:
            case LONGT: s->setString(p, v.bytes); break;
            case RAW:
            case LONGR: s->setBytes(p, bytesOf(v.bytes)); break;
            case DATE:
                s->setDate(p, kv::Date(g_env, v.year, v.month, v.day, v.hour, v.minute, v.second));
                break;
            case TS:
                s->setTimestamp(p, kv::Timestamp(g_env, v.year, v.month, v.day, v.hour, v.minute, v.second,
                                                  v.fs, 0, 0));
                break;
            case DBL:
                if (alt) s->setDouble(p, v.dv);
                else s->setBDouble(p, kv::BDouble{v.dv, false});
                break;
            }
        }
        s->executeUpdate();
    } catch (...) {
        c->terminateStatement(s);
        throw;
    }
    c->terminateStatement(s);
}

// ---- independent forms of the values -------------------------------------

std::string hex(const std::string& b) {
    static const char d[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : b) {
        h.push_back(d[c >> 4]);
        h.push_back(d[c & 15]);
    }
    return h;
}

std::string dateText(const Value& v) {
    char b[64];
    std::snprintf(b, sizeof b, "%04d-%02u-%02u %02u:%02u:%02u", v.year, v.month, v.day, v.hour, v.minute,
                  v.second);
    return b;
}

// The canonical decimal of bare number bytes: an exponent byte (0xC1 + e
// for positive values, its complement for negative ones) and base-100
// digits (d + 1, or 101 - d and a terminator 102 for negative values).
std::string decodeNumber(const std::string& bare) {
    if (bare.empty()) return "?";
    const auto* b = reinterpret_cast<const unsigned char*>(bare.data());
    if (bare.size() == 1 && b[0] == 0x80) return "0";
    if (bare.size() == 1 && b[0] == 0x00) return "-inf";
    if (bare.size() == 2 && b[0] == 0xFF && b[1] == 0x65) return "inf";
    const bool neg = b[0] < 0x80;
    const int e = neg ? 0x3E - b[0] : b[0] - 0xC1;
    std::string digits;
    for (size_t i = 1; i < bare.size(); ++i) {
        if (neg && b[i] == 102) break;
        const int d = neg ? 101 - b[i] : b[i] - 1;
        if (d < 0 || d > 99) return "?";
        digits.push_back(static_cast<char>('0' + d / 10));
        digits.push_back(static_cast<char>('0' + d % 10));
    }
    // The point lies after 2 (e + 1) digits.
    const long point = 2L * (e + 1);
    std::string ip, fp;
    if (point <= 0) {
        ip = "0";
        fp = std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<long>(digits.size())) {
        ip = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        ip = digits.substr(0, point);
        fp = digits.substr(point);
    }
    ip.erase(0, std::min(ip.find_first_not_of('0'), ip.size() - 1));
    while (!fp.empty() && fp.back() == '0') fp.pop_back();
    return (neg ? "-" : "") + ip + (fp.empty() ? "" : "." + fp);
}

// The integer part of a canonical decimal, rounded half away from zero or
// truncated; false past 30 digits.
bool decimalToInt(const std::string& dec, bool round, __int128& out) {
    const bool neg = dec[0] == '-';
    const std::string body = neg ? dec.substr(1) : dec;
    const size_t dot = body.find('.');
    const std::string ip = body.substr(0, dot);
    if (ip.size() > 30) return false;
    __int128 v = 0;
    for (char c : ip) v = v * 10 + (c - '0');
    if (round && dot != std::string::npos && body[dot + 1] >= '5') ++v;
    out = neg ? -v : v;
    return true;
}

int cmpDecimal(const std::string& a, const std::string& b) {
    const bool na = a[0] == '-', nb = b[0] == '-';
    if (na != nb) return na ? -1 : 1;
    auto split = [](const std::string& s, std::string& ip, std::string& fp) {
        const std::string body = s[0] == '-' ? s.substr(1) : s;
        const size_t dot = body.find('.');
        ip = body.substr(0, dot);
        fp = dot == std::string::npos ? "" : body.substr(dot + 1);
    };
    std::string ia, fa, ib, fb;
    split(a, ia, fa);
    split(b, ib, fb);
    int r = ia.size() != ib.size() ? (ia.size() < ib.size() ? -1 : 1) : ia.compare(ib);
    if (r == 0) {
        const size_t w = std::max(fa.size(), fb.size());
        fa.resize(w, '0');
        fb.resize(w, '0');
        r = fa.compare(fb);
        r = r < 0 ? -1 : r > 0;
    } else {
        r = r < 0 ? -1 : 1;
    }
    return na ? -r : r;
}

bool sameDouble(double want, double got) { return std::isnan(want) ? std::isnan(got) : want == got; }

// Whether a double lies in the range of the number form (about 1e-130 to
// 1e126); beyond it a conversion to a number saturates, which is not
// modelled.
bool inNumberRange(double x) { return x == 0 || (std::fabs(x) > 1e-120 && std::fabs(x) < 1e120); }

// ---- what a getter must give -------------------------------------------

// A value as a number, when it is one: numbers, number text and finite
// doubles (the last as the decimal of its exact binary value is not needed:
// doubles are compared as doubles).
bool numberText(const Value& v, Kind k, std::string& dec) {
    if (k == ID || k == INT || k == NUM || (k == TEXT && v.numeric)) {
        dec = v.dec;
        return true;
    }
    return false;
}

enum Getter { G_INT, G_UINT, G_DOUBLE, G_FLOAT, G_NUMBER, G_STRING, G_BYTES, G_DATE, G_TS, G_BDOUBLE, G_COUNT };

// Column settings and the state the model keeps per column.
struct UserBuffer {
    unsigned type = 0;
    int size = 0;
    bool shortLengths = false;
    unsigned rows = 0;
    std::vector<unsigned char> data;
    std::vector<unsigned int> len;
    std::vector<unsigned short> len16;
    std::vector<short> ind;
    std::vector<unsigned short> rc;
};

struct ColumnState {
    unsigned table = 0;         // index in kColumns
    unsigned maxSize = 0;       // set before the first next
    bool maxSizeAtDefine = false;
    bool stream = false;
    bool binaryStream = false;
    bool errorOnNull = false;
    bool errorOnTruncate = false;
    std::unique_ptr<UserBuffer> user;
};

// The bytes a library-defined column holds for a row: its value, cut to the
// maximum size of text and raw kinds.
bool cutKind(Kind k) { return k == TEXT || k == RAW || k == LONGT || k == LONGR; }
bool longKind(Kind k) { return k == LONGT || k == LONGR; }

// A getter whose outcome is not modelled: any value, or an SQLException.
void checkGetterLoose(kv::ResultSet* rs, unsigned col, Getter g) {
    try {
        switch (g) {
        case G_INT: (void)rs->getInt(col); break;
        case G_UINT: (void)rs->getUInt(col); break;
        case G_DOUBLE: (void)rs->getDouble(col); break;
        case G_FLOAT: (void)rs->getFloat(col); break;
        case G_NUMBER: (void)rs->getNumber(col); break;
        case G_STRING: (void)rs->getString(col); break;
        case G_BYTES: (void)rs->getBytes(col); break;
        case G_DATE: (void)rs->getDate(col); break;
        case G_TS: (void)rs->getTimestamp(col); break;
        default: (void)rs->getBDouble(col); break;
        }
    } catch (const kv::SQLException&) {
    }
}

// The getter's value compared with the model, or its refusal where the
// model refuses.
void checkGetter(kv::ResultSet* rs, unsigned col, Getter g, const Value& stored, Kind k, const ColumnState& cs) {
    const bool cut = cutKind(k) && cs.maxSizeAtDefine && cs.maxSize && !stored.null && stored.bytes.size() > cs.maxSize;
    const std::string held = cut ? stored.bytes.substr(0, cs.maxSize) : stored.bytes;
    // An empty text is no NULL (the switch of errors on NULL leaves it
    // alone), but every conversion of it gives the getter's null value.
    Value v = stored;
    if ((k == TEXT || k == LONGT) && !v.null && held.empty() && g != G_STRING) v.null = true;
    // Fixed kinds with a maximum size below their width: only "no crash".
    const bool sized = !cutKind(k) && cs.maxSizeAtDefine && cs.maxSize != 0;
    bool mustThrow = false, skip = sized;
    int code = 0;
    if (!v.null && cut && cs.errorOnTruncate) {
        mustThrow = true;
        code = 1406;
    } else if (stored.null && cs.errorOnNull) {
        mustThrow = true;
        code = 1405;
    } else if (!v.null && cut && g != G_STRING && g != G_BYTES) {
        skip = true;  // a cut text or raw converted: not modelled
    } else if (!v.null) {
        std::string dec;
        const bool isNum = numberText(v, k, dec);
        const bool isText = k == TEXT || k == LONGT;
        switch (g) {
        case G_INT:
        case G_UINT:
        case G_DOUBLE:
        case G_FLOAT:
        case G_NUMBER:
        case G_BDOUBLE:
            mustThrow = !isNum && k != DBL;
            if (k == DBL && g == G_NUMBER && !inNumberRange(v.dv)) skip = true;
            break;
        case G_STRING: break;
        case G_BYTES:
            if (k == RAW || k == LONGR) break;
            if (isText) {
                mustThrow = held.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos;
                break;
            }
            mustThrow = true;
            break;
        case G_DATE:
        case G_TS:
            mustThrow = !(k == DATE || k == TS);
            break;
        default: break;
        }
    }
    if (skip && (!mustThrow || code == 0)) return checkGetterLoose(rs, col, g);
    const std::string where = "column " + std::to_string(col) + " (" + kColumns[cs.table].name + ") getter " +
                              std::to_string(g) + (v.null ? " of NULL" : " of " + hex(held.substr(0, 24)));
    try {
        switch (g) {
        case G_INT:
        case G_UINT: {
            const bool u = g == G_UINT;
            // The integer due: rounded half away from zero (getInt) or
            // truncated (getUInt), refused out of range; a negative
            // fraction read unsigned may go either way.
            __int128 want = 0;
            bool inRange = true, either = false;
            if (!v.null && !mustThrow) {
                if (k == DBL) {
                    inRange = std::isfinite(v.dv);
                    const double r = inRange ? (u ? std::trunc(v.dv) : std::round(v.dv)) : 0;
                    inRange = inRange && (u ? (r >= 0 && r <= 4294967295.0) : (r >= -2147483648.0 && r <= 2147483647.0));
                    either = u && v.dv < 0 && r == 0;
                    if (inRange) want = static_cast<__int128>(r);
                } else {
                    std::string dec;
                    numberText(v, k, dec);
                    inRange = decimalToInt(dec, !u, want);
                    either = u && dec[0] == '-' && want == 0;
                    inRange = inRange && (u ? (want >= 0 && want <= UINT32_MAX) : (want >= INT32_MIN && want <= INT32_MAX));
                }
                if (either) return checkGetterLoose(rs, col, g);
                mustThrow = !inRange;
            }
            const int64_t got = u ? int64_t(rs->getUInt(col)) : int64_t(rs->getInt(col));
            if (mustThrow) fault(where + ": a value where an error was due: " + std::to_string(got));
            if (v.null) {
                if (got != 0) fault(where + ": NULL is not 0");
                return;
            }
            if (got != static_cast<int64_t>(want)) fault(where + ": other integer " + std::to_string(got));
            return;
        }
        case G_DOUBLE:
        case G_FLOAT:
        case G_BDOUBLE: {
            double got;
            bool gotNull = false;
            if (g == G_DOUBLE) got = rs->getDouble(col);
            else if (g == G_FLOAT) got = rs->getFloat(col);
            else {
                const kv::BDouble b = rs->getBDouble(col);
                got = b.value;
                gotNull = b.isNull;
            }
            if (mustThrow) fault(where + ": a value where an error was due");
            if (v.null) {
                if (got != 0 || (g == G_BDOUBLE && !gotNull)) fault(where + ": NULL is not 0");
                return;
            }
            if (gotNull) fault(where + ": a value read as NULL");
            std::string dec;
            double want;
            if (k == DBL) want = g == G_FLOAT ? static_cast<double>(static_cast<float>(v.dv)) : v.dv;
            else {
                numberText(v, k, dec);
                want = g == G_FLOAT ? static_cast<double>(std::strtof(dec.c_str(), nullptr))
                                    : std::strtod(dec.c_str(), nullptr);
            }
            if (!sameDouble(want, got)) {
                char b[96];
                std::snprintf(b, sizeof b, ": %.17g for %.17g", got, want);
                fault(where + b);
            }
            return;
        }
        case G_NUMBER: {
            const kv::Number n = rs->getNumber(col);
            if (mustThrow) fault(where + ": a value where an error was due");
            if (v.null) {
                if (!n.isNull()) fault(where + ": NULL is not a null Number");
                return;
            }
            if (n.isNull()) fault(where + ": a null Number");
            const kv::Bytes b = n.toBytes();
            std::string bare(b.length(), '\0');
            if (b.length()) b.getBytes(reinterpret_cast<unsigned char*>(bare.data()), b.length());
            const std::string got = decodeNumber(bare);
            if (k == DBL) {
                if (std::isfinite(v.dv) && std::strtod(got.c_str(), nullptr) != v.dv)
                    fault(where + ": number " + got + " of another double");
                return;
            }
            std::string dec;
            numberText(v, k, dec);
            if (got != dec) fault(where + ": number " + got + " for " + dec);
            return;
        }
        case G_STRING: {
            const std::string got = rs->getString(col);
            if (mustThrow) fault(where + ": a value where an error was due");
            if (v.null) {
                if (!got.empty()) fault(where + ": NULL is not empty text");
                return;
            }
            std::string want;
            switch (k) {
            case ID:
            case INT:
            case NUM: want = v.dec; break;
            case TEXT:
            case LONGT: want = held; break;
            case RAW:
            case LONGR: want = hex(held); break;
            case DATE: want = dateText(v); break;
            case TS:
                if (got.compare(0, 19, dateText(v)) != 0) fault(where + ": timestamp text " + got);
                return;
            case DBL: {
                const double back = std::strtod(got.c_str(), nullptr);
                if (!sameDouble(v.dv, back)) fault(where + ": text " + got + " of another double");
                return;
            }
            }
            if (got != want) fault(where + ": text '" + got + "' for '" + want + "'");
            return;
        }
        case G_BYTES: {
            const kv::Bytes b = rs->getBytes(col);
            if (mustThrow) fault(where + ": a value where an error was due");
            if (v.null) {
                if (!b.isNull()) fault(where + ": NULL is not null Bytes");
                return;
            }
            std::string got(b.length(), '\0');
            if (b.length()) b.getBytes(reinterpret_cast<unsigned char*>(got.data()), b.length());
            std::string want = held;
            if (k == TEXT || k == LONGT) {
                // Hex text: two digits a byte, a leading digit of its own.
                std::string h = held.size() % 2 ? "0" + held : held;
                want.clear();
                for (size_t j = 0; j < h.size(); j += 2) want.push_back(static_cast<char>(std::stoi(h.substr(j, 2), nullptr, 16)));
            }
            if (got != want) fault(where + ": bytes " + hex(got) + " for " + hex(want));
            return;
        }
        case G_DATE:
        case G_TS: {
            int y = 0;
            unsigned mo = 0, da = 0, h = 0, mi = 0, se = 0, fs = 0;
            bool isNull;
            if (g == G_DATE) {
                const kv::Date d = rs->getDate(col);
                isNull = d.isNull();
                if (!isNull) d.getDate(y, mo, da, h, mi, se);
            } else {
                const kv::Timestamp t = rs->getTimestamp(col);
                isNull = t.isNull();
                if (!isNull) {
                    t.getDate(y, mo, da);
                    t.getTime(h, mi, se, fs);
                }
            }
            if (mustThrow) fault(where + ": a value where an error was due");
            if (v.null != isNull) fault(where + ": NULL differs");
            if (v.null) return;
            const unsigned wantFs = g == G_TS && k == TS ? v.fs : 0;
            if (y != v.year || mo != v.month || da != v.day || h != v.hour || mi != v.minute || se != v.second ||
                fs != wantFs) {
                char b[128];
                std::snprintf(b, sizeof b, ": %d-%u-%u %u:%u:%u.%u for %s.%u", y, mo, da, h, mi, se, fs,
                              dateText(v).c_str(), wantFs);
                fault(where + b);
            }
            return;
        }
        default: return;
        }
    } catch (const kv::SQLException& e) {
        if (!mustThrow) fault(where + ": refused: " + e.what());
        if (code && e.getErrorCode() != code)
            fault(where + ": refused with " + std::to_string(e.getErrorCode()) + " for " + std::to_string(code));
    }
}

// ---- application buffers ------------------------------------------------

// The text the engine holds for a value (what a text or raw define of it
// delivers); false where not modelled.
bool storedText(const Value& v, Kind k, std::string& out) {
    switch (k) {
    case ID:
    case INT:
    case NUM: out = v.dec; return true;
    case TEXT:
    case LONGT: out = v.bytes; return true;
    case DATE: out = dateText(v); return true;
    case TS: {
        char b[96];
        std::snprintf(b, sizeof b, "%s.%09u +00:00", dateText(v).c_str(), v.fs);
        out = b;
        return true;
    }
    default: return false;
    }
}

// Row r of an application buffer compared with the model.
void checkUserRow(const UserBuffer& u, unsigned r, const Value& v, Kind k, const std::string& where) {
    const short ind = u.ind[r];
    const unsigned rc = u.rc[r];
    const unsigned len = u.shortLengths ? u.len16[r] : u.len[r];
    const unsigned char* p = u.data.data() + static_cast<size_t>(u.size) * r;
    auto fail = [&](const std::string& what) {
        fault(where + " type " + std::to_string(u.type) + " size " + std::to_string(u.size) + ": " + what +
              " (ind " + std::to_string(ind) + " len " + std::to_string(len) + " rc " + std::to_string(rc) + ")");
    };
    if (v.null) {
        if (ind != -1 || len != 0) fail("NULL not reported");
        return;
    }
    if (ind == -1) fail("a value reported NULL");
    // Text and bytes: cut to the element, the rest told by ind and rc.
    auto bytesCase = [&](const std::string& want, size_t room) {
        const size_t m = std::min(want.size(), room);
        if (len != m) fail("length " + std::to_string(len) + " for " + std::to_string(m));
        if (std::memcmp(p, want.data(), m) != 0) fail("other bytes");
        if (want.size() > room) {
            if (rc != 1406 || ind != (want.size() > 32767 ? -2 : static_cast<short>(want.size())))
                fail("truncation not reported");
        } else if (rc != 0 || ind != 0) {
            fail("a whole value reported cut");
        }
    };
    std::string text;
    std::string dec;
    const bool isNum = numberText(v, k, dec);
    switch (u.type) {
    case 1:
    case 5: {
        const size_t room = u.type == 5 ? static_cast<size_t>(u.size - 1) : static_cast<size_t>(u.size);
        if (k == RAW || k == LONGR) text = hex(v.bytes);
        else if (!storedText(v, k, text)) return;
        bytesCase(text, room);
        if (u.type == 5 && p[len] != 0) fail("no terminator");
        return;
    }
    case 23:
        if (k == RAW || k == LONGR) text = v.bytes;
        else if (!storedText(v, k, text)) return;
        bytesCase(text, static_cast<size_t>(u.size));
        return;
    case 2: {
        // Raw bytes that spell a number are read as its text (not modelled).
        if (k == RAW || k == LONGR) return;
        if (!isNum && k != DBL) {
            if (rc == 0 || rc == 1406) fail("a value that is no number delivered");
            return;
        }
        if (k == DBL && !inNumberRange(v.dv)) return;
        if (rc == 1406) {
            if (len != static_cast<unsigned>(u.size)) fail("a cut number of another length");
            return;
        }
        if (rc != 0 || ind != 0) fail("a number refused");
        const std::string got = decodeNumber(std::string(reinterpret_cast<const char*>(p), len));
        if (k == DBL ? std::strtod(got.c_str(), nullptr) != v.dv : got != dec) fail("number " + got);
        return;
    }
    case 3:
    case 68: {
        const bool u32 = u.type == 68;
        __int128 want = 0;
        bool ok;
        if (k == DBL) {
            ok = std::isfinite(v.dv);
            if (ok) want = static_cast<__int128>(std::trunc(std::max(-1e30, std::min(1e30, v.dv))));
        } else if (isNum) {
            ok = decimalToInt(dec, false, want);
        } else if (k == RAW || k == LONGR) {
            return;
        } else {
            ok = false;
        }
        if (ok && (u32 ? (want < 0 || want > UINT32_MAX) : (want < INT32_MIN || want > INT32_MAX))) ok = false;
        if (!ok) {
            if (rc == 0 || rc == 1406) fail("a value out of range or no number delivered");
            return;
        }
        if (rc != 0 || ind != 0 || len != 4) fail("an integer refused");
        int64_t got;
        if (u32) {
            uint32_t x;
            std::memcpy(&x, p, 4);
            got = x;
        } else {
            int32_t x;
            std::memcpy(&x, p, 4);
            got = x;
        }
        if (got != static_cast<int64_t>(want)) fail("integer " + std::to_string(got));
        return;
    }
    case 4: {
        double want;
        if (k == DBL) want = v.dv;
        else if (isNum) want = std::strtod(dec.c_str(), nullptr);
        else if (k == RAW || k == LONGR) return;
        else {
            if (rc == 0 || rc == 1406) fail("a value that is no number delivered");
            return;
        }
        if (rc != 0 || ind != 0) fail("a double refused");
        double got;
        if (u.size == 4) {
            float f;
            std::memcpy(&f, p, 4);
            got = f;
            want = static_cast<float>(want);
        } else {
            std::memcpy(&got, p, 8);
        }
        if (!sameDouble(want, got)) fail("double " + std::to_string(got));
        return;
    }
    case 12: {
        if (k != DATE) {
            if (k == TS || k == RAW || k == LONGR) return;
            if (k == TEXT && v.bytes.empty()) return;
            if (rc == 0 || rc == 1406) fail("a value that is no date delivered");
            return;
        }
        if (rc != 0 || ind != 0 || len != 7) fail("a date refused");
        kv::Date d;
        d.fromBytes(kv::Bytes(const_cast<unsigned char*>(p), 7, 0, g_env), g_env);
        int y;
        unsigned mo, da, h, mi, se;
        d.getDate(y, mo, da, h, mi, se);
        if (y != v.year || mo != v.month || da != v.day || h != v.hour || mi != v.minute || se != v.second)
            fail("another date");
        return;
    }
    default: return;
    }
}

// The types an application buffer may take and the element widths of the
// fixed ones (0: any size).
struct BufferType {
    unsigned code;
    int width;
};
const BufferType kBufferTypes[] = {{1, 0}, {5, 0}, {23, 0}, {2, 0}, {3, 4}, {68, 4}, {4, 8}, {12, 7}};

// ---- queries -------------------------------------------------------------

struct Query {
    std::string sql;
    std::vector<unsigned> cols;   // table column of each select-list column
    std::vector<size_t> order;    // the rows in the order they must come
    bool ordered = true;
    bool forUpdate = false;
};

Query makeQuery(Input& in, const std::vector<Row>& rows) {
    Query q;
    q.cols.push_back(0);
    const unsigned extra = 1 + in.u8() % 5;
    for (unsigned j = 0; j < extra; ++j) q.cols.push_back(1 + in.u8() % (kColumnCount - 1));
    std::string list;
    for (unsigned c : q.cols) list += (list.empty() ? "" : ", ") + std::string(kColumns[c].name);
    std::vector<size_t> all;
    for (size_t r = 0; r < rows.size(); ++r) all.push_back(r);
    const unsigned form = in.u8() % 10;
    const unsigned a = in.u8() % 14, b = in.u8() % 14;
    const unsigned nullable = 1 + a % (kColumnCount - 1);
    auto keep = [&](auto pred) {
        for (size_t r : all)
            if (pred(rows[r])) q.order.push_back(r);
    };
    auto id = [](const Row& r) { return r[0].iv; };
    std::string tail;
    switch (form) {
    case 0: tail = " ORDER BY id"; keep([](const Row&) { return true; }); break;
    case 1:
        tail = " WHERE id > " + std::to_string(a) + " ORDER BY id DESC";
        keep([&](const Row& r) { return id(r) > a; });
        std::reverse(q.order.begin(), q.order.end());
        break;
    case 2:
        tail = " WHERE " + std::string(kColumns[nullable].name) + " IS NULL ORDER BY id";
        keep([&](const Row& r) { return r[nullable].null; });
        break;
    case 3: tail = " WHERE id % 2 = 1 ORDER BY id"; keep([&](const Row& r) { return id(r) % 2 == 1; }); break;
    case 4: tail = ""; q.ordered = false; keep([](const Row&) { return true; }); break;
    case 5:
        tail = " WHERE n IS NOT NULL ORDER BY n DESC, id";
        keep([](const Row& r) { return !r[2].null; });
        std::stable_sort(q.order.begin(), q.order.end(),
                         [&](size_t x, size_t y) { return cmpDecimal(rows[x][2].dec, rows[y][2].dec) > 0; });
        break;
    case 6:
        tail = " WHERE id BETWEEN " + std::to_string(a) + " AND " + std::to_string(b) + " ORDER BY id";
        keep([&](const Row& r) { return id(r) >= a && id(r) <= b; });
        break;
    case 7:
        tail = " ORDER BY id FOR UPDATE";
        q.forUpdate = true;
        keep([](const Row&) { return true; });
        break;
    case 8:
        // Text by its bytes, NULL first.
        tail = " ORDER BY s, id";
        keep([](const Row&) { return true; });
        std::stable_sort(q.order.begin(), q.order.end(), [&](size_t x, size_t y) {
            const Value &u = rows[x][3], &w = rows[y][3];
            if (u.null != w.null) return u.null;
            return !u.null && u.bytes < w.bytes;
        });
        break;
    default:
        tail = " ORDER BY id LIMIT " + std::to_string(a);
        keep([](const Row&) { return true; });
        if (q.order.size() > a) q.order.resize(a);
        break;
    }
    q.sql = "SELECT " + list + " FROM t" + tail;
    for (size_t r : q.order)
        TRACE("  row %lld s=%s n=%s lr=%s (%zu) r=%s\n", (long long)rows[r][0].iv, rows[r][3].null ? "NULL" : hex(rows[r][3].bytes).c_str(),
              rows[r][2].null ? "NULL" : rows[r][2].dec.c_str(), hex(rows[r][9].bytes.substr(0, 8)).c_str(), rows[r][9].bytes.size(), hex(rows[r][4].bytes).c_str());
    return q;
}

// ---- one result set and its model ---------------------------------------

struct Model {
    kv::Statement* stmt = nullptr;
    kv::ResultSet* rs = nullptr;
    const std::vector<Row>* rows = nullptr;
    Query q;
    std::vector<ColumnState> cols;
    bool defined = false;       // the first next has succeeded
    bool ended = false;         // NO_MORE_ROWS
    bool lastBatch = false;     // application buffers: a short fetch ended the rows
    bool cancelled = false;     // ended by cancel or next(0)
    size_t delivered = 0;       // rows delivered so far
    std::vector<bool> seen;     // unordered: rows delivered
    long current = -1;          // model row of the current row (library buffers)
    bool ready = false;         // the current row can be read
    unsigned lastFetch = 0;     // rows of the last fetch (application buffers)
    // Stream: the model row of the pending piece, its slot and what it gave.
    // Rows of q.order before streamedTo have their streamed value complete
    // (read ahead of next, in a batch).
    long pieceRow = -1;
    size_t pieceIdx = 0;
    size_t streamedTo = 0;
    unsigned pieceSlot = 0;
    std::string pieceGot;
    bool pieceCut = false;

    bool anyUser() const {
        for (const auto& c : cols)
            if (c.user) return true;
        return false;
    }
    int streamCol() const {
        for (size_t j = 0; j < cols.size(); ++j)
            if (cols[j].stream) return static_cast<int>(j);
        return -1;
    }
    bool needsMaxSize() const {
        for (const auto& c : cols)
            if (longKind(kColumns[c.table].kind) && !c.user && !c.stream && !c.maxSize) return true;
        return false;
    }
};

// The rows left to deliver, and the model row the next delivered row must
// be (ordered), or the one it is (unordered: by its id).
size_t rowsLeft(const Model& m) { return m.q.order.size() - m.delivered; }

long identify(Model& m, int64_t id) {
    for (size_t j = 0; j < m.q.order.size(); ++j) {
        const size_t r = m.q.order[j];
        if ((*m.rows)[r][0].iv == id) {
            if (m.seen[j]) fault("row " + std::to_string(id) + " delivered twice");
            m.seen[j] = true;
            return static_cast<long>(r);
        }
    }
    fault("row " + std::to_string(id) + " is not one of the query's");
}

// The row just delivered at library buffers: the next in order, or the one
// its id names.
void arrive(Model& m) {
    if (rowsLeft(m) == 0) fault("a row past the query's rows");
    if (m.q.ordered) {
        m.current = static_cast<long>(m.q.order[m.delivered]);
    } else {
        const int id = m.rs->getInt(1);
        m.current = identify(m, id);
    }
    ++m.delivered;
}

std::string streamWant(const Model& m, long row) {
    const int j = m.streamCol();
    const Value& v = (*m.rows)[static_cast<size_t>(row)][m.cols[j].table];
    if (v.null) return {};
    const Kind k = kColumns[m.cols[j].table].kind;
    const bool blob = k == RAW || k == LONGR;
    // A raw value read as characters comes as hex.
    return blob && !m.cols[j].binaryStream ? hex(v.bytes) : v.bytes;
}

// The end of a streamed value: its bytes and its NULL and truncation state.
void streamDone(Model& m) {
    const int j = m.streamCol();
    const std::string want = streamWant(m, m.pieceRow);
    if (m.pieceCut ? want.compare(0, m.pieceGot.size(), m.pieceGot) != 0 : m.pieceGot != want)
        fault("stream of row " + std::to_string(m.pieceRow) + " gave " + std::to_string(m.pieceGot.size()) +
              " other bytes for " + std::to_string(want.size()));
    if (m.rs->status() == kv::ResultSet::ROW_READY && m.pieceRow == m.current) {
        const Value& v = (*m.rows)[static_cast<size_t>(m.pieceRow)][m.cols[j].table];
        const unsigned c = static_cast<unsigned>(j + 1);
        if (m.rs->isNull(c) != v.null) fault("stream column NULL differs");
        const bool cut = m.pieceGot.size() < want.size();
        if (m.rs->isTruncated(c) != cut) fault("stream column truncation differs");
        if (cut && want.size() <= 32767 && m.rs->preTruncationLength(c) != static_cast<int>(want.size()))
            fault("stream column length before truncation differs");
    }
    m.pieceRow = -1;
    m.pieceGot.clear();
    m.pieceCut = false;
}

void setPiece(Model& m, size_t idx) {
    m.pieceIdx = idx;
    m.pieceRow = static_cast<long>(m.q.order[idx]);
    m.pieceSlot = m.rs->getCurrentStreamRow();
    m.pieceGot.clear();
    m.pieceCut = false;
}

// One read of the pending piece.
void readPiece(Model& m, unsigned size, bool last) {
    const int j = m.streamCol();
    kv::Stream* s = m.rs->getStream(static_cast<unsigned>(j + 1));
    std::unique_ptr<char[]> buf(new char[size ? size : 1]);
    int n = 0;
    bool checked = false;
    try {
        n = last ? s->readLastBuffer(buf.get(), size) : s->readBuffer(buf.get(), size);
    } catch (const kv::SQLException& e) {
        // The read that completes the row makes the value checks: NULL or
        // a cut value with the column's switch set is refused there (the
        // row is complete all the same).
        m.rs->closeStream(s);
        const ColumnState& c = m.cols[static_cast<size_t>(j)];
        const Value& v = (*m.rows)[static_cast<size_t>(m.pieceRow)][c.table];
        if (!(e.getErrorCode() == 1405 && v.null && c.errorOnNull) &&
            !(e.getErrorCode() == 1406 && c.errorOnTruncate))
            throw;
        checked = true;
    }
    if (!checked) m.rs->closeStream(s);
    if (n < 0 || static_cast<unsigned>(n) > size) fault("a piece read gave " + std::to_string(n));
    m.pieceGot.append(buf.get(), static_cast<size_t>(n));
    const auto st = m.rs->status();
    TRACE("read %s %u: %d bytes, status %d slot %u (piece row %ld slot %u)\n", last ? "last" : "piece", size, n, st,
          m.rs->getCurrentStreamRow(), m.pieceRow, m.pieceSlot);
    if (last || checked) m.pieceCut = true;
    const bool same = st == kv::ResultSet::COLUMN_PIECE_READY && !last && !checked &&
                      m.rs->getCurrentStreamRow() == m.pieceSlot;
    if (same) return;
    if (!last && m.pieceGot.size() > streamWant(m, m.pieceRow).size())
        fault("a stream gave more than its value: " + hex(m.pieceGot.substr(0, 64)) + " for " +
              hex(streamWant(m, m.pieceRow).substr(0, 64)));
    const long done = m.pieceRow;
    const size_t doneIdx = m.pieceIdx;
    const unsigned doneSlot = m.pieceSlot;
    streamDone(m);
    m.streamedTo = doneIdx + 1;
    if (st == kv::ResultSet::COLUMN_PIECE_READY) {
        // The batch went on to a later row's piece; the rows between had
        // nothing to stream.
        const unsigned slot = m.rs->getCurrentStreamRow();
        if (slot <= doneSlot) fault("the next piece is of an earlier slot");
        const size_t idx = doneIdx + (slot - doneSlot);
        if (idx >= m.q.order.size()) fault("a piece of a row past the query's rows");
        for (size_t k = doneIdx + 1; k < idx; ++k)
            if (!streamWant(m, static_cast<long>(m.q.order[k])).empty()) fault("a streamed row without its piece");
        m.streamedTo = idx;
        setPiece(m, idx);
        m.ready = false;
    } else if (st == kv::ResultSet::NO_MORE_ROWS) {
        if (doneIdx + 1 != m.q.order.size() || m.delivered != m.q.order.size())
            fault("the rows ended early after a stream");
        m.ready = false;
        m.ended = true;
    } else {
        m.ready = done == m.current;
    }
}

void drain(Model& m, Input& in) {
    for (int guard = 0; m.pieceRow >= 0 && m.pieceRow == m.current; ++guard) {
        if (guard > 8000) fault("a stream that does not end");
        // Pieces of the input's sizes; once it is read, large ones.
        readPiece(m, in.more() ? 1 + in.u8() * 7 % 1500 : 65536, false);
    }
}

void checkUserRows(Model& m, unsigned got);

void doNext(Model& m, Input& in, unsigned n) {
    using RS = kv::ResultSet;
    if (m.streamCol() >= 0) {
        n = n ? 1 : 0;
        drain(m, in);
    }
    const bool first = !m.defined;
    const bool user = m.anyUser();
    bool allUser = true;
    for (const auto& c : m.cols) allUser = allUser && c.user;
    int expectCode = 0;
    // More than one row a call: every column on the application's buffers
    // (the ops call it so only where no batches can be on).
    if (n > 1 && !allUser) expectCode = 32106;
    else if (first && m.needsMaxSize()) expectCode = 32108;  // next(0) defines too
    RS::Status st;
    TRACE("next(%u)%s\n", n, first ? " first" : "");
    try {
        st = m.rs->next(n);
    } catch (const kv::SQLException& e) {
        if (!expectCode) fault(std::string("next refused: ") + e.what());
        if (e.getErrorCode() != expectCode) fault("next refused with " + std::to_string(e.getErrorCode()));
        return;
    }
    if (expectCode) fault("next not refused with " + std::to_string(expectCode));
    if (first) {
        m.defined = true;
        for (auto& c : m.cols) c.maxSizeAtDefine = true;
    }
    m.ready = false;
    if (n == 0) {
        if (st != RS::NO_MORE_ROWS) fault("next(0) did not end the rows");
        m.ended = m.cancelled = true;
        m.pieceRow = -1;
        return;
    }
    if (m.ended) {
        if (st != RS::NO_MORE_ROWS) fault("a row after the end");
        return;
    }
    if (user) {
        // Application buffers: n rows a fetch, one fetch a call.
        if (m.lastBatch) {
            if (st != RS::NO_MORE_ROWS) fault("a row after a short fetch");
            m.ended = true;
            return;
        }
        const unsigned want = static_cast<unsigned>(std::min<size_t>(n, rowsLeft(m)));
        const unsigned got = m.rs->getNumArrayRows();
        if (got != want) fault("fetch gave " + std::to_string(got) + " rows for " + std::to_string(want));
        const RS::Status wantSt = want ? RS::ROW_READY : RS::NO_MORE_ROWS;
        if (st != wantSt) fault("next status " + std::to_string(st));
        if (want < n) {
            if (want) m.lastBatch = true;
            else m.ended = true;
        }
        m.lastFetch = got;
        checkUserRows(m, got);
        return;
    }
    if (m.streamCol() >= 0 && rowsLeft(m) &&
        (m.delivered < m.streamedTo || (m.pieceRow >= 0 && m.delivered <= m.pieceIdx))) {
        // A row of the batch in hand: complete, or the one whose piece is
        // pending.
        const bool pending = m.pieceRow >= 0 && m.delivered == m.pieceIdx;
        if (st != (pending ? RS::COLUMN_PIECE_READY : RS::ROW_READY))
            fault("a row of the batch came with status " + std::to_string(st));
        arrive(m);
        m.ready = !pending;
        return;
    }
    if (rowsLeft(m) == 0) {
        if (st != RS::NO_MORE_ROWS) fault("a row past the query's rows (status " + std::to_string(st) + ")");
        m.ended = true;
        return;
    }
    const int sc = m.streamCol();
    if (sc >= 0) {
        const long next = static_cast<long>(m.q.order[m.delivered]);
        const bool empty = streamWant(m, next).empty();
        if (st == RS::COLUMN_PIECE_READY) {
            // A new batch: its rows before the piece's slot had nothing to
            // stream.
            const size_t first = m.delivered;
            arrive(m);
            const size_t idx = first + m.rs->getCurrentStreamRow();
            if (idx >= m.q.order.size()) fault("a piece of a row past the query's rows");
            for (size_t k = first; k < idx; ++k)
                if (!streamWant(m, static_cast<long>(m.q.order[k])).empty()) fault("a streamed row without its piece");
            m.streamedTo = idx;
            setPiece(m, idx);
            if (m.rs->getCurrentStreamColumn() != static_cast<unsigned>(sc + 1)) fault("piece of another column");
            return;
        }
        if (st != RS::ROW_READY || !empty) fault("a streamed row came without its piece");
        arrive(m);
        m.ready = true;
        return;
    }
    if (st != RS::ROW_READY) fault("next status " + std::to_string(st) + " with rows left");
    arrive(m);
    m.ready = true;
}

void checkUserRows(Model& m, unsigned got) {
    const size_t base = m.delivered;
    // Unordered: the rows of the fetch by their ids, which column 1 holds
    // in library buffers only (the form keeps user buffers off it).
    for (unsigned r = 0; r < got; ++r) {
        const size_t row = m.q.order[base + r];
        for (size_t j = 0; j < m.cols.size(); ++j) {
            const ColumnState& c = m.cols[j];
            if (!c.user) continue;
            checkUserRow(*c.user, r, (*m.rows)[row][c.table], kColumns[c.table].kind,
                         "row " + std::to_string(row) + " column " + std::to_string(j + 1));
        }
    }
    m.delivered += got;
    // With one row at a time the library buffers hold the last row.
    if (got == 1) {
        m.current = static_cast<long>(m.q.order[base]);
        m.ready = true;
    }
}

// Getters on the current row: the model's value, or the refusal of a
// column the application defined.
void doGet(Model& m, unsigned col, Getter g) {
    const ColumnState& c = m.cols[col - 1];
    if (c.stream) {
        // A streamed column has no value buffer: refused or any value.
        try {
            if (g == G_STRING) (void)m.rs->getString(col);
            else (void)m.rs->getInt(col);
        } catch (const kv::SQLException&) {
        }
        return;
    }
    if (c.user) {
        try {
            if (g % 2) (void)m.rs->isNull(col);
            else (void)m.rs->getString(col);
        } catch (const kv::SQLException& e) {
            if (e.getErrorCode() != 32129) fault("a user-defined column refused with " + std::to_string(e.getErrorCode()));
            return;
        }
        fault("a getter read a column the application defined");
    }
    const Value& v = (*m.rows)[static_cast<size_t>(m.current)][c.table];
    checkGetter(m.rs, col, g, v, kColumns[c.table].kind, c);
}

void doState(Model& m, unsigned col) {
    const ColumnState& c = m.cols[col - 1];
    if (c.user || c.stream) return;
    const Value& v = (*m.rows)[static_cast<size_t>(m.current)][c.table];
    const Kind k = kColumns[c.table].kind;
    if (!cutKind(k) && c.maxSize) return;
    const bool cut = cutKind(k) && c.maxSize && !v.null && v.bytes.size() > c.maxSize;
    if (m.rs->isNull(col) != v.null) fault("isNull of column " + std::to_string(col) + " differs");
    if (m.rs->isTruncated(col) != cut) fault("isTruncated of column " + std::to_string(col) + " differs");
    const int want = v.null ? -1 : cut ? static_cast<int>(v.bytes.size()) : 0;
    if (m.rs->preTruncationLength(col) != want)
        fault("preTruncationLength of column " + std::to_string(col) + " is " +
              std::to_string(m.rs->preTruncationLength(col)) + " for " + std::to_string(want));
}

// Settings made before the first next.
void doSetting(Model& m, Input& in) {
    const unsigned op = in.u8();
    const unsigned col = 1 + in.u8() % static_cast<unsigned>(m.cols.size());
    ColumnState& c = m.cols[col - 1];
    const Kind k = kColumns[c.table].kind;
    TRACE("setting %u column %u\n", op % 6, col);
    switch (op % 6) {
    case 0: {
        static const unsigned kCounts[] = {0, 1, 2, 3, 5, 7, 11, 12, 13, 64, 300};
        const unsigned x = kCounts[in.u8() % 11];
        if (op & 8) m.rs->setPrefetchMemorySize(x * (op & 16 ? 1u : 97u));
        else m.rs->setPrefetchRowCount(x);
        break;
    }
    case 1:
        if (m.defined || c.user || c.stream) break;
        // Text and raw kinds are cut to the size; the fixed kinds only with a
        // size at or above their width (a smaller one is not modelled).
        c.maxSize = cutKind(k) ? in.u8() % 48 : 24 + in.u8() % 8;
        m.rs->setMaxColumnSize(col, c.maxSize);
        if (m.rs->getMaxColumnSize(col) != c.maxSize) fault("max column size not kept");
        break;
    case 2: {
        if (m.defined || c.user || c.stream || m.streamCol() >= 0) break;
        if (col == 1 && !m.q.ordered) break;
        auto u = std::make_unique<UserBuffer>();
        const BufferType& t = kBufferTypes[in.u8() % (sizeof kBufferTypes / sizeof kBufferTypes[0])];
        u->type = t.code;
        const unsigned sz = in.u8();
        // Fixed kinds at their width (a float of 4 too); the others any size.
        u->size = t.width ? (t.code == 4 && (sz & 1) ? 4 : t.width) : static_cast<int>(sz % 40);
        if (t.code == 5 && u->size == 0) u->size = 1;
        u->shortLengths = sz & 0x80;
        u->rows = 1 + in.u8() % 8;
        u->data.assign(static_cast<size_t>(u->size) * u->rows + (u->size ? 0 : 1), 0xA5);
        u->ind.assign(u->rows, 7);
        u->rc.assign(u->rows, 7);
        u->len.assign(u->rows, 7);
        u->len16.assign(u->rows, 7);
        if (u->shortLengths)
            m.rs->setDataBuffer(col, u->data.data(), static_cast<kv::Type>(u->type), u->size, u->len16.data(),
                                u->ind.data(), u->rc.data());
        else
            m.rs->setDataBuffer(col, u->data.data(), static_cast<kv::Type>(u->type), u->size, u->len.data(),
                                u->ind.data(), u->rc.data());
        c.user = std::move(u);
        break;
    }
    case 3:
        if (m.defined || c.user || m.anyUser() || !cutKind(k) || !m.q.ordered) break;
        if (m.streamCol() >= 0 && !c.stream) break;
        c.stream = true;
        c.binaryStream = op & 8;
        TRACE("stream mode %s on column %u\n", c.binaryStream ? "binary" : "character", col);
        if (c.binaryStream) m.rs->setBinaryStreamMode(col, in.u8());
        else m.rs->setCharacterStreamMode(col, in.u8());
        break;
    case 4:
        c.errorOnNull = op & 8;
        m.rs->setErrorOnNull(col, c.errorOnNull);
        break;
    default:
        c.errorOnTruncate = op & 8;
        m.rs->setErrorOnTruncate(col, c.errorOnTruncate);
        break;
    }
}

// The rows of a fetch of application buffers all fit them: n is held to
// the smallest of their row counts.
unsigned userRows(const Model& m) {
    unsigned rows = 64;
    for (const auto& c : m.cols)
        if (c.user) rows = std::min(rows, c.user->rows);
    return rows;
}

void closeModel(Model& m) {
    if (!m.rs) return;
    m.stmt->closeResultSet(m.rs);
    m.rs = nullptr;
}

void openQuery(Model& m, Input& in, const std::vector<Row>& rows) {
    m.q = makeQuery(in, rows);
    m.rows = &rows;
    m.cols.clear();
    for (unsigned t : m.q.cols) {
        ColumnState c;
        c.table = t;
        m.cols.push_back(std::move(c));
    }
    m.defined = m.ended = m.lastBatch = m.ready = m.cancelled = false;
    m.delivered = 0;
    m.current = m.pieceRow = -1;
    m.streamedTo = m.pieceIdx = 0;
    m.seen.assign(m.q.order.size(), false);
    if (in.u8() & 1) m.stmt->setPrefetchRowCount(in.u8() % 16);
    TRACE("query %s (%zu rows)\n", m.q.sql.c_str(), m.q.order.size());
    m.rs = m.stmt->executeQuery(m.q.sql);
}

void runOps(kv::Connection* c, Input& in, const std::vector<Row>& rows) {
    Model m;
    m.stmt = c->createStatement();
    try {
        openQuery(m, in, rows);
        for (g_op = 0; in.more(); ++g_op) {
            const unsigned op = in.u8();
            switch (op % 12) {
            case 0:
            case 1:
            case 2: doSetting(m, in); break;
            case 3:
            case 4:
            case 5: {
                unsigned n = 1;
                if (m.anyUser()) n = op & 0x10 ? 1 + in.u8() % userRows(m) : 1;
                else if (op & 0x20) n = 2 + in.u8() % 4;  // refused: library buffers
                if (m.defined && !m.anyUser()) n = 1;
                doNext(m, in, n);
                break;
            }
            case 6:
            case 7:
            case 8: {
                const unsigned col = 1 + in.u8() % static_cast<unsigned>(m.cols.size());
                const Getter g = static_cast<Getter>(in.u8() % G_COUNT);
                if (!m.ready || m.current < 0) break;
                if (op & 0x40) doState(m, col);
                else doGet(m, col, g);
                break;
            }
            case 9: {
                const unsigned size = in.u16() % 5000;
                if (m.pieceRow < 0) break;
                readPiece(m, size, op & 0x10);
                break;
            }
            case 10:
                if (op & 0x10) {
                    m.rs->cancel();
                    if (m.rs->status() != kv::ResultSet::NO_MORE_ROWS) fault("cancel did not end the rows");
                    m.ended = m.cancelled = true;
                    m.ready = false;
                    m.pieceRow = -1;
                } else {
                    doNext(m, in, 0);
                }
                break;
            default:
                // Closed mid-way; another query on the same statement.
                closeModel(m);
                openQuery(m, in, rows);
                break;
            }
        }
        // The rest of the rows: each once, none missed.
        for (int guard = 0; !m.ended && guard < 64; ++guard) {
            if (m.anyUser()) doNext(m, in, userRows(m));
            else if (!m.defined && m.needsMaxSize()) break;
            else doNext(m, in, 1);
        }
        if (m.ended && !m.cancelled && m.delivered != m.q.order.size())
            fault("the rows ended after " + std::to_string(m.delivered) + " of " + std::to_string(m.q.order.size()));
    } catch (...) {
        closeModel(m);
        c->terminateStatement(m.stmt);
        throw;
    }
    closeModel(m);
    c->terminateStatement(m.stmt);
}

void makeTable(kv::Connection* c) {
    std::string sql = "CREATE TABLE t (";
    for (unsigned k = 0; k < kColumnCount; ++k)
        sql += (k ? ", " : "") + std::string(kColumns[k].name) + " " + kColumns[k].decl;
    exec(c, sql + ")");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 2048) return 0;
    g_env = keptDatabase(kv::Environment::DEFAULT, "memory:fuzzfetch", makeTable);
    Input in{data, size};
    std::vector<Row> rows(in.u8() % 13);
    for (size_t r = 0; r < rows.size(); ++r) {
        const unsigned nulls = in.u16() & in.u16();
        rows[r].resize(kColumnCount);
        for (unsigned k = 0; k < kColumnCount; ++k) {
            if (k && (nulls >> k) & 1) continue;
            rows[r][k] = makeValue(kColumns[k].kind, in, static_cast<unsigned>(r + 1));
        }
    }
    const unsigned how = in.u16();
    Ledger before;
    kv::Connection* c = g_env->createConnection("", "", "memory:fuzzfetch");
    try {
        for (const Row& row : rows) insertRow(c, row, how);
        runOps(c, in, rows);
        c->rollback();
    } catch (const kv::SQLException& e) {
        std::fprintf(stderr, "unexpected failure: %s (operation %zu)\n", e.what(), g_op);
        std::abort();
    }
    g_env->terminateConnection(c);
    before.check();
    return 0;
}
