// engine.h - internals shared by the files of the statement engine.
#pragma once

#include "sql/stmt.h"

#include <nuv/nuv_types.h>

#include <string>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace nuv::sql {

NUVStmt* liveStmt(const void* h);
// Columns of the select list (without the hidden row-id column).
int visibleColumns(const NUVStmt* s, sqlite3_stmt* st);

// Records the SQLite failure rc of db on err (-1 returned).
sword sqlError(const void* err, sqlite3* db, int rc);

// Makes db ready for the client's SQL: the numeric collation and the
// functions the rewritten texts use.  Cheap after the first call per db.
void prepareConnection(sqlite3* db);

// Drops binds, defines, describe, compiled steps and results of stmt.
void clearStatement(NUVStmt* stmt);
// Drops the query state (cursor, rows) only.
void resetResults(NUVStmt* stmt);
// Parses text into stmt (after clearStatement); false with a record.
bool parseInto(NUVStmt* stmt, std::string text, NUVError* err);
// Compiles the steps on db when they are not compiled for it; false with a
// record.
bool compile(NUVStmt* stmt, sqlite3* db, NUVError* err);
// (Re)builds the column descriptors from the cursor (after its first step).
void buildDescribe(NUVStmt* stmt);

// Destination of one value (a define row or an out-bind row).
struct Dest {
    ub1* p;          // the row's element (or the slot for pointer kinds)
    sb8 size;
    ub2 dty;
    bool utf16;
    const ColInfo* col;
};
// Writes column col of st into d.  Returns 0, 1 (truncated: *outLen is the
// delivered length, *origLen the full length) or -1 with *code a record
// number.  *isNull tells a NULL.
// The value comes from sqlite3_column_value; callers hold the connection's
// mutex (sqlite3_db_mutex) so that it is protected.
int putColumn(sqlite3_value* v, int col, const Dest& d, ub4* outLen, ub4* origLen, bool* isNull,
              sb4* code, std::string* msg);
// The column's value as bytes for a stream column (text in the define's
// form, or raw bytes).
std::string columnBytes(sqlite3_value* v, ub2 dty, bool utf16, bool* isNull);

// Value lengths of bind and define arrays (ub2 or ub4 entries).
inline ub4 lenAt(const void* a, bool is16, ub4 i) {
    if (!a) return 0;
    return is16 ? static_cast<const ub2*>(a)[i] : static_cast<const ub4*>(a)[i];
}
inline void setLenAt(void* a, bool is16, ub4 i, ub4 v) {
    if (!a) return;
    if (is16) static_cast<ub2*>(a)[i] = static_cast<ub2>(v > 0xFFFF ? 0xFFFF : v);
    else static_cast<ub4*>(a)[i] = v;
}
inline sb2 indFor(ub4 orig) { return orig > 32767 ? static_cast<sb2>(-2) : static_cast<sb2>(orig); }

// What a declared column type is described as.
struct TypeDesc {
    ub2 dtype = NUV_DTY_CHR;
    ub2 size = 4000;
    sb2 precision = 0;
    sb1 scale = 0;
    ub1 form = NUV_CSFRM_IMPLICIT;
    std::string name;      // type name as described
};
// decl null: an expression column, described by storageClass (an SQLite
// type code, 0 when no row is known).
TypeDesc describeDeclType(const char* decl, int storageClass);
// Sets the attributes of a column parameter (kind 9).
void fillColumnParam(NUVParam* p, NUVEnv* env, const std::string& name, const TypeDesc& t,
                     bool nullable);

// Timestamp (descriptor 69) and interval (62, 63) records from and to
// their storage texts.
bool timestampRecordFromText(const std::string& text, ub1* record);
std::string timestampRecordText(const ub1* record);
bool intervalRecordFromText(const std::string& text, ub1* record, ub2 dty);
std::string intervalRecordText(const ub1* record, ub2 dty);

// Object id of a table for row ids.
ub4 tableObjectId(const char* table);

// Per-session statement cache: drops every cached statement of svc.
void dropSessionCache(NUVSvcCtx* svc);

// Registers a parameter descriptor owned by owner.
NUVParam* newParam(NUVEnv* env, const void* owner);
void paramScalar(NUVParam* p, ub4 attr, const void* v, std::size_t n);
template <typename T>
void paramSet(NUVParam* p, ub4 attr, T v) { paramScalar(p, attr, &v, sizeof v); }
void paramText(NUVParam* p, ub4 attr, const std::string& envText);
void paramPtr(NUVParam* p, ub4 attr, void* ptr);

}  // namespace nuv::sql
