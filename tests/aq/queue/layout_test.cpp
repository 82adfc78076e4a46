// Queue tables made by an earlier layout of the client: a session that
// works with queues brings them to the current layout, and their messages
// and claims go on working.
#include "aq/aq_fixture.h"

#include <sqlite3.h>

namespace kvtest {
namespace {

// The first layout as it was made: an index of message ids and a trigger
// that deleted a message's claim with it, no layout table.  Queue OLD
// holds three messages, in the order 7, 8, 5 (5 has a lower priority);
// 7 is claimed by a process that is gone, and a claim is left on a
// message that went.  Numbers up to 20 were given.
const char kFirstLayout[] =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE nuv_queues(name TEXT PRIMARY KEY, payload TEXT NOT NULL, multi INTEGER NOT NULL,"
    " max_retries INTEGER NOT NULL, exception_queue TEXT NOT NULL, is_exception INTEGER NOT NULL);"
    "CREATE TABLE nuv_queue_messages(seq INTEGER PRIMARY KEY AUTOINCREMENT, queue TEXT NOT NULL,"
    " msgid BLOB NOT NULL, consumer TEXT, state INTEGER NOT NULL, priority INTEGER NOT NULL,"
    " ord REAL NOT NULL, enq_time INTEGER NOT NULL, delay INTEGER NOT NULL,"
    " expiration INTEGER NOT NULL, ready_at INTEGER NOT NULL, expire_at INTEGER, correlation TEXT,"
    " sender_name TEXT, sender_address TEXT, sender_protocol INTEGER, recipients TEXT,"
    " exception_queue TEXT, attempts INTEGER NOT NULL, original_id BLOB, txn INTEGER NOT NULL,"
    " payload BLOB, payload_null INTEGER NOT NULL, enq_pid INTEGER);"
    "CREATE INDEX nuv_queue_messages_order ON nuv_queue_messages(queue, priority, ord);"
    "CREATE INDEX nuv_queue_messages_id ON nuv_queue_messages(msgid);"
    "CREATE INDEX nuv_queue_messages_expiry ON nuv_queue_messages(expire_at)"
    " WHERE state = 0 AND expire_at IS NOT NULL;"
    "CREATE TABLE nuv_queue_claims(seq INTEGER PRIMARY KEY, pid INTEGER NOT NULL,"
    " token INTEGER NOT NULL);"
    "CREATE TRIGGER nuv_queue_messages_gone AFTER DELETE ON nuv_queue_messages"
    " BEGIN DELETE FROM nuv_queue_claims WHERE seq = old.seq; END;"
    "INSERT INTO nuv_queues VALUES ('OLD', 'RAW', 0, 5, 'OLD_E', 0), ('OLD_E', 'RAW', 0, 5, 'OLD_E', 1);"
    "INSERT INTO nuv_queue_messages(seq, queue, msgid, state, priority, ord, enq_time, delay,"
    " expiration, ready_at, exception_queue, attempts, txn, payload, payload_null, enq_pid) VALUES"
    " (7, 'OLD', x'00000000000000010000000000000001', 0, 0, 7, 1000, 0, -1, 1000, 'OLD_E', 0, 5,"
    " CAST('first' AS BLOB), 0, 1),"
    " (8, 'OLD', x'00000000000000020000000000000002', 0, 0, 8, 1000, 0, -1, 1000, 'OLD_E', 0, 5,"
    " CAST('second' AS BLOB), 0, 1),"
    " (5, 'OLD', x'00000000000000030000000000000003', 0, 1, 5, 1000, 0, -1, 1000, 'OLD_E', 0, 5,"
    " CAST('last' AS BLOB), 0, 1);"
    "UPDATE sqlite_sequence SET seq = 20 WHERE name = 'nuv_queue_messages';"
    "INSERT INTO nuv_queue_claims VALUES (7, 2147483000, 42), (3, 2147483000, 42);";

// The second layout: the first without the id index and the trigger, with
// its layout recorded.
const std::string kSecondLayout = std::string(kFirstLayout) +
                                  "DROP INDEX nuv_queue_messages_id;"
                                  "DROP TRIGGER nuv_queue_messages_gone;"
                                  "CREATE TABLE nuv_queue_layout(version INTEGER NOT NULL);"
                                  "INSERT INTO nuv_queue_layout VALUES (2);";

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
    } layouts[] = {{"first", kFirstLayout}, {"second", kSecondLayout}};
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
        // By id (no id index any more), then in order past the void claim.
        const unsigned char second[16] = {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2};
        aq::Consumer byId(c, "old");
        byId.setWaitTime(0);
        byId.setMessageIdToDequeue(kv::Bytes(const_cast<unsigned char*>(second), 16, 0, env_));
        EXPECT_EQ(textOf(byId.receive(aq::Message::PAYLOAD_RAW)), "second");
        EXPECT_EQ(take(c, "old"), "first");
        EXPECT_EQ(take(c, "old"), "last");
        c->commit();
        // A new message is numbered after every number given before, and
        // removed with its claim.
        put(c, "old", "third");
        c->commit();
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(valueOf(db, "SELECT seq FROM nuv_queue_messages WHERE queue = 'OLD'"), 21);
        sqlite3_close(db);
        EXPECT_EQ(take(c, "old"), "third");
        c->commit();

        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(valueOf(db, "SELECT version FROM nuv_queue_layout"), 3);
        EXPECT_EQ(valueOf(db, "SELECT count(*) FROM sqlite_master WHERE name IN"
                              " ('nuv_queue_messages_id', 'nuv_queue_messages_gone',"
                              " 'nuv_queue_messages_order')"),
                  0);
        EXPECT_EQ(valueOf(db, "SELECT count(*) FROM sqlite_master WHERE name ="
                              " 'nuv_queue_messages_expiry'"),
                  1);
        EXPECT_EQ(valueOf(db, "SELECT count(*) FROM nuv_queue_messages WHERE queue = 'OLD'"), 0);
        EXPECT_EQ(valueOf(db, "SELECT count(*) FROM nuv_queue_claims"), 0);
        sqlite3_close(db);
    }
}

// Whatever takes a message away takes its claim too: a committed removal,
// an immediate removal of a message the session holds locked, a dropped
// queue with a message another session holds.
TEST_F(QueueTest, ClaimsGoWithTheirMessages) {
    run(a_, "CREATE QUEUE gone PAYLOAD RAW");
    put(a_, "q", "removed");
    kv::Bytes locked = put(a_, "q", "locked, then removed at once");
    put(a_, "gone", "dropped");
    a_->commit();
    EXPECT_EQ(take(b_, "q"), "removed");
    b_->commit();
    EXPECT_EQ(countFrom(db_, "nuv_queue_claims"), 0);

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
    EXPECT_EQ(countFrom(db_, "nuv_queue_claims"), 0);
    a_->commit();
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
