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
        kv::Statement* s = c->createStatement(sql);
        struct End {
            kv::Environment* env; kv::Connection* c; kv::Statement* s;
            ~End() { c->terminateStatement(s); env->terminateConnection(c); }
        } end{env_, c, s};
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
