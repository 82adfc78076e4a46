// bind_plan.h - the binds of an array execution read once for all its rows:
// each parameter of a compiled step gets its kind of value and where row
// r's value, indicator and length are, so that a row only calls SQLite's
// bind functions (bind.cpp plans, execute.cpp runs the rows).
#pragma once

#include "sql/engine.h"
#include "sql/values.h"

#include <nuv/nuv_types.h>

#include <sqlite3.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace nuv::sql {

struct PlannedParam {
    // Text and Blob take the element size as the length, the ...16 and
    // ...32 kinds the given 16- or 32-bit lengths.
    enum How : ub1 {
        General, Null, Text, Text16, Text32, Blob, Blob16, Blob32, Int, UInt, Float, Double,
        SortableFloat, SortableDouble
    };
    int idx = 0;                 // SQLite's index, which is the position
    How how = General;
    const ub1* base = nullptr;   // row r's value at base + stride * r
    std::size_t stride = 0;
    const sb2* ind = nullptr;
    const void* len = nullptr;   // text and bytes: the lengths given per row
    ub8 cap = 0;                 // a given length above cap is cut to it
    ub4 fixedLen = 0;            // the length without given lengths
    NUVBind* bind = nullptr;     // General: bound by the bind's own way
};

// Plans the parameters of compiled step `step` of s onto the end of out.
// False when a parameter is unbound or its binds reach the database (LOB
// locators, objects, references): those steps are bound row by row by
// bindAll, which also reports the unbound position.
bool planParams(const NUVStmt* s, std::size_t step, std::vector<PlannedParam>* out);

// Binds row `row` of a General parameter the bind's own way: SQLITE_OK, an
// SQLite code, or -1 with a record on err.
int bindGeneral(NUVStmt* s, sqlite3_stmt* st, const PlannedParam& p, ub4 row, NUVError* err);

// The given length of row `row` of a text or bytes parameter, cut to the
// element size.
template <class Len>
inline std::size_t givenLength(const PlannedParam& p, ub4 row) {
    ub8 n = static_cast<const Len*>(p.len)[row];
    return n > p.cap ? p.cap : n;
}

inline int bindPlannedDouble(sqlite3_stmt* st, int idx, double d) {
    return std::isnan(d) ? bindDouble(st, idx, d) : sqlite3_bind_double(st, idx, d);
}

// Binds row `row` of p to st: SQLITE_OK, an SQLite code, or -1 with a
// record on err.
[[gnu::always_inline]] inline int bindPlanned(NUVStmt* s, sqlite3_stmt* st, const PlannedParam& p, ub4 row, NUVError* err) {
    using How = PlannedParam::How;
    if (p.ind && p.ind[row] == -1) return sqlite3_bind_null(st, p.idx);
    const ub1* v = p.base + p.stride * row;
    const char* t = reinterpret_cast<const char*>(v);
    switch (p.how) {
    case How::Text: return sqlite3_bind_text64(st, p.idx, t, p.fixedLen, SQLITE_STATIC, SQLITE_UTF8);
    case How::Text16:
        return sqlite3_bind_text64(st, p.idx, t, givenLength<ub2>(p, row), SQLITE_STATIC, SQLITE_UTF8);
    case How::Text32:
        return sqlite3_bind_text64(st, p.idx, t, givenLength<ub4>(p, row), SQLITE_STATIC, SQLITE_UTF8);
    case How::Blob: return sqlite3_bind_blob64(st, p.idx, v, p.fixedLen, SQLITE_STATIC);
    case How::Blob16: return sqlite3_bind_blob64(st, p.idx, v, givenLength<ub2>(p, row), SQLITE_STATIC);
    case How::Blob32: return sqlite3_bind_blob64(st, p.idx, v, givenLength<ub4>(p, row), SQLITE_STATIC);
    case How::Int: { sb4 x; std::memcpy(&x, v, 4); return sqlite3_bind_int64(st, p.idx, x); }
    case How::UInt: { ub4 x; std::memcpy(&x, v, 4); return sqlite3_bind_int64(st, p.idx, x); }
    case How::Float: { float f; std::memcpy(&f, v, 4); return bindPlannedDouble(st, p.idx, f); }
    case How::Double: { double d; std::memcpy(&d, v, 8); return bindPlannedDouble(st, p.idx, d); }
    case How::SortableFloat: return bindDouble(st, p.idx, floatFromSortable(v));
    case How::SortableDouble: return bindDouble(st, p.idx, doubleFromSortable(v));
    case How::Null: return sqlite3_bind_null(st, p.idx);
    case How::General: return bindGeneral(s, st, p, row, err);
    }
    __builtin_unreachable();
}

}  // namespace nuv::sql
