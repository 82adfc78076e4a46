// Row locks of persistent objects between processes: a session of a forked
// child holds an object's row, the parent's session sees it held until the
// child's transaction ends or the child dies.
#include "object_fixture.h"

#include <csignal>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace objtest {
namespace {

// A forked child process with a session of its own that locks Ann. It
// writes 'L' once it holds the lock, then follows the bytes the parent
// writes: 'c' commits (answered 'C'), 'q' or the end of the pipe ends it.
class LockingChild {
public:
    LockingChild(const std::string& db, const std::string& user, const std::string& password) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return;
        pid_ = fork();   // the test process runs no other thread
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            _exit(run(db, user, password, down[0], up[1]));
        }
        close(down[0]);
        close(up[1]);
        toChild_ = down[1];
        fromChild_ = up[0];
    }
    ~LockingChild() {
        if (toChild_ >= 0) close(toChild_);
        if (fromChild_ >= 0) close(fromChild_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // The next byte from the child (0 when it ended without one).
    char next() {
        char b = 0;
        return read(fromChild_, &b, 1) == 1 ? b : 0;
    }
    bool tell(char b) { return write(toChild_, &b, 1) == 1; }
    // Waits for the child's end: its exit status, -1 when a signal ended it.
    int wait() {
        int status = 0;
        pid_t pid = pid_;
        pid_ = -1;
        if (waitpid(pid, &status, 0) != pid) return -2;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void killIt() { kill(pid_, SIGKILL); }

private:
    static int run(const std::string& db, const std::string& user, const std::string& password, int in, int out) {
        try {
            kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::OBJECT);
            env->getMap()->put("SCOTT", "PERSON_T", Person::readSQL, kv::PObject::writeFunction<Person>);
            kv::Connection* c = env->createConnection(user, password, db);
            {
                kv::Ref<Person> ann(personRef(c, "Ann"));
                ann->lock(kv::PObject::LOCK_NOWAIT);
                if (write(out, "L", 1) != 1) return 2;
                char b = 0;
                while (read(in, &b, 1) == 1 && b == 'c') {
                    c->commit();
                    if (write(out, "C", 1) != 1) return 2;
                }
            }
            env->terminateConnection(c);
            kv::Environment::terminateEnvironment(env);
            return 0;
        } catch (...) {
            return 1;
        }
    }

    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
};

// Ann, committed, for a child to lock.
class ProcessLockTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        if (HasFatalFailure()) return;
        makePeople();
        newPerson(conn_, "Ann", 42);
        conn_->commit();
    }
};

TEST_F(ProcessLockTest, ALockOfAnotherProcessHoldsUntilItsTransactionEnds) {
    LockingChild child(db_, user_, password_);
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.next(), 'L') << "the child locks Ann";

    kv::Ref<Person> ann(personRef(conn_, "Ann"));
    std::string message;
    EXPECT_EQ(errorOf([&] { ann->lock(kv::PObject::LOCK_NOWAIT); }, &message), 40007);
    EXPECT_NE(message.find("resource busy"), std::string::npos) << message;
    EXPECT_FALSE(ann->isLocked());

    // The child commits while this session waits for the row.
    ASSERT_TRUE(child.tell('c'));
    EXPECT_EQ(errorOf([&] { ann->lock(); }, &message), 0) << message;
    EXPECT_TRUE(ann->isLocked());
    EXPECT_EQ(child.next(), 'C');
    ASSERT_TRUE(child.tell('q'));
    EXPECT_EQ(child.wait(), 0);

    // The locks' file beside the database takes the database's mode.
    struct stat db {}, locks {};
    ASSERT_EQ(stat(db_.c_str(), &db), 0);
    ASSERT_EQ(stat((db_ + "-objlocks").c_str(), &locks), 0);
    EXPECT_EQ(db.st_mode & 0777, 0600u);
    EXPECT_EQ(locks.st_mode & 0777, 0600u);
    conn_->commit();
}

TEST_F(ProcessLockTest, ALockGoesWithTheProcessThatDies) {
    LockingChild child(db_, user_, password_);
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.next(), 'L');
    kv::Ref<Person> ann(personRef(conn_, "Ann"));
    EXPECT_EQ(errorOf([&] { ann->lock(kv::PObject::LOCK_NOWAIT); }), 40007);

    child.killIt();
    EXPECT_EQ(child.wait(), -1);
    EXPECT_EQ(errorOf([&] { ann->lock(kv::PObject::LOCK_NOWAIT); }), 0) << "nothing is left of the dead session's lock";
    EXPECT_TRUE(ann->isLocked());
    conn_->commit();
}

// A memory database belongs to one process: its sessions lock its rows
// against each other all the same.
class MemoryLockTest : public ObjectTest {
protected:
    MemoryLockTest() : ObjectTest("kvobjmem") {}
};

TEST_F(MemoryLockTest, ItsSessionsLockRowsAgainstEachOther) {
    run(conn_, "CREATE TYPE person_t AS OBJECT (name VARCHAR2(30), age NUMBER)");
    run(conn_, "CREATE TABLE people OF person_t");
    run(conn_, "INSERT INTO people VALUES ('Ann', 42)");
    conn_->commit();
    env_->getMap()->put("", "PERSON_T", Person::readSQL, kv::PObject::writeFunction<Person>);
    conn2_ = connect();
    kv::Ref<Person> mine(personRef(conn_, "Ann")), theirs(personRef(conn2_, "Ann"));
    conn_->commit();
    conn2_->commit();
    mine->lock(kv::PObject::LOCK_NOWAIT);
    mine->lock(kv::PObject::LOCK_NOWAIT);   // a session may ask again for what it holds
    std::string message;
    EXPECT_EQ(errorOf([&] { theirs->lock(kv::PObject::LOCK_NOWAIT); }, &message), 40007);
    EXPECT_NE(message.find("resource busy"), std::string::npos) << message;
    conn_->commit();
    EXPECT_EQ(errorOf([&] { theirs->lock(kv::PObject::LOCK_NOWAIT); }, &message), 0) << message;
    conn2_->commit();
}

}  // namespace
}  // namespace objtest
