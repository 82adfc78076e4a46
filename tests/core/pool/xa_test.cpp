// Two-phase commit over two databases, driven by a small transaction
// manager through the library's XA switch records.
#include "pool_fixture.h"

#include "binding/loader.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {
namespace {

namespace kvb = kestiv::vesk::binding;

// Puts the two parts back to back in data without a separator; the lengths tell where the first
// one stops. "g-1" and "b" give the bytes "g-1b" with lengths 3 and 1. The sizes are not checked,
// so both parts together must fit in data.
NUVXid xid(const std::string& gtrid, const std::string& bqual) {
    NUVXid x{};
    x.formatID = 0x4b56;
    x.gtrid_length = static_cast<long>(gtrid.size());
    x.bqual_length = static_cast<long>(bqual.size());
    std::memcpy(x.data, gtrid.data(), gtrid.size());
    std::memcpy(x.data + gtrid.size(), bqual.data(), bqual.size());
    return x;
}

// One resource manager as the transaction manager sees it.
struct Resource {
    int rmid;
    std::string name, db;
    // Both resources go through the same static switch record, so it is rmid alone that tells the
    // calls of one from those of the other.
    NUVXaSwitch* sw = &kvb::staticXaSwitch;
    int open(const std::string& info) { return sw->xa_open_entry(const_cast<char*>(info.c_str()), rmid, 0); }
    int close() { return sw->xa_close_entry(const_cast<char*>(""), rmid, 0); }
    int start(NUVXid& x, long f = NUV_TMNOFLAGS) { return sw->xa_start_entry(&x, rmid, f); }
    int end(NUVXid& x, long f = NUV_TMSUCCESS) { return sw->xa_end_entry(&x, rmid, f); }
    int prepare(NUVXid& x) { return sw->xa_prepare_entry(&x, rmid, 0); }
    int commit(NUVXid& x, long f = NUV_TMNOFLAGS) { return sw->xa_commit_entry(&x, rmid, f); }
    int rollback(NUVXid& x) { return sw->xa_rollback_entry(&x, rmid, 0); }
    // Start and end of the scan are asked for in one call, so a single call lists up to 8 prepared
    // branches and leaves no scan open. A negative return becomes an empty list, which looks the
    // same as nothing to recover.
    std::vector<NUVXid> recover() {
        NUVXid out[8];
        int n = sw->xa_recover_entry(out, 8, rmid, NUV_TMSTARTRSCAN | NUV_TMENDRSCAN);
        return n < 0 ? std::vector<NUVXid>{} : std::vector<NUVXid>(out, out + n);
    }
};

// The transaction manager: one global transaction over every resource.
// Returns true when it committed, false when it rolled back.
bool twoPhase(std::vector<Resource*> rms, NUVXid x) {
    bool ok = true;
    std::vector<Resource*> prepared;
    // Every resource is asked to prepare, even after one has failed, so that the second loop knows
    // all the branches that are waiting for an outcome.
    for (Resource* r : rms) {
        int rc = r->prepare(x);
        // Only NUV_XA_OK leaves a branch waiting. A read-only branch is finished by its prepare:
        // it gets no second call and does not spoil the outcome.
        if (rc == NUV_XA_OK) prepared.push_back(r);
        else if (rc != NUV_XA_RDONLY) ok = false;
    }
    // One failed prepare turns the outcome into a rollback for each branch that did prepare. The
    // failed branch itself gets no call here.
    for (Resource* r : prepared) {
        int rc = ok ? r->commit(x) : r->rollback(x);
        EXPECT_EQ(rc, NUV_XA_OK);
    }
    return ok;
}

// Sets up two resource managers: A on the fixture's database and B on a second file with the same
// user. The tests open them themselves, because some need the state before any open. The password
// reaches the library through a file, since an open string that contains one is refused.
class XaTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        dbB_ = dir_ + "/b.db";
        ASSERT_EQ(createUser(dbB_, "alice", password_), 0);
        passwordFile_ = dir_ + "/pw";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any open reads it.
        std::ofstream(passwordFile_) << password_ << "\n";
        a_ = {1, "A", db_};
        b_ = {2, "B", dbB_};
    }
    void TearDown() override {
        // The result is not checked, because some tests leave a resource unopened. Both have to be
        // closed before the base TearDown, which counts the handles still alive.
        a_.close();
        b_.close();
        PoolTest::TearDown();
    }
    std::string info(const Resource& r) {
        return "name=" + r.name + ";connect=" + r.db + ";user=alice;passwordfile=" + passwordFile_;
    }
    void openBoth() {
        // A failing ASSERT returns from this helper only; the calling test goes on.
        ASSERT_EQ(a_.open(info(a_)), NUV_XA_OK);
        ASSERT_EQ(b_.open(info(b_)), NUV_XA_OK);
    }
    // Runs fn with the XA connection of the resource named.
    template <class Fn>
    void withConnection(const std::string& name, Fn fn) {
        // The environment comes first and the connection out of it; they are given back in the
        // reverse order. Releasing the connection does not end the resource's session, so work
        // done in a branch is still there for the next call.
        kv::Environment* env = kv::Environment::getXAEnvironment(name);
        kv::Connection* c = env->getXAConnection(name);
        fn(c);
        env->releaseXAConnection(c);
        kv::Environment::releaseXAEnvironment(env);
    }
    void createTables() {
        // No branch has been started on either resource, so the connection may commit for itself
        // here. Inside a branch the same commit is refused with 40094.
        for (const char* n : {"A", "B"})
            withConnection(n, [](kv::Connection* c) {
                run(c, "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
                c->commit();
            });
    }
    // Leaves the branch ended but not prepared, so the caller decides its outcome. The row is
    // inserted without a commit, as the transaction belongs to the branch.
    void insert(Resource& r, NUVXid& x, const std::string& v) {
        ASSERT_EQ(r.start(x), NUV_XA_OK);
        withConnection(r.name, [&](kv::Connection* c) { run(c, "INSERT INTO t(v) VALUES ('" + v + "')"); });
        ASSERT_EQ(r.end(x), NUV_XA_OK);
    }
    std::string dbB_, passwordFile_;
    Resource a_, b_;
};

TEST_F(XaTest, BothPreparedThenCommitted_WorkHiddenUntilCommit) {
    openBoth();
    createTables();
    NUVXid x = xid("g-1", "b");
    insert(a_, x, "one");
    insert(b_, x, "one");
    // The count sees committed rows only: the insert is done and its branch ended, yet the row
    // does not show, and it stays hidden after the prepare too.
    EXPECT_EQ(countFrom(db_, "t"), 0);
    ASSERT_EQ(a_.prepare(x), NUV_XA_OK);
    ASSERT_EQ(b_.prepare(x), NUV_XA_OK);
    EXPECT_EQ(countFrom(db_, "t"), 0);
    // A prepared branch is listed until its outcome is known; after the commit below the list is
    // empty again.
    EXPECT_EQ(a_.recover().size(), 1u);
    EXPECT_EQ(a_.commit(x), NUV_XA_OK);
    EXPECT_EQ(b_.commit(x), NUV_XA_OK);
    EXPECT_EQ(countFrom(db_, "t"), 1);
    EXPECT_EQ(countFrom(dbB_, "t"), 1);
    EXPECT_EQ(a_.recover().size(), 0u);
    EXPECT_EQ(a_.commit(x), NUV_XAER_NOTA);   // never twice
    EXPECT_EQ(countFrom(db_, "t"), 1);
}

// The connection of a resource manager belongs to it: an ordinary
// environment's terminateConnection refuses to end it (32185: the
// environment did not make it), and the connection stays open for its own
// release.
TEST_F(XaTest, AnXAConnectionIsNotEndedByAnOrdinaryEnvironment) {
    openBoth();
    createTables();
    withConnection("A", [&](kv::Connection* c) {
        try {
            env_->terminateConnection(c);
            ADD_FAILURE() << "the XA connection was ended";
        } catch (const kv::SQLException& e) {
            EXPECT_EQ(e.getErrorCode(), 32185);
        }
        // The refused terminate left the connection working. No branch is open on it, so it may
        // commit its own insert.
        run(c, "INSERT INTO t(v) VALUES ('still open')");
        c->commit();
    });
    EXPECT_EQ(countFrom(db_, "t"), 1);
}

TEST_F(XaTest, OneFailsToPrepareAndBothRollBack) {
    openBoth();
    createTables();
    // B's branch writes a table whose changes cannot be kept durably
    // (no primary key): its prepare fails.
    withConnection("B", [](kv::Connection* c) {
        run(c, "CREATE TABLE nokey(v TEXT)");
        c->commit();
    });
    NUVXid x = xid("g-2", "b");
    insert(a_, x, "kept?");
    // The steps are written out in place of insert(), because both rows have to be in one branch.
    // The row in t could be kept by itself, so finding it gone shows that the whole branch was
    // undone.
    ASSERT_EQ(b_.start(x), NUV_XA_OK);
    withConnection("B", [](kv::Connection* c) {
        run(c, "INSERT INTO t(v) VALUES ('kept?')");
        run(c, "INSERT INTO nokey VALUES ('x')");
    });
    ASSERT_EQ(b_.end(x), NUV_XA_OK);
    // A prepares and B does not, so A's prepared branch is rolled back in the second phase.
    EXPECT_FALSE(twoPhase({&a_, &b_}, x));
    EXPECT_EQ(countFrom(db_, "t"), 0);
    EXPECT_EQ(countFrom(dbB_, "t"), 0);
    EXPECT_EQ(countFrom(dbB_, "nokey"), 0);
    // No branch may stay prepared after the rollback; one left behind would still be listed here.
    EXPECT_EQ(a_.recover().size(), 0u);
    EXPECT_EQ(b_.recover().size(), 0u);
}

TEST_F(XaTest, KilledAfterPrepare_ANewProcessRecoversAndCommitsEveryRowOnce) {
    // The tables exist before the child runs.
    for (const std::string& db : {db_, dbB_}) {
        kv::Connection* c = env_->createConnection(user_, password_, db);
        run(c, "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
        c->commit();
        // The connection is ended before the fork, so the child does not inherit an open database
        // connection from the parent.
        env_->terminateConnection(c);
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child prepares both branches and dies before the commit.
        NUVXid x = xid("g-kill", "b");
        // The resources are opened in the child alone; the parent has not opened them yet and
        // starts afresh after the child's death.
        bool ok = a_.open(info(a_)) == NUV_XA_OK && b_.open(info(b_)) == NUV_XA_OK;
        for (Resource* r : {&a_, &b_}) {
            ok = ok && r->start(x) == NUV_XA_OK;
            if (!ok) break;
            kv::Environment* env = kv::Environment::getXAEnvironment(r->name);
            kv::Connection* c = env->getXAConnection(r->name);
            for (int i = 0; i < 3; ++i) run(c, "INSERT INTO t(v) VALUES ('row')");
            ok = r->end(x) == NUV_XA_OK && r->prepare(x) == NUV_XA_OK;
        }
        // _exit skips the test framework and the exit handlers, which in the child would otherwise
        // run the parent's cleanup a second time. Status 3 is no signal, so the parent's check
        // fails and prints it.
        if (!ok) _exit(3);
        // SIGKILL cannot be caught, so no cleanup runs in the child. What the parent finds
        // afterwards is what the two prepares had stored.
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    // The prepared rows outlived the child but have no outcome yet, so they are still hidden.
    EXPECT_EQ(countFrom(db_, "t"), 0);

    openBoth();
    for (Resource* r : {&a_, &b_}) {
        std::vector<NUVXid> found = r->recover();
        ASSERT_EQ(found.size(), 1u);
        // The text is built with its length because the second part follows directly: data holds
        // "g-killb", of which the first 6 bytes are compared.
        EXPECT_EQ(std::string(found[0].data, found[0].gtrid_length), "g-kill");
        EXPECT_EQ(r->commit(found[0]), NUV_XA_OK);
        // The first commit ended the branch, so repeating it is answered with an unknown id. That
        // keeps the count at the 3 rows the child inserted in each database.
        EXPECT_EQ(r->commit(found[0]), NUV_XAER_NOTA);
    }
    EXPECT_EQ(countFrom(db_, "t"), 3);
    EXPECT_EQ(countFrom(dbB_, "t"), 3);
}

TEST_F(XaTest, WrongSequencesGiveTheirReturnCodes) {
    openBoth();
    createTables();
    withConnection("A", [](kv::Connection* c) {
        run(c, "CREATE TABLE nokey(v TEXT)");
        c->commit();
    });
    NUVXid x = xid("g-3", "b"), y = xid("g-4", "b");
    // An empty first part makes the id itself invalid, so start refuses it before any branch
    // exists.
    NUVXid bad = xid("", "b");
    // Number 9 was never opened, so a start through it fails as a resource manager that is not
    // there.
    Resource none{9, "none", ""};
    // Neither x nor a branch of it exists yet; prepare and end both report an unknown id.
    EXPECT_EQ(a_.prepare(x), NUV_XAER_NOTA);
    EXPECT_EQ(a_.end(x), NUV_XAER_NOTA);
    EXPECT_EQ(a_.start(bad), NUV_XAER_INVAL);
    EXPECT_EQ(none.start(x), NUV_XAER_RMFAIL);
    ASSERT_EQ(a_.start(x), NUV_XA_OK);
    // Starting the active id again is a duplicate, while starting another id during it is a wrong
    // sequence; the two have different codes. Neither refusal disturbs the branch of x.
    EXPECT_EQ(a_.start(x), NUV_XAER_DUPID);
    EXPECT_EQ(a_.start(y), NUV_XAER_PROTO);
    EXPECT_EQ(a_.prepare(x), NUV_XAER_PROTO);       // still associated
    withConnection("A", [](kv::Connection* c) {
        run(c, "INSERT INTO t(v) VALUES ('x')");
        // The branch's transaction is the transaction manager's.
        EXPECT_EQ(errorOf([&] { c->commit(); }), 40094);
        // An error of the XA connection as an XA code.
        try {
            run(c, "INSERT INTO missing VALUES (1)");
            ADD_FAILURE() << "no exception";
        } catch (const kv::SQLException& e) {
            // The failed statement does not end the branch: the row inserted before it is still
            // committed by the one-phase commit below.
            EXPECT_EQ(e.getXAErrorCode("A"), NUV_XAER_RMERR);
        }
    });
    // A refused close leaves the resource open, so the branch can be ended and committed below.
    EXPECT_EQ(a_.close(), NUV_XAER_PROTO);           // a branch is open
    ASSERT_EQ(a_.end(x), NUV_XA_OK);
    EXPECT_EQ(a_.commit(x), NUV_XAER_PROTO);         // not prepared, not one-phase
    // The one-phase flag commits a branch straight after its end, without a prepare. The refused
    // commit just before left the branch as it was.
    EXPECT_EQ(a_.commit(x, NUV_TMONEPHASE), NUV_XA_OK);
    EXPECT_EQ(countFrom(db_, "t"), 1);
    // A branch that wrote nothing is read-only; one that wrote a table
    // without a primary key is rolled back, not half kept.
    ASSERT_EQ(a_.start(y), NUV_XA_OK);
    ASSERT_EQ(a_.end(y), NUV_XA_OK);
    // The prepare also finishes a branch that wrote nothing, so the same id can be started again
    // on the next line without a duplicate error.
    EXPECT_EQ(a_.prepare(y), NUV_XA_RDONLY);
    ASSERT_EQ(a_.start(y), NUV_XA_OK);
    withConnection("A", [](kv::Connection* c) { run(c, "INSERT INTO nokey VALUES ('lost?')"); });
    ASSERT_EQ(a_.end(y), NUV_XA_OK);
    EXPECT_EQ(a_.prepare(y), NUV_XA_RBROLLBACK);
    EXPECT_EQ(countFrom(db_, "nokey"), 0);
    // A branch ended as failed rolls back at prepare.
    ASSERT_EQ(a_.start(y), NUV_XA_OK);
    // The end itself succeeds and the failure is kept for the prepare. This branch wrote nothing,
    // so without NUV_TMFAIL the prepare would answer NUV_XA_RDONLY as above.
    ASSERT_EQ(a_.end(y, NUV_TMFAIL), NUV_XA_OK);
    EXPECT_EQ(a_.prepare(y), NUV_XA_RBROLLBACK);
}

TEST_F(XaTest, OpenStringsAndTheLibrarysXaOperations) {
    struct Case {
        const char* what;
        std::string info;
        int expected;
    } cases[] = {
        {"no database", "name=A;user=alice;passwordfile=" + passwordFile_, NUV_XAER_INVAL},
        {"a password in the string", "connect=" + db_ + ";user=alice;password=" + password_, NUV_XAER_INVAL},
        {"a missing password file", "connect=" + db_ + ";user=alice;passwordfile=" + dir_ + "/none", NUV_XAER_INVAL},
        {"an unknown key", "connect=" + db_ + ";colour=red", NUV_XAER_INVAL},
        {"no user on a database with users", "connect=" + db_, NUV_XAER_RMERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(a_.open(c.info), c.expected);
        // A refused open leaves nothing registered under the name, so asking for its environment
        // fails after each case.
        EXPECT_EQ(errorOf([] { kv::Environment::getXAEnvironment("A"); }), 32165);
    }
    // Opening the stream replaces the old contents. The open string is well formed now, so the
    // failed login gives NUV_XAER_RMERR and not NUV_XAER_INVAL.
    std::ofstream(passwordFile_) << "wrong\n";
    EXPECT_EQ(a_.open(info(a_)), NUV_XAER_RMERR);
    std::ofstream(passwordFile_) << password_ << "\n";
    // The password may also come from the setting.
    setenv("KESVESK_XA_PASSWORD", password_.c_str(), 1);
    EXPECT_EQ(a_.open("name=A;connect=" + db_ + ";user=alice"), NUV_XA_OK);
    // The password is needed only during the open. Removing the setting keeps it from reaching
    // later opens in this process.
    unsetenv("KESVESK_XA_PASSWORD");

    EXPECT_EQ(errorOf([&] { env_->getXAConnection("A"); }), 32163);
    // An empty name is accepted here while A is the one resource open. The calls that follow are
    // refused with 32163 because connections of this environment come from the open resource: it
    // neither creates others nor lets them or itself be ended in the ordinary way.
    kv::Environment* xa = kv::Environment::getXAEnvironment("");
    EXPECT_EQ(errorOf([&] { xa->createConnection(user_, password_, db_); }), 32163);
    EXPECT_EQ(errorOf([&] { xa->createConnectionPool(user_, password_, db_, 0, 1, 1); }), 32163);
    EXPECT_EQ(errorOf([&] { xa->getXAConnection("nothing"); }), 32166);
    kv::Connection* c = xa->getXAConnection("A");
    EXPECT_EQ(errorOf([&] { xa->terminateConnection(c); }), 32163);
    EXPECT_EQ(errorOf([&] { kv::Environment::terminateEnvironment(xa); }), 32163);
    // The XA environment holds only the connections it gave out: another
    // environment's, or one released already, is refused untouched.
    kv::Connection* plain = env_->createConnection(user_, password_, db_);
    EXPECT_EQ(errorOf([&] { xa->releaseXAConnection(plain); }), 32185);
    env_->terminateConnection(plain);
    // The refused terminates and the refused release of another connection left c working.
    EXPECT_EQ(queryInt(c, "SELECT 5"), 5);
    xa->releaseXAConnection(c);
    EXPECT_EQ(errorOf([&] { xa->releaseXAConnection(c); }), 32185);
    // The resource outlives a released connection: it can be asked for one again until close ends
    // it in TearDown.
    kv::Connection* again = xa->getXAConnection("A");
    EXPECT_EQ(queryInt(again, "SELECT 6"), 6);
    xa->releaseXAConnection(again);
    kv::Environment::releaseXAEnvironment(xa);
}

}  // namespace
}  // namespace kvtest
