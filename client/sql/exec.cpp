// exec.cpp - execution and fetch: bind values into SQLite, run the steps of
// a statement for each iteration (savepoints, batch errors, row counts),
// deliver rows into define buffers, and the piecewise protocol.
#include "sql/engine.h"
#include "sql/values.h"

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "engine/utf.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace nuv::sql {
namespace {


// A csid of 0 defers to the environment. Another nonzero csid means byte text even when the
// environment is UTF-16, and a null env counts as not UTF-16.
bool utf16For(const NUVEnv* env, ub2 csid) {
    return csid == NUV_CSID_UTF16 || (csid == 0 && env && env->utf16());
}

// n is a count of bytes, not of 16-bit units, so callers can pass stored lengths and piece sizes
// unchanged.
std::string fromUnits(const void* p, std::size_t n) {
    return utf16ToUtf8(unitsFromBytes(p, n));
}

// ---- timestamp and interval records (descriptors 69, 62, 63) -------------

std::string timestampText(const ub1* r) {
    // Record layout shared with timestampFromText: year in bytes 0-1 as a signed 16-bit value,
    // then month, day, hour, minute, second; nanoseconds in bytes 8-11; signed zone hour and
    // minute in bytes 12 and 13. Byte 7 is not read here. The multi-byte fields are in native byte
    // order and are copied with memcpy because r may be unaligned.
    sb2 y;
    std::memcpy(&y, r, 2);
    ub4 ns;
    std::memcpy(&ns, r + 8, 4);
    auto zh = static_cast<sb1>(r[12]);
    auto zm = static_cast<sb1>(r[13]);
    char buf[80];
    // The sign is taken from either part, since a zone under one hour has no sign in its hour: zh
    // = 0 with zm = -30 must print as -00:30.
    bool neg = zh < 0 || zm < 0;
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%09u %c%02d:%02d", y, r[2], r[3], r[4],
                  r[5], r[6], ns, neg ? '-' : '+', std::abs(zh), std::abs(zm));
    return buf;
}

// Requires the date and treats the rest as optional, so "2024-03-05" becomes midnight at offset
// +00:00. The record is written after the date has parsed, so a false return leaves r as it was.
bool timestampFromText(const std::string& t, ub1* r) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
    if (std::sscanf(t.c_str(), "%d-%d-%d%n", &y, &mo, &d, &n) != 3) return false;
    const char* p = t.c_str() + n;
    ub4 ns = 0;
    int zh = 0, zm = 0;
    if (*p == ' ' || *p == 'T') {
        ++p;
        int c = 0;
        // %n stores the number of characters consumed but is not part of sscanf's return value,
        // hence the comparison with 3. Fraction and zone are looked for only after a complete
        // h:m:s.
        if (std::sscanf(p, "%d:%d:%d%n", &h, &mi, &s, &c) == 3) {
            p += c;
            if (*p == '.') {
                ++p;
                int digits = 0;
                while (*p >= '0' && *p <= '9') {
                    // Digits past the ninth are dropped but still consumed, so that p reaches the
                    // zone. Shorter fractions are scaled up below: ".5" gives ns = 5 with one
                    // digit, then eight multiplications by ten make 500000000.
                    if (digits < 9) { ns = ns * 10 + static_cast<ub4>(*p - '0'); ++digits; }
                    ++p;
                }
                while (digits++ < 9) ns *= 10;
            }
            while (*p == ' ') ++p;
            if (*p == '+' || *p == '-') {
                bool neg = *p == '-';
                ++p;
                // The minutes may be missing: "+5" sets zh and leaves zm at 0. A minus is applied
                // to both parts, so "-03:30" is stored as -3 and -30, which timestampText turns
                // back into the same text.
                std::sscanf(p, "%d:%d", &zh, &zm);
                if (neg) { zh = -zh; zm = -zm; }
            }
        }
    }
    // The caller must supply 20 writable bytes. Bytes 14 to 19 hold no field and stay zero.
    std::memset(r, 0, 20);
    auto yy = static_cast<sb2>(y);
    std::memcpy(r, &yy, 2);
    r[2] = static_cast<ub1>(mo); r[3] = static_cast<ub1>(d); r[4] = static_cast<ub1>(h);
    r[5] = static_cast<ub1>(mi); r[6] = static_cast<ub1>(s); r[7] = 1;
    std::memcpy(r + 8, &ns, 4);
    r[12] = static_cast<ub1>(static_cast<sb1>(zh));
    r[13] = static_cast<ub1>(static_cast<sb1>(zm));
    return true;
}

std::string intervalText(const ub1* r, ub2 dty) {
    // All 20 bytes are read for both interval kinds, though the year-month form uses just the
    // first two fields. A dty other than the year-month one is formatted as day-second.
    sb4 f[5];
    std::memcpy(f, r, 20);
    char buf[80];
    if (dty == NUV_DTY_INTERVAL_YM_DESC) {
        // One leading sign stands for the whole interval, so the parts are printed as absolute
        // values: years -1 and months -2 become "-1-02".
        bool neg = f[0] < 0 || f[1] < 0;
        std::snprintf(buf, sizeof buf, "%c%d-%02d", neg ? '-' : '+', std::abs(f[0]), std::abs(f[1]));
    } else {
        // A single negative field is enough for the minus, which keeps the sign when the larger
        // fields are zero: 0 days and -2 hours print as "-0 02:00:00.000000000".
        bool neg = f[0] < 0 || f[1] < 0 || f[2] < 0 || f[3] < 0 || f[4] < 0;
        std::snprintf(buf, sizeof buf, "%c%d %02d:%02d:%02d.%09d", neg ? '-' : '+', std::abs(f[0]),
                      std::abs(f[1]), std::abs(f[2]), std::abs(f[3]), std::abs(f[4]));
    }
    return buf;
}

// Reverses intervalText. A false return comes before the final copy, so r is then unchanged.
bool intervalFromText(const std::string& t, ub1* r, ub2 dty) {
    const char* p = t.c_str();
    while (*p == ' ') ++p;
    int sign = 1;
    if (*p == '+' || *p == '-') { sign = *p == '-' ? -1 : 1; ++p; }
    // Starts as zeros because all five fields are copied out at the end; a year-month interval
    // therefore leaves fields 2 to 4 zero.
    sb4 f[5] = {};
    if (dty == NUV_DTY_INTERVAL_YM_DESC) {
        int y = 0, m = 0;
        if (std::sscanf(p, "%d-%d", &y, &m) != 2) return false;
        f[0] = sign * y; f[1] = sign * m;
    } else {
        int d = 0, h = 0, mi = 0, s = 0, n = 0;
        // Days and the full time are mandatory, and the fraction is optional. As %n is not
        // counted, success is 4.
        if (std::sscanf(p, "%d %d:%d:%d%n", &d, &h, &mi, &s, &n) != 4) return false;
        p += n;
        sb4 ns = 0;
        if (*p == '.') {
            ++p;
            int digits = 0;
            while (*p >= '0' && *p <= '9') {
                if (digits < 9) { ns = ns * 10 + (*p - '0'); ++digits; }
                ++p;
            }
            while (digits++ < 9) ns *= 10;
        }
        // The sign goes into each field, which is what intervalText expects: "-1 02:03:04.5"
        // becomes -1, -2, -3, -4, -500000000.
        f[0] = sign * d; f[1] = sign * h; f[2] = sign * mi; f[3] = sign * s; f[4] = sign * ns;
    }
    std::memcpy(r, f, 20);
    return true;
}

// ---- binding one value ------------------------------------------------------

// Binds row `row` of b to parameter idx of st.  Returns SQLITE_OK, or -1
// with a record on err.
int bindValue(sqlite3_stmt* st, int idx, NUVBind* b, ub4 row, NUVEnv* env, NUVError* err) {
    // A data-at-execution bind takes its value from b->piece, which NUVStmtSetPieceInfo filled for
    // the current iteration. The row number is not used here, because runIterations empties the
    // buffer between iterations.
    if (b->mode == NUV_DATA_AT_EXEC) {
        if (b->pieceNull) return sqlite3_bind_null(st, idx);
        const std::string& v = b->piece;
        if (b->dty == NUV_DTY_CHR || b->dty == NUV_DTY_LNG) {
            if (utf16For(env, b->csid)) {
                std::string u = fromUnits(v.data(), v.size());
                // u is destroyed when this function returns, so SQLite must take its own copy
                // (SQLITE_TRANSIENT). Where SQLITE_STATIC is used below, SQLite reads the caller's
                // memory in place, and that memory must stay valid and unchanged for as long as
                // the statement can read it.
                return sqlite3_bind_text64(st, idx, u.data(), u.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            return sqlite3_bind_text64(st, idx, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
        return sqlite3_bind_blob64(st, idx, v.data(), v.size(), SQLITE_STATIC);
    }
    // Tested before the buffer is looked at, so a row marked -1 may have no buffer or an
    // uninitialised one. Other indicator values have no effect on an input.
    if (b->ind && b->ind[row] == -1) return sqlite3_bind_null(st, idx);
    // For these types valuep is an array of pointers, one per row, and each points at the object.
    // For the others it is an array of values, each valuesz bytes wide.
    bool ptrKind = b->dty == NUV_DTY_RDD || b->dty == NUV_DTY_TIMESTAMP_TZ_DESC || b->dty == NUV_DTY_INTERVAL_YM_DESC || b->dty == NUV_DTY_INTERVAL_DS_DESC ||
                   (b->dty >= NUV_DTY_CLOB_LOC && b->dty <= NUV_DTY_BFILE_LOC) || b->dty == NUV_DTY_ANYDATA || b->dty == NUV_DTY_REF;
    if (b->dty == NUV_DTY_RSET) return sqlite3_bind_null(st, idx);  // cursors are out only
    const ub1* p = nullptr;
    if (ptrKind) {
        if (!b->valuep) return sqlite3_bind_null(st, idx);
        p = static_cast<const ub1*>(reinterpret_cast<void**>(b->valuep)[row]);
        if (!p) return sqlite3_bind_null(st, idx);
    } else {
        if (!b->valuep) return sqlite3_bind_null(st, idx);
        // With valuesz 10, row 3 starts at byte 30. The cast widens the product so that large
        // arrays do not overflow 32 bits.
        p = b->valuep + static_cast<std::size_t>(b->valuesz) * row;
    }
    // Without a length array the whole element is the value. With one, the row's length is cut to
    // the element size: valuesz 10 and length 14 bind 10 bytes, so a read does not run into the
    // next row. A valuesz of 0 leaves the length as given.
    ub4 len = b->len ? lenAt(b->len, b->len16, row) : static_cast<ub4>(b->valuesz);
    if (b->len && len > b->valuesz && b->valuesz > 0) len = static_cast<ub4>(b->valuesz);
    switch (b->dty) {
    case NUV_DTY_CHR: case NUV_DTY_LNG: case NUV_DTY_AFC:
        if (utf16For(env, b->csid)) {
            std::string u = fromUnits(p, len);
            return sqlite3_bind_text64(st, idx, u.data(), u.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        return sqlite3_bind_text64(st, idx, reinterpret_cast<const char*>(p), len, SQLITE_STATIC,
                                   SQLITE_UTF8);
    case NUV_DTY_STR: {
        // Zero-terminated text within the element.
        std::size_t n = 0;
        // The scan stops at the element size, so an element of 8 bytes without a terminator binds
        // all 8.
        std::size_t cap = b->valuesz > 0 ? static_cast<std::size_t>(b->valuesz) : 0;
        // UTF-16 text ends at a unit whose two bytes are both zero. A byte-wise scan would stop
        // inside the first ASCII letter, as 'A' contains a zero byte.
        if (utf16For(env, b->csid)) {
            while (n + 1 < cap && (p[n] || p[n + 1])) n += 2;
            std::string u = fromUnits(p, n);
            return sqlite3_bind_text64(st, idx, u.data(), u.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        while (n < cap && p[n]) ++n;
        return sqlite3_bind_text64(st, idx, reinterpret_cast<const char*>(p), n, SQLITE_STATIC, SQLITE_UTF8);
    }
    case NUV_DTY_INT: { sb4 v; std::memcpy(&v, p, 4); return sqlite3_bind_int64(st, idx, v); }
    // Goes through an unsigned variable so that 4294967295 reaches SQLite as that number and not
    // as -1.
    case NUV_DTY_UIN: { ub4 v; std::memcpy(&v, p, 4); return sqlite3_bind_int64(st, idx, v); }
    case NUV_DTY_FLT:
        // The element size tells float from double for this type, so another size cannot be
        // interpreted and is refused.
        if (b->valuesz == 4) { float f; std::memcpy(&f, p, 4); return sqlite3_bind_double(st, idx, f); }
        if (b->valuesz == 8) { double d; std::memcpy(&d, p, 8); return sqlite3_bind_double(st, idx, d); }
        setError(err, NUV_ERR_INVALID_ARGUMENT, "a native float bind needs size 4 or 8");
        return -1;
    case NUV_DTY_BFLOAT: { float f; std::memcpy(&f, p, 4); return sqlite3_bind_double(st, idx, f); }
    case NUV_DTY_BDOUBLE: { double d; std::memcpy(&d, p, 8); return sqlite3_bind_double(st, idx, d); }
    case NUV_DTY_NUM: case NUV_DTY_VNU: {
        // The VNU form carries its own length in the first byte: p[0] = 3 means the number is in
        // p[1] to p[3]. The NUM form has no such byte and takes its length from the length array
        // or the element size.
        const ub1* bare = b->dty == NUV_DTY_VNU ? p + 1 : p;
        std::size_t n = b->dty == NUV_DTY_VNU ? p[0] : len;
        // Checked before decoding, because in the VNU form the length comes from the application's
        // data and could point past the number.
        if (n == 0 || n > kNumberBare) {
            setError(err, kInvalidNumberText, "the number bound at position " + std::to_string(b->pos) + " is not valid");
            return -1;
        }
        sb8 iv;
        // Values that convert to a 64-bit integer are bound as integers. The rest go as decimal
        // text, which hands SQLite the digits without first rounding them to a double.
        if (numberToInt(bare, n, &iv)) return sqlite3_bind_int64(st, idx, iv);
        std::string t = numberToText(bare, n);
        if (t.empty()) {
            setError(err, kInvalidNumberText);
            return -1;
        }
        // SQLite does not read the word Infinity as a number, so the two infinities are bound as
        // doubles.
        if (t == "Infinity") return sqlite3_bind_double(st, idx, HUGE_VAL);
        if (t == "-Infinity") return sqlite3_bind_double(st, idx, -HUGE_VAL);
        return sqlite3_bind_text64(st, idx, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case NUV_DTY_BIN: case NUV_DTY_LBI:
        return sqlite3_bind_blob64(st, idx, p, len, SQLITE_STATIC);
    case NUV_DTY_ODT: {
        NUVDate d;
        std::memcpy(&d, p, sizeof d);
        // The order of the tests below decides which error is given when several fields are bad:
        // month 13 with hour 25 reports the month. The day has no test of its own; it is what
        // remains once the others pass, as with 31 April at 10:00.
        if (!dateValid(d)) {
            // The field at fault, by the catalogue's date-field numbers.
            sb4 code = (d.year < -4712 || d.year > 9999 || d.year == 0) ? NUV_ERR_BAD_YEAR
                       : (d.month < 1 || d.month > 12)                   ? NUV_ERR_BAD_MONTH
                       : d.hour > 23                                     ? NUV_ERR_BAD_HOUR
                       : d.minute > 59                                   ? NUV_ERR_BAD_MINUTE
                       : d.second > 59                                   ? NUV_ERR_BAD_SECOND
                                                                         : NUV_ERR_BAD_DAY;
            setError(err, code);
            return -1;
        }
        std::string t = dateToText(d);
        return sqlite3_bind_text64(st, idx, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case NUV_DTY_DAT: {
        NUVDate d;
        // This form has a fixed width of seven bytes, so the row's length is not consulted.
        dateFrom7(p, &d);
        std::string t = dateToText(d);
        return sqlite3_bind_text64(st, idx, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case NUV_DTY_IBFLOAT: return sqlite3_bind_double(st, idx, floatFromSortable(p));
    case NUV_DTY_IBDOUBLE: return sqlite3_bind_double(st, idx, doubleFromSortable(p));
    case NUV_DTY_RDD: case NUV_DTY_UROWID: {
        // The descriptor form starts with a length byte, while the UROWID form lies directly in
        // the row's element and uses its length.
        const ub1* rb = b->dty == NUV_DTY_RDD ? p + 1 : p;
        std::size_t n = b->dty == NUV_DTY_RDD ? p[0] : len;
        ub4 oid;
        sb8 rid;
        if (!rowidDecode(rb, n, &oid, &rid)) {
            setError(err, NUV_ERR_INVALID_ARGUMENT, "the row id bound at position " + std::to_string(b->pos) + " is not valid");
            return -1;
        }
        // SQLite identifies the row by rid alone; the decoded object id is not part of the bound
        // value.
        return sqlite3_bind_int64(st, idx, rid);
    }
    case NUV_DTY_TIMESTAMP_TZ_DESC: {
        std::string t = timestampText(p);
        return sqlite3_bind_text64(st, idx, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case NUV_DTY_INTERVAL_YM_DESC: case NUV_DTY_INTERVAL_DS_DESC: {
        std::string t = intervalText(p, b->dty);
        return sqlite3_bind_text64(st, idx, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default: break;
    }
    // Locator, ANYDATA and REF binds also end here. They are treated as pointer kinds above, so a
    // NULL indicator or a null pointer still binds as NULL, but they have no conversion for an
    // actual value.
    setError(err, NUV_ERR_FEATURE_NOT_SUPPORTED,
             "bind type " + std::to_string(b->dty) + " is not supported by the statement engine");
    return -1;
}

// Binds every parameter of st from row `row`.
bool bindAll(NUVStmt* s, sqlite3_stmt* st, ub4 row, NUVError* err) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // comes first. It keeps the old bindings, which the loop then replaces.
    sqlite3_reset(st);
    int n = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= n; ++i) {
        const char* name = sqlite3_bind_parameter_name(st, i);
        // The count is the highest parameter number, not the number of parameters used. A step
        // that mentions just position 3 has a count of 3, and positions 1 and 2 have no name;
        // skipping them avoids demanding binds the step does not need.
        if (!name) continue;
        // SQLite numbers parameters from 1 and the binds vector from 0. The vector may also be
        // shorter than the count, which is handled as a missing bind.
        NUVBind* b = static_cast<std::size_t>(i) <= s->binds.size() ? s->binds[i - 1] : nullptr;
        if (!b) {
            std::string nm = static_cast<std::size_t>(i) <= s->parsed.names.size() ? s->parsed.names[i - 1] : "?";
            setError(err, NUV_ERR_INVALID_ARGUMENT, "not all variables bound (:" + nm + ")");
            return false;
        }
        int rc = bindValue(st, i, b, row, s->env, err);
        // SQLite's result codes are not negative, so -1 is free to mean that bindValue has already
        // written its own record, which must not be replaced by the connection's message.
        if (rc == -1) return false;
        if (rc != SQLITE_OK) {
            sqlError(err, s->db, rc);
            return false;
        }
    }
    return true;
}

// ---- writing out values -----------------------------------------------------

// The destination of row `row` in an application array: the object the
// row's slot points at for pointer kinds, the row's element otherwise.
Dest destAt(const NUVArrayPosition* p, ub4 row, bool pointerKind, bool utf16, const ColInfo* col) {
    // A missing array or an empty pointer slot gives a null d.p and no error. The callers decide:
    // a NULL value needs no destination, while an actual value without one is refused.
    Dest d;
    if (pointerKind) {
        d.p = p->valuep ? static_cast<ub1*>(reinterpret_cast<void**>(p->valuep)[row]) : nullptr;
        d.size = 8;
    } else {
        d.p = p->valuep ? p->valuep + static_cast<std::size_t>(p->valuesz) * row : nullptr;
        d.size = p->valuesz;
    }
    d.dty = p->dty;
    d.utf16 = utf16;
    d.col = col;
    return d;
}

// Row r's indicator, length and return code once a value was written: a
// NULL, or w (0, or 1 when truncated) from putColumn.
void setOutcome(NUVArrayPosition* p, ub4 r, int w, bool isNull, ub4 outLen, ub4 orig) {
    // The indicator and return code arrays are each optional. NULL is not an error, so the return
    // code is 0 and the indicator alone carries it.
    if (isNull) {
        if (p->ind) p->ind[r] = -1;
        setLenAt(p->len, p->len16, r, 0);
        if (p->rc) p->rc[r] = 0;
        return;
    }
    // After truncation the indicator is derived from the full length orig, while the length slot
    // gets outLen. The application can thus tell a cut value from a complete one.
    if (p->ind) p->ind[r] = w == 1 ? indFor(orig) : 0;
    setLenAt(p->len, p->len16, r, outLen);
    if (p->rc) p->rc[r] = w == 1 ? NUV_ERR_TRUNCATED : 0;
}

// Writes column col of st into row `row` of out bind b.  Returns 0, 1 when
// truncated, -1 with a record.
int writeOut(NUVStmt* s, NUVBind* b, ub4 row, sqlite3_stmt* st, int col, NUVError* err) {
    if (b->mode == NUV_DATA_AT_EXEC) {
        // A stream out value: kept whole and handed out in pieces after
        // the row ran.
        sqlite3_mutex* mx = sqlite3_db_mutex(s->db);
        // sqlite3_column_value returns an unprotected value, which may be read only while the
        // connection's mutex is held. That mutex is recursive, so SQLite calls made inside do not
        // block the same thread.
        sqlite3_mutex_enter(mx);
        b->piece = columnBytes(sqlite3_column_value(st, col), b->dty, utf16For(s->env, b->csid), &b->pieceNull);
        sqlite3_mutex_leave(mx);
        // This flag lets the output loop of runIterations pick the bind up, and makes
        // NUVStmtSetPieceInfo treat the next buffer as a destination instead of input. Truncation
        // is judged there, so 0 is returned here.
        b->outReady = true;
        b->outOffset = 0;
        return 0;
    }
    bool ptrKind = b->dty == NUV_DTY_RDD || b->dty == NUV_DTY_TIMESTAMP_TZ_DESC || b->dty == NUV_DTY_INTERVAL_YM_DESC || b->dty == NUV_DTY_INTERVAL_DS_DESC;
    Dest d = destAt(b, row, ptrKind, utf16For(s->env, b->csid), nullptr);
    ub4 outLen = 0, orig = 0;
    bool isNull = false;
    sb4 code = 0;
    std::string msg;
    sqlite3_mutex* mx = sqlite3_db_mutex(s->db);
    sqlite3_mutex_enter(mx);
    sqlite3_value* v = sqlite3_column_value(st, col);
    // A NULL result is accepted without a buffer, since it is reported through the indicator. An
    // actual value with nowhere to go sets code and msg by hand, in the same form as a putColumn
    // failure.
    int r = (d.p || sqlite3_value_type(v) == SQLITE_NULL)
                ? putColumn(v, col, d, &outLen, &orig, &isNull, &code, &msg)
                : (code = NUV_ERR_INVALID_ARGUMENT, msg = "no buffer for the out value", -1);
    sqlite3_mutex_leave(mx);
    if (r < 0) {
        setError(err, code, msg);
        return -1;
    }
    setOutcome(b, row, r, isNull, outLen, orig);
    return r;
}

// Used when a step produced nothing for an out position. A stream bind is still marked ready, so
// the application goes through the usual piece exchange and receives zero bytes with an indicator
// of -1.
void writeNullOut(NUVBind* b, ub4 row) {
    if (b->mode == NUV_DATA_AT_EXEC) {
        b->piece.clear();
        b->pieceNull = true;
        b->outReady = true;
        b->outOffset = 0;
        return;
    }
    setOutcome(b, row, 0, true, 0, 0);
}

// Judges by the first word after leading white space, ignoring case: "  update t" yields UPDATE.
// WITH is included because a data-changing statement may start with a common table expression.
bool isDmlText(const std::string& sql) {
    std::size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    std::string w;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        w.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++]))));
    return w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "REPLACE" || w == "WITH";
}

bool execSql(sqlite3* db, const char* sql, NUVError* err) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlError(err, db, rc);
        return false;
    }
    return true;
}

// Makes the child statement of an OPEN step an executed query.
bool openCursor(NUVStmt* s, const Step& step, ub4 row, NUVError* err) {
    // step.target counts positions from 1. The bind's array holds one statement handle per row,
    // and the handle for this row becomes the cursor.
    NUVBind* target = s->binds[step.target - 1];
    if (!target || target->dty != NUV_DTY_RSET || !target->valuep) {
        setError(err, NUV_ERR_INVALID_ARGUMENT, "OPEN needs a cursor bind (type 116)");
        return false;
    }
    // The handle comes from application memory, so it is checked before use instead of being
    // dereferenced directly.
    NUVStmt* child = liveStmt(reinterpret_cast<NUVStmt**>(target->valuep)[row]);
    if (!child) {
        setError(err, NUV_ERR_INVALID_ARGUMENT, "the cursor bind holds no statement handle");
        return false;
    }
    // Clearing comes before the fields are filled in. The child is then given a single SELECT step
    // built by hand, so the ordinary fetch code works on it as if the application had prepared and
    // executed it.
    clearStatement(child);
    child->parsed.type = NUV_STMT_SELECT;
    Step q;
    q.sql = step.sql;
    child->parsed.steps.push_back(q);
    child->prepared = true;
    child->text = step.sql;
    child->svc = s->svc;
    if (!compile(child, s->db, err)) return false;
    sqlite3_stmt* st = child->compiled[0];
    // The query's placeholders are the outer statement's positions.
    sqlite3_reset(st);
    int n = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= n; ++i) {
        if (!sqlite3_bind_parameter_name(st, i)) continue;
        // The values come from the outer statement's binds, not the child's, and from the row
        // being executed.
        NUVBind* b = static_cast<std::size_t>(i) <= s->binds.size() ? s->binds[i - 1] : nullptr;
        if (!b) {
            setError(err, NUV_ERR_INVALID_ARGUMENT, "not all variables bound");
            return false;
        }
        int rc = bindValue(st, i, b, row, s->env, err);
        if (rc == -1) return false;
        if (rc != SQLITE_OK) {
            sqlError(err, s->db, rc);
            return false;
        }
    }
    child->cursor = st;
    // Stepping once makes a failing query fail the OPEN itself. The row obtained is kept through
    // rowPending, and nextRow returns it to the first fetch without stepping again.
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) child->rowPending = true;
    else if (rc == SQLITE_DONE) child->done = true;
    else {
        sqlError(err, s->db, rc);
        sqlite3_reset(st);
        // Without a cursor, nextRow has nothing to step, so the failed query cannot be read from.
        child->cursor = nullptr;
        return false;
    }
    child->executed = true;
    buildDescribe(child);
    if (target->ind) target->ind[row] = 0;
    setLenAt(target->len, target->len16, row, 8);
    return true;
}

// Runs every step of the statement for one iteration; changes counts the
// rows processed.
bool runRow(NUVStmt* s, ub4 row, NUVError* err, ub8* changes, bool* truncated) {
    // Steps run in order and the first failure returns at once. The effects of earlier steps are
    // not undone here; that is left to the savepoint runIterations holds around the call.
    for (std::size_t k = 0; k < s->parsed.steps.size(); ++k) {
        const Step& step = s->parsed.steps[k];
        if (step.kind == Step::Open) {
            if (!openCursor(s, step, row, err)) return false;
            continue;
        }
        // compiled is parallel to parsed.steps, so k indexes both.
        sqlite3_stmt* st = s->compiled[k];
        if (!bindAll(s, st, row, err)) return false;
        int rc = sqlite3_step(st);
        // An assignment step is a query whose first column is the value. When it gives no row, the
        // target becomes NULL.
        if (step.kind == Step::Assign) {
            NUVBind* t = s->binds[step.target - 1];
            if (rc == SQLITE_ROW) {
                if (t) {
                    int w = writeOut(s, t, row, st, 0, err);
                    // Once a step has been run, each way out resets the statement; left in the
                    // middle of its rows it would keep its read open.
                    if (w < 0) { sqlite3_reset(st); return false; }
                    if (w == 1) *truncated = true;
                }
            } else if (rc == SQLITE_DONE) {
                if (t) writeNullOut(t, row);
            } else {
                sqlError(err, s->db, rc);
                sqlite3_reset(st);
                return false;
            }
            sqlite3_reset(st);
            continue;
        }
        bool first = true;
        // Only the first row supplies the RETURNING targets, but stepping goes on to the end. The
        // statement has to complete before SQLite updates the change count read below.
        while (rc == SQLITE_ROW) {
            if (first && !step.returningInto.empty()) {
                int cols = sqlite3_column_count(st);
                for (std::size_t j = 0; j < step.returningInto.size(); ++j) {
                    // returningInto holds positions counted from 1, in the order of the returned
                    // columns: entry 0 receives column 0.
                    NUVBind* t = s->binds[step.returningInto[j] - 1];
                    if (!t) continue;
                    if (static_cast<int>(j) >= cols) { writeNullOut(t, row); continue; }
                    int w = writeOut(s, t, row, st, static_cast<int>(j), err);
                    if (w < 0) { sqlite3_reset(st); return false; }
                    if (w == 1) *truncated = true;
                }
            }
            first = false;
            rc = sqlite3_step(st);
        }
        if (rc != SQLITE_DONE) {
            sqlError(err, s->db, rc);
            sqlite3_reset(st);
            return false;
        }
        // No row came back, for example from an UPDATE that matched nothing. The targets are set
        // to NULL so that they do not keep values of an earlier iteration.
        if (first)
            for (ub4 p : step.returningInto)
                if (NUVBind* t = s->binds[p - 1]) writeNullOut(t, row);
        // sqlite3_changes64 reports the most recently completed data change, and a step of another
        // kind leaves that number standing. Adding it after such a step would count the earlier
        // rows twice.
        if (isDmlText(step.sql)) *changes += static_cast<ub8>(sqlite3_changes64(s->db));
        sqlite3_reset(st);
    }
    return true;
}

// Ends an execution by clearing the saved state, so that the next execute starts afresh instead of
// resuming. A commit requested by the mode also happens after success with information, and if it
// fails, its error replaces the status.
sword finishExec(NUVStmt* s, NUVSvcCtx* svc, NUVError* err, sword status) {
    if ((s->ex.mode & NUV_EXEC_COMMIT_ON_SUCCESS) && (status == NUV_SUCCESS || status == NUV_SUCCESS_WITH_INFO)) {
        int rc = sessionCommit(svc);
        if (rc != SQLITE_OK) {
            s->ex = ExecState{};
            return sqlError(err, s->db, rc);
        }
    }
    s->ex = ExecState{};
    return status;
}

// The iterations of a statement that is not a plain query, from the saved
// execution state (so that a stop for a piece resumes where it was).
sword runIterations(NUVStmt* s, NUVSvcCtx* svc, NUVError* err) {
    // Each iteration passes through four phases: collect input pieces, run the steps, hand out
    // stream results, clear the stream binds. Returning NUV_NEED_DATA leaves ex as it is, and the
    // next NUVStmtExecute enters again at the same phase. ex is a reference to s->ex, so it reads
    // as empty once finishExec has run.
    ExecState& ex = s->ex;
    bool batch = (ex.mode & NUV_EXEC_BATCH_ERRORS) != 0;
    RecordSet* rs = recordsOf(err);
    for (; ex.row < ex.iters; ++ex.row) {
        // Guards against running the row a second time when the call resumes to deliver output
        // pieces.
        if (!ex.rowDone) {
            // Data at execution: ask for the pieces of every input stream
            // first.  Out positions and rows bound NULL take no input.
            for (; ex.pieceBind < s->binds.size(); ++ex.pieceBind) {
                NUVBind* b = s->binds[ex.pieceBind];
                // pieceBind does not move on when a piece is requested, so the resumed call looks
                // at the same bind again. It asks for more until pieceDone is set, then goes on to
                // the next.
                if (!b || b->mode != NUV_DATA_AT_EXEC || b->pieceDone) continue;
                bool outPos = ex.pieceBind < s->parsed.out.size() && s->parsed.out[ex.pieceBind];
                // The indicator counts only before the first piece has arrived; after that the
                // supplied data decides.
                if (outPos || (b->ind && b->ind[ex.row] == -1 && !b->pieceStarted)) {
                    b->pieceNull = true;
                    b->pieceDone = true;
                    continue;
                }
                return setInfo(err, kPiece, "a piece of a bind is needed", NUV_NEED_DATA);
            }
            ub8 changes = 0;
            bool ok;
            if (batch) {
                // Each row has its own savepoint in batch mode, so a failing row is undone without
                // touching its neighbours. Failing to create it ends the whole execution.
                if (!execSql(s->db, "SAVEPOINT nuv_row", err)) return finishExec(s, svc, err, NUV_ERROR);
                ok = runRow(s, ex.row, err, &changes, &ex.truncated);
                if (!ok) {
                    // Copied now, because later rows write their own records to the same error
                    // handle. If no record exists, a general SQL error stands in.
                    ErrorRecord rec = (rs && !rs->records.empty()) ? rs->records[0] : ErrorRecord{kSqlError, "", 0};
                    sqlite3_exec(s->db, "ROLLBACK TO nuv_row", nullptr, nullptr, nullptr);
                    if (rs) rs->batchRows.push_back(RecordSet::Row{ex.row, rec});
                    ++s->batchErrors;
                    // A failed row still gets an entry in rowCounts, so index and iteration stay
                    // aligned: three one-row inserts with the second failing give 1, 0, 1.
                    changes = 0;
                }
                // Needed after failure as well as success, since ROLLBACK TO undoes the changes
                // but leaves the savepoint on SQLite's stack.
                sqlite3_exec(s->db, "RELEASE nuv_row", nullptr, nullptr, nullptr);
            } else {
                ok = runRow(s, ex.row, err, &changes, &ex.truncated);
                if (!ok) {
                    // Outside batch mode one savepoint covers all iterations, so a failure in row
                    // 5 also takes back rows 0 to 4. The row counts are cleared to match.
                    if (ex.savepoint) {
                        sqlite3_exec(s->db, "ROLLBACK TO nuv_exec", nullptr, nullptr, nullptr);
                        sqlite3_exec(s->db, "RELEASE nuv_exec", nullptr, nullptr, nullptr);
                    }
                    s->rows = 0;
                    s->rowCounts.clear();
                    s->ex = ExecState{};
                    return NUV_ERROR;
                }
            }
            s->rows += changes;
            s->rowCounts.push_back(changes);
            // Set before any output is announced. NUVStmtGetPieceInfo also uses it to tell an
            // output piece from an input piece.
            ex.rowDone = true;
            ex.outBind = 0;
            ex.outActive = false;
        }
        // Stream out values of the row, one piece per resumed execute.
        for (; ex.outBind < s->binds.size(); ++ex.outBind) {
            NUVBind* b = s->binds[ex.outBind];
            if (!b || b->mode != NUV_DATA_AT_EXEC || !b->outReady) continue;
            // The first pass merely announces the value, because the application has yet to supply
            // a buffer. The copy happens in a later execute, after NUVStmtSetPieceInfo.
            if (!ex.outActive) {
                ex.outActive = true;
                return setInfo(err, kPiece, "a piece of an out value is ready", NUV_NEED_DATA);
            }
            if (!b->outBuf || !b->outAlenp)
                return setInfo(err, kPiece, "a piece of an out value is ready", NUV_NEED_DATA);
            // A value of 10 bytes read through a 4-byte buffer arrives as 4, 4 and 2. The first
            // two copies return NUV_NEED_DATA again and the third completes the value.
            std::size_t remaining = b->piece.size() - b->outOffset;
            std::size_t n = b->pieceNull ? 0 : std::min<std::size_t>(*b->outAlenp, remaining);
            if (n) std::memcpy(b->outBuf, b->piece.data() + b->outOffset, n);
            b->outOffset += n;
            *b->outAlenp = static_cast<ub4>(n);
            // The pointers serve one piece. Dropping them makes an execute without a new buffer
            // ask again instead of writing to the old one.
            b->outBuf = nullptr;
            b->outAlenp = nullptr;
            // The application can stop early by marking its buffer as the last piece. Bytes that
            // remain then count as truncation, and the indicator is derived from the full size.
            bool finished = b->pieceNull || b->outOffset >= b->piece.size() || b->outPiece == NUV_LAST_PIECE;
            if (!finished) return setInfo(err, kPiece, "a piece of an out value is ready", NUV_NEED_DATA);
            bool cut = !b->pieceNull && b->outOffset < b->piece.size();
            // Pointers given with the piece take precedence over those of the bind. Both are
            // indexed by iteration, so they must reach element ex.row.
            sb2* ind = b->outInd ? b->outInd : b->ind;
            ub2* rc = b->outRc ? b->outRc : b->rc;
            if (ind) ind[ex.row] = b->pieceNull ? -1 : (cut ? indFor(static_cast<ub4>(b->piece.size())) : 0);
            if (rc) rc[ex.row] = cut ? NUV_ERR_TRUNCATED : 0;
            if (cut) ex.truncated = true;
            b->outReady = false;
            ex.outActive = false;
        }
        // Stream values belong to one iteration. Clearing the flags makes the next one ask for its
        // input again, and emptying the buffer keeps its pieces from being appended to the old
        // value.
        for (NUVBind* b : s->binds)
            if (b && b->mode == NUV_DATA_AT_EXEC) {
                b->piece.clear();
                b->pieceStarted = b->pieceDone = b->pieceNull = b->outReady = false;
                b->outOffset = 0;
            }
        ex.pieceBind = 0;
        ex.rowDone = false;
        ex.outBind = 0;
    }
    // Releasing folds the changes into the surrounding transaction; the commit, if requested,
    // follows in finishExec.
    if (ex.savepoint) sqlite3_exec(s->db, "RELEASE nuv_exec", nullptr, nullptr, nullptr);
    // A block whose steps counted no rows reports its number of iterations instead.
    if (s->parsed.block && s->rows == 0) s->rows = ex.iters;
    // Failed rows take precedence over truncation, so one status is returned when both occurred.
    if (s->batchErrors > 0)
        return finishExec(s, svc, err,
                          setInfo(err, NUV_ERR_ARRAY_ERRORS,
                                  std::to_string(s->batchErrors) + " rows of the array execution failed"));
    if (ex.truncated) return finishExec(s, svc, err, setInfo(err, NUV_ERR_TRUNCATED));
    return finishExec(s, svc, err, NUV_SUCCESS);
}

// ---- fetch ------------------------------------------------------------------

// One column of the row under the cursor into row r of define d, by the
// general conversion.  Returns 0, 1 (truncated) or -1 with a record.
int genericColumn(NUVStmt* s, NUVDefine* d, std::size_t i, ub4 r, NUVError* err) {
    sqlite3_stmt* st = s->cursor;
    int col = static_cast<int>(i);
    // Must agree with the way the application laid out its define: for these types a row's slot
    // holds a pointer to the destination.
    bool ptrKind = d->dty == NUV_DTY_RDD || d->dty == NUV_DTY_TIMESTAMP_TZ_DESC || d->dty == NUV_DTY_INTERVAL_YM_DESC || d->dty == NUV_DTY_INTERVAL_DS_DESC || d->dty == NUV_DTY_RSET;
    Dest dst = destAt(d, r, ptrKind, utf16For(s->env, d->csid),
                      i < s->colInfo.size() ? &s->colInfo[i] : nullptr);
    ub4 outLen = 0, orig = 0;
    bool isNull = false;
    sb4 code = 0;
    std::string msg;
    int w;
    if (d->dty == NUV_DTY_RSET) {
        code = NUV_ERR_FEATURE_NOT_SUPPORTED;
        msg = "cursor columns are not supported";
        w = -1;
    } else {
        // The value is unprotected, so the caller must hold the connection's mutex, as fetchRows
        // and resumeFetch do.
        sqlite3_value* v = sqlite3_column_value(st, col);
        if (!dst.p && sqlite3_value_type(v) != SQLITE_NULL) {
            code = NUV_ERR_INVALID_ARGUMENT;
            msg = "define position " + std::to_string(i + 1) + " has no buffer";
            w = -1;
        } else {
            w = putColumn(v, col, dst, &outLen, &orig, &isNull, &code, &msg);
        }
    }
    if (w < 0) {
        setError(err, code, msg);
        return -1;
    }
    setOutcome(d, r, w, isNull, outLen, orig);
    return w;
}

// The fast forms of a define: text into a narrow text define, numbers into
// number bytes and doubles into sortable bytes, straight from the engine's
// value; anything else (and any value these do not take) goes the general
// way.
enum FastKind : ub1 { kGeneric = 0, kFastText = 1, kFastNumber = 2, kFastDouble = 3 };

// Row id columns are excluded because their meaning is in ColInfo, which the fast form never sees.
// The size tests guarantee room for the longest number or for 8 bytes, as the fast conversions are
// given no buffer size.
ub1 fastKindOf(const NUVStmt* s, const NUVDefine* d, std::size_t i) {
    if (!d->valuep || d->mode == NUV_DATA_AT_EXEC) return kGeneric;
    if (i < s->colInfo.size() && s->colInfo[i].rowid) return kGeneric;
    if (d->dty == NUV_DTY_CHR && !utf16For(s->env, d->csid)) return kFastText;
    if (d->dty == NUV_DTY_NUM && d->valuesz >= static_cast<sb8>(kNumberBare)) return kFastNumber;
    if (d->dty == NUV_DTY_IBDOUBLE && d->valuesz >= 8) return kFastDouble;
    return kGeneric;
}

// Returns 0 when the fast form delivered the value, -1 when the general
// way must.
inline int fastColumn(sqlite3_stmt* st, NUVDefine* d, int col, ub1 kind, ub4 r) {
    // Each -1 is returned before the indicator, length or return code is touched, so genericColumn
    // can start over on the same slot. d->valuep is known to be set, because fastKindOf requires
    // it.
    sqlite3_value* v = sqlite3_column_value(st, col);
    int t = sqlite3_value_type(v);
    ub1* out = d->valuep + static_cast<std::size_t>(d->valuesz) * r;
    std::size_t n = 0;
    switch (t) {
    case SQLITE_NULL:
        if (d->ind) d->ind[r] = -1;
        setLenAt(d->len, d->len16, r, 0);
        if (d->rc) d->rc[r] = 0;
        return 0;
    case SQLITE_TEXT:
        if (kind == kFastText) {
            const unsigned char* p = sqlite3_value_text(v);
            n = static_cast<std::size_t>(sqlite3_value_bytes(v));
            // Text that exactly fills the element is taken; one byte more goes to the general way,
            // which handles truncation.
            if (n > static_cast<std::size_t>(d->valuesz)) return -1;
            std::memcpy(out, p, n);
        } else if (kind == kFastNumber) {
            auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            n = numberFromText(std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v))), out);
            // A zero length means the text did not convert to a number.
            if (!n) return -1;
        } else {
            return -1;
        }
        break;
    case SQLITE_INTEGER:
        if (kind == kFastNumber) n = numberFromInt(sqlite3_value_int64(v), out);
        else if (kind == kFastDouble) { sortableDouble(static_cast<double>(sqlite3_value_int64(v)), out); n = 8; }
        else return -1;
        break;
    case SQLITE_FLOAT:
        if (kind == kFastDouble) { sortableDouble(sqlite3_value_double(v), out); n = 8; }
        else if (kind == kFastNumber) n = numberFromDouble(sqlite3_value_double(v), out);
        else return -1;
        break;
    default:
        return -1;
    }
    // Reached only with a complete value, so there is no truncation to report.
    if (d->ind) d->ind[r] = 0;
    setLenAt(d->len, d->len16, r, static_cast<ub4>(n));
    if (d->rc) d->rc[r] = 0;
    return 0;
}

// The engine row id of the row just delivered into slot k of an nrows
// fetch; attribute 19 encodes it.  Reading it costs a column per row, so
// it is read for the last slot of each fetch call and, once the row id has
// been asked for (or the query locks its rows), for every row; a row whose
// id was not read leaves none rather than a stale one.
inline void noteRowid(NUVStmt* s, ub4 k, ub4 nrows) {
    if (s->rowidColumn < 0) return;
    if (s->wantRowid) {
        // Has to be read before the cursor is stepped, since the next step replaces the row.
        s->lastRowid = sqlite3_column_int64(s->cursor, s->rowidColumn);
        s->hasRowid = true;
    } else {
        // The last slot of the call stays under the cursor until the next
        // step: attribute 19 reads it there.
        s->hasRowid = false;
        // In a fetch of 10 rows this is true for k = 9 alone. nextRow withdraws the flag before it
        // steps.
        s->rowidOnCursor = k + 1 == nrows;
    }
}

// Delivers the row under the cursor into row r of the defines from
// position fromDef on.  Returns 0, 1 (a value truncated), 99 (a stream
// column needs pieces) or -1.
int deliverRow(NUVStmt* s, ub4 r, NUVError* err, std::size_t fromDef, ub4 nrows) {
    sqlite3_stmt* st = s->cursor;
    int ncols = visibleColumns(s, st);
    int result = 0;
    // fromDef is 0 for a new row. After a stream column it is the position behind it, so columns
    // already delivered are not written twice.
    for (std::size_t i = fromDef; i < s->defines.size(); ++i) {
        NUVDefine* d = s->defines[i];
        if (!d) continue;
        int col = static_cast<int>(i);
        if (col >= ncols) {
            setError(err, NUV_ERR_INVALID_ARGUMENT, "define position " + std::to_string(i + 1) + " is not in the select list");
            return -1;
        }
        if (d->mode == NUV_DATA_AT_EXEC) {
            FetchPiece& fp = s->fp;
            // The value is copied into s->fp because control goes back to the application between
            // pieces. This replaces the whole record, so the caller has to set nrows and truncated
            // after receiving 99.
            fp = FetchPiece{};
            fp.active = true;
            fp.row = r;
            fp.def = i;
            fp.value = columnBytes(sqlite3_column_value(st, col), d->dty, utf16For(s->env, d->csid), &fp.isNull);
            // The row is unfinished: rowPending stays set and its row id is not yet noted.
            // resumeFetch calls back here for the remaining columns.
            return 99;
        }
        ub1 kind = fastKindOf(s, d, i);
        if (kind != kGeneric && fastColumn(st, d, col, kind, r) == 0) continue;
        int w = genericColumn(s, d, i, r, err);
        if (w < 0) return -1;
        if (w == 1) result = 1;
    }
    noteRowid(s, r, nrows);
    return result;
}

// Steps the cursor to the next row when none is pending; false at the end
// (or on error, with *failed).
bool nextRow(NUVStmt* s, NUVError* err, bool* failed) {
    *failed = false;
    // The pending row may come from the execute, from an OPEN step or from a delivery that did not
    // finish. Whoever delivers the complete row clears the flag.
    if (s->rowPending) return true;
    if (s->done || !s->cursor) return false;
    s->rowidOnCursor = false;
    int rc = sqlite3_step(s->cursor);
    if (rc == SQLITE_ROW) {
        s->rowPending = true;
        return true;
    }
    // Set on failure too. SQLite would restart a finished statement if it were stepped again, so
    // this flag is what keeps a later fetch from returning the rows a second time.
    s->done = true;
    if (rc != SQLITE_DONE) {
        sqlError(err, s->db, rc);
        *failed = true;
    }
    sqlite3_reset(s->cursor);
    return false;
}

sword fetchRowsLocked(NUVStmt* s, NUVError* err, ub4 nrows, ub4 startRow, bool truncated);

// The values read from the cursor are protected by the connection's mutex
// for the whole batch (a no-op for connections opened without one).
sword fetchRows(NUVStmt* s, NUVError* err, ub4 nrows, ub4 startRow, bool truncated) {
    // sqlite3_mutex_enter and sqlite3_mutex_leave do nothing for a null mutex, so neither a
    // missing connection nor one without a mutex needs a separate path.
    sqlite3_mutex* mx = s->db ? sqlite3_db_mutex(s->db) : nullptr;
    sqlite3_mutex_enter(mx);
    sword st = fetchRowsLocked(s, err, nrows, startRow, truncated);
    sqlite3_mutex_leave(mx);
    return st;
}

// The defines of a fetch call, decided once for all its rows; empty when a
// stream column or a position outside the select list needs the row-by-row
// way.
bool makePlan(NUVStmt* s, std::vector<PlanEntry>* plan) {
    // The decision is kept across fetch calls, including the answer that no plan is possible. The
    // entries hold pointers to the defines, so a change to the defines requires planValid to be
    // cleared.
    if (s->planValid) return s->planUsable;
    s->planValid = true;
    s->planUsable = false;
    plan->clear();
    int ncols = visibleColumns(s, s->cursor);
    for (std::size_t i = 0; i < s->defines.size(); ++i) {
        NUVDefine* d = s->defines[i];
        if (!d) continue;
        // Leaves planUsable false. Entries already added are ignored, since the caller looks at
        // the plan only after a true result.
        if (d->mode == NUV_DATA_AT_EXEC || static_cast<int>(i) >= ncols) return false;
        plan->push_back(PlanEntry{d, static_cast<int>(i), fastKindOf(s, d, i)});
    }
    s->planUsable = true;
    return true;
}

// k is the slot in the application's arrays. It begins at startRow, so a resumed call goes on
// behind the rows it already filled, and s->fetched counts from slot 0. Both loops below follow
// the same rules for errors, end of data and truncation.
sword fetchRowsLocked(NUVStmt* s, NUVError* err, ub4 nrows, ub4 startRow, bool truncated) {
    ub4 k = startRow;
    std::vector<PlanEntry>& plan = s->plan;
    if (s->cursor && makePlan(s, &plan)) {
        sqlite3_stmt* st = s->cursor;
        while (k < nrows) {
            bool failed;
            if (!nextRow(s, err, &failed)) {
                if (failed) {
                    s->fetched = k;
                    return NUV_ERROR;
                }
                break;
            }
            for (const PlanEntry& e : plan) {
                // A value the fast form declines falls through to the general conversion for that
                // row alone; the plan stays as it is.
                if (e.kind != kGeneric && fastColumn(st, e.d, e.col, e.kind, k) == 0) continue;
                int w = genericColumn(s, e.d, static_cast<std::size_t>(e.col), k, err);
                if (w < 0) {
                    s->fetched = k;
                    return NUV_ERROR;
                }
                if (w == 1) truncated = true;
            }
            noteRowid(s, k, nrows);
            // Cleared once all columns are delivered. After a conversion error the row is still
            // pending, so the next fetch delivers it again.
            s->rowPending = false;
            ++s->rows;
            ++k;
        }
        s->fetched = k;
        // End of data outranks truncation. Asking for 10 rows with 4 left fills 4 slots, sets
        // fetched to 4 and returns NUV_NO_DATA. If exactly 10 are left the call succeeds, and the
        // next one finds the end.
        if (k < nrows) return setInfo(err, NUV_ERR_NO_DATA_FOUND, {}, NUV_NO_DATA);
        if (truncated) return setInfo(err, NUV_ERR_TRUNCATED);
        return NUV_SUCCESS;
    }
    while (k < nrows) {
        bool failed;
        if (!nextRow(s, err, &failed)) {
            if (failed) {
                s->fetched = k;
                return NUV_ERROR;
            }
            break;
        }
        int r = deliverRow(s, k, err, 0, nrows);
        if (r < 0) {
            s->fetched = k;
            return NUV_ERROR;
        }
        if (r == 99) {
            // deliverRow has just rebuilt s->fp, so the facts about the whole call are added here
            // for resumeFetch. fetched leaves out the unfinished row.
            s->fp.nrows = nrows;
            s->fp.truncated = truncated;
            s->fetched = k;
            return setInfo(err, kPiece, "a piece of a column is ready", NUV_NEED_DATA);
        }
        if (r == 1) truncated = true;
        s->rowPending = false;
        ++s->rows;
        ++k;
    }
    s->fetched = k;
    if (k < nrows) return setInfo(err, NUV_ERR_NO_DATA_FOUND, {}, NUV_NO_DATA);
    if (truncated) return setInfo(err, NUV_ERR_TRUNCATED);
    return NUV_SUCCESS;
}

// Resumes a fetch stopped at a stream column: hands out the next piece
// into the buffer the application gave, then goes on with the row.
sword resumeFetch(NUVStmt* s, NUVError* err) {
    FetchPiece& fp = s->fp;
    NUVDefine* d = s->defines[fp.def];
    if (!fp.started) {
        // First call after the 99 that announced the column: nothing was
        // asked yet when no buffer was given.
        fp.started = true;
    }
    // The stop remains active after this error, so the application can supply a buffer and fetch
    // again.
    if (!fp.buf || !fp.alenp) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no buffer given for the piece");
    std::size_t remaining = fp.value.size() - fp.offset;
    std::size_t n = std::min<std::size_t>(*fp.alenp, remaining);
    if (!fp.isNull && n) std::memcpy(fp.buf, fp.value.data() + fp.offset, n);
    fp.offset += n;
    *fp.alenp = static_cast<ub4>(n);
    // A NULL finishes at once with no bytes. Marking the buffer as the last piece ends the value
    // early, and what is left over is reported as truncated.
    bool finished = fp.isNull || fp.offset >= fp.value.size() || fp.piece == NUV_LAST_PIECE;
    if (!finished) {
        fp.buf = nullptr;
        fp.alenp = nullptr;
        return setInfo(err, kPiece, "a piece of a column is ready", NUV_NEED_DATA);
    }
    bool cut = !fp.isNull && fp.offset < fp.value.size();
    // As with out binds, pointers given with the piece win over those of the define, and both are
    // indexed by row.
    sb2* ind = fp.ind ? fp.ind : d->ind;
    ub2* rc = fp.rc ? fp.rc : d->rc;
    if (ind) ind[fp.row] = fp.isNull ? -1 : (cut ? indFor(static_cast<ub4>(fp.value.size())) : 0);
    if (rc) rc[fp.row] = cut ? NUV_ERR_TRUNCATED : 0;
    bool truncated = fp.truncated || cut;
    // Saved before fp is cleared. The clearing must precede deliverRow, which may fill the same
    // record for the next stream column of this row.
    ub4 row = fp.row, nrows = fp.nrows;
    std::size_t next = fp.def + 1;
    fp = FetchPiece{};
    sqlite3_mutex* mx = sqlite3_db_mutex(s->db);
    sqlite3_mutex_enter(mx);
    int r = deliverRow(s, row, err, next, nrows);
    sqlite3_mutex_leave(mx);
    if (r < 0) return NUV_ERROR;
    if (r == 99) {
        s->fp.nrows = nrows;
        s->fp.truncated = truncated;
        return setInfo(err, kPiece, "a piece of a column is ready", NUV_NEED_DATA);
    }
    if (r == 1) truncated = true;
    s->rowPending = false;
    ++s->rows;
    // Carries on with the rest of the original request: stopped at slot 2 of 5, it continues with
    // slot 3.
    return fetchRows(s, err, nrows, row + 1, truncated);
}

}  // namespace

// These four functions give other source files access to the conversions above, which have
// internal linkage. A record is 20 bytes in both families.
bool timestampRecordFromText(const std::string& text, ub1* record) { return timestampFromText(text, record); }
std::string timestampRecordText(const ub1* record) { return timestampText(record); }
bool intervalRecordFromText(const std::string& text, ub1* record, ub2 dty) {
    return intervalFromText(text, record, dty);
}
std::string intervalRecordText(const ub1* record, ub2 dty) { return intervalText(record, dty); }

}  // namespace nuv::sql

namespace nuv::impl {

using namespace nuv::sql;

// Runs a prepared statement in one of three ways: transaction statements act on the session, a
// query is opened and stepped to its first row, and anything else goes through runIterations. For
// a query iters is the number of rows to fetch right away; otherwise it is the number of
// iterations.
sword NUVStmtExecute(NUVSvcCtx* svc, NUVStmt* stmt, NUVError* err, ub4 iters, ub4, const void*, void*,
                     ub4 mode) {
    NUVStmt* s = liveStmt(stmt);
    if (!s || s->cached) return NUV_INVALID_HANDLE;
    sqlite3* db = sessionDb(svc);
    if (!db) return NUV_INVALID_HANDLE;
    if (!nuv::isLive(err, nuv::Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    // Has to come before the resets below, which would discard the progress already made. The
    // saved iters and mode are used, not the arguments of this call.
    if (s->ex.active) {
        // Resumption after a piece: same iterations, same mode.
        return runIterations(s, svc, err);
    }
    if (RecordSet* rs = recordsOf(err)) {
        rs->batchRows.clear();
        rs->rowOffset = 0;
    }
    s->batchErrors = 0;
    if (!s->prepared || s->parsed.steps.empty()) return setError(err, kSqlError, "no statement to execute (empty text)");
    s->svc = svc;
    if (s->parsed.txn) {
        // Transaction statements act on the session's transaction.
        resetResults(s);
        s->rows = 0;
        s->rowCounts.clear();
        // txn is 1 for begin and 2 for commit; another nonzero value rolls back. These statements
        // return before compile, so no SQLite statement is built for them.
        int trc = s->parsed.txn == 1 ? sessionBegin(svc) : s->parsed.txn == 2 ? sessionCommit(svc) : sessionRollback(svc);
        if (trc != SQLITE_OK) return sqlError(err, db, trc);
        return NUV_SUCCESS;
    }
    if (!compile(s, db, err)) return NUV_ERROR;
    resetResults(s);
    s->rows = 0;
    s->rowCounts.clear();
    // Comes before the savepoints further down. In SQLite a SAVEPOINT outside a transaction starts
    // one itself, and releasing it would then commit.
    int rc = sessionBegin(svc);
    if (rc != SQLITE_OK) return sqlError(err, db, rc);
    bool query = s->parsed.type == NUV_STMT_SELECT && !s->parsed.block;
    // Two conditions make the restart harmless: a transaction is open, and it holds no read or
    // write state yet. In another state a rollback would lose changes or the snapshot already in
    // use.
    if (query && s->parsed.forUpdate && !sqlite3_get_autocommit(db) &&
        sqlite3_txn_state(db, "main") == SQLITE_TXN_NONE) {
        // FOR UPDATE takes the write lock.  The transaction has neither
        // read nor written yet, so restarting it as an immediate one
        // changes nothing else.
        rc = sqlite3_exec(db, "ROLLBACK; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            sword st = sqlError(err, db, rc);
            // The rollback may have worked and the immediate begin failed, for instance because
            // another connection holds the lock. A plain BEGIN then restores an open transaction.
            if (sqlite3_get_autocommit(db)) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            return st;
        }
    }
    if (query) {
        // Makes noteRowid read the id of each fetched row and not just the last one.
        if (s->parsed.forUpdate) s->wantRowid = true;
        sqlite3_stmt* st = s->compiled[0];
        // A query is bound once, from element 0 of each bind array.
        if (!bindAll(s, st, 0, err)) return NUV_ERROR;
        s->cursor = st;
        // Step the first row now so that engine errors surface here; it is
        // kept for the first fetch.
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            s->rowPending = true;
        } else if (rc == SQLITE_DONE) {
            s->done = true;
        } else {
            sqlError(err, db, rc);
            sqlite3_reset(st);
            s->cursor = nullptr;
            return NUV_ERROR;
        }
        s->executed = true;
        buildDescribe(s);
        sword status = NUV_SUCCESS;
        // With defines already in place, the first rows are delivered by the execute itself.
        if (iters > 0 && !s->defines.empty()) {
            status = fetchRows(s, err, iters, 0, false);
            // Fewer rows than requested is no failure of the execute; s->fetched holds the number
            // delivered.
            if (status == NUV_NO_DATA) status = NUV_SUCCESS;
        }
        if ((mode & NUV_EXEC_COMMIT_ON_SUCCESS) && (status == NUV_SUCCESS || status == NUV_SUCCESS_WITH_INFO)) {
            // The open cursor keeps reading its snapshot after the commit.
            rc = sessionCommit(svc);
            if (rc != SQLITE_OK) return sqlError(err, db, rc);
        }
        return status;
    }
    s->ex = ExecState{};
    s->ex.active = true;
    // An iteration count of 0 still runs the statement once.
    s->ex.iters = iters == 0 ? 1 : iters;
    s->ex.mode = mode;
    if (!(mode & NUV_EXEC_BATCH_ERRORS)) {
        if (!execSql(db, "SAVEPOINT nuv_exec", err)) {
            s->ex = ExecState{};
            return NUV_ERROR;
        }
        // Tells runIterations that there is an outer savepoint to release or roll back. In batch
        // mode it stays false and each row makes its own.
        s->ex.savepoint = true;
    }
    return runIterations(s, svc, err);
}

sword NUVStmtFetch(NUVStmt* stmt, NUVError* err, ub4 nrows, ub2, ub4) {
    NUVStmt* s = liveStmt(stmt);
    if (!s || s->cached) return NUV_INVALID_HANDLE;
    // While a stream column is pending, a nonzero nrows means continue, and the count of the
    // original call applies. Zero falls through and abandons the piece together with the cursor.
    if (s->fp.active && nrows != 0) return resumeFetch(s, err);
    if (nrows == 0) {
        // Ends the cursor.
        if (s->cursor) sqlite3_reset(s->cursor);
        s->rowPending = false;
        // With done set, a later fetch returns NUV_NO_DATA instead of running the query again.
        s->done = true;
        s->fetched = 0;
        s->rowidOnCursor = false;
        s->fp = FetchPiece{};
        return NUV_SUCCESS;
    }
    if (!s->executed) return setError(err, kSqlError, "fetch out of sequence: the statement is not an executed query");
    return fetchRows(s, err, nrows, 0, false);
}

sword NUVStmtGetPieceInfo(const NUVStmt* stmt, NUVError* err, void** hndlp, ub4* htypep, ub1* inoutp,
                          ub4* iterp, ub4* idxp, ub1* piecep) {
    NUVStmt* s = liveStmt(stmt);
    if (!s) return NUV_INVALID_HANDLE;
    // Tests the three places where a call can have stopped: a fetched stream column, an out value,
    // then an input piece. Each output parameter may be null if the caller does not want it.
    if (s->fp.active) {
        if (hndlp) *hndlp = s->defines[s->fp.def];
        if (htypep) *htypep = NUV_HTYPE_DEFINE;
        if (inoutp) *inoutp = NUV_PARAM_OUT;
        if (iterp) *iterp = s->fp.row;
        if (idxp) *idxp = 0;
        // Nothing handed out yet means the first piece; the offset moves as resumeFetch copies.
        if (piecep) *piecep = s->fp.offset == 0 ? NUV_FIRST_PIECE : NUV_NEXT_PIECE;
        return NUV_SUCCESS;
    }
    // Matches the state runIterations leaves when it announces an out value: the row has run and
    // outBind names the bind being read.
    if (s->ex.active && s->ex.rowDone && s->ex.outActive && s->ex.outBind < s->binds.size() &&
        s->binds[s->ex.outBind]) {
        NUVBind* b = s->binds[s->ex.outBind];
        if (hndlp) *hndlp = b;
        if (htypep) *htypep = NUV_HTYPE_BIND;
        if (inoutp) *inoutp = NUV_PARAM_OUT;
        if (iterp) *iterp = s->ex.row;
        if (idxp) *idxp = 0;
        if (piecep) *piecep = b->outOffset == 0 ? NUV_FIRST_PIECE : NUV_NEXT_PIECE;
        return NUV_SUCCESS;
    }
    // The row has not run yet, so the bind at pieceBind is waiting for input.
    if (s->ex.active && !s->ex.rowDone && s->ex.pieceBind < s->binds.size() && s->binds[s->ex.pieceBind]) {
        NUVBind* b = s->binds[s->ex.pieceBind];
        if (hndlp) *hndlp = b;
        if (htypep) *htypep = NUV_HTYPE_BIND;
        if (inoutp) *inoutp = NUV_PARAM_IN;
        if (iterp) *iterp = s->ex.row;
        if (idxp) *idxp = 0;
        if (piecep) *piecep = b->pieceStarted ? NUV_NEXT_PIECE : NUV_FIRST_PIECE;
        return NUV_SUCCESS;
    }
    return setError(err, NUV_ERR_INVALID_ARGUMENT, "no piece is pending on the statement");
}

sword NUVStmtSetPieceInfo(void* hndl, ub4 htype, NUVError* err, const void* buf, ub4* alenp, ub1 piece,
                          const void* ind, ub2* rc) {
    if (htype == NUV_HTYPE_BIND) {
        auto* b = nuv::as<NUVBind>(hndl, nuv::Kind::Handle, NUV_HTYPE_BIND);
        if (!b) return NUV_INVALID_HANDLE;
        // The same bind can serve as input and output. Once its row has run, outReady marks the
        // buffer as a destination; before that it is a source.
        if (b->outReady) {
            // Output: kept until the next execute writes the piece there.
            b->outBuf = const_cast<void*>(buf);
            // Only the pointers are stored, so buffer, length, indicator and return code must stay
            // valid until the next execute has written to them.
            b->outAlenp = alenp;
            b->outPiece = piece;
            b->outInd = const_cast<sb2*>(static_cast<const sb2*>(ind));
            b->outRc = rc;
            return NUV_SUCCESS;
        }
        // Input: the bytes are copied now; ind and rc are written when the
        // value completes (there is nothing to write for an input).
        if (buf && alenp && *alenp) b->piece.append(static_cast<const char*>(buf), *alenp);
        b->pieceStarted = true;
        // An empty last piece is allowed and completes the value: with no earlier pieces, a
        // zero-length value is bound, not NULL. The next execute then passes this bind and asks
        // for the next one.
        if (piece == NUV_LAST_PIECE || piece == NUV_ONE_PIECE) b->pieceDone = true;
        return NUV_SUCCESS;
    }
    if (htype == NUV_HTYPE_DEFINE) {
        auto* d = nuv::as<NUVDefine>(hndl, nuv::Kind::Handle, NUV_HTYPE_DEFINE);
        if (!d) return NUV_INVALID_HANDLE;
        NUVStmt* s = d->stmt;
        // Accepts a buffer just for the define whose column is pending, as the single fetch record
        // has no room for another.
        if (!s->fp.active || s->defines[s->fp.def] != d)
            return setError(err, NUV_ERR_INVALID_ARGUMENT, "no piece is pending on this define");
        // Output: kept until the next fetch writes the piece there.
        s->fp.buf = const_cast<void*>(buf);
        // As for out binds, the pointers must remain valid until the next fetch, where resumeFetch
        // copies the bytes.
        s->fp.alenp = alenp;
        s->fp.piece = piece;
        s->fp.ind = const_cast<sb2*>(static_cast<const sb2*>(ind));
        s->fp.rc = rc;
        return NUV_SUCCESS;
    }
    return NUV_INVALID_HANDLE;
}

}  // namespace nuv::impl
