// How users and their passwords are protected: the user table is out of
// reach of application SQL, a damaged user row refuses the login, an
// unknown user costs a verification as a wrong password does, database
// files are their owner's alone, URI connect strings are refused, and no
// copy of a password stays in memory after a login.
#include "session_fixture.h"

#include "support/sql_error.h"

#include <nuv/nuvtest.h>

#include <sqlite3.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {
namespace {

class ProtectionTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        env_ = kv::Environment::createEnvironment();
    }
    void TearDown() override {
        if (env_) kv::Environment::terminateEnvironment(env_);
        EXPECT_TRUE(ledgerEmpty());
        SessionTest::TearDown();
    }
    // Runs one statement on a connection of its own and commits.
    void run(const std::string& sql) {
        kv::Connection* c = env_->createConnection(user_, password_, db_);
        // The connection ends also when the statement is refused at prepare.
        struct End {
            kv::Environment* env; kv::Connection* c; kv::Statement* s = nullptr;
            ~End() {
                if (s) c->terminateStatement(s);
                env->terminateConnection(c);
            }
        } end{env_, c};
        kv::Statement* s = end.s = c->createStatement(sql);
        kv::Statement::Status st = s->execute();
        if (st == kv::Statement::RESULT_SET_READY) {
            kv::ResultSet* rs = s->getResultSet();
            while (rs->next() == kv::ResultSet::ROW_READY) (void)rs->getString(1);
            s->closeResultSet(rs);
        }
        c->commit();
    }
    // Writes the file directly, as a damaged or crafted database would be.
    void direct(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    int login(const std::string& user, const std::string& password,
              const std::string& connect = "") {
        return errorOf([&] {
            kv::Connection* c = env_->createConnection(user, password, connect.empty() ? db_ : connect);
            env_->terminateConnection(c);
        });
    }
    kv::Environment* env_ = nullptr;
};

TEST_F(ProtectionTest, ApplicationSqlCannotReachTheUserTable) {
    run("CREATE TABLE notes(x TEXT)");
    const char* refused[] = {
        "SELECT name, hash FROM nuv_users",
        "SELECT count(*) FROM main.nuv_users",
        "UPDATE nuv_users SET hash = 'x'",
        "DELETE FROM nuv_users",
        "INSERT INTO nuv_users(name, hash) VALUES ('eve', 'x')",
        "DROP TABLE nuv_users",
        "ALTER TABLE nuv_users RENAME TO old_users",
        "CREATE INDEX users_hash ON nuv_users(hash)",
        "PRAGMA writable_schema = 1",
        // Proxy grants are rights: a session must not grant itself one.
        "CREATE TABLE IF NOT EXISTS nuv_proxy_grants(user TEXT, proxy TEXT)",
        "INSERT INTO nuv_proxy_grants VALUES ('alice', 'root')",
        "CREATE TEMP TABLE nuv_users(name TEXT, hash TEXT)",
    };
    for (const char* sql : refused) EXPECT_NE(errorOf([&] { run(sql); }), 0) << sql;

    // Nor through a view, a trigger, or the same file attached under
    // another name: each statement that would reach it is refused.
    run("CREATE VIEW peek AS SELECT hash FROM nuv_users");
    EXPECT_NE(errorOf([&] { run("SELECT * FROM peek"); }), 0);
    run("CREATE TRIGGER grab AFTER INSERT ON notes BEGIN DELETE FROM nuv_users; END");
    EXPECT_NE(errorOf([&] { run("INSERT INTO notes VALUES ('x')"); }), 0);
    kv::Connection* c = env_->createConnection(user_, password_, db_);
    kv::Statement* s = c->createStatement("ATTACH DATABASE '" + db_ + "' AS again");
    s->execute();
    s->setSQL("SELECT hash FROM again.nuv_users");
    EXPECT_NE(errorOf([&] { s->executeQuery(); }), 0);
    c->terminateStatement(s);
    env_->terminateConnection(c);

    EXPECT_EQ(countFrom(db_, "nuv_users"), 1);
    EXPECT_EQ(login(user_, password_), 0);
}

TEST_F(ProtectionTest, ApplicationSqlCannotReachTheClientsOwnTables) {
    // A LOB column makes the LOB tables and the client's triggers, a type
    // the type catalogue; the other tables are made here by name.
    run("CREATE TABLE notes(x TEXT)");
    run("CREATE TABLE docs(id INTEGER PRIMARY KEY, b BLOB)");
    run("INSERT INTO docs VALUES (1, 'first')");
    run("CREATE TYPE point_t AS OBJECT (x NUMBER)");
    for (const char* t : {"nuv_queues", "nuv_queue_messages", "nuv_xa_branches", "nuv_directory",
                          "nuv_directory_grant", "nuv_directory_manager"})
        direct(std::string("CREATE TABLE IF NOT EXISTS ") + t + "(x); INSERT INTO " + t + " VALUES (1)");
    direct("CREATE INDEX IF NOT EXISTS nuv_queue_messages_order ON nuv_queue_messages(x)");

    constexpr int kRefused = 40006, kRefusedAtPrepare = 40001;
    struct Case {
        const char* sql;
        const char* table;  // the table that must stay as it was
        int code;
    };
    const Case cases[] = {
        {"SELECT * FROM nuv_types", "nuv_types", kRefused},
        {"INSERT INTO nuv_type_attrs(type_id, pos) VALUES (2, 1)", "nuv_type_attrs", kRefused},
        {"DELETE FROM nuv_object_tables", "nuv_object_tables", kRefused},
        {"SELECT data FROM nuv_lob_chunk", "nuv_lob_chunk", kRefused},
        {"UPDATE nuv_lob SET len = 0", "nuv_lob", kRefused},
        {"DELETE FROM main.nuv_queue_messages", "nuv_queue_messages", kRefused},
        {"SELECT * FROM nuv_queues", "nuv_queues", kRefused},
        {"INSERT INTO nuv_xa_branches VALUES (2)", "nuv_xa_branches", kRefused},
        // Directory entries and grants are rights over server files.
        {"INSERT INTO nuv_directory VALUES ('ETC')", "nuv_directory", kRefused},
        {"DELETE FROM nuv_directory_grant", "nuv_directory_grant", kRefused},
        {"INSERT INTO nuv_directory_manager VALUES ('scott')", "nuv_directory_manager", kRefused},
        {"DROP TABLE nuv_types", "nuv_types", kRefused},
        {"DROP INDEX nuv_queue_messages_order", "nuv_queue_messages", kRefused},
        {"ALTER TABLE nuv_lob ADD COLUMN y", "nuv_lob", kRefused},
        {"CREATE TRIGGER spy AFTER DELETE ON nuv_lob BEGIN SELECT 1; END", "nuv_lob", kRefused},
        // The client's trigger that gives the cells their LOBs (it goes
        // only with its table).
        {"DROP TRIGGER nuv_lob_i_docs_b", "sqlite_master WHERE name = 'nuv_lob_i_docs_b'", kRefused},
        // The client's internal functions: this one would free a LOB.
        {"SELECT nuv_lob_release(b, 'docs', 'b', 1) FROM docs", "nuv_lob", kRefused},
        // The engine's function that gives out (and with two arguments
        // takes) the address of a tokenizer.
        {"SELECT hex(fts3_tokenizer('simple'))", "notes", kRefused},
        // Names of the client's own: a table, view or trigger of such a
        // name would stand in for one the client makes later.
        {"CREATE TABLE nuv_lob_spare(x)", "nuv_lob", kRefused},
        {"CREATE VIEW nuv_view AS SELECT 1", "notes", kRefused},
        {"CREATE TRIGGER nuv_lob_i_notes_x AFTER INSERT ON notes BEGIN SELECT 1; END", "notes", kRefused},
        {"CREATE TABLE nuv_proxy_grants OF point_t", "notes", kRefused},
        {"ALTER TABLE notes RENAME TO nuv_proxy_grants", "notes", kRefusedAtPrepare},
        {"ALTER TABLE notes RENAME TO \"NUV_PROXY_ROLES\"", "notes", kRefusedAtPrepare},
    };
    for (const Case& c : cases) {
        long long before = countFrom(db_, c.table);
        std::string message;
        EXPECT_EQ(errorOf([&] { run(c.sql); }, &message), c.code) << c.sql;
        if (c.code == kRefused) {
            EXPECT_NE(message.find("client's own"), std::string::npos) << message;
        }
        EXPECT_EQ(countFrom(db_, c.table), before) << c.sql;
    }
    EXPECT_EQ(countFrom(db_, "nuv_proxy_grants"), -1);  // no such table: nothing planted

    // A statement prepared while its view was harmless is checked again
    // when SQLite prepares it anew after the view changed.
    run("CREATE VIEW shown AS SELECT x FROM notes");
    kv::Connection* c = env_->createConnection(user_, password_, db_);
    kv::Statement* s = c->createStatement("SELECT * FROM shown");
    s->closeResultSet(s->executeQuery());
    c->commit();
    run("DROP VIEW shown");
    run("CREATE VIEW shown AS SELECT data AS x FROM nuv_lob_chunk");
    EXPECT_EQ(errorOf([&] { s->closeResultSet(s->executeQuery()); }), kRefused);
    c->terminateStatement(s);
    c->rollback();

    // The client's own work on its tables goes on: the LOB triggers copy a
    // stored value into a LOB of the cell, the LOB functions read it.
    s = c->createStatement("INSERT INTO docs VALUES (2, 'second')");
    s->executeUpdate();
    c->terminateStatement(s);
    s = c->createStatement("SELECT LOB_LENGTH(b) FROM docs WHERE id = 2");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_EQ(rs->getInt(1), 6);
    s->closeResultSet(rs);
    c->terminateStatement(s);
    c->commit();
    env_->terminateConnection(c);
    EXPECT_EQ(countFrom(db_, "nuv_lob WHERE owner_table = 'docs'"), 2);
}

TEST_F(ProtectionTest, AUserRowWithoutAUsableHashRefusesItsLogin) {
    for (const char* hash : {"x''", "'not a hash'", "''", "42"}) {
        direct(std::string("UPDATE nuv_users SET hash = ") + hash);
        EXPECT_EQ(login(user_, password_), 40005) << hash;
    }
}

TEST_F(ProtectionTest, AnUnknownUserCostsAVerificationAsAWrongPasswordDoes) {
    unsigned long before = nuvtest_password_verifications();
    EXPECT_EQ(login("nobody", password_), 40005);
    EXPECT_EQ(nuvtest_password_verifications(), before + 1);
    EXPECT_EQ(login(user_, password_ + "x"), 40005);
    EXPECT_EQ(nuvtest_password_verifications(), before + 2);
    EXPECT_EQ(login(user_, password_), 0);
    EXPECT_EQ(nuvtest_password_verifications(), before + 3);
}

TEST_F(ProtectionTest, DatabaseFilesAreReadableByTheirOwnerOnly) {
    struct stat st{};
    ASSERT_EQ(stat(db_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The journal files made by a session take the database's mode.
    kv::Connection* c = env_->createConnection(user_, password_, db_);
    kv::Statement* s = c->createStatement("CREATE TABLE t(x INTEGER)");
    s->executeUpdate();
    c->commit();
    for (const char* suffix : {"-wal", "-shm"}) {
        ASSERT_EQ(stat((db_ + suffix).c_str(), &st), 0) << suffix;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
    }
    c->terminateStatement(s);
    env_->terminateConnection(c);
}

TEST_F(ProtectionTest, UriConnectStringsAreRefused) {
    for (const std::string& connect : {"file:" + db_ + "?mode=ro", "file:" + db_ + "?immutable=1",
                                       std::string("file::memory:"), "FILE:" + db_})
        EXPECT_EQ(login(user_, password_, connect), 40030) << connect;
}

// True when the bytes of `secret` appear anywhere in the process's
// writable memory.  The secret is held masked, so that looking for it
// leaves no plain copy of its own.
bool inMemory(const std::string& masked, unsigned char mask) {
    std::ifstream maps("/proc/self/maps");
    int mem = open("/proc/self/mem", O_RDONLY);
    if (mem < 0) return false;
    std::string line;
    std::vector<unsigned char> buf(1 << 20);
    bool found = false;
    while (!found && std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms;
        in >> range >> perms;
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
        if (line.find("[vvar]") != std::string::npos) continue;
        unsigned long lo = std::stoul(range.substr(0, range.find('-')), nullptr, 16);
        unsigned long hi = std::stoul(range.substr(range.find('-') + 1), nullptr, 16);
        for (unsigned long at = lo; !found && at < hi; at += buf.size() - masked.size()) {
            size_t want = std::min<unsigned long>(buf.size(), hi - at);
            ssize_t got = pread(mem, buf.data(), want, static_cast<off_t>(at));
            if (got <= 0) break;
            for (ssize_t i = 0; i + static_cast<ssize_t>(masked.size()) <= got && !found; ++i) {
                size_t k = 0;
                while (k < masked.size() &&
                       (buf[i + k] ^ mask) == static_cast<unsigned char>(masked[k]))
                    ++k;
                found = k == masked.size();
            }
            if (want < buf.size()) break;
        }
    }
    close(mem);
    return found;
}

// Adds a user whose password is given masked; it is unmasked into one
// buffer of the caller's, written to nuvadmin through a pipe with no stdio
// buffer between, and nothing else of the test holds it.
void addUser(const std::string& db, const std::string& user, std::string& password) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string admin = std::string(std::getenv("KESVESK_TEST_OUT")) + "/nuvadmin";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[0], 0);
        close(fds[0]);
        close(fds[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(admin.c_str(), "nuvadmin", "create-user", "--cost=min", db.c_str(), user.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    ASSERT_EQ(write(fds[1], password.data(), password.size()), static_cast<ssize_t>(password.size()));
    ASSERT_EQ(write(fds[1], "\n", 1), 1);
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Logs in with a password known to the test only in masked form, through a
// narrow or a UTF-16 environment, then looks for the password's UTF-8 and
// UTF-16 forms in memory once the test's own copies are gone.
void loginLeavesNoCopy(const std::string& db, const std::string& user, bool wide) {
    constexpr unsigned char kMask = 0x5a;
    // The plain text exists only in read-only data, which is not searched.
    static const char kPlain[] = "Qz7-memory-probe-4f2a9c";
    std::string masked8, masked16;
    for (size_t i = 0; i <= sizeof kPlain - 1; ++i) {
        char ch = i < sizeof kPlain - 1 ? kPlain[i] : (wide ? 'w' : 'n');
        masked8.push_back(static_cast<char>(ch ^ kMask));
        masked16.push_back(static_cast<char>(ch ^ kMask));
        masked16.push_back(static_cast<char>(0 ^ kMask));
    }
    std::string password;
    password.reserve(64);
    for (char m : masked8) password.push_back(static_cast<char>(m ^ kMask));
    ASSERT_NO_FATAL_FAILURE(addUser(db, user, password));
    kv::Environment* env = wide ? kv::Environment::createEnvironment("VESKUTF16", "VESKUTF16")
                                : kv::Environment::createEnvironment();
    {
        kv::UString wuser(user.begin(), user.end()), wdb(db.begin(), db.end()), wpassword;
        wpassword.reserve(64);
        for (char ch : password) wpassword.push_back(static_cast<char16_t>(ch));
        kv::Connection* c = wide ? env->createConnection(wuser, wpassword, wdb)
                                 : env->createConnection(user, password, db);
        env->terminateConnection(c);
        std::fill(wpassword.begin(), wpassword.end(), u'\0');
    }
    kv::Environment::terminateEnvironment(env);
    // The probe sees the test's own copy; once it goes, what is left would
    // be the library's or the client's.
    ASSERT_TRUE(inMemory(masked8, kMask));
    std::memset(password.data(), 0, password.size());
    EXPECT_FALSE(inMemory(masked8, kMask)) << (wide ? "wide: " : "narrow: ") << "UTF-8 form";
    EXPECT_FALSE(inMemory(masked16, kMask)) << (wide ? "wide: " : "narrow: ") << "UTF-16 form";
}

TEST_F(ProtectionTest, NoCopyOfAPasswordStaysInMemoryAfterALogin) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow memory spans terabytes: the search would not end.
    GTEST_SKIP() << "memory search is not run under a sanitizer";
#endif
    loginLeavesNoCopy(db_, "narrow", false);
    loginLeavesNoCopy(db_, "wide", true);
}

}  // namespace
}  // namespace kvtest
