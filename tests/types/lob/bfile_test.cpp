// External files: directories and their grants, names that must stay in
// their directory, reading files and loading them into LOBs.
#include "lob_fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace kvtest {
namespace {

// Reads external files through kv::Bfile locators and checks who may reach them and which names
// are accepted. SetUp lays out a small tree on disk; a test then makes a directory object for it,
// in SQL or through the admin helper, and pairs the directory's alias with a file name in file().
// Naming a file checks neither the grant nor the path: both are judged when the locator is first
// used, so a test that wants to read must create the directory and grant it to scott beforehand.
// errorOf turns a thrown error into its number and gives 0 when nothing is thrown.
class BfileTest : public LobTest {
protected:
    void SetUp() override {
        LobTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the tree would be built on a fixture that is not ready.
        if (HasFatalFailure()) return;
        files_ = dir_ + "/files";
        std::filesystem::create_directories(files_ + "/sub");
        write(files_ + "/a.txt", "file content");
        write(files_ + "/sub/b.txt", "nested");
        // Sits beside files_, not under it, so a name reaches it only by leaving the directory.
        write(dir_ + "/secret.txt", "outside");
        ASSERT_EQ(symlink((dir_ + "/secret.txt").c_str(), (files_ + "/out").c_str()), 0);
        // The relative target resolves against the link's own directory, so this link ends at
        // files_/a.txt, while "out" ends above files_.
        ASSERT_EQ(symlink("a.txt", (files_ + "/in").c_str()), 0);
    }
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    kv::Bfile file(const std::string& dir, const std::string& name) {
        kv::Bfile f(conn_);
        f.setName(dir, name);
        return f;
    }
    // Reads the whole file from offset 1 in one call. An empty file skips the read, because an
    // amount of 0 is refused with 32161.
    std::string readAll(const kv::Bfile& f) {
        std::string s(f.length(), '\0');
        if (!s.empty()) f.read(static_cast<unsigned>(s.size()), bytes(s), static_cast<unsigned>(s.size()), 1);
        return s;
    }
    std::string files_;
};

TEST_F(BfileTest, ADirectoryManagerCreatesAndGrantsInSqlAndOthersMayNot) {
    EXPECT_EQ(errorOf([&] { run("CREATE DIRECTORY docs AS '" + files_ + "'"); }), 40006);
    ASSERT_EQ(admin("directory-manager '" + db_ + "' scott"), 0);
    run("CREATE OR REPLACE DIRECTORY docs AS '" + files_ + "'");
    // The directory was created as unquoted docs and is found under the alias DOCS.
    kv::Bfile f = file("DOCS", "a.txt");
    EXPECT_TRUE(f.fileExists());
    EXPECT_EQ(readAll(f), "file content");
    EXPECT_EQ(f.getDirAlias(), "DOCS");
    EXPECT_EQ(f.getFileName(), "a.txt");
    EXPECT_EQ(errorOf([&] { run("CREATE DIRECTORY other AS 'relative/path'"); }), 40027);
    EXPECT_EQ(errorOf([&] { run("GRANT READ ON DIRECTORY nosuch TO scott"); }), 40021);
}

// A directory statement in a transaction that has only read waits for
// another session's write lock, as other statements that write do.
TEST_F(BfileTest, ADirectoryStatementAfterAReadWaitsForAnotherSessionsWrite) {
    ASSERT_EQ(admin("directory-manager '" + db_ + "' scott"), 0);
    // Leaves the session inside a transaction that holds no write lock, so the CREATE DIRECTORY
    // below has to go from reading to writing while the other session is in the way.
    run("SELECT count(*) FROM sqlite_master");
    kv::Connection* other = env_->createConnection(user_, password_, db_);
    kv::Statement* w = other->createStatement("CREATE TABLE held(x INTEGER)");
    w->execute();   // holds the write lock
    other->terminateStatement(w);
    // The commit needs its own thread because the main one is blocked inside run(). The pause
    // gives it time to start waiting, and join() must come before the other connection is
    // terminated, since the thread uses it.
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other->commit();
    });
    EXPECT_EQ(errorOf([&] { run("CREATE DIRECTORY docs AS '" + files_ + "'"); }), 0);
    committer.join();
    env_->terminateConnection(other);
    conn_->commit();
    EXPECT_TRUE(file("DOCS", "a.txt").fileExists());
}

TEST_F(BfileTest, NamesThatLeaveTheDirectoryAreRefused) {
    ASSERT_EQ(admin("create-directory '" + db_ + "' DOCS '" + files_ + "'"), 0);
    ASSERT_EQ(admin("grant-directory '" + db_ + "' DOCS scott"), 0);
    EXPECT_EQ(readAll(file("DOCS", "sub/b.txt")), "nested");
    EXPECT_EQ(readAll(file("DOCS", "in")), "file content");   // a link that stays inside
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"../secret.txt", 40021}, {"sub/../../secret.txt", 40021}, {"/etc/passwd", 40021},
        {"out", 40021},           {"sub", 40021},
    };
    // Each name is accepted by setName and refused on use, and fileExists throws instead of
    // answering false. For "sub/../../secret.txt" the path goes to files/sub, back to files, then
    // to its parent, where the file does exist. "out" has no dots at all and is caught by its
    // target; "sub" is a directory, not a file.
    for (const Case& c : cases) {
        kv::Bfile f = file("DOCS", c.name);
        EXPECT_EQ(errorOf([&] { f.fileExists(); }), c.code) << c.name;
        EXPECT_EQ(errorOf([&] { f.length(); }), c.code) << c.name;
    }
    // A missing file exists not; reading it is refused.
    kv::Bfile missing = file("DOCS", "none.txt");
    EXPECT_FALSE(missing.fileExists());
    EXPECT_EQ(errorOf([&] { missing.open(); }), 40021);
    // An unknown alias throws, unlike a missing file in a known directory, which gives false.
    EXPECT_EQ(errorOf([&] { file("NODIR", "a.txt").fileExists(); }), 40021);
}

TEST_F(BfileTest, AUserWithoutTheGrantIsRefused) {
    ASSERT_EQ(admin("create-directory '" + db_ + "' DOCS '" + files_ + "'"), 0);
    // The directory exists here, so the missing grant gives 40006 and not the 40021 of an unknown
    // alias. The same session sees the later grant and revoke without connecting again.
    EXPECT_EQ(errorOf([&] { file("DOCS", "a.txt").fileExists(); }), 40006);
    ASSERT_EQ(admin("grant-directory '" + db_ + "' DOCS scott"), 0);
    EXPECT_TRUE(file("DOCS", "a.txt").fileExists());
    ASSERT_EQ(admin("revoke-directory '" + db_ + "' DOCS scott"), 0);
    EXPECT_EQ(errorOf([&] { file("DOCS", "a.txt").fileExists(); }), 40006);
}

TEST_F(BfileTest, FilesOpenReadStreamAndLoadIntoLobsAndColumns) {
    ASSERT_EQ(admin("create-directory '" + db_ + "' DOCS '" + files_ + "'"), 0);
    ASSERT_EQ(admin("grant-directory '" + db_ + "' DOCS scott"), 0);
    kv::Bfile f = file("DOCS", "a.txt");
    f.open();
    EXPECT_TRUE(f.isOpen());
    f.close();
    unsigned char buf[8];
    EXPECT_EQ(errorOf([&] { f.read(0, buf, 8, 1); }), 32161);
    // One byte more than the 8 the buffer is said to hold.
    EXPECT_EQ(errorOf([&] { f.read(9, buf, 8, 1); }), 32120);
    // Offsets count from 1, so byte 6 of "file content" is the c and four bytes give "cont". The
    // file was closed above: reading does not need an open() first.
    EXPECT_EQ(f.read(4, buf, 8, 6), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "cont");
    kv::Stream* s = f.getStream(1, 0);
    char piece[5];
    std::string got;
    int n;
    while ((n = s->readBuffer(piece, sizeof piece)) > 0) got.append(piece, static_cast<std::size_t>(n));
    f.closeStream(s);
    EXPECT_EQ(got, "file content");
    // Into a BLOB and a CLOB.
    makeTable();
    kv::Blob b = blobOf(1, true);
    // Amount, target offset, source offset: 4 bytes from byte 6 of the file go to the start of the
    // BLOB.
    b.copy(f, 4, 1, 6);
    EXPECT_EQ(contentOf(b), "cont");
    kv::Clob c = clobOf(1, true);
    // The amount of 100 is more than the 12 bytes in the file; the copy stops at the end of the
    // file and does not fail.
    c.copy(f, 100, 1, 1);
    EXPECT_EQ(contentOf(c), "file content");
    // A BFILE column.
    run("CREATE TABLE files (id INTEGER, f BFILE)");
    run("INSERT INTO files VALUES (1, BFILENAME('DOCS', 'sub/b.txt'))");
    kv::Statement* st = conn_->createStatement("INSERT INTO files VALUES (2, :1)");
    st->setBfile(1, f);
    st->executeUpdate();
    kv::ResultSet* rs = st->executeQuery("SELECT f FROM files ORDER BY id");
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(readAll(rs->getBfile(1)), "nested");
    ASSERT_TRUE(rs->next());
    kv::Bfile two = rs->getBfile(1);
    EXPECT_TRUE(two == f);
    EXPECT_EQ(errorOf([&] { rs->getBlob(1); }), 1460);
    st->closeResultSet(rs);
    conn_->terminateStatement(st);
}

TEST_F(BfileTest, NullFilesAndNamesTooLongAreRefused) {
    kv::Bfile none;
    EXPECT_EQ(errorOf([&] { none.setName("D", "f"); }), 32118);
    EXPECT_EQ(errorOf([&] { none.fileExists(); }), 32118);
    EXPECT_EQ(errorOf([&] { none.getStream(); }), 32118);
    // Two null locators do not compare equal.
    EXPECT_FALSE(none == kv::Bfile());
    kv::Bfile f(conn_);
    EXPECT_EQ(errorOf([&] { f.setName("D", std::string(70000, 'x')); }), 32119);
    // A name longer than the getter's buffer comes back as the client's
    // refusal, never cut.
    f.setName("D", std::string(300, 'y'));
    // setName takes 300 characters though it refuses 70000, so this length fails only when the
    // name is read back; the alias stays readable.
    EXPECT_EQ(errorOf([&] { f.getFileName(); }), 40027);
    EXPECT_EQ(f.getDirAlias(), "D");
}

}  // namespace
}  // namespace kvtest
