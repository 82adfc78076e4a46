// stmt_cache.cpp - the per-session statement cache: NUVStmtPrepare2 hands
// out a cached statement by tag or text, NUVStmtRelease gives one back
// (least recently used first out beyond the session's cache size).
#include "sql/engine.h"

#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace nuv::sql {
namespace {

std::mutex g_cacheMutex;
std::unordered_map<const NUVSvcCtx*, std::list<NUVStmt*>>& caches() {
    static auto* m = new std::unordered_map<const NUVSvcCtx*, std::list<NUVStmt*>>;
    return *m;
}

bool sameText(const NUVStmt* s, const std::string& text) { return s->text == text; }

struct Registrar {
    Registrar() { onSessionEnd(dropSessionCache); }
} g_registrar;

}  // namespace

void forgetCached(NUVStmt* s) {
    std::lock_guard lock(g_cacheMutex);
    if (s->cached && s->svc) {
        auto it = caches().find(s->svc);
        if (it != caches().end()) it->second.remove(s);
    }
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

}  // namespace nuv::sql

namespace nuv::impl {

using namespace nuv::sql;

// Hands out in *stmtp the session's cached statement for key (a key with an
// empty text is found by the key alone), else for the text, else a new
// statement prepared and compiled on the session; a cached statement comes
// without binds or defines.  With mode NUV_PREP2_CACHE_SEARCHONLY only the
// cache is searched.  Returns 0; -1 with 40010 on err when nothing is cached
// and no new statement may or can be made (search only, or no text), or
// with the prepare's record; -2 when svc has no session or stmtp is null.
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
    if (makeStatement(svc, env ? env : envOf(svc), &h) != NUV_SUCCESS) return setError(err, kOutOfMemory);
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

// Gives stmt back: a statement of NUVStmtPrepare2 goes into its session's
// cache under key (or its text), without binds, defines or results, the
// least recently used beyond the cache size being freed; any other
// statement, one released with NUV_STRLS_CACHE_DELETE or one of a session
// without a cache is freed.  Returns 0, or -2 when stmt is not live (a
// statement released twice).  Leaves err alone.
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

}  // namespace nuv::impl
