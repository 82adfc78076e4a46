// proxy.cpp - the proxy grants of a database: which user may open sessions
// acting for which other user, and with which roles.
//
// Two tables beside the user store: nuv_proxy_grants(user, proxy) and
// nuv_proxy_roles(user, proxy, role).  Names compare without ASCII case, as
// user names do.  Only nuvadmin writes them.
#include "session/session.h"

#include <sqlite3.h>

namespace nuv::session {
namespace {

// Both tables declare their columns COLLATE NOCASE, so lookups and the primary keys ignore ASCII
// case: a grant of bob to app and one of BOB to APP are the same row. IF NOT EXISTS makes repeated
// calls harmless.
int ensureTables(sqlite3* db, std::string* msg) {
    ClientAccess access;
    int rc = sqlite3_exec(db,
                          "CREATE TABLE IF NOT EXISTS nuv_proxy_grants("
                          "user TEXT NOT NULL COLLATE NOCASE, proxy TEXT NOT NULL COLLATE NOCASE, "
                          "PRIMARY KEY(user, proxy));"
                          "CREATE TABLE IF NOT EXISTS nuv_proxy_roles("
                          "user TEXT NOT NULL COLLATE NOCASE, proxy TEXT NOT NULL COLLATE NOCASE, "
                          "role TEXT NOT NULL COLLATE NOCASE, PRIMARY KEY(user, proxy, role))",
                          nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK && msg) *msg = sqlite3_errmsg(db);
    return rc;
}

// Runs one statement with text binds; SQLITE_ROW when it gave a row.
int run(sqlite3* db, const char* sql, std::initializer_list<const std::string*> binds,
        std::string* firstColumn = nullptr) {
    ClientAccess access;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    // A failed prepare leaves no statement behind, so there is nothing to finalize on this path.
    if (rc != SQLITE_OK) return rc;
    int i = 1;
    // SQLite numbers parameters from 1, so the order of the list must match ?1, ?2 and so on in
    // the SQL.
    for (const std::string* b : binds)
        sqlite3_bind_text(st, i++, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW && firstColumn) {
        // The text belongs to the statement and must be copied out before the finalize below; a
        // NULL column becomes an empty string.
        const unsigned char* t = sqlite3_column_text(st, 0);
        *firstColumn = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(st);
    return rc;
}

bool hasTables(sqlite3* db) {
    std::string name = "nuv_proxy_grants";
    return run(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1", {&name}) ==
           SQLITE_ROW;
}

}  // namespace

// Every requested role must be listed for this user and proxy: with roles a and b granted, asking
// for a passes and asking for a and c fails. An empty list needs the grant alone. Any SQLite error
// also counts as a refusal, since only SQLITE_ROW passes.
bool proxyGranted(sqlite3* db, const std::string& user, const std::string& proxy,
                  const std::vector<std::string>& roles, std::string* stored) {
    if (user.empty() || proxy.empty() || !hasTables(db)) return false;
    if (run(db, "SELECT 1 FROM nuv_proxy_grants WHERE user=?1 AND proxy=?2", {&user, &proxy}) !=
        SQLITE_ROW)
        return false;
    for (const std::string& role : roles)
        if (run(db, "SELECT 1 FROM nuv_proxy_roles WHERE user=?1 AND proxy=?2 AND role=?3",
                {&user, &proxy, &role}) != SQLITE_ROW)
            return false;
    // The proxy user must be a user of the database; the session reports
    // the name as stored.
    return run(db, "SELECT name FROM nuv_users WHERE name=?1", {&proxy}, stored) == SQLITE_ROW;
}

int grantProxy(sqlite3* db, const std::string& user, const std::string& proxy,
               const std::vector<std::string>& roles, std::string* msg) {
    int rc = ensureTables(db, msg);
    if (rc != SQLITE_OK) return rc;
    // IMMEDIATE takes the write lock at once, so another writer is met here and not halfway
    // through the changes.
    rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // After the first failure the remaining steps do nothing, and rc keeps that first error for
    // the caller.
    auto step = [&](const char* sql, std::initializer_list<const std::string*> b) {
        if (rc != SQLITE_OK) return;
        int r = run(db, sql, b);
        rc = (r == SQLITE_DONE || r == SQLITE_ROW) ? SQLITE_OK : r;
    };
    step("INSERT OR IGNORE INTO nuv_proxy_grants(user, proxy) VALUES(?1, ?2)", {&user, &proxy});
    // A new grant replaces the old role list: a and b followed by a grant of b and c leaves b and
    // c, and an empty list leaves none.
    step("DELETE FROM nuv_proxy_roles WHERE user=?1 AND proxy=?2", {&user, &proxy});
    for (const std::string& role : roles)
        step("INSERT OR IGNORE INTO nuv_proxy_roles(user, proxy, role) VALUES(?1, ?2, ?3)",
             {&user, &proxy, &role});
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // The message is read before ROLLBACK, because that call would overwrite the connection's
        // last error.
        if (msg) *msg = sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return rc;
}

// Revoking a grant that does not exist succeeds with *found false, as a DELETE matching no rows
// still ends in SQLITE_DONE. *found is set before the commit, so it means a removed grant only
// when the result is SQLITE_OK.
int revokeProxy(sqlite3* db, const std::string& user, const std::string& proxy, bool* found,
                std::string* msg) {
    *found = false;
    if (!hasTables(db)) return SQLITE_OK;
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        *found = run(db, "SELECT 1 FROM nuv_proxy_grants WHERE user=?1 AND proxy=?2",
                     {&user, &proxy}) == SQLITE_ROW;
        int a = run(db, "DELETE FROM nuv_proxy_grants WHERE user=?1 AND proxy=?2", {&user, &proxy});
        int b = run(db, "DELETE FROM nuv_proxy_roles WHERE user=?1 AND proxy=?2", {&user, &proxy});
        rc = (a == SQLITE_DONE && b == SQLITE_DONE) ? SQLITE_OK : (a != SQLITE_DONE ? a : b);
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        if (msg) *msg = sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return rc;
}

}  // namespace nuv::session
