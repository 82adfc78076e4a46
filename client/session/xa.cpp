// xa.cpp - the client as an XA resource manager: two-phase commit of the
// work of one session per open resource manager.
//
// xakopen reads an open string of `key=value` pairs separated by `;`:
//   connect=<connect string>   the database (required)
//   name=<name>                what xakEnv/xakSvcCtx know it by (default:
//                              the connect string)
//   user=<user>                the user to log in as
//   passwordfile=<path>        a file whose first line is the password
// Without passwordfile the password is the setting KESVESK_XA_PASSWORD.  A
// password in the open string itself is refused.  The password is used for
// the login and wiped; it is never logged, and nothing of an open string
// goes into an error text.
//
// A branch runs as one SQLite transaction of the resource manager's
// session, recorded by SQLite's session extension.  Preparing captures the
// branch's changes as a changeset, ends the live transaction and stores the
// changeset in the table nuv_xa_branches in one committed (fully
// synchronised) transaction: a prepared branch survives the end of the
// process.  Committing applies the changeset and deletes its row in one
// transaction, so a crash at any moment leaves the branch either prepared or
// committed, never both.  A prepared branch holds no locks: a write made by
// others to the same rows between prepare and commit is overwritten by the
// branch's values (rows the others deleted stay deleted).
//
// The session extension records only tables with a PRIMARY KEY; preparing a
// branch that wrote to a table without one rolls the branch back rather than
// lose those writes.
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "session/session.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace nuv::xa {
namespace {

constexpr long kMaxXidPart = 64;

struct XidKey {
    long format = 0;
    std::string gtrid, bqual;
    bool operator==(const XidKey& o) const {
        return format == o.format && gtrid == o.gtrid && bqual == o.bqual;
    }
};

enum class State { Active, Idle, RollbackOnly };

struct Branch {
    XidKey xid;
    State state = State::Active;
    sqlite3_session* changes = nullptr;
    std::set<std::string> tables;   // every table the branch wrote to
    ~Branch() {
        if (changes) sqlite3session_delete(changes);
    }
};

struct Manager {
    int rmid = 0;
    std::string name;
    std::string connect;
    NUVEnv* env = nullptr;
    NUVSvcCtx* svc = nullptr;
    std::unique_ptr<Branch> branch;
    std::vector<XidKey> scan;
    std::size_t scanPos = 0;
    bool scanning = false;
    std::mutex m;
};

struct Registry {
    std::mutex m;
    std::map<int, std::shared_ptr<Manager>> byRmid;
};
Registry& reg() {
    static Registry* r = new Registry;
    return *r;
}

std::shared_ptr<Manager> find(int rmid) {
    std::lock_guard lk(reg().m);
    auto it = reg().byRmid.find(rmid);
    return it == reg().byRmid.end() ? nullptr : it->second;
}

std::shared_ptr<Manager> findByName(const ntext* name) {
    std::lock_guard lk(reg().m);
    for (auto& [id, m] : reg().byRmid)
        if (!name || m->name == reinterpret_cast<const char*>(name)) return m;
    return nullptr;
}

bool keyOf(const NUVXid* xid, XidKey* out) {
    if (!xid || xid->formatID == -1 || xid->gtrid_length < 1 || xid->gtrid_length > kMaxXidPart ||
        xid->bqual_length < 0 || xid->bqual_length > kMaxXidPart)
        return false;
    out->format = xid->formatID;
    out->gtrid.assign(xid->data, static_cast<std::size_t>(xid->gtrid_length));
    out->bqual.assign(xid->data + xid->gtrid_length, static_cast<std::size_t>(xid->bqual_length));
    return true;
}

void toXid(const XidKey& k, NUVXid* out) {
    std::memset(out, 0, sizeof *out);
    out->formatID = k.format;
    out->gtrid_length = static_cast<long>(k.gtrid.size());
    out->bqual_length = static_cast<long>(k.bqual.size());
    std::memcpy(out->data, k.gtrid.data(), k.gtrid.size());
    std::memcpy(out->data + k.gtrid.size(), k.bqual.data(), k.bqual.size());
}

// Runs a statement with the branch key bound to ?1..?3 (and an optional
// blob to ?4); SQLITE_ROW / SQLITE_DONE or an error code.  *blob gets the
// first column of a row.
int runKeyed(sqlite3* db, const char* sql, const XidKey& k, const std::string* blobIn,
             std::string* blobOut) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int64(st, 1, k.format);
    sqlite3_bind_blob(st, 2, k.gtrid.data(), static_cast<int>(k.gtrid.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 3, k.bqual.data(), static_cast<int>(k.bqual.size()), SQLITE_TRANSIENT);
    if (blobIn)
        sqlite3_bind_blob(st, 4, blobIn->data(), static_cast<int>(blobIn->size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW && blobOut) {
        const void* p = sqlite3_column_blob(st, 0);
        blobOut->assign(p ? static_cast<const char*>(p) : "",
                        static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    }
    sqlite3_finalize(st);
    return rc;
}

bool prepared(sqlite3* db, const XidKey& k, std::string* changeset) {
    return runKeyed(db,
                    "SELECT changeset FROM nuv_xa_branches WHERE format=?1 AND gtrid=?2 AND bqual=?3",
                    k, nullptr, changeset) == SQLITE_ROW;
}

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The branch's end without commit: the live transaction rolls back.
void dropBranch(Manager& m) {
    if (!m.branch) return;
    sqlite3_update_hook(m.svc->db, nullptr, nullptr);
    m.branch.reset();
    (void)sessionRollback(m.svc);
    m.svc->xaBranch = false;
}

int filterTables(void*, const char* table) { return std::strncmp(table, "nuv_", 4) != 0; }

void noteTable(void* ctx, int, const char*, const char* table, sqlite3_int64) {
    static_cast<Branch*>(ctx)->tables.insert(table);
}

bool hasPrimaryKey(sqlite3* db, const std::string& table) {
    sqlite3_stmt* st = nullptr;
    bool pk = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info(?1) WHERE pk > 0", -1, &st,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
        pk = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return pk;
}

int onConflict(void*, int kind, sqlite3_changeset_iter*) {
    switch (kind) {
    case SQLITE_CHANGESET_DATA:
    case SQLITE_CHANGESET_CONFLICT: return SQLITE_CHANGESET_REPLACE;
    case SQLITE_CHANGESET_NOTFOUND: return SQLITE_CHANGESET_OMIT;
    default: return SQLITE_CHANGESET_ABORT;
    }
}

// ---- the open string ------------------------------------------------------------

struct OpenInfo {
    std::string connect, name, user, password;
    ~OpenInfo() { session::wipe(password); }
};

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

int parseOpen(const char* info, OpenInfo* out) {
    if (!info) return NUV_XAER_INVAL;
    std::string s = info, passwordFile;
    std::size_t pos = 0;
    while (pos <= s.size()) {
        std::size_t end = s.find(';', pos);
        if (end == std::string::npos) end = s.size();
        std::string item = trim(s.substr(pos, end - pos));
        pos = end + 1;
        if (item.empty()) continue;
        std::size_t eq = item.find('=');
        if (eq == std::string::npos) return NUV_XAER_INVAL;
        std::string key = trim(item.substr(0, eq)), value = trim(item.substr(eq + 1));
        if (key == "connect") out->connect = value;
        else if (key == "name") out->name = value;
        else if (key == "user") out->user = value;
        else if (key == "passwordfile") passwordFile = value;
        else return NUV_XAER_INVAL;   // a password in the string included
    }
    if (out->connect.empty()) return NUV_XAER_INVAL;
    if (out->name.empty()) out->name = out->connect;
    if (out->user.empty()) return NUV_XA_OK;
    if (!passwordFile.empty()) {
        std::ifstream f(passwordFile);
        if (!f || !std::getline(f, out->password)) return NUV_XAER_INVAL;
        if (!out->password.empty() && out->password.back() == '\r') out->password.pop_back();
    } else if (const char* p = std::getenv("KESVESK_XA_PASSWORD")) {
        out->password = p;
    }
    return out->password.empty() ? NUV_XAER_INVAL : NUV_XA_OK;
}

int openManager(char* info, int rmid) {
    OpenInfo oi;
    if (int rc = parseOpen(info, &oi); rc != NUV_XA_OK) return rc;
    if (find(rmid)) return NUV_XA_OK;
    auto m = std::make_shared<Manager>();
    m->rmid = rmid;
    m->name = oi.name;
    m->connect = oi.connect;
    if (impl::NUVEnvCreate(&m->env, 1, nullptr, nullptr, nullptr, nullptr, 0, nullptr) != NUV_SUCCESS)
        return NUV_XAER_RMERR;
    NUVError* err = nullptr;
    NUVSession* auth = nullptr;
    auto fail = [&](int code) {
        (void)impl::NUVHandleFree(m->env, NUV_HTYPE_ENV);
        return code;
    };
    if (impl::NUVHandleAlloc(m->env, reinterpret_cast<void**>(&err), NUV_HTYPE_ERROR, 0, nullptr) != NUV_SUCCESS ||
        impl::NUVHandleAlloc(m->env, reinterpret_cast<void**>(&auth), NUV_HTYPE_SESSION, 0, nullptr) != NUV_SUCCESS)
        return fail(NUV_XAER_RMERR);
    ub4 mode = NUV_SESSGET_NOCRED;
    if (!oi.user.empty()) {
        std::string u = toEnvText(m->env, oi.user), p = toEnvText(m->env, oi.password);
        auth->user = u;
        auth->password = p;
        session::wipe(p);
        mode = 0;
    }
    std::string cs = toEnvText(m->env, oi.connect);
    sword st = impl::NUVSessionGet(m->env, err, &m->svc, auth, reinterpret_cast<const ntext*>(cs.data()),
                                   static_cast<ub4>(cs.size()), nullptr, 0, nullptr, nullptr, nullptr, mode);
    session::wipe(auth->password);
    (void)impl::NUVHandleFree(auth, NUV_HTYPE_SESSION);
    (void)impl::NUVHandleFree(err, NUV_HTYPE_ERROR);
    if (st != NUV_SUCCESS) return fail(NUV_XAER_RMERR);
    if (exec(m->svc->db,
             "CREATE TABLE IF NOT EXISTS nuv_xa_branches(format INTEGER NOT NULL, gtrid BLOB NOT NULL, "
             "bqual BLOB NOT NULL, changeset BLOB NOT NULL, prepared TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, "
             "PRIMARY KEY(format, gtrid, bqual))") != SQLITE_OK)
        return fail(NUV_XAER_RMERR);
    std::lock_guard lk(reg().m);
    reg().byRmid.emplace(rmid, m);
    return NUV_XA_OK;
}

// ---- branch operations ------------------------------------------------------------

int start(Manager& m, const XidKey& k, long flags) {
    if (flags & (NUV_TMJOIN | NUV_TMRESUME)) {
        if (!m.branch || !(m.branch->xid == k)) return NUV_XAER_NOTA;
        if (m.branch->state != State::Idle) return NUV_XAER_PROTO;
        m.branch->state = State::Active;
        return NUV_XA_OK;
    }
    if (flags != NUV_TMNOFLAGS) return NUV_XAER_INVAL;
    if (m.branch) return m.branch->xid == k ? NUV_XAER_DUPID : NUV_XAER_PROTO;
    sqlite3* db = m.svc->db;
    if (sessionInTransaction(m.svc)) return NUV_XAER_OUTSIDE;
    if (prepared(db, k, nullptr)) return NUV_XAER_DUPID;
    auto b = std::make_unique<Branch>();
    b->xid = k;
    if (sqlite3session_create(db, "main", &b->changes) != SQLITE_OK) return NUV_XAER_RMERR;
    sqlite3session_table_filter(b->changes, filterTables, nullptr);
    if (sqlite3session_attach(b->changes, nullptr) != SQLITE_OK) return NUV_XAER_RMERR;
    if (sessionBegin(m.svc) != SQLITE_OK) return NUV_XAER_RMERR;
    sqlite3_update_hook(db, noteTable, b.get());
    m.branch = std::move(b);
    m.svc->xaBranch = true;
    return NUV_XA_OK;
}

int end(Manager& m, const XidKey& k, long flags) {
    if (!m.branch || !(m.branch->xid == k)) return NUV_XAER_NOTA;
    if (m.branch->state != State::Active) return NUV_XAER_PROTO;
    if (flags & NUV_TMFAIL) m.branch->state = State::RollbackOnly;
    else if (flags & (NUV_TMSUCCESS | NUV_TMSUSPEND)) m.branch->state = State::Idle;
    else return NUV_XAER_INVAL;
    return NUV_XA_OK;
}

int prepare(Manager& m, const XidKey& k) {
    sqlite3* db = m.svc->db;
    if (!m.branch || !(m.branch->xid == k)) return prepared(db, k, nullptr) ? NUV_XAER_PROTO : NUV_XAER_NOTA;
    Branch& b = *m.branch;
    if (b.state == State::Active) return NUV_XAER_PROTO;
    if (b.state == State::RollbackOnly) {
        dropBranch(m);
        return NUV_XA_RBROLLBACK;
    }
    for (const std::string& t : b.tables)
        if (t.rfind("nuv_", 0) != 0 && !hasPrimaryKey(db, t)) {
            dropBranch(m);
            return NUV_XA_RBROLLBACK;
        }
    int cur = 0, hi = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_DEFERRED_FKS, &cur, &hi, 0);
    if (cur > 0) {
        dropBranch(m);
        return NUV_XA_RBINTEGRITY;
    }
    int n = 0;
    void* data = nullptr;
    if (sqlite3session_changeset(b.changes, &n, &data) != SQLITE_OK) {
        dropBranch(m);
        return NUV_XA_RBROLLBACK;
    }
    std::string changeset(static_cast<const char*>(data), static_cast<std::size_t>(n));
    sqlite3_free(data);
    dropBranch(m);
    if (changeset.empty()) return NUV_XA_RDONLY;
    if (exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) return NUV_XA_RBROLLBACK;
    int rc = runKeyed(db,
                      "INSERT INTO nuv_xa_branches(format, gtrid, bqual, changeset) VALUES(?1, ?2, ?3, ?4)",
                      k, &changeset, nullptr);
    if (rc != SQLITE_DONE || exec(db, "COMMIT") != SQLITE_OK) {
        exec(db, "ROLLBACK");
        return NUV_XA_RBROLLBACK;
    }
    return NUV_XA_OK;
}

int commit(Manager& m, const XidKey& k, long flags) {
    sqlite3* db = m.svc->db;
    if (m.branch && m.branch->xid == k) {
        if (!(flags & NUV_TMONEPHASE) || m.branch->state == State::Active) return NUV_XAER_PROTO;
        if (m.branch->state == State::RollbackOnly) {
            dropBranch(m);
            return NUV_XA_RBROLLBACK;
        }
        sqlite3_update_hook(db, nullptr, nullptr);
        m.branch.reset();
        m.svc->xaBranch = false;
        if (sessionCommit(m.svc) != SQLITE_OK) {
            (void)sessionRollback(m.svc);
            return NUV_XA_RBINTEGRITY;
        }
        return NUV_XA_OK;
    }
    if (flags & NUV_TMONEPHASE) return NUV_XAER_NOTA;
    if (sessionInTransaction(m.svc)) return NUV_XAER_PROTO;
    std::string changeset;
    if (exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) return NUV_XAER_RMERR;
    if (!prepared(db, k, &changeset)) {
        exec(db, "ROLLBACK");
        return NUV_XAER_NOTA;
    }
    int rc = sqlite3changeset_apply(db, static_cast<int>(changeset.size()), changeset.data(), nullptr,
                                    onConflict, nullptr);
    if (rc == SQLITE_OK)
        rc = runKeyed(db, "DELETE FROM nuv_xa_branches WHERE format=?1 AND gtrid=?2 AND bqual=?3", k,
                      nullptr, nullptr) == SQLITE_DONE
                 ? exec(db, "COMMIT")
                 : SQLITE_ERROR;
    if (rc != SQLITE_OK) {
        exec(db, "ROLLBACK");
        return NUV_XAER_RMERR;   // still prepared: the manager may try again
    }
    return NUV_XA_OK;
}

int rollback(Manager& m, const XidKey& k) {
    if (m.branch && m.branch->xid == k) {
        if (m.branch->state == State::Active) return NUV_XAER_PROTO;
        dropBranch(m);
        return NUV_XA_OK;
    }
    sqlite3* db = m.svc->db;
    if (sessionInTransaction(m.svc)) return NUV_XAER_PROTO;
    if (!prepared(db, k, nullptr)) return NUV_XAER_NOTA;
    int rc = runKeyed(db, "DELETE FROM nuv_xa_branches WHERE format=?1 AND gtrid=?2 AND bqual=?3", k,
                      nullptr, nullptr);
    return rc == SQLITE_DONE ? NUV_XA_OK : NUV_XAER_RMERR;
}

int recover(Manager& m, NUVXid* xids, long count, long flags) {
    if (count < 0 || (count > 0 && !xids)) return NUV_XAER_INVAL;
    if ((flags & NUV_TMSTARTRSCAN) || !m.scanning) {
        m.scan.clear();
        m.scanPos = 0;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m.svc->db,
                               "SELECT format, gtrid, bqual FROM nuv_xa_branches ORDER BY prepared, rowid",
                               -1, &st, nullptr) != SQLITE_OK)
            return NUV_XAER_RMERR;
        while (sqlite3_step(st) == SQLITE_ROW) {
            XidKey k;
            k.format = static_cast<long>(sqlite3_column_int64(st, 0));
            auto blob = [&](int c) {
                const void* p = sqlite3_column_blob(st, c);
                return std::string(p ? static_cast<const char*>(p) : "",
                                   static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
            };
            k.gtrid = blob(1);
            k.bqual = blob(2);
            m.scan.push_back(std::move(k));
        }
        sqlite3_finalize(st);
        m.scanning = true;
    }
    long n = 0;
    while (n < count && m.scanPos < m.scan.size()) toXid(m.scan[m.scanPos++], &xids[n++]);
    if (flags & NUV_TMENDRSCAN) m.scanning = false;
    return static_cast<int>(n);
}

// Runs op on the open manager of rmid with a valid branch key.
template <class Op>
int onBranch(NUVXid* xid, int rmid, Op op) {
    auto m = find(rmid);
    if (!m) return NUV_XAER_RMFAIL;
    XidKey k;
    if (!keyOf(xid, &k)) return NUV_XAER_INVAL;
    std::lock_guard lk(m->m);
    return op(*m, k);
}

}  // namespace
}  // namespace nuv::xa

namespace nuv::impl {

int xakopen(char* info, int rmid, long) { return nuv::xa::openManager(info, rmid); }
int xakopen2(char* info, int rmid, long) { return nuv::xa::openManager(info, rmid); }

int xakclose(char*, int rmid, long) {
    auto m = nuv::xa::find(rmid);
    if (!m) return NUV_XA_OK;
    {
        std::lock_guard lk(m->m);
        if (m->branch) return NUV_XAER_PROTO;
    }
    {
        std::lock_guard lk(nuv::xa::reg().m);
        nuv::xa::reg().byRmid.erase(rmid);
    }
    (void)nuv::impl::NUVHandleFree(m->env, NUV_HTYPE_ENV);
    return NUV_XA_OK;
}

int xakstart(NUVXid* xid, int rmid, long flags) {
    return nuv::xa::onBranch(xid, rmid, [&](auto& m, auto& k) { return nuv::xa::start(m, k, flags); });
}
int xakend(NUVXid* xid, int rmid, long flags) {
    return nuv::xa::onBranch(xid, rmid, [&](auto& m, auto& k) { return nuv::xa::end(m, k, flags); });
}
int xakprepare(NUVXid* xid, int rmid, long) {
    return nuv::xa::onBranch(xid, rmid, [&](auto& m, auto& k) { return nuv::xa::prepare(m, k); });
}
int xakcommit(NUVXid* xid, int rmid, long flags) {
    return nuv::xa::onBranch(xid, rmid, [&](auto& m, auto& k) { return nuv::xa::commit(m, k, flags); });
}
int xakrollback(NUVXid* xid, int rmid, long) {
    return nuv::xa::onBranch(xid, rmid, [&](auto& m, auto& k) { return nuv::xa::rollback(m, k); });
}
// Branches are never completed heuristically, so there is nothing to forget.
int xakforget(NUVXid* xid, int rmid, long) {
    return nuv::xa::onBranch(xid, rmid, [&](auto&, auto&) { return NUV_XAER_NOTA; });
}
int xakrecover(NUVXid* xids, long count, int rmid, long flags) {
    auto m = nuv::xa::find(rmid);
    if (!m) return NUV_XAER_RMFAIL;
    std::lock_guard lk(m->m);
    return nuv::xa::recover(*m, xids, count, flags);
}
// No operation runs asynchronously.
int xakcomplete(int*, int*, int, long) { return NUV_XAER_PROTO; }

NUVEnv* xakEnv(const ntext* dbname) {
    auto m = nuv::xa::findByName(dbname);
    return m ? m->env : nullptr;
}

NUVSvcCtx* xakSvcCtx(const ntext* dbname) {
    auto m = nuv::xa::findByName(dbname);
    return m ? m->svc : nullptr;
}

// Success and "no data" are XA_OK; every other error of the client is a
// failure of the resource manager.
int xaksterr(NUVSvcCtx*, sb4 code) {
    return (code == 0 || code == 1403 || code == 100) ? NUV_XA_OK : NUV_XAER_RMERR;
}

}  // namespace nuv::impl
