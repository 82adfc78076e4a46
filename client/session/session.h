// session.h - the session area's own structures: service contexts, server
// handles, sessions and authentication information, and the user store.
#pragma once

#include "engine/env.h"

#include <nuv/nuv_types.h>

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Authentication information (handle type 9 made by NUVHandleAlloc) and
// session handles (type 9 read from service-context attribute 7) share one
// shape: the credentials and settings are written before a session is got,
// the session's own identity is read afterwards.
struct NUVSession {
    NUVEnv* env = nullptr;
    NUVSvcCtx* svc = nullptr;          // the session's service context; null for auth-info
    std::string user;                  // attribute 22 (environment's text form)
    std::string password;              // attribute 23; wiped as soon as it is used
    std::string driver;                // 424
    std::string connectionClass;       // 425
    ub4 purity = 0;                    // 426
    std::vector<std::string> roles;    // 100
    std::string effectiveUser;         // 416 (environment's text form)
    std::array<ub1, 24> ltxid{};       // 462: 16 bytes session id + 8 bytes commit count
    std::map<std::string, void*> context;  // the session's context store
    ~NUVSession();
};

// The server handle of a session (type 8): the failover registration.
struct NUVServer {
    NUVSvcCtx* svc = nullptr;
    void* failoverFn = nullptr;
    void* failoverCtx = nullptr;
};

// A service context (type 3).  Made by NUVSessionGet with one SQLite
// connection, or bare by NUVHandleAlloc (no database; subscriptions only).
struct NUVSvcCtx {
    NUVEnv* env = nullptr;
    sqlite3* db = nullptr;
    NUVServer* server = nullptr;
    NUVSession* session = nullptr;
    std::string connect;               // what the session was opened on
    std::string storedUser;            // UTF-8, as the database stores it
    bool inTxn = false;
    ub8 commits = 0;
    ub4 stmtCacheSize = 0;             // attribute 176
    void* pool = nullptr;              // the pool state of a pooled session (session/pool.h)
    bool xaBranch = false;             // its transaction belongs to an XA branch
    nuv::ErrorRecord endingRefusal;    // why an ending hook refused the last commit (code 0: none)
    std::recursive_mutex mutex;        // NUVPAcquireMutex / NUVPReleaseMutex
};

namespace nuv::session {

// Opens a database named by a connect string: a file path, `memory:NAME`, or
// either behind the prefix `pooled:`; SQLite's URI form (`file:...`) is
// refused.  With create false a missing file is an error.  Sets WAL mode and full synchronisation for files.  Returns an
// SQLite result code; *msg gets a readable reason on failure.
int openDatabase(const std::string& connect, bool create, sqlite3** db, std::string* msg);
// The name SQLite opens (a path, or a memory database's URI) for a database
// kept beside the one a connect string names: its name with `suffix`
// added.  Empty when the connect string names no database.
std::string companionDatabase(const std::string& connect, const std::string& suffix);
// Opens the regular file `path` kept beside the database file `database`,
// making it when missing with the database's permissions (and, in a
// super-user's process, its owner), as the files the engine makes beside
// a database have.  Returns the descriptor, or -1 with errno set;
// *databaseUnread tells that the database file itself could not be read.
int openBesideDatabase(const std::string& database, const std::string& path, bool* databaseUnread);

// The user store.  Names are compared without ASCII letter case.
int ensureUserTable(sqlite3* db, std::string* msg);
// Hashes the password with Argon2id at the given cost (interactive when 0)
// and inserts or replaces the user.
int putUser(sqlite3* db, const std::string& user, const std::string& password,
            unsigned long long opslimit, std::size_t memlimit, std::string* msg);
// Number of users (0 when the table is missing); -1 on an engine error.
long long userCount(sqlite3* db);
// True when user exists and the password matches; *stored gets the name as
// stored.  An unknown user costs one verification as a known one does.
bool checkUser(sqlite3* db, const std::string& user, const std::string& password,
               std::string* stored);
// Refuses the application's statements on db any access to the client's
// own tables (every name nuv_... but nuv_unnest: users, proxy and directory
// grants, type catalogue, LOB headers and chunks, queues, XA branches) and
// the calls of the client's internal SQL functions.
void protectInternalTables(sqlite3* db);
// While one lives, what this thread prepares or steps is the application's
// SQL and is checked: it covers the prepare of an application text and
// every step of its statements (SQLite prepares a statement again inside a
// step after a schema change, and asks the authorizer again).
struct ApplicationSql {
    ApplicationSql();
    ~ApplicationSql();
    ApplicationSql(const ApplicationSql&) = delete;
    ApplicationSql& operator=(const ApplicationSql&) = delete;
};
// The text of the record that refuses such an access (detail: the engine's
// message).
std::string internalTablesRefusal(const std::string& detail);
// One step of an application statement, inside an ApplicationSql.
int stepApplicationSql(sqlite3_stmt* st);
// While one lives, statements this thread prepares or steps are the
// client's own even inside an ApplicationSql: the client's SQL functions
// that application statements call hold one.
struct ClientAccess {
    ClientAccess();
    ~ClientAccess();
    ClientAccess(const ClientAccess&) = delete;
    ClientAccess& operator=(const ClientAccess&) = delete;
};

// The login of a new session on db: with credentials the user's hash must
// match (*stored gets the name as stored); without, only a database with no
// users opens.  Leaves one record on err that does not say what was wrong.
sword checkLogin(NUVError* err, sqlite3* db, const std::string& user,
                 const std::string& password, bool credentials, std::string* stored);

// Builds the handles of a new session over db (owned by the session from
// here, closed when it ends) and enters them under parent.  auth gives the
// driver name, connection class, purity and roles; user is the name the
// session reports (as stored).  Null on exhaustion (db is then closed).
NUVSvcCtx* makeSession(NUVEnv* env, sqlite3* db, const std::string& connect,
                       const std::string& user, const NUVSession& auth, const void* parent);

// Ends a session: rolls back, tells the other areas, closes the database.
void endSession(NUVSvcCtx* svc);
// Readies a session for another user of its pool: rolls back and tells the
// other areas that the session's work ended (statement caches, temporaries),
// keeping the database open.
void resetSession(NUVSvcCtx* svc);

// Proxy grants: whether user may act for proxy with every role of roles;
// *stored gets the proxy user's name as stored.  False also when proxy is
// not a user of the database.
bool proxyGranted(sqlite3* db, const std::string& user, const std::string& proxy,
                  const std::vector<std::string>& roles, std::string* stored);
// Records (or withdraws) the grant; roles replace the grant's roles.
int grantProxy(sqlite3* db, const std::string& user, const std::string& proxy,
               const std::vector<std::string>& roles, std::string* msg);
int revokeProxy(sqlite3* db, const std::string& user, const std::string& proxy, bool* found,
                std::string* msg);

// Wipes a text that held a secret.
void wipe(std::string& s);

}  // namespace nuv::session
