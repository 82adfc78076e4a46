// Sessions and their services over a real database file.
#include "session_fixture.h"

#include "support/sql_error.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kvtest {
namespace {

// Each test gets a fresh environment on top of the database that the base fixture prepares. Tests
// open their own connections and terminate them before they end, since TearDown only ends the
// environment and then expects no client object to be left.
class ConnectionTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        env_ = kv::Environment::createEnvironment();
        ASSERT_NE(env_, nullptr);
    }
    void TearDown() override {
        // The environment has to end before the ledger check, because its own handles would count
        // as live. The base fixture is torn down last.
        if (env_) kv::Environment::terminateEnvironment(env_);
        EXPECT_TRUE(ledgerEmpty());
        SessionTest::TearDown();
    }
    kv::Connection* connect() { return env_->createConnection(user_, password_, db_); }
    // A login probe: a refused login throws out of createConnection, so the terminate runs only
    // when there is a connection to end.
    void connect_as(const std::string& u, const std::string& p) {
        kv::Connection* c = env_->createConnection(u, p, db_);
        env_->terminateConnection(c);
    }
    // This member hides the free function of the same name, so the call inside must be qualified.
    // It also stores the message text in lastMessage_, which later checks and failure output read.
    int errorOf(const std::function<void()>& f) { return kvtest::errorOf(f, &lastMessage_); }
    kv::Environment* env_ = nullptr;
    std::string lastMessage_;
};

// Follows three rows: the first is committed, the second rolled back and the third abandoned with
// its session. The count seen from outside goes from 0 to 1 and then stays at 1.
TEST_F(ConnectionTest, CommitShowsRowsToOthersAndRollbackRemovesThem) {
    kv::Connection* c = connect();
    ASSERT_EQ(execute(c, "CREATE TABLE t(x INTEGER)"), 0);
    c->commit();
    ASSERT_EQ(execute(c, "INSERT INTO t VALUES (1)"), 0);
    EXPECT_EQ(countRows(db_, "t"), 0) << "uncommitted row visible to another connection";
    c->commit();
    EXPECT_EQ(countRows(db_, "t"), 1);
    ASSERT_EQ(execute(c, "INSERT INTO t VALUES (2)"), 0);
    c->rollback();
    EXPECT_EQ(countRows(db_, "t"), 1);
    // A second session sees what the first committed, and its own
    // uncommitted work dies with it.
    kv::Connection* d = connect();
    ASSERT_EQ(execute(d, "INSERT INTO t VALUES (3)"), 0);
    // Row 3 was never committed, so ending its session must drop it. A commit on disconnect would
    // make the next count 2.
    env_->terminateConnection(d);
    EXPECT_EQ(countRows(db_, "t"), 1);
    env_->terminateConnection(c);
}

TEST_F(ConnectionTest, WrongUserOrPasswordIsRefusedAlike) {
    std::string messages[2];
    int codes[2];
    // The first attempt has a known name with a wrong password, the second an unknown name with
    // the right password. Both must give the same code and the same text, so the answer does not
    // tell which half was wrong.
    codes[0] = errorOf([&] { connect_as("alice", "not-" + password_); });
    messages[0] = lastMessage_;
    codes[1] = errorOf([&] { connect_as("mallory", password_); });
    messages[1] = lastMessage_;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(codes[i], 40005);
        // The real password is looked for in both messages, as it was part of the first attempt's
        // input and all of the second's.
        EXPECT_EQ(messages[i].find(password_), std::string::npos);
    }
    EXPECT_EQ(messages[0], messages[1]);
    // No credentials on a database with users are refused too.
    EXPECT_EQ(errorOf([&] { connect_as("", ""); }), 40005);
    // Nothing of the failed attempts is left but the environment's own.
    EXPECT_EQ(nuvtest_live_handles(3), 0u);
    // These counts are taken while env_ is still alive, so they show that a refused login releases
    // its handles at once and not only when the environment ends.
    EXPECT_EQ(nuvtest_live_handles(9), 0u);
}

TEST_F(ConnectionTest, NoCredentialsOpenOnlyADatabaseWithoutUsers) {
    kv::Connection* c = env_->createConnection("", "", "memory:nocred");
    // Without credentials the name is a null pointer with length 0, not an empty string, so
    // callers must test it before use.
    EXPECT_EQ(impl(c)->getUserName(), nullptr);
    EXPECT_EQ(impl(c)->getUserNameLength(), 0u);
    env_->terminateConnection(c);
}

TEST_F(ConnectionTest, ChangedPasswordReplacesTheOldOne) {
    kv::Connection* c = connect();
    std::string fresh = password_ + "-new";
    // A change with the wrong old password must fail and leave the old one in force; the next call
    // depends on that, as it passes password_ again.
    EXPECT_EQ(errorOf([&] { c->changePassword(user_, "wrong", fresh); }), 40005);
    c->changePassword(user_, password_, fresh);
    env_->terminateConnection(c);
    EXPECT_EQ(errorOf([&] { connect_as(user_, password_); }), 40005);
    kv::Connection* d = env_->createConnection(user_, fresh, db_);
    env_->terminateConnection(d);
}

TEST_F(ConnectionTest, ServerVersionReleaseAndCharacterSets) {
    kv::Connection* c = connect();
    std::string v = c->getServerVersion();
    // Only a part of the text is compared, so whatever surrounds it may vary; the second getter
    // must then return exactly the same string.
    EXPECT_NE(v.find("kesvesk embedded client 21.0"), std::string::npos) << v;
    EXPECT_EQ(c->getServerRelease2(), v);
    EXPECT_EQ(c->getClientCharSet(), "UTF-8");
    EXPECT_EQ(c->getClientNCHARCharSet(), "UTF-8");
    c->cancel();   // nothing runs: nothing to interrupt
    c->commit();
    c->rollback();
    env_->terminateConnection(c);
}

// flushCache flushes the object cache of the connection's own session
// (environment handle, service context, no context, selection or single
// reference) and reports the client's failure.
TEST_F(ConnectionTest, FlushCacheFlushesTheSessionsObjectsAndReportsFailure) {
    kv::Connection* c = connect();
    nuvtest_journal_clear();
    // Recording is switched on for this one call, so the entry found below can only come from
    // flushCache.
    nuvtest_journal_enable(1);
    c->flushCache();   // nothing changed: nothing to write
    nuvtest_journal_enable(0);
    const long i = nuvtest_journal_find("NUVCacheFlush", 0);
    ASSERT_GE(i, 0);
    const char* name = nullptr;
    std::size_t n = 0;
    const ub8* args = nullptr;
    ASSERT_TRUE(nuvtest_journal_entry(static_cast<std::size_t>(i), &name, &n, &args));
    ASSERT_EQ(n, 6u);
    EXPECT_EQ(args[0], reinterpret_cast<ub8>(env_->getNUVEnvironment()));
    EXPECT_EQ(args[2], reinterpret_cast<ub8>(c->getNUVServiceContext()));
    // OR-ing the three arguments gives 0 only if each of them is 0, so one check covers all three.
    EXPECT_EQ(args[3] | args[4] | args[5], 0u);
    // The injected failure carries error 40027, and the same number must come out of the
    // exception; a result that was ignored would give 0 here.
    nuvtest_fault_next("NUVCacheFlush", -1, 40027);
    EXPECT_EQ(errorOf([&] { c->flushCache(); }), 40027);
    nuvtest_fault_clear();
    env_->terminateConnection(c);
}

// cancel from another thread interrupts a long query of the connection; the
// session then runs the next statement as usual.
TEST_F(ConnectionTest, CancelFromAnotherThreadInterruptsALongQuery) {
    kv::Connection* c = connect();
    // The recursion has no end condition, so the query cannot finish by itself and only an
    // interrupt ends it.
    kv::Statement* s = c->createStatement(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n");
    // done is shared while both threads run and so must be atomic. error may stay a plain int
    // because it is read only after join.
    std::atomic<bool> done{false};
    int error = 0;
    std::thread query([&] {
        error = errorOf([&] {
            kv::ResultSet* rs = s->executeQuery();
            rs->next();
            s->closeResultSet(rs);
        });
        // Set after errorOf returns, and so on the error path too; otherwise the loop below would
        // go on for ever.
        done = true;
    });
    // The query may not have started at the first call: ask until it ends.
    while (!done) {
        c->cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    query.join();
    EXPECT_EQ(error, 40008) << lastMessage_;
    c->terminateStatement(s);
    kv::Statement* next = c->createStatement("SELECT 6 * 7");
    kv::ResultSet* rs = next->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    EXPECT_EQ(rs->getInt(1), 42);
    next->closeResultSet(rs);
    c->terminateStatement(next);
    env_->terminateConnection(c);
}

TEST_F(ConnectionTest, UserNamePrecedenceAndCase) {
    // The caller's name, upper-cased.
    kv::Connection* c = connect();
    // The name is built from pointer and length, so the check does not rely on a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(impl(c)->getUserName()),
                          impl(c)->getUserNameLength()),
              "ALICE");
    env_->terminateConnection(c);
    // The session's effective user wins over the caller's name.
    nuvtest_session_effective_user("Boss");
    // The effective user is set before this connection is made, so the new session picks it up.
    c = connect();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(impl(c)->getUserName()),
                          impl(c)->getUserNameLength()),
              "BOSS");
    env_->terminateConnection(c);
    // The setting outlives the connection. Left in place, it would take the place of alice in the
    // UTF-16 check below.
    nuvtest_session_effective_user(nullptr);
    // In a UTF-16 environment no name is case-converted.
    kv::Environment* wide = kv::Environment::createEnvironment("VESKUTF16", "VESKUTF16");
    kv::Connection* w = wide->createConnection(u"alice", kv::UString(password_.begin(), password_.end()),
                                               kv::UString(db_.begin(), db_.end()));
    // The length counts bytes, not characters: five letters of two bytes each make 10.
    ASSERT_EQ(impl(w)->getUserNameLength(), 10u);
    EXPECT_EQ(std::memcmp(impl(w)->getUserName(), u"alice", 10), 0);
    wide->terminateConnection(w);
    kv::Environment::terminateEnvironment(wide);
}

TEST_F(ConnectionTest, FailoverCallbackGetsTheConnectionAndItsContext) {
    // The start values of -1 and null differ from what the callback is expected to deliver, so a
    // callback that never ran cannot pass the checks.
    struct Seen {
        kv::Environment* env = nullptr;
        kv::Connection* conn = nullptr;
        int type = -1, event = -1, calls = 0;
    } seen;
    // The lambda captures nothing, so that it converts to a plain function pointer; its state
    // travels through the context pointer instead.
    auto cb = [](kv::Environment* e, kv::Connection* c, void* ctx, kv::Connection::FailOverType t,
                 kv::Connection::FailOverEventType ev) -> int {
        auto* s = static_cast<Seen*>(ctx);
        s->env = e;
        s->conn = c;
        s->type = t;
        s->event = ev;
        ++s->calls;
        // An unusual value, so that finding 77 in result proves the callback's answer was passed
        // back.
        return 77;
    };
    kv::Connection* c = connect();
    c->setTAFNotify(cb, &seen);
    sb4 result = 0;
    ASSERT_EQ(nuvtest_fire_failover(c->getNUVServiceContext(), 1, 2, &result), 0);
    EXPECT_EQ(result, 77);
    EXPECT_EQ(seen.env, env_);
    EXPECT_EQ(seen.conn, c);
    EXPECT_EQ(seen.type, kv::Connection::FO_SESSION);
    EXPECT_EQ(seen.event, kv::Connection::FO_ABORT);
    // A null callback is registered too: the library's function runs and,
    // having nothing to call, answers 0.
    c->setTAFNotify(nullptr, nullptr);
    // Preset to 5 so that the 0 expected below must have been written by the call.
    result = 5;
    EXPECT_EQ(nuvtest_fire_failover(c->getNUVServiceContext(), 1, 2, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(kv::ConnectionImpl::tafNotifyCallback(nullptr, nullptr, c, 1, 1), 0);
    // Still 1: neither the firing with a null callback nor the direct call reached cb.
    EXPECT_EQ(seen.calls, 1);
    // Ending the connection withdraws a registration before the session is
    // released, so a session that outlives it never calls into it.
    c->setTAFNotify(cb, &seen);
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    env_->terminateConnection(c);
    nuvtest_journal_enable(0);
    long withdraw = -1;
    for (std::size_t i = 0, n = nuvtest_journal_count(); i < n; ++i) {
        const char* name;
        std::size_t nargs;
        const ub8* args;
        nuvtest_journal_entry(i, &name, &nargs, &args);
        // Later matches overwrite earlier ones, so withdraw ends as the journal index of the last
        // such call.
        if (std::string(name) == "NUVAttrSet" && args[1] == 8 && args[4] == 43) withdraw = long(i);
    }
    ASSERT_GE(withdraw, 0);
    // Journal indexes follow call order, so a smaller index means an earlier call. Had no release
    // been recorded, the search would give a negative index and this check would fail too.
    EXPECT_LT(withdraw, nuvtest_journal_find("NUVSessionRelease", 0));
}

TEST_F(ConnectionTest, BadConnectStringsGiveClearErrors) {
    std::filesystem::create_directory(dir_ + "/adir");
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before anything tries to open it.
    std::ofstream(dir_ + "/junk.db") << "this is not a database, just some text that is long enough to "
                                        "be looked at by the engine's header check..................";
    // Covers a file that does not exist, a directory, a file of another format, the memory prefix
    // without a name and an empty string. All five must give the same code.
    for (const std::string& cs : {dir_ + "/missing.db", dir_ + "/adir", dir_ + "/junk.db",
                                  std::string("memory:"), std::string()}) {
        SCOPED_TRACE(cs);
        EXPECT_EQ(errorOf([&] { env_->createConnection(user_, password_, cs); }), 40030);
        EXPECT_NE(lastMessage_.find("database cannot be opened"), std::string::npos) << lastMessage_;
    }
    // Opening must not create the file: a mistyped path would otherwise become a new, empty
    // database.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing.db"));
}

// The caches map a key, given as bytes and length, to a pointer. Addresses of local ints serve as
// stand-alone markers here; the test only compares them and never reads through them.
TEST_F(ConnectionTest, TypeAndTableCache) {
    kv::Connection* c = connect();
    kv::ConnectionImpl* ci = impl(c);
    int a = 0, b = 0, t = 0;
    std::string kB = "S.B.TDO", kBB = "S.BB.TDO", kTable = "S.B.TABLE";
    ci->cacheTDO(kB.data(), kB.size(), reinterpret_cast<NUVType*>(&a));
    ci->cacheTDO(kB.data(), kB.size(), reinterpret_cast<NUVType*>(&b));   // first one stays
    ci->cacheTable(kTable.data(), kTable.size(), &t);
    NUVType* got = nullptr;
    ci->getCachedTDO(kB.data(), kB.size(), &got);
    EXPECT_EQ(got, reinterpret_cast<NUVType*>(&a));
    ci->getCachedTDO(kBB.data(), kBB.size(), &got);
    // got still held the address of a, so null here shows that a miss overwrites the output and
    // does not leave it alone.
    EXPECT_EQ(got, nullptr);
    void* table = nullptr;
    ci->getCachedTable(kTable.data(), kTable.size(), &table);
    EXPECT_EQ(table, &t);
    // A null key of length 0 is a usable key like any other.
    ci->cacheTable(nullptr, 0, &b);
    ci->getCachedTable(nullptr, 0, &table);
    EXPECT_EQ(table, &b);
    env_->terminateConnection(c);

    kv::Comparator less;
    // The order is by length first and by bytes second: two holds the smallest bytes there are,
    // yet sorts after both one-byte keys.
    const unsigned char hi[] = {0x80}, lo[] = {'Z'}, two[] = {0, 0};
    EXPECT_TRUE(less({lo, 1}, {two, 2}));
    EXPECT_TRUE(less({hi, 1}, {two, 2}));   // shorter first whatever its bytes
    EXPECT_TRUE(less({lo, 1}, {hi, 1}));    // bytes compare unsigned
    // A key is never less than itself, as an ordered container's comparator requires.
    EXPECT_FALSE(less({hi, 1}, {hi, 1}));
    EXPECT_TRUE(less({nullptr, 0}, {lo, 1}));
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// The identifier has 24 bytes. The first 16 stay the same for a session and differ between
// sessions, while the last 8 change once work has been committed.
TEST_F(ConnectionTest, LtxidNamesTheSessionAndCountsCommits) {
    kv::Connection* c = connect();
    kv::Bytes first = c->getLTXID();
    ASSERT_FALSE(first.isNull());
    ASSERT_EQ(first.length(), 24u);
    ASSERT_EQ(execute(c, "CREATE TABLE t(x)"), 0);
    c->commit();
    kv::Bytes second = c->getLTXID();
    unsigned char a[24], b[24];
    first.getBytes(a, 24);
    second.getBytes(b, 24);
    EXPECT_EQ(std::memcmp(a, b, 16), 0);     // the same session
    // Only a difference is checked, so nothing is said about the step or the byte order of the
    // counter.
    EXPECT_NE(std::memcmp(a + 16, b + 16, 8), 0);
    kv::Connection* d = connect();
    unsigned char other[24];
    d->getLTXID().getBytes(other, 24);
    EXPECT_NE(std::memcmp(a, other, 16), 0);
    env_->terminateConnection(d);
    env_->terminateConnection(c);
}

// Null and empty are different states: reading from a null value gives 1405, while a range outside
// a value that is not null gives 32130.
TEST(BytesTest, NullEmptyAndRanges) {
    kv::Bytes none;
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(none.length(), 0u);
    none.getBytes(nullptr, 0);   // nothing asked: nothing thrown
    auto code = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const kv::SQLException& e) {
            return e.getErrorCode();
        }
        return 0;
    };
    unsigned char out[4] = {};
    EXPECT_EQ(code([&] { none.getBytes(out, 1); }), 1405);
    EXPECT_EQ(code([&] { none.byteAt(0); }), 1405);
    unsigned char src[] = {1, 2, 3, 4, 5};
    // Takes 3 bytes from offset 1 of src, so b holds 2, 3, 4.
    kv::Bytes b(src, 3, 1);
    kv::Bytes copy = b;
    // Clearing b must not touch the copy made before it, which the following checks go on reading.
    b.setNull();
    EXPECT_TRUE(b.isNull());
    ASSERT_EQ(copy.length(), 3u);
    EXPECT_EQ(copy.byteAt(2), 4);
    EXPECT_EQ(code([&] { copy.byteAt(3); }), 32130);
    // Copies 1 byte from offset 2 to position 1 of out, so out[1] becomes 4.
    copy.getBytes(out, 1, 2, 1);
    EXPECT_EQ(out[1], 4);
    // Two bytes from offset 2 would end at 4, one past the length of 3, so the whole request is
    // refused.
    EXPECT_EQ(code([&] { copy.getBytes(out, 2, 2); }), 32130);
    copy.getBytes(out, 0, 3);   // an empty range at the end
    kv::Bytes empty(src, 0);
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length(), 0u);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

TEST_F(ConnectionTest, IsCachedProbesTheSessionsStatementCache) {
    kv::Connection* c = connect();
    NUVSvcCtx* svc = c->getNUVServiceContext();
    NUVError* err = impl(c)->getNUVError();
    ub4 size = 4;
    ASSERT_EQ(NUVAttrSet(svc, 3, &size, 0, 176, err), 0);
    EXPECT_FALSE(c->isCached("SELECT 1", ""));
    // Prepares and releases a statement without running it, which is enough to put it into the
    // cache. An empty tag is passed as a null pointer with length 0. A failing ASSERT here leaves
    // only the lambda, not the test.
    auto cache = [&](const std::string& sql, const std::string& tag) {
        NUVStmt* s = nullptr;
        ASSERT_EQ(NUVStmtPrepare2(svc, &s, err, reinterpret_cast<const ntext*>(sql.data()),
                                  static_cast<ub4>(sql.size()),
                                  tag.empty() ? nullptr : reinterpret_cast<const ntext*>(tag.data()),
                                  static_cast<ub4>(tag.size()), 1, 0),
                  0);
        ASSERT_EQ(NUVStmtRelease(s, err, tag.empty() ? nullptr : reinterpret_cast<const ntext*>(tag.data()),
                                 static_cast<ub4>(tag.size()), 0),
                  0);
    };
    cache("SELECT 1", "");
    EXPECT_TRUE(c->isCached("SELECT 1", ""));
    EXPECT_TRUE(c->isCached("SELECT 1", ""));   // the probe puts it back
    cache("SELECT 2", "two");
    // With an empty text the lookup goes by tag alone.
    EXPECT_TRUE(c->isCached("", "two"));
    EXPECT_FALSE(c->isCached("", "three"));
    env_->terminateConnection(c);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// Runs the version getters with the language flag off and on, and expects the same kind of result
// both ways: a string whose size stops at its first zero byte.
TEST_F(ConnectionTest, VersionLengthFollowsTheLanguageFlag) {
    kv::Connection* c = connect();
    void* glo = nullptr;
    void* lang = nullptr;
    (void)NUVPGetNLSLang(env_->getNUVEnvironment(), &glo, &lang);
    ASSERT_NE(lang, nullptr);
    // The flag word lies at a fixed byte offset inside the library's own language object, so
    // writing it changes live state. The saved value has to go back before the test ends.
    auto* flags = reinterpret_cast<ub4*>(static_cast<unsigned char*>(lang) + NUV_LX_LANG_FLAGS_OFFSET);
    const ub4 saved = *flags;
    for (bool useSulen : {false, true}) {
        *flags = useSulen ? (saved | NUV_LX_LANG_USE_SULEN) : (saved & ~NUV_LX_LANG_USE_SULEN);
        nuvtest_journal_clear();
        nuvtest_journal_enable(1);
        std::string v = c->getServerVersion();
        std::string r = c->getServerRelease2();
        nuvtest_journal_enable(0);
        // With the flag set, each of the two getters measures its text through lxsulen once; with
        // it clear, neither does.
        EXPECT_EQ(nuvtest_journal_calls("lxsulen"), useSulen ? 2u : 0u);
        // The two sizes differ if the string carries a trailing or embedded zero byte.
        EXPECT_EQ(v.size(), std::strlen(v.c_str()));
        EXPECT_EQ(r, v);
    }
    *flags = saved;
    // A null locator is no temporary LOB: nothing is asked.
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    impl(c)->freeTemporaryLob(static_cast<kv::EnvironmentImpl*>(env_), nullptr);
    nuvtest_journal_enable(0);
    // The whole journal is counted, not one function, so a client call of whatever kind would fail
    // this.
    EXPECT_EQ(nuvtest_journal_count(), 0u);
    env_->terminateConnection(c);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// Rows of t as a session sees them, through the library's statements.
int countThrough(kv::Connection* c) {
    kv::Statement* s = c->createStatement("SELECT count(*) FROM t");
    kv::ResultSet* rs = s->executeQuery();
    // A count is never negative, so -1 tells a query without a row from an empty table.
    int n = -1;
    if (rs->next() == kv::ResultSet::ROW_READY) n = rs->getInt(1);
    s->closeResultSet(rs);
    c->terminateStatement(s);
    return n;
}

// Both sessions stay open throughout, and the reader is asked after each step of the writer.
TEST_F(ConnectionTest, SecondSessionSeesOnlyCommittedRows) {
    kv::Connection* writer = connect();
    kv::Connection* reader = connect();
    kv::Statement* s = writer->createStatement("CREATE TABLE t(x INTEGER)");
    s->executeUpdate();
    writer->commit();
    s->setSQL("INSERT INTO t VALUES (1)");
    EXPECT_EQ(s->executeUpdate(), 1u);
    EXPECT_EQ(countThrough(reader), 0);
    // The reader's transaction stays open; each of its statements still
    // sees what was committed when it runs.
    writer->commit();
    EXPECT_EQ(countThrough(reader), 1);
    // Runs the insert again with the text set above. Only the rollback keeps the writer's own
    // count at 1 and not 2.
    s->executeUpdate();
    writer->rollback();
    EXPECT_EQ(countThrough(writer), 1);
    EXPECT_EQ(countThrough(reader), 1);
    writer->terminateStatement(s);
    env_->terminateConnection(reader);
    env_->terminateConnection(writer);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// Two environments live side by side on one database file: the wide one changes the password and
// the narrow env_ then logs in with it.
TEST_F(ConnectionTest, PasswordChangeInAUtf16Environment) {
    kv::Environment* wide = kv::Environment::createEnvironment("VESKUTF16", "VESKUTF16");
    kv::UString pw(password_.begin(), password_.end());
    kv::UString fresh = pw + u"-\u00e9t\u00e9";
    kv::Connection* w = wide->createConnection(u"alice", pw, kv::UString(db_.begin(), db_.end()));
    w->changePassword(u"alice", pw, fresh);
    wide->terminateConnection(w);
    kv::Environment::terminateEnvironment(wide);
    // The new password is the same text in a narrow (UTF-8) environment.
    EXPECT_EQ(errorOf([&] { connect_as(user_, password_); }), 40005);
    // The bytes c3 a9 are the UTF-8 form of U+00E9, so this spells the same suffix as fresh. The
    // hex escape ends before t because t is no hex digit.
    kv::Connection* c = env_->createConnection(user_, password_ + "-\xc3\xa9t\xc3\xa9", db_);
    env_->terminateConnection(c);
}

}  // namespace
}  // namespace kvtest
