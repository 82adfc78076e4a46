// conv_column.cpp - engine values into the application's buffers: a
// column of the row under a cursor (or a value an out bind receives)
// converted to the external type of the define or bind, with truncation,
// indicator, length and return code.
#include "lob/lob.h"
#include "sql/engine.h"
#include "sql/values.h"

#include "datetime/storage_text.h"
#include "engine/errors.h"
#include "engine/utf.h"
#include "object/sql_hooks.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace nuv::sql {
namespace {

// Copies n bytes into the element, or as many as fit, and returns 1 when it had to cut, 0 when all
// fitted. outLen gets the bytes written and origLen the full length, so a caller can report both.
// A 12-byte source for a 10-byte element writes 10, sets origLen to 12 and returns 1. putColumn
// gets its own 1 from nowhere else.
int copyBytes(const Dest& d, const void* src, std::size_t n, ub4* outLen, ub4* origLen) {
    // A zero or negative size counts as no room, so the cast can't turn a negative size into a
    // huge capacity.
    std::size_t cap = d.size > 0 ? static_cast<std::size_t>(d.size) : 0;
    // UTF-16 output is cut at a whole 2-byte unit: an element of 7 bytes takes 6.
    if (d.utf16) cap &= ~static_cast<std::size_t>(1);
    std::size_t m = n < cap ? n : cap;
    // Nothing is copied for a length of zero, which matters because SQLite returns a null pointer
    // for an empty blob.
    if (m) std::memcpy(d.p, src, m);
    *outLen = static_cast<ub4>(m);
    *origLen = static_cast<ub4>(n);
    return n > cap ? 1 : 0;
}

// Delivers UTF-8 text in the character set of the destination. For UTF-16 the lengths reported are
// bytes of the converted text, not characters: five ASCII letters have an origLen of 10.
int putText(const Dest& d, const char* t, std::size_t n, ub4* outLen, ub4* origLen) {
    if (!d.utf16) return copyBytes(d, t, n, outLen, origLen);
    std::u16string u = utf8ToUtf16(std::string_view(t, n));
    return copyBytes(d, u.data(), u.size() * 2, outLen, origLen);
}

// The column as a number (bare bytes); false when its text is no number.
bool columnNumber(sqlite3_value* v, ub1* bare, std::size_t* n, int type) {
    // type is passed in by the caller and not read again here. Blobs share the default branch with
    // text, so their bytes are parsed as text too.
    switch (type) {
    case SQLITE_INTEGER: *n = numberFromInt(sqlite3_value_int64(v), bare); return true;
    case SQLITE_FLOAT: *n = numberFromDouble(sqlite3_value_double(v), bare); return true;
    default: {
        auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
        // The length is asked for after sqlite3_value_text, because that call may convert the
        // value and the byte count must belong to the converted text.
        int len = sqlite3_value_bytes(v);
        *n = t ? numberFromText(std::string_view(t, static_cast<std::size_t>(len)), bare) : 0;
        // A length of 0 is the mark of text that couldn't be read as a number.
        return *n != 0;
    }
    }
}

// Tries the stored double first and otherwise goes through the number form, so text is accepted
// here under the same rules as for a number destination.
bool columnDouble(sqlite3_value* v, double* out) {
    if (storedDouble(v, out)) return true;
    const int t = sqlite3_value_type(v);
    ub1 bare[kNumberBare + 1];
    std::size_t n;
    if (!columnNumber(v, bare, &n, t)) return false;
    *out = numberToDouble(bare, n);
    return true;
}

bool columnInt(sqlite3_value* v, sb8* out) {
    int t = sqlite3_value_type(v);
    // Integers are taken directly, since a trip through double would lose digits beyond 2^53.
    if (t == SQLITE_INTEGER) {
        *out = sqlite3_value_int64(v);
        return true;
    }
    double d;
    if (!columnDouble(v, &d) || !std::isfinite(d)) return false;
    // A value outside the 64-bit range is held at its nearest end, which
    // every integer destination then refuses as an overflow; converting it
    // as it stands would be undefined.
    d = std::trunc(d);
    // The two bounds are tested differently on purpose. 2^63 is one above INT64_MAX, which a
    // double can't hold exactly, so equality already overflows; -2^63 is INT64_MIN itself and
    // still fits.
    if (d >= 9223372036854775808.0) *out = INT64_MAX;
    else if (d < -9223372036854775808.0) *out = INT64_MIN;
    else *out = static_cast<sb8>(d);
    return true;
}

// Dates are read from the value's text form, whatever its storage type. False means no text, or
// text that isn't a date.
bool columnDate(sqlite3_value* v, NUVDate* d) {
    auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    if (!t) return false;
    return dateFromText(std::string_view(t, static_cast<std::size_t>(sqlite3_value_bytes(v))), d);
}

// A fixed-width value needs its whole width in the element: a smaller
// element is refused (the fetch fails) rather than written past.
bool narrow(const Dest& d, sb8 width, int col, sb4* code, std::string* msg) {
    // True means refused, with code and msg filled, so callers return -1 at once. They call it
    // before the first write to the element.
    if (d.size >= width) return false;
    *code = NUV_ERR_INVALID_ARGUMENT;
    *msg = "the element of position " + std::to_string(col + 1) + " has " + std::to_string(d.size) +
           " bytes for a value of " + std::to_string(width);
    return true;
}

}  // namespace

// Finds where row `row` of a define or bind puts its value. For pointer kinds d.p becomes the
// descriptor or locator that the row's slot points to, not the slot itself; otherwise it is the
// row's element in the value buffer. d.p is null when the position has no buffer. lobWritable and
// svc aren't set here, although the locator case of putColumn reads them.
Dest destAt(const NUVArrayPosition* p, ub4 row, bool pointerKind, bool utf16, const ColInfo* col) {
    Dest d;
    if (pointerKind) {
        // A separate slot array takes precedence; without one the value buffer itself is read as
        // an array of pointers.
        void** slots = p->objSlots ? p->objSlots : reinterpret_cast<void**>(p->valuep);
        d.p = slots ? static_cast<ub1*>(slots[row]) : nullptr;
        d.size = 8;
    } else {
        // Elements lie valuesz bytes apart: with 20-byte elements row 3 starts at byte 60. The
        // widening comes before the multiplication so that the offset is computed in size_t.
        d.p = p->valuep ? p->valuep + static_cast<std::size_t>(p->valuesz) * row : nullptr;
        d.size = p->valuesz;
    }
    d.dty = p->dty;
    d.utf16 = utf16;
    d.col = col;
    return d;
}

// Records the result of one row in the position's parallel arrays, where w is what putColumn
// returned (0 or 1). A NULL gives indicator -1, length 0 and return code 0. A cut value gives its
// delivered length, an indicator made from its original length, and NUV_ERR_TRUNCATED. The
// indicator and return code arrays are optional.
void setOutcome(NUVArrayPosition* p, ub4 r, int w, bool isNull, ub4 outLen, ub4 orig) {
    if (isNull) {
        if (p->ind) p->ind[r] = -1;
        setLenAt(p->len, p->len16, r, 0);
        if (p->rc) p->rc[r] = 0;
        return;
    }
    if (p->ind) p->ind[r] = w == 1 ? indFor(orig) : 0;
    setLenAt(p->len, p->len16, r, outLen);
    if (p->rc) p->rc[r] = w == 1 ? NUV_ERR_TRUNCATED : 0;
}

// Converts one value to the external type in d.dty and writes it at d.p. Returns 0 when delivered,
// 1 when truncated, and -1 with code and msg set when refused. origLen is written only on the
// paths through copyBytes, which are also the ones that can return 1, so it has a meaning only
// then. For a NULL the element itself is left untouched.
int putColumn(sqlite3_value* v, int col, const Dest& d, ub4* outLen, ub4* origLen, bool* isNull,
              sb4* code, std::string* msg) {
    *isNull = false;
    // The type is read before any text is requested, because SQLite leaves a value's type
    // undefined once it has been converted.
    int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) {
        *isNull = true;
        *outLen = 0;
        return 0;
    }
    bool rowidCol = d.col && d.col->rowid;
    switch (d.dty) {
    case NUV_DTY_CHR: case NUV_DTY_LNG: case NUV_DTY_AFC: case NUV_DTY_RID: {
        // A row id is an integer in SQLite, but as text it is shown as the hex of its encoded
        // form. Either the column being a row id or the destination type asking for one is enough;
        // without column information the object id is 0.
        if (rowidCol || d.dty == NUV_DTY_RID) {
            ub1 rid[kRowidBytes];
            rowidEncode(d.col ? d.col->objectId : 0, sqlite3_value_int64(v), rid);
            std::string h = toHex(rid, kRowidBytes);
            return putText(d, h.data(), h.size(), outLen, origLen);
        }
        // Binary data asked for as text comes out as hex, so a 10-byte blob needs 20 characters.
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
        // The terminator is one unit wide, so two bytes for UTF-16. It is taken off the size
        // before copying: a 12-byte text in a 10-byte element delivers 9 bytes and a zero, with
        // outLen 9 and a return of 1.
        std::size_t unit = d.utf16 ? 2 : 1;
        if (d.size < static_cast<sb8>(unit)) { *code = NUV_ERR_INVALID_ARGUMENT; *msg = "no room for the terminator"; return -1; }
        Dest body = d;
        body.size = d.size - static_cast<sb8>(unit);
        int r = putText(body, t.data(), t.size(), outLen, origLen);
        // The zero goes right behind the delivered bytes, not at the element's end. With UTF-16
        // and an odd size, such as 11, the body takes 8 bytes and the terminator sits at 8 and 9.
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
        // This type carries its length in the first byte, with the number's bytes behind it, and
        // outLen reports the full 22 bytes however short the number is. The other type is the bare
        // bytes alone, whose length has to come from outLen.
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
        // The range is checked on the 64-bit value before it is narrowed. 3000000000 is refused
        // for the signed type but passes for the unsigned one, and -1 the other way round. Values
        // that columnInt held at an end of its range fail both tests.
        if (d.dty == NUV_DTY_INT ? (iv < INT32_MIN || iv > INT32_MAX) : (iv < 0 || iv > UINT32_MAX)) {
            *code = NUV_ERR_INTEGER_OVERFLOW;
            *msg = "the value of column " + std::to_string(col + 1) + " overflows the integer type";
            return -1;
        }
        if (narrow(d, 4, col, code, msg)) return -1;
        // Copied bytewise because an element in the application's buffer need not be aligned for
        // its type.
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
        // NUV_DTY_FLT has no fixed width: an element of exactly 4 bytes gets a float and any other
        // size is treated as a double. A 6-byte element is therefore refused by narrow for lack of
        // 8 bytes.
        bool single = d.dty == NUV_DTY_BFLOAT || d.dty == NUV_DTY_IBFLOAT || (d.dty == NUV_DTY_FLT && d.size == 4);
        if (narrow(d, single ? 4 : 8, col, code, msg)) return -1;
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
        if (narrow(d, d.dty == NUV_DTY_DAT ? 7 : static_cast<sb8>(sizeof dt), col, code, msg)) return -1;
        if (d.dty == NUV_DTY_DAT) { dateTo7(dt, d.p); *outLen = 7; }
        else { std::memcpy(d.p, &dt, sizeof dt); *outLen = 8; }
        return 0;
    }
    case NUV_DTY_BIN: case NUV_DTY_LBI: {
        // A value that isn't a blob is delivered as the bytes of its text, so the integer 42
        // arrives as the two characters 4 and 2.
        const void* p = type == SQLITE_BLOB ? sqlite3_value_blob(v) : sqlite3_value_text(v);
        std::size_t n = static_cast<std::size_t>(sqlite3_value_bytes(v));
        Dest raw = d;
        // Bytes aren't UTF-16 units; clearing the flag keeps copyBytes from rounding an odd
        // element size down.
        raw.utf16 = false;
        return copyBytes(raw, p, n, outLen, origLen);
    }
    case NUV_DTY_RDD: case NUV_DTY_UROWID: {
        // Text that looks like a row id isn't accepted here, only a stored integer, since the id
        // is encoded from its value.
        if (type != SQLITE_INTEGER) {
            *code = NUV_ERR_INVALID_ARGUMENT;
            *msg = "the value of column " + std::to_string(col + 1) + " is not a row id";
            return -1;
        }
        ub1 rid[kRowidBytes];
        rowidEncode(d.col ? d.col->objectId : 0, sqlite3_value_int64(v), rid);
        if (d.dty == NUV_DTY_RDD) {
            // This form starts with a length byte, followed by the encoded id; the other one below
            // is the encoded id alone and can be truncated like any bytes.
            d.p[0] = static_cast<ub1>(kRowidBytes);
            std::memcpy(d.p + 1, rid, kRowidBytes);
            *outLen = 8;
            return 0;
        }
        Dest raw = d;
        raw.utf16 = false;
        return copyBytes(raw, rid, kRowidBytes, outLen, origLen);
    }
    // d.p is the descriptor itself, and the parsed record is written into it. d.size plays no
    // part, and outLen is the size of a pointer slot, not of the record.
    case NUV_DTY_TIMESTAMP_TZ_DESC: case NUV_DTY_INTERVAL_YM_DESC: case NUV_DTY_INTERVAL_DS_DESC: {
        auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
        std::string text(t ? t : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
        bool ok = d.dty == NUV_DTY_TIMESTAMP_TZ_DESC
                      ? dt::timestampFromStorageText(text, reinterpret_cast<dt::LdiDateTime*>(d.p))
                      : dt::intervalFromStorageText(text,
                                                    d.dty == NUV_DTY_INTERVAL_YM_DESC ? dt::kKindYM : dt::kKindDS,
                                                    reinterpret_cast<dt::LdiInterval*>(d.p));
        if (!ok) {
            *code = kDateFormatMismatch;
            *msg = "the value of column " + std::to_string(col + 1) + " is not a timestamp or interval";
            return -1;
        }
        *outLen = 8;
        return 0;
    }
    case NUV_DTY_CLOB_LOC: case NUV_DTY_BLOB_LOC: case NUV_DTY_BFILE_LOC: {
        auto* loc = reinterpret_cast<NUVLobLocator*>(d.p);
        // isNull is handed on as well, so this call has a say in whether the cell counts as NULL
        // even though the value was not.
        if (!nuv::lob::fillLocator(loc, v, d.dty, d.lobWritable, d.svc, isNull, code, msg)) return -1;
        *outLen = 8;
        return 0;
    }
    case NUV_DTY_ANYDATA: case NUV_DTY_REF: {
        bool isNullCell = false;
        if (nuv::obj::putObjectCell(v, d.dty, d.p, &isNullCell, code, msg) < 0) return -1;
        *outLen = 8;
        return 0;
    }
    default: break;
    }
    *code = NUV_ERR_CONVERSION_NOT_SUPPORTED;
    *msg = "define type " + std::to_string(d.dty) + " is not supported by the statement engine";
    return -1;
}

// The same conversions as putColumn makes for bytes and text, but into a string of its own, so
// nothing is truncated. A NULL gives an empty string, and isNull is what tells it from an empty
// value. For UTF-16 the string holds raw 2-byte units: a 3-byte blob becomes 6 hex digits and then
// 12 bytes.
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
    if (!utf16) return t;
    std::u16string u = utf8ToUtf16(t);
    return std::string(reinterpret_cast<const char*>(u.data()), u.size() * 2);
}

}  // namespace nuv::sql
