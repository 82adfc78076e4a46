// Sessions of the client, called directly through the entry points.
#include <nuv/nuv.h>
#include <nuv/nuvtest.h>

#include "support/client_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Opens sessions on named in-memory databases and checks sharing, version texts, breaks, mutexes
// and the context store, then runs the nuvadmin tool as a separate process. open() gives a service
// context that the test must release itself; code() reads the number of the first record on err.
// When a fixture test ends, TearDown frees the environment and only then asks whether the ledger
// is empty, so the order of these two checks matters. The nuvadmin test uses no fixture and talks
// to the tool through pipes and files.
struct SessionFixture : kvtest::ClientEnvTest {
    void TearDown() override {
        EXPECT_EQ(NUVHandleFree(env, NUV_HTYPE_ENV), 0);
        EXPECT_TRUE(kvtest::ledgerEmpty());
    }
    // A session on a database without users.
    NUVSvcCtx* open(const char* connect, sword* status = nullptr) {
        NUVSession* auth = nullptr;
        EXPECT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&auth), NUV_HTYPE_SESSION, 0, nullptr), 0);
        NUVSvcCtx* svc = nullptr;
        sword st = NUVSessionGet(env, err, &svc, auth, reinterpret_cast<const ntext*>(connect),
                                 static_cast<ub4>(std::strlen(connect)), nullptr, 0, nullptr,
                                 nullptr, nullptr, 0x10);
        if (status) *status = st;
        // The session handle only serves the call above. It is freed at once on success and on
        // failure, while the service context lives on.
        NUVHandleFree(auth, NUV_HTYPE_SESSION);
        return svc;
    }
    sb4 code() {
        sb4 c = 0;
        char buf[512];
        NUVErrorGet(err, 1, nullptr, &c, reinterpret_cast<ntext*>(buf), sizeof buf, 2);
        return c;
    }
};

TEST_F(SessionFixture, CaseConversionNeverLengthensText) {
    struct Case {
        const char* in;
        const char* upper;
    } cases[] = {
        {"alice", "ALICE"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"},        // é -> É, same length
        {"\xc4\xb1x", "\xc4\xb1X"},                        // dotless i would shrink to I: kept
        {"\xef\xac\x80", "\xef\xac\x80"},                  // ligature ff has no single upper case
        {"a\xffz", "A\xffZ"},                              // invalid byte copied
        {"", ""},
    };
    for (const Case& c : cases) {
        std::size_t n = std::strlen(c.in);
        // The buffer has n + 1 bytes of 0x7f, so the comparison below holds only if the call wrote
        // its own terminating zero right after n bytes.
        std::string dst(n + 1, '\x7f');
        sword len = NUVMultiByteStrCaseConversion(env, reinterpret_cast<ntext*>(dst.data()),
                                                  reinterpret_cast<const ntext*>(c.in), 0x22);
        EXPECT_EQ(len, static_cast<sword>(n)) << c.in;
        EXPECT_STREQ(dst.c_str(), c.upper);
    }
}

TEST_F(SessionFixture, PooledConnectStrings) {
    // Starts at a value that is neither answer, so both checks prove that the flag was written.
    // The return value is 0 in both cases and does not carry the answer.
    ub4 flag = 7;
    EXPECT_EQ(NUVPIsConnStrPooled(reinterpret_cast<const ntext*>("pooled:x"), 8, &flag), 0);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(NUVPIsConnStrPooled(reinterpret_cast<const ntext*>("pool"), 4, &flag), 0);
    EXPECT_EQ(flag, 0u);
}

TEST_F(SessionFixture, MemoryDatabaseIsSharedAndTransactionsAreIsolated) {
    NUVSvcCtx* a = open("memory:shared1");
    NUVSvcCtx* b = open("memory:shared1");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(nuvtest_session_exec(a, "CREATE TABLE t(x)"), 0);
    // The commit must come before b looks: the two sessions share one database, but b sees only
    // committed work.
    ASSERT_EQ(NUVTransCommit(a, err, 0), 0);
    // b sees the committed table.
    EXPECT_EQ(nuvtest_session_exec(b, "SELECT * FROM t"), 0);
    // Ends the transaction in which b read the table, before both sessions are released.
    ASSERT_EQ(NUVTransRollback(b, err, 0), 0);
    EXPECT_EQ(NUVSessionRelease(a, err, nullptr, 0, 1), 0);
    EXPECT_EQ(NUVSessionRelease(b, err, nullptr, 0, 1), 0);
    // A released service context is no longer a session.
    EXPECT_EQ(NUVTransCommit(a, err, 0), -2);
}

TEST_F(SessionFixture, VersionTextStaysInsideTheBuffer) {
    NUVSvcCtx* s = open("memory:version");
    ASSERT_NE(s, nullptr);
    char buf[12];
    std::memset(buf, 'x', sizeof buf);
    // The call is told of 8 bytes although 12 exist. Seven letters and the zero fill bytes 0 to 7,
    // so byte 8 must still hold the x.
    ASSERT_EQ(NUVServerVersion(s, err, reinterpret_cast<ntext*>(buf), 8, 3), 0);
    EXPECT_STREQ(buf, "kesvesk");
    EXPECT_EQ(buf[8], 'x');
    ub4 release = 0;
    char full[256];
    ASSERT_EQ(NUVServerRelease2(s, err, reinterpret_cast<ntext*>(full), sizeof full, 3, &release, 0), 0);
    // 21 stands in the top byte: 21 * 16777216 = 352321536, with the lower 24 bits zero.
    EXPECT_EQ(release, 21u << 24);
    EXPECT_EQ(NUVSessionRelease(s, err, nullptr, 0, 1), 0);
}

TEST_F(SessionFixture, BreakInterruptsARunningCall) {
    NUVSvcCtx* s = open("memory:break");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(NUVBreak(s, err), 0);   // idle: nothing to interrupt
    std::thread stopper([&] {
        // The query needs time to start, because a break on an idle session interrupts nothing.
        // The recursion below has no end condition, so if the break came too early the call would
        // not return.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        NUVBreak(s, err);
    });
    int rc = nuvtest_session_exec(
        s, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
    // Joined before the release, since the thread uses s.
    stopper.join();
    EXPECT_EQ(rc, 9 /* SQLITE_INTERRUPT */);
    EXPECT_EQ(NUVSessionRelease(s, err, nullptr, 0, 1), 0);
}

TEST_F(SessionFixture, UnknownDatabaseIsAnError) {
    sword st = 0;
    EXPECT_EQ(open("/nonexistent-folder/none.db", &st), nullptr);
    EXPECT_EQ(st, -1);
    // No service context came back, so the reason can only be read from err.
    EXPECT_EQ(code(), 40030);
}

TEST_F(SessionFixture, ThreadMutexesAndContextStore) {
    NUVThreadMutex* m = nullptr;
    ASSERT_EQ(NUVThreadMutexInit(env, err, &m), 0);
    EXPECT_EQ(NUVThreadMutexAcquire(env, err, m), 0);
    EXPECT_EQ(NUVThreadMutexRelease(env, err, m), 0);
    // Takes the address of the pointer, so that it can set the caller's pointer to null.
    EXPECT_EQ(NUVThreadMutexDestroy(env, err, &m), 0);
    EXPECT_EQ(m, nullptr);
    int value = 0;
    // The zero in the middle shows that keys are bytes with a length, not C strings. The two-byte
    // lookup below must miss, although its bytes are the beginning of this key.
    ub1 key[] = {'k', 0, 'y'};
    // Starts as a non-null pointer, so the null after the first lookup proves that a miss clears
    // it.
    void* got = &value;
    EXPECT_EQ(NUVContextGetValue(env, err, key, 3, &got), 0);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(NUVContextSetValue(env, err, 10, key, 3, &value), 0);
    EXPECT_EQ(NUVContextGetValue(env, err, key, 3, &got), 0);
    // The store keeps the pointer itself, not a copy of the int, so value must outlive its use
    // through the store.
    EXPECT_EQ(got, &value);
    EXPECT_EQ(NUVContextGetValue(env, err, key, 2, &got), 0);   // the length is part of the key
    EXPECT_EQ(got, nullptr);
}

TEST(NuvAdmin, UsageAndCreatingUsers) {
    // The tool is looked for in the folder the variable names, else beside the running test
    // binary, found through Linux's /proc/self/exe.
    std::string out = std::getenv("KESVESK_TEST_OUT")
                          ? std::getenv("KESVESK_TEST_OUT")
                          : std::filesystem::canonical("/proc/self/exe").parent_path().string();
    // The single quotes keep the shell from splitting a folder name that contains spaces.
    std::string tool = "'" + out + "/nuvadmin'";
    FILE* p = popen((tool + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    EXPECT_EQ(std::string(line).rfind("usage: nuvadmin", 0), 0u) << line;
    EXPECT_EQ(pclose(p), 0);
    kvtest::TempFolder folder;
    ASSERT_TRUE(folder.create("kvadmin"));
    const std::string dir = folder.path();
    std::string db = dir + "/new.db";
    // The password is not echoed or stored in the clear.
    p = popen((tool + " create-user --cost=min '" + db + "' bob >" + dir + "/log 2>&1").c_str(), "w");
    // The password goes through the tool's standard input, not its command line, where it would
    // show in the process list.
    std::fputs("s3cret-Passw0rd\n", p);
    // pclose waits for the tool to finish, so the database and the log are complete before they
    // are searched.
    EXPECT_EQ(pclose(p), 0);
    for (const char* f : {"/new.db", "/log"}) {
        std::FILE* in = std::fopen((std::string(dir) + f).c_str(), "rb");
        ASSERT_NE(in, nullptr);
        // The whole file is collected before the search, so a password lying across two reads is
        // found too. The string also holds zero bytes, as the database is binary.
        std::string content;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) content.append(buf, n);
        std::fclose(in);
        EXPECT_EQ(content.find("s3cret-Passw0rd"), std::string::npos) << f;
    }
    // An empty password is refused.
    p = popen((tool + " create-user --cost=min '" + db + "' eve >/dev/null 2>&1").c_str(), "w");
    // A lone newline is how an empty password arrives. The tool must end with a non-zero status;
    // its output is thrown away.
    std::fputs("\n", p);
    EXPECT_NE(pclose(p), 0);
}

}  // namespace
