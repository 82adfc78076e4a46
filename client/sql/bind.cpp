// bind.cpp - bind positions (handle type 5) and the binding of their
// values into SQLite: each row of an application's bind array becomes the
// value of an SQLite parameter, converted from its external type.
#include "lob/lob.h"
#include "sql/bind_plan.h"
#include "sql/engine.h"
#include "sql/values.h"

#include "datetime/storage_text.h"
#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "engine/utf.h"
#include "object/sql_hooks.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace nuv::sql {
namespace {

// A bind or define freed on its own leaves its statement's slot empty.
void freeBind(void* p) {
    auto* b = static_cast<NUVBind*>(p);
    if (NUVStmt* s = as<NUVStmt>(b->stmt, Kind::Handle, NUV_HTYPE_STMT))
        std::replace(s->binds.begin(), s->binds.end(), b, static_cast<NUVBind*>(nullptr));
    delete b;
}
std::string fromUnits(const void* p, std::size_t n) {
    return utf16ToUtf8(unitsFromBytes(p, n));
}

ub1 intervalKindOf(ub2 dty) { return dty == NUV_DTY_INTERVAL_YM_DESC ? dt::kKindYM : dt::kKindDS; }

sword doBind(NUVStmt* stmt, NUVBind** bindp, NUVError* err, ub4 pos, void* valuep, sb8 valuesz,
             ub2 dty, void* ind, void* alen, bool alen16, ub2* rc, ub4 maxarr, ub4* curelep,
             ub4 mode) {
    NUVStmt* s = liveStmt(stmt);
    if (!s || s->cached || !bindp) return NUV_INVALID_HANDLE;
    if (!s->prepared) return setError(err, kSqlError, "the statement is not prepared");
    if (pos == 0 || pos > s->binds.size())
        return setError(err, NUV_ERR_INVALID_ARGUMENT,
                        "bind position " + std::to_string(pos) + " is not in the statement (it has " +
                            std::to_string(s->binds.size()) + ")");
    if (!takesType(dty, false))
        return setError(err, NUV_ERR_CONVERSION_NOT_SUPPORTED,
                        "bind type " + std::to_string(dty) + " is not supported");
    if (maxarr > 0 && curelep)
        return setError(err, NUV_ERR_FEATURE_NOT_SUPPORTED, "array binds of one value are not supported");
    if (mode == NUV_DATA_AT_EXEC && !movesInPieces(dty))
        return setError(err, NUV_ERR_CONVERSION_NOT_SUPPORTED, "data at execution needs type 1 or 23");
    auto* b = new (std::nothrow) NUVBind;
    if (!b) return setError(err, kOutOfMemory);
    setArrays(b, s, pos, valuep, valuesz, dty, ind, alen, alen16, rc, mode);
    b->maxarr = maxarr;
    b->curelep = curelep;
    // A rebind replaces the earlier bind of the position.
    if (NUVBind* old = s->binds[pos - 1]) releaseHandle(old);
    s->binds[pos - 1] = b;
    registerObject(b, Kind::Handle, NUV_HTYPE_BIND, s->env, s, freeBind);
    *bindp = b;
    return NUV_SUCCESS;
}

}  // namespace

bool takesType(ub2 dty, bool define) {
    static const ub2 kKnown[] = {
        NUV_DTY_CHR,       NUV_DTY_NUM,       NUV_DTY_INT,      NUV_DTY_FLT,
        NUV_DTY_STR,       NUV_DTY_VNU,       NUV_DTY_LNG,      NUV_DTY_DAT,
        NUV_DTY_BFLOAT,    NUV_DTY_BDOUBLE,   NUV_DTY_BIN,      NUV_DTY_LBI,
        NUV_DTY_UIN,       NUV_DTY_AFC,       NUV_DTY_IBFLOAT,  NUV_DTY_IBDOUBLE,
        NUV_DTY_RDD,       NUV_DTY_NTY,       NUV_DTY_ANYDATA,  NUV_DTY_REF,
        NUV_DTY_RSET,      NUV_DTY_ODT,       NUV_DTY_TIMESTAMP_TZ_DESC,
        NUV_DTY_INTERVAL_YM_DESC,             NUV_DTY_INTERVAL_DS_DESC,
        NUV_DTY_CLOB_LOC,  NUV_DTY_BLOB_LOC,  NUV_DTY_BFILE_LOC, NUV_DTY_UROWID};
    if (dty == NUV_DTY_RID) return define;
    return std::find(std::begin(kKnown), std::end(kKnown), dty) != std::end(kKnown);
}

bool movesInPieces(ub2 dty) {
    return dty == NUV_DTY_CHR || dty == NUV_DTY_BIN || dty == NUV_DTY_LBI || dty == NUV_DTY_LNG;
}

void setArrays(NUVArrayPosition* p, NUVStmt* s, ub4 pos, void* valuep, sb8 valuesz, ub2 dty,
               void* ind, void* len, bool len16, ub2* rc, ub4 mode) {
    p->stmt = s;
    p->pos = pos;
    p->valuep = static_cast<ub1*>(valuep);
    p->valuesz = valuesz;
    p->dty = dty;
    p->ind = static_cast<sb2*>(ind);
    p->len = len;
    p->len16 = len16;
    p->rc = rc;
    p->mode = mode;
}

bool utf16For(const NUVEnv* env, ub2 csid) {
    return csid == NUV_CSID_UTF16 || (csid == 0 && env && env->utf16());
}

namespace {

// A row of a bind without value buffers that its indicator does not make
// NULL: text and raw kinds hold a zero-length value (an empty text is no
// NULL, and the library binds a zero-length string in one row without a
// buffer); other kinds have no value to give and bind NULL.
int bindWithoutValues(sqlite3_stmt* st, int idx, ub2 dty) {
    switch (dty) {
    case NUV_DTY_CHR: case NUV_DTY_LNG: case NUV_DTY_AFC:
        return sqlite3_bind_text64(st, idx, "", 0, SQLITE_STATIC, SQLITE_UTF8);
    case NUV_DTY_BIN: case NUV_DTY_LBI: return sqlite3_bind_zeroblob(st, idx, 0);
    default: return sqlite3_bind_null(st, idx);
    }
}

// Every bind that bindValue does not take on its short way: values given at
// execution, NULL rows, pointer kinds, UTF-16 and zero-terminated text,
// numbers, dates, row ids, descriptors, objects and the errors.
[[gnu::noinline]] int bindOther(sqlite3_stmt* st, int idx, NUVBind* b, ub4 row, NUVEnv* env, NUVError* err) {
    if (b->mode == NUV_DATA_AT_EXEC) {
        if (b->pieceNull) return sqlite3_bind_null(st, idx);
        const std::string& v = b->piece;
        if (b->dty == NUV_DTY_CHR || b->dty == NUV_DTY_LNG) {
            if (utf16For(env, b->csid)) {
                std::string u = fromUnits(v.data(), v.size());
                return sqlite3_bind_text64(st, idx, u.data(), u.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            return sqlite3_bind_text64(st, idx, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
        return sqlite3_bind_blob64(st, idx, v.data(), v.size(), SQLITE_STATIC);
    }
    if (b->ind && b->ind[row] == -1) return sqlite3_bind_null(st, idx);
    // The kinds whose rows are pointers to objects all have type codes from
    // the row-id descriptor's on; the plain values before it skip the tests.
    bool ptrKind = b->dty >= NUV_DTY_RDD &&
                   (b->dty == NUV_DTY_RDD || b->dty == NUV_DTY_TIMESTAMP_TZ_DESC ||
                    b->dty == NUV_DTY_INTERVAL_YM_DESC || b->dty == NUV_DTY_INTERVAL_DS_DESC ||
                    isLocatorType(b->dty) || b->dty == NUV_DTY_ANYDATA || b->dty == NUV_DTY_REF);
    if (b->dty == NUV_DTY_RSET) return sqlite3_bind_null(st, idx);  // cursors are out only
    const ub1* p = nullptr;
    if (ptrKind) {
        void** slots = b->objSlots ? b->objSlots : reinterpret_cast<void**>(b->valuep);
        if (!slots) return sqlite3_bind_null(st, idx);
        p = static_cast<const ub1*>(slots[row]);
        if (!p) return sqlite3_bind_null(st, idx);
        if (isLocatorType(b->dty))
            return nuv::lob::bindLocator(st, idx, reinterpret_cast<const NUVLobLocator*>(p), b->stmt->svc, err);
    } else {
        if (!b->valuep) return bindWithoutValues(st, idx, b->dty);
        p = b->valuep + static_cast<std::size_t>(b->valuesz) * row;
    }
    ub4 len = b->len ? lenAt(b->len, b->len16, row) : static_cast<ub4>(b->valuesz);
    if (b->len && len > b->valuesz && b->valuesz > 0) len = static_cast<ub4>(b->valuesz);
    switch (b->dty) {
    case NUV_DTY_CHR: case NUV_DTY_LNG: case NUV_DTY_AFC: {
        // UTF-16 (plain text takes the short way).
        std::string u = fromUnits(p, len);
        return sqlite3_bind_text64(st, idx, u.data(), u.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case NUV_DTY_STR: {
        // Zero-terminated text within the element.
        std::size_t n = 0;
        std::size_t cap = b->valuesz > 0 ? static_cast<std::size_t>(b->valuesz) : 0;
        if (utf16For(env, b->csid)) {
            while (n + 1 < cap && (p[n] || p[n + 1])) n += 2;
            std::string u = fromUnits(p, n);
            return sqlite3_bind_text64(st, idx, u.data(), u.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        while (n < cap && p[n]) ++n;
        return sqlite3_bind_text64(st, idx, reinterpret_cast<const char*>(p), n, SQLITE_STATIC, SQLITE_UTF8);
    }
    case NUV_DTY_FLT:  // of another size than 4 or 8
        setError(err, NUV_ERR_INVALID_ARGUMENT, "a native float bind needs size 4 or 8");
        return -1;
    case NUV_DTY_NUM: case NUV_DTY_VNU: {
        const ub1* bare = b->dty == NUV_DTY_VNU ? p + 1 : p;
        std::size_t n = b->dty == NUV_DTY_VNU ? p[0] : len;
        if (n == 0 || n > kNumberBare) {
            setError(err, kInvalidNumberText, "the number bound at position " + std::to_string(b->pos) + " is not valid");
            return -1;
        }
        sb8 iv;
        if (numberToInt(bare, n, &iv)) return sqlite3_bind_int64(st, idx, iv);
        std::string t = numberToText(bare, n);
        if (t.empty()) {
            setError(err, kInvalidNumberText);
            return -1;
        }
        if (t == "Infinity") return sqlite3_bind_double(st, idx, HUGE_VAL);
        if (t == "-Infinity") return sqlite3_bind_double(st, idx, -HUGE_VAL);
        return sqlite3_bind_text64(st, idx, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case NUV_DTY_ODT: {
        NUVDate d;
        std::memcpy(&d, p, sizeof d);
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
        dateFrom7(p, &d);
        std::string t = dateToText(d);
        return sqlite3_bind_text64(st, idx, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case NUV_DTY_RDD: case NUV_DTY_UROWID: {
        const ub1* rb = b->dty == NUV_DTY_RDD ? p + 1 : p;
        std::size_t n = b->dty == NUV_DTY_RDD ? p[0] : len;
        ub4 oid;
        sb8 rid;
        if (!rowidDecode(rb, n, &oid, &rid)) {
            setError(err, NUV_ERR_INVALID_ARGUMENT, "the row id bound at position " + std::to_string(b->pos) + " is not valid");
            return -1;
        }
        return sqlite3_bind_int64(st, idx, rid);
    }
    case NUV_DTY_TIMESTAMP_TZ_DESC: {
        std::string t = dt::timestampStorageText(*reinterpret_cast<const dt::LdiDateTime*>(p));
        return sqlite3_bind_text64(st, idx, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case NUV_DTY_INTERVAL_YM_DESC: case NUV_DTY_INTERVAL_DS_DESC: {
        std::string t = dt::intervalStorageText(*reinterpret_cast<const dt::LdiInterval*>(p),
                                                intervalKindOf(b->dty));
        return sqlite3_bind_text64(st, idx, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case NUV_DTY_ANYDATA: case NUV_DTY_REF: {
        sb4 code = 0;
        std::string msg;
        int rc = nuv::obj::bindObjectSlot(st, idx, b->dty, p, &code, &msg);
        if (rc < 0) setError(err, code, msg);
        return rc;
    }
    default: break;
    }
    setError(err, NUV_ERR_FEATURE_NOT_SUPPORTED,
             "bind type " + std::to_string(b->dty) + " is not supported by the statement engine");
    return -1;
}

// Binds row `row` of b to parameter idx of st.  Returns SQLITE_OK, an
// SQLite error code, or -1 with a record on err.  The usual binds (plain
// text, native and binary numbers, raw bytes, from the row's element) go
// straight to SQLite; everything else to bindOther.
inline int bindValue(sqlite3_stmt* st, int idx, NUVBind* b, ub4 row, NUVEnv* env, NUVError* err) {
    if (b->mode == NUV_DATA_AT_EXEC || (b->ind && b->ind[row] == -1) || !b->valuep)
        return bindOther(st, idx, b, row, env, err);
    const ub1* p = b->valuep + static_cast<std::size_t>(b->valuesz) * row;
    switch (b->dty) {
    case NUV_DTY_CHR: case NUV_DTY_LNG: case NUV_DTY_AFC: case NUV_DTY_BIN: case NUV_DTY_LBI: {
        if (b->dty != NUV_DTY_BIN && b->dty != NUV_DTY_LBI && utf16For(env, b->csid)) break;
        ub4 len = b->len ? lenAt(b->len, b->len16, row) : static_cast<ub4>(b->valuesz);
        if (b->len && len > b->valuesz && b->valuesz > 0) len = static_cast<ub4>(b->valuesz);
        if (b->dty == NUV_DTY_BIN || b->dty == NUV_DTY_LBI)
            return sqlite3_bind_blob64(st, idx, p, len, SQLITE_STATIC);
        return sqlite3_bind_text64(st, idx, reinterpret_cast<const char*>(p), len, SQLITE_STATIC,
                                   SQLITE_UTF8);
    }
    case NUV_DTY_INT: { sb4 v; std::memcpy(&v, p, 4); return sqlite3_bind_int64(st, idx, v); }
    case NUV_DTY_UIN: { ub4 v; std::memcpy(&v, p, 4); return sqlite3_bind_int64(st, idx, v); }
    case NUV_DTY_FLT:
        if (b->valuesz == 4) { float f; std::memcpy(&f, p, 4); return bindDouble(st, idx, f); }
        if (b->valuesz == 8) { double d; std::memcpy(&d, p, 8); return bindDouble(st, idx, d); }
        break;
    case NUV_DTY_BFLOAT: { float f; std::memcpy(&f, p, 4); return bindDouble(st, idx, f); }
    case NUV_DTY_BDOUBLE: { double d; std::memcpy(&d, p, 8); return bindDouble(st, idx, d); }
    case NUV_DTY_IBFLOAT: return bindDouble(st, idx, floatFromSortable(p));
    case NUV_DTY_IBDOUBLE: return bindDouble(st, idx, doubleFromSortable(p));
    default: break;
    }
    return bindOther(st, idx, b, row, env, err);
}

[[gnu::noinline]] bool notAllBound(const NUVStmt* s, int i, NUVError* err) {
    std::string nm = static_cast<std::size_t>(i) <= s->parsed.names.size() ? s->parsed.names[i - 1] : "?";
    setError(err, NUV_ERR_INVALID_ARGUMENT, "not all variables bound (:" + nm + ")");
    return false;
}

}  // namespace

bool bindParams(NUVStmt* s, sqlite3_stmt* st, const std::vector<int>& params, ub4 row, NUVError* err) {
    NUVBind* const* binds = s->binds.data();
    const std::size_t count = s->binds.size();
    NUVEnv* env = s->env;
    for (int i : params) {
        NUVBind* b = static_cast<std::size_t>(i) <= count ? binds[i - 1] : nullptr;
        if (!b) return notAllBound(s, i, err);
        int rc = bindValue(st, i, b, row, env, err);
        if (rc == -1) return false;
        if (rc != SQLITE_OK) {
            sqlError(err, s->db, rc);
            return false;
        }
    }
    return true;
}

bool bindAll(NUVStmt* s, std::size_t step, ub4 row, NUVError* err, bool reset) {
    sqlite3_stmt* st = s->compiled[step];
    if (reset) sqlite3_reset(st);
    return bindParams(s, st, s->stepInfo[step].params, row, err);
}

bool planParams(const NUVStmt* s, std::size_t step, std::vector<PlannedParam>* out) {
    const std::size_t count = s->binds.size();
    for (int i : s->stepInfo[step].params) {
        NUVBind* b = static_cast<std::size_t>(i) <= count ? s->binds[i - 1] : nullptr;
        if (!b || b->mode == NUV_DATA_AT_EXEC || isLocatorType(b->dty) || b->dty == NUV_DTY_ANYDATA ||
            b->dty == NUV_DTY_REF)
            return false;
        PlannedParam p;
        p.idx = i;
        p.bind = b;
        p.base = b->valuep;
        p.stride = static_cast<std::size_t>(b->valuesz);
        p.ind = b->ind;
        p.len = b->len;
        p.cap = b->valuesz > 0 ? static_cast<ub8>(b->valuesz) : ~ub8{0};
        p.fixedLen = static_cast<ub4>(b->valuesz);
        using How = PlannedParam::How;
        switch (b->dty) {
        case NUV_DTY_CHR: case NUV_DTY_LNG: case NUV_DTY_AFC:
            p.how = utf16For(s->env, b->csid) ? How::General
                    : !b->len                 ? How::Text
                    : b->len16                ? How::Text16
                                              : How::Text32;
            break;
        case NUV_DTY_BIN: case NUV_DTY_LBI:
            p.how = !b->len ? How::Blob : b->len16 ? How::Blob16 : How::Blob32;
            break;
        case NUV_DTY_INT: p.how = How::Int; break;
        case NUV_DTY_UIN: p.how = How::UInt; break;
        case NUV_DTY_FLT:
            p.how = b->valuesz == 4 ? How::Float : b->valuesz == 8 ? How::Double : How::General;
            break;
        case NUV_DTY_BFLOAT: p.how = How::Float; break;
        case NUV_DTY_BDOUBLE: p.how = How::Double; break;
        case NUV_DTY_IBFLOAT: p.how = How::SortableFloat; break;
        case NUV_DTY_IBDOUBLE: p.how = How::SortableDouble; break;
        default: p.how = How::General; break;
        }
        if (!b->valuep) {
            // A plain kind without values binds NULL in every row; text and
            // raw kinds a zero-length value unless the row's indicator
            // makes it NULL (the bind's own way).
            if (p.how != How::General) p.how = p.how >= How::Text && p.how <= How::Blob32 ? How::General : How::Null;
            p.stride = 0;
        }
        out->push_back(p);
    }
    return true;
}

int bindGeneral(NUVStmt* s, sqlite3_stmt* st, const PlannedParam& p, ub4 row, NUVError* err) {
    return bindValue(st, p.idx, p.bind, row, s->env, err);
}

}  // namespace nuv::sql

namespace nuv::impl {

using namespace nuv::sql;

// Binds position pos of stmt (1-based, the distinct placeholders in order
// of first appearance) to the application's rows: row i's value at
// valuep + i * valuesz of external type dty, with 16-bit lengths in alen and
// indicators and return codes per row.  A rebind replaces the position's
// earlier bind handle.  Returns 0 with *bindp; -1 on err with
// 40001 (not prepared), 40027 (no such position), 1460 (type not taken, or
// not movable in pieces with NUV_DATA_AT_EXEC), 3148 (arrays of one value)
// or 40028; -2 when stmt is not live or cached or bindp is null.
sword NUVBindByPos(NUVStmt* stmt, NUVBind** bindp, NUVError* err, ub4 pos, void* valuep,
                   sb4 valuesz, ub2 dty, void* ind, ub2* alen, ub2* rc, ub4 maxarr, ub4* curelep,
                   ub4 mode) {
    return doBind(stmt, bindp, err, pos, valuep, valuesz, dty, ind, alen, true, rc, maxarr, curelep,
                  mode);
}

// NUVBindByPos with a 64-bit element size and 32-bit lengths.
sword NUVBindByPos2(NUVStmt* stmt, NUVBind** bindp, NUVError* err, ub4 pos, void* valuep,
                    sb8 valuesz, ub2 dty, void* ind, ub4* alen, ub2* rc, ub4 maxarr, ub4* curelep,
                    ub4 mode) {
    return doBind(stmt, bindp, err, pos, valuep, valuesz, dty, ind, alen, false, rc, maxarr, curelep,
                  mode);
}

// Keeps slots (one object, any-data or reference per row) as the object
// rows of an object or reference bind.  Returns 0, or -2 when bind is not a
// live bind handle.
sword NUVBindObject(NUVBind* bind, NUVError* err, const NUVType*, void** slots, ub4*, void**, ub4*) {
    auto* b = as<NUVBind>(bind, Kind::Handle, NUV_HTYPE_BIND);
    if (!b) return NUV_INVALID_HANDLE;
    b->objSlots = slots;
    return NUV_SUCCESS;
}

}  // namespace nuv::impl
