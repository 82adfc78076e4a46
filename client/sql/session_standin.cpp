// session_standin.cpp - a minimal session so that the statement engine can
// run before the session area of the client exists: NUVSessionGet opens
// one SQLite connection on the connect string (a file path or memory:NAME),
// without logins, pools or tags; commit, rollback and the statement-cache
// size attribute of the service context.  The session area replaces this
// file whole (delete it when merging that area).
#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

// Holds one SQLite connection per service context and keeps a flag for the transaction open on it.
// NUVSessionGet opens the connection, fills in the context and registers it, and from then on the
// functions taking a context look it up through live() before using it. The statement code reaches
// the connection through sessionDb and starts work with sessionBegin. Commit and rollback end that
// work and run the transaction hooks, and NUVSessionRelease rolls back, runs the end hooks and
// releases the context.
struct NUVSvcCtx {
    NUVEnv* env = nullptr;
    sqlite3* db = nullptr;
    // Set once BEGIN succeeds. It can outlast the transaction, because SQLite rolls back by itself
    // on some errors, so begin, commit and rollback also ask sqlite3_get_autocommit.
    bool inTxn = false;
    ub4 stmtCacheSize = 0;
};

namespace nuv {
namespace {

std::mutex g_hookMutex;
// The lists are function-local statics, built on first use, so a hook can be registered from
// another file's static initializer. Access goes through g_hookMutex.
std::vector<SessionHook>& endHooks() { static std::vector<SessionHook> v; return v; }
std::vector<SessionHook>& txnHooks() { static std::vector<SessionHook> v; return v; }

NUVSvcCtx* live(const NUVSvcCtx* svc) {
    return as<NUVSvcCtx>(svc, Kind::Handle, NUV_HTYPE_SVCCTX);
}

void runHooks(std::vector<SessionHook>& hooks, NUVSvcCtx* svc) {
    // Hooks run from a copy with the mutex released, so a hook may itself register another without
    // deadlocking. The new one first runs at the next event.
    std::vector<SessionHook> copy;
    {
        std::lock_guard lock(g_hookMutex);
        copy = hooks;
    }
    for (SessionHook h : copy) h(svc);
}

void freeSvc(void* p) {
    auto* svc = static_cast<NUVSvcCtx*>(p);
    if (svc->db) {
        // Covers a context freed with its transaction still open; after NUVSessionRelease the flag
        // is already false.
        if (svc->inTxn) sqlite3_exec(svc->db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(svc->db);
    }
    delete svc;
}

sword svcAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* svc = static_cast<const NUVSvcCtx*>(h);
    if (attr == 176) {
        if (out) std::memcpy(out, &svc->stmtCacheSize, 4);
        if (sizep) *sizep = 4;
        return NUV_SUCCESS;
    }
    return setError(err, kInvalidAttribute);
}

sword svcAttrSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* svc = static_cast<NUVSvcCtx*>(h);
    if (attr == 176) {
        ub4 v = 0;
        // A null value sets the size to 0. The size argument is not read, so value must point to
        // at least 4 bytes.
        if (value) std::memcpy(&v, value, 4);
        svc->stmtCacheSize = v;
        return NUV_SUCCESS;
    }
    return setError(err, kInvalidAttribute);
}

struct Registrar {
    Registrar() { registerAttrHandlers(NUV_HTYPE_SVCCTX, svcAttrGet, svcAttrSet); }
} g_registrar;

}  // namespace

sqlite3* sessionDb(const NUVSvcCtx* svc) {
    NUVSvcCtx* s = live(svc);
    return s ? s->db : nullptr;
}
NUVEnv* sessionEnv(const NUVSvcCtx* svc) {
    NUVSvcCtx* s = live(svc);
    return s ? s->env : nullptr;
}
const char* sessionUser(const NUVSvcCtx*) { return ""; }
ub4 sessionStatementCacheSize(const NUVSvcCtx* svc) {
    NUVSvcCtx* s = live(svc);
    return s ? s->stmtCacheSize : 0;
}
int sessionBegin(NUVSvcCtx* svc) {
    NUVSvcCtx* s = live(svc);
    if (!s || !s->db) return SQLITE_MISUSE;
    // A set flag with autocommit back on means SQLite has already ended the transaction, so a new
    // BEGIN is issued.
    if (s->inTxn && !sqlite3_get_autocommit(s->db)) return SQLITE_OK;
    int rc = sqlite3_exec(s->db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) s->inTxn = true;
    return rc;
}
bool sessionInTransaction(const NUVSvcCtx* svc) {
    NUVSvcCtx* s = live(svc);
    return s && s->inTxn;
}
int sessionCommit(NUVSvcCtx* svc) {
    NUVSvcCtx* s = live(svc);
    if (!s || !s->db) return SQLITE_MISUSE;
    if (!s->inTxn) return SQLITE_OK;
    int rc = sqlite3_get_autocommit(s->db) ? SQLITE_OK
                                           : sqlite3_exec(s->db, "COMMIT", nullptr, nullptr, nullptr);
    // A failed COMMIT, for example with SQLITE_BUSY, keeps the flag set and runs no hooks, so the
    // caller can retry or roll back.
    if (rc == SQLITE_OK) {
        s->inTxn = false;
        runHooks(txnHooks(), s);
    }
    return rc;
}
int sessionRollback(NUVSvcCtx* svc) {
    NUVSvcCtx* s = live(svc);
    if (!s || !s->db) return SQLITE_MISUSE;
    if (!s->inTxn) return SQLITE_OK;
    int rc = sqlite3_get_autocommit(s->db) ? SQLITE_OK
                                           : sqlite3_exec(s->db, "ROLLBACK", nullptr, nullptr, nullptr);
    // Unlike commit, the flag is cleared and the hooks run whatever ROLLBACK returned.
    s->inTxn = false;
    runHooks(txnHooks(), s);
    return rc;
}
void onSessionEnd(SessionHook hook) {
    std::lock_guard lock(g_hookMutex);
    endHooks().push_back(hook);
}
void onTransactionEnd(SessionHook hook) {
    std::lock_guard lock(g_hookMutex);
    txnHooks().push_back(hook);
}

}  // namespace nuv

namespace nuv::impl {

sword NUVSessionGet(NUVEnv* env, NUVError* err, NUVSvcCtx** svcp, NUVSession*, const ntext* dbname,
                    ub4 dblen, const ntext*, ub4, ntext** rettag, ub4* rettaglen, ub1* found, ub4) {
    if (!svcp) return NUV_INVALID_HANDLE;
    *svcp = nullptr;
    if (!nuv::isLive(env, nuv::Kind::Handle, NUV_HTYPE_ENV)) return NUV_INVALID_HANDLE;
    std::string name = nuv::fromEnvText(env, dbname, dblen);
    std::string uri;
    // NOMUTEX leaves the connection without its own lock, so two threads must not use one session
    // at the same time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (name.rfind("memory:", 0) == 0) {
        // "memory:ab" becomes "file:ab?mode=memory&cache=shared", so sessions of this process that
        // give the same name share one database, which lasts until its last connection closes.
        uri = "file:" + name.substr(7) + "?mode=memory&cache=shared";
    } else {
        uri = name;
        flags &= ~SQLITE_OPEN_URI;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle. The message belongs to it, so it is copied
        // before the close.
        std::string msg = db ? sqlite3_errmsg(db) : "cannot open";
        if (db) sqlite3_close_v2(db);
        return nuv::setError(err, nuv::kDatabaseNotFound, msg);
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    auto* svc = new (std::nothrow) NUVSvcCtx;
    if (!svc) {
        sqlite3_close_v2(db);
        return nuv::setError(err, nuv::kOutOfMemory);
    }
    svc->env = env;
    svc->db = db;
    nuv::registerObject(svc, nuv::Kind::Handle, NUV_HTYPE_SVCCTX, env, env, nuv::freeSvc);
    *svcp = svc;
    if (rettag) *rettag = nullptr;
    if (rettaglen) *rettaglen = 0;
    if (found) *found = 0;
    return NUV_SUCCESS;
}

sword NUVSessionRelease(NUVSvcCtx* svc, NUVError*, const ntext*, ub4, ub4) {
    NUVSvcCtx* s = nuv::live(svc);
    if (!s) return NUV_INVALID_HANDLE;
    // The rollback comes first so that both sets of hooks still find an open connection; s must
    // not be used after releaseTree.
    nuv::sessionRollback(s);
    nuv::runHooks(nuv::endHooks(), s);
    nuv::releaseTree(s);
    return NUV_SUCCESS;
}

sword NUVTransCommit(NUVSvcCtx* svc, NUVError* err, ub4) {
    if (!nuv::live(svc)) return NUV_INVALID_HANDLE;
    int rc = nuv::sessionCommit(svc);
    if (rc != SQLITE_OK) return nuv::setError(err, nuv::kSqlError, sqlite3_errstr(rc));
    return NUV_SUCCESS;
}

sword NUVTransRollback(NUVSvcCtx* svc, NUVError* err, ub4) {
    if (!nuv::live(svc)) return NUV_INVALID_HANDLE;
    int rc = nuv::sessionRollback(svc);
    if (rc != SQLITE_OK) return nuv::setError(err, nuv::kSqlError, sqlite3_errstr(rc));
    return NUV_SUCCESS;
}

}  // namespace nuv::impl
