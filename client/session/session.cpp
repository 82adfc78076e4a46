// session.cpp - sessions over SQLite: getting and releasing them, their
// service contexts, server and session handles, transactions, interruption,
// password changes, version texts and the per-session mutex.
#include "session/session.h"

#include "engine/handles.h"
#include "engine/impl.h"
#include "engine/utf.h"
#include "session/pool.h"
#include "session/session_api.h"

#include <nuv/nuvtest.h>

#include <sodium.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <cstring>
#include <new>
#include <set>
#include <vector>

NUVSession::~NUVSession() {
    if (!password.empty()) sodium_memzero(password.data(), password.size());
}

namespace nuv {
namespace {

struct Registry {
    std::mutex mutex;
    std::set<const NUVSvcCtx*> open;          // service contexts with a database
    std::vector<SessionHook> endHooks;
    std::vector<SessionHook> txnHooks;
    std::vector<SessionHook> rollbackHooks;
    std::vector<CommitHook> commitHooks;
    std::vector<EndingHook> endingHooks;
    std::string effectiveUser;                // test hook: attribute 416 of new sessions
    bool effectiveSet = false;
};

Registry& reg() {
    static Registry* r = new Registry;
    return *r;
}

std::vector<SessionHook> hooksCopy(bool end) {
    std::lock_guard lock(reg().mutex);
    return end ? reg().endHooks : reg().txnHooks;
}

// Runs the hooks told before a transaction ends; the first failure wins.
int runEndingHooks(NUVSvcCtx* svc, bool commit) {
    std::vector<EndingHook> hooks;
    {
        std::lock_guard lock(reg().mutex);
        hooks = reg().endingHooks;
    }
    svc->endingRefusal = ErrorRecord{};
    for (EndingHook h : hooks)
        if (int rc = h(svc, commit, &svc->endingRefusal); rc != SQLITE_OK) return rc;
    return SQLITE_OK;
}

bool isOpen(const NUVSvcCtx* svc) {
    std::lock_guard lock(reg().mutex);
    return reg().open.count(svc) != 0;
}

// A service context that holds a session, or null.
NUVSvcCtx* liveSession(const void* h) {
    auto* svc = as<NUVSvcCtx>(h, Kind::Handle, NUV_HTYPE_SVCCTX);
    return (svc && isOpen(svc)) ? svc : nullptr;
}

// Ends the session of svc: rolls back, tells the other areas, closes the
// database.  Idempotent.
void endSession(NUVSvcCtx* svc) {
    if (!isOpen(svc)) return;
    for (SessionHook h : hooksCopy(true)) h(svc);
    if (svc->db && !sqlite3_get_autocommit(svc->db))
        sqlite3_exec(svc->db, "ROLLBACK", nullptr, nullptr, nullptr);
    {
        std::lock_guard lock(reg().mutex);
        reg().open.erase(svc);
    }
    if (svc->db) sqlite3_close_v2(svc->db);
    svc->db = nullptr;
}

}  // namespace

namespace session {

void endSession(NUVSvcCtx* svc) { nuv::endSession(svc); }

void resetSession(NUVSvcCtx* svc) {
    if (!isOpen(svc)) return;
    for (SessionHook h : hooksCopy(true)) h(svc);
    if (svc->db && !sqlite3_get_autocommit(svc->db))
        sqlite3_exec(svc->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace session

namespace {

void freeSvc(void* p) {
    auto* svc = static_cast<NUVSvcCtx*>(p);
    endSession(svc);
    delete svc;
}
// The service context and session handles NUVHandleAlloc hands out.
constexpr HandleMakeFn makeBareSvc = makePlainHandle<NUVSvcCtx, NUV_HTYPE_SVCCTX, freeSvc>;
constexpr HandleMakeFn makeAuthInfo =
    makePlainHandle<NUVSession, NUV_HTYPE_SESSION, deleteObject<NUVSession>>;

// An SQLite failure as a record: busy and interrupted get their own numbers.
sword sqliteError(const void* err, sqlite3* db, int rc) {
    int code = rc & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return setRecoverableError(err, kResourceBusy);
    if (code == SQLITE_INTERRUPT) return setRecoverableError(err, kOperationCancelled);
    return setError(err, kSqlError, std::string("SQL error: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

std::string textArg(const NUVEnv* env, const ntext* p, ub4 len) {
    return fromEnvText(env, p, len);
}

// Writes text (UTF-8) into buf in the environment's form, zero-terminated
// within size.
void putText(const NUVEnv* env, const std::string& utf8, ntext* buf, ub4 size) {
    if (!buf || size == 0) return;
    std::string t = toEnvText(env, utf8);
    std::size_t term = (env && env->utf16()) ? 2 : 1;
    if (size < term) { buf[0] = 0; return; }
    std::size_t n = std::min<std::size_t>(t.size(), size - term);
    if (term == 2) n &= ~std::size_t{1};
    std::memcpy(buf, t.data(), n);
    std::memset(buf + n, 0, term);
}

std::string versionText() {
    return std::string("kesvesk embedded client 21.0 (SQLite ") + sqlite3_libversion() + ")";
}

void wipe(std::string& s) { session::wipe(s); }

// A password given in the environment's form, as UTF-8, made without
// leaving a copy behind: the UTF-16 units are wiped and the result is
// reserved at its largest size so that it never moves while it grows.
std::string secretText(const NUVEnv* env, const void* bytes, std::size_t len) {
    if (!bytes || len == 0) return {};
    if (!env || !env->utf16()) return std::string(static_cast<const char*>(bytes), len);
    std::u16string units = unitsFromBytes(bytes, len);
    std::string out = utf16ToUtf8(units, units.size() * 3);
    if (!units.empty()) sodium_memzero(units.data(), units.size() * sizeof(char16_t));
    return out;
}

// Cost parameters of an Argon2id hash ("$argon2id$v=19$m=KiB,t=OPS,p=1$..."),
// so that a changed password keeps the cost its user was created with.
bool hashCost(const std::string& hash, unsigned long long* ops, std::size_t* mem) {
    auto m = hash.find("$m=");
    auto t = hash.find(",t=");
    if (m == std::string::npos || t == std::string::npos) return false;
    unsigned long long kib = std::strtoull(hash.c_str() + m + 3, nullptr, 10);
    unsigned long long o = std::strtoull(hash.c_str() + t + 3, nullptr, 10);
    if (kib == 0 || o == 0) return false;
    *ops = o;
    *mem = static_cast<std::size_t>(kib) * 1024;
    return true;
}

}  // namespace

// ---- the user store -------------------------------------------------------

namespace session {
namespace {
// Whether the databases opened from now on wait for each commit to reach
// the disk (synchronous=FULL, always so outside tests); a test hook.
std::atomic<bool> g_flushCommits{true};
}  // namespace

namespace {
// The name SQLite opens for the database a connect string names, with
// `suffix` added to the database's own name (a file beside it, or another
// memory database).  Returns SQLITE_OK, or SQLITE_CANTOPEN with *msg set.
int resolveDatabase(const std::string& connectIn, const std::string& suffix, std::string* path,
                    bool* memory, std::string* msg) {
    std::string connect = connectIn;
    if (connect.rfind("pooled:", 0) == 0) connect = connect.substr(7);
    *memory = connect.rfind("memory:", 0) == 0;
    if (*memory) {
        std::string name = connect.substr(7);
        if (name.empty()) {
            *msg = "a memory database needs a name (memory:NAME)";
            return SQLITE_CANTOPEN;
        }
        // The name travels as a URI path: escape what a URI would read.
        std::string esc;
        for (unsigned char c : name + suffix) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.') esc += static_cast<char>(c);
            else { char b[4]; std::snprintf(b, sizeof b, "%%%02X", c); esc += b; }
        }
        *path = "file:kvmem-" + esc + "?mode=memory&cache=shared";
        return SQLITE_OK;
    }
    if (connect.empty()) {
        *msg = "no database named in the connect string";
        return SQLITE_CANTOPEN;
    }
    // A connect string is a file path or memory:NAME; SQLite's own URI
    // form would let the text choose open options (read-only,
    // immutable, another memory database), so it is not taken.
    if (connect.size() >= 5 && sqlite3_strnicmp(connect.c_str(), "file:", 5) == 0) {
        *msg = "a connect string is a file path or memory:NAME, not a URI";
        return SQLITE_CANTOPEN;
    }
    *path = connect + suffix;
    return SQLITE_OK;
}
}  // namespace

std::string companionDatabase(const std::string& connect, const std::string& suffix) {
    std::string path, msg;
    bool memory = false;
    return resolveDatabase(connect, suffix, &path, &memory, &msg) == SQLITE_OK ? path : std::string();
}

int openBesideDatabase(const std::string& database, const std::string& path, bool* databaseUnread) {
    *databaseUnread = false;
    struct stat db {};
    if (::stat(database.c_str(), &db) != 0) {
        *databaseUnread = true;
        return -1;
    }
    mode_t mode = db.st_mode & 0666;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
        // The umask may have taken permissions away, and a super-user's
        // process makes the file its database owner's. Should either fail,
        // the file still serves this process.
        (void)::fchmod(fd, mode);
        if (::geteuid() == 0) (void)::fchown(fd, db.st_uid, db.st_gid);
        return fd;
    }
    if (errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        errno = EINVAL;
    }
    return fd;
}

int openDatabase(const std::string& connectIn, bool create, sqlite3** db, std::string* msg) {
    *db = nullptr;
    // A connection is used by one thread at a time (a session's calls, or
    // a watch under the registry's lock), so SQLite's own per-call locking
    // of the connection is left out; connections that share a memory
    // database's cache still lock it between them.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    std::string path;
    bool memory = false;
    if (int rc = resolveDatabase(connectIn, "", &path, &memory, msg)) return rc;
    if (memory) flags |= SQLITE_OPEN_URI | SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(path.c_str(), db, flags, nullptr);
    if (rc != SQLITE_OK) {
        *msg = *db ? sqlite3_errmsg(*db) : sqlite3_errstr(rc);
        sqlite3_close_v2(*db);
        *db = nullptr;
        return rc;
    }
    sqlite3_extended_result_codes(*db, 1);
    sqlite3_busy_timeout(*db, 5000);
    if (!memory) {
        // Reading the journal mode proves the file is a database we can use.
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(*db, "PRAGMA journal_mode=WAL", -1, &st, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) rc = SQLITE_OK;
        sqlite3_finalize(st);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(*db, g_flushCommits ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL",
                              nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            *msg = sqlite3_errmsg(*db);
            sqlite3_close_v2(*db);
            *db = nullptr;
            return rc;
        }
    }
    return SQLITE_OK;
}

void wipe(std::string& s) {
    if (!s.empty()) sodium_memzero(s.data(), s.size());
    s.clear();
}

sword checkLogin(NUVError* err, sqlite3* db, const std::string& user,
                 const std::string& password, bool credentials, std::string* stored) {
    bool ok;
    if (credentials) {
        ok = checkUser(db, user, password, stored);
    } else {
        long long n = userCount(db);
        if (n < 0) return nuv::sqliteError(err, db, sqlite3_errcode(db));
        ok = n == 0;
    }
    return ok ? NUV_SUCCESS : nuv::setError(err, nuv::kInvalidLogin);
}

NUVSvcCtx* makeSession(NUVEnv* env, sqlite3* db, const std::string& connect,
                       const std::string& user, const NUVSession& auth, const void* parent) {
    protectInternalTables(db);
    auto* svc = new (std::nothrow) NUVSvcCtx;
    auto* srv = new (std::nothrow) NUVServer;
    auto* ses = new (std::nothrow) NUVSession;
    if (!svc || !srv || !ses) {
        delete svc;
        delete srv;
        delete ses;
        sqlite3_close_v2(db);
        return nullptr;
    }
    svc->env = env;
    svc->db = db;
    svc->server = srv;
    svc->session = ses;
    svc->connect = connect;
    svc->storedUser = user;
    srv->svc = svc;
    ses->env = env;
    ses->svc = svc;
    ses->user = nuv::toEnvText(env, user);
    ses->driver = auth.driver;
    ses->connectionClass = auth.connectionClass;
    ses->purity = auth.purity;
    ses->roles = auth.roles;
    randombytes_buf(ses->ltxid.data(), 16);
    {
        std::lock_guard lock(nuv::reg().mutex);
        if (nuv::reg().effectiveSet) ses->effectiveUser = nuv::toEnvText(env, nuv::reg().effectiveUser);
        nuv::reg().open.insert(svc);
    }
    nuv::registerObject(svc, nuv::Kind::Handle, NUV_HTYPE_SVCCTX, env, parent, nuv::freeSvc);
    nuv::registerObject(srv, nuv::Kind::Handle, NUV_HTYPE_SERVER, env, svc, nuv::deleteObject<NUVServer>);
    nuv::registerObject(ses, nuv::Kind::Handle, NUV_HTYPE_SESSION, env, svc, nuv::deleteObject<NUVSession>);
    return svc;
}

int ensureUserTable(sqlite3* db, std::string* msg) {
    ClientAccess access;
    int rc = sqlite3_exec(db,
                          "CREATE TABLE IF NOT EXISTS nuv_users("
                          "name TEXT PRIMARY KEY COLLATE NOCASE, hash TEXT NOT NULL)",
                          nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) *msg = sqlite3_errmsg(db);
    return rc;
}

bool tableExists(sqlite3* db) {
    ClientAccess access;
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='nuv_users'",
                           -1, &st, nullptr) == SQLITE_OK)
        found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

int putUser(sqlite3* db, const std::string& user, const std::string& password,
            unsigned long long opslimit, std::size_t memlimit, std::string* msg) {
    ClientAccess access;
    if (sodium_init() < 0) { *msg = "password hashing is not available"; return SQLITE_ERROR; }
    char hash[crypto_pwhash_STRBYTES];
    if (opslimit == 0) {
        opslimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
        memlimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    }
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), opslimit, memlimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        *msg = "out of memory while hashing the password";
        return SQLITE_NOMEM;
    }
    int rc = ensureUserTable(db, msg);
    if (rc != SQLITE_OK) return rc;
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, "INSERT INTO nuv_users(name, hash) VALUES(?1, ?2) "
                                "ON CONFLICT(name) DO UPDATE SET hash = excluded.hash",
                            -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, user.data(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, hash, -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) *msg = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return rc;
}

long long userCount(sqlite3* db) {
    ClientAccess access;
    if (!tableExists(db)) return 0;
    sqlite3_stmt* st = nullptr;
    long long n = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM nuv_users", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

namespace {

std::atomic<unsigned long> g_verifications{0};

// The text of a column, or empty for NULL, a blob or no row.
std::string columnText(sqlite3_stmt* st, int col) {
    if (sqlite3_column_type(st, col) != SQLITE_TEXT) return {};
    const unsigned char* p = sqlite3_column_text(st, col);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(st, col))
             : std::string();
}

// The stored hash and name of a user; false when there is none or its row
// holds no usable hash.
bool lookupUser(sqlite3* db, const std::string& user, std::string* hash, std::string* stored) {
    ClientAccess access;
    if (!tableExists(db)) return false;
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT name, hash FROM nuv_users WHERE name = ?1", -1, &st,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, user.data(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            *hash = columnText(st, 1);
            found = !hash->empty();
            if (found && stored) *stored = columnText(st, 0);
        }
    }
    sqlite3_finalize(st);
    return found;
}

// A hash of a random password at the cost of the database's users (its
// first user's), so that refusing an unknown user costs what refusing a
// wrong password costs.  Made once per cost and kept.
std::string dummyHash(sqlite3* db) {
    ClientAccess access;
    unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    std::size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT hash FROM nuv_users LIMIT 1", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        hashCost(columnText(st, 0), &ops, &mem);
    sqlite3_finalize(st);
    static std::mutex mutex;
    static auto* made = new std::map<std::pair<unsigned long long, std::size_t>, std::string>;
    std::lock_guard lock(mutex);
    std::string& h = (*made)[{ops, mem}];
    if (h.empty()) {
        unsigned char random[32];
        randombytes_buf(random, sizeof random);
        char out[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str_alg(out, reinterpret_cast<const char*>(random), sizeof random, ops,
                                  mem, crypto_pwhash_ALG_ARGON2ID13) == 0)
            h = out;
        sodium_memzero(random, sizeof random);
    }
    return h;
}

// Checks a password against a user's stored hash; an unknown user is
// checked against a dummy hash of the same cost and always refused.
bool verify(sqlite3* db, const std::string& user, const std::string& password,
            std::string* stored, std::string* hashOut) {
    if (sodium_init() < 0) return false;
    std::string hash;
    bool known = lookupUser(db, user, &hash, stored);
    if (!known) hash = dummyHash(db);
    ++g_verifications;
    bool match = !hash.empty() &&
                 crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    if (hashOut) *hashOut = hash;
    return known && match;
}

// Application statements never reach the client's own tables: reading the
// users would show the hashes, writing users, proxy or directory grants
// would give rights, and writing the type catalogue, the LOB headers and
// chunks or the queue tables would break what the client keeps there.  Every
// table, index, view and trigger named nuv_... is the client's.  Statements
// are checked while an ApplicationSql lives (the application's texts being
// prepared and stepped); a ClientAccess inside it (a function of the
// client's called by such a statement) and the bodies of the client's
// triggers reach them.  nuv_unnest is the one such name statements use: the
// table the client puts in place of TABLE(expr).
thread_local int t_applicationSql = 0;
thread_local int t_clientAccess = 0;
// The table the statement being checked drops, whose triggers go with it.
thread_local std::string t_droppedTable;

bool isInternalName(const char* name) {
    return name && sqlite3_strnicmp(name, "nuv_", 4) == 0 && sqlite3_stricmp(name, "nuv_unnest") != 0;
}

int guardInternalTables(void*, int action, const char* a, const char* b, const char*, const char* inner) {
    if (t_applicationSql == 0 || t_clientAccess > 0) return SQLITE_OK;
    // The body of one of the client's triggers (an application cannot make
    // a trigger or view of such a name).
    if (isInternalName(inner)) return SQLITE_OK;
    if (action == SQLITE_DROP_TABLE || action == SQLITE_DROP_TEMP_TABLE) t_droppedTable = a ? a : "";
    switch (action) {
    case SQLITE_READ: case SQLITE_UPDATE: case SQLITE_INSERT: case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE: case SQLITE_CREATE_TEMP_TABLE: case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:  // a table of the same name would stand in for the real one
    case SQLITE_DROP_TABLE: case SQLITE_DROP_TEMP_TABLE: case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW: case SQLITE_ALTER_TABLE: case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX: case SQLITE_DROP_INDEX: case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_CREATE_TRIGGER: case SQLITE_CREATE_TEMP_TRIGGER: case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE: case SQLITE_ANALYZE:
        return isInternalName(a) || isInternalName(b) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_DROP_TRIGGER: case SQLITE_DROP_TEMP_TRIGGER:
        // Dropping an application table drops the client's triggers on it
        // (the engine asks for each right after the table); a trigger of
        // the client's dropped by name is refused.
        if (isInternalName(b)) return SQLITE_DENY;
        return isInternalName(a) && (!b || sqlite3_stricmp(t_droppedTable.c_str(), b) != 0) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_FUNCTION:
        // The functions the client's triggers call (nuv_lob_adopt, ...),
        // and fts3_tokenizer, which gives out the address of a tokenizer
        // and with two arguments installs one from an address it is given.
        if (b && sqlite3_stricmp(b, "fts3_tokenizer") == 0) return SQLITE_DENY;
        return isInternalName(b) && sqlite3_stricmp(b, "nuv_ref") != 0 ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_PRAGMA:
        // The schema itself stays as SQLite keeps it.
        return a && sqlite3_stricmp(a, "writable_schema") == 0 ? SQLITE_DENY : SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

}  // namespace

bool checkUser(sqlite3* db, const std::string& user, const std::string& password,
               std::string* stored) {
    return verify(db, user, password, stored, nullptr);
}

void protectInternalTables(sqlite3* db) {
    sqlite3_set_authorizer(db, guardInternalTables, nullptr);
}

ClientAccess::ClientAccess() { ++t_clientAccess; }
ClientAccess::~ClientAccess() { --t_clientAccess; }
ApplicationSql::ApplicationSql() {
    ++t_applicationSql;
    t_droppedTable.clear();
}
ApplicationSql::~ApplicationSql() { --t_applicationSql; }
std::string internalTablesRefusal(const std::string& detail) {
    return "insufficient privileges: the client's own tables and functions (nuv_...) and functions that "
           "reach the process's memory are out of reach of application statements (" + detail + ")";
}
int stepApplicationSql(sqlite3_stmt* st) {
    ApplicationSql application;
    return sqlite3_step(st);
}

}  // namespace session

// ---- the interface of the other areas --------------------------------------

sqlite3* sessionDb(const NUVSvcCtx* svc) {
    std::lock_guard lock(reg().mutex);
    return reg().open.count(svc) ? svc->db : nullptr;
}
NUVEnv* sessionEnv(const NUVSvcCtx* svc) {
    return isLive(svc, Kind::Handle, NUV_HTYPE_SVCCTX) ? svc->env : nullptr;
}
const char* sessionUser(const NUVSvcCtx* svc) {
    return isLive(svc, Kind::Handle, NUV_HTYPE_SVCCTX) ? svc->storedUser.c_str() : "";
}
ub4 sessionStatementCacheSize(const NUVSvcCtx* svc) {
    return isLive(svc, Kind::Handle, NUV_HTYPE_SVCCTX) ? svc->stmtCacheSize : 0;
}
int sessionBegin(NUVSvcCtx* svc) {
    sqlite3* db = sessionDb(svc);
    if (!db) return SQLITE_MISUSE;
    if (!sqlite3_get_autocommit(db)) return SQLITE_OK;
    return sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
}
bool sessionInTransaction(const NUVSvcCtx* svc) {
    sqlite3* db = sessionDb(svc);
    return db && !sqlite3_get_autocommit(db);
}
int sessionCommit(NUVSvcCtx* svc) {
    sqlite3* db = sessionDb(svc);
    if (!db) return SQLITE_MISUSE;
    if (int rc = runEndingHooks(svc, true); rc != SQLITE_OK) return rc;
    if (sqlite3_get_autocommit(db)) return SQLITE_OK;
    int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    ++svc->commits;
    if (svc->session) std::memcpy(svc->session->ltxid.data() + 16, &svc->commits, 8);
    for (SessionHook h : hooksCopy(false)) h(svc);
    return SQLITE_OK;
}
sword commitFailed(const void* err, NUVSvcCtx* svc, int rc,
                   sword (*report)(const void* err, sqlite3* db, int rc)) {
    if (svc && svc->endingRefusal.code)
        return setError(err, svc->endingRefusal.code, svc->endingRefusal.text);
    return report(err, sessionDb(svc), rc);
}
int sessionRollback(NUVSvcCtx* svc) {
    sqlite3* db = sessionDb(svc);
    if (!db) return SQLITE_MISUSE;
    (void)runEndingHooks(svc, false);
    if (sqlite3_get_autocommit(db)) return SQLITE_OK;
    int rc = sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    std::vector<SessionHook> rollbackHooks;
    {
        std::lock_guard lock(reg().mutex);
        rollbackHooks = reg().rollbackHooks;
    }
    for (SessionHook h : rollbackHooks) h(svc);
    for (SessionHook h : hooksCopy(false)) h(svc);
    return SQLITE_OK;
}
void onSessionEnd(SessionHook hook) {
    std::lock_guard lock(reg().mutex);
    reg().endHooks.push_back(hook);
}
void onTransactionEnding(EndingHook hook) {
    std::lock_guard lock(reg().mutex);
    reg().endingHooks.push_back(hook);
}
void onTransactionEnd(SessionHook hook) {
    std::lock_guard lock(reg().mutex);
    reg().txnHooks.push_back(hook);
}
void onRollback(SessionHook hook) {
    std::lock_guard lock(reg().mutex);
    reg().rollbackHooks.push_back(hook);
}
void onBeforeCommit(CommitHook hook) {
    std::lock_guard lock(reg().mutex);
    reg().commitHooks.push_back(hook);
}
sword beforeCommit(NUVSvcCtx* svc, NUVError* err) {
    std::vector<CommitHook> hooks;
    {
        std::lock_guard lock(reg().mutex);
        hooks = reg().commitHooks;
    }
    for (CommitHook h : hooks)
        if (sword st = h(svc, err); st != NUV_SUCCESS) return st;
    return NUV_SUCCESS;
}

// ---- attributes --------------------------------------------------------------

namespace {

sword putTextPtr(void* out, ub4* sizep, const std::string& s) {
    if (!out) return NUV_ERROR;
    *static_cast<const void**>(out) = s.empty() ? nullptr : s.data();
    if (sizep) *sizep = static_cast<ub4>(s.size());
    return NUV_SUCCESS;
}

sword badAttr(const void* err, const void* h, ub4 attr, const char* what) {
    return setError(err ? err : h, kInvalidAttribute,
                    "attribute " + std::to_string(attr) + " is not valid for " + what);
}

sword svcAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* svc = static_cast<const NUVSvcCtx*>(h);
    switch (attr) {
    case NUV_ATTR_SERVER: return putScalar(out, sizep, static_cast<void*>(svc->server));
    case NUV_ATTR_SESSION: return putScalar(out, sizep, static_cast<void*>(svc->session));
    case NUV_ATTR_STMT_CACHE_SIZE: return putScalar(out, sizep, svc->stmtCacheSize);
    default: return badAttr(err, h, attr, "a service context");
    }
}

sword svcAttrSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* svc = static_cast<NUVSvcCtx*>(h);
    switch (attr) {
    case NUV_ATTR_STMT_CACHE_SIZE:
        svc->stmtCacheSize = value ? *static_cast<ub4*>(value) : 0;
        return NUV_SUCCESS;
    default: return badAttr(err, h, attr, "a service context");
    }
}

sword sessionAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* s = static_cast<const NUVSession*>(h);
    switch (attr) {
    case NUV_ATTR_USERNAME: return putTextPtr(out, sizep, s->user);
    case NUV_ATTR_EFFECTIVE_USER: return putTextPtr(out, sizep, s->effectiveUser);
    case NUV_ATTR_DRIVER_NAME: return putTextPtr(out, sizep, s->driver);
    case NUV_ATTR_CONNECTION_CLASS: return putTextPtr(out, sizep, s->connectionClass);
    case NUV_ATTR_PURITY: return putScalar(out, sizep, s->purity);
    case NUV_ATTR_LTXID:
        if (!out) return NUV_ERROR;
        if (!s->svc) {
            *static_cast<const void**>(out) = nullptr;
            if (sizep) *sizep = 0;
            return NUV_SUCCESS;
        }
        *static_cast<const void**>(out) = s->ltxid.data();
        if (sizep) *sizep = static_cast<ub4>(s->ltxid.size());
        return NUV_SUCCESS;
    default: return badAttr(err, h, attr, "a session");
    }
}

sword sessionAttrSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* s = static_cast<NUVSession*>(h);
    auto text = [&](std::string& slot) {
        wipe(slot);
        if (value && size) slot.assign(static_cast<const char*>(value), size);
        return NUV_SUCCESS;
    };
    switch (attr) {
    case NUV_ATTR_USERNAME: return text(s->user);
    case NUV_ATTR_PASSWORD: return text(s->password);
    case NUV_ATTR_DRIVER_NAME: return text(s->driver);
    case NUV_ATTR_CONNECTION_CLASS: return text(s->connectionClass);
    case NUV_ATTR_PURITY:
        s->purity = value ? *static_cast<ub4*>(value) : 0;
        return NUV_SUCCESS;
    case NUV_ATTR_INITIAL_ROLES: {
        s->roles.clear();
        auto** names = static_cast<char**>(value);
        for (ub4 i = 0; names && i < size; ++i)
            if (names[i]) s->roles.emplace_back(names[i]);
        return NUV_SUCCESS;
    }
    default: return badAttr(err, h, attr, "a session");
    }
}

sword serverAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    return badAttr(err, h, attr, "a server handle");
}

sword serverAttrSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* srv = static_cast<NUVServer*>(h);
    if (attr != NUV_ATTR_FAILOVER_CALLBACK) return badAttr(err, h, attr, "a server handle");
    // The failover registration: a record {function, context} copied whole.
    void* rec[2] = {nullptr, nullptr};
    if (value) std::memcpy(rec, value, sizeof rec);
    srv->failoverFn = rec[0];
    srv->failoverCtx = rec[1];
    return NUV_SUCCESS;
}

struct Registrar {
    Registrar() {
        registerHandleType(NUV_HTYPE_SVCCTX, makeBareSvc);
        registerHandleType(NUV_HTYPE_SESSION, makeAuthInfo);
        registerAttrHandlers(NUV_HTYPE_SVCCTX, svcAttrGet, svcAttrSet);
        registerAttrHandlers(NUV_HTYPE_SESSION, sessionAttrGet, sessionAttrSet);
        registerAttrHandlers(NUV_HTYPE_SERVER, serverAttrGet, serverAttrSet);
    }
} g_registrar;

bool knownMode(ub4 mode) {
    ub4 m = mode & ~NUV_SESSGET_SPOOL_MATCHANY;
    switch (m) {
    case 0: case NUV_SESSGET_NOCRED:                                      // direct
    case NUV_SESSGET_CPOOL: case NUV_SESSGET_CPOOL | NUV_SESSGET_NOCRED:  // connection pool
    case NUV_SESSGET_SPOOL: case NUV_SESSGET_SPOOL | NUV_SESSGET_NOCRED:  // session pool
        return (mode & NUV_SESSGET_SPOOL_MATCHANY) == 0 || (m & NUV_SESSGET_SPOOL);
    default: return false;
    }
}

}  // namespace
}  // namespace nuv

// ---- entry points -------------------------------------------------------------

namespace nuv::impl {

// Opens a session on the database that dbname names (a file path or
// memory:NAME) for the user and password of authinfo, checked against the
// database's users (with no user, or NUV_SESSGET_NOCRED, only a database
// without users opens); *svcp is its new service context, with server and
// session handles.  The password is wiped from authinfo.  Returns 0; -1 on
// err with 3148 (proxy sessions), 40027 (an unknown mode), 40030 (the
// database cannot be opened), 40005 (refused login, one answer whatever was
// wrong) or 40028; -2 when env, err or authinfo is not live, authinfo already
// belongs to a session, or svcp is null.
sword NUVSessionGet(NUVEnv* env, NUVError* err, NUVSvcCtx** svcp, NUVSession* authinfo,
                    const ntext* dbname, ub4 dblen, const ntext* tag, ub4 taglen, ntext** rettag,
                    ub4* rettaglen, ub1* found, ub4 mode) {
    if (!nuv::isLive(env, nuv::Kind::Handle, NUV_HTYPE_ENV) ||
        !nuv::isLive(err, nuv::Kind::Handle, NUV_HTYPE_ERROR) || !svcp)
        return NUV_INVALID_HANDLE;
    *svcp = nullptr;
    if (rettag) *rettag = nullptr;
    if (rettaglen) *rettaglen = 0;
    if (found) *found = 0;
    auto* auth = nuv::as<NUVSession>(authinfo, nuv::Kind::Handle, NUV_HTYPE_SESSION);
    if (!auth || auth->svc) return NUV_INVALID_HANDLE;
    if (mode & (NUV_SESSGET_SPOOL | NUV_SESSGET_CPOOL))
        return nuv::pool::sessionGet(env, err, svcp, auth, dbname, dblen, tag, taglen, rettag,
                                     rettaglen, mode);
    if (mode & NUV_SESSGET_CREDPROXY)
        return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT,
                             "a proxy session is got through a pool");
    if (!nuv::knownMode(mode))
        return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT,
                             "session mode " + std::to_string(mode) + " is not valid");

    std::string connect = nuv::textArg(env, dbname, dblen);
    sqlite3* db = nullptr;
    std::string msg;
    int rc = nuv::session::openDatabase(connect, false, &db, &msg);
    if (rc != SQLITE_OK) {
        nuv::wipe(auth->password);
        return nuv::setError(err, nuv::kDatabaseNotFound,
                             "database cannot be opened: " + connect + ": " + msg);
    }

    std::string user = nuv::fromEnvText(env, auth->user.data(), auth->user.size());
    std::string password = nuv::secretText(env, auth->password.data(), auth->password.size());
    nuv::wipe(auth->password);
    bool credentials = !user.empty() && !(mode & NUV_SESSGET_NOCRED);
    std::string stored;
    sword st = nuv::session::checkLogin(err, db, user, password, credentials, &stored);
    nuv::wipe(password);
    if (st != NUV_SUCCESS) {
        sqlite3_close_v2(db);
        return st;
    }
    NUVSvcCtx* svc = nuv::session::makeSession(env, db, connect, stored, *auth, env);
    if (!svc) return nuv::setError(err, nuv::kOutOfMemory);
    *svcp = svc;
    return NUV_SUCCESS;
}

// Ends the session of svc (every mode: there is no pool to keep it in): its
// transaction is rolled back, its statements and handles freed.  Returns 0;
// -1 with 40027 on err (or the environment) for a mode above 2; -2 when svc
// is not a live session.
sword NUVSessionRelease(NUVSvcCtx* svc, NUVError* err, const ntext* tag, ub4 taglen, ub4 mode) {
    NUVSvcCtx* s = nuv::liveSession(svc);
    if (!s) return NUV_INVALID_HANDLE;
    if (mode > NUV_SESSRLS_MAX_MODE)
        return nuv::setError(err ? (const void*)err : s->env, NUV_ERR_INVALID_ARGUMENT,
                             "release mode " + std::to_string(mode) + " is not valid");
    if (s->pool) return nuv::pool::sessionRelease(s, err, tag, taglen, mode);
    nuv::endSession(s);
    nuv::releaseTree(s);
    return NUV_SUCCESS;
}

}  // namespace nuv::impl

namespace nuv {
// Commit and rollback of a session whose transaction belongs to an XA
// branch are the transaction manager's.
sword refuseInXaBranch(NUVError* err) {
    return setError(err, kXaProtocol,
                    "XA protocol error: the session's work belongs to an XA branch; "
                    "its transaction manager ends it");
}
}  // namespace nuv

namespace nuv::impl {

// Commits the session's transaction.  Returns 0; -1 with the SQLite record on
// err; -2 when svc is not a live session or err not an error handle.
sword NUVTransCommit(NUVSvcCtx* svc, NUVError* err, ub4 flags) {
    NUVSvcCtx* s = nuv::liveSession(svc);
    if (!s || !nuv::isLive(err, nuv::Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    if (s->xaBranch) return nuv::refuseInXaBranch(err);
    if (sword st = nuv::beforeCommit(s, err); st != NUV_SUCCESS) return st;
    int rc = nuv::sessionCommit(s);
    return rc == SQLITE_OK ? NUV_SUCCESS : nuv::commitFailed(err, s, rc, nuv::sqliteError);
}

// Rolls back the session's transaction.  Returns 0; -1 with the SQLite record
// on err; -2 when svc is not a live session or err not an error handle.
sword NUVTransRollback(NUVSvcCtx* svc, NUVError* err, ub4 flags) {
    NUVSvcCtx* s = nuv::liveSession(svc);
    if (!s || !nuv::isLive(err, nuv::Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    if (s->xaBranch) return nuv::refuseInXaBranch(err);
    int rc = nuv::sessionRollback(s);
    return rc == SQLITE_OK ? NUV_SUCCESS : nuv::sqliteError(err, s->db, rc);
}

// Interrupts the statement running on the session (it fails with 40008).
// Returns 0, or -2 when svc is not a live session.
sword NUVBreak(void* svc, NUVError* err) {
    NUVSvcCtx* s = nuv::liveSession(svc);
    if (!s) return NUV_INVALID_HANDLE;
    sqlite3_interrupt(s->db);
    return NUV_SUCCESS;
}

// Changes the password of user after checking the old one, on a connection
// of its own so that the change is committed at once.  Returns 0; -1 on err
// with 40027 (an empty new password), 40030, 40005 (unknown user or wrong
// old password) or an SQLite record; -2 when svc is not a live session or
// err not an error handle.  Both passwords are wiped.
sword NUVPasswordChange(NUVSvcCtx* svc, NUVError* err, const ntext* user, ub4 userlen,
                        const ntext* oldpw, ub4 oldlen, const ntext* newpw, ub4 newlen, ub4 mode) {
    NUVSvcCtx* s = nuv::liveSession(svc);
    if (!s || !nuv::isLive(err, nuv::Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    std::string u = nuv::textArg(s->env, user, userlen);
    std::string o = nuv::secretText(s->env, oldpw, oldlen);
    std::string n = nuv::secretText(s->env, newpw, newlen);
    struct Wipe {
        std::string& a; std::string& b;
        ~Wipe() { nuv::wipe(a); nuv::wipe(b); }
    } wipeOnExit{o, n};
    if (n.empty())
        return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "the new password must not be empty");
    // A connection of its own, so that the change is committed at once and
    // is not part of the session's transaction.
    sqlite3* db = nullptr;
    std::string msg;
    int rc = nuv::session::openDatabase(s->connect, false, &db, &msg);
    if (rc != SQLITE_OK)
        return nuv::setError(err, nuv::kDatabaseNotFound, "database cannot be opened: " + msg);
    std::string hash, stored;
    if (!nuv::session::verify(db, u, o, &stored, &hash)) {
        sqlite3_close_v2(db);
        return nuv::setError(err, nuv::kInvalidLogin);
    }
    unsigned long long ops = 0;
    std::size_t mem = 0;
    nuv::hashCost(hash, &ops, &mem);
    rc = nuv::session::putUser(db, stored, n, ops, mem, &msg);
    sword st = rc == SQLITE_OK ? NUV_SUCCESS : nuv::sqliteError(err, db, rc);
    sqlite3_close_v2(db);
    return st;
}

// Writes the version text of the engine into buf (zero-terminated within
// size, in the environment's form).  Returns 0; -1 with 40027 on err when no
// buffer is given; -2 when h is not a service context or server handle of
// htype.
sword NUVServerVersion(void* h, NUVError* err, ntext* buf, ub4 size, ub1 htype) {
    NUVEnv* env = nuv::envOf(h);
    nuv::Entry e;
    if (!nuv::lookup(h, &e) || e.kind != nuv::Kind::Handle ||
        (e.type != NUV_HTYPE_SVCCTX && e.type != NUV_HTYPE_SERVER) || e.type != htype)
        return NUV_INVALID_HANDLE;
    if (!buf || size == 0) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "no buffer for the version text");
    nuv::putText(env, nuv::versionText(), buf, size);
    return NUV_SUCCESS;
}

// NUVServerVersion, and *release = the release number (21 in the top byte).
sword NUVServerRelease2(void* h, NUVError* err, ntext* buf, ub4 size, ub1 htype, ub4* release,
                        ub4 mode) {
    sword st = nuv::impl::NUVServerVersion(h, err, buf, size, htype);
    if (st == NUV_SUCCESS && release) *release = 21u << 24;
    return st;
}

// *flag 1 when the connect string names a pooled server (the "pooled:"
// prefix), else 0.  Returns 0, or -1 when flag is null.
sword NUVPIsConnStrPooled(const ntext* name, ub4 len, ub4* flag) {
    if (!flag) return NUV_ERROR;
    *flag = 0;
    if (!name) return NUV_SUCCESS;
    static const char kPrefix[] = "pooled:";
    *flag = len >= 7 && std::memcmp(name, kPrefix, 7) == 0 ? 1 : 0;
    return NUV_SUCCESS;
}

// Takes the service context's mutex (recursive calls block).  Returns 0, or
// -2 when svc is not a service context.
sword NUVPAcquireMutex(NUVSvcCtx* svc) {
    auto* s = nuv::as<NUVSvcCtx>(svc, nuv::Kind::Handle, NUV_HTYPE_SVCCTX);
    if (!s) return NUV_INVALID_HANDLE;
    s->mutex.lock();
    return NUV_SUCCESS;
}

// Gives back the service context's mutex.  Returns 0, or -2 when svc is not a
// service context.
sword NUVPReleaseMutex(NUVSvcCtx* svc) {
    auto* s = nuv::as<NUVSvcCtx>(svc, nuv::Kind::Handle, NUV_HTYPE_SVCCTX);
    if (!s) return NUV_INVALID_HANDLE;
    s->mutex.unlock();
    return NUV_SUCCESS;
}

}  // namespace nuv::impl

// ---- test hooks ---------------------------------------------------------------

extern "C" {

NUVTEST_API void nuvtest_session_effective_user(const char* name) {
    std::lock_guard lock(nuv::reg().mutex);
    nuv::reg().effectiveSet = name != nullptr;
    nuv::reg().effectiveUser = name ? name : "";
}

NUVTEST_API void nuvtest_session_flush_commits(int on) {
    nuv::session::g_flushCommits = on != 0;
}

NUVTEST_API unsigned long nuvtest_password_verifications(void) {
    return nuv::session::g_verifications.load();
}

NUVTEST_API void nuvtest_client_access(int on) {
    nuv::session::t_clientAccess += on ? 1 : -1;
}

NUVTEST_API int nuvtest_fire_failover(NUVSvcCtx* svc, ub4 type, ub4 event, sb4* result) {
    NUVSvcCtx* s = nuv::liveSession(svc);
    if (!s || !s->server || !s->server->failoverFn) return -1;
    using Fn = sb4 (*)(void*, void*, void*, ub4, ub4);
    sb4 r = reinterpret_cast<Fn>(s->server->failoverFn)(s, s->env, s->server->failoverCtx, type, event);
    if (result) *result = r;
    return 0;
}

}  // extern "C"

extern "C" NUVTEST_API int nuvtest_session_exec(NUVSvcCtx* svc, const char* sql) {
    sqlite3* db = nuv::sessionDb(svc);
    if (!db || !sql) return SQLITE_MISUSE;
    int rc = nuv::sessionBegin(svc);
    if (rc != SQLITE_OK) return rc;
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}
