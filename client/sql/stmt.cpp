// stmt.cpp - statement handles: allocation, prepare, the per-session
// statement cache, binds and defines, and the statement, bind and define
// attributes.
#include "sql/engine.h"
#include "sql/values.h"

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>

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

// ---- statement cache ----------------------------------------------------

struct CacheEntry {
    NUVStmt* stmt;
};
std::mutex g_cacheMutex;
std::unordered_map<const NUVSvcCtx*, std::list<NUVStmt*>>& caches() {
    static auto* m = new std::unordered_map<const NUVSvcCtx*, std::list<NUVStmt*>>;
    return *m;
}

void onEnd(NUVSvcCtx* svc) {
    dropSessionCache(svc);
    if (sqlite3* db = sessionDb(svc)) {
        std::lock_guard lock(g_connMutex);
        readyConnections().erase(db);
    }
}

// ---- handle lifetime ----------------------------------------------------

// A bind or define freed on its own leaves its statement's slot empty.
void freeBind(void* p) {
    auto* b = static_cast<NUVBind*>(p);
    if (NUVStmt* s = as<NUVStmt>(b->stmt, Kind::Handle, NUV_HTYPE_STMT))
        std::replace(s->binds.begin(), s->binds.end(), b, static_cast<NUVBind*>(nullptr));
    delete b;
}
void freeDefine(void* p) {
    auto* d = static_cast<NUVDefine*>(p);
    if (NUVStmt* s = as<NUVStmt>(d->stmt, Kind::Handle, NUV_HTYPE_STMT)) {
        std::replace(s->defines.begin(), s->defines.end(), d, static_cast<NUVDefine*>(nullptr));
        s->planValid = false;
    }
    delete d;
}
void freeParam(void* p) { delete static_cast<NUVParam*>(p); }

void finalizeAll(NUVStmt* s) {
    s->hidden = 0;
    for (sqlite3_stmt* st : s->compiled)
        if (st) sqlite3_finalize(st);
    s->compiled.clear();
    if (s->cursor && std::find(s->compiled.begin(), s->compiled.end(), s->cursor) == s->compiled.end()) {
        // A child's cursor is its own compiled step; nothing else owns one.
    }
    s->cursor = nullptr;
    s->db = nullptr;
}

void freeStmt(void* p) {
    auto* s = static_cast<NUVStmt*>(p);
    {
        std::lock_guard lock(g_cacheMutex);
        if (s->cached && s->svc) {
            auto it = caches().find(s->svc);
            if (it != caches().end()) it->second.remove(s);
        }
    }
    finalizeAll(s);
    delete s;
}

constexpr HandleMakeFn makeStmt = makePlainHandle<NUVStmt, NUV_HTYPE_STMT, freeStmt>;

void releaseHandle(void* h) {
    if (h) releaseTree(h);
}

// ---- attributes -----------------------------------------------------------

ub4 readU4(const void* v, ub4 size) {
    if (!v) return 0;
    if (size == 1) return *static_cast<const ub1*>(v);
    if (size == 2) { ub2 x; std::memcpy(&x, v, 2); return x; }
    ub4 x;
    std::memcpy(&x, v, 4);
    return x;
}

sword invalidAttr(NUVError* err, ub4 attr, const char* what) {
    return setError(err, kInvalidAttribute,
                    "attribute " + std::to_string(attr) + " is not valid for " + what);
}

sword stmtAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* s = static_cast<NUVStmt*>(const_cast<void*>(h));
    switch (attr) {
    case NUV_ATTR_ROW_COUNT: return putScalar(out, sizep, static_cast<ub4>(s->rows));
    case NUV_ATTR_UB8_ROW_COUNT: return putScalar(out, sizep, static_cast<ub8>(s->rows));
    case NUV_ATTR_PREFETCH_ROWS: return putScalar(out, sizep, s->prefetchRows);
    case NUV_ATTR_PREFETCH_MEMORY: return putScalar(out, sizep, s->prefetchMemory);
    case NUV_ATTR_PARAM_COUNT: {
        ub4 n = 0;
        if (s->cursor) n = static_cast<ub4>(visibleColumns(s, s->cursor));
        else if (!s->parsed.block && s->parsed.type == NUV_STMT_SELECT && !s->compiled.empty() && s->compiled[0])
            n = static_cast<ub4>(visibleColumns(s, s->compiled[0]));
        return putScalar(out, sizep, n);
    }
    case NUV_ATTR_ROWID: {
        // The row id of the last row delivered, copied into the caller's
        // row-id descriptor.
        auto* rid = as<ub1>(out, Kind::Descriptor, NUV_DTYPE_ROWID);
        if (!rid) return NUV_INVALID_HANDLE;
        // From now on every row delivered keeps its row id.
        s->wantRowid = true;
        if (!s->hasRowid && s->rowidOnCursor && s->cursor && s->rowidColumn >= 0) {
            s->lastRowid = sqlite3_column_int64(s->cursor, s->rowidColumn);
            s->hasRowid = true;
        }
        if (!s->hasRowid)
            return setError(err, NUV_ERR_NO_DATA_FOUND,
                            s->rowidColumn < 0 ? "the query delivers no row id"
                                               : "the row id of the last row delivered is not known; fetch again");
        rid[0] = static_cast<ub1>(kRowidBytes);
        rowidEncode(s->colInfo[static_cast<std::size_t>(s->rowidColumn)].objectId, s->lastRowid, rid + 1);
        return NUV_SUCCESS;
    }
    case NUV_ATTR_STMT_TYPE: return putScalar(out, sizep, s->parsed.type);
    case NUV_ATTR_BATCH_ERRORS: return putScalar(out, sizep, s->batchErrors);
    case NUV_ATTR_BIND_COUNT: return putScalar(out, sizep, static_cast<ub4>(s->parsed.names.size()));
    case NUV_ATTR_ROWS_FETCHED: return putScalar(out, sizep, s->fetched);
    case NUV_ATTR_DML_ROW_COUNTS:
        if (out) *static_cast<ub8**>(out) = s->rowCounts.empty() ? nullptr : s->rowCounts.data();
        if (sizep) *sizep = static_cast<ub4>(s->rowCounts.size());
        return NUV_SUCCESS;
    default: break;
    }
    return invalidAttr(err, attr, "a statement");
}

sword stmtAttrSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* s = static_cast<NUVStmt*>(h);
    switch (attr) {
    case NUV_ATTR_PREFETCH_ROWS: s->prefetchRows = readU4(value, size ? size : 4); return NUV_SUCCESS;
    case NUV_ATTR_PREFETCH_MEMORY: s->prefetchMemory = readU4(value, size ? size : 4); return NUV_SUCCESS;
    case NUV_ATTR_STMT_PREPARED: return NUV_SUCCESS;  // accepted; no effect
    default: break;
    }
    return invalidAttr(err, attr, "a statement");
}

// Bind and define handles answer the same attributes: character set id,
// form and position (read only).
sword positionAttrGet(const NUVArrayPosition* p, void* out, ub4* sizep, ub4 attr, NUVError* err,
                      const char* what) {
    switch (attr) {
    case NUV_ATTR_CHARSET_ID: return putScalar(out, sizep, p->csid);
    case NUV_ATTR_CHARSET_FORM: return putScalar(out, sizep, p->csform);
    case NUV_ATTR_POSITION: return putScalar(out, sizep, p->pos);
    default: break;
    }
    return invalidAttr(err, attr, what);
}

sword positionAttrSet(NUVArrayPosition* p, void* value, ub4 size, ub4 attr, NUVError* err,
                      const char* what) {
    switch (attr) {
    case NUV_ATTR_CHARSET_ID: p->csid = static_cast<ub2>(readU4(value, size ? size : 2)); return NUV_SUCCESS;
    case NUV_ATTR_CHARSET_FORM: p->csform = static_cast<ub1>(readU4(value, 1)); return NUV_SUCCESS;
    default: break;
    }
    return invalidAttr(err, attr, what);
}

sword bindAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    return positionAttrGet(static_cast<const NUVBind*>(h), out, sizep, attr, err, "a bind handle");
}

sword bindAttrSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    return positionAttrSet(static_cast<NUVBind*>(h), value, size, attr, err, "a bind handle");
}

sword defineAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    return positionAttrGet(static_cast<const NUVDefine*>(h), out, sizep, attr, err,
                           "a define handle");
}

sword defineAttrSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* d = static_cast<NUVDefine*>(h);
    if (d->stmt) d->stmt->planValid = false;
    return positionAttrSet(d, value, size, attr, err, "a define handle");
}

sword paramAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* p = static_cast<const NUVParam*>(h);
    auto it = p->attrs.find(attr);
    if (it == p->attrs.end()) return invalidAttr(err, attr, "this parameter");
    const NUVParam::Attr& a = it->second;
    switch (a.kind) {
    case NUVParam::Attr::Scalar:
        if (out) std::memcpy(out, a.bytes.data(), a.bytes.size());
        if (sizep) *sizep = static_cast<ub4>(a.bytes.size());
        return NUV_SUCCESS;
    case NUVParam::Attr::Text:
        if (out) *static_cast<const void**>(out) = a.bytes.empty() ? nullptr : a.bytes.data();
        if (sizep) *sizep = static_cast<ub4>(a.bytes.size());
        return NUV_SUCCESS;
    case NUVParam::Attr::Pointer:
        if (out) *static_cast<void**>(out) = a.ptr;
        if (sizep) *sizep = sizeof(void*);
        return NUV_SUCCESS;
    }
    return NUV_ERROR;
}

sword paramAttrSet(void*, void*, ub4, ub4 attr, NUVError* err) {
    return invalidAttr(err, attr, "a parameter (read only)");
}

// NUVParamGet on a statement: the column descriptor of the select list.
sword stmtParamGet(const void* h, NUVError* err, void** param, ub4 pos) {
    auto* s = static_cast<NUVStmt*>(const_cast<void*>(h));
    if (!param) return NUV_INVALID_HANDLE;
    if (s->columns.empty() && !s->executed && s->db && !s->compiled.empty() && s->compiled[0] &&
        s->parsed.type == NUV_STMT_SELECT && !s->parsed.block) {
        // Described from the declared types before any execute.
        s->cursor = s->compiled[0];
        buildDescribe(s);
        s->cursor = nullptr;
    }
    if (pos == 0 || pos > s->columns.size())
        return setError(err, NUV_ERR_INVALID_ARGUMENT,
                        "column " + std::to_string(pos) + " is not in the select list");
    *param = s->columns[pos - 1];
    s->descSeen = s->descGeneration;
    return NUV_SUCCESS;
}

// NUVParamGet on a list parameter (type 53): its element.
sword listParamGet(const void* h, NUVError* err, void** param, ub4 pos) {
    auto* p = static_cast<const NUVParam*>(h);
    if (!param) return NUV_INVALID_HANDLE;
    if (pos < p->firstPos || pos - p->firstPos >= p->elems.size())
        return setError(err, NUV_ERR_INVALID_ARGUMENT, "position " + std::to_string(pos) + " is not in the list");
    *param = p->elems[pos - p->firstPos];
    return NUV_SUCCESS;
}

struct Registrar {
    Registrar() {
        registerHandleType(NUV_HTYPE_STMT, makeStmt);
        registerAttrHandlers(NUV_HTYPE_STMT, stmtAttrGet, stmtAttrSet);
        registerAttrHandlers(NUV_HTYPE_BIND, bindAttrGet, bindAttrSet);
        registerAttrHandlers(NUV_HTYPE_DEFINE, defineAttrGet, defineAttrSet);
        registerAttrHandlers(NUV_DTYPE_PARAM, paramAttrGet, paramAttrSet);
        registerParamGetter(NUV_HTYPE_STMT, stmtParamGet);
        registerParamGetter(NUV_DTYPE_PARAM, listParamGet);
        onSessionEnd(onEnd);
    }
} g_registrar;

bool sameText(const NUVStmt* s, const std::string& text) { return s->text == text; }

}  // namespace

NUVStmt* liveStmt(const void* h) { return as<NUVStmt>(h, Kind::Handle, NUV_HTYPE_STMT); }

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
    default: break;
    }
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

bool compile(NUVStmt* s, sqlite3* db, NUVError* err) {
    if (s->db == db && s->compiled.size() == s->parsed.steps.size()) return true;
    finalizeAll(s);
    prepareConnection(db);
    for (const Step& step : s->parsed.steps) {
        if (step.kind == Step::Open) {
            s->compiled.push_back(nullptr);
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
            while (*tail == ' ' || *tail == '\n' || *tail == '\t' || *tail == '\r' || *tail == ';') ++tail;
            if (*tail) {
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
    }
    s->db = db;
    return true;
}

void dropSessionCache(NUVSvcCtx* svc) {
    std::list<NUVStmt*> victims;
    {
        std::lock_guard lock(g_cacheMutex);
        auto it = caches().find(svc);
        if (it == caches().end()) return;
        victims.swap(it->second);
        caches().erase(it);
    }
    for (NUVStmt* s : victims) {
        s->cached = false;
        releaseHandle(s);
    }
}

NUVParam* newParam(NUVEnv* env, const void* owner) {
    auto* p = new (std::nothrow) NUVParam;
    if (!p) return nullptr;
    registerObject(p, Kind::Descriptor, NUV_DTYPE_PARAM, env, owner, freeParam);
    return p;
}
void paramScalar(NUVParam* p, ub4 attr, const void* v, std::size_t n) {
    NUVParam::Attr a;
    a.kind = NUVParam::Attr::Scalar;
    a.bytes.assign(static_cast<const char*>(v), n);
    p->attrs[attr] = std::move(a);
}
void paramText(NUVParam* p, ub4 attr, const std::string& t) {
    NUVParam::Attr a;
    a.kind = NUVParam::Attr::Text;
    a.bytes = t;
    p->attrs[attr] = std::move(a);
}
void paramPtr(NUVParam* p, ub4 attr, void* ptr) {
    NUVParam::Attr a;
    a.kind = NUVParam::Attr::Pointer;
    a.ptr = ptr;
    p->attrs[attr] = std::move(a);
}

}  // namespace nuv::sql

namespace nuv::impl {

using namespace nuv::sql;

sword NUVStmtPrepare(NUVStmt* stmt, NUVError* err, const ntext* sql, ub4 len, ub4, ub4) {
    NUVStmt* s = liveStmt(stmt);
    if (!s || s->cached) return NUV_INVALID_HANDLE;
    clearStatement(s);
    std::string text(reinterpret_cast<const char*>(sql ? sql : reinterpret_cast<const ntext*>("")),
                     sql ? len : 0);
    if (!parseInto(s, text, err)) return NUV_ERROR;
    return NUV_SUCCESS;
}

sword NUVStmtPrepare2(NUVSvcCtx* svc, NUVStmt** stmtp, NUVError* err, const ntext* sql, ub4 len,
                      const ntext* key, ub4 keylen, ub4, ub4 mode) {
    if (!stmtp) return NUV_INVALID_HANDLE;
    *stmtp = nullptr;
    sqlite3* db = sessionDb(svc);
    if (!db) return NUV_INVALID_HANDLE;
    std::string text(sql ? reinterpret_cast<const char*>(sql) : "", sql ? len : 0);
    std::string tag(key ? reinterpret_cast<const char*>(key) : "", key ? keylen : 0);
    // Search the session's cache: by tag when one is given (a tag with an
    // empty text is found by the tag alone), else by text.
    NUVStmt* hit = nullptr;
    {
        std::lock_guard lock(g_cacheMutex);
        auto it = caches().find(svc);
        if (it != caches().end()) {
            auto& lru = it->second;
            for (auto e = lru.begin(); e != lru.end(); ++e) {
                NUVStmt* c = *e;
                bool match = !tag.empty() ? (c->key == tag && (text.empty() || sameText(c, text)))
                                          : (c->key.empty() && sameText(c, text));
                if (match) {
                    hit = c;
                    lru.erase(e);
                    break;
                }
            }
        }
    }
    if (hit) {
        hit->cached = false;
        hit->key = tag;
        *stmtp = hit;
        return NUV_SUCCESS;
    }
    if (mode & NUV_PREP2_CACHE_SEARCHONLY) return setError(err, kStatementNotCached);
    if (text.empty()) return setError(err, kStatementNotCached, "statement not in cache (no text given)");
    NUVEnv* env = sessionEnv(svc);
    void* h = nullptr;
    if (makeStmt(svc, env ? env : envOf(svc), &h) != NUV_SUCCESS) return setError(err, kOutOfMemory);
    auto* s = static_cast<NUVStmt*>(h);
    s->svc = svc;
    s->fromCache = true;
    s->key = tag;
    if (!parseInto(s, text, err) || !compile(s, db, err)) {
        releaseHandle(s);
        return NUV_ERROR;
    }
    *stmtp = s;
    return NUV_SUCCESS;
}

sword NUVStmtRelease(NUVStmt* stmt, NUVError* err, const ntext* key, ub4 keylen, ub4 mode) {
    NUVStmt* s = liveStmt(stmt);
    if (!s || s->cached) return NUV_INVALID_HANDLE;
    NUVSvcCtx* svc = s->svc;
    ub4 size = svc ? sessionStatementCacheSize(svc) : 0;
    // Only statements handed out by NUVStmtPrepare2 go back to a cache.
    if ((mode & NUV_STRLS_CACHE_DELETE) || size == 0 || !s->fromCache || !svc || !sessionDb(svc) || !s->prepared ||
        s->text.empty()) {
        releaseHandle(s);
        // A cache switched off gives back what it still holds.
        if (size == 0 && svc) dropSessionCache(svc);
        return NUV_SUCCESS;
    }
    // Back to the cache without binds, defines or results.
    resetResults(s);
    for (NUVBind* b : s->binds) releaseHandle(b);
    for (NUVDefine* d : s->defines) releaseHandle(d);
    std::fill(s->binds.begin(), s->binds.end(), nullptr);
    s->defines.clear();
    s->planValid = false;
    s->ex = ExecState{};
    s->key.assign(key ? reinterpret_cast<const char*>(key) : "", key ? keylen : 0);
    std::vector<NUVStmt*> evicted;
    {
        std::lock_guard lock(g_cacheMutex);
        auto& lru = caches()[svc];
        // One entry per key (or text): a newer statement replaces the older.
        for (auto e = lru.begin(); e != lru.end();) {
            NUVStmt* c = *e;
            bool same = !s->key.empty() ? c->key == s->key : (c->key.empty() && c->text == s->text);
            if (same) {
                evicted.push_back(c);
                e = lru.erase(e);
            } else {
                ++e;
            }
        }
        s->cached = true;
        lru.push_front(s);
        while (lru.size() > size) {
            evicted.push_back(lru.back());
            lru.pop_back();
        }
    }
    for (NUVStmt* v : evicted) {
        v->cached = false;
        releaseHandle(v);
    }
    return NUV_SUCCESS;
}

sword NUVBindByPos2(NUVStmt* stmt, NUVBind** bindp, NUVError* err, ub4 pos, void* valuep,
                    sb8 valuesz, ub2 dty, void* ind, ub4* alen, ub2* rc, ub4 maxarr, ub4* curelep,
                    ub4 mode);

namespace {
// The data types binds and defines take; row-id text only a define takes.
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

// The types a value may move in piece by piece (data at execution).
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

sword doDefine(NUVStmt* stmt, NUVDefine** defp, NUVError* err, ub4 pos, void* valuep, sb8 valuesz,
               ub2 dty, void* ind, void* rlen, bool rlen16, ub2* rc, ub4 mode) {
    NUVStmt* s = liveStmt(stmt);
    if (!s || s->cached || !defp) return NUV_INVALID_HANDLE;
    if (pos == 0) return setError(err, NUV_ERR_INVALID_ARGUMENT, "define positions start at 1");
    if (!takesType(dty, true))
        return setError(err, NUV_ERR_CONVERSION_NOT_SUPPORTED,
                        "define type " + std::to_string(dty) + " is not supported");
    if (mode == NUV_DATA_AT_EXEC && !movesInPieces(dty))
        return setError(err, NUV_ERR_CONVERSION_NOT_SUPPORTED, "stream columns need type 1 or 23");
    auto* d = new (std::nothrow) NUVDefine;
    if (!d) return setError(err, kOutOfMemory);
    setArrays(d, s, pos, valuep, valuesz, dty, ind, rlen, rlen16, rc, mode);
    if (s->defines.size() < pos) s->defines.resize(pos, nullptr);
    if (NUVDefine* old = s->defines[pos - 1]) releaseHandle(old);
    s->defines[pos - 1] = d;
    s->planValid = false;
    registerObject(d, Kind::Handle, NUV_HTYPE_DEFINE, s->env, s, freeDefine);
    *defp = d;
    return NUV_SUCCESS;
}
}  // namespace

sword NUVBindByPos(NUVStmt* stmt, NUVBind** bindp, NUVError* err, ub4 pos, void* valuep,
                   sb4 valuesz, ub2 dty, void* ind, ub2* alen, ub2* rc, ub4 maxarr, ub4* curelep,
                   ub4 mode) {
    return doBind(stmt, bindp, err, pos, valuep, valuesz, dty, ind, alen, true, rc, maxarr, curelep,
                  mode);
}

sword NUVBindByPos2(NUVStmt* stmt, NUVBind** bindp, NUVError* err, ub4 pos, void* valuep,
                    sb8 valuesz, ub2 dty, void* ind, ub4* alen, ub2* rc, ub4 maxarr, ub4* curelep,
                    ub4 mode) {
    return doBind(stmt, bindp, err, pos, valuep, valuesz, dty, ind, alen, false, rc, maxarr, curelep,
                  mode);
}

sword NUVBindObject(NUVBind* bind, NUVError* err, const NUVType*, void** slots, ub4*, void**, ub4*) {
    auto* b = as<NUVBind>(bind, Kind::Handle, NUV_HTYPE_BIND);
    if (!b) return NUV_INVALID_HANDLE;
    b->objSlots = slots;
    return NUV_SUCCESS;
}

sword NUVDefineByPos(NUVStmt* stmt, NUVDefine** defp, NUVError* err, ub4 pos, void* valuep,
                     sb4 valuesz, ub2 dty, void* ind, ub2* rlen, ub2* rc, ub4 mode) {
    return doDefine(stmt, defp, err, pos, valuep, valuesz, dty, ind, rlen, true, rc, mode);
}

sword NUVDefineByPos2(NUVStmt* stmt, NUVDefine** defp, NUVError* err, ub4 pos, void* valuep,
                      sb8 valuesz, ub2 dty, void* ind, ub4* rlen, ub2* rc, ub4 mode) {
    return doDefine(stmt, defp, err, pos, valuep, valuesz, dty, ind, rlen, false, rc, mode);
}

sword NUVDefineObject(NUVDefine* def, NUVError*, const NUVType*, void** slots, ub4* sizes, void**,
                      ub4*) {
    auto* d = as<NUVDefine>(def, Kind::Handle, NUV_HTYPE_DEFINE);
    if (!d) return NUV_INVALID_HANDLE;
    d->objSlots = slots;
    d->objSizes = sizes;
    if (d->stmt) d->stmt->planValid = false;
    return NUV_SUCCESS;
}

sword NUVPCompPrefRows(NUVStmt* stmt) {
    NUVStmt* s = liveStmt(stmt);
    if (!s) return 0;
    if (s->prefetchRows > 0) return static_cast<sword>(s->prefetchRows);
    if (s->prefetchMemory > 0) {
        // Estimated row size: the described sizes of the columns.
        ub4 rowSize = 0;
        for (NUVParam* p : s->columns) {
            auto it = p->attrs.find(NUV_ATTR_DATA_SIZE);
            ub2 sz = 0;
            if (it != p->attrs.end() && it->second.bytes.size() == 2) std::memcpy(&sz, it->second.bytes.data(), 2);
            rowSize += sz ? sz : 4000;
        }
        if (rowSize == 0) rowSize = 100;
        return static_cast<sword>(std::max<ub4>(1, s->prefetchMemory / rowSize));
    }
    return 0;
}

sword NUVPIsStmtSelectForUpdate(NUVStmt* stmt) {
    NUVStmt* s = liveStmt(stmt);
    return (s && s->parsed.forUpdate) ? 1 : 0;
}

sword NUVPIsDescRebuilt(NUVStmt* stmt) {
    NUVStmt* s = liveStmt(stmt);
    return (s && s->descSeen != s->descGeneration) ? 1 : 0;
}

}  // namespace nuv::impl
