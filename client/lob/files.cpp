// files.cpp - external files: directory aliases and their READ grants, and
// opening a file strictly inside its directory.
//
// A directory alias names a folder of the file system (nuv_directory).  A
// file name is resolved below the folder with openat2 and RESOLVE_BENEATH,
// so that neither an absolute name, a ".." component nor a symbolic link can
// reach a file outside it; names with an absolute start or a ".." component
// are refused before the file system is asked.  Where openat2 is missing,
// every component is opened with O_NOFOLLOW (symbolic links are refused
// altogether).
#include "engine/errors.h"
#include "lob/store.h"
#include "session/session.h"
#include "session/session_api.h"
#include "sql/engine.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nuv::lob {
namespace {

// Directory names compare byte for byte, while grantees use NOCASE, so a grant to ann also matches
// a session user ANN. The composite key lets a repeated grant be ignored instead of adding a
// second row. IF NOT EXISTS allows execSchema to run this text before each change.
constexpr const char* kDirectorySchema =
    "CREATE TABLE IF NOT EXISTS nuv_directory(name TEXT PRIMARY KEY, path TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS nuv_directory_grant(name TEXT NOT NULL, grantee TEXT NOT NULL COLLATE NOCASE,"
    " PRIMARY KEY(name, grantee));"
    "CREATE TABLE IF NOT EXISTS nuv_directory_manager(grantee TEXT PRIMARY KEY COLLATE NOCASE);";

// Sole owner of one descriptor; a negative value means that none is held. Copying is deleted
// because two owners would close the same number twice, and the second close could hit a
// descriptor opened in between.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes the old descriptor before taking the new one, so it must not be handed the number it
    // already holds.
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The directory tables come into being with the first change, so readers ask here before they rely
// on one. If the prepare fails, st stays null, the step does not yield a row and the answer is
// false.
bool tableExists(sqlite3* db, const char* name) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
    bool yes = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return yes;
}

// The folder of a directory alias; false when there is no such alias.
bool directoryPath(sqlite3* db, const std::string& name, std::string* path) {
    // A database where no directory was ever created then answers like one with an unknown alias.
    if (!tableExists(db, "nuv_directory")) return false;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT path FROM nuv_directory WHERE name = ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied first.
    // The column is NOT NULL, so a found row has a string.
    if (found) *path = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return found;
}

// Users are the session area's: its own count, past the guard that keeps
// application statements away from their table.
bool hasUsers(sqlite3* db) { return nuv::session::userCount(db) != 0; }

// True when the query yields at least one row; b is null for queries with a single parameter. A
// failed prepare, for instance because the grant table does not exist yet, counts as not listed,
// so a permission question ends in a refusal.
bool isListed(sqlite3* db, const char* sql, const std::string& a, const std::string* b) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    sqlite3_bind_text(st, 1, a.data(), static_cast<int>(a.size()), SQLITE_STATIC);
    if (b) sqlite3_bind_text(st, 2, b->data(), static_cast<int>(b->size()), SQLITE_STATIC);
    bool yes = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return yes;
}

// A user may read a directory that was granted to them.  A database
// without users has no one to tell apart: its sessions may read every
// directory.
bool mayRead(Session* s, const std::string& dir) {
    if (!hasUsers(s->db)) return true;
    std::string user = sessionUser(s->svc);
    // Either a grant on this directory or an entry as directory manager is enough; a manager needs
    // no grant rows at all.
    return isListed(s->db, "SELECT 1 FROM nuv_directory_grant WHERE name = ?1 AND grantee = ?2", dir, &user) ||
           isListed(s->db, "SELECT 1 FROM nuv_directory_manager WHERE grantee = ?1", user, nullptr);
}

// Opens name below dirfd, never leaving it.  -1 with errno set.
int openBeneath(int dirfd, const std::string& name) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, dirfd, name.c_str(), &how, sizeof how);
    // Only ENOSYS leads to the walk below. Any other failure, such as ENOENT or EXDEV, is the
    // final answer, and errno is left for openFile to interpret.
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    // No openat2: component by component, following no link.
    Fd cur(::dup(dirfd));
    // Empty and "." components are skipped: "a//b/./c" opens a, then b below it, then c. For "a/"
    // the walk ends holding the folder a, which openFile then rejects as not a regular file. The
    // walk does not test for "..", so the caller must have refused such names beforehand.
    std::size_t at = 0;
    while (true) {
        std::size_t slash = name.find('/', at);
        std::string part = name.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        bool last = slash == std::string::npos;
        if (part.empty() || part == ".") {
            if (last) break;
            at = slash + 1;
            continue;
        }
        // Each step starts from the descriptor of the folder just opened, so renaming a parent
        // meanwhile cannot redirect the walk. A link as the last component fails with ELOOP, which
        // openFile reports as leading outside.
        int next = ::openat(cur.get(), part.c_str(),
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (last ? 0 : O_DIRECTORY));
        if (next < 0) return -1;
        cur.reset(next);
        if (last) break;
        at = slash + 1;
    }
    // cur closes its descriptor on return, so the caller gets a duplicate of its own.
    int fd2 = ::dup(cur.get());
    return fd2;
}

// Missing is kept apart from Refused because fileExists treats an absent file as a valid answer,
// while fileContent turns it into an error.
enum class Open { Ok, Missing, Refused };

// Opens the file a locator names, with every check; on Refused *code and
// *msg say why, on Missing the file is not there.
Open openFile(Session* s, const NUVLobLocator* loc, Fd* out, sb4* code, std::string* msg) {
    std::string path;
    if (!directoryPath(s->db, loc->dir, &path)) {
        *code = kFileNotAccessible;
        *msg = "the directory " + loc->dir + " does not exist";
        return Open::Refused;
    }
    // Tested before the file system is touched, so a user without a grant gets the same answer
    // whether or not the file exists.
    if (!mayRead(s, loc->dir)) {
        *code = kInsufficientPrivileges;
        *msg = "no READ grant on the directory " + loc->dir;
        return Open::Refused;
    }
    const std::string& f = loc->file;
    bool dotdot = false;
    // Compares whole components, so "a..b" passes and "a/../b" is caught: the parts are "a" at 0,
    // ".." at 2 and "b" at 5. After the last part at becomes size + 1, which ends the loop; the <=
    // also covers an empty part after a trailing slash.
    for (std::size_t at = 0; at <= f.size();) {
        std::size_t slash = f.find('/', at);
        if (slash == std::string::npos) slash = f.size();
        if (f.compare(at, slash - at, "..") == 0 && slash - at == 2) dotdot = true;
        at = slash + 1;
    }
    if (f.empty() || f[0] == '/' || dotdot) {
        *code = kFileNotAccessible;
        *msg = "the file name " + f + " leaves its directory (absolute names and .. are not allowed)";
        return Open::Refused;
    }
    // Links in the folder's own path are followed as usual; confinement starts at this descriptor
    // and applies to the file name only.
    Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        *code = kFileNotAccessible;
        *msg = "the folder of the directory " + loc->dir + " cannot be opened: " + std::strerror(errno);
        return Open::Refused;
    }
    int fd = openBeneath(dir.get(), f);
    if (fd < 0) {
        // Saved at once, since building the messages may change errno.
        int e = errno;
        // A missing folder in the middle of the name also gives ENOENT and so counts as a missing
        // file.
        if (e == ENOENT) return Open::Missing;
        *code = kFileNotAccessible;
        *msg = e == EXDEV || e == ELOOP ? "the file " + f + " leads outside the directory " + loc->dir
                                        : "the file " + f + " cannot be opened: " + std::strerror(e);
        return Open::Refused;
    }
    // Ownership passes to the caller's Fd here, so the refusal below does not leak the descriptor.
    out->reset(fd);
    struct stat sb{};
    // Asks the open descriptor rather than the path, so the file examined is the one that will be
    // read. Folders and devices are refused.
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        *code = kFileNotAccessible;
        *msg = "the file " + f + " is not a regular file";
        return Open::Refused;
    }
    return Open::Ok;
}

// Presents an open file as chunks of kChunkBytes, numbered from 0. The object owns its descriptor,
// and its creator must set kind and len, because get uses len to find where the last chunk ends.
// Reads use pread and so do not depend on a shared file position.
class FileContent final : public Content {
public:
    explicit FileContent(int fd) : fd_(fd) {}
    bool get(ub4 seq, std::string* out) override {
        // Widened before the multiplication, so offsets past 32 bits do not wrap.
        ub8 start = static_cast<ub8>(seq) * kChunkBytes;
        // The last chunk may be short: with len = 2 * kChunkBytes + 10, chunk 2 has 10 bytes.
        // Chunk 3 starts beyond len and succeeds with an empty string.
        ub8 n = start < len ? std::min<ub8>(kChunkBytes, len - start) : 0;
        out->resize(static_cast<std::size_t>(n));
        return readPart(seq, 0, static_cast<ub4>(n), out->data());
    }
    bool readPart(ub4 seq, ub4 off, ub4 n, char* out) override {
        off_t at = static_cast<off_t>(static_cast<ub8>(seq) * kChunkBytes + off);
        // pread may deliver less than asked: with n = 100 and a first read of 60, the next round
        // asks for 40 bytes, 60 further on.
        while (n > 0) {
            ssize_t r = ::pread(fd_.get(), out, n, at);
            if (r < 0 && errno == EINTR) continue;
            // Zero means the end of the file came before n bytes were read, for example after the
            // file shrank. That is a failure, so the caller does not take a partly filled buffer
            // for data.
            if (r <= 0) return fail(kFileNotAccessible, "the file could not be read to the end");
            out += r;
            at += r;
            n -= static_cast<ub4>(r);
        }
        return true;
    }
    bool writePart(ub4, ub4, const char*, ub4) override { return fail(NUV_ERR_LOB_READ_ONLY, "an external file is read-only"); }
    bool put(ub4, const char*, std::size_t) override { return fail(NUV_ERR_LOB_READ_ONLY, "an external file is read-only"); }
    bool dropFrom(ub4) override { return fail(NUV_ERR_LOB_READ_ONLY, "an external file is read-only"); }
    bool saveLength() override { return fail(NUV_ERR_LOB_READ_ONLY, "an external file is read-only"); }

private:
    Fd fd_;
};

// ---- statements ------------------------------------------------------------

std::string upperWord(const std::string& s, std::size_t* at) {
    while (*at < s.size() && std::isspace(static_cast<unsigned char>(s[*at]))) ++*at;
    // The word ends at the first character other than a letter, digit, _ or $, and that character
    // stays unread. If there is no word here, the result is empty and just the white space has
    // been skipped.
    std::size_t b = *at;
    while (*at < s.size() && (std::isalnum(static_cast<unsigned char>(s[*at])) || s[*at] == '_' || s[*at] == '$')) ++*at;
    std::string w = s.substr(b, *at - b);
    // The cast matters because toupper is undefined for negative char values, which bytes above
    // 127 can be.
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return w;
}

// A name: an identifier (stored upper-case) or a quoted identifier (as
// written).  Empty when there is none.
std::string nameAt(const std::string& s, std::size_t* at) {
    while (*at < s.size() && std::isspace(static_cast<unsigned char>(s[*at]))) ++*at;
    if (*at < s.size() && s[*at] == '"') {
        // The next quote ends the name; a doubled quote is not an escape here.
        std::size_t e = s.find('"', *at + 1);
        if (e == std::string::npos) return {};
        std::string n = s.substr(*at + 1, e - *at - 1);
        *at = e + 1;
        return n;
    }
    // Unquoted data_dir becomes DATA_DIR while "data_dir" keeps its case. As directory names
    // compare exactly, these are two different aliases.
    return upperWord(s, at);
}

// A string literal '...' with '' for a quote; false when there is none.
bool literalAt(const std::string& s, std::size_t* at, std::string* out) {
    while (*at < s.size() && std::isspace(static_cast<unsigned char>(s[*at]))) ++*at;
    if (*at >= s.size() || s[*at] != '\'') return false;
    out->clear();
    // The literal 'it''s' yields it's: the first quote of the pair is followed by another, so one
    // is stored and both are passed. *at moves past the literal only on success; without a closing
    // quote *out holds a partial text that must not be used.
    for (std::size_t i = *at + 1; i < s.size(); ++i) {
        if (s[i] == '\'') {
            if (i + 1 < s.size() && s[i + 1] == '\'') {
                out->push_back('\'');
                ++i;
                continue;
            }
            *at = i + 1;
            return true;
        }
        out->push_back(s[i]);
    }
    return false;
}

// Allows trailing white space and semicolons, so a second statement after the first is rejected as
// a syntax error.
bool atEnd(const std::string& s, std::size_t at) {
    while (at < s.size() && (std::isspace(static_cast<unsigned char>(s[at])) || s[at] == ';')) ++at;
    return at >= s.size();
}

int execSchema(sqlite3* db, std::string* msg) {
    char* e = nullptr;
    int rc = sqlite3_exec(db, kDirectorySchema, nullptr, nullptr, &e);
    // SQLite may leave e null, for instance when out of memory; the generic text for the code then
    // stands in. A message that was set must go back through sqlite3_free, which accepts null.
    if (rc != SQLITE_OK) *msg = e ? e : sqlite3_errstr(rc);
    sqlite3_free(e);
    return rc;
}

// Runs a statement that returns no rows and folds SQLITE_DONE into SQLITE_OK, so callers test one
// value. A DELETE that matches nothing is also a success. The error text is fetched before the
// statement is finalized, while it still belongs to this failure.
int run(sqlite3* db, const char* sql, const std::string& a, const std::string* b, std::string* msg) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
        if (b) sqlite3_bind_text(st, 2, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) *msg = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return rc;
}

}  // namespace

// Returns null with *code and *msg set when the file cannot be used.
std::unique_ptr<Content> fileContent(Session* s, const NUVLobLocator* loc, sb4* code, std::string* msg) {
    Fd fd;
    Open o = openFile(s, loc, &fd, code, msg);
    // openFile sets no code or message for Missing, so they are supplied here.
    if (o == Open::Missing) {
        *code = kFileNotAccessible;
        *msg = "the file " + loc->file + " does not exist in the directory " + loc->dir;
    }
    if (o != Open::Ok) return nullptr;
    struct stat sb{};
    ::fstat(fd.get(), &sb);
    // The local fd closes its descriptor on return; the content needs a duplicate that lives as
    // long as it does.
    auto c = std::make_unique<FileContent>(::dup(fd.get()));
    c->kind = kBfile;
    // The length is fixed at opening. Bytes appended later are not seen by get, and a file that
    // shrinks makes readPart fail.
    c->len = static_cast<ub8>(sb.st_size);
    if (c->len > kMaxUnits) {
        *code = kLobRange;
        *msg = "the file is larger than 4 GiB - 1 bytes";
        return nullptr;
    }
    return c;
}

// The return value says whether the question could be answered. An absent file gives true with
// *exists false; a missing grant, or a folder under that name, gives false with *code and *msg
// set.
bool fileExists(Session* s, const NUVLobLocator* loc, bool* exists, sb4* code, std::string* msg) {
    Fd fd;
    Open o = openFile(s, loc, &fd, code, msg);
    *exists = o == Open::Ok;
    return o != Open::Refused;
}

// The limit counts bytes, so 16 two-byte characters are already too long. Whether the folder
// exists is not checked here; openFile reports that on use.
int adminCreateDirectory(sqlite3* db, const std::string& name, const std::string& path, std::string* msg) {
    if (name.empty() || name.size() > 30) {
        *msg = "a directory name has 1 to 30 bytes";
        return SQLITE_MISUSE;
    }
    if (path.empty() || path[0] != '/') {
        *msg = "the folder of a directory is an absolute path";
        return SQLITE_MISUSE;
    }
    int rc = execSchema(db, msg);
    if (rc != SQLITE_OK) return rc;
    // Replacing an alias leaves its grants in place, since they sit in another table under the
    // same name; its grantees can then read the new folder.
    return run(db, "INSERT OR REPLACE INTO nuv_directory(name, path) VALUES (?1, ?2)", name, &path, msg);
}

int adminGrantDirectory(sqlite3* db, const std::string& name, const std::string& user, bool grant, std::string* msg) {
    int rc = execSchema(db, msg);
    if (rc != SQLITE_OK) return rc;
    // Only a grant requires the alias. A revoke works without one, and revoking what was never
    // granted succeeds.
    if (grant && !isListed(db, "SELECT 1 FROM nuv_directory WHERE name = ?1", name, nullptr)) {
        *msg = "the directory " + name + " does not exist";
        return SQLITE_NOTFOUND;
    }
    return run(db,
               grant ? "INSERT OR IGNORE INTO nuv_directory_grant(name, grantee) VALUES (?1, ?2)"
                     : "DELETE FROM nuv_directory_grant WHERE name = ?1 AND grantee = ?2",
               name, &user, msg);
}

// An entry here has two effects: the user passes the check in runDirectoryStatement and may read
// every directory through mayRead.
int adminDirectoryManager(sqlite3* db, const std::string& user, bool grant, std::string* msg) {
    int rc = execSchema(db, msg);
    if (rc != SQLITE_OK) return rc;
    return run(db,
               grant ? "INSERT OR IGNORE INTO nuv_directory_manager(grantee) VALUES (?1)"
                     : "DELETE FROM nuv_directory_manager WHERE grantee = ?1",
               user, nullptr, msg);
}

// Looks at the leading keywords only, so CREATE TABLE or GRANT SELECT is left to others. A
// malformed rest still counts as a directory statement and gets its syntax error from
// runDirectoryStatement.
bool isDirectoryStatement(const std::string& text) {
    std::size_t at = 0;
    std::string w = upperWord(text, &at);
    if (w == "CREATE") {
        std::string n = upperWord(text, &at);
        if (n == "OR") {
            if (upperWord(text, &at) != "REPLACE") return false;
            n = upperWord(text, &at);
        }
        return n == "DIRECTORY";
    }
    if (w == "DROP") return upperWord(text, &at) == "DIRECTORY";
    if (w == "GRANT" || w == "REVOKE") {
        if (upperWord(text, &at) != "READ") return false;
        if (upperWord(text, &at) != "ON") return false;
        return upperWord(text, &at) == "DIRECTORY";
    }
    return false;
}

// Expects text that isDirectoryStatement accepted: keywords checked there are skipped here without
// another look, and whatever is neither CREATE nor DROP nor GRANT is handled as REVOKE. Nothing
// here commits; the changes stay in the session's transaction.
sword runDirectoryStatement(NUVSvcCtx* svc, const std::string& text, NUVError* err) {
    sqlite3* db = sessionDb(svc);
    if (!db) return NUV_INVALID_HANDLE;
    // Directories open the file system to the database's users: only a
    // directory manager (named by nuvadmin) changes them, unless the
    // database has no users at all.
    if (hasUsers(db)) {
        std::string user = sessionUser(svc);
        // Without the table there are no managers, so everyone is refused until
        // adminDirectoryManager has named one.
        if (!tableExists(db, "nuv_directory_manager") ||
            !isListed(db, "SELECT 1 FROM nuv_directory_manager WHERE grantee = ?1", user, nullptr))
            return setError(err, kInsufficientPrivileges,
                            "only a directory manager may create, drop or grant directories");
    }
    // The statement writes the directory tables: a transaction that has
    // only read becomes one that waits for another session's write lock.
    int brc = sessionBegin(svc);
    if (brc == SQLITE_OK) brc = nuv::sql::restartForWrite(svc, db);
    // Extended result codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xFF is 5, SQLITE_BUSY.
    if ((brc & 0xFF) == SQLITE_BUSY || (brc & 0xFF) == SQLITE_LOCKED)
        return setRecoverableError(err, kResourceBusy, std::string("resource busy: ") + sqlite3_errstr(brc));
    if (brc != SQLITE_OK) return setError(err, kSqlError, sqlite3_errstr(brc));
    std::size_t at = 0;
    std::string w = upperWord(text, &at), msg;
    int rc = SQLITE_OK;
    auto syntax = [&](const char* form) { return setError(err, kSqlError, std::string("expected ") + form); };
    if (w == "CREATE") {
        std::string n = upperWord(text, &at);
        // With OR, the two calls consume REPLACE and DIRECTORY; without it, n was already
        // DIRECTORY. Either way the name comes next.
        if (n == "OR") {
            upperWord(text, &at);
            upperWord(text, &at);
        }
        std::string name = nameAt(text, &at);
        std::string path;
        // The order of the tests is the grammar: each call advances at, and || stops at the first
        // part that does not fit.
        if (name.empty() || upperWord(text, &at) != "AS" || !literalAt(text, &at, &path) || !atEnd(text, at))
            return syntax("CREATE [OR REPLACE] DIRECTORY name AS 'path'");
        rc = adminCreateDirectory(db, name, path, &msg);
    } else if (w == "DROP") {
        upperWord(text, &at);
        std::string name = nameAt(text, &at);
        if (name.empty() || !atEnd(text, at)) return syntax("DROP DIRECTORY name");
        // Creates the tables if needed, so dropping in a database that never had a directory
        // succeeds without effect.
        rc = execSchema(db, &msg);
        if (rc == SQLITE_OK) rc = run(db, "DELETE FROM nuv_directory WHERE name = ?1", name, nullptr, &msg);
        // Grants go with the alias; otherwise a later directory of the same name would inherit
        // them.
        if (rc == SQLITE_OK) rc = run(db, "DELETE FROM nuv_directory_grant WHERE name = ?1", name, nullptr, &msg);
    } else {
        bool grant = w == "GRANT";
        // Steps over READ, ON and DIRECTORY.
        upperWord(text, &at);
        upperWord(text, &at);
        upperWord(text, &at);
        std::string name = nameAt(text, &at);
        std::string word = upperWord(text, &at);
        std::string user = nameAt(text, &at);
        // A missing part was read as an empty string and fails here. The preposition must suit the
        // verb, so GRANT with FROM is a syntax error.
        if (name.empty() || user.empty() || word != (grant ? "TO" : "FROM") || !atEnd(text, at))
            return syntax(grant ? "GRANT READ ON DIRECTORY name TO user" : "REVOKE READ ON DIRECTORY name FROM user");
        rc = adminGrantDirectory(db, name, user, grant, &msg);
        if (rc == SQLITE_NOTFOUND) return setError(err, kFileNotAccessible, msg);
    }
    // adminCreateDirectory uses SQLITE_MISUSE for a bad name or path, which is the caller's
    // argument error rather than a database failure.
    if (rc != SQLITE_OK) return setError(err, rc == SQLITE_MISUSE ? NUV_ERR_INVALID_ARGUMENT : kSqlError, msg);
    return NUV_SUCCESS;
}

}  // namespace nuv::lob
