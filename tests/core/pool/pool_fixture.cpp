/*
 * Creates and ends the environment the pool tests run in, and gives them short ways to run SQL and
 * the nuvadmin program. SetUp makes the environment once the database fixture is ready; TearDown
 * counts leftover handles, ends the environment and then lets the database go. A test must
 * therefore end its own pools before it returns.
 */
#include "pool_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace kvtest {

int queryInt(kv::Connection* c, const std::string& sql) {
    kv::Statement* s = c->createStatement(sql);
    kv::ResultSet* rs = s->executeQuery();
    // A query without rows gives -1, so a test cannot tell that from a stored -1.
    int v = rs->next() == kv::ResultSet::ROW_READY ? rs->getInt(1) : -1;
    s->closeResultSet(rs);
    c->terminateStatement(s);
    return v;
}

void run(kv::Connection* c, const std::string& sql) {
    kv::Statement* s = c->createStatement(sql);
    try {
        s->executeUpdate();
    } catch (...) {
        c->terminateStatement(s);
        throw;
    }
    c->terminateStatement(s);
}

int nuvadmin(const std::vector<std::string>& args, const std::string& input) {
    const char* out = std::getenv("KESVESK_TEST_OUT");
    std::string dir = out ? out : std::filesystem::canonical("/proc/self/exe").parent_path().string();
    std::string cmd = "'" + dir + "/nuvadmin'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " >/dev/null 2>&1";
    FILE* p = popen(cmd.c_str(), "w");
    if (!p) return -1;
    if (!input.empty()) std::fprintf(p, "%s\n", input.c_str());
    int st = pclose(p);
    // A child ended by a signal has no exit status and gives -1, like a failed popen.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void PoolTest::SetUp() {
    DatabaseTest::SetUp();
    env_ = kv::Environment::createEnvironment(kv::Environment::MODE_THREADED);
    ASSERT_NE(env_, nullptr);
}

void PoolTest::TearDown() {
    // Every pool is terminated by now: no pool, session, server or
    // auth-info handle is left, before the environment frees what it holds.
    for (ub4 type : {NUV_HTYPE_SVCCTX, NUV_HTYPE_SERVER, NUV_HTYPE_SESSION, NUV_HTYPE_CPOOL,
                     NUV_HTYPE_SPOOL})
        EXPECT_EQ(nuvtest_live_handles(type), 0u) << "handles of type " << type;
    if (env_) kv::Environment::terminateEnvironment(env_);
    EXPECT_TRUE(ledgerEmpty());
    DatabaseTest::TearDown();
}

}  // namespace kvtest
