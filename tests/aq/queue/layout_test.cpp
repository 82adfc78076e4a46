// Queue tables made by an earlier layout of the client: a session that
// works with queues brings them to the current layout, and their messages
// and claims go on working.
#include "aq/aq_fixture.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace kvtest {
namespace {

// The rows every earlier layout test starts from: queue OLD holds four
// messages, in the order 9 (put before 7), 7, 8, then 5 (5 has a lower
// priority).
const char kOldQueues[] =
    "INSERT INTO nuv_queues VALUES ('OLD', 'RAW', 0, 5, 'OLD_E', 0), ('OLD_E', 'RAW', 0, 5, 'OLD_E', 1);";
const char kOldMessages[] =
    "INSERT INTO nuv_queue_messages(seq, queue, msgid, state, priority, ord, enq_time, delay,"
    " expiration, ready_at, exception_queue, attempts, txn, payload, payload_null, enq_pid) VALUES"
    " (7, 'OLD', x'00000000000000010000000000000001', 0, 0, 7, 1000, 0, -1, 1000, 'OLD_E', 0, 5,"
    " CAST('first' AS BLOB), 0, 1),"
    " (8, 'OLD', x'00000000000000020000000000000002', 0, 0, 8, 1000, 0, -1, 1000, 'OLD_E', 0, 5,"
    " CAST('second' AS BLOB), 0, 1),"
    " (5, 'OLD', x'00000000000000030000000000000003', 0, 1, 5, 1000, 0, -1, 1000, 'OLD_E', 0, 5,"
    " CAST('last' AS BLOB), 0, 1),"
    " (9, 'OLD', x'00000000000000040000000000000004', 0, 0, 6.5, 1000, 0, -1, 1000, 'OLD_E', 0, 6,"
    " CAST('before first' AS BLOB), 0, 1);";

// The first layout as it was made: an index of message ids and a trigger
// that deleted a message's claim with it, no layout table.  7 is claimed
// by a process that is gone, and a claim is left on a message that went.
// Numbers up to 20 were given.
const std::string kFirstLayout =
    std::string("PRAGMA journal_mode=WAL;"
                "CREATE TABLE nuv_queues(name TEXT PRIMARY KEY, payload TEXT NOT NULL,"
                " multi INTEGER NOT NULL, max_retries INTEGER NOT NULL,"
                " exception_queue TEXT NOT NULL, is_exception INTEGER NOT NULL);"
                "CREATE TABLE nuv_queue_messages(seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                " queue TEXT NOT NULL, msgid BLOB NOT NULL, consumer TEXT, state INTEGER NOT NULL,"
                " priority INTEGER NOT NULL, ord REAL NOT NULL, enq_time INTEGER NOT NULL,"
                " delay INTEGER NOT NULL, expiration INTEGER NOT NULL, ready_at INTEGER NOT NULL,"
                " expire_at INTEGER, correlation TEXT, sender_name TEXT, sender_address TEXT,"
                " sender_protocol INTEGER, recipients TEXT, exception_queue TEXT,"
                " attempts INTEGER NOT NULL, original_id BLOB, txn INTEGER NOT NULL, payload BLOB,"
                " payload_null INTEGER NOT NULL, enq_pid INTEGER);"
                "CREATE INDEX nuv_queue_messages_order ON nuv_queue_messages(queue, priority, ord);"
                "CREATE INDEX nuv_queue_messages_id ON nuv_queue_messages(msgid);"
                "CREATE INDEX nuv_queue_messages_expiry ON nuv_queue_messages(expire_at)"
                " WHERE state = 0 AND expire_at IS NOT NULL;"
                "CREATE TABLE nuv_queue_claims(seq INTEGER PRIMARY KEY, pid INTEGER NOT NULL,"
                " token INTEGER NOT NULL);"
                "CREATE TRIGGER nuv_queue_messages_gone AFTER DELETE ON nuv_queue_messages"
                " BEGIN DELETE FROM nuv_queue_claims WHERE seq = old.seq; END;") +
    kOldQueues + kOldMessages +
    "UPDATE sqlite_sequence SET seq = 20 WHERE name = 'nuv_queue_messages';"
    "INSERT INTO nuv_queue_claims VALUES (7, 2147483000, 42), (3, 2147483000, 42);";

// The second layout: the first without the id index and the trigger, with
// its layout recorded.
const std::string kSecondLayout = kFirstLayout +
                                  "DROP INDEX nuv_queue_messages_id;"
                                  "DROP TRIGGER nuv_queue_messages_gone;"
                                  "CREATE TABLE nuv_queue_layout(version INTEGER NOT NULL);"
                                  "INSERT INTO nuv_queue_layout VALUES (2);";

// The third layout: messages in a table without row numbers keyed in
// queue order, the highest number given (20) in a counter row whose queue
// is a blob, claims holding their message's key.
const std::string kThirdLayout =
    std::string("PRAGMA journal_mode=WAL;"
                "CREATE TABLE nuv_queues(name TEXT PRIMARY KEY, payload TEXT NOT NULL,"
                " multi INTEGER NOT NULL, max_retries INTEGER NOT NULL,"
                " exception_queue TEXT NOT NULL, is_exception INTEGER NOT NULL);"
                "CREATE TABLE nuv_queue_messages(seq INTEGER NOT NULL, queue TEXT NOT NULL,"
                " msgid BLOB NOT NULL, consumer TEXT, state INTEGER NOT NULL,"
                " priority INTEGER NOT NULL, ord REAL NOT NULL, enq_time INTEGER NOT NULL,"
                " delay INTEGER NOT NULL, expiration INTEGER NOT NULL, ready_at INTEGER NOT NULL,"
                " expire_at INTEGER, correlation TEXT, sender_name TEXT, sender_address TEXT,"
                " sender_protocol INTEGER, recipients TEXT, exception_queue TEXT,"
                " attempts INTEGER NOT NULL, original_id BLOB, txn INTEGER NOT NULL, payload BLOB,"
                " payload_null INTEGER NOT NULL, enq_pid INTEGER,"
                " PRIMARY KEY(queue, priority, ord, seq)) WITHOUT ROWID;"
                "CREATE INDEX nuv_queue_messages_expiry ON nuv_queue_messages(expire_at)"
                " WHERE state = 0 AND expire_at IS NOT NULL;"
                "CREATE TABLE nuv_queue_claims(seq INTEGER PRIMARY KEY, pid INTEGER NOT NULL,"
                " token INTEGER NOT NULL, queue TEXT NOT NULL, priority INTEGER NOT NULL,"
                " ord REAL NOT NULL);"
                "CREATE TABLE nuv_queue_layout(version INTEGER NOT NULL);"
                "INSERT INTO nuv_queue_layout VALUES (3);") +
    kOldQueues + kOldMessages +
    "INSERT INTO nuv_queue_messages(seq, queue, msgid, state, priority, ord, enq_time, delay,"
    " expiration, ready_at, attempts, txn, payload_null) VALUES"
    " (0, x'00', x'', -1, 0, 0, 0, 0, -1, 0, 0, 20, 1);"
    "INSERT INTO nuv_queue_claims VALUES (7, 2147483000, 42, 'OLD', 0, 7),"
    " (3, 2147483000, 42, 'OLD', 0, 3);";

// The fourth layout: messages keyed in lanes (lane << 40 | position, from
// the lane's middle 2^16 apart), the next number (21) in lane 0, claims in
// a table of the same database holding their message's key.
const std::string kFourthLayout =
    std::string("PRAGMA journal_mode=WAL;"
                "CREATE TABLE nuv_queues(name TEXT PRIMARY KEY, payload TEXT NOT NULL,"
                " multi INTEGER NOT NULL, max_retries INTEGER NOT NULL,"
                " exception_queue TEXT NOT NULL, is_exception INTEGER NOT NULL);"
                "CREATE TABLE nuv_queue_messages(k INTEGER PRIMARY KEY, seq INTEGER NOT NULL,"
                " queue TEXT NOT NULL, msgid BLOB NOT NULL, consumer TEXT, state INTEGER NOT NULL,"
                " priority INTEGER NOT NULL, enq_time INTEGER NOT NULL, delay INTEGER NOT NULL,"
                " expiration INTEGER NOT NULL, ready_at INTEGER NOT NULL, expire_at INTEGER,"
                " correlation TEXT, sender_name TEXT, sender_address TEXT, sender_protocol INTEGER,"
                " recipients TEXT, exception_queue TEXT, attempts INTEGER NOT NULL,"
                " original_id BLOB, txn INTEGER NOT NULL, payload BLOB,"
                " payload_null INTEGER NOT NULL, enq_pid INTEGER);"
                "CREATE INDEX nuv_queue_messages_expiry ON nuv_queue_messages(expire_at)"
                " WHERE state = 0 AND expire_at IS NOT NULL;"
                "CREATE TABLE nuv_queue_lanes(lane INTEGER PRIMARY KEY, queue TEXT NOT NULL,"
                " priority INTEGER NOT NULL, gen INTEGER NOT NULL, next INTEGER NOT NULL,"
                " UNIQUE(queue, priority, gen));"
                "INSERT INTO nuv_queue_lanes VALUES (0, '', 0, 0, 21),"
                " (1, 'OLD', 0, 0, 1649267638272), (2, 'OLD', 1, 0, 2748779134976);"
                "CREATE TABLE nuv_queue_claims(seq INTEGER PRIMARY KEY, pid INTEGER NOT NULL,"
                " token INTEGER NOT NULL, k INTEGER NOT NULL);"
                "CREATE TABLE nuv_queue_layout(version INTEGER NOT NULL);"
                "INSERT INTO nuv_queue_layout VALUES (4);") +
    kOldQueues +
    "INSERT INTO nuv_queue_messages(k, seq, queue, msgid, state, priority, enq_time, delay,"
    " expiration, ready_at, exception_queue, attempts, txn, payload, payload_null, enq_pid) VALUES"
    " (1649267507200, 7, 'OLD', x'00000000000000010000000000000001', 0, 0, 1000, 0, -1, 1000,"
    " 'OLD_E', 0, 5, CAST('first' AS BLOB), 0, 1),"
    " (1649267572736, 8, 'OLD', x'00000000000000020000000000000002', 0, 0, 1000, 0, -1, 1000,"
    " 'OLD_E', 0, 5, CAST('second' AS BLOB), 0, 1),"
    " (2748779069440, 5, 'OLD', x'00000000000000030000000000000003', 0, 1, 1000, 0, -1, 1000,"
    " 'OLD_E', 0, 5, CAST('last' AS BLOB), 0, 1),"
    " (1649267441664, 9, 'OLD', x'00000000000000040000000000000004', 0, 0, 1000, 0, -1, 1000,"
    " 'OLD_E', 0, 6, CAST('before first' AS BLOB), 0, 1);"
    "INSERT INTO nuv_queue_claims VALUES (7, 2147483000, 42, 1649267507200), (3, 2147483000, 42, 5);";

long long valueOf(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    long long v = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

TEST_F(QueueTest, TablesOfEarlierLayoutsAreUpgradedAndKeepTheirMessages) {
    const struct {
        const char* name;
        std::string sql;
    } layouts[] = {{"first", kFirstLayout},
                   {"first-no-claims",   // made before claims were kept
                    kFirstLayout + "DROP TRIGGER nuv_queue_messages_gone; DROP TABLE nuv_queue_claims;"},
                   {"second", kSecondLayout},
                   {"third", kThirdLayout},
                   {"fourth", kFourthLayout}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::string path = dir_ + "/" + layout.name + "-layout.db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, layout.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);

        kv::Connection* c = env_->createConnection("", "", path);
        extra_.push_back(c);
        // A new message is numbered after every number given before, and
        // goes after the old ones of its priority.
        put(c, "old", "third");
        c->commit();
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(valueOf(db, "SELECT seq FROM nuv_queue_messages WHERE payload = CAST('third' AS BLOB)"),
                  21);
        sqlite3_close(db);
        // By id (no id index any more), then in order past the void claim.
        const unsigned char second[16] = {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2};
        aq::Consumer byId(c, "old");
        byId.setWaitTime(0);
        byId.setMessageIdToDequeue(kv::Bytes(const_cast<unsigned char*>(second), 16, 0, env_));
        EXPECT_EQ(textOf(byId.receive(aq::Message::PAYLOAD_RAW)), "second");
        std::vector<std::string> order = takeMany(c, "old", 4);
        EXPECT_EQ(order, (std::vector<std::string>{"before first", "first", "third", "last"}));
        c->commit();

        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(valueOf(db, "SELECT version FROM nuv_queue_layout"), 5);
        EXPECT_EQ(valueOf(db, "SELECT count(*) FROM sqlite_master WHERE name IN"
                              " ('nuv_queue_messages_id', 'nuv_queue_messages_gone',"
                              " 'nuv_queue_messages_order')"),
                  0);
        EXPECT_EQ(valueOf(db, "SELECT count(*) FROM sqlite_master WHERE name ="
                              " 'nuv_queue_messages_expiry'"),
                  1);
        EXPECT_EQ(valueOf(db, "SELECT count(*) FROM nuv_queue_messages"), 0);
        // Claims live beside the database now; the old table is gone.
        EXPECT_EQ(valueOf(db, "SELECT count(*) FROM sqlite_master WHERE name = 'nuv_queue_claims'"), 0);
        sqlite3_close(db);
        EXPECT_EQ(countFrom(path + "-claims", "nuv_queue_claims"), 0);
    }
}

// Keys that run out.  Forty messages put one after the other just before
// the same message exhaust the free keys there more than once: the keys
// of that message and those after it move up to make room, or, when its
// lane has no room above its last message (set by hand), those before it
// move down.  A message among those moved is claimed by an uncommitted
// removal, whose claim must follow it.  Commits of one message each and
// one commit of many both keep the order.
TEST_F(QueueTest, ManyMessagesPutBeforeOneKeepTheirOrder) {
    const struct {
        const char* name;
        bool oneCommit;
        bool atLaneEnd;        // a, target, claimed and z take the lane's last keys
        const char* claimed;   // the message held by the removal
        bool rollBack;         // the removal is rolled back: one more attempt
    } cases[] = {{"a commit each", false, false, "claimed", false},
                 {"one commit", true, false, "claimed", false},
                 {"at the lane's end", true, true, "a", false},
                 {"rolled back", true, false, "claimed", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::map<std::string, kv::Bytes> ids;
        for (const char* text : {"a", "target", "claimed", "z"}) ids[text] = put(a_, "q", text);
        a_->commit();
        if (k.atLaneEnd) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
            int fromEnd = 1;
            for (const char* text : {"z", "claimed", "target", "a"}) {
                std::string sql = "UPDATE nuv_queue_messages SET k = (((k >> 40) + 1) << 40) - " +
                                  std::to_string(fromEnd++) + " WHERE payload = CAST('" + text +
                                  "' AS BLOB)";
                ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                    << sqlite3_errmsg(db);
            }
            sqlite3_close(db);
        }
        aq::Consumer holder(b_, "q");
        holder.setWaitTime(0);
        holder.setMessageIdToDequeue(ids[k.claimed]);
        EXPECT_EQ(textOf(holder.receive(aq::Message::PAYLOAD_RAW)), k.claimed);

        std::vector<std::string> want{"a"};
        for (int i = 0; i < 40; ++i) {
            aq::Producer p(a_, "q");
            p.setSequenceDeviation(aq::Producer::ENQ_BEFORE);
            p.setRelativeMessageId(ids["target"]);
            std::string text = "b" + std::to_string(i);
            aq::Message m = rawMessage(text);
            p.send(m);
            want.push_back(text);
            if (!k.oneCommit) a_->commit();
        }
        a_->commit();
        // The claimed message has another key now: the removal finds it by
        // its number.
        want.insert(want.end(), {"target", "claimed", "z"});
        if (k.rollBack) {
            b_->rollback();
            EXPECT_EQ(countFrom(db_, std::string("nuv_queue_messages WHERE attempts = 1 AND payload = CAST('") +
                                         k.claimed + "' AS BLOB)"),
                      1);
        } else {
            b_->commit();
            want.erase(std::find(want.begin(), want.end(), k.claimed));
        }
        std::vector<std::string> order = takeMany(b_, "q", want.size());
        EXPECT_EQ(order, want);
        b_->commit();
        EXPECT_EQ(left("Q"), 0);
    }
}

// A lane whose positions ran out is followed by its next generation; a
// message put at the top when the first one has no free key below it
// takes the generation before.  The table is set at those limits by hand.
TEST_F(QueueTest, LanesThatRunOutAreFollowedByNewGenerations) {
    put(a_, "q", "m1");
    put(a_, "q", "m2");
    a_->commit();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE nuv_queue_lanes SET next = (1 << 40) - 1 WHERE queue = 'Q';"
                           "UPDATE nuv_queue_messages SET k = (k >> 40) << 40 WHERE k ="
                           " (SELECT MIN(k) FROM nuv_queue_messages WHERE queue = 'Q')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    put(a_, "q", "m3");
    put(a_, "q", "m4");
    aq::Producer top(a_, "q");
    top.setSequenceDeviation(aq::Producer::ENQ_TOP);
    aq::Message t = rawMessage("top");
    top.send(t);
    a_->commit();
    sqlite3_close(db);
    EXPECT_EQ(countFrom(db_, "nuv_queue_lanes WHERE queue = 'Q' AND gen IN (-1, 0, 1)"), 3);
    std::vector<std::string> order = takeMany(b_, "q", 5);
    EXPECT_EQ(order, (std::vector<std::string>{"top", "m1", "m2", "m3", "m4"}));
    b_->commit();
    EXPECT_EQ(left("Q"), 0);
}

// Claims, kept beside the database, go with their messages: a committed
// removal's, and that of a message the session holds locked and then
// removes at once.  A message of a dropped queue keeps the claim another
// session holds on it until that session's transaction ends.
TEST_F(QueueTest, ClaimsGoWithTheirMessages) {
    const std::string claims = db_ + "-claims";
    run(a_, "CREATE QUEUE gone PAYLOAD RAW");
    put(a_, "q", "removed");
    kv::Bytes locked = put(a_, "q", "locked, then removed at once");
    put(a_, "gone", "dropped");
    a_->commit();
    EXPECT_EQ(take(b_, "q"), "removed");
    b_->commit();
    EXPECT_EQ(countFrom(claims, "nuv_queue_claims"), 0);
    // Made with the database's own permissions, whatever the umask.
    struct stat dbStat {}, claimsStat {};
    ASSERT_EQ(::stat(db_.c_str(), &dbStat), 0);
    ASSERT_EQ(::stat(claims.c_str(), &claimsStat), 0);
    EXPECT_EQ(claimsStat.st_mode & 0777, dbStat.st_mode & 0777);

    aq::Consumer locker(b_, "q");
    locker.setWaitTime(0);
    locker.setDequeueMode(aq::Consumer::DEQ_LOCKED);
    locker.receive(aq::Message::PAYLOAD_RAW);
    aq::Consumer now(b_, "q");
    now.setWaitTime(0);
    now.setVisibility(aq::Consumer::DEQ_IMMEDIATE);
    now.setMessageIdToDequeue(locked);
    now.receive(aq::Message::PAYLOAD_RAW);
    aq::Consumer holder(a_, "gone");
    holder.setWaitTime(0);
    holder.setDequeueMode(aq::Consumer::DEQ_LOCKED);
    holder.receive(aq::Message::PAYLOAD_RAW);
    run(b_, "DROP QUEUE gone");
    EXPECT_EQ(countFrom(claims, "nuv_queue_claims"), 1);
    a_->commit();
    EXPECT_EQ(countFrom(claims, "nuv_queue_claims"), 0);
    EXPECT_EQ(left("Q") + left("GONE"), 0);
}

// A message keeps the exception queue it names; one that names none, or
// its queue's own, reads back its queue's.
TEST_F(QueueTest, AMessageReadsBackItsExceptionQueue) {
    const struct {
        const char* set;
        const char* read;
    } cases[] = {{"", "Q_E"}, {"q_e", "Q_E"}, {"m_e", "M_E"}};
    for (const auto& k : cases) {
        aq::Producer p(a_, "q");
        aq::Message m = rawMessage(k.set);
        if (*k.set) m.setExceptionQueueName(k.set);
        p.send(m);
    }
    a_->commit();
    aq::Consumer c(b_, "q");
    c.setWaitTime(0);
    for (const auto& k : cases) {
        aq::Message got = c.receive(aq::Message::PAYLOAD_RAW);
        EXPECT_EQ(textOf(got), k.set);
        EXPECT_EQ(got.getExceptionQueueName(), k.read) << k.set;
    }
    b_->commit();
    EXPECT_EQ(left("Q"), 0);
}

}  // namespace
}  // namespace kvtest
