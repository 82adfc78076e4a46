// fetch.cpp - NUVStmtFetch: the rows under the query's cursor go into the
// define arrays by one plan per define set (how each define takes its
// column, decided once), with fast forms for narrow text, numbers and
// doubles and the general conversion for everything else.
#include "lob/lob.h"
#include "sql/engine.h"
#include "sql/values.h"

#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "object/sql_hooks.h"
#include "session/session.h"

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <string_view>

namespace nuv::sql {
namespace {

// The record numbers of a value that cannot take its define's type.
bool convertsNot(sb4 code) {
    return code == kInvalidNumberText || code == kDateFormatMismatch ||
           code == NUV_ERR_INTEGER_OVERFLOW || code == NUV_ERR_CONVERSION_NOT_SUPPORTED;
}

// One column of the row under the cursor into row r of define d, by the
// general conversion.  Returns 0, 1 (truncated) or -1 with a record.
int genericColumn(NUVStmt* s, NUVDefine* d, std::size_t i, ub4 r, NUVError* err) {
    sqlite3_stmt* st = s->cursor;
    int col = static_cast<int>(i);
    bool ptrKind = d->dty == NUV_DTY_RDD || d->dty == NUV_DTY_TIMESTAMP_TZ_DESC ||
                   d->dty == NUV_DTY_INTERVAL_YM_DESC || d->dty == NUV_DTY_INTERVAL_DS_DESC ||
                   d->dty == NUV_DTY_RSET || d->dty == NUV_DTY_ANYDATA || d->dty == NUV_DTY_REF ||
                   isLocatorType(d->dty);
    Dest dst = destAt(d, r, ptrKind, utf16For(s->env, d->csid),
                      i < s->colInfo.size() ? &s->colInfo[i] : nullptr);
    // A LOB of a row locked by FOR UPDATE can be written.
    dst.svc = s->svc;
    dst.lobWritable = s->parsed.forUpdate;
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
        // A value of another kind than its column's description (text in a
        // number column, a number in a date column) is refused for itself
        // alone: its return code carries the record number, the getter
        // reports it, and the fetch goes on.
        if (d->rc && convertsNot(code)) {
            if (d->ind) d->ind[r] = 0;
            setLenAt(d->len, d->len16, r, 0);
            d->rc[r] = static_cast<ub2>(code);
            return 0;
        }
        setError(err, code, msg);
        return -1;
    }
    setOutcome(d, r, w, isNull, outLen, orig);
    if (d->objSizes && (d->dty == NUV_DTY_ANYDATA || d->dty == NUV_DTY_REF)) d->objSizes[r] = isNull ? 0 : 8;
    return w;
}

// The fast forms of a define: text into a narrow text define, numbers into
// number bytes and doubles into sortable bytes, straight from the engine's
// value; anything else (and any value these do not take) goes the general
// way.
constexpr ub1 kGeneric = 0, kFastText = 1, kFastNumber = 2, kFastDouble = 3;
// Defines that are not delivered as a value of the row: a stream column
// (handed out in pieces) and a position outside the select list (an error
// when the row reaches it).
constexpr ub1 kStream = 4, kOutside = 5;
// Added to a fast kind: the define has indicators, return codes and 32-bit
// lengths (the usual one), written without a test.
constexpr ub1 kFull = 8;

ub1 fastKindOf(const NUVStmt* s, const NUVDefine* d, std::size_t i) {
    if (!d->valuep || d->mode == NUV_DATA_AT_EXEC) return kGeneric;
    if (i < s->colInfo.size() && s->colInfo[i].rowid) return kGeneric;
    if (d->dty == NUV_DTY_CHR && !utf16For(s->env, d->csid)) return kFastText;
    if (d->dty == NUV_DTY_NUM && d->valuesz >= static_cast<sb8>(kNumberBare)) return kFastNumber;
    if (d->dty == NUV_DTY_IBDOUBLE && d->valuesz >= 8) return kFastDouble;
    return kGeneric;
}

// Row r's indicator, length and return code for a value of n bytes
// delivered whole (ind 0) or a NULL (ind -1).
template <bool Full>
[[gnu::always_inline]] inline void markRow(const PlanEntry& e, ub4 r, sb2 ind, ub4 n) {
    NUVDefine* d = e.d;
    if constexpr (Full) {
        d->ind[r] = ind;
        static_cast<ub4*>(d->len)[r] = n;
        d->rc[r] = 0;
        return;
    }
    if (d->ind) d->ind[r] = ind;
    setLenAt(d->len, d->len16, r, n);
    if (d->rc) d->rc[r] = 0;
}

// n bytes from p to out: a text of 16 to 32 bytes, the common short one,
// as two overlapping copies of 16 without a call.
[[gnu::always_inline]] inline void copyText(ub1* out, const unsigned char* p, std::size_t n) {
    if (n >= 16 && n <= 32) {
        std::memcpy(out, p, 16);
        std::memcpy(out + n - 16, p + n - 16, 16);
    } else {
        std::memcpy(out, p, n);
    }
}

// Returns true when the fast form Kind delivered the value, false when
// the general way must.
template <ub1 Kind, bool Full>
[[gnu::always_inline]] inline bool fastColumn(sqlite3_stmt* st, const PlanEntry& e, ub4 r) {
    sqlite3_value* v = sqlite3_column_value(st, e.col);
    const int t = sqlite3_value_type(v);
    if (t == SQLITE_NULL) {
        markRow<Full>(e, r, -1, 0);
        return true;
    }
    // The row's element, found once the engine's value is in hand.
    const NUVDefine* d = e.d;
    auto out = [d, r] { return d->valuep + static_cast<std::size_t>(d->valuesz) * r; };
    std::size_t n;
    if constexpr (Kind == kFastText) {
        if (t != SQLITE_TEXT) return false;
        const unsigned char* p = sqlite3_value_text(v);
        n = static_cast<std::size_t>(sqlite3_value_bytes(v));
        if (n > static_cast<std::size_t>(d->valuesz)) return false;
        copyText(out(), p, n);
    } else if constexpr (Kind == kFastNumber) {
        if (t == SQLITE_INTEGER) {
            const sb8 i = sqlite3_value_int64(v);
            n = numberFromInt(i, out());
        } else if (t == SQLITE_TEXT) {
            auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            n = numberFromText(std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v))), out());
            if (!n) return false;
        } else if (t == SQLITE_FLOAT) {
            const double x = sqlite3_value_double(v);
            n = numberFromDouble(x, out());
        } else {
            return false;
        }
    } else {
        double x;
        if (t == SQLITE_FLOAT) x = sqlite3_value_double(v);
        else if (t == SQLITE_INTEGER) x = static_cast<double>(sqlite3_value_int64(v));
        else return false;
        sortableDouble(x, out());
        n = 8;
    }
    markRow<Full>(e, r, 0, static_cast<ub4>(n));
    return true;
}

// The engine row id of the row just delivered into slot k of an nrows
// fetch; attribute 19 encodes it.  Reading it costs a column per row, so
// it is read for the last slot of each fetch call and, once the row id has
// been asked for (or the query locks its rows), for every row; a row whose
// id was not read leaves none rather than a stale one.
inline void noteRowid(NUVStmt* s, ub4 k, ub4 nrows) {
    if (s->rowidColumn < 0) return;
    if (s->wantRowid) {
        s->lastRowid = sqlite3_column_int64(s->cursor, s->rowidColumn);
        s->hasRowid = true;
    } else {
        // The last slot of the call stays under the cursor until the next
        // step: attribute 19 reads it there.
        s->hasRowid = false;
        s->rowidOnCursor = k + 1 == nrows;
    }
}

// The plan of the current defines: one entry per define, in position
// order.  The plan is fast when every entry is of a fast kind: its rows
// then run no SQL of the client's own.
void makePlan(NUVStmt* s) {
    s->planValid = true;
    s->planFast = true;
    s->plan.clear();
    int ncols = s->cursor ? visibleColumns(s, s->cursor) : 0;
    for (std::size_t i = 0; i < s->defines.size(); ++i) {
        NUVDefine* d = s->defines[i];
        if (!d) continue;
        ub1 kind = kOutside;
        if (static_cast<int>(i) < ncols)
            kind = d->mode == NUV_DATA_AT_EXEC ? kStream : fastKindOf(s, d, i);
        if (kind < kFastText || kind > kFastDouble) s->planFast = false;
        else if (d->ind && d->rc && d->len && !d->len16) kind |= kFull;
        s->plan.push_back(PlanEntry{d, static_cast<int>(i), kind});
    }
}

[[gnu::noinline]] int outsideSelectList(NUVError* err, int col) {
    setError(err, NUV_ERR_INVALID_ARGUMENT,
             "define position " + std::to_string(col + 1) + " is not in the select list");
    return -1;
}

// The values of the row under the cursor into row r of the defines from
// plan entry e on; deliverRow without the row id.
[[gnu::always_inline]] inline int deliverValues(NUVStmt* s, ub4 r, NUVError* err, const PlanEntry* e) {
    sqlite3_stmt* st = s->cursor;
    const PlanEntry* const end = s->plan.data() + s->plan.size();
    int result = 0;
    for (; e != end; ++e) {
        switch (e->kind) {
        case kFastText | kFull:
            if (fastColumn<kFastText, true>(st, *e, r)) continue;
            break;
        case kFastNumber | kFull:
            if (fastColumn<kFastNumber, true>(st, *e, r)) continue;
            break;
        case kFastDouble | kFull:
            if (fastColumn<kFastDouble, true>(st, *e, r)) continue;
            break;
        case kFastText:
            if (fastColumn<kFastText, false>(st, *e, r)) continue;
            break;
        case kFastNumber:
            if (fastColumn<kFastNumber, false>(st, *e, r)) continue;
            break;
        case kFastDouble:
            if (fastColumn<kFastDouble, false>(st, *e, r)) continue;
            break;
        case kOutside: return outsideSelectList(err, e->col);
        case kStream:
            beginColumnPieces(s, r, static_cast<std::size_t>(e->col), sqlite3_column_value(st, e->col));
            return NUV_NEED_DATA;
        default: break;
        }
        int w = genericColumn(s, e->d, static_cast<std::size_t>(e->col), r, err);
        if (w < 0) return -1;
        if (w == 1) result = 1;
    }
    return result;
}

// Steps the cursor to the next row when none is pending: 1 with a row, 0
// at the end, -1 on error (with its record).  Guarded: the caller holds the
// ApplicationSql of the whole batch, so the step is SQLite's own.
template <bool Guarded>
inline int nextRow(NUVStmt* s, NUVError* err) {
    if (s->rowPending) return 1;
    if (s->done || !s->cursor) return 0;
    s->rowidOnCursor = false;
    int rc = Guarded ? sqlite3_step(s->cursor) : nuv::session::stepApplicationSql(s->cursor);
    if (rc == SQLITE_ROW) {
        s->rowPending = true;
        return 1;
    }
    s->done = true;
    int result = 0;
    if (rc != SQLITE_DONE) {
        sqlError(err, s->db, rc);
        result = -1;
    }
    sqlite3_reset(s->cursor);
    return result;
}

template <bool Guarded>
sword fetchBatch(NUVStmt* s, NUVError* err, ub4 nrows, ub4 startRow, bool truncated) {
    ub4 k = startRow;
    // noteRowid for the rows of this call: the row id of every row when it
    // is read for every row, otherwise settled when the call ends (the
    // rows delivered keep none, and the last slot of a full call stays
    // under the cursor).
    const bool everyRowid = s->rowidColumn >= 0 && s->wantRowid;
    auto settle = [&] {
        s->fetched = k;
        if (k == startRow || s->rowidColumn < 0 || s->wantRowid) return;
        s->hasRowid = false;
        if (k == nrows) s->rowidOnCursor = true;
    };
    while (k < nrows) {
        const int step = nextRow<Guarded>(s, err);
        if (step <= 0) {
            if (step == 0) break;
            settle();
            return NUV_ERROR;
        }
        int r = deliverValues(s, k, err, s->plan.data());
        if (r < 0) {
            settle();
            return NUV_ERROR;
        }
        if (r == NUV_NEED_DATA) {
            s->fp.nrows = nrows;
            s->fp.truncated = truncated;
            settle();
            return setInfo(err, kPiece, "a piece of a column is ready", NUV_NEED_DATA);
        }
        if (everyRowid) {
            s->lastRowid = sqlite3_column_int64(s->cursor, s->rowidColumn);
            s->hasRowid = true;
        }
        if (r == 1) truncated = true;
        s->rowPending = false;
        ++s->rows;
        ++k;
    }
    settle();
    if (k < nrows) return setInfo(err, NUV_ERR_NO_DATA_FOUND, {}, NUV_NO_DATA);
    if (truncated) return setInfo(err, NUV_ERR_TRUNCATED);
    return NUV_SUCCESS;
}

}  // namespace

int deliverRow(NUVStmt* s, ub4 r, NUVError* err, std::size_t fromDef, ub4 nrows) {
    if (!s->planValid) makePlan(s);
    const PlanEntry* e = s->plan.data();
    const PlanEntry* const end = e + s->plan.size();
    while (e != end && static_cast<std::size_t>(e->col) < fromDef) ++e;
    int result = deliverValues(s, r, err, e);
    if (result == 0 || result == 1) noteRowid(s, r, nrows);
    return result;
}

// The rows of a fast plan run no SQL of the client's own, so one
// ApplicationSql covers all their steps.
sword fetchRows(NUVStmt* s, NUVError* err, ub4 nrows, ub4 startRow, bool truncated) {
    if (!s->planValid) makePlan(s);
    if (s->planFast) {
        nuv::session::ApplicationSql application;
        return fetchBatch<true>(s, err, nrows, startRow, truncated);
    }
    return fetchBatch<false>(s, err, nrows, startRow, truncated);
}

}  // namespace nuv::sql

namespace nuv::impl {

using namespace nuv::sql;

// Delivers up to nrows rows of the executed query into its defines;
// attribute 197 gives the rows delivered.  nrows 0 ends the cursor.  Returns
// 0 when nrows rows came; 1 with 1406 when a value was truncated; 100 with
// 1403 when fewer came (and on every later call); 99 with 40011 when a stream
// column needs a piece; -1 with a record (40001 when stmt is not an executed
// query); -2 when stmt is not live or cached.
sword NUVStmtFetch(NUVStmt* stmt, NUVError* err, ub4 nrows, ub2, ub4) {
    NUVStmt* s = liveStmt(stmt);
    if (!s || s->cached) return NUV_INVALID_HANDLE;
    if (s->fp.active && nrows != 0) return resumeFetch(s, err);
    if (nrows == 0) {
        // Ends the cursor.
        if (s->cursor) sqlite3_reset(s->cursor);
        s->rowPending = false;
        s->done = true;
        s->fetched = 0;
        s->rowidOnCursor = false;
        s->fp = FetchPiece{};
        return NUV_SUCCESS;
    }
    if (!s->executed) return setError(err, kSqlError, "fetch out of sequence: the statement is not an executed query");
    return fetchRows(s, err, nrows, 0, false);
}

}  // namespace nuv::impl
