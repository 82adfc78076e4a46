// sqltext.h - the client's reading of statement texts before SQLite sees
// them: placeholders, the statement type, blocks of assignments, OPEN FOR,
// RETURNING ... INTO, FOR UPDATE, and the column types of CREATE TABLE.
//
// Placeholders (:1, :name) are rewritten to SQLite's numbered form ?N, N
// being the position: the distinct placeholders in order of first
// appearance.  Values are always bound, never written into the text.
#pragma once

#include <nuv/nuv_types.h>

#include <string>
#include <string_view>
#include <vector>

namespace nuv::sql {

// One step of a statement: a plain SQL statement (possibly with RETURNING
// targets), an assignment `:t := expr` (run as SELECT expr),
// `OPEN :c FOR query` (query prepared on the child statement) or a
// statement of the type catalogue (run by the object area).
struct Step {
    enum Kind { Plain, Assign, Open, Catalogue } kind = Plain;
    std::string sql;                 // SQLite text with ?N placeholders
    ub4 target = 0;                  // Assign / Open: the position written
    std::vector<ub4> returningInto;  // Plain with RETURNING ... INTO
    // A query of one table: the text with the table's row id as a hidden
    // last column (empty when the query is of another form).
    std::string withRowid;
};

struct ParsedSql {
    ub2 type = NUV_STMT_OTHER;    // NUV_STMT_*
    bool forUpdate = false;       // a query with FOR UPDATE (clause removed)
    bool block = false;           // BEGIN ... END;
    // Transaction statements, run as the session's: 1 BEGIN [TRANSACTION],
    // 2 COMMIT / END, 3 ROLLBACK (not ROLLBACK TO); 0 anything else.
    ub1 txn = 0;
    std::vector<std::string> names;  // placeholder names by position - 1
    std::vector<Step> steps;      // one for anything but blocks
    bool savepoint = false;       // SAVEPOINT, RELEASE, ROLLBACK TO: run unwrapped
    bool outsideTransaction = false;  // VACUUM: no session transaction is begun
    std::vector<bool> out;        // by position - 1: written by the statement
    std::string error;            // non-empty: the text cannot be used
};

ParsedSql parseSql(std::string_view text);

// True when SQLite gives rows for the PRAGMA text (asked of an in-memory
// database of the client's: a pragma's columns do not depend on the data).
bool pragmaGivesRows(const std::string& text);

// Declared type name helpers of CREATE TABLE rewriting: the storage type
// name that the client writes for a NUMBER/NUMERIC/DECIMAL column, and the
// name the describe reports for a stored declared type.
std::string describedTypeName(std::string_view decltype_);

}  // namespace nuv::sql
