// lob.h - large objects and external files of the embedded client: the
// locator descriptors (types 50 and 56) and what the statement engine asks
// of them when it binds, fetches and changes LOB columns.
//
// A LOB column cell holds the id of the LOB (an integer); the content lives
// in chunk rows of the table nuv_lob_chunk, one row per chunk, under a
// header row of nuv_lob that names the cell owning it.  Temporary LOBs live
// in the memory of their session.  See client/docs/lobs.md.
#pragma once

#include <nuv/nuv_types.h>

#include <string>

struct sqlite3;
struct sqlite3_value;
struct sqlite3_stmt;

// A LOB or file locator.  It names what it denotes; the content is never
// held here.
struct NUVLobLocator {
    NUVEnv* env = nullptr;
    ub4 dtype = NUV_DTYPE_LOB;   // 50 or 56
    ub2 kind = 0;                // 112 CLOB, 113 BLOB, 114 BFILE; 0 not yet fixed (bytes)
    bool init = false;           // denotes a LOB (NUVLobLocatorIsInit)
    bool writable = false;       // a permanent LOB selected for update
    bool nchar = false;          // NCLOB column
    sb8 id = 0;                  // > 0 a permanent LOB; 0 an empty LOB not stored yet
    sb8 temp = 0;                // > 0: the id of a temporary LOB of the session (counted)
    std::string dir, file;       // file locators: directory alias and name (UTF-8)
    // The piecewise read or write in progress through this locator.
    ub1 piece = 0;               // 0 none, 1 reading, 2 writing
    ub8 piecePos = 0;            // next unit (0-based)
    ub8 pieceLeft = 0;           // units still to read (reading; 0 = to the end)
    std::string pieceCarry;      // bytes of a character split between pieces
};

namespace nuv::lob {

constexpr ub2 kClob = 112;
constexpr ub2 kBlob = 113;
constexpr ub2 kBfile = 114;

// Bytes per BLOB chunk and characters per CLOB chunk.
constexpr ub4 kChunkBytes = 32768;
constexpr ub4 kChunkChars = 8192;
// The largest LOB: 4 GiB - 1 bytes or characters.
constexpr ub8 kMaxUnits = 0xFFFFFFFFull;

// Registers the SQL functions and makes the storage tables of db; called
// for every connection the statement engine prepares.
void prepareConnection(sqlite3* db);
// After a CREATE or ALTER statement: gives every column declared BLOB, CLOB,
// NCLOB or BFILE the triggers that keep its LOBs (copy on store, free on
// delete and update).
void afterSchemaChange(sqlite3* db);

// Statements of external-file directories (CREATE [OR REPLACE] DIRECTORY,
// DROP DIRECTORY, GRANT/REVOKE READ ON DIRECTORY): true when text (UTF-8)
// is one of them; run answers it with a status and records.
bool isDirectoryStatement(const std::string& text);
sword runDirectoryStatement(NUVSvcCtx* svc, const std::string& text, NUVError* err);

// The administrator's forms of the same (nuvadmin): 0 on success, else a
// readable reason in *msg.
int adminCreateDirectory(sqlite3* db, const std::string& name, const std::string& path, std::string* msg);
int adminGrantDirectory(sqlite3* db, const std::string& name, const std::string& user, bool grant,
                        std::string* msg);
int adminDirectoryManager(sqlite3* db, const std::string& user, bool grant, std::string* msg);

// Binding a locator to a statement parameter: the SQL value that stands
// for it (the permanent id, a reference to a temporary, an empty LOB, a
// file name).  -1 with a record on err.
int bindLocator(sqlite3_stmt* st, int idx, const NUVLobLocator* loc, NUVSvcCtx* svc, NUVError* err);

// Fetching a LOB column into a pre-allocated locator: v is the cell value,
// dty the define type (195, 196, 197), writable whether the statement locks
// the row (FOR UPDATE) or returns it from a change (RETURNING).  Returns
// false with a record number in *code and text in *msg; *isNull for NULL.
bool fillLocator(NUVLobLocator* loc, sqlite3_value* v, ub2 dty, bool writable, NUVSvcCtx* svc,
                 bool* isNull, sb4* code, std::string* msg);

// ---- LOB values inside objects, collections and any-data ----------------
// The value model of client/object carries a LOB value as a value form (its
// bytes in nuv::obj::Value):
//   CLOB, BLOB  'L' + the 8-byte id (big-endian) of a permanent LOB of the
//               session's database: a reference, as a locator holds it;
//               'V' + the content (bytes; UTF-8 text for a CLOB): a value
//               of its own, as a temporary LOB holds it.
//   BFILE       the text "DIRECTORY/file name", as a BFILE cell holds it.
// Serialised values (object columns, collections, any-data cells, queue
// payloads) carry contents only, so that they stand alone in every session
// and process; the attribute columns of object tables keep LOBs of their own
// in chunks, as every LOB column does.

// The value form of the LOB the locator (50 or 56) denotes, as kind tc;
// temporaries are copied (the caller may free them at once).  False with
// *why.
bool valueFromLocator(NUVSvcCtx* svc, const void* locator, ub2 tc, std::string* form, std::string* why);
// Fills a locator from a value form: a reference becomes a permanent LOB
// (writable: it may be written in the session's transaction), a content a
// new temporary of the session; the locator's previous state is
// overwritten, as NUVLobLocatorAssign does.
bool locatorFromValue(NUVSvcCtx* svc, void* locator, ub2 tc, const std::string& form, bool writable,
                      std::string* why);
// The cell that stores a value form (*asText: as text, else as a blob): the
// reference a LOB column cell holds, the content, or the file's name.
bool valueCell(ub2 tc, const std::string& form, std::string* cell, bool* asText, std::string* why);
// The value form of a cell read as kind tc.
bool valueFromCell(sqlite3_value* cell, ub2 tc, std::string* form, std::string* why);
// Turns a reference into the content it denotes (for serialising).
bool valueContent(sqlite3* db, ub2 tc, std::string* form, std::string* why);
// True when form is a well-made serialised form of kind tc (a content or a
// file name).
bool serialisedFormValid(ub2 tc, const std::string& form);

}  // namespace nuv::lob
