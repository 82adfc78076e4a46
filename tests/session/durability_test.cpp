// What a session committed survives the end of its process; what it did
// not commit does not.
#include "session_fixture.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {
namespace {

using DurabilityTest = SessionTest;

TEST_F(DurabilityTest, CommittedRowsSurviveAKilledProcess) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        kv::Environment* env = kv::Environment::createEnvironment();
        kv::Connection* c = env->createConnection(user_, password_, db_);
        if (execute(c, "CREATE TABLE t(x INTEGER)") != 0) _exit(3);
        if (execute(c, "INSERT INTO t VALUES (1)") != 0) _exit(3);
        c->commit();
        if (execute(c, "INSERT INTO t VALUES (2)") != 0) _exit(3);
        // Dies with the second row uncommitted and nothing closed.
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    EXPECT_EQ(countRows(db_, "t"), 1);
}

}  // namespace
}  // namespace kvtest
