// rows.cpp - column values into the application's buffers, and the column
// describe of a query.
#include "sql/engine.h"
#include "sql/values.h"

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/utf.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace nuv::sql {
namespace {

// Copies as much of the n bytes as fits and returns 1 when something was cut off, else 0. outLen
// gets the bytes written and origLen the full length, so the two differ exactly when the value was
// cut. A size of zero or below counts as no room: nothing is written, and only an empty value
// returns 0.
int copyBytes(const Dest& d, const void* src, std::size_t n, ub4* outLen, ub4* origLen) {
    std::size_t cap = d.size > 0 ? static_cast<std::size_t>(d.size) : 0;
    // An even capacity keeps a UTF-16 unit from being split: room for 7 bytes takes 6, which is
    // three units.
    if (d.utf16) cap &= ~static_cast<std::size_t>(1);
    std::size_t m = n < cap ? n : cap;
    if (m) std::memcpy(d.p, src, m);
    *outLen = static_cast<ub4>(m);
    *origLen = static_cast<ub4>(n);
    return n > cap ? 1 : 0;
}

// t is UTF-8. The conversion comes before the measuring, so both lengths count bytes in the
// application's form: "abc" for a UTF-16 buffer reports 6, not 3.
int putText(const Dest& d, const char* t, std::size_t n, ub4* outLen, ub4* origLen) {
    if (!d.utf16) return copyBytes(d, t, n, outLen, origLen);
    std::u16string u = utf8ToUtf16(std::string_view(t, n));
    return copyBytes(d, u.data(), u.size() * 2, outLen, origLen);
}

// The column as a number (bare bytes); false when its text is no number.
bool columnNumber(sqlite3_value* v, ub1* bare, std::size_t* n, int type) {
    // The caller reads type before any text is fetched and hands it in, because SQLite leaves the
    // result of sqlite3_value_type undefined once a value has been converted.
    switch (type) {
    case SQLITE_INTEGER: *n = numberFromInt(sqlite3_value_int64(v), bare); return true;
    case SQLITE_FLOAT: *n = numberFromDouble(sqlite3_value_double(v), bare); return true;
    default: {
        // The text is fetched before its length: sqlite3_value_bytes then counts the UTF-8 form
        // that the pointer refers to. A blob comes this way too, its bytes read as text.
        auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
        int len = sqlite3_value_bytes(v);
        *n = t ? numberFromText(std::string_view(t, static_cast<std::size_t>(len)), bare) : 0;
        // A length of 0 is how numberFromText says that the text is no number.
        return *n != 0;
    }
    }
}

// Integers and floats are taken straight from SQLite; anything else goes through columnNumber, so
// the same texts count as numbers here as in a fetch into a number buffer. An integer beyond 2^53
// is rounded to the nearest double: 9007199254740993 reads as 9007199254740992.
bool columnDouble(sqlite3_value* v, double* out) {
    int t = sqlite3_value_type(v);
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
        *out = sqlite3_value_double(v);
        return true;
    }
    ub1 bare[kNumberBare + 1];
    std::size_t n;
    if (!columnNumber(v, bare, &n, t)) return false;
    *out = numberToDouble(bare, n);
    return true;
}

bool columnInt(sqlite3_value* v, sb8* out) {
    int t = sqlite3_value_type(v);
    // Integers do not pass through double, which keeps all 64 bits exact.
    if (t == SQLITE_INTEGER) {
        *out = sqlite3_value_int64(v);
        return true;
    }
    double d;
    // Other values lose their fraction towards zero: 2.9 gives 2, -2.9 gives -2 and the text "3.7"
    // gives 3. Infinity and NaN have no integer form and are refused.
    if (!columnDouble(v, &d) || !std::isfinite(d)) return false;
    *out = static_cast<sb8>(std::trunc(d));
    return true;
}

// The date is read from the value's text whatever its storage class, so an integer is judged by
// its decimal digits. A value without text gives false.
bool columnDate(sqlite3_value* v, NUVDate* d) {
    auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    if (!t) return false;
    return dateFromText(std::string_view(t, static_cast<std::size_t>(sqlite3_value_bytes(v))), d);
}

// A null pointer gives an empty string. The cast to unsigned char is needed because std::toupper
// is undefined for negative values, which the bytes of non-ASCII names can be.
std::string upperOf(const char* s) {
    std::string r = s ? s : "";
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace

// The id is worked out from the name alone, so no lookup is needed and EMP and emp share one id.
// It becomes part of the row ids handed to the application; another hash or letter case here would
// change all of them. A null or empty name gives the start value.
ub4 tableObjectId(const char* table) {
    // FNV-1a of the lower-case name: stable across sessions and rebuilds.
    ub4 h = 2166136261u;
    for (const char* p = table ? table : ""; *p; ++p) {
        h ^= static_cast<ub1>(std::tolower(static_cast<unsigned char>(*p)));
        h *= 16777619u;
    }
    return h;
}

// Returns 0 when the value was stored whole, 1 when text or bytes were cut to the buffer, and -1
// with code and msg set when it cannot be converted. col counts from 0 and the messages from 1.
// origLen is written only on the paths through copyBytes; NULL and the fixed-size types set outLen
// alone.
int putColumn(sqlite3_value* v, int col, const Dest& d, ub4* outLen, ub4* origLen, bool* isNull,
              sb4* code, std::string* msg) {
    *isNull = false;
    int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) {
        *isNull = true;
        *outLen = 0;
        return 0;
    }
    bool rowidCol = d.col && d.col->rowid;
    switch (d.dty) {
    case NUV_DTY_CHR: case NUV_DTY_LNG: case NUV_DTY_AFC: case NUV_DTY_RID: {
        // A row id as text is the table's object id and SQLite's integer row id packed by
        // rowidEncode, then written in hex with two characters for each byte. Without column
        // information the object id is 0.
        if (rowidCol || d.dty == NUV_DTY_RID) {
            ub1 rid[kRowidBytes];
            rowidEncode(d.col ? d.col->objectId : 0, sqlite3_value_int64(v), rid);
            std::string h = toHex(rid, kRowidBytes);
            return putText(d, h.data(), h.size(), outLen, origLen);
        }
        // Binary values become hex when text is asked for, so a blob of 10 bytes needs room for 20
        // characters, or 40 bytes in UTF-16.
        if (type == SQLITE_BLOB) {
            std::string h = toHex(static_cast<const ub1*>(sqlite3_value_blob(v)),
                                  static_cast<std::size_t>(sqlite3_value_bytes(v)));
            return putText(d, h.data(), h.size(), outLen, origLen);
        }
        auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
        std::size_t n = static_cast<std::size_t>(sqlite3_value_bytes(v));
        return putText(d, t, n, outLen, origLen);
    }
    case NUV_DTY_STR: {
        // Zero-terminated text: what fits before the terminator.
        std::string t;
        if (type == SQLITE_BLOB)
            t = toHex(static_cast<const ub1*>(sqlite3_value_blob(v)), static_cast<std::size_t>(sqlite3_value_bytes(v)));
        else
            t.assign(reinterpret_cast<const char*>(sqlite3_value_text(v)), static_cast<std::size_t>(sqlite3_value_bytes(v)));
        std::size_t unit = d.utf16 ? 2 : 1;
        // This check must come first: the terminator is written even when no text fits.
        if (d.size < static_cast<sb8>(unit)) { *code = NUV_ERR_INVALID_ARGUMENT; *msg = "no room for the terminator"; return -1; }
        Dest body = d;
        // The terminator's room is taken off before the copy, and outLen does not count it. With
        // one-byte text, "abcd" into a buffer of 4 stores "abc" and the zero, sets outLen to 3 and
        // origLen to 4, and returns 1.
        body.size = d.size - static_cast<sb8>(unit);
        int r = putText(body, t.data(), t.size(), outLen, origLen);
        // The terminator goes directly behind the copied bytes, not at the end of the buffer, so
        // it relies on the outLen that putText has just set.
        std::memset(d.p + *outLen, 0, unit);
        return r;
    }
    case NUV_DTY_NUM: case NUV_DTY_VNU: {
        ub1 bare[kNumberBare + 1];
        std::size_t n;
        if (!columnNumber(v, bare, &n, type)) {
            *code = kInvalidNumberText;
            *msg = "the value of column " + std::to_string(col + 1) + " is not a valid number";
            return -1;
        }
        // VNU carries its own length in the first byte and reports 22 bytes whatever the number's
        // length. NUM has no length byte, so there outLen is what tells the application where the
        // number ends.
        if (d.dty == NUV_DTY_VNU) {
            if (d.size < 22 && d.size != 0) { *code = NUV_ERR_INVALID_ARGUMENT; *msg = "a number needs 22 bytes"; return -1; }
            d.p[0] = static_cast<ub1>(n);
            std::memcpy(d.p + 1, bare, n);
            *outLen = 22;
            return 0;
        }
        return copyBytes(d, bare, n, outLen, origLen);
    }
    case NUV_DTY_INT: case NUV_DTY_UIN: {
        sb8 iv;
        if (!columnInt(v, &iv)) {
            *code = kInvalidNumberText;
            *msg = "the value of column " + std::to_string(col + 1) + " is not a valid number";
            return -1;
        }
        // The range is checked on the 64-bit value, before the narrowing below could wrap it.
        // 3000000000 fits UIN but overflows INT, and -1 overflows UIN.
        if (d.dty == NUV_DTY_INT ? (iv < INT32_MIN || iv > INT32_MAX) : (iv < 0 || iv > UINT32_MAX)) {
            *code = NUV_ERR_INTEGER_OVERFLOW;
            *msg = "the value of column " + std::to_string(col + 1) + " overflows the integer type";
            return -1;
        }
        // memcpy is used because the application's buffer need not be aligned for an integer.
        if (d.dty == NUV_DTY_INT) { auto x = static_cast<sb4>(iv); std::memcpy(d.p, &x, 4); }
        else { auto x = static_cast<ub4>(iv); std::memcpy(d.p, &x, 4); }
        *outLen = 4;
        return 0;
    }
    case NUV_DTY_FLT: case NUV_DTY_BFLOAT: case NUV_DTY_BDOUBLE: case NUV_DTY_IBFLOAT: case NUV_DTY_IBDOUBLE: {
        double dv;
        if (!columnDouble(v, &dv)) {
            *code = kInvalidNumberText;
            *msg = "the value of column " + std::to_string(col + 1) + " is not a valid number";
            return -1;
        }
        // FLT takes its width from the buffer: 4 bytes get a float, any other size a double. The
        // flag also sets the reported length of IBFLOAT, though its bytes are written by
        // sortableFloat; the IB types use the sortable form and the others the machine's own.
        bool single = d.dty == NUV_DTY_BFLOAT || d.dty == NUV_DTY_IBFLOAT || (d.dty == NUV_DTY_FLT && d.size == 4);
        if (d.dty == NUV_DTY_IBFLOAT) sortableFloat(static_cast<float>(dv), d.p);
        else if (d.dty == NUV_DTY_IBDOUBLE) sortableDouble(dv, d.p);
        else if (single) { auto f = static_cast<float>(dv); std::memcpy(d.p, &f, 4); }
        else std::memcpy(d.p, &dv, 8);
        *outLen = single ? 4 : 8;
        return 0;
    }
    case NUV_DTY_DAT: case NUV_DTY_ODT: {
        NUVDate dt;
        if (!columnDate(v, &dt)) {
            *code = kDateFormatMismatch;
            *msg = "the value of column " + std::to_string(col + 1) + " is not a date";
            return -1;
        }
        // DAT gets the packed 7-byte form, while ODT gets the NUVDate structure as it stands.
        if (d.dty == NUV_DTY_DAT) { dateTo7(dt, d.p); *outLen = 7; }
        else { std::memcpy(d.p, &dt, sizeof dt); *outLen = 8; }
        return 0;
    }
    case NUV_DTY_BIN: case NUV_DTY_LBI: {
        // A value that is not a blob gives its UTF-8 text bytes unchanged, also when the
        // application's text form is UTF-16.
        const void* p = type == SQLITE_BLOB ? sqlite3_value_blob(v) : sqlite3_value_text(v);
        std::size_t n = static_cast<std::size_t>(sqlite3_value_bytes(v));
        // Raw bytes have no units to keep together. With utf16 left set, copyBytes would round a
        // buffer of 5 down to 4 and cut a 5-byte value.
        Dest raw = d;
        raw.utf16 = false;
        return copyBytes(raw, p, n, outLen, origLen);
    }
    case NUV_DTY_RDD: case NUV_DTY_UROWID: {
        if (type != SQLITE_INTEGER) {
            *code = NUV_ERR_INVALID_ARGUMENT;
            *msg = "the value of column " + std::to_string(col + 1) + " is not a row id";
            return -1;
        }
        ub1 rid[kRowidBytes];
        rowidEncode(d.col ? d.col->objectId : 0, sqlite3_value_int64(v), rid);
        if (d.dty == NUV_DTY_RDD) {
            d.p[0] = static_cast<ub1>(kRowidBytes);
            std::memcpy(d.p + 1, rid, kRowidBytes);
            *outLen = 8;
            return 0;
        }
        Dest raw = d;
        raw.utf16 = false;
        return copyBytes(raw, rid, kRowidBytes, outLen, origLen);
    }
    case NUV_DTY_TIMESTAMP_TZ_DESC: case NUV_DTY_INTERVAL_YM_DESC: case NUV_DTY_INTERVAL_DS_DESC: {
        // These types are parsed from the value's text into what d.p points to. The interval
        // parser also gets the type, since it serves both the year-month and the day-second kind.
        auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
        std::string text(t ? t : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
        bool ok = d.dty == NUV_DTY_TIMESTAMP_TZ_DESC ? timestampRecordFromText(text, d.p) : intervalRecordFromText(text, d.p, d.dty);
        if (!ok) {
            *code = kDateFormatMismatch;
            *msg = "the value of column " + std::to_string(col + 1) + " is not a timestamp or interval";
            return -1;
        }
        *outLen = 8;
        return 0;
    }
    default: break;
    }
    *code = NUV_ERR_CONVERSION_NOT_SUPPORTED;
    *msg = "define type " + std::to_string(d.dty) + " is not supported by the statement engine";
    return -1;
}

// Returns the whole value as a string with no limit from a buffer. isNull tells a NULL from an
// empty value, as both return an empty string. The conversions match those of putColumn (hex for a
// blob read as text, plain bytes for BIN and LBI), so a change to one belongs in the other.
std::string columnBytes(sqlite3_value* v, ub2 dty, bool utf16, bool* isNull) {
    *isNull = sqlite3_value_type(v) == SQLITE_NULL;
    if (*isNull) return {};
    if (dty == NUV_DTY_BIN || dty == NUV_DTY_LBI) {
        const void* p = sqlite3_value_type(v) == SQLITE_BLOB ? sqlite3_value_blob(v)
                                                                     : sqlite3_value_text(v);
        return std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)));
    }
    std::string t;
    if (sqlite3_value_type(v) == SQLITE_BLOB)
        t = toHex(static_cast<const ub1*>(sqlite3_value_blob(v)),
                  static_cast<std::size_t>(sqlite3_value_bytes(v)));
    else
        t.assign(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                 static_cast<std::size_t>(sqlite3_value_bytes(v)));
    // The UTF-16 step comes last, so the hex text of a blob is converted as well.
    if (!utf16) return t;
    std::u16string u = utf8ToUtf16(t);
    return std::string(reinterpret_cast<const char*>(u.data()), u.size() * 2);
}

// Works out a column's type, size, precision and scale from its declared type. A column without
// one, such as COUNT(*), is described by the storage class of the current row; NULL, text and the
// 0 that stands for no row all become VARCHAR2 of 4000.
TypeDesc describeDeclType(const char* decl, int storageClass) {
    TypeDesc t;
    if (!decl || !*decl) {
        switch (storageClass) {
        case SQLITE_INTEGER: case SQLITE_FLOAT: t.dtype = NUV_DTY_NUM; t.size = 22; t.name = "NUMBER"; break;
        case SQLITE_BLOB: t.dtype = NUV_DTY_BIN; t.size = 2000; t.name = "RAW"; break;
        default: t.dtype = NUV_DTY_CHR; t.size = 4000; t.name = "VARCHAR2"; break;
        }
        return t;
    }
    std::string u = upperOf(decl);
    std::string base = describedTypeName(decl);
    // -1 marks a number that was not given. NUMBER(10,2) gives a = 10 and b = 2, NUMBER(10) leaves
    // b at -1, and a plain NUMBER leaves both.
    int a = -1, b = -1;
    std::size_t paren = u.find('(');
    if (paren != std::string::npos) {
        const char* p = u.c_str() + paren + 1;
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end != p) {
            a = static_cast<int>(v);
            while (*end == ' ') ++end;
            // Only a comma leads to a second number: "(10 , 2)" gives both, while "(20 CHAR)"
            // stops at the C and keeps just the 20.
            if (*end == ',') {
                const char* q = end + 1;
                long w = std::strtol(q, &end, 10);
                if (end != q) b = static_cast<int>(w);
            }
        }
    }
    t.name = base;
    // The exact names are tested with is and the looser patterns with has. The order of the chain
    // matters, because a loose test would also catch names meant for a later branch.
    auto is = [&](const char* n) { return base == n; };
    auto has = [&](const char* n) { return base.find(n) != std::string::npos; };
    if (is("NUMBER") || is("NUMERIC") || is("DECIMAL")) {
        t.dtype = NUV_DTY_NUM; t.size = 22;
        // A plain NUMBER is described with precision 0 and scale -127, NUMBER(10) with 10 and 0,
        // and NUMBER(10,2) with 10 and 2.
        t.precision = static_cast<sb2>(a < 0 ? 0 : a);
        t.scale = static_cast<sb1>(a < 0 ? -127 : (b < 0 ? 0 : b));
    } else if (is("INTEGER") || is("INT") || is("SMALLINT") || is("BIGINT") || is("TINYINT")) {
        t.dtype = NUV_DTY_NUM; t.size = 22; t.precision = 38; t.scale = 0;
    } else if (is("FLOAT")) {
        t.dtype = NUV_DTY_NUM; t.size = 22; t.precision = static_cast<sb2>(a < 0 ? 126 : a); t.scale = -127;
    } else if (is("BINARY_FLOAT")) {
        t.dtype = NUV_DTY_IBFLOAT; t.size = 4;
    } else if (is("BINARY_DOUBLE") || is("DOUBLE") || is("DOUBLE PRECISION") || is("REAL")) {
        t.dtype = NUV_DTY_IBDOUBLE; t.size = 8;
    } else if (is("NCHAR")) {
        t.dtype = NUV_DTY_AFC; t.size = static_cast<ub2>(a < 0 ? 1 : a); t.form = NUV_CSFRM_NCHAR;
    } else if (is("CHAR") || is("CHARACTER")) {
        t.dtype = NUV_DTY_AFC; t.size = static_cast<ub2>(a < 0 ? 1 : a);
    } else if (is("NVARCHAR2") || is("NVARCHAR")) {
        t.dtype = NUV_DTY_CHR; t.size = static_cast<ub2>(a < 0 ? 4000 : a); t.form = NUV_CSFRM_NCHAR;
    } else if (is("VARCHAR2") || is("VARCHAR") || is("TEXT") || is("CHARACTER VARYING")) {
        t.dtype = NUV_DTY_CHR; t.size = static_cast<ub2>(a < 0 ? 4000 : a);
    } else if (is("LONG RAW")) {
        t.dtype = NUV_DTY_LBI; t.size = 0;
    } else if (is("LONG")) {
        t.dtype = NUV_DTY_LNG; t.size = 0;
    } else if (is("RAW")) {
        t.dtype = NUV_DTY_BIN; t.size = static_cast<ub2>(a < 0 ? 2000 : a);
    } else if (is("CLOB") || is("NCLOB")) {
        t.dtype = NUV_DTY_CLOB; t.size = 8; if (is("NCLOB")) t.form = NUV_CSFRM_NCHAR;
    } else if (is("BLOB")) {
        t.dtype = NUV_DTY_BLOB; t.size = 8;
    } else if (is("BFILE")) {
        t.dtype = NUV_DTY_BFILE; t.size = 8;
    } else if (is("DATE")) {
        t.dtype = NUV_DTY_DAT; t.size = 7;
    } else if (has("TIMESTAMP")) {
        // LOCAL is tested before ZONE because TIMESTAMP WITH LOCAL TIME ZONE contains both words.
        // The number in parentheses is the count of fraction digits and goes to the scale, 6 when
        // not given.
        if (has("LOCAL")) { t.dtype = NUV_DTY_TIMESTAMP_LTZ; t.size = 11; }
        else if (has("ZONE")) { t.dtype = NUV_DTY_TIMESTAMP_TZ; t.size = 13; }
        else { t.dtype = NUV_DTY_TIMESTAMP; t.size = 11; }
        t.scale = static_cast<sb1>(a < 0 ? 6 : a);
    } else if (has("INTERVAL") && has("YEAR")) {
        // YEAR separates the two interval kinds. Both interval branches must stay ahead of the INT
        // test below, since INTERVAL contains INT and would be described as a number.
        t.dtype = NUV_DTY_INTERVAL_YM; t.size = 5;
    } else if (has("INTERVAL")) {
        t.dtype = NUV_DTY_INTERVAL_DS; t.size = 11;
    } else if (is("ROWID")) {
        t.dtype = NUV_DTY_UROWID; t.size = static_cast<ub2>(kRowidBytes);
    } else if (has("INT")) {
        // Names not known exactly are sorted by parts of the name, much like SQLite's own affinity
        // rules: MEDIUMINT lands here and TINYTEXT in the next branch.
        t.dtype = NUV_DTY_NUM; t.size = 22; t.precision = 38;
    } else if (has("CHAR") || has("CLOB") || has("TEXT")) {
        t.dtype = NUV_DTY_CHR; t.size = static_cast<ub2>(a < 0 ? 4000 : a);
    } else if (has("REAL") || has("FLOA") || has("DOUB")) {
        t.dtype = NUV_DTY_IBDOUBLE; t.size = 8;
    } else if (has("BLOB")) {
        t.dtype = NUV_DTY_BIN; t.size = 2000;
    } else {
        // What matches nothing, such as BOOLEAN, is described as a number, in line with SQLite's
        // NUMERIC affinity for unknown type names.
        t.dtype = NUV_DTY_NUM; t.size = 22;
    }
    return t;
}

void fillColumnParam(NUVParam* p, NUVEnv* env, const std::string& name, const TypeDesc& t, bool nullable) {
    // The attributes every parameter has; SQLite keeps no creation dates,
    // so dates read 1970-01-01 00:00:00.
    NUVDate epoch{1970, 1, 1, 0, 0, 0, 0};
    ub1 date7[7];
    dateTo7(epoch, date7);
    paramSet<ub4>(p, NUV_ATTR_OBJ_ID, 0);
    paramText(p, NUV_ATTR_OBJ_NAME, toEnvText(env, name));
    paramText(p, NUV_ATTR_OBJ_SCHEMA, toEnvText(env, ""));
    // This attribute holds the 7 packed date bytes, not text, so it must not go through toEnvText
    // like the names around it.
    paramText(p, NUV_ATTR_TIMESTAMP, std::string(reinterpret_cast<const char*>(date7), 7));
    paramSet<ub1>(p, NUV_ATTR_PTYPE, NUV_PTYPE_COL);
    paramSet<ub2>(p, NUV_ATTR_DATA_SIZE, t.size);
    paramSet<ub2>(p, NUV_ATTR_DATA_TYPE, t.dtype);
    paramText(p, NUV_ATTR_NAME, toEnvText(env, name));
    paramSet<sb2>(p, NUV_ATTR_PRECISION, t.precision);
    paramSet<sb1>(p, NUV_ATTR_SCALE, t.scale);
    paramSet<ub1>(p, NUV_ATTR_IS_NULL, nullable ? 1 : 0);
    paramText(p, NUV_ATTR_TYPE_NAME, toEnvText(env, t.name));
    paramText(p, NUV_ATTR_SCHEMA_NAME, toEnvText(env, ""));
    // Only character types report a character set, form and length; for the others all three are
    // 0. VARCHAR2(20) reports 20 both as data size and as character length.
    bool chars = t.dtype == NUV_DTY_CHR || t.dtype == NUV_DTY_AFC || t.dtype == NUV_DTY_LNG || t.dtype == NUV_DTY_CLOB;
    paramSet<ub2>(p, NUV_ATTR_CHARSET_ID, chars ? (env && env->utf16() ? env->csid : static_cast<ub2>(NUV_CSID_UTF8)) : 0);
    paramSet<ub1>(p, NUV_ATTR_CHARSET_FORM, chars ? t.form : 0);
    paramSet<ub4>(p, NUV_ATTR_CHAR_LENGTH, chars ? t.size : 0);
    paramSet<ub2>(p, NUV_ATTR_COL_PROPERTIES, 0);
    paramSet<ub1>(p, NUV_ATTR_COL_GENERATED, 0);
    paramSet<ub1>(p, NUV_ATTR_COL_INVISIBLE, 0);
    paramPtr(p, NUV_ATTR_REF_TDO, nullptr);
}

// Describes the visible columns of the open cursor; without a cursor the earlier describe stays.
// colInfo is rebuilt on each run, but the parameter handles only when the columns' names, types or
// sizes have changed.
void buildDescribe(NUVStmt* s) {
    sqlite3_stmt* st = s->cursor;
    if (!st) return;
    // The count leaves out the row id that compile may have added to the query, which the
    // application did not ask for.
    int n = visibleColumns(s, st);
    std::vector<TypeDesc> types(static_cast<std::size_t>(n));
    std::vector<ColInfo> info(static_cast<std::size_t>(n));
    std::vector<std::string> names(static_cast<std::size_t>(n));
    std::vector<bool> nullable(static_cast<std::size_t>(n), true);
    std::string sig;
    for (int c = 0; c < n; ++c) {
        const char* nm = sqlite3_column_name(st, c);
        names[c] = upperOf(nm);
        const char* decl = sqlite3_column_decltype(st, c);
        const char* table = sqlite3_column_table_name(st, c);
        const char* origin = sqlite3_column_origin_name(st, c);
        // sqlite3_column_type means something only while a row is at hand. Before that an
        // undeclared column is described from 0, as VARCHAR2, and a later describe with a row
        // pending may turn it into a number.
        int storage = s->rowPending ? sqlite3_column_type(st, c) : 0;
        TypeDesc t = describeDeclType(decl, storage);
        // The table name is required so that an expression merely named rowid keeps its own type.
        if (table && nm && strcasecmp(nm, "rowid") == 0) {
            t = TypeDesc{};
            t.dtype = NUV_DTY_UROWID;
            t.size = static_cast<ub2>(kRowidBytes);
            t.name = "ROWID";
            info[c].rowid = true;
            info[c].objectId = tableObjectId(table);
        }
        // NOT NULL can be looked up only for a column taken directly from a table. Expressions,
        // and columns whose lookup fails, remain nullable.
        if (table && origin && s->db) {
            int notnull = 0, pk = 0, autoinc = 0;
            const char* dt = nullptr;
            const char* coll = nullptr;
            if (sqlite3_table_column_metadata(s->db, sqlite3_column_database_name(st, c), table, origin, &dt,
                                              &coll, &notnull, &pk, &autoinc) == SQLITE_OK)
                nullable[c] = notnull == 0;
        }
        info[c].dtype = t.dtype;
        types[c] = t;
        // The separators keep neighbouring fields apart: without them a column C1 of type 2 and a
        // column C of type 12 would read the same.
        sig += names[c] + '\x01' + std::to_string(t.dtype) + '\x01' + std::to_string(t.size) + '\x02';
    }
    // The added row id is SQLite's last column, at index n. It gets an entry in colInfo but no
    // parameter, so colInfo is then one longer than columns.
    if (sqlite3_column_count(st) > n) {
        // The hidden row id of the query's table.
        ColInfo h;
        h.rowid = true;
        h.objectId = tableObjectId(sqlite3_column_table_name(st, n));
        h.dtype = NUV_DTY_UROWID;
        info.push_back(h);
    }
    s->colInfo = info;
    s->planValid = false;
    s->rowidColumn = -1;
    // The first row id wins, so one that the query selects itself is preferred to the hidden one
    // behind it. A result equal to the visible column count means the hidden one, and -1 means
    // there is none.
    for (std::size_t c = 0; c < info.size(); ++c)
        if (info[c].rowid) {
            s->rowidColumn = static_cast<int>(c);
            break;
        }
    // With the same description the existing handles are kept, so parameters the application
    // already holds stay valid when the query runs again.
    if (sig == s->descSignature && s->columns.size() == static_cast<std::size_t>(n)) return;
    for (NUVParam* p : s->columns) releaseTree(p);
    s->columns.clear();
    for (int c = 0; c < n; ++c) {
        NUVParam* p = newParam(s->env, s);
        // A failed allocation leaves fewer handles than columns. The signature is stored all the
        // same, but the size comparison above fails on the next run, and the list is built again.
        if (!p) break;
        fillColumnParam(p, s->env, names[c], types[c], nullable[c]);
        s->columns.push_back(p);
    }
    s->descSignature = sig;
    ++s->descGeneration;
}

}  // namespace nuv::sql
