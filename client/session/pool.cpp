// pool.cpp - connection pools (handle type 26) and session pools (type 27).
//
// A pool keeps open sessions (each one SQLite connection) for the threads of
// a process.  Its state sits behind one mutex: the busy and open counts are
// read from the member list under that mutex, so they are true whenever they
// are read.  A session being opened is already a member (busy, without a
// service context yet), so that no two threads can grow the pool past its
// maximum.  Databases are opened and closed outside the mutex.
//
// Connection pool: the members are connections; every get logs the caller's
// user in on a free one (or uses the pool's own identity, or acts for a
// proxy user through it), every release readies it for the next user.
// Session pool: the members are sessions that keep who they are logged in
// as, their tag, their connection class and their statement cache between
// uses.
//
// Idle members are closed once they have been idle for the pool's timeout,
// down to the minimum; this is checked on every call that touches the pool,
// counts included.  The pool's credentials are kept in memory while the pool
// lives (new sessions log in with them) and wiped when it ends; they are
// never written anywhere.
#include "session/pool.h"

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "session/session.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace nuv::pool {
namespace {

using Clock = std::chrono::steady_clock;

constexpr ub1 kBusyWait = NUV_SPOOL_WAIT, kBusyNoWait = NUV_SPOOL_NOWAIT,
              kBusyForce = NUV_SPOOL_FORCEGET;

struct Member {
    NUVSvcCtx* svc = nullptr;   // null while the session is being opened
    std::string tag;            // environment text; empty = untagged
    std::string identity;       // "" the pool's own; "u:name"; "p:name|roles"
    std::string cclass;         // connection class (session pools)
    bool busy = true;
    bool retire = false;        // closed when it comes back (the pool shrank)
    Clock::time_point idleSince{};
};

struct State {
    NUVEnv* env = nullptr;
    ub4 htype = 0;
    void* handle = nullptr;
    std::mutex m;
    std::condition_variable cv;
    bool created = false;
    bool destroyed = false;
    std::string name;            // environment text, handed to the library
    std::string connect;         // UTF-8
    std::string user;            // UTF-8; empty: a pool without credentials
    std::string password;        // UTF-8; wiped when the pool ends
    ub4 min = 0, max = 0, incr = 0, timeout = 0;
    ub1 busyOption = kBusyWait;
    ub4 stmtCache = 0;
    ub4 poolType = 0;
    std::string driver;
    std::list<Member> members;

    ~State() { session::wipe(password); }
    bool cpool() const { return htype == NUV_HTYPE_CPOOL; }
    ub4 busyCount() const {
        return static_cast<ub4>(std::count_if(members.begin(), members.end(),
                                              [](const Member& x) { return x.busy; }));
    }
};

using StatePtr = std::shared_ptr<State>;

}  // namespace
}  // namespace nuv::pool

struct NUVCPool {
    NUVEnv* env = nullptr;
    nuv::pool::StatePtr st;
};
struct NUVSPool {
    NUVEnv* env = nullptr;
    nuv::pool::StatePtr st;
};

namespace nuv::pool {
namespace {

// Pools by name, for NUVSessionGet.
struct Names {
    std::mutex m;
    std::map<std::string, std::weak_ptr<State>> byName;
    std::atomic<unsigned long> next{1};
};
Names& names() {
    static Names* n = new Names;
    return *n;
}

void forgetName(State& p) {
    if (p.name.empty()) return;
    std::lock_guard lk(names().m);
    names().byName.erase(p.name);
}

// Closes sessions taken out of a pool.
void closeAll(std::vector<NUVSvcCtx*>& svcs) {
    for (NUVSvcCtx* s : svcs) releaseTree(s);
    svcs.clear();
}

// Moves out the free members idle for the timeout, down to the minimum.
void reapIdle(State& p, std::vector<NUVSvcCtx*>& out) {
    if (p.timeout == 0) return;
    auto now = Clock::now();
    auto limit = std::chrono::seconds(p.timeout);
    for (auto it = p.members.begin(); it != p.members.end() && p.members.size() > p.min;) {
        if (!it->busy && it->svc && now - it->idleSince >= limit) {
            out.push_back(it->svc);
            it = p.members.erase(it);
        } else {
            ++it;
        }
    }
}

void freeState(State& p) {
    {
        std::lock_guard lk(p.m);
        p.destroyed = true;
        session::wipe(p.password);
        // The sessions are children of the handle and were freed before it.
        p.members.clear();
    }
    forgetName(p);
    p.cv.notify_all();
}

template <class T>
void freePool(void* h) {
    auto* x = static_cast<T*>(h);
    freeState(*x->st);
    delete x;
}

template <class T, ub4 Type>
sword makePool(const void* parent, NUVEnv* env, void** out) {
    auto* h = new (std::nothrow) T;
    if (!h) return NUV_ERROR;
    try {
        h->st = std::make_shared<State>();
    } catch (...) {
        delete h;
        return NUV_ERROR;
    }
    h->env = env;
    h->st->env = env;
    h->st->htype = Type;
    h->st->handle = h;
    registerObject(h, Kind::Handle, Type, env, parent, freePool<T>);
    *out = h;
    return NUV_SUCCESS;
}

sword sizeError(const void* err, ub4 min, ub4 max, ub4 incr) {
    if (max == 0) return setError(err, kPoolSize, "invalid pool size: the maximum must be at least 1");
    if (min > max)
        return setError(err, kPoolSize,
                        "invalid pool size: the minimum " + std::to_string(min) +
                            " is above the maximum " + std::to_string(max));
    if (incr == 0 && min < max)
        return setError(err, kPoolSize,
                        "invalid pool size: an increment of 0 leaves no way to grow from " +
                            std::to_string(min) + " to " + std::to_string(max));
    return NUV_SUCCESS;
}

// Who a get asks to be, and how.
struct Request {
    bool proxy = false;
    bool anyTag = false;
    bool explicitUser = false;     // the caller's own user and password
    std::string user;              // UTF-8: login user, or the proxy user
    std::string password;          // UTF-8, wiped after use
    std::vector<std::string> roles;
    std::string tag;               // environment text
    std::string cclass;
    ub4 purity = 0;
    std::string identity;
    ~Request() { session::wipe(password); }
};

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Logs the request in on db: checks the caller's password, the pool's own
// login or the proxy grant; *stored gets the user the session is.
sword login(State& p, NUVError* err, sqlite3* db, const Request& r, std::string* stored) {
    if (r.explicitUser) return session::checkLogin(err, db, r.user, r.password, true, stored);
    std::string poolUser;
    sword st = session::checkLogin(err, db, p.user, p.password, !p.user.empty(), &poolUser);
    if (st != NUV_SUCCESS || !r.proxy) {
        *stored = poolUser;
        return st;
    }
    // A proxy acts for the proxy user only where the database records that
    // the pool's user may, with no role outside the grant.
    if (!session::proxyGranted(db, poolUser, r.user, r.roles, stored))
        return setError(err, kProxyNotGranted,
                        "proxy session not granted: " + (poolUser.empty() ? std::string("this pool") : poolUser) +
                            " may not act for " + r.user +
                            (r.roles.empty() ? std::string() : std::string(" with the roles asked")));
    return NUV_SUCCESS;
}

// Gives a logged-in session the identity the request asked for.
void assignIdentity(NUVSvcCtx* svc, const std::string& stored, const NUVSession& auth) {
    svc->storedUser = stored;
    if (NUVSession* s = svc->session) {
        s->user = toEnvText(svc->env, stored);
        s->roles = auth.roles;
        s->connectionClass = auth.connectionClass;
        s->purity = auth.purity;
        if (!auth.driver.empty()) s->driver = auth.driver;
    }
}

// Opens one session of the pool for r (or, with r null, for the pool's own
// identity).  Outside the pool's mutex.
sword openMember(State& p, NUVError* err, const Request* r, const NUVSession& auth,
                 NUVSvcCtx** out) {
    *out = nullptr;
    sqlite3* db = nullptr;
    std::string msg;
    int rc = session::openDatabase(p.connect, false, &db, &msg);
    if (rc != SQLITE_OK)
        return setError(err, kDatabaseNotFound, "database cannot be opened: " + p.connect + ": " + msg);
    Request own;
    std::string stored;
    sword st = login(p, err, db, r ? *r : own, &stored);
    if (st != NUV_SUCCESS) {
        sqlite3_close_v2(db);
        return st;
    }
    NUVSession base;
    const NUVSession& a = r ? auth : base;
    NUVSvcCtx* svc = session::makeSession(p.env, db, p.connect, stored, a, p.handle);
    if (!svc) return setError(err, kOutOfMemory);
    if (NUVSession* s = svc->session; s && s->driver.empty()) s->driver = p.driver;
    svc->pool = &p;
    if (!p.cpool()) svc->stmtCacheSize = p.stmtCache;
    *out = svc;
    return NUV_SUCCESS;
}

// A free member that serves r as it is, or null.
Member* pick(State& p, const Request& r) {
    if (r.purity == NUV_PURITY_NEW) return nullptr;
    Member* untagged = nullptr;
    Member* any = nullptr;
    for (Member& x : p.members) {
        if (x.busy || !x.svc || x.retire) continue;
        if (p.cpool()) return &x;
        if (x.identity != r.identity || x.cclass != r.cclass) continue;
        if (!r.tag.empty() && x.tag == r.tag) return &x;
        if (x.tag.empty() && !untagged) untagged = &x;
        if (!any) any = &x;
    }
    if (r.anyTag && any) return any;
    return untagged;
}

// Places for sessions about to be opened; the first is the caller's.
std::vector<std::list<Member>::iterator> reserve(State& p, ub4 n, const Request& r) {
    std::vector<std::list<Member>::iterator> out;
    for (ub4 i = 0; i < n; ++i) {
        Member m;
        if (i == 0) {
            m.identity = r.identity;
            m.cclass = r.cclass;
        }
        out.push_back(p.members.insert(p.members.end(), m));
    }
    return out;
}

sword noFreeSession(const void* err, State& p, bool waited) {
    return setError(err, kNoFreeSession,
                    waited ? "no free session in pool: none came back within " +
                                 std::to_string(p.timeout) + " seconds"
                           : "no free session in pool: all " + std::to_string(p.max) +
                                 " are in use and the pool does not wait");
}

sword get(State& p, NUVError* err, Request& r, const NUVSession& auth, NUVSvcCtx** svcp,
          ntext** rettag, ub4* rettaglen) {
    std::vector<NUVSvcCtx*> toClose;
    std::unique_lock lk(p.m);
    const auto deadline = Clock::now() + std::chrono::seconds(p.timeout);
    Member* found = nullptr;
    std::vector<std::list<Member>::iterator> fresh;
    for (;;) {
        if (p.destroyed || !p.created) {
            lk.unlock();
            closeAll(toClose);
            return setError(err, kPoolInvalid, "pool is not valid: it was destroyed or never created");
        }
        reapIdle(p, toClose);
        if ((found = pick(p, r))) {
            found->busy = true;
            break;
        }
        const ub4 open = static_cast<ub4>(p.members.size());
        const bool force = !p.cpool() && p.busyOption == kBusyForce;
        if (open < p.max || force) {
            ub4 n = open >= p.max ? 1 : std::min(std::max<ub4>(p.incr, 1), p.max - open);
            fresh = reserve(p, n, r);
            break;
        }
        // Full: a free member that does not fit makes room (a tagged one of
        // the same identity is handed out untagged instead).
        Member* other = nullptr;
        for (Member& x : p.members)
            if (!x.busy && x.svc) {
                if (!r.tag.empty() || r.purity == NUV_PURITY_NEW || x.identity != r.identity ||
                    x.cclass != r.cclass) {
                    other = &x;
                    break;
                }
                if (!other) other = &x;
            }
        if (other) {
            if (r.purity != NUV_PURITY_NEW && other->identity == r.identity && other->cclass == r.cclass) {
                other->tag.clear();
                other->busy = true;
                found = other;
                break;
            }
            auto it = std::find_if(p.members.begin(), p.members.end(),
                                   [&](const Member& x) { return &x == other; });
            toClose.push_back(it->svc);
            p.members.erase(it);
            continue;
        }
        if (p.busyOption == kBusyNoWait) {
            lk.unlock();
            closeAll(toClose);
            return noFreeSession(err, p, false);
        }
        if (p.timeout) {
            if (p.cv.wait_until(lk, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
                // One last look before giving up.
                if (!p.destroyed && p.created && ((found = pick(p, r)))) {
                    found->busy = true;
                    break;
                }
                lk.unlock();
                closeAll(toClose);
                return noFreeSession(err, p, true);
            }
        } else {
            p.cv.wait(lk);
        }
    }
    lk.unlock();
    closeAll(toClose);

    if (found) {
        // A session reused for a caller who names a user (or a proxy) is
        // logged in again: nobody gets a session by naming its user.
        NUVSvcCtx* svc = found->svc;
        sword st = NUV_SUCCESS;
        if (p.cpool() || !r.identity.empty()) {
            std::string stored;
            st = login(p, err, svc->db, r, &stored);
            if (st == NUV_SUCCESS) assignIdentity(svc, stored, auth);
        }
        std::lock_guard relk(p.m);
        if (st != NUV_SUCCESS) {
            found->busy = false;
            found->idleSince = Clock::now();
            p.cv.notify_one();
            return st;
        }
        if (p.cpool()) found->identity = r.identity;
        *svcp = svc;
        if (rettag) *rettag = found->tag.empty() ? nullptr : reinterpret_cast<ntext*>(found->tag.data());
        if (rettaglen) *rettaglen = static_cast<ub4>(found->tag.size());
        return NUV_SUCCESS;
    }

    // Growth: the caller's session first, then the rest of the increment
    // with the pool's own identity.
    std::vector<NUVSvcCtx*> opened(fresh.size(), nullptr);
    sword first = openMember(p, err, &r, auth, &opened[0]);
    NUVError* scratch = nullptr;
    for (std::size_t i = 1; i < fresh.size(); ++i) {
        if (!scratch) (void)impl::NUVHandleAlloc(p.env, reinterpret_cast<void**>(&scratch), NUV_HTYPE_ERROR, 0, nullptr);
        if (scratch) (void)openMember(p, scratch, nullptr, auth, &opened[i]);
    }
    if (scratch) (void)impl::NUVHandleFree(scratch, NUV_HTYPE_ERROR);
    std::lock_guard relk(p.m);
    const bool gone = p.destroyed;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        auto it = fresh[i];
        if (!opened[i] || gone) {
            if (opened[i]) toClose.push_back(opened[i]);
            if (!gone) p.members.erase(it);
            continue;
        }
        it->svc = opened[i];
        if (i > 0) {
            it->busy = false;
            it->idleSince = Clock::now();
        }
    }
    p.cv.notify_all();
    if (gone) {
        // Destroyed while the sessions were being opened.
        for (NUVSvcCtx* s : toClose) releaseTree(s);
        return first == NUV_SUCCESS ? setError(err, kPoolInvalid, "pool was destroyed") : first;
    }
    if (first != NUV_SUCCESS) return first;
    *svcp = opened[0];
    return NUV_SUCCESS;
}

}  // namespace

sword sessionGet(NUVEnv* env, NUVError* err, NUVSvcCtx** svcp, NUVSession* auth,
                 const ntext* dbname, ub4 dblen, const ntext* tag, ub4 taglen, ntext** rettag,
                 ub4* rettaglen, ub4 mode) {
    const bool cpool = (mode & NUV_SESSGET_CPOOL) != 0;
    Request r;
    r.user = fromEnvText(env, auth->user.data(), auth->user.size());
    r.password = fromEnvText(env, auth->password.data(), auth->password.size());
    session::wipe(auth->password);
    StatePtr p;
    {
        std::lock_guard lk(names().m);
        auto it = names().byName.find(std::string(reinterpret_cast<const char*>(dbname), dbname ? dblen : 0));
        if (it != names().byName.end()) p = it->second.lock();
    }
    if (!p || p->env != env || p->cpool() != cpool)
        return setError(err, kPoolInvalid,
                        std::string("pool is not valid: no ") + (cpool ? "connection" : "session") +
                            " pool of this environment is named " + fromEnvText(env, dbname, dbname ? dblen : 0));
    r.proxy = (mode & NUV_SESSGET_CREDPROXY) != 0;
    r.anyTag = !cpool && (mode & NUV_SESSGET_SPOOL_MATCHANY) != 0;
    if (r.proxy && r.user.empty())
        // Never the pool's own identity in place of a missing proxy user.
        return setError(err, NUV_ERR_INVALID_ARGUMENT, "a proxy session needs the name of the proxy user");
    if (!cpool && tag && taglen > kMaxTagBytes)
        return setError(err, NUV_ERR_INVALID_ARGUMENT,
                        "tag of " + std::to_string(taglen) + " bytes is longer than the " +
                            std::to_string(kMaxTagBytes) + " a pool accepts");
    r.explicitUser = !r.proxy && !r.user.empty() && !(mode & NUV_SESSGET_NOCRED);
    r.roles = auth->roles;
    if (!cpool) {
        if (tag && taglen) r.tag.assign(reinterpret_cast<const char*>(tag), taglen);
        r.cclass = auth->connectionClass;
        r.purity = auth->purity;
    }
    if (r.explicitUser) {
        r.identity = "u:" + lowerAscii(r.user);
    } else if (r.proxy) {
        std::vector<std::string> roles = r.roles;
        std::sort(roles.begin(), roles.end());
        r.identity = "p:" + lowerAscii(r.user);
        for (const auto& role : roles) r.identity += "|" + lowerAscii(role);
    }
    return get(*p, err, r, *auth, svcp, rettag, rettaglen);
}

sword sessionRelease(NUVSvcCtx* svc, NUVError* err, const ntext* tag, ub4 taglen, ub4 mode) {
    auto* p = static_cast<State*>(svc->pool);
    const void* rec = err ? static_cast<const void*>(err) : svc->env;
    if (mode == NUV_SESSRLS_RETAG && !p->cpool() && tag && taglen > kMaxTagBytes)
        return setError(rec, NUV_ERR_INVALID_ARGUMENT,
                        "tag of " + std::to_string(taglen) + " bytes is longer than the " +
                            std::to_string(kMaxTagBytes) + " a pool accepts");
    {
        std::lock_guard lk(p->m);
        auto it = std::find_if(p->members.begin(), p->members.end(),
                               [&](const Member& x) { return x.svc == svc; });
        if (it == p->members.end() || !it->busy)
            return setError(rec, kPoolInvalid, "pool is not valid: the session is not out of its pool");
    }
    const bool keep = mode == NUV_SESSRLS_RETAG && !p->cpool();
    // Work left open is rolled back; a session that goes to another user
    // also drops what it had cached.
    if (keep) {
        if (svc->db && !sqlite3_get_autocommit(svc->db))
            (void)sqlite3_exec(svc->db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else if (mode != NUV_SESSRLS_DROP) {
        session::resetSession(svc);
    }
    std::vector<NUVSvcCtx*> toClose;
    {
        std::lock_guard lk(p->m);
        auto it = std::find_if(p->members.begin(), p->members.end(),
                               [&](const Member& x) { return x.svc == svc; });
        if (it == p->members.end()) return setError(rec, kPoolInvalid, "pool is not valid");
        if (mode == NUV_SESSRLS_DROP || it->retire || p->members.size() > p->max || p->destroyed) {
            toClose.push_back(svc);
            p->members.erase(it);
        } else {
            it->busy = false;
            it->idleSince = Clock::now();
            if (keep) {
                it->tag.assign(tag && taglen ? reinterpret_cast<const char*>(tag) : "", tag ? taglen : 0);
            } else {
                it->tag.clear();
            }
        }
        reapIdle(*p, toClose);
    }
    p->cv.notify_one();
    closeAll(toClose);
    return NUV_SUCCESS;
}

namespace {

std::vector<NUVSvcCtx*> resize(State& p, ub4 min, ub4 max, ub4 incr, ub4* toOpen) {
    std::vector<NUVSvcCtx*> toClose;
    p.min = min;
    p.max = max;
    p.incr = incr;
    // Free members above the new maximum close now, busy ones when they
    // come back.
    std::size_t extra = p.members.size() > max ? p.members.size() - max : 0;
    for (auto it = p.members.begin(); it != p.members.end() && extra;) {
        if (!it->busy && it->svc) {
            toClose.push_back(it->svc);
            it = p.members.erase(it);
            --extra;
        } else {
            ++it;
        }
    }
    for (auto it = p.members.begin(); it != p.members.end() && extra; ++it)
        if (it->busy && !it->retire) {
            it->retire = true;
            --extra;
        }
    *toOpen = p.members.size() < min ? static_cast<ub4>(min - p.members.size()) : 0;
    return toClose;
}

// Opens n sessions of the pool's own identity into the pool.
sword fill(State& p, NUVError* err, ub4 n) {
    std::vector<std::list<Member>::iterator> slots;
    {
        std::lock_guard lk(p.m);
        Request own;
        slots = reserve(p, n, own);
    }
    sword first = NUV_SUCCESS;
    std::vector<NUVSvcCtx*> opened(slots.size(), nullptr);
    NUVSession none;
    for (std::size_t i = 0; i < slots.size() && first == NUV_SUCCESS; ++i)
        first = openMember(p, err, nullptr, none, &opened[i]);
    std::lock_guard lk(p.m);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!opened[i]) {
            p.members.erase(slots[i]);
            continue;
        }
        slots[i]->svc = opened[i];
        slots[i]->busy = false;
        slots[i]->idleSince = Clock::now();
    }
    p.cv.notify_all();
    return first;
}

sword create(const StatePtr& sp, NUVEnv* env, NUVError* err, ntext** name, ub4* namelen,
             const ntext* connstr, ub4 connlen, ub4 min, ub4 max, ub4 incr, const ntext* user,
             ub4 userlen, const ntext* password, ub4 passwordlen, ub4 mode) {
    State& p = *sp;
    if (p.created) return setError(err, kPoolInvalid, "pool is not valid: it is already created");
    if (sword st = sizeError(err, min, max, incr); st != NUV_SUCCESS) return st;
    std::string connect = fromEnvText(env, connstr, connstr ? connlen : 0);
    std::string u = fromEnvText(env, user, user ? userlen : 0);
    std::string pw = fromEnvText(env, password, password ? passwordlen : 0);
    // The pool's credentials are checked here, on a connection of its own.
    sqlite3* db = nullptr;
    std::string msg;
    int rc = session::openDatabase(connect, false, &db, &msg);
    if (rc != SQLITE_OK) {
        session::wipe(pw);
        return setError(err, kDatabaseNotFound, "database cannot be opened: " + connect + ": " + msg);
    }
    // A pool without a user of its own serves gets that bring credentials;
    // only on a database without users can it open sessions by itself.
    std::string stored;
    const long long users = session::userCount(db);
    sword st = NUV_SUCCESS;
    if (!u.empty()) st = session::checkLogin(err, db, u, pw, true, &stored);
    sqlite3_close_v2(db);
    if (st != NUV_SUCCESS) {
        session::wipe(pw);
        return st;
    }
    const unsigned long n = names().next.fetch_add(1);
    {
        std::lock_guard lk(p.m);
        p.connect = connect;
        p.user = u;
        p.password = pw;
        p.min = min;
        p.max = max;
        p.incr = incr;
        p.poolType = mode;
        p.name = toEnvText(env, std::string(p.cpool() ? "cpool:" : "spool:") + std::to_string(n));
        p.created = true;
    }
    session::wipe(pw);
    // The minimum opens now; a pool that cannot open it is not made.
    if (min != 0 && (!u.empty() || users == 0)) {
        if (sword f = fill(p, err, min); f != NUV_SUCCESS) {
            std::vector<NUVSvcCtx*> svcs;
            {
                std::lock_guard lk(p.m);
                for (Member& x : p.members)
                    if (x.svc) svcs.push_back(x.svc);
                p.members.clear();
                p.created = false;
                session::wipe(p.password);
            }
            closeAll(svcs);
            return f;
        }
    }
    {
        std::lock_guard lk(names().m);
        names().byName[p.name] = sp;
    }
    if (name) *name = reinterpret_cast<ntext*>(p.name.data());
    if (namelen) *namelen = static_cast<ub4>(p.name.size());
    return NUV_SUCCESS;
}

sword doResize(State& p, NUVError* err, ub4 min, ub4 max, ub4 incr) {
    if (sword st = sizeError(err, min, max, incr); st != NUV_SUCCESS) return st;
    std::vector<NUVSvcCtx*> toClose;
    ub4 toOpen = 0;
    {
        std::lock_guard lk(p.m);
        if (!p.created || p.destroyed)
            return setError(err, kPoolInvalid, "pool is not valid: it was destroyed or never created");
        toClose = resize(p, min, max, incr, &toOpen);
    }
    closeAll(toClose);
    p.cv.notify_all();
    return toOpen ? fill(p, err, toOpen) : NUV_SUCCESS;
}

sword destroy(State& p, NUVError* err, ub4 mode) {
    std::vector<NUVSvcCtx*> toClose;
    {
        std::lock_guard lk(p.m);
        if (!p.created || p.destroyed)
            return setError(err, kPoolInvalid, "pool is not valid: it was destroyed or never created");
        const ub4 busy = p.busyCount();
        const bool force = !p.cpool() && mode == NUV_SPOOL_DESTROY_FORCE;
        if (busy && !force)
            return setError(err, kPoolSessionsInUse,
                            "pool has sessions in use: " + std::to_string(busy) +
                                " must be given back before the pool ends");
        for (Member& x : p.members)
            if (x.svc) toClose.push_back(x.svc);
        p.members.clear();
        p.destroyed = true;
        session::wipe(p.password);
    }
    forgetName(p);
    p.cv.notify_all();
    closeAll(toClose);
    return NUV_SUCCESS;
}

// ---- attributes ---------------------------------------------------------------

sword badAttr(const void* err, const void* h, ub4 attr, const char* what) {
    return setError(err ? err : h, kInvalidAttribute,
                    "attribute " + std::to_string(attr) + " is not valid for " + what);
}

sword counts(State& p, void* out, ub4* sizep, ub4 which) {
    std::vector<NUVSvcCtx*> toClose;
    ub4 v = 0;
    {
        std::lock_guard lk(p.m);
        reapIdle(p, toClose);
        switch (which) {
        case 0: v = p.busyCount(); break;
        case 1: v = static_cast<ub4>(p.members.size()); break;
        case 2: v = p.min; break;
        case 3: v = p.max; break;
        case 4: v = p.incr; break;
        default: v = p.timeout; break;
        }
    }
    closeAll(toClose);
    return putScalar(out, sizep, v);
}

ub4 scalarIn(const void* value, ub4 size) {
    ub4 v = 0;
    if (!value) return 0;
    if (size == 1) return *static_cast<const ub1*>(value);
    if (size == 2) return *static_cast<const ub2*>(value);
    std::memcpy(&v, value, 4);
    return v;
}

sword cpoolAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    State& p = *static_cast<const NUVCPool*>(h)->st;
    switch (attr) {
    case NUV_ATTR_CPOOL_BUSY: return counts(p, out, sizep, 0);
    case NUV_ATTR_CPOOL_OPEN: return counts(p, out, sizep, 1);
    case NUV_ATTR_CPOOL_MIN: return counts(p, out, sizep, 2);
    case NUV_ATTR_CPOOL_MAX: return counts(p, out, sizep, 3);
    case NUV_ATTR_CPOOL_INCR: return counts(p, out, sizep, 4);
    case NUV_ATTR_CPOOL_TIMEOUT: return counts(p, out, sizep, 5);
    default: return badAttr(err, h, attr, "a connection pool");
    }
}

sword cpoolAttrSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    State& p = *static_cast<NUVCPool*>(h)->st;
    std::lock_guard lk(p.m);
    switch (attr) {
    case NUV_ATTR_CPOOL_NOWAIT: p.busyOption = scalarIn(value, size ? size : 1) ? kBusyNoWait : kBusyWait; return NUV_SUCCESS;
    case NUV_ATTR_CPOOL_TIMEOUT: p.timeout = scalarIn(value, size ? size : 4); return NUV_SUCCESS;
    default: return badAttr(err, h, attr, "a connection pool");
    }
}

sword spoolAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    State& p = *static_cast<const NUVSPool*>(h)->st;
    switch (attr) {
    case NUV_ATTR_SPOOL_BUSY: return counts(p, out, sizep, 0);
    case NUV_ATTR_SPOOL_OPEN: return counts(p, out, sizep, 1);
    case NUV_ATTR_SPOOL_MIN: return counts(p, out, sizep, 2);
    case NUV_ATTR_SPOOL_MAX: return counts(p, out, sizep, 3);
    case NUV_ATTR_SPOOL_INCR: return counts(p, out, sizep, 4);
    case NUV_ATTR_SPOOL_TIMEOUT: return counts(p, out, sizep, 5);
    case NUV_ATTR_SPOOL_GETMODE: {
        std::lock_guard lk(p.m);
        return putScalar(out, sizep, p.busyOption);
    }
    case NUV_ATTR_SPOOL_STMT_CACHE: {
        std::lock_guard lk(p.m);
        return putScalar(out, sizep, p.stmtCache);
    }
    default: return badAttr(err, h, attr, "a session pool");
    }
}

sword spoolAttrSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    State& p = *static_cast<NUVSPool*>(h)->st;
    if (attr == NUV_ATTR_SPOOL_AUTH) {
        // The auth-info handle: only its driver name is kept.
        auto* a = as<NUVSession>(value, Kind::Handle, NUV_HTYPE_SESSION);
        if (!a) return setError(err ? (const void*)err : h, NUV_ERR_INVALID_ARGUMENT, "attribute 460 needs an auth-info handle");
        std::lock_guard lk(p.m);
        p.driver = a->driver;
        return NUV_SUCCESS;
    }
    std::lock_guard lk(p.m);
    switch (attr) {
    case NUV_ATTR_SPOOL_TIMEOUT: p.timeout = scalarIn(value, size ? size : 4); return NUV_SUCCESS;
    case NUV_ATTR_SPOOL_GETMODE: {
        ub4 v = scalarIn(value, size ? size : 1);
        if (v > kBusyForce)
            return setError(err ? (const void*)err : h, NUV_ERR_INVALID_ARGUMENT,
                            "busy option " + std::to_string(v) + " is not valid (0 wait, 1 no wait, 2 force)");
        p.busyOption = static_cast<ub1>(v);
        return NUV_SUCCESS;
    }
    case NUV_ATTR_SPOOL_STMT_CACHE: p.stmtCache = scalarIn(value, size ? size : 4); return NUV_SUCCESS;
    default: return badAttr(err, h, attr, "a session pool");
    }
}

struct Registrar {
    Registrar() {
        registerHandleType(NUV_HTYPE_CPOOL, makePool<NUVCPool, NUV_HTYPE_CPOOL>);
        registerHandleType(NUV_HTYPE_SPOOL, makePool<NUVSPool, NUV_HTYPE_SPOOL>);
        registerAttrHandlers(NUV_HTYPE_CPOOL, cpoolAttrGet, cpoolAttrSet);
        registerAttrHandlers(NUV_HTYPE_SPOOL, spoolAttrGet, spoolAttrSet);
    }
} g_registrar;

}  // namespace
}  // namespace nuv::pool

// ---- entry points -------------------------------------------------------------

namespace nuv::impl {

sword NUVConnectionPoolCreate(NUVEnv* env, NUVError* err, NUVCPool* pool, ntext** name,
                              sb4* namelen, const ntext* connstr, sb4 connlen, ub4 min, ub4 max,
                              ub4 incr, const ntext* user, sb4 userlen, const ntext* password,
                              sb4 passwordlen, ub4 mode) {
    auto* h = nuv::as<NUVCPool>(pool, nuv::Kind::Handle, NUV_HTYPE_CPOOL);
    if (!h || !nuv::isLive(err, nuv::Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    if (mode == NUV_CPOOL_REINITIALIZE && !name)
        return nuv::pool::doResize(*h->st, err, min, max, incr);
    if (!nuv::isLive(env, nuv::Kind::Handle, NUV_HTYPE_ENV) || env != h->env) return NUV_INVALID_HANDLE;
    if (connlen < 0 || userlen < 0 || passwordlen < 0)
        return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "a text length is negative");
    ub4 n = 0;
    sword st = nuv::pool::create(h->st, env, err, name, &n, connstr, static_cast<ub4>(connlen), min,
                                 max, incr, user, static_cast<ub4>(userlen), password,
                                 static_cast<ub4>(passwordlen), 0);
    if (st == NUV_SUCCESS && namelen) *namelen = static_cast<sb4>(n);
    return st;
}

sword NUVConnectionPoolDestroy(NUVCPool* pool, NUVError* err, ub4 mode) {
    auto* h = nuv::as<NUVCPool>(pool, nuv::Kind::Handle, NUV_HTYPE_CPOOL);
    if (!h || !nuv::isLive(err, nuv::Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    return nuv::pool::destroy(*h->st, err, mode);
}

sword NUVSessionPoolCreate(NUVEnv* env, NUVError* err, NUVSPool* spool, ntext** name,
                           ub4* namelen, const ntext* connstr, ub4 connlen, ub4 min, ub4 max,
                           ub4 incr, const ntext* user, ub4 userlen, const ntext* password,
                           ub4 passwordlen, ub4 mode) {
    auto* h = nuv::as<NUVSPool>(spool, nuv::Kind::Handle, NUV_HTYPE_SPOOL);
    if (!h || !nuv::isLive(err, nuv::Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    if (!name) return nuv::pool::doResize(*h->st, err, min, max, incr);
    if (!nuv::isLive(env, nuv::Kind::Handle, NUV_HTYPE_ENV) || env != h->env) return NUV_INVALID_HANDLE;
    return nuv::pool::create(h->st, env, err, name, namelen, connstr, connlen, min, max, incr, user,
                             userlen, password, passwordlen, mode);
}

sword NUVSessionPoolDestroy(NUVSPool* spool, NUVError* err, ub4 mode) {
    auto* h = nuv::as<NUVSPool>(spool, nuv::Kind::Handle, NUV_HTYPE_SPOOL);
    if (!h || !nuv::isLive(err, nuv::Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    return nuv::pool::destroy(*h->st, err, mode);
}

}  // namespace nuv::impl
