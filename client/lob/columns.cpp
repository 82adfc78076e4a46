// columns.cpp - LOB columns in SQL: the functions EMPTY_BLOB, EMPTY_CLOB,
// BFILENAME, LOB_LENGTH and LOB_SUBSTR, the triggers that give every LOB
// column cell a LOB of its own, and the conversions between cells and
// locators when statements bind and fetch them.
//
// A cell of a BLOB, CLOB or NCLOB column holds the id of a LOB whose header
// row names that cell as its owner.  When a statement stores anything else
// (another cell's LOB, a temporary, bytes or text), the triggers replace it
// by a copy owned by the cell; when a row is deleted or the cell changed,
// the LOB it owned is freed with its chunks.  A BFILE cell holds the text
// 'DIRECTORY/file name'.
#include "engine/errors.h"
#include "lob/store.h"
#include "session/session.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <cstring>
#include <cstdint>
#include <vector>

namespace nuv::lob {

// The text or bytes of a value as a string. The pointer is fetched before the size because
// sqlite3_value_text may convert the value: the integer 123 becomes three characters, and only
// then does sqlite3_value_bytes report 3. NULL gives a null pointer and 0 bytes, hence an empty
// string, so callers that must tell NULL from empty test the type themselves.
std::string textOf(sqlite3_value* v) {
    const void* p = sqlite3_value_type(v) == SQLITE_BLOB ? sqlite3_value_blob(v) : sqlite3_value_text(v);
    return std::string(static_cast<const char*>(p ? p : ""), static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

// A cell refers to a LOB by a 12-byte value: a 4-byte mark and the id
// (big-endian; negative for a temporary of the session).  A blob keeps its
// bytes under every column affinity, where an integer would turn into text
// in a CLOB column.
constexpr unsigned char kRefMark[4] = {0x00, 'N', 'L', 'R'};
constexpr int kRefBytes = 12;

// Recognises a cell reference by storage class, exact size and mark, in that order; the size test
// is what allows the mark and the eight id bytes to be read without further checks. *id is left
// alone when the result is false.
bool refOf(sqlite3_value* v, sb8* id) {
    if (sqlite3_value_type(v) != SQLITE_BLOB || sqlite3_value_bytes(v) != kRefBytes) return false;
    auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(v));
    if (std::memcmp(p, kRefMark, 4) != 0) return false;
    ub8 u = 0;
    // Takes the id from the most significant byte down in unsigned arithmetic. Eight bytes of FF
    // give the largest ub8, which the cast to sb8 turns into -1, that is temporary 1.
    for (int i = 4; i < kRefBytes; ++i) u = (u << 8) | p[i];
    *id = static_cast<sb8>(u);
    return true;
}

// The inverse of refOf; the two must agree on mark, byte order and size, since references are kept
// in the database. The id 258 becomes the mark followed by 00 00 00 00 00 00 01 02.
std::string refBytes(sb8 id) {
    // The length is given explicitly because the mark begins with a zero byte, at which a C string
    // would end.
    std::string r(reinterpret_cast<const char*>(kRefMark), 4);
    auto u = static_cast<ub8>(id);
    for (int i = 7; i >= 0; --i) r.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return r;
}

namespace {

// Both tables are keyed by integers: nuv_lob by the LOB's id, nuv_lob_chunk by that id shifted
// left by kChunkShift plus a position within the LOB, so the chunks of one LOB lie in one unbroken
// key range. The three owner columns are NULL while no cell owns the LOB. IF NOT EXISTS lets
// afterSchemaChange run this text again at any time.
constexpr const char* kStorageSchema =
    "CREATE TABLE IF NOT EXISTS nuv_lob(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, len INTEGER NOT NULL DEFAULT 0,"
    " owner_table TEXT, owner_column TEXT, owner_row INTEGER, ctype BLOB, options INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS nuv_lob_chunk(id INTEGER PRIMARY KEY, data BLOB NOT NULL);";

// Quotes a name for use as an SQL identifier by doubling the quotes inside it, so a"b becomes
// "a""b". Table and column names come from the schema and may hold any character.
std::string quoteId(const std::string& s) {
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}
// Quotes a name as an SQL string literal. The triggers need both forms: the identifier to address
// the table, the literal to pass its name to the nuv_lob functions.
std::string quoteLit(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

// Returns a reference as the function's result. SQLITE_TRANSIENT makes SQLite take its own copy,
// as r is gone when this returns.
void resultRef(sqlite3_context* ctx, sb8 id) {
    std::string r = refBytes(id);
    sqlite3_result_blob(ctx, r.data(), kRefBytes, SQLITE_TRANSIENT);
}

// Runs one statement to its first result and maps both DONE and ROW to SQLITE_OK. Parameters are
// numbered by position: first the integers, then a, then b. With two integers the texts are
// therefore ?3 and ?4, wherever they stand in the SQL.
int step(sqlite3* db, const char* sql, std::initializer_list<sqlite3_int64> ints, const std::string* a = nullptr,
         const std::string* b = nullptr) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    int i = 1;
    for (sqlite3_int64 v : ints) sqlite3_bind_int64(st, i++, v);
    // SQLITE_STATIC is enough because the caller's strings outlive the statement, which is
    // finalised before this function returns.
    if (a) sqlite3_bind_text(st, i++, a->data(), static_cast<int>(a->size()), SQLITE_STATIC);
    if (b) sqlite3_bind_text(st, i++, b->data(), static_cast<int>(b->size()), SQLITE_STATIC);
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// Deletes a LOB's chunks and then its header row. The range is half open: it starts at the first
// key of this id and stops before the first key of id + 1, so the neighbour's chunks stay. If
// deleting the chunks fails, the header row is kept and the error returned.
int freeLob(sqlite3* db, sb8 id) {
    int rc = step(db, "DELETE FROM nuv_lob_chunk WHERE id >= ?1 AND id < ?2",
                  {static_cast<sqlite3_int64>(id) << kChunkShift, static_cast<sqlite3_int64>(id + 1) << kChunkShift});
    if (rc == SQLITE_OK) rc = step(db, "DELETE FROM nuv_lob WHERE id = ?1", {id});
    return rc;
}

// The owner of a LOB: 1 this cell, 0 none, -1 another cell, -2 no such LOB.
int ownerOf(sqlite3* db, sb8 id, const std::string& table, const std::string& column, sb8 row) {
    // All three parts must match for the answer 1, compared byte for byte with the names the
    // triggers pass as literals. A copy of the same id in another column of the same row therefore
    // counts as another cell.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT owner_table, owner_column, owner_row FROM nuv_lob WHERE id = ?1", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, id);
    int r = -2;
    if (sqlite3_step(st) == SQLITE_ROW) {
        if (sqlite3_column_type(st, 0) == SQLITE_NULL) {
            r = 0;
        } else {
            // These pointers belong to the statement, so the comparison has to be finished before
            // sqlite3_finalize.
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const char* c = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            r = (table == t && column == c && sqlite3_column_int64(st, 2) == row) ? 1 : -1;
        }
    }
    sqlite3_finalize(st);
    return r;
}

// The SQL functions run inside application statements; each holds a
// ClientAccess so that its own statements reach the LOB tables.
void fnEmpty(sqlite3_context* ctx, int, sqlite3_value**) {
    nuv::session::ClientAccess access;
    // One function serves EMPTY_BLOB and EMPTY_CLOB; the kind travels in the user data pointer
    // that prepareConnection set, as a number and not as an address.
    auto kind = static_cast<ub2>(reinterpret_cast<std::uintptr_t>(sqlite3_user_data(ctx)));
    std::string msg;
    // The LOB made here has no owner yet. When the statement stores its reference in a cell,
    // nuv_lob_adopt finds owner 0 and claims it, so no content is copied.
    sb8 id = newPermanent(sqlite3_context_db_handle(ctx), kind, &msg);
    if (!id) {
        sqlite3_result_error(ctx, ("an empty LOB cannot be made: " + msg).c_str(), -1);
        return;
    }
    resultRef(ctx, id);
}

void fnBfilename(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // fillLocator splits the text at the first slash, so the file name may hold slashes of its
    // own: 'DOCS' and 'a/b.txt' give 'DOCS/a/b.txt', which is read back as DOCS and a/b.txt.
    std::string v = textOf(argv[0]) + "/" + textOf(argv[1]);
    sqlite3_result_text(ctx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

struct CellArgs {
    std::string table, column;
    sb8 row;
    ub2 kind;
};
// Reads the arguments that the triggers pass after the cell value: table, column, rowid and, where
// there is one, the kind. nuv_lob_release is registered with four arguments, so withKind must be
// false there, as argv[4] would lie past the end of the array.
CellArgs cellOf(sqlite3_value** argv, bool withKind) {
    return {textOf(argv[1]), textOf(argv[2]), sqlite3_value_int64(argv[3]),
            withKind ? static_cast<ub2>(sqlite3_value_int(argv[4])) : ub2{0}};
}

// 1 when the cell already holds a LOB of its own (taking over a LOB that
// no cell owns yet, such as one EMPTY_BLOB() made), else 0.
void fnAdopt(sqlite3_context* ctx, int, sqlite3_value** argv) {
    nuv::session::ClientAccess access;
    sqlite3* db = sqlite3_context_db_handle(ctx);
    sb8 id = 0;
    // Bytes, text and temporaries (negative ids) answer 0 at once, which makes the trigger go on
    // to nuv_lob_import.
    if (!refOf(argv[0], &id) || id <= 0) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    CellArgs c = cellOf(argv, true);
    int o = ownerOf(db, id, c.table, c.column, c.row);
    // An ownerless LOB is claimed by writing this cell into its header row. From then on ownerOf
    // answers 1 for this cell and -1 for others, so a second cell storing the same reference gets
    // a copy.
    if (o == 0) {
        if (step(db, "UPDATE nuv_lob SET owner_row = ?1, owner_table = ?3, owner_column = ?4 WHERE id = ?2",
                 {c.row, id}, &c.table, &c.column) != SQLITE_OK) {
            sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
            return;
        }
        o = 1;
    }
    // A reference to a missing LOB fails the statement, so the cell does not end up pointing at
    // nothing.
    if (o == -2) {
        sqlite3_result_error(ctx, ("the LOB " + std::to_string(id) + " stored in a LOB column does not exist").c_str(), -1);
        return;
    }
    sqlite3_result_int(ctx, o == 1 ? 1 : 0);
}

// A new LOB owned by the cell with the content of the value stored.
void fnImport(sqlite3_context* ctx, int, sqlite3_value** argv) {
    nuv::session::ClientAccess access;
    sqlite3* db = sqlite3_context_db_handle(ctx);
    CellArgs c = cellOf(argv, true);
    // A bare Session carrying just the connection is enough to open contents here. It is declared
    // before dst and src, so it is destroyed after them.
    Session local;
    local.db = db;
    std::string msg;
    sb8 id = newPermanent(db, c.kind, &msg);
    if (!id) {
        sqlite3_result_error(ctx, msg.c_str(), -1);
        return;
    }
    sb4 code = 0;
    auto dst = permanentContent(&local, id, &code, &msg);
    bool ok = dst != nullptr;
    if (ok) {
        sb8 v = 0;
        if (refOf(argv[0], &v)) {
            std::unique_ptr<Content> src;
            if (v < 0) {
                // Temporaries are stored under positive ids and referred to by negative ones. The
                // connection is compared as well, so a reference to a temporary of another session
                // is refused.
                Temp* t = findTemp(-v);
                if (t && sessionDb(t->svc) == db) src = tempContent(t);
                else msg = "the temporary LOB bound has been freed";
            } else {
                src = permanentContent(&local, v, &code, &msg);
            }
            // Copies src->len units from the start of the source to the start of the new LOB,
            // which is still empty. When src is null, msg already holds the reason from the branch
            // above.
            ok = src && copyUnits(dst.get(), 0, src.get(), 0, src->len);
            if (src && !ok) msg = dst->msg_;
        } else {
            std::string bytes = textOf(argv[0]);
            ub8 chars = 0;
            if (dst->chars()) {
                // Text is checked before anything is written, because a CLOB counts its length in
                // characters and utf8Count needs well-formed input for that. Two bytes that form
                // one accented letter count as 1.
                if (!utf8Valid(bytes)) {
                    ok = false;
                    msg = "the value stored in a CLOB column is not UTF-8 text";
                }
                chars = utf8Count(bytes);
            }
            if (ok && !bytes.empty()) {
                ok = dst->write(0, bytes, chars);
                if (!ok) msg = dst->msg_;
            }
        }
    }
    if (ok)
        ok = step(db, "UPDATE nuv_lob SET owner_row = ?1, owner_table = ?3, owner_column = ?4 WHERE id = ?2",
                  {c.row, id}, &c.table, &c.column) == SQLITE_OK;
    if (!ok) {
        sqlite3_result_error(ctx, msg.empty() ? sqlite3_errmsg(db) : msg.c_str(), -1);
        return;
    }
    resultRef(ctx, id);
}

// Frees the LOB the cell owned.
void fnRelease(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Returns NULL whether or not something was freed; the triggers call it for its effect alone.
    nuv::session::ClientAccess access;
    sqlite3* db = sqlite3_context_db_handle(ctx);
    sb8 id = 0;
    if (!refOf(argv[0], &id)) {
        sqlite3_result_null(ctx);
        return;
    }
    CellArgs c = cellOf(argv, false);
    // The owner test decides everything here. A cell can briefly hold another cell's reference,
    // between the statement's own write and the trigger's import, and releasing that value must
    // leave the other cell's LOB intact.
    if (id > 0 && ownerOf(db, id, c.table, c.column, c.row) == 1 && freeLob(db, id) != SQLITE_OK) {
        sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
        return;
    }
    sqlite3_result_null(ctx);
}

// LOB_LENGTH(cell) and LOB_SUBSTR(cell, amount, offset): the length and a
// part of the LOB a cell holds, reading only the chunks concerned.
// The content of a cell's LOB; null for a cell holding bytes or text
// (*inline_ gets them, *isRef false) or, with an error result, for a LOB
// that cannot be read.
std::unique_ptr<Content> cellContent(sqlite3_context* ctx, sqlite3_value* v, Session* local, std::string* inline_,
                                     bool* isRef) {
    sb8 id = 0;
    *isRef = refOf(v, &id);
    // A temporary's reference is handled like plain bytes, so *isRef stays true just for positive
    // ids. A null result together with *isRef true thus means that the error has already been set
    // and the caller must not set another result.
    if (!*isRef || id <= 0) {
        *isRef = false;
        *inline_ = textOf(v);
        return nullptr;
    }
    sb4 code = 0;
    std::string msg;
    auto c = permanentContent(local, id, &code, &msg);
    if (!c) sqlite3_result_error(ctx, msg.c_str(), -1);
    return c;
}

void fnLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
    nuv::session::ClientAccess access;
    // NULL has to be caught first, since textOf would turn it into an empty string and the length
    // would come out as 0.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    Session local;
    local.db = sqlite3_context_db_handle(ctx);
    std::string in;
    bool isRef = false;
    auto c = cellContent(ctx, argv[0], &local, &in, &isRef);
    // The length is in the LOB's own units. For a value held in the cell itself the storage class
    // decides: text counts characters, anything else bytes.
    if (c) sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(c->len));
    else if (!isRef) sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(sqlite3_value_type(argv[0]) == SQLITE_TEXT ? utf8Count(in) : in.size()));
}

void fnSubstr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    nuv::session::ClientAccess access;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    sqlite3_int64 amount = sqlite3_value_int64(argv[1]), offset = sqlite3_value_int64(argv[2]);
    if (amount < 0 || offset < 1) {
        sqlite3_result_error(ctx, "LOB_SUBSTR takes an amount of 0 or more and an offset from 1", -1);
        return;
    }
    Session local;
    local.db = sqlite3_context_db_handle(ctx);
    std::string in;
    bool isRef = false;
    auto c = cellContent(ctx, argv[0], &local, &in, &isRef);
    if (!c) {
        if (isRef) return;
        std::string part = static_cast<std::size_t>(offset - 1) < in.size() ? in.substr(offset - 1, amount) : "";
        sqlite3_result_blob64(ctx, part.data(), part.size(), SQLITE_TRANSIENT);
        return;
    }
    std::string out;
    ub8 got = 0;
    // Offsets in SQL start at 1 and in Content at 0. SIZE_MAX lifts the limit on output bytes, so
    // the amount alone bounds the result.
    if (!c->read(static_cast<ub8>(offset - 1), static_cast<ub8>(amount), SIZE_MAX, false, &out, &got)) {
        sqlite3_result_error(ctx, c->msg_.c_str(), -1);
        return;
    }
    if (c->chars()) sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else sqlite3_result_blob64(ctx, out.data(), out.size(), SQLITE_TRANSIENT);
}

}  // namespace

// Registers the SQL functions on one connection. The triggers are stored in the database and call
// nuv_lob_adopt, nuv_lob_import and nuv_lob_release by name, so each connection that changes a
// table with LOB columns needs this first. The argument counts must match the calls composed in
// afterSchemaChange.
void prepareConnection(sqlite3* db) {
    auto kind = [](ub2 k) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(k)); };
    sqlite3_create_function_v2(db, "EMPTY_BLOB", 0, SQLITE_UTF8, kind(kBlob), fnEmpty, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "EMPTY_CLOB", 0, SQLITE_UTF8, kind(kClob), fnEmpty, nullptr, nullptr, nullptr);
    // BFILENAME depends on its arguments alone and may be marked deterministic. The functions that
    // create, claim or free LOBs must not be, or SQLite could fold several calls into one.
    sqlite3_create_function_v2(db, "BFILENAME", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnBfilename, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "LOB_LENGTH", 1, SQLITE_UTF8, nullptr, fnLength, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "LOB_SUBSTR", 3, SQLITE_UTF8, nullptr, fnSubstr, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "nuv_lob_adopt", 5, SQLITE_UTF8, nullptr, fnAdopt, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "nuv_lob_import", 5, SQLITE_UTF8, nullptr, fnImport, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "nuv_lob_release", 4, SQLITE_UTF8, nullptr, fnRelease, nullptr, nullptr, nullptr);
}

// Brings storage and triggers into line with the schema: finds the LOB columns, creates what is
// lacking and frees the LOBs of dropped tables. Repeating it does no harm, because each CREATE has
// IF NOT EXISTS and the orphan search finds nothing the second time.
void afterSchemaChange(sqlite3* db) {
    struct Col {
        std::string table, column;
        ub2 kind;
    };
    std::vector<Col> cols;
    sqlite3_stmt* st = nullptr;
    const char* q =
        "SELECT m.name, p.name, upper(p.type) FROM sqlite_schema m JOIN pragma_table_info(m.name) p "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND m.name NOT LIKE 'nuv\\_%' ESCAPE '\\' "
        "AND upper(p.type) IN ('BLOB', 'CLOB', 'NCLOB')";
    if (sqlite3_prepare_v2(db, q, -1, &st, nullptr) == SQLITE_OK) {
        // The columns are gathered first and the query finalised, so that no statement is still
        // reading the schema when the CREATE statements below change it.
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
            cols.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                            reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), type == "BLOB" ? kBlob : kClob});
        }
    }
    sqlite3_finalize(st);
    bool storage = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE name = 'nuv_lob'", -1, &st, nullptr) == SQLITE_OK)
        storage = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    // A database without LOB columns stays untouched. If the storage already exists the function
    // goes on even with no columns left, since the table just dropped may have been the last one
    // with LOBs.
    if (cols.empty() && !storage) return;
    sqlite3_exec(db, kStorageSchema, nullptr, nullptr, nullptr);
    for (const Col& c : cols) {
        // The insert trigger imports when adopting answers 0. Its UPDATE sets off the update
        // trigger, which finds the new LOB already owned and stops there. The update trigger first
        // releases the old LOB, but only if the value really changed: SET c = c would otherwise
        // free the LOB the cell still holds. The delete trigger just releases.
        std::string t = quoteId(c.table), col = quoteId(c.column), tl = quoteLit(c.table), cl = quoteLit(c.column);
        std::string k = std::to_string(c.kind);
        std::string cell = tl + ", " + cl;
        std::string sql =
            "CREATE TRIGGER IF NOT EXISTS " + quoteId("nuv_lob_i_" + c.table + "_" + c.column) + " AFTER INSERT ON " + t +
            " WHEN new." + col + " IS NOT NULL AND nuv_lob_adopt(new." + col + ", " + cell + ", new.rowid, " + k +
            ") = 0 BEGIN UPDATE " + t + " SET " + col + " = nuv_lob_import(new." + col + ", " + cell + ", new.rowid, " +
            k + ") WHERE rowid = new.rowid; END;"
            "CREATE TRIGGER IF NOT EXISTS " + quoteId("nuv_lob_u_" + c.table + "_" + c.column) + " AFTER UPDATE OF " +
            col + " ON " + t + " BEGIN SELECT nuv_lob_release(old." + col + ", " + cell + ", old.rowid) WHERE old." +
            col + " IS NOT new." + col + "; UPDATE " + t + " SET " + col + " = nuv_lob_import(new." + col + ", " +
            cell + ", new.rowid, " + k + ") WHERE rowid = new.rowid AND new." + col + " IS NOT NULL AND nuv_lob_adopt(new." +
            col + ", " + cell + ", new.rowid, " + k + ") = 0; END;"
            "CREATE TRIGGER IF NOT EXISTS " + quoteId("nuv_lob_d_" + c.table + "_" + c.column) + " AFTER DELETE ON " + t +
            " BEGIN SELECT nuv_lob_release(old." + col + ", " + cell + ", old.rowid); END;";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // LOBs of tables that are gone (DROP TABLE fires no trigger).
    std::vector<sb8> orphans;
    if (sqlite3_prepare_v2(db,
                           "SELECT id FROM nuv_lob WHERE owner_table IS NOT NULL AND owner_table NOT IN "
                           "(SELECT name FROM sqlite_schema WHERE type = 'table')",
                           -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) orphans.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    for (sb8 id : orphans) freeLob(db, id);
}

// Binds what the locator denotes in the form the triggers and fillLocator understand. The result
// is an SQLite code, or -1 when err has already been filled, so the caller can tell which of the
// two to report.
int bindLocator(sqlite3_stmt* st, int idx, const NUVLobLocator* loc, NUVSvcCtx* svc, NUVError* err) {
    if (!loc->init) {
        setError(err, NUV_ERR_LOB_NOT_INITIALISED, "a LOB locator that is not initialised cannot be bound");
        return -1;
    }
    if (loc->dtype == NUV_DTYPE_FILE) {
        std::string v = loc->dir + "/" + loc->file;
        return sqlite3_bind_text64(st, idx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (loc->temp) {
        Temp* t = findTemp(loc->temp);
        if (!t || t->svc != svc) {
            setError(err, NUV_ERR_LOB_NOT_INITIALISED, "the temporary LOB bound has been freed or belongs to another session");
            return -1;
        }
        // The negative id marks a temporary. Just the reference is bound; the content is copied
        // when the trigger runs, so the temporary has to live until the statement has been
        // executed.
        return sqlite3_bind_blob(st, idx, refBytes(-loc->temp).data(), kRefBytes, SQLITE_TRANSIENT);
    }
    if (loc->id > 0) return sqlite3_bind_blob(st, idx, refBytes(loc->id).data(), kRefBytes, SQLITE_TRANSIENT);
    // An empty LOB that is stored nowhere is bound as a blob of no bytes and not as NULL. The
    // triggers skip NULL, but import this value and so give the cell an empty LOB of its own.
    return sqlite3_bind_zeroblob(st, idx, 0);
}

// Turns a fetched value into a locator. NULL sets *isNull and leaves the locator as it was. On
// false, code and msg are set and the locator is likewise unchanged, as it is assigned only after
// the checks and writes that can fail.
bool fillLocator(NUVLobLocator* loc, sqlite3_value* v, ub2 dty, bool writable, NUVSvcCtx* svc, bool* isNull,
                 sb4* code, std::string* msg) {
    *isNull = false;
    int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) {
        *isNull = true;
        return true;
    }
    // The assignment of a fresh NUVLobLocator below wipes these two fields, which belong to the
    // descriptor and not to the LOB, so they are saved here and put back in each branch.
    NUVEnv* env = loc->env;
    ub4 dtype = loc->dtype;
    if ((dty == NUV_DTY_BFILE_LOC) != (dtype == NUV_DTYPE_FILE)) {
        *code = NUV_ERR_CONVERSION_NOT_SUPPORTED;
        *msg = "the locator given does not fit the column (a file locator is for BFILE columns only)";
        return false;
    }
    if (dty == NUV_DTY_BFILE_LOC) {
        std::string s = textOf(v);
        std::size_t slash = s.find('/');
        // A slash in first place would mean an empty directory name. An empty file name after the
        // slash is let through.
        if (slash == std::string::npos || slash == 0) {
            *code = kFileNotAccessible;
            *msg = "the BFILE cell does not name a directory and a file";
            return false;
        }
        *loc = NUVLobLocator{};
        loc->env = env;
        loc->dtype = dtype;
        loc->kind = kBfile;
        loc->init = true;
        loc->dir = s.substr(0, slash);
        loc->file = s.substr(slash + 1);
        return true;
    }
    ub2 kind = dty == NUV_DTY_CLOB_LOC ? kClob : kBlob;
    sb8 id = 0;
    if (refOf(v, &id)) {
        if (id < 0) {
            Temp* t = findTemp(-id);
            if (!t || t->svc != svc) {
                *code = NUV_ERR_LOB_NOT_INITIALISED;
                *msg = "the temporary LOB returned has been freed";
                return false;
            }
            *loc = NUVLobLocator{};
            loc->temp = -id;
            // The locator takes a hold of its own on a temporary that others may also refer to.
            retainTemp(-id);
        } else {
            *loc = NUVLobLocator{};
            loc->id = id;
            // Passed on from the caller; openLob refuses to change a permanent LOB through a
            // locator without it.
            loc->writable = writable;
        }
        loc->env = env;
        loc->dtype = dtype;
        loc->kind = kind;
        loc->init = true;
        return true;
    }
    // A value that is no LOB of a cell (an expression, or a column that
    // the client did not make): a temporary with its content.
    std::string bytes = textOf(v);
    if (kind == kClob && !utf8Valid(bytes)) {
        *code = NUV_ERR_CONVERSION_NOT_SUPPORTED;
        *msg = "the value fetched into a CLOB is not UTF-8 text";
        return false;
    }
    Temp* t = newTemp(svc, kind);
    if (!t) {
        *code = kOutOfMemory;
        *msg = "no memory for a temporary LOB";
        return false;
    }
    auto c = tempContent(t);
    if (!bytes.empty() && !c->write(0, bytes, kind == kClob ? utf8Count(bytes) : 0)) {
        // Gives back the new temporary, since no locator refers to it yet. On success the locator
        // simply takes it over, which is why no retainTemp follows.
        releaseTemp(t->id);
        *code = c->code_;
        *msg = c->msg_;
        return false;
    }
    *loc = NUVLobLocator{};
    loc->env = env;
    loc->dtype = dtype;
    loc->kind = kind;
    loc->init = true;
    loc->temp = t->id;
    return true;
}

}  // namespace nuv::lob
