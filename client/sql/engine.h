// engine.h - internals shared by the files of the statement engine, by the
// file that defines them:
//   prepare.cpp         statement handles, parse and compile, SQLite errors
//   stmt_cache.cpp      the per-session statement cache
//   bind.cpp            bind positions and binding their values into SQLite
//   define.cpp          define positions
//   execute.cpp         running the steps of a statement, out binds
//   fetch.cpp           delivering rows into the defines
//   pieces.cpp          values moved piece by piece (data at execution,
//                       stream columns)
//   attributes.cpp      statement, bind, define, parameter and describe
//                       attributes
//   describe_query.cpp  the column describe of a query, parameter
//                       descriptors
//   describe_schema.cpp NUVDescribeAny over SQLite's schema
//   conv_column.cpp     engine values into application buffers
//   conv_getters.cpp    the conversions of the result-set getters
//   conv_rowid.cpp      row-id descriptors
#pragma once

#include "sql/stmt.h"

#include <nuv/nuv_types.h>

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace nuv::sql {

// ---- prepare.cpp ---------------------------------------------------------

NUVStmt* liveStmt(const void* h);
// Columns of the select list (without the hidden row-id column).
int visibleColumns(const NUVStmt* s, sqlite3_stmt* st);

// Records the SQLite failure rc of db on err (-1 returned).
sword sqlError(const void* err, sqlite3* db, int rc);

// Makes db ready for the client's SQL: the numeric collation that the
// rewritten texts use.  Cheap after the first call per db.
void prepareConnection(sqlite3* db);

// Makes a new statement handle under parent (-1 when out of memory).
sword makeStatement(const void* parent, NUVEnv* env, void** out);
// Frees a handle and what it owns (null is ignored).
void releaseHandle(void* h);

// Drops binds, defines, describe, compiled steps and results of stmt.
void clearStatement(NUVStmt* stmt);
// Drops the query state (cursor, rows) only.
void resetResults(NUVStmt* stmt);
// Parses text into stmt (after clearStatement); false with a record.
bool parseInto(NUVStmt* stmt, std::string text, NUVError* err);
// Compiles the steps on db when they are not compiled for it; false with a
// record.
bool compile(NUVStmt* stmt, sqlite3* db, NUVError* err);

// ---- stmt_cache.cpp --------------------------------------------------------

// Drops every cached statement of svc.
void dropSessionCache(NUVSvcCtx* svc);
// Takes a statement that is being freed out of its session's cache.
void forgetCached(NUVStmt* stmt);

// ---- bind.cpp --------------------------------------------------------------

// The data types binds and defines take; row-id text only a define takes.
bool takesType(ub2 dty, bool define);
// The types a value may move in piece by piece (data at execution).
bool movesInPieces(ub2 dty);
// Records the position's arrays and character set defaults.
void setArrays(NUVArrayPosition* p, NUVStmt* s, ub4 pos, void* valuep, sb8 valuesz, ub2 dty,
               void* ind, void* len, bool len16, ub2* rc, ub4 mode);
// The bind's values are in the UTF-16 form: its character-set id says so,
// or it has none and the environment is UTF-16.
bool utf16For(const NUVEnv* env, ub2 csid);
// Binds the parameters params of st (SQLite's indices, which are positions
// of s) from row `row` of the binds of s; false with a record.
bool bindParams(NUVStmt* s, sqlite3_stmt* st, const std::vector<int>& params, ub4 row, NUVError* err);
// Binds every parameter of compiled step `step` of s from row `row`, after
// a reset of the step unless the caller knows it was reset since it last
// ran; false with a record.
bool bindAll(NUVStmt* s, std::size_t step, ub4 row, NUVError* err, bool reset);

// ---- execute.cpp -----------------------------------------------------------

// Runs SQL text of the engine's own (savepoints); false with a record.
bool execSql(sqlite3* db, const char* sql, NUVError* err);

// ---- fetch.cpp -------------------------------------------------------------

// Delivers up to nrows rows from row startRow on (truncated carries a
// truncation of the rows already delivered).  Returns 0, 1, 99 (a stream
// column needs pieces), 100 at the end of the rows, or -1.
sword fetchRows(NUVStmt* s, NUVError* err, ub4 nrows, ub4 startRow, bool truncated);
// Delivers the row under the cursor into row r of the defines from define
// position fromDef (0-based) on.  Returns 0, 1 (a value truncated), 99 (a
// stream column needs pieces) or -1.
int deliverRow(NUVStmt* s, ub4 r, NUVError* err, std::size_t fromDef, ub4 nrows);

// ---- pieces.cpp ------------------------------------------------------------

// Before a row of an execution runs: asks for the next input stream that
// still needs its pieces.  Returns 0 when every input of the row is
// complete, else 99 with a record.
sword askInputPieces(NUVStmt* s, NUVError* err);
// After a row ran: hands out the next piece of the row's stream out
// values.  Returns 0 when all are out, else 99 with a record.
sword handOutOutputPieces(NUVStmt* s, NUVError* err);
// Forgets the pieces of the row that has finished.
void endRowPieces(NUVStmt* s);
// Keeps column col of st (or a NULL, when st is null) as the whole out
// value of stream bind b, to be handed out after the row ran.
void keepOutValue(NUVStmt* s, NUVBind* b, sqlite3_stmt* st, int col);
// Starts handing out define i (a stream column) of row r from the value v.
void beginColumnPieces(NUVStmt* s, ub4 r, std::size_t i, sqlite3_value* v);
// Resumes a fetch stopped at a stream column.
sword resumeFetch(NUVStmt* s, NUVError* err);

// ---- describe_query.cpp ----------------------------------------------------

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
// The date attributes of describes (7-byte form): SQLite keeps no creation
// times, so every describe reports 1970-01-01 00:00:00.
std::string describeDate();
// Sets the attributes of a column parameter (kind 9).
void fillColumnParam(NUVParam* p, NUVEnv* env, const std::string& name, const TypeDesc& t,
                     bool nullable);
// (Re)builds the column descriptors from the cursor (after its first step).
void buildDescribe(NUVStmt* stmt);

// Registers a parameter descriptor owned by owner.
NUVParam* newParam(NUVEnv* env, const void* owner);
void paramScalar(NUVParam* p, ub4 attr, const void* v, std::size_t n);
template <typename T>
void paramSet(NUVParam* p, ub4 attr, T v) { paramScalar(p, attr, &v, sizeof v); }
void paramText(NUVParam* p, ub4 attr, const std::string& envText);
void paramPtr(NUVParam* p, ub4 attr, void* ptr);

// ---- conv_column.cpp -------------------------------------------------------

// Destination of one value (a define row or an out-bind row).
struct Dest {
    ub1* p;          // the row's element (or the slot for pointer kinds)
    sb8 size;
    ub2 dty;
    bool utf16;
    const ColInfo* col;
    NUVSvcCtx* svc = nullptr;   // LOB locators: the session they are fetched in
    bool lobWritable = false;   // LOB locators: the row is locked or was just changed
};
// The LOB and file locator types (195, 196, 197).
inline bool isLocatorType(ub2 dty) {
    return dty == NUV_DTY_CLOB_LOC || dty == NUV_DTY_BLOB_LOC || dty == NUV_DTY_BFILE_LOC;
}
// The destination of row `row` in an application array: the object the
// row's slot points at for pointer kinds, the row's element otherwise.
Dest destAt(const NUVArrayPosition* p, ub4 row, bool pointerKind, bool utf16, const ColInfo* col);
// Row r's indicator, length and return code once a value was written: a
// NULL, or w (0, or 1 when truncated) from putColumn.
void setOutcome(NUVArrayPosition* p, ub4 r, int w, bool isNull, ub4 outLen, ub4 orig);
// Writes column col of st into d.  Returns 0, 1 (truncated: *outLen is the
// delivered length, *origLen the full length) or -1 with *code a record
// number.  *isNull tells a NULL.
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
inline sb2 indFor(ub4 orig) { return orig > 32767 ? static_cast<sb2>(NUV_IND_TOO_LONG) : static_cast<sb2>(orig); }

// Makes the session's open transaction, which has not written yet, one that
// writes: it is restarted as an immediate transaction, which waits for
// another session's write lock as long as the busy timeout allows (SQLite
// refuses at once a transaction that has read and then wants to write while
// another session writes, or after another session committed).  Nothing was
// written, so the restart loses nothing.  Left out (SQLITE_OK, nothing done)
// when the transaction has written already, a statement of the session is
// still reading its rows or the application holds savepoints in it.
int restartForWrite(NUVSvcCtx* svc, sqlite3* db);

}  // namespace nuv::sql
