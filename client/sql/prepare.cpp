// prepare.cpp - statement handles and their prepare: allocation and
// freeing, the reading of the text, compiling its steps on the session's
// SQLite connection, and the SQLite errors that become records.
#include "lob/lob.h"
#include "sql/engine.h"
#include "aq/aq.h"
#include "sql/values.h"

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "session/session.h"
#include "session/session_api.h"
#include "object/collection.h"
#include "object/sql_hooks.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <set>

namespace nuv::sql {
namespace {

// ---- numeric collation ------------------------------------------------

bool looksNumeric(const char* p, int n) {
    ub1 b[kNumberBare + 1];
    return numberFromText(std::string_view(p, static_cast<std::size_t>(n)), b) != 0;
}

int numericCollation(void*, int n1, const void* p1, int n2, const void* p2) {
    auto* a = static_cast<const char*>(p1);
    auto* b = static_cast<const char*>(p2);
    bool na = looksNumeric(a, n1), nb = looksNumeric(b, n2);
    if (na && nb)
        return compareNumberText(std::string_view(a, static_cast<std::size_t>(n1)),
                                 std::string_view(b, static_cast<std::size_t>(n2)));
    if (na != nb) return na ? -1 : 1;  // numbers before other texts
    int c = std::memcmp(a, b, static_cast<std::size_t>(std::min(n1, n2)));
    if (c) return c;
    return n1 < n2 ? -1 : (n1 > n2 ? 1 : 0);
}

std::mutex g_connMutex;
std::set<sqlite3*>& readyConnections() {
    static auto* s = new std::set<sqlite3*>;
    return *s;
}

// The session's connection is closed: a later connection at the same
// address is prepared anew.
void forgetConnection(NUVSvcCtx* svc) {
    if (sqlite3* db = sessionDb(svc)) {
        std::lock_guard lock(g_connMutex);
        readyConnections().erase(db);
    }
}

// ---- handle lifetime ----------------------------------------------------

void finalizeAll(NUVStmt* s) {
    s->hidden = 0;
    for (sqlite3_stmt* st : s->compiled)
        if (st) sqlite3_finalize(st);
    s->compiled.clear();
    s->stepInfo.clear();
    for (sqlite3_stmt*& st : s->savepointSteps) {
        if (st) sqlite3_finalize(st);
        st = nullptr;
    }
    s->cursor = nullptr;
    s->db = nullptr;
}

void freeStmt(void* p) {
    auto* s = static_cast<NUVStmt*>(p);
    forgetCached(s);
    finalizeAll(s);
    delete s;
}

constexpr HandleMakeFn makeStmt = makePlainHandle<NUVStmt, NUV_HTYPE_STMT, freeStmt>;

struct Registrar {
    Registrar() {
        registerHandleType(NUV_HTYPE_STMT, makeStmt);
        onSessionEnd(forgetConnection);
    }
} g_registrar;

}  // namespace

sword makeStatement(const void* parent, NUVEnv* env, void** out) { return makeStmt(parent, env, out); }

void releaseHandle(void* h) {
    if (h) releaseTree(h);
}

NUVStmt* liveStmt(const void* h) { return as<NUVStmt>(h, Kind::Handle, NUV_HTYPE_STMT); }

bool pragmaGivesRows(const std::string& text) {
    static std::mutex mutex;
    static sqlite3* scratch = nullptr;
    std::lock_guard lock(mutex);
    if (!scratch && sqlite3_open_v2(":memory:", &scratch, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY,
                                    nullptr) != SQLITE_OK) {
        sqlite3_close_v2(scratch);
        scratch = nullptr;
        return false;
    }
    sqlite3_stmt* st = nullptr;
    // Preparing runs nothing; the statement is finalized unstepped.
    bool rows = sqlite3_prepare_v2(scratch, text.c_str(), static_cast<int>(text.size()), &st,
                                   nullptr) == SQLITE_OK &&
                st && sqlite3_column_count(st) > 0;
    sqlite3_finalize(st);
    return rows;
}

// True when nothing but blanks, semicolons and comments is left.
bool onlyCommentsLeft(const char* p) {
    for (;;) {
        while (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r' || *p == ';') ++p;
        if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n') ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* e = std::strstr(p + 2, "*/");
            p = e ? e + 2 : p + std::strlen(p);
        } else {
            return *p == 0;
        }
    }
}

int visibleColumns(const NUVStmt* s, sqlite3_stmt* st) {
    int n = sqlite3_column_count(st);
    if (!s->compiled.empty() && st == s->compiled[0]) n -= s->hidden;
    return n < 0 ? 0 : n;
}

sword sqlError(const void* err, sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    std::string text = msg ? msg : "SQL error";
    int ext = db ? sqlite3_extended_errcode(db) : rc;
    switch (ext) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        return setError(err, kUniqueViolated, "unique constraint violated: " + text);
    case SQLITE_CONSTRAINT_NOTNULL:
        return setError(err, kNotNullViolated, "cannot insert or update to NULL: " + text);
    case SQLITE_CONSTRAINT_CHECK: {
        // The length check of a declared text length: "nuv_len:COLUMN:n".
        std::size_t at = text.find("nuv_len:");
        if (at == std::string::npos) break;
        std::string named = text.substr(at + 8);
        std::size_t colon = named.rfind(':');
        if (colon == std::string::npos) break;
        return setError(err, kValueTooLarge,
                        "value too large for column " + named.substr(0, colon) + " (at most " +
                            named.substr(colon + 1) + ")");
    }
    default: break;
    }
    if ((rc & 0xFF) == SQLITE_AUTH || text.rfind("not authorized", 0) == 0)
        return setError(err, kInsufficientPrivileges, nuv::session::internalTablesRefusal(text));
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return setRecoverableError(err, kResourceBusy, "resource busy: " + text);
    case SQLITE_INTERRUPT:
        return setRecoverableError(err, kOperationCancelled);
    case SQLITE_NOMEM:
        return setError(err, kOutOfMemory);
    default: break;
    }
    if (text.rfind("no such table", 0) == 0 || text.rfind("no such view", 0) == 0)
        return setError(err, kObjectDoesNotExist, text);
    return setError(err, kSqlError, text);
}

void prepareConnection(sqlite3* db) {
    std::lock_guard lock(g_connMutex);
    if (!readyConnections().insert(db).second) return;
    sqlite3_create_collation_v2(db, "NUVNUM", SQLITE_UTF8, nullptr, numericCollation, nullptr);
    nuv::obj::prepareConnection(db);
    nuv::lob::prepareConnection(db);
    nuv::obj::prepareUnnest(db);
}

void resetResults(NUVStmt* s) {
    s->planValid = false;
    if (s->cursor) sqlite3_reset(s->cursor);
    s->cursor = nullptr;
    s->executed = false;
    s->rowPending = false;
    s->done = false;
    s->fetched = 0;
    s->hasRowid = false;
    s->rowidOnCursor = false;
    s->fp = FetchPiece{};
}

void clearStatement(NUVStmt* s) {
    resetResults(s);
    for (NUVBind* b : s->binds) releaseHandle(b);
    for (NUVDefine* d : s->defines) releaseHandle(d);
    for (NUVParam* p : s->columns) releaseHandle(p);
    s->binds.clear();
    s->defines.clear();
    s->columns.clear();
    s->colInfo.clear();
    s->rowidColumn = -1;
    s->wantRowid = false;
    s->descSignature.clear();
    ++s->descGeneration;
    finalizeAll(s);
    s->parsed = ParsedSql{};
    s->prepared = false;
    s->rows = 0;
    s->rowCounts.clear();
    s->batchErrors = 0;
    s->ex = ExecState{};
}

bool parseInto(NUVStmt* s, std::string text, NUVError* err) {
    s->text = text;
    std::string utf8 = fromEnvText(s->env, text.data(), text.size());
    s->parsed = parseSql(utf8);
    s->binds.assign(s->parsed.names.size(), nullptr);
    s->prepared = true;
    // An empty text is accepted now and refused by execute.
    if (!s->parsed.error.empty() && !s->parsed.steps.empty()) {
        setError(err, kSqlError, s->parsed.error);
        s->prepared = false;
        return false;
    }
    if (!s->parsed.error.empty() && s->parsed.error != "the statement text is empty") {
        setError(err, kSqlError, s->parsed.error);
        s->prepared = false;
        return false;
    }
    return true;
}

namespace {

// True when the text is a change whose rows count as processed.
bool countsChanges(const std::string& sql) {
    std::size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    std::string w;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        w.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++]))));
    return w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "REPLACE" || w == "WITH";
}

// What every execution needs of a compiled step: the parameters it uses
// (a position the text does not name has no parameter name) and its kind.
StepInfo stepInfoOf(const Step& step, sqlite3_stmt* st) {
    StepInfo info;
    info.counts = countsChanges(step.sql);
    if (!st) return info;
    int n = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= n; ++i)
        if (sqlite3_bind_parameter_name(st, i)) info.params.push_back(i);
    return info;
}

}  // namespace

bool compile(NUVStmt* s, sqlite3* db, NUVError* err) {
    if (s->db == db && s->compiled.size() == s->parsed.steps.size()) return true;
    // Queue statements are run by the queue area, not by SQLite.
    if (nuv::aq::isQueueStatement(nuv::aq::queueStatementText(s->env, s->parsed.type, s->text))) return true;
    finalizeAll(s);
    prepareConnection(db);
    // The application's text: it cannot reach the client's own tables.
    nuv::session::ApplicationSql application;
    for (const Step& step : s->parsed.steps) {
        if (step.kind == Step::Open || step.kind == Step::Catalogue) {
            s->compiled.push_back(nullptr);
            s->stepInfo.push_back(stepInfoOf(step, nullptr));
            continue;
        }
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        int rc = SQLITE_ERROR;
        if (!step.withRowid.empty()) {
            // With the row id of the table as a hidden column; a view or a
            // table without row ids refuses it, and the query runs as given.
            rc = sqlite3_prepare_v3(db, step.withRowid.c_str(), static_cast<int>(step.withRowid.size()),
                                    SQLITE_PREPARE_PERSISTENT, &st, &tail);
            if (rc == SQLITE_OK && st && sqlite3_column_table_name(st, sqlite3_column_count(st) - 1)) {
                s->hidden = 1;
            } else {
                if (st) sqlite3_finalize(st);
                st = nullptr;
                rc = SQLITE_ERROR;
            }
        }
        if (rc != SQLITE_OK)
            rc = sqlite3_prepare_v3(db, step.sql.c_str(), static_cast<int>(step.sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &st, &tail);
        if (rc != SQLITE_OK) {
            sqlError(err, db, rc);
            finalizeAll(s);
            return false;
        }
        if (tail) {
            if (!onlyCommentsLeft(tail)) {
                sqlite3_finalize(st);
                finalizeAll(s);
                setError(err, kSqlError, "only one statement can be prepared at a time");
                return false;
            }
        }
        if (!st) {
            finalizeAll(s);
            setError(err, kSqlError, "the statement text is empty");
            return false;
        }
        s->compiled.push_back(st);
        s->stepInfo.push_back(stepInfoOf(step, st));
    }
    s->db = db;
    return true;
}

}  // namespace nuv::sql

namespace nuv::impl {

using namespace nuv::sql;

// Prepares sql (len bytes in the environment's form) on an own statement
// handle, dropping every earlier bind, define, describe and result; the
// steps are compiled at the first execute.  Returns 0 (an empty text too:
// its execute fails), -1 with 40001 on err when the text cannot
// be used, -2 when stmt is not a live statement or is in a session's cache.
sword NUVStmtPrepare(NUVStmt* stmt, NUVError* err, const ntext* sql, ub4 len, ub4, ub4) {
    NUVStmt* s = liveStmt(stmt);
    if (!s || s->cached) return NUV_INVALID_HANDLE;
    clearStatement(s);
    std::string text(reinterpret_cast<const char*>(sql ? sql : reinterpret_cast<const ntext*>("")),
                     sql ? len : 0);
    if (!parseInto(s, text, err)) return NUV_ERROR;
    return NUV_SUCCESS;
}

// 1 when stmt is a query with FOR UPDATE (the clause is removed before
// SQLite sees the text and the execute takes the write lock), else 0.
sword NUVPIsStmtSelectForUpdate(NUVStmt* stmt) {
    NUVStmt* s = liveStmt(stmt);
    return (s && s->parsed.forUpdate) ? 1 : 0;
}

}  // namespace nuv::impl
