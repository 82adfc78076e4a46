// store.cpp - queues in the session's database: the catalogue, enqueue,
// dequeue and listen, and what a session's commit or rollback does to the
// messages it touched.
//
// Messages live in one engine table (nuv_queue_messages), stored in queue
// order (by lanes, nuv_queue_lanes), beside the queue catalogue
// (nuv_queues).  SQLite has one writer at
// a time, so no session holds the write lock for a queue operation longer
// than the operation:
//   - a message enqueued on commit is kept by the session and written into
//     its transaction when it commits (atomic with the session's own SQL);
//     an immediate one is written and committed at once;
//   - a dequeue in locked or remove mode claims the message in a short
//     transaction of its own (the claim names the session), in a database
//     of claims beside the session's, so that claims never wait for the
//     writers of messages nor hold them up; a removal is done by the
//     session's commit, a rollback gives the claim up and counts one more
//     attempt; immediate removals delete at once;
//   - reads (browse, listen, the search for a message) see what is
//     committed.
// These short transactions run on a second connection of the session to
// the same database, so that they never wait for the session itself.
#include "aq/aq.h"
#include "object/cache.h"
#include "engine/errors.h"
#include "engine/impl.h"
#include "session/session.h"
#include "session/session_api.h"

#include <sqlite3.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace nuv::aq {

namespace {

constexpr long long kPollMs = 200;   // bound of a wait for another process
constexpr int kSessionBusyMs = 5000; // the busy timeout sessions are opened with
// Log length at which a queue commit restarts the log.  A restart blocks
// writers while it copies the log and flushes the database; with producers
// and consumers writing by turns most frames rewrite the same few pages, so
// a longer log costs little more to copy than a short one and restarts are
// fewer.
constexpr int kLogRestartFrames = 4000;
constexpr int kUsualCheckpoint = 1000;    // SQLite's own automatic checkpoint

// Messages are kept in queue order under one integer key k, so that the
// table is a plain rowid b-tree: its interior cells are small, and rows
// added at its right end split pages cheaply.  The key is made of a lane
// and a position within it: k = lane << kLaneBits | position.  A lane (a
// row of nuv_queue_lanes) holds the messages of one queue and priority;
// a queue's messages are read lane by lane in (priority, gen) order, and
// within a lane by key.  seq is the message's number, never given twice
// (see the counter row below).
#define NUV_MESSAGE_COLUMNS                                                                   \
    " k INTEGER PRIMARY KEY, seq INTEGER NOT NULL, queue TEXT NOT NULL, msgid BLOB NOT NULL," \
    " consumer TEXT, state INTEGER NOT NULL, priority INTEGER NOT NULL,"                      \
    " enq_time INTEGER NOT NULL, delay INTEGER NOT NULL, expiration INTEGER NOT NULL,"        \
    " ready_at INTEGER NOT NULL, expire_at INTEGER, correlation TEXT,"                         \
    " sender_name TEXT, sender_address TEXT, sender_protocol INTEGER, recipients TEXT,"       \
    " exception_queue TEXT, attempts INTEGER NOT NULL, original_id BLOB,"                     \
    " txn INTEGER NOT NULL, payload BLOB, payload_null INTEGER NOT NULL, enq_pid INTEGER);"
// The columns every layout has, in the order of the table above (k aside).
const char* const kMessageNames[] = {
    "seq",         "queue",       "msgid",          "consumer",        "state",
    "priority",    "enq_time",    "delay",          "expiration",      "ready_at",
    "expire_at",   "correlation", "sender_name",    "sender_address",  "sender_protocol",
    "recipients",  "exception_queue", "attempts",   "original_id",     "txn",
    "payload",     "payload_null", "enq_pid"};
const char kExpiryIndex[] =
    "CREATE INDEX IF NOT EXISTS nuv_queue_messages_expiry ON nuv_queue_messages(expire_at)"
    " WHERE state = 0 AND expire_at IS NOT NULL;";

// Lanes.  A lane has 2^kLaneBits positions.  Plain enqueues take them from
// the lane's middle upwards, kGap apart (next: the one the next enqueue
// takes), so that a message put before another finds free integers
// between the two, and one put at the top finds free ones below the first.
// When the positions of a lane run out (past kLaneFull; what lies above is
// left for the moves of makeRoom) a new generation of it, gen + 1, follows
// it; an enqueue at the top that finds no room below the first message
// takes the generation before that message's.  Lanes stay when they empty:
// what a browse position holds (priority, gen, key) keeps its meaning.
constexpr int kLaneBits = 40;   // written out in NUV_IN_LANE too
constexpr sb8 kLaneSize = sb8(1) << kLaneBits;
constexpr sb8 kLaneMiddle = kLaneSize / 2;
constexpr sb8 kGap = sb8(1) << 16;
constexpr sb8 kLaneFull = kLaneSize - (sb8(1) << 32);
// The highest lane: the keys of the one after it are still positive.
constexpr sb8 kLaneLast = (sb8(1) << (63 - kLaneBits)) - 2;
constexpr sb8 kPerGeneration = (kLaneFull - kLaneMiddle) / kGap;
constexpr sb8 laneBase(sb8 lane) { return lane << kLaneBits; }
// Joins a lane l to its messages m: a range of m's keys.
#define NUV_IN_LANE "m.k >= (l.lane << 40) AND m.k < ((l.lane + 1) << 40)"
// A queue's messages in order: lanes by the unique index, then a key range
// of each (no sort).
#define NUV_QUEUE_ORDER " ORDER BY l.priority, l.gen, m.k"

// The highest message number given is kept in lane 0, the counter row (in
// next: the number the next message takes).  Its queue is empty, which
// names no queue.  A commit that enqueues writes the lanes table anyway
// (the next position of its lane).
const char kLanes[] =
    "CREATE TABLE IF NOT EXISTS nuv_queue_lanes(lane INTEGER PRIMARY KEY, queue TEXT NOT NULL,"
    " priority INTEGER NOT NULL, gen INTEGER NOT NULL, next INTEGER NOT NULL,"
    " UNIQUE(queue, priority, gen));";
std::string counterRow(const std::string& next) {
    return "INSERT OR IGNORE INTO nuv_queue_lanes(lane, queue, priority, gen, next)"
           " VALUES (0, '', 0, 0, " + next + ")";
}
const std::string kCounterRow = counterRow("1");

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS nuv_queues("
    " name TEXT PRIMARY KEY, payload TEXT NOT NULL, multi INTEGER NOT NULL,"
    " max_retries INTEGER NOT NULL, exception_queue TEXT NOT NULL,"
    " is_exception INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS nuv_queue_messages(" NUV_MESSAGE_COLUMNS;

// Claims on messages (a dequeue in locked or remove mode not yet committed)
// are rows of their own, in a database of their own beside the session's
// (the file's name with kClaimsSuffix added), attached to the session's
// queue connection as `claims`: a claim takes that database's write lock
// only, so consumers claiming never wait for producers' commits, and
// their claims add nothing to the messages' log.  The session that claims
// is named by its token and process.  A claim names its message by number
// (never given twice: a claim left behind on a message that went is never
// met again); the session keeps the keys of the messages it claimed, and
// finds a message by number where a move gave it another key.
//
// Order makes the two databases agree.  A claim takes the claims' write
// lock before it reads the messages; a removal deletes the messages in the
// session's commit and its claims only after that commit.  So a session
// that finds no claim on a message reads the messages after the removal
// that ended the claim committed, and cannot take a message removed.
// Transactions that write both take the messages' lock first.  Claims are
// not worth a flush each: one lost by a crash leaves its message to be
// dequeued again.
const char kClaimsSuffix[] = "-claims";
#define NUV_CLAIMS_TABLE                                                \
    "nuv_queue_claims(seq INTEGER PRIMARY KEY, pid INTEGER NOT NULL," \
    " token INTEGER NOT NULL);"
const char kClaims[] = "CREATE TABLE IF NOT EXISTS " NUV_CLAIMS_TABLE;
const char kAttachedClaims[] = "CREATE TABLE IF NOT EXISTS claims." NUV_CLAIMS_TABLE;

// The layout of the queue tables, the one row of nuv_queue_layout (tables
// made before it was kept have no such table: layout 1).  Layout 1 kept an
// index of message ids and a trigger that deleted a message's claim with
// it; both cost every enqueue and removal a write more, for lookups by id
// that are rare and search one queue anyway.  Layout 2 kept messages by
// number, with an index in queue order beside them and the numbers in the
// engine's own sequence table: three b-trees written by an enqueue, two by
// a removal.  Layout 3 kept them in a table without row numbers keyed
// (queue, priority, ord, seq), with the counter in a row of its own: an
// index b-tree, whose interior cells hold whole keys and which is
// rebalanced at every split.  Layout 4 kept claims in a table of the same
// database, with their message's key.
constexpr int kLayout = 5;
const char kLayoutTable[] = "CREATE TABLE IF NOT EXISTS nuv_queue_layout(version INTEGER NOT NULL);";
// Records the current layout (where none is recorded yet).
const std::string kLayoutRow = "INSERT INTO nuv_queue_layout(version) SELECT " +
                               std::to_string(kLayout) +
                               " WHERE NOT EXISTS (SELECT 1 FROM nuv_queue_layout)";

int execAll(sqlite3* db, std::initializer_list<const char*> sqls) {
    for (const char* sql : sqls)
        if (int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr)) return rc;
    return SQLITE_OK;
}

// The statements that copy the messages of an older layout into lanes: in
// each (queue, priority), in the old order, the n-th message (from 0) goes
// to generation n / kPerGeneration at the n-th plain position of it.
std::string upgradeCopySql() {
    auto names = [](const char* prefix) {
        std::string s;
        for (const char* n : kMessageNames) s += (s.empty() ? "" : ", ") + std::string(prefix) + n;
        return s;
    };
    const std::string per = std::to_string(kPerGeneration);
    const std::string ranked =
        "(SELECT " + names("") +
        ", row_number() OVER (PARTITION BY queue, priority ORDER BY ord, seq) - 1 AS n"
        " FROM nuv_queue_messages WHERE typeof(queue) = 'text') w";
    return std::string("CREATE TABLE nuv_queue_messages_4(" NUV_MESSAGE_COLUMNS) +
           "INSERT INTO nuv_queue_lanes(queue, priority, gen, next) SELECT w.queue, w.priority,"
           " w.n / " + per + ", " + std::to_string(kLaneMiddle) + " + " + std::to_string(kGap) +
           " * (MAX(w.n) % " + per + " + 1) FROM " + ranked +
           " GROUP BY w.queue, w.priority, w.n / " + per +
           " ORDER BY w.queue, w.priority, w.n / " + per + ";"
           "INSERT INTO nuv_queue_messages_4(k, " + names("") + ") SELECT (l.lane << " +
           std::to_string(kLaneBits) + ") + " + std::to_string(kLaneMiddle) + " + " +
           std::to_string(kGap) + " * (w.n % " + per + "), " + names("w.") + " FROM " + ranked +
           " JOIN nuv_queue_lanes l ON l.queue = w.queue AND l.priority = w.priority"
           " AND l.gen = w.n / " + per + ";";
}

// Layouts 1 to 3 to lanes: messages keyed in queue order.  Tables older
// still may lack the enqueuing process.  rc: the result so far.
template <typename Has>
int upgradeToLanes(sqlite3* db, const Has& has, int rc) {
    if (rc == SQLITE_OK && !has("nuv_queue_messages", "enq_pid"))
        rc = sqlite3_exec(db, "ALTER TABLE nuv_queue_messages ADD COLUMN enq_pid INTEGER", nullptr,
                          nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = execAll(db, {"DROP TRIGGER IF EXISTS nuv_queue_messages_gone",
                          "DROP INDEX IF EXISTS nuv_queue_messages_id"});
    // The counter row starts after the highest number given so far: the
    // engine's sequence (layouts 1 and 2), the counter row of layout 3 (a
    // row whose queue is a blob), the messages' own.  The messages are
    // copied into lanes.
    static const std::string kCopy = upgradeCopySql();
    const std::string counter = counterRow(
        std::string("1 + MAX(IFNULL((SELECT MAX(txn) FROM nuv_queue_messages"
                    " WHERE typeof(queue) = 'blob'), 0),"
                    " IFNULL((SELECT MAX(seq) FROM nuv_queue_messages), 0)") +
        (has("sqlite_sequence", nullptr) ? ", IFNULL((SELECT seq FROM sqlite_sequence"
                                           " WHERE name = 'nuv_queue_messages'), 0))"
                                         : ")"));
    if (rc == SQLITE_OK) rc = execAll(db, {counter.c_str(), kCopy.c_str()});
    if (rc == SQLITE_OK)
        rc = execAll(db, {"DROP TABLE nuv_queue_messages",
                          "ALTER TABLE nuv_queue_messages_4 RENAME TO nuv_queue_messages",
                          kExpiryIndex});
    return rc;
}

// Brings queue tables of an older layout to the current one (nothing
// happens where there are no queue tables yet, or they are current).  Runs
// in a savepoint: inside or outside a transaction of db.
int upgradeLayout(sqlite3* db) {
    auto has = [&](const char* table, const char* column) {
        return sqlite3_table_column_metadata(db, "main", table, column, nullptr, nullptr, nullptr,
                                             nullptr, nullptr) == SQLITE_OK;
    };
    if (!has("nuv_queue_messages", nullptr)) return SQLITE_OK;
    int version = 1;
    if (has("nuv_queue_layout", nullptr)) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT MAX(version) FROM nuv_queue_layout", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
            version = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    if (version >= kLayout) return SQLITE_OK;
    if (int rc = sqlite3_exec(db, "SAVEPOINT nuv_queue_layout", nullptr, nullptr, nullptr)) return rc;
    int rc = execAll(db, {kLayoutTable, kLanes});
    if (version < 4) rc = upgradeToLanes(db, has, rc);
    // Claims now live beside the database; those of the old table were
    // made by sessions of an older client and go with it.  (The table is
    // named with its schema: the claims attached beside have one of the
    // same name.)
    if (rc == SQLITE_OK)
        rc = execAll(db, {"DROP TABLE IF EXISTS main.nuv_queue_claims", "DELETE FROM nuv_queue_layout",
                          kLayoutRow.c_str()});
    if (rc != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK TO nuv_queue_layout; RELEASE nuv_queue_layout", nullptr, nullptr,
                     nullptr);
        return rc;
    }
    return sqlite3_exec(db, "RELEASE nuv_queue_layout", nullptr, nullptr, nullptr);
}

struct QueueInfo {
    std::string name;
    std::string payload;
    std::string exceptionQueue;
    bool multi = false;
    int maxRetries = 5;
};

// A message enqueued on commit, kept until the session commits.
struct PendingRow {
    QueueInfo queue;
    std::vector<ub1> id;
    NUVAQMsgProperties props;
    std::string exceptionQueue;
    ub4 sequence = 0;
    std::vector<ub1> relative;
    bool payloadNull = false;
    std::vector<ub1> payload;
    long long enqueuedAt = 0;
};

// A prepared statement cache for one connection.
struct Statements {
    sqlite3* db = nullptr;
    std::map<const char*, sqlite3_stmt*> stmts;
    sqlite3_stmt* get(const char* sql) {
        auto it = stmts.find(sql);
        if (it != stmts.end()) return it->second;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
            return nullptr;
        stmts[sql] = st;
        return st;
    }
    void clear() {
        for (auto& [sql, st] : stmts) sqlite3_finalize(st);
        stmts.clear();
    }
};

// The log checkpoint kept by one connection of a session (restartLongLog).
struct LogCheckpoint {
    int restartAt;   // log frames at which restart mode is tried next
    bool session;    // the session's own connection (else its queue connection)
    int claimsRestartAt = kLogRestartFrames;   // the same for the claims' log
};

// A message this session claimed for removal: its number and the key it
// had when it was read.
struct Claimed {
    sb8 seq = 0;
    sb8 key = 0;
};

// A message read from the table, ready to be handed out.
struct FetchedRow {
    sb8 seq = 0;
    std::vector<ub1> id;
    NUVAQMsgProperties props;
    bool payloadNull = false;
    std::vector<ub1> payload;
    sb8 priority = 0;
    sb8 key = 0;   // its place: priority, lane generation, key
    sb8 gen = 0;
    sb8 group = 0;
    long long expireAt = -1;   // -1: never
};

// What a session's open transaction did to queues.
struct SessionState {
    NUVSvcCtx* svc = nullptr;
    Statements main;       // the session's own connection
    Statements aux;        // the connection of the short transactions
    sb8 token = 0;         // names this session's claims
    pid_t pid = 0;         // the process that made it
    sb8 txnGroup = 0;
    bool rolledBack = false;
    std::vector<PendingRow> pending;   // enqueued on commit, not written yet
    std::vector<Claimed> removing;     // claimed, deleted by the commit
    std::vector<sb8> locked;           // claimed in locked mode
    // Messages claimed ahead for plain removals (queue, consumer): handed
    // out in order by the next dequeues, given back at the end of the
    // transaction when not taken.
    std::string prefetchKey;
    std::deque<struct FetchedRow> prefetched;
    bool flushed = false;              // pending rows written into the transaction
    std::vector<Visible> visible;      // told to queue registrations at commit
    bool releaseAfterRollback = false;
    std::map<std::string, QueueInfo> queues;   // queues looked up, by name
    unsigned long long queuesGeneration = 0;
    std::size_t lastRemoved = 0;   // messages the last committed transaction removed
    LogCheckpoint mainLog{kLogRestartFrames, true};
    LogCheckpoint auxLog{kLogRestartFrames, false};
    ~SessionState() {
        main.clear();
        aux.clear();
        if (aux.db) sqlite3_close_v2(aux.db);
    }
};

std::mutex g_mutex;
std::map<const NUVSvcCtx*, SessionState*> g_sessions;
// Changes with every queue made or dropped by this process.
std::atomic<unsigned long long> g_queueCatalogue{1};
std::set<sb8> g_liveTokens;

// ---- waits ----------------------------------------------------------------------

std::mutex g_waitMutex;
std::condition_variable g_waitCv;
unsigned long long g_generation = 0;

// A message id: 8 bytes that grow with the time of the enqueue (the
// process's clock in microseconds, never going back), then 8 random bytes.
// Ids made one after the other sit side by side in the id index, which
// then grows at one end and is emptied at the other like the queue
// itself; wholly random ids would touch every page of the index at each
// commit.
std::vector<ub1> newMessageId() {
    static std::atomic<unsigned long long> last{0};
    unsigned long long now = static_cast<unsigned long long>(
        std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count());
    unsigned long long prev = last.load();
    unsigned long long stamp;
    do {
        stamp = std::max(now, prev + 1);
    } while (!last.compare_exchange_weak(prev, stamp));
    std::vector<ub1> id(16);
    for (int i = 0; i < 8; ++i) id[i] = static_cast<ub1>(stamp >> (8 * (7 - i)));
    sqlite3_randomness(8, id.data() + 8);
    return id;
}

sb8 randomNonZero() {
    sb8 v = 0;
    while (v == 0) sqlite3_randomness(sizeof v, &v);
    return v;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A queue or consumer name: a letter, then letters, digits, _ $ #; at most
// 128 bytes; compared in upper case.
bool validName(const std::string& s) {
    if (s.empty() || s.size() > 128) return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(s[0])) return false;
    for (char c : s)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$' && c != '#') return false;
    return true;
}

sword dbError(NUVError* err, sqlite3* db, int rc) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return setRecoverableError(err, kResourceBusy, "resource busy: " + text);
    return setError(err, kSqlError, text);
}

void onRollback(void* p) { static_cast<SessionState*>(p)->rolledBack = true; }

// Resets a statement when the scope ends.
struct Use {
    sqlite3_stmt* st;
    explicit Use(sqlite3_stmt* s) : st(s) {}
    ~Use() {
        if (st) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
};

void writeLockReleased();

// A short transaction on the second connection: rolled back unless
// committed.  begin() takes the write locks of the messages and of the
// claims (in that order); beginClaims() the claims' lock only, for a
// transaction that reads messages and writes claims.
struct Short {
    sqlite3* db;
    bool open = false;
    explicit Short(sqlite3* d) : db(d) {}
    int begin() {
        int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        open = rc == SQLITE_OK;
        return rc;
    }
    int beginClaims() {
        int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        open = rc == SQLITE_OK;
        // A write that changes nothing takes the lock before anything is read.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "DELETE FROM claims.nuv_queue_claims WHERE 0", nullptr, nullptr, nullptr);
        return rc;
    }
    int commit() {
        open = false;
        return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~Short() {
        if (open || !sqlite3_get_autocommit(db)) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            writeLockReleased();
        }
    }
    Short(const Short&) = delete;
    Short& operator=(const Short&) = delete;
};

// Values are copied by the statement unless `kept` says they stay in place
// until it has run.
void bindText(sqlite3_stmt* st, int i, const std::string& s, bool kept = false) {
    sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()),
                      kept ? SQLITE_STATIC : SQLITE_TRANSIENT);
}
void bindBlob(sqlite3_stmt* st, int i, const std::vector<ub1>& b, bool kept = false) {
    sqlite3_bind_blob(st, i, b.empty() ? "" : static_cast<const void*>(b.data()),
                      static_cast<int>(b.size()), kept ? SQLITE_STATIC : SQLITE_TRANSIENT);
}
std::string columnText(sqlite3_stmt* st, int i) {
    const unsigned char* t = sqlite3_column_text(st, i);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
             : std::string();
}
std::vector<ub1> columnBlob(sqlite3_stmt* st, int i) {
    const auto* b = static_cast<const ub1*>(sqlite3_column_blob(st, i));
    int n = sqlite3_column_bytes(st, i);
    return b ? std::vector<ub1>(b, b + n) : std::vector<ub1>();
}

// The hand-over of the write lock within the process: each write
// transaction a queue connection of this process ends moves the epoch on
// and wakes the queue connections waiting for the lock, which then retry
// at once instead of at their next poll.  A lock held by another process
// is still found free by polling.
std::mutex g_lockMutex;
std::condition_variable g_lockCv;
unsigned long long g_lockEpoch = 0;

void writeLockReleased() {
    {
        std::lock_guard lock(g_lockMutex);
        ++g_lockEpoch;
    }
    g_lockCv.notify_all();
}

// Retries when a connection of this process releases the write lock, and
// every 100 microseconds, for up to five seconds.
int shortBusyWait(void*, int count) {
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point since;
    thread_local unsigned long long seenEpoch = 0;
    Clock::time_point now = Clock::now();
    if (count == 0) since = now;
    else if (now - since >= std::chrono::seconds(5)) return 0;
    std::unique_lock lock(g_lockMutex);
    // A release since the last try of this thread: try again at once.
    if (count > 0 && g_lockEpoch != seenEpoch) {
        seenEpoch = g_lockEpoch;
        return 1;
    }
    unsigned long long epoch = g_lockEpoch;
    g_lockCv.wait_for(lock, std::chrono::microseconds(100), [&] { return g_lockEpoch != epoch; });
    seenEpoch = g_lockEpoch;
    return 1;
}

// The log's checkpoint, at the commits of a session that works with
// queues (on both of its connections).  With several connections writing
// by turns some reader nearly always holds an older snapshot, so the
// passive checkpoint each commit runs past the usual threshold seldom
// copies the whole log and the log never starts over: it grows with every
// commit and each commit pays for another checkpoint.  A log past the
// threshold is checkpointed here in restart mode instead, which waits
// briefly for the readers of the old log, so that the next writer starts
// the log from its beginning.  The wait is short (the session's other
// connection may be one of those readers, in this very thread); when it
// fails, the commits of the next kLogRestartFrames frames checkpoint
// passively as usual before restart mode is tried again.
int checkpointBusyWait(void*, int count) {
    if (count >= 20) return 0;   // about two milliseconds
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    return 1;
}

int restartLongLog(void* p, sqlite3* db, const char* schema, int frames) {
    auto* c = static_cast<LogCheckpoint*>(p);
    writeLockReleased();   // the hook runs once the commit let the lock go
    if (frames < kLogRestartFrames) return SQLITE_OK;
    // The queue connection writes the claims' log too, which is kept apart.
    int& restartAt = std::strcmp(schema, "claims") == 0 ? c->claimsRestartAt : c->restartAt;
    bool restart = frames >= restartAt;
    sqlite3_busy_handler(db, checkpointBusyWait, nullptr);
    int rc = sqlite3_wal_checkpoint_v2(db, schema,
                                       restart ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_PASSIVE,
                                       nullptr, nullptr);
    if (c->session) sqlite3_busy_timeout(db, kSessionBusyMs);
    else sqlite3_busy_handler(db, shortBusyWait, nullptr);
    if (restart) {
        restartAt = rc == SQLITE_OK ? kLogRestartFrames : frames + kLogRestartFrames;
        writeLockReleased();   // a restart holds the lock while it waits
    }
    return SQLITE_OK;
}

// Makes the file of claims named `name` beside `database` (with the
// database's permissions, in WAL mode, with its table) on a connection of
// its own: the queue connection opens no new files.
int makeClaimsFile(const std::string& database, const std::string& name, std::string* why) {
    bool databaseUnread = false;
    int fd = nuv::session::openBesideDatabase(database, name, &databaseUnread);
    if (fd < 0) {
        *why = std::string("cannot open ") + (databaseUnread ? database : name) + ": " + std::strerror(errno);
        return SQLITE_CANTOPEN;
    }
    ::close(fd);
    sqlite3* made = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &made,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(made, kSessionBusyMs);
        rc = execAll(made, {"PRAGMA journal_mode=WAL", kClaims});
    }
    if (rc != SQLITE_OK) *why = made ? sqlite3_errmsg(made) : sqlite3_errstr(rc);
    sqlite3_close_v2(made);
    return rc;
}

// Attaches the database of claims beside the session's to its queue
// connection as `claims`, without a flush per commit.  Sessions that start
// together may find the new file busy for a moment: they try again for
// as long as a session waits for a lock.
int attachClaims(SessionState* s, const std::string& connect, std::string* why) {
    std::string name = nuv::session::companionDatabase(connect, kClaimsSuffix);
    if (name.empty()) {
        *why = "no database named in the connect string";
        return SQLITE_CANTOPEN;
    }
    bool memory = name.rfind("file:", 0) == 0;   // only memory databases are named by URIs
    auto attempt = [&] {
        if (!memory)
            if (int rc = makeClaimsFile(nuv::session::companionDatabase(connect, ""), name, why))
                return rc;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(s->aux.db, "ATTACH DATABASE ?1 AS claims", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(s->aux.db);
        }
        sqlite3_finalize(st);
        if (rc == SQLITE_OK) rc = execAll(s->aux.db, {"PRAGMA claims.synchronous=NORMAL", kAttachedClaims});
        if (rc != SQLITE_OK) {
            *why = sqlite3_errmsg(s->aux.db);
            if (sqlite3_db_filename(s->aux.db, "claims"))
                sqlite3_exec(s->aux.db, "DETACH DATABASE claims", nullptr, nullptr, nullptr);
        }
        return rc;
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSessionBusyMs);
    for (;;) {
        int rc = attempt();
        int primary = rc & 0xFF;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= until)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

SessionState* stateOf(NUVSvcCtx* svc, NUVError* err) {
    sqlite3* db = sessionDb(svc);
    if (!db) return nullptr;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_sessions.find(svc);
        if (it != g_sessions.end()) return it->second;
    }
    auto s = std::make_unique<SessionState>();
    s->svc = svc;
    s->main.db = db;
    std::string msg;
    if (nuv::session::openDatabase(svc->connect, false, &s->aux.db, &msg) != SQLITE_OK) {
        setError(err, kSqlError, "the queue connection cannot be opened: " + msg);
        return nullptr;
    }
    // Its own writes are claims and moves of expired messages, which a
    // crash may lose; immediate enqueues ask for FULL.
    sqlite3_exec(s->aux.db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    if (attachClaims(s.get(), svc->connect, &msg) != SQLITE_OK) {
        setError(err, kSqlError, "the database of queue claims cannot be opened: " + msg);
        return nullptr;
    }
    // Its transactions are short, and so are the ones it waits for: it
    // retries often instead of sleeping in growing steps.
    sqlite3_busy_handler(s->aux.db, shortBusyWait, nullptr);
    sqlite3_wal_hook(s->aux.db, restartLongLog, &s->auxLog);
    // Queue tables of an older layout are brought to the current one.  One
    // that cannot be (the database is busy for long, or read-only) still
    // works as it is; a later session tries again.
    (void)upgradeLayout(s->aux.db);
    s->token = randomNonZero();
    s->pid = getpid();
    sqlite3_rollback_hook(db, onRollback, s.get());
    sqlite3_wal_hook(db, restartLongLog, &s->mainLog);
    std::lock_guard lock(g_mutex);
    g_liveTokens.insert(s->token);
    return g_sessions[svc] = s.release();
}

bool hasBusyStatements(sqlite3* db) {
    for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st))
        if (sqlite3_stmt_busy(st)) return true;
    return false;
}

// A claim that still holds: made by a live session of this process, or by
// another process that is still running.
bool claimHolds(const SessionState* s, sqlite3_stmt* st, int pidCol, int tokenCol) {
    if (sqlite3_column_type(st, tokenCol) == SQLITE_NULL) return false;
    sb8 token = sqlite3_column_int64(st, tokenCol);
    if (token == s->token) return false;
    pid_t pid = static_cast<pid_t>(sqlite3_column_int64(st, pidCol));
    if (pid == s->pid) {
        std::lock_guard lock(g_mutex);
        return g_liveTokens.count(token) != 0;
    }
    return kill(pid, 0) == 0 || errno == EPERM;
}

int findQueue(Statements& db, const std::string& name, QueueInfo* q) {
    sqlite3_stmt* st =
        db.get("SELECT payload, multi, max_retries, exception_queue FROM nuv_queues WHERE name = ?1");
    if (!st) return 0;   // no catalogue yet: no queue
    Use use(st);
    bindText(st, 1, name);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? 0 : -1;
    q->name = name;
    q->payload = columnText(st, 0);
    q->multi = sqlite3_column_int(st, 1) != 0;
    q->maxRetries = sqlite3_column_int(st, 2);
    q->exceptionQueue = columnText(st, 3);
    return 1;
}

// The queue named by a text of the library, looked up; a record on err
// when it is missing or the name is not one.
sword lookupQueue(SessionState* s, NUVError* err, const std::string& text, QueueInfo* q) {
    if (text.empty()) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no queue name given");
    if (!validName(text))
        return setError(err, NUV_ERR_INVALID_ARGUMENT, "\"" + text + "\" is not a queue name");
    std::string name = upper(text);
    // Queues met in the session's open queue work (messages kept for its
    // commit, claimed or held) are known until it ends or a queue
    // statement of this process runs; a queue dropped meanwhile by another
    // process is met at the commit, which writes messages only into queues
    // that still exist.
    unsigned long long generation = g_queueCatalogue.load();
    bool open = !s->pending.empty() || !s->removing.empty() || !s->locked.empty() ||
                !s->prefetched.empty();
    if (!open || s->queuesGeneration != generation) {
        s->queues.clear();
        s->queuesGeneration = generation;
    }
    if (auto it = s->queues.find(name); it != s->queues.end()) {
        *q = it->second;
        return NUV_SUCCESS;
    }
    int found = findQueue(s->aux, name, q);
    if (found < 0) return dbError(err, s->aux.db, sqlite3_errcode(s->aux.db));
    if (found == 0)
        return setError(err, kQueueDoesNotExist, "queue " + name + " does not exist");
    s->queues[name] = *q;
    return NUV_SUCCESS;
}

// The payload kind a type descriptor names: RAW, ANYDATA or an object
// type's qualified name; empty for anything else.
std::string payloadKindOf(NUVType* tdo) {
    auto* t = as<NUVType>(tdo, Kind::Object, obj::kRegType);
    if (!t || !t->info) return std::string();
    if (t->info->code == NUV_TYPECODE_RAW) return "RAW";
    if (t->info->code == obj::kTcAnyData) return "ANYDATA";
    if (t->info->code != obj::kTcObject) return std::string();
    return t->info->schema + "." + t->info->name;
}

bool isObjectQueue(const QueueInfo& q) { return q.payload != "RAW" && q.payload != "ANYDATA"; }

// The payload type given must be the queue's, or for an object queue one
// of its subtypes (a message holds its object's most specific type).
sword checkPayloadKind(sqlite3* db, NUVError* err, const QueueInfo& q, NUVType* tdo) {
    std::string kind = payloadKindOf(tdo);
    if (kind.empty()) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no payload type given");
    if (q.payload == kind) return NUV_SUCCESS;
    if (isObjectQueue(q) && kind != "RAW" && kind != "ANYDATA") {
        std::size_t dot = q.payload.find('.');
        obj::TypePtr queueType =
            obj::typeByName(db, "", q.payload.substr(0, dot), q.payload.substr(dot + 1), nullptr);
        ub4 given = as<NUVType>(tdo, Kind::Object, obj::kRegType)->info->id;
        if (queueType && obj::isSubtype(db, given, queueType->id)) return NUV_SUCCESS;
    }
    return setError(err, NUV_ERR_CONVERSION_NOT_SUPPORTED,
                    "queue " + q.name + " holds " + q.payload + " payloads, not " + kind);
}

sword refuseTransformation(NUVError* err, const std::string& t) {
    return setError(err, NUV_ERR_FEATURE_NOT_SUPPORTED,
                    "transformation " + t + " cannot be applied: this client stores"
                    " transformations but has no transformation language");
}

NUVDate dateOf(long long ms) {
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    // Messages read together mostly share their second: its local time is
    // worked out once per thread (the conversion takes a process-wide lock).
    thread_local std::time_t lastSecond = -1;
    thread_local std::tm lastTm{};
    if (t != lastSecond) {
        localtime_r(&t, &lastTm);
        lastSecond = t;
    }
    const std::tm& tm = lastTm;
    NUVDate d{};
    d.year = static_cast<sb2>(tm.tm_year + 1900);
    d.month = static_cast<ub1>(tm.tm_mon + 1);
    d.day = static_cast<ub1>(tm.tm_mday);
    d.hour = static_cast<ub1>(tm.tm_hour);
    d.minute = static_cast<ub1>(tm.tm_min);
    d.second = static_cast<ub1>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    return d;
}

// ---- placing messages in lanes ---------------------------------------------------

// Where the transaction open on db puts messages and which numbers it
// gives them: the last generation of each lane it appended to, with its
// next position, and the next message number, read once and written back
// by keep() before the transaction commits (the write lock is held, so
// nobody else moves them meanwhile).
struct Placement {
    struct Tail {
        sb8 lane = 0;
        sb8 gen = 0;
        sb8 next = 0;
        bool changed = false;
    };
    Statements& db;
    std::map<std::pair<std::string, sb8>, Tail> tails;   // by (queue, priority)
    std::pair<const std::pair<std::string, sb8>, Tail>* last = nullptr;
    sb8 nextSeq = 0;                                    // 0: not read yet
    bool numbered = false;

    explicit Placement(Statements& d) : db(d) {}

    // n message numbers from *first on.  Numbers are never given twice (the
    // counter row keeps the next one), so a watcher can go on from the last
    // one it saw, and a claim left behind never names a new message.
    int numbers(sb8 n, sb8* first) {
        if (nextSeq == 0) {
            sqlite3_stmt* st = db.get("SELECT next FROM nuv_queue_lanes WHERE lane = 0");
            if (!st) return sqlite3_errcode(db.db);
            Use use(st);
            int rc = sqlite3_step(st);
            if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : sqlite3_errcode(db.db);
            nextSeq = sqlite3_column_int64(st, 0);
        }
        *first = nextSeq;
        nextSeq += n;
        numbered = true;
        return SQLITE_OK;
    }

    // A new lane of (queue, priority) at generation gen; *lane its number.
    int newLane(const std::string& queue, sb8 priority, sb8 gen, sb8* lane) {
        sqlite3_stmt* st = db.get(
            "INSERT INTO nuv_queue_lanes(queue, priority, gen, next) VALUES (?1, ?2, ?3, ?4)");
        if (!st) return sqlite3_errcode(db.db);
        Use use(st);
        bindText(st, 1, queue, true);
        sqlite3_bind_int64(st, 2, priority);
        sqlite3_bind_int64(st, 3, gen);
        sqlite3_bind_int64(st, 4, kLaneMiddle);
        if (int rc = sqlite3_step(st); rc != SQLITE_DONE) return rc;
        *lane = sqlite3_last_insert_rowid(db.db);
        return *lane > kLaneLast ? SQLITE_FULL : SQLITE_OK;
    }

    // The last generation of the lane of (queue, priority), made when
    // there is none.
    int tail(const std::string& queue, sb8 priority, Tail** out) {
        // A commit mostly appends to one lane: the last one asked for first.
        if (last && last->first.second == priority && last->first.first == queue) {
            *out = &last->second;
            return SQLITE_OK;
        }
        auto key = std::make_pair(queue, priority);
        if (auto it = tails.find(key); it != tails.end()) {
            last = &*it;
            *out = &it->second;
            return SQLITE_OK;
        }
        Tail t;
        sqlite3_stmt* st = db.get(
            "SELECT lane, gen, next FROM nuv_queue_lanes WHERE queue = ?1 AND priority = ?2"
            " ORDER BY gen DESC LIMIT 1");
        if (!st) return sqlite3_errcode(db.db);
        {
            Use use(st);
            bindText(st, 1, queue, true);
            sqlite3_bind_int64(st, 2, priority);
            int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                t.lane = sqlite3_column_int64(st, 0);
                t.gen = sqlite3_column_int64(st, 1);
                t.next = sqlite3_column_int64(st, 2);
            } else if (rc != SQLITE_DONE) {
                return rc;
            }
        }
        if (t.lane == 0) {
            if (int rc = newLane(queue, priority, 0, &t.lane)) return rc;
            t.next = kLaneMiddle;
        }
        auto it = tails.emplace(std::move(key), t).first;
        last = &*it;
        *out = &it->second;
        return SQLITE_OK;
    }

    // n keys at the end of the queue's messages of that priority:
    // *first + i * kGap.
    int append(const std::string& queue, sb8 priority, std::size_t n, sb8* first) {
        Tail* t = nullptr;
        if (int rc = tail(queue, priority, &t)) return rc;
        sb8 span = kGap * static_cast<sb8>(n);
        if (t->next + span - kGap >= kLaneFull) {
            // The lane's positions ran out: its next generation follows it.
            Tail fresh;
            fresh.gen = t->gen + 1;
            fresh.next = kLaneMiddle;
            if (int rc = newLane(queue, priority, fresh.gen, &fresh.lane)) return rc;
            *t = fresh;
        }
        *first = laneBase(t->lane) + t->next;
        t->next += span;
        t->changed = true;
        return SQLITE_OK;
    }

    // The lowest (or highest) key in [from, to) (0: none).
    int edgeKey(sb8 from, sb8 to, bool highest, sb8* key) {
        sqlite3_stmt* st = db.get(
            highest ? "SELECT k FROM nuv_queue_messages WHERE k >= ?1 AND k < ?2 ORDER BY k DESC LIMIT 1"
                    : "SELECT k FROM nuv_queue_messages WHERE k >= ?1 AND k < ?2 ORDER BY k LIMIT 1");
        if (!st) return sqlite3_errcode(db.db);
        Use use(st);
        sqlite3_bind_int64(st, 1, from);
        sqlite3_bind_int64(st, 2, to);
        int rc = sqlite3_step(st);
        *key = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    // The key of the lane's last message below `below` (0: none).
    int lastBelow(sb8 lane, sb8 below, sb8* key) { return edgeKey(laneBase(lane), below, true, key); }

    // n keys just before the message whose key is `at` (in its lane):
    // spread over the free integers between it and the lane's message
    // before it.  When there are too few, messages of the lane move to
    // make room (rare: kGap apart, a lane takes 16 such enqueues at one
    // place before it needs a move).
    int before(sb8 at, std::size_t n, std::vector<sb8>* keys) {
        sb8 lane = at >> kLaneBits;
        sb8 lo = 0;
        if (int rc = lastBelow(lane, at, &lo)) return rc;
        if (lo == 0) lo = laneBase(lane) - 1;
        sb8 hi = at;
        sb8 count = static_cast<sb8>(n);
        if (hi - lo - 1 < count)
            if (int rc = makeRoom(lane, count + 1 - (hi - lo), &lo, &hi)) return rc;
        sb8 step = (hi - lo) / (count + 1);
        keys->clear();
        for (sb8 i = 1; i <= count; ++i) keys->push_back(lo + step * i);
        return SQLITE_OK;
    }

    // At least `need` more free keys between *lo and *hi, neighbours in
    // the lane (*lo may be just below it): *hi and the rest of the lane
    // move up, kGap per key wanted where the lane has the room above its
    // last message, else *lo and the rest of the lane below it move down.
    int makeRoom(sb8 lane, sb8 need, sb8* lo, sb8* hi) {
        sb8 base = laneBase(lane), end = laneBase(lane + 1);
        sb8 want = std::max(need, kGap * (need + 1));
        sb8 last = 0;
        if (int rc = lastBelow(lane, end, &last)) return rc;
        if (sb8 by = std::min(end - 1 - last, want); by >= need) {
            if (int rc = shift(lane, *hi, end, by, last + by - base + kGap)) return rc;
            *hi += by;
            return SQLITE_OK;
        }
        sb8 first = 0;
        if (int rc = edgeKey(base, end, false, &first)) return rc;
        sb8 by = std::min(first - base, want);
        if (by < need || *lo < base) return SQLITE_FULL;   // no lane holds that many
        if (int rc = shift(lane, base, *lo + 1, -by, 0)) return rc;
        *lo -= by;
        return SQLITE_OK;
    }

    // Moves the keys in [from, to) of the lane by `by`; the lane's next
    // position becomes at least `next`.  The keys go through negative
    // values, which no message has, so that no move meets a key still
    // taken.  (Sessions that claimed a moved message find it by number.)
    int shift(sb8 lane, sb8 from, sb8 to, sb8 by, sb8 next) {
        static const char* const kMoves[] = {
            "UPDATE nuv_queue_messages SET k = -(k + ?3) WHERE k >= ?1 AND k < ?2",
            "UPDATE nuv_queue_messages SET k = -k WHERE k < 0",
            "UPDATE nuv_queue_lanes SET next = MAX(next, ?4) WHERE lane = ?5"};
        for (const char* sql : kMoves) {
            sqlite3_stmt* st = db.get(sql);
            if (!st) return sqlite3_errcode(db.db);
            Use use(st);
            sqlite3_bind_int64(st, 1, from);
            sqlite3_bind_int64(st, 2, to);
            sqlite3_bind_int64(st, 3, by);
            sqlite3_bind_int64(st, 4, next);
            sqlite3_bind_int64(st, 5, lane);
            if (int rc = sqlite3_step(st); rc != SQLITE_DONE) return rc;
        }
        for (auto& [name, t] : tails)
            if (t.lane == lane) t.next = std::max(t.next, next);
        return SQLITE_OK;
    }

    // n keys before every message of the queue, at *priority: the first
    // message's when it is lower than or equal to the one asked for (else
    // no message comes before one of that priority: plain keys).
    int top(const std::string& queue, sb8* priority, std::size_t n, std::vector<sb8>* keys) {
        sqlite3_stmt* st = db.get(
            "SELECT l.lane, l.priority, l.gen, m.k FROM nuv_queue_lanes l"
            " JOIN nuv_queue_messages m ON " NUV_IN_LANE " WHERE l.queue = ?1" NUV_QUEUE_ORDER
            " LIMIT 1");
        if (!st) return sqlite3_errcode(db.db);
        sb8 lane = 0, gen = 0, first = 0;
        {
            Use use(st);
            bindText(st, 1, queue, true);
            int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW && sqlite3_column_int64(st, 1) <= *priority) {
                lane = sqlite3_column_int64(st, 0);
                *priority = sqlite3_column_int64(st, 1);
                gen = sqlite3_column_int64(st, 2);
                first = sqlite3_column_int64(st, 3);
            } else if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                return rc;
            }
        }
        keys->clear();
        sb8 count = static_cast<sb8>(n);
        if (lane == 0) {
            sb8 at = 0;
            if (int rc = append(queue, *priority, n, &at)) return rc;
            for (sb8 i = 0; i < count; ++i) keys->push_back(at + kGap * i);
            return SQLITE_OK;
        }
        if (first - kGap * count >= laneBase(lane)) {
            for (sb8 i = count; i > 0; --i) keys->push_back(first - kGap * i);
            return SQLITE_OK;
        }
        // No room below the first message: the generation before its lane,
        // empty (it would hold the first message otherwise).
        sqlite3_stmt* find =
            db.get("SELECT lane FROM nuv_queue_lanes WHERE queue = ?1 AND priority = ?2 AND gen = ?3");
        if (!find) return sqlite3_errcode(db.db);
        sb8 earlier = 0;
        {
            Use use(find);
            bindText(find, 1, queue, true);
            sqlite3_bind_int64(find, 2, *priority);
            sqlite3_bind_int64(find, 3, gen - 1);
            int rc = sqlite3_step(find);
            if (rc == SQLITE_ROW) earlier = sqlite3_column_int64(find, 0);
            else if (rc != SQLITE_DONE) return rc;
        }
        if (earlier == 0)
            if (int rc = newLane(queue, *priority, gen - 1, &earlier)) return rc;
        for (sb8 i = 0; i < count; ++i) keys->push_back(laneBase(earlier) + kLaneMiddle + kGap * i);
        return SQLITE_OK;
    }

    // Moves a message to the end of another queue (its exception queue):
    // it takes a key there, and the queue and state given.
    int move(sb8 key, sb8 priority, const std::string& queue, int state) {
        sb8 to = 0;
        if (int rc = append(queue, priority, 1, &to)) return rc;
        sqlite3_stmt* st =
            db.get("UPDATE nuv_queue_messages SET k = ?2, queue = ?3, state = ?4 WHERE k = ?1");
        if (!st) return sqlite3_errcode(db.db);
        Use use(st);
        sqlite3_bind_int64(st, 1, key);
        sqlite3_bind_int64(st, 2, to);
        bindText(st, 3, queue, true);
        sqlite3_bind_int(st, 4, state);
        int rc = sqlite3_step(st);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Writes back the lanes' next positions and the next message number.
    int keep() {
        sqlite3_stmt* st = db.get("UPDATE nuv_queue_lanes SET next = ?2 WHERE lane = ?1");
        if (!st) return sqlite3_errcode(db.db);
        auto write = [&](sb8 lane, sb8 next) {
            Use use(st);
            sqlite3_bind_int64(st, 1, lane);
            sqlite3_bind_int64(st, 2, next);
            int rc = sqlite3_step(st);
            return rc == SQLITE_DONE ? SQLITE_OK : rc;
        };
        for (auto& [name, t] : tails) {
            if (!t.changed) continue;
            if (int rc = write(t.lane, t.next)) return rc;
            t.changed = false;
        }
        if (numbered) {
            if (int rc = write(0, nextSeq)) return rc;
            numbered = false;
        }
        return SQLITE_OK;
    }
};

// Moves every expired message to its exception queue (in the transaction
// open on db), in key order: each at the end of its exception queue.
int moveExpired(Statements& db, long long now) {
    sqlite3_stmt* st = db.get(
        "SELECT k, priority, COALESCE(NULLIF(exception_queue, ''),"
        " (SELECT exception_queue FROM nuv_queues WHERE name = queue)) FROM nuv_queue_messages"
        " WHERE state = 0 AND expire_at IS NOT NULL AND expire_at <= ?1"
        " AND seq NOT IN (SELECT seq FROM claims.nuv_queue_claims) ORDER BY k");
    if (!st) return sqlite3_errcode(db.db);
    struct Expired {
        sb8 key;
        sb8 priority;
        std::string to;
    };
    std::vector<Expired> expired;
    {
        Use use(st);
        sqlite3_bind_int64(st, 1, now);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            if (sqlite3_column_type(st, 2) != SQLITE_NULL)   // else it has nowhere to go
                expired.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1),
                                   columnText(st, 2)});
        if (rc != SQLITE_DONE) return rc;
    }
    Placement place(db);
    for (const Expired& e : expired)
        if (int rc = place.move(e.key, e.priority, e.to, 3)) return rc;
    return place.keep();
}

// True when some message has expired and waits to be moved.
bool expiryDue(Statements& db, long long now) {
    sqlite3_stmt* st = db.get(
        "SELECT 1 FROM nuv_queue_messages WHERE state = 0 AND expire_at IS NOT NULL"
        " AND expire_at <= ?1 LIMIT 1");
    if (!st) return false;
    Use use(st);
    sqlite3_bind_int64(st, 1, now);
    return sqlite3_step(st) == SQLITE_ROW;
}

// Expired messages go to their exception queues, in a short transaction.
int sweepExpired(SessionState* s) {
    long long now = wallMs();
    if (!expiryDue(s->aux, now)) return SQLITE_OK;
    Short t(s->aux.db);
    if (int rc = t.begin()) return rc;
    if (int rc = moveExpired(s->aux, now)) return rc;
    int rc = t.commit();
    if (rc == SQLITE_OK) signalQueues();
    return rc;
}

// The soonest time at which a waiting message becomes ready or expires.
long long nextEvent(SessionState* s, const std::string& queue, long long now) {
    sqlite3_stmt* st = s->aux.get(
        "SELECT MIN(t) FROM (SELECT MIN(m.ready_at) AS t FROM nuv_queue_lanes l"
        " JOIN nuv_queue_messages m ON " NUV_IN_LANE " WHERE l.queue = ?1 AND m.ready_at > ?2 UNION ALL SELECT MIN(expire_at)"
        " FROM nuv_queue_messages WHERE state = 0 AND expire_at > ?2)");
    if (!st) return now + kPollMs;
    Use use(st);
    bindText(st, 1, queue);
    sqlite3_bind_int64(st, 2, now);
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
        return sqlite3_column_int64(st, 0);
    return now + kPollMs;
}

// Waits for a change until the deadline (-1: none), bounded by the poll
// interval and the queue's next event (wall-clock milliseconds).
void pause(unsigned long long seen, long long deadline, long long next) {
    long long until = nowMs() + kPollMs;
    long long wallNow = wallMs();
    if (next > wallNow) until = std::min(until, nowMs() + (next - wallNow));
    else until = std::min(until, nowMs() + 1);
    if (deadline >= 0) until = std::min(until, deadline);
    waitForChange(seen, until);
}

// The stored form of an any-data payload: an object or collection in the
// value model's encoding ('E' first); any other value by its type code,
// type id, null flag and value form ('S' first).
bool storePayload(sqlite3* db, const obj::Value& v, std::vector<ub1>* out, std::string* why) {
    out->clear();
    if (v.tc == obj::kTcObject || v.tc == obj::kTcCollection) {
        std::string e;
        if (!obj::encode(db, v, &e, why)) return false;
        out->push_back('E');
        out->insert(out->end(), e.begin(), e.end());
        return true;
    }
    out->push_back('S');
    for (int i = 0; i < 2; ++i) out->push_back(static_cast<ub1>(v.tc >> (8 * i)));
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<ub1>(v.typeId >> (8 * i)));
    out->push_back(v.null ? 1 : 0);
    out->insert(out->end(), v.bytes.begin(), v.bytes.end());
    return true;
}
bool loadPayload(sqlite3* db, const std::vector<ub1>& in, obj::Value* v, std::string* why) {
    if (!in.empty() && in[0] == 'E') return obj::decode(db, in.data() + 1, in.size() - 1, v, why);
    if (in.size() < 8 || in[0] != 'S') {
        *why = "the stored payload is damaged";
        return false;
    }
    *v = obj::Value{};
    v->tc = static_cast<ub2>(in[1] | (in[2] << 8));
    v->typeId = static_cast<ub4>(in[3]) | (static_cast<ub4>(in[4]) << 8) |
                (static_cast<ub4>(in[5]) << 16) | (static_cast<ub4>(in[6]) << 24);
    v->null = in[7] != 0;
    v->bytes.assign(reinterpret_cast<const char*>(in.data()) + 8, in.size() - 8);
    return true;
}

// ---- writing a message ----------------------------------------------------------

// Rows are inserted kInsertChunk at a time in one statement: a statement
// per row would run its start-up (and for messages the table's number
// keeping) once per row.  The text for one row or a chunk, made once by
// build(n).
constexpr std::size_t kInsertChunk = 16;   // rows of the long statement
template <class Build>
const char* chunkedSql(std::size_t rows, Build build) {
    static const std::string single = build(1);
    static const std::string chunk = build(kInsertChunk);
    return rows == 1 ? single.c_str() : chunk.c_str();
}

// The insert of n message rows.
constexpr int kRowParams = 22;             // parameters per row
const char* insertSql(std::size_t rows) {
    return chunkedSql(rows, [](std::size_t n) {
        std::string sql =
            "INSERT INTO nuv_queue_messages(k, seq, queue, msgid, consumer, state, priority,"
            " enq_time, delay, expiration, ready_at, expire_at, correlation, sender_name,"
            " sender_address, sender_protocol, recipients, exception_queue, attempts,"
            " original_id, txn, payload, payload_null, enq_pid) VALUES ";
        for (std::size_t i = 0; i < n; ++i) {
            int b = static_cast<int>(i) * kRowParams;
            auto p = [&](int k) { return "?" + std::to_string(b + k); };
            sql += i ? ", (" : "(";
            sql += p(1) + ", " + p(2) + ", " + p(3) + ", " + p(4) + ", " + p(5) + ", 0";
            for (int k = 6; k <= 17; ++k) sql += ", " + p(k);
            sql += ", 0";
            for (int k = 18; k <= 22; ++k) sql += ", " + p(k);
            sql += ")";
        }
        return sql;
    });
}

// The insert of n message rows with the usual properties (hasUsualProperties),
// n a power of two up to kUsualChunk.  Such a row's default columns are
// constants, so it binds 7 values instead of 22: k, seq, queue, msgid,
// priority, enq_time (also its ready_at) and payload, from ?3 on; the
// transaction's group is ?1 and the process ?2.  A commit's run of them
// goes in few executions: each one opens the cursors of the table and of
// its expiry index again.
constexpr int kUsualParams = 7;   // parameters per row
constexpr std::size_t kUsualChunk = 64;
const char* usualInsertSql(std::size_t rows) {
    static const std::vector<std::string> sqls = [] {
        std::vector<std::string> all;
        for (std::size_t n = 1; n <= kUsualChunk; n *= 2) {
            std::string sql =
                "INSERT INTO nuv_queue_messages(k, seq, queue, msgid, state, priority, enq_time,"
                " delay, expiration, ready_at, attempts, txn, payload, payload_null, enq_pid) VALUES ";
            for (std::size_t i = 0; i < n; ++i) {
                int b = 2 + static_cast<int>(i) * kUsualParams;
                auto p = [&](int k) { return "?" + std::to_string(b + k); };
                sql += i ? ", (" : "(";
                sql += p(1) + ", " + p(2) + ", " + p(3) + ", " + p(4) + ", 0, " + p(5) + ", " +
                       p(6) + ", 0, -1, " + p(6) + ", 0, ?1, " + p(7) + ", 0, ?2)";
            }
            all.push_back(std::move(sql));
        }
        return all;
    }();
    return sqls[static_cast<std::size_t>(std::countr_zero(rows))].c_str();
}

// The claim of n messages by one session: pid ?1, token ?2, then the
// messages' numbers from ?3 on.
const char* claimSql(std::size_t rows) {
    return chunkedSql(rows, [](std::size_t n) {
        std::string sql = "INSERT OR REPLACE INTO claims.nuv_queue_claims(seq, pid, token) VALUES ";
        for (std::size_t i = 0; i < n; ++i)
            sql += (i ? ", (?" : "(?") + std::to_string(3 + i) + ", ?1, ?2)";
        return sql;
    });
}

// Binds one row's values at parameters base+1 .. base+kRowParams.  The
// row's own values stay in place until the insert has run (consumer too);
// recipients are copied.  The exception queue is kept only when it is not
// the queue's own (readers fall back to the queue's).
void bindRow(sqlite3_stmt* ins, int base, const PendingRow& r, sb8 key, sb8 seq,
             const std::string* consumer, sb8 priority, const std::string& recipients, sb8 group,
             pid_t pid) {
    constexpr bool kept = true;
    long long readyAt = r.enqueuedAt + static_cast<long long>(r.props.delay) * 1000;
    sqlite3_bind_int64(ins, base + 1, key);
    sqlite3_bind_int64(ins, base + 2, seq);
    bindText(ins, base + 3, r.queue.name, kept);
    bindBlob(ins, base + 4, r.id, kept);
    if (consumer) bindText(ins, base + 5, *consumer, kept);
    sqlite3_bind_int64(ins, base + 6, priority);
    sqlite3_bind_int64(ins, base + 7, r.enqueuedAt);
    sqlite3_bind_int(ins, base + 8, r.props.delay);
    sqlite3_bind_int(ins, base + 9, r.props.expiration);
    sqlite3_bind_int64(ins, base + 10, readyAt);
    if (r.props.expiration >= 0)
        sqlite3_bind_int64(ins, base + 11, readyAt + static_cast<long long>(r.props.expiration) * 1000);
    if (!r.props.correlation.empty()) bindText(ins, base + 12, r.props.correlation, kept);
    if (r.props.hasSender) {
        bindText(ins, base + 13, r.props.sender.name, kept);
        bindText(ins, base + 14, r.props.sender.address, kept);
        sqlite3_bind_int(ins, base + 15, r.props.sender.protocol);
    }
    if (!recipients.empty()) bindText(ins, base + 16, recipients);
    if (r.exceptionQueue != r.queue.exceptionQueue) bindText(ins, base + 17, r.exceptionQueue, kept);
    if (r.props.hasOriginal) bindBlob(ins, base + 18, r.props.original, kept);
    sqlite3_bind_int64(ins, base + 19, group);
    if (!r.payloadNull) bindBlob(ins, base + 20, r.payload, kept);
    sqlite3_bind_int(ins, base + 21, r.payloadNull ? 1 : 0);
    sqlite3_bind_int64(ins, base + 22, pid);
}

// A message whose properties other than its priority are the defaults, and
// which has a payload: usualInsertSql writes it.
bool hasUsualProperties(const PendingRow& r) {
    const NUVAQMsgProperties& p = r.props;
    return p.delay == 0 && p.expiration == -1 && p.correlation.empty() && !p.hasSender &&
           p.recipients.empty() && !p.hasOriginal && !r.payloadNull &&
           r.exceptionQueue == r.queue.exceptionQueue;
}

// Binds one such row's values at parameters base+1 .. base+kUsualParams
// (they stay in place until the insert has run).
void bindUsualRow(sqlite3_stmt* ins, int base, const PendingRow& r, sb8 key, sb8 seq) {
    constexpr bool kept = true;
    sqlite3_bind_int64(ins, base + 1, key);
    sqlite3_bind_int64(ins, base + 2, seq);
    bindText(ins, base + 3, r.queue.name, kept);
    bindBlob(ins, base + 4, r.id, kept);
    sqlite3_bind_int64(ins, base + 5, r.props.priority);
    sqlite3_bind_int64(ins, base + 6, r.enqueuedAt);
    bindBlob(ins, base + 7, r.payload, kept);
}

std::string recipientText(const PendingRow& r) {
    std::string recipients;
    for (const NUVAQAgent& a : r.props.recipients) {
        if (!recipients.empty()) recipients += '\n';
        recipients += upper(a.name);
    }
    return recipients;
}

// A message that goes to the end of its queue's messages of its priority,
// on a single-consumer queue.  Such messages can be written together.
bool inPlainOrder(const PendingRow& r) {
    return r.sequence != NUV_ENQ_BEFORE && r.sequence != NUV_ENQ_TOP && !r.queue.multi;
}

// Inserts messages in plain order (inPlainOrder) into the transaction
// open on place's connection.
int insertPlainRows(Placement& place, const std::vector<const PendingRow*>& rows, sb8 group,
                    pid_t pid, NUVError* err, sword* status) {
    Statements& db = place.db;
    auto fail = [&](int rc) {
        *status = dbError(err, db.db, rc);
        return rc;
    };
    if (rows.empty()) return SQLITE_OK;
    sb8 seq = 0;
    if (int rc = place.numbers(static_cast<sb8>(rows.size()), &seq)) return fail(rc);
    std::size_t done = 0;
    while (done < rows.size()) {
        // A run of messages with the usual properties goes in groups whose
        // sizes are powers of two, each the largest the rest of the run
        // fills (up to kUsualChunk); any other message starts a group of
        // kInsertChunk rows (or a single one) written in full.
        std::size_t left = rows.size() - done;
        std::size_t run = 0;
        while (run < left && run < kUsualChunk && hasUsualProperties(*rows[done + run])) ++run;
        bool usual = run > 0;
        std::size_t n = usual ? std::bit_floor(run) : left >= kInsertChunk ? kInsertChunk : 1;
        sqlite3_stmt* ins = db.get(usual ? usualInsertSql(n) : insertSql(n));
        if (!ins) return fail(sqlite3_errcode(db.db));
        Use use(ins);
        if (usual) {
            sqlite3_bind_int64(ins, 1, group);
            sqlite3_bind_int64(ins, 2, pid);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const PendingRow& r = *rows[done + i];
            sb8 key = 0;
            if (int rc = place.append(r.queue.name, r.props.priority, 1, &key)) return fail(rc);
            if (usual)
                bindUsualRow(ins, 2 + static_cast<int>(i) * kUsualParams, r, key, seq++);
            else
                bindRow(ins, static_cast<int>(i) * kRowParams, r, key, seq++, nullptr,
                        r.props.priority, recipientText(r), group, pid);
        }
        if (int rc = sqlite3_step(ins); rc != SQLITE_DONE) return fail(rc);
        done += n;
    }
    return SQLITE_OK;
}

// The refusal of a message sent BEFORE another that is not in its queue.
ErrorRecord relativeGone(const std::string& queue) {
    return ErrorRecord{NUV_ERR_INVALID_ARGUMENT, "the relative message is not in queue " + queue};
}

// Inserts one message (one row per recipient on a multi-consumer queue)
// into the transaction open on place's connection.  SQLITE_NOTFOUND when a
// message sent BEFORE another no longer finds it (relativeGone).
int insertRow(Placement& place, const PendingRow& r, sb8 group, pid_t pid, NUVError* err,
              sword* status) {
    Statements& db = place.db;
    auto fail = [&](int rc) {
        *status = dbError(err, db.db, rc);
        return rc;
    };
    std::size_t copies = r.queue.multi ? r.props.recipients.size() : 1;
    // Order: priority, then the key within its lanes.
    sb8 priority = r.props.priority;
    std::vector<sb8> keys;
    if (r.sequence == NUV_ENQ_BEFORE) {
        // The first row of the relative message in queue order.
        sqlite3_stmt* st = db.get(
            "SELECT m.k, l.priority FROM nuv_queue_lanes l JOIN nuv_queue_messages m"
            " ON " NUV_IN_LANE " WHERE l.queue = ?1 AND m.msgid = ?2" NUV_QUEUE_ORDER " LIMIT 1");
        if (!st) return fail(sqlite3_errcode(db.db));
        sb8 at = 0;
        {
            Use use(st);
            bindText(st, 1, r.queue.name);
            bindBlob(st, 2, r.relative);
            if (sqlite3_step(st) != SQLITE_ROW) {
                const ErrorRecord gone = relativeGone(r.queue.name);
                *status = setError(err, gone.code, gone.text);
                return SQLITE_NOTFOUND;
            }
            at = sqlite3_column_int64(st, 0);
            priority = sqlite3_column_int64(st, 1);
        }
        if (int rc = place.before(at, copies, &keys)) return fail(rc);
    } else if (r.sequence == NUV_ENQ_TOP) {
        if (int rc = place.top(r.queue.name, &priority, copies, &keys)) return fail(rc);
    } else {
        sb8 first = 0;
        if (int rc = place.append(r.queue.name, priority, copies, &first)) return fail(rc);
        for (std::size_t i = 0; i < copies; ++i) keys.push_back(first + kGap * static_cast<sb8>(i));
    }
    sb8 seq = 0;
    if (int rc = place.numbers(static_cast<sb8>(copies), &seq)) return fail(rc);
    std::string recipients = recipientText(r);
    sqlite3_stmt* ins = db.get(insertSql(1));
    if (!ins) return fail(sqlite3_errcode(db.db));
    for (std::size_t i = 0; i < copies; ++i) {
        Use use(ins);
        std::string consumer = r.queue.multi ? upper(r.props.recipients[i].name) : std::string();
        bindRow(ins, 0, r, keys[i], seq + static_cast<sb8>(i), r.queue.multi ? &consumer : nullptr,
                priority, recipients, group, pid);
        int rc = sqlite3_step(ins);
        if (rc != SQLITE_DONE) return fail(rc);
    }
    return SQLITE_OK;
}

Visible visibleOf(const PendingRow& r) {
    Visible v;
    v.queue = r.queue.name;
    for (const NUVAQAgent& a : r.props.recipients) v.consumers.push_back(upper(a.name));
    v.id = r.id;
    if (r.queue.payload == "RAW") v.payload = r.payload;   // other kinds notify without
    v.props = r.props;
    v.props.senderDesc = nullptr;
    v.props.originalRaw = nullptr;
    v.props.enqueued = dateOf(r.enqueuedAt);
    v.props.state = r.props.delay > 0 ? NUV_MSG_WAITING : NUV_MSG_READY;
    return v;
}

// Gives up the session's claims: all of them, or the one on message seq.
int dropClaims(Statements& db, sb8 token, sb8 seq = 0) {
    sqlite3_stmt* st = db.get(seq ? "DELETE FROM claims.nuv_queue_claims WHERE token = ?1 AND seq = ?2"
                                  : "DELETE FROM claims.nuv_queue_claims WHERE token = ?1");
    if (!st) return sqlite3_errcode(db.db);
    Use use(st);
    sqlite3_bind_int64(st, 1, token);
    if (seq) sqlite3_bind_int64(st, 2, seq);
    int rc = sqlite3_step(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The rows whose claims are still the session's own (token): only those
// may the session remove or count an attempt on.
int stillHeld(Statements& db, sb8 token, const std::vector<Claimed>& rows, std::vector<Claimed>* held) {
    sqlite3_stmt* st = db.get("SELECT seq FROM claims.nuv_queue_claims WHERE token = ?1 ORDER BY seq");
    if (!st) return sqlite3_errcode(db.db);
    std::vector<sb8> seqs;
    {
        Use use(st);
        sqlite3_bind_int64(st, 1, token);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) seqs.push_back(sqlite3_column_int64(st, 0));
        if (rc != SQLITE_DONE) return rc;
    }
    for (const Claimed& c : rows)
        if (std::binary_search(seqs.begin(), seqs.end(), c.seq)) held->push_back(c);
    return SQLITE_OK;
}

// Sets the key that each claimed message of `rows` has now, 0 for one that
// is gone: the messages are looked for by number, in one search of the
// whole table (for messages a move gave another key since they were read,
// which moves make rare, or that went).
int findByNumber(Statements& db, std::vector<Claimed>* rows) {
    if (rows->empty()) return SQLITE_OK;
    std::string sql = "SELECT k, seq FROM nuv_queue_messages WHERE seq IN (";
    for (std::size_t i = 0; i < rows->size(); ++i)
        sql += (i ? "," : "") + std::to_string((*rows)[i].seq);
    sql += ")";
    for (Claimed& c : *rows) c.key = 0;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db.db, sql.c_str(), -1, &st, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        sb8 seq = sqlite3_column_int64(st, 1);
        for (Claimed& c : *rows)
            if (c.seq == seq) c.key = sqlite3_column_int64(st, 0);
        rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Runs apply(key, seq) for each message of `rows`: first at the key the
// session read it with, then, for those apply did not find there (a move
// gave them another key, or they went), at the key found by number.  apply
// returns SQLITE_OK or an error, and sets *found; it stays a statement per
// message, since one statement for many keys would gather them before it
// changes them, which costs more.
template <class Apply>
int atCurrentKeys(Statements& db, std::vector<Claimed> rows, Apply apply) {
    std::vector<Claimed> missed;
    for (const Claimed& c : rows) {
        bool found = false;
        if (int rc = apply(c.key, c.seq, &found)) return rc;
        if (!found) missed.push_back(c);
    }
    if (int rc = findByNumber(db, &missed)) return rc;
    for (const Claimed& c : missed) {
        bool found = false;
        if (c.key != 0)
            if (int rc = apply(c.key, c.seq, &found)) return rc;
    }
    return SQLITE_OK;
}

// A rolled-back removal: each message still claimed by the session counts
// one more attempt, and one past its queue's retry limit goes to its
// exception queue.
int countAttempts(Statements& db, const std::vector<Claimed>& rows, sb8 token) {
    std::vector<Claimed> held;
    if (int rc = stillHeld(db, token, rows, &held)) return rc;
    sqlite3_stmt* count =
        db.get("UPDATE nuv_queue_messages SET attempts = attempts + 1 WHERE k = ?1 AND seq = ?2");
    sqlite3_stmt* spent = db.get(
        "SELECT m.priority, COALESCE(NULLIF(m.exception_queue, ''), q.exception_queue)"
        " FROM nuv_queue_messages m JOIN nuv_queues q ON q.name = m.queue"
        " WHERE m.k = ?1 AND m.attempts > q.max_retries");
    if (!count || !spent) return sqlite3_errcode(db.db);
    Placement place(db);
    int rc = atCurrentKeys(db, std::move(held), [&](sb8 key, sb8 seq, bool* found) {
        {
            Use use(count);
            sqlite3_bind_int64(count, 1, key);
            sqlite3_bind_int64(count, 2, seq);
            if (int rc = sqlite3_step(count); rc != SQLITE_DONE) return rc;
            *found = sqlite3_changes(db.db) > 0;
        }
        if (!*found) return SQLITE_OK;
        bool past = false;
        sb8 priority = 0;
        std::string to;
        {
            Use use(spent);
            sqlite3_bind_int64(spent, 1, key);
            int rc = sqlite3_step(spent);
            if (rc == SQLITE_ROW && sqlite3_column_type(spent, 1) != SQLITE_NULL) {
                past = true;
                priority = sqlite3_column_int64(spent, 0);
                to = columnText(spent, 1);
            } else if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                return rc;
            }
        }
        return past ? place.move(key, priority, to, 3) : SQLITE_OK;
    });
    return rc != SQLITE_OK ? rc : place.keep();
}

}  // namespace

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
long long wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void signalQueues() {
    {
        std::lock_guard lock(g_waitMutex);
        ++g_generation;
    }
    g_waitCv.notify_all();
}
unsigned long long queueGeneration() {
    std::lock_guard lock(g_waitMutex);
    return g_generation;
}
void waitForChange(unsigned long long seen, long long deadlineMs) {
    std::unique_lock lock(g_waitMutex);
    while (g_generation == seen) {
        long long left = deadlineMs - nowMs();
        if (left <= 0) return;
        g_waitCv.wait_for(lock, std::chrono::milliseconds(left));
    }
}

// ---- the catalogue ------------------------------------------------------------

bool createQueue(sqlite3* db, const std::string& defaultSchema, const std::string& nameText,
                 const std::string& payloadText, bool multi, int maxRetries, std::string* msg) {
    if (!validName(nameText)) {
        *msg = "\"" + nameText + "\" is not a queue name";
        return false;
    }
    std::string name = upper(nameText);
    std::string payload = upper(payloadText);
    if (payload != "RAW" && payload != "ANYDATA") {
        // An object type of the catalogue, kept under its own names.
        std::string schema, type, why;
        obj::splitQualified(payloadText, &schema, &type);
        if (schema.empty() && defaultSchema.empty()) {
            *msg = "payload type " + payloadText + " needs its schema (SCHEMA.TYPE)";
            return false;
        }
        obj::TypePtr t = obj::typeByName(db, defaultSchema, schema, type, &why);
        if (!t) {
            *msg = "payload " + why;
            return false;
        }
        if (t->code != obj::kTcObject) {
            *msg = "payload type " + t->schema + "." + t->name + " is not an object type";
            return false;
        }
        payload = t->schema + "." + t->name;
    }
    if (maxRetries < 0) {
        *msg = "a retry limit cannot be negative";
        return false;
    }
    std::string exception = name + "_E";
    if (exception.size() > 128) exception = name.substr(0, 126) + "_E";
    if (upgradeLayout(db) != SQLITE_OK ||
        execAll(db, {kSchema, kLanes, kExpiryIndex, kCounterRow.c_str(), kLayoutTable,
                     kLayoutRow.c_str()}) != SQLITE_OK) {
        *msg = sqlite3_errmsg(db);
        return false;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO nuv_queues(name, payload, multi, max_retries,"
                           " exception_queue, is_exception) VALUES (?1, ?2, ?3, ?4, ?5, 0),"
                           " (?5, ?2, 0, ?4, ?5, 1)",
                           -1, &st, nullptr) != SQLITE_OK) {
        *msg = sqlite3_errmsg(db);
        return false;
    }
    bindText(st, 1, name);
    bindText(st, 2, payload);
    sqlite3_bind_int(st, 3, multi ? 1 : 0);
    sqlite3_bind_int(st, 4, maxRetries);
    bindText(st, 5, exception);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        *msg = (rc & 0xFF) == SQLITE_CONSTRAINT ? "queue " + name + " (or " + exception +
                                                      ") already exists"
                                                : std::string(sqlite3_errmsg(db));
        return false;
    }
    return true;
}

void queuesChanged() { ++g_queueCatalogue; }

bool dropQueue(sqlite3* db, const std::string& nameText, std::string* msg) {
    std::string name = upper(nameText);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT exception_queue, is_exception FROM nuv_queues WHERE name = ?1",
                           -1, &st, nullptr) != SQLITE_OK) {
        *msg = "queue " + name + " does not exist";
        return false;
    }
    bindText(st, 1, name);
    if (sqlite3_step(st) != SQLITE_ROW) {
        sqlite3_finalize(st);
        *msg = "queue " + name + " does not exist";
        return false;
    }
    std::string exception = columnText(st, 0);
    bool isException = sqlite3_column_int(st, 1) != 0;
    sqlite3_finalize(st);
    if (isException) {
        *msg = "queue " + name + " is the exception queue of another queue; drop that one";
        return false;
    }
    // Claims on the messages stay until their sessions end: they name
    // numbers that are never given again.
    for (const char* sql : {"DELETE FROM nuv_queue_messages WHERE queue IN (?1, ?2)",
                            "DELETE FROM nuv_queue_lanes WHERE queue IN (?1, ?2)",
                            "DELETE FROM nuv_queues WHERE name IN (?1, ?2)"}) {
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            *msg = sqlite3_errmsg(db);
            return false;
        }
        bindText(st, 1, name);
        bindText(st, 2, exception);
        int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            *msg = sqlite3_errmsg(db);
            return false;
        }
    }
    return true;
}

namespace {

// ---- the end of a transaction ---------------------------------------------------

SessionState* existing(const NUVSvcCtx* svc) {
    std::lock_guard lock(g_mutex);
    auto it = g_sessions.find(svc);
    return it == g_sessions.end() ? nullptr : it->second;
}

void internalRollback(SessionState* s) {
    sqlite3_exec(s->main.db, "ROLLBACK", nullptr, nullptr, nullptr);
    writeLockReleased();
    s->rolledBack = false;
}

// The session's claims are given up on the second connection: at the end
// of a transaction that did not commit, where the removals count one more
// attempt, and after one that did (its removals are gone by then).
void releaseAll(SessionState* s, bool countAttempt = true) {
    for (const FetchedRow& r : s->prefetched) s->locked.push_back(r.seq);
    s->prefetched.clear();
    if (s->removing.empty() && s->locked.empty()) return;
    bool released = false;
    {
        Short t(s->aux.db);
        bool count = countAttempt && !s->removing.empty();
        if ((count ? t.begin() : t.beginClaims()) == SQLITE_OK &&
            (!count || countAttempts(s->aux, s->removing, s->token) == SQLITE_OK) &&
            dropClaims(s->aux, s->token) == SQLITE_OK)
            released = t.commit() == SQLITE_OK;
    }
    if (!released) {
        // The claims stay behind under a name the session no longer uses:
        // they are void (other sessions take those messages), and the
        // session's next commit, which removes what it holds, cannot meet
        // them.
        std::lock_guard lock(g_mutex);
        g_liveTokens.erase(s->token);
        s->token = randomNonZero();
        g_liveTokens.insert(s->token);
    }
    s->removing.clear();
    s->locked.clear();
    signalQueues();
}

// Before a commit: the session's enqueues and removals go into its
// transaction.  Before a rollback: they are dropped.
int onEnding(NUVSvcCtx* svc, bool commit, ErrorRecord* why) {
    SessionState* s = existing(svc);
    if (!s) return SQLITE_OK;
    sqlite3* db = s->main.db;
    if (!commit) {
        s->pending.clear();
        if (!sqlite3_get_autocommit(db) && sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE)
            s->releaseAfterRollback = true;   // the session holds the write lock until then
        else
            releaseAll(s);
        return SQLITE_OK;
    }
    // Messages claimed ahead and not taken are given back with the commit.
    for (const FetchedRow& r : s->prefetched) s->locked.push_back(r.seq);
    s->prefetched.clear();
    if (s->pending.empty() && s->removing.empty()) {
        // Locked messages are given back once the commit is done, or now
        // when the session has no transaction to commit.
        if (sqlite3_get_autocommit(db)) releaseAll(s, false);
        else s->flushed = !s->locked.empty();
        return SQLITE_OK;
    }
    // Waiting for the write lock, the session retries as often as the
    // queue's own short transactions do; its usual wait comes back after.
    sqlite3_busy_handler(db, shortBusyWait, nullptr);
    struct Restore {
        sqlite3* db;
        ~Restore() { sqlite3_busy_timeout(db, kSessionBusyMs); }
    } restore{db};
    // A transaction begun here holds nothing but the queue's writes: a
    // failure rolls it back whole.  In one that holds the session's own
    // writes a savepoint undoes the queue's part only.
    bool fresh = true;
    if (sqlite3_get_autocommit(db)) {
        if (int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) return rc;
    } else if (sqlite3_txn_state(db, "main") != SQLITE_TXN_WRITE && !hasBusyStatements(db)) {
        // Nothing written yet: restarting the transaction loses nothing and
        // takes the write lock at once.
        internalRollback(s);
        if (int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) return rc;
    } else {
        fresh = false;
        if (int rc = sqlite3_exec(db, "SAVEPOINT nuv_queue", nullptr, nullptr, nullptr)) return rc;
    }
    auto undo = [&](int rc) {
        if (fresh) internalRollback(s);
        else sqlite3_exec(db, "ROLLBACK TO nuv_queue; RELEASE nuv_queue", nullptr, nullptr, nullptr);
        return rc;
    };
    if (!s->txnGroup) s->txnGroup = randomNonZero();
    NUVError* none = nullptr;
    Placement place(s->main);
    // Messages go only into queues that still exist (another process may
    // have dropped one since the enqueue): each queue is looked for once.
    // Messages in plain order are written together, up to the next one
    // whose place depends on what is already in the queue.
    std::map<std::string, bool> exists;
    std::vector<const PendingRow*> plainRows;
    sword status = 0;
    for (const PendingRow& r : s->pending) {
        auto [it, added] = exists.try_emplace(r.queue.name, false);
        if (added) {
            QueueInfo q;
            int found = findQueue(s->main, r.queue.name, &q);
            if (found < 0) return undo(sqlite3_errcode(db));
            it->second = found == 1;
        }
        if (!it->second) continue;
        if (inPlainOrder(r)) {
            plainRows.push_back(&r);
            continue;
        }
        if (int rc = insertPlainRows(place, plainRows, s->txnGroup, s->pid, none, &status))
            return undo(rc);
        plainRows.clear();
        if (int rc = insertRow(place, r, s->txnGroup, s->pid, none, &status)) {
            // The message it was sent before has gone since the enqueue.
            if (rc == SQLITE_NOTFOUND) *why = relativeGone(r.queue.name);
            return undo(rc);
        }
    }
    if (int rc = insertPlainRows(place, plainRows, s->txnGroup, s->pid, none, &status))
        return undo(rc);
    if (int rc = place.keep()) return undo(rc);
    // The removed messages go, each by the key it was read with (or the
    // one a move gave it since); one whose claim is no longer this
    // session's stays.  The claims go after the commit (onEnded), and so
    // do those of locked messages and of messages claimed ahead.
    if (!s->removing.empty()) {
        std::vector<Claimed> held;
        if (int rc = stillHeld(s->aux, s->token, s->removing, &held)) return undo(rc);
        sqlite3_stmt* del = s->main.get("DELETE FROM nuv_queue_messages WHERE k = ?1 AND seq = ?2");
        if (!del) return undo(sqlite3_errcode(db));
        int rc = atCurrentKeys(s->main, std::move(held), [&](sb8 key, sb8 seq, bool* found) {
            Use use(del);
            sqlite3_bind_int64(del, 1, key);
            sqlite3_bind_int64(del, 2, seq);
            int step = sqlite3_step(del);
            *found = sqlite3_changes(db) > 0;
            return step == SQLITE_DONE ? SQLITE_OK : step;
        });
        if (rc != SQLITE_OK) return undo(rc);
    }
    if (!fresh)
        if (int rc = sqlite3_exec(db, "RELEASE nuv_queue", nullptr, nullptr, nullptr)) return undo(rc);
    if (queueRegistrationsExist())
        for (const PendingRow& r : s->pending) s->visible.push_back(visibleOf(r));
    s->pending.clear();
    s->flushed = true;
    return SQLITE_OK;
}

// After the transaction ended: a commit tells waiters and queue
// registrations; a rollback gives the claims up.
void onEnded(NUVSvcCtx* svc) {
    SessionState* s = existing(svc);
    if (!s) return;
    bool rolledBack = s->rolledBack;
    s->rolledBack = false;
    s->txnGroup = 0;
    if (s->flushed) {
        s->flushed = false;
        std::vector<Visible> visible;
        visible.swap(s->visible);
        if (!rolledBack) {
            s->lastRemoved = s->removing.size();
            releaseAll(s, false);
            notifyVisible(std::move(visible));
            signalQueues();
            return;
        }
        releaseAll(s);
        return;
    }
    if (s->releaseAfterRollback) {
        s->releaseAfterRollback = false;
        releaseAll(s);
    }
}

void onSessionGone(NUVSvcCtx* svc) {
    SessionState* s = existing(svc);
    if (!s) return;
    // The session ends without committing: what it held is given back.
    s->pending.clear();
    s->visible.clear();
    if (!sqlite3_get_autocommit(s->main.db)) internalRollback(s);
    releaseAll(s);
    {
        std::lock_guard lock(g_mutex);
        g_sessions.erase(svc);
        g_liveTokens.erase(s->token);
    }
    sqlite3_rollback_hook(s->main.db, nullptr, nullptr);
    sqlite3_wal_autocheckpoint(s->main.db, kUsualCheckpoint);   // the usual checkpoint again
    delete s;
}

struct HookRegistrar {
    HookRegistrar() {
        onTransactionEnding(onEnding);
        onTransactionEnd(onEnded);
        onSessionEnd(onSessionGone);
    }
} g_hooks;

// ---- finding a message ----------------------------------------------------------

const char kSelect[] =
    "SELECT m.seq, m.msgid, m.priority, m.k, m.enq_time, m.delay, m.expiration, m.correlation,"
    " m.sender_name, m.sender_address, m.sender_protocol, m.exception_queue, m.attempts,"
    " m.original_id, m.txn, m.payload, m.payload_null, m.state, c.pid, c.token, m.expire_at,"
    " l.gen FROM nuv_queue_lanes l JOIN nuv_queue_messages m ON " NUV_IN_LANE
    " LEFT JOIN claims.nuv_queue_claims c ON c.seq = m.seq"
    " WHERE l.queue = ?1 AND m.ready_at <= ?2"
    " AND (m.state = 3 OR m.expire_at IS NULL OR m.expire_at > ?2)"
    " AND (?3 IS NULL OR m.consumer = ?3) AND (?4 IS NULL OR m.msgid = ?4)"
    " AND (?5 IS NULL OR m.correlation = ?5 OR (instr(?5, '%') > 0 AND m.correlation LIKE ?5))"
    " AND (?6 = 0 OR (l.priority, l.gen, m.k) > (?7, ?8, ?9))" NUV_QUEUE_ORDER;

enum class Found { Yes, No, Busy, Error };

bool mine(const std::vector<sb8>& rows, sb8 seq) {
    return std::find(rows.begin(), rows.end(), seq) != rows.end();
}
bool mine(const std::vector<Claimed>& rows, sb8 seq) {
    return std::any_of(rows.begin(), rows.end(), [&](const Claimed& c) { return c.seq == seq; });
}

constexpr std::size_t kPrefetch = 128;

// How many messages a plain removal claims at once: as many as the last
// committed transaction removed still to come in this one (a consumer that
// commits every n messages claims n and gives none back), at least 8, at
// most kPrefetch; kPrefetch before a transaction has shown its size.
std::size_t claimAhead(const SessionState* s) {
    if (s->lastRemoved == 0) return kPrefetch;
    std::size_t taken = s->removing.size();
    std::size_t left = s->lastRemoved > taken ? s->lastRemoved - taken : 0;
    return std::clamp<std::size_t>(left, 8, kPrefetch);
}

// Reads the row at the statement's cursor into r (a new one);
// defaultException: the exception queue of the row's queue, for a row that
// names none of its own.
void readRow(sqlite3_stmt* st, ub4 mode, const std::string& defaultException, FetchedRow& r) {
    r.seq = sqlite3_column_int64(st, 0);
    NUVAQMsgProperties& p = r.props;
    p.priority = sqlite3_column_int(st, 2);
    p.enqueued = dateOf(sqlite3_column_int64(st, 4));
    p.delay = sqlite3_column_int(st, 5);
    p.expiration = sqlite3_column_int(st, 6);
    p.correlation = columnText(st, 7);
    if (sqlite3_column_type(st, 8) != SQLITE_NULL) {
        p.hasSender = true;
        p.sender.name = columnText(st, 8);
        p.sender.address = columnText(st, 9);
        p.sender.protocol = static_cast<ub1>(sqlite3_column_int(st, 10));
    }
    p.exceptionQueue =
        sqlite3_column_type(st, 11) == SQLITE_NULL ? defaultException : columnText(st, 11);
    p.attempts = sqlite3_column_int(st, 12);
    if (sqlite3_column_type(st, 13) != SQLITE_NULL) {
        p.hasOriginal = true;
        p.original = columnBlob(st, 13);
    }
    p.state = sqlite3_column_int(st, 17) == 3 ? NUV_MSG_EXPIRED : NUV_MSG_READY;
    r.id = columnBlob(st, 1);
    r.payloadNull = sqlite3_column_int(st, 16) != 0 || mode == NUV_DEQ_REMOVE_NODATA;
    if (!r.payloadNull) r.payload = columnBlob(st, 15);
    r.priority = sqlite3_column_int64(st, 2);
    r.key = sqlite3_column_int64(st, 3);
    r.group = sqlite3_column_int64(st, 14);
    r.expireAt = sqlite3_column_type(st, 20) == SQLITE_NULL || sqlite3_column_int(st, 17) == 3
                     ? -1
                     : sqlite3_column_int64(st, 20);
}

// A payload handed out by a dequeue that then failed goes back.
void discardPayload(NUVSvcCtx* svc, const QueueInfo& q, void** payloadp) {
    if (!payloadp || !*payloadp) return;
    if (!isObjectQueue(q)) releaseTree(*payloadp);
    else if (obj::SessionObjects* so = obj::sessionObjectsIfAny(svc)) obj::discardAppObject(so, *payloadp);
    *payloadp = nullptr;
}

// Hands a message out through the dequeue's arguments.
Found handOut(NUVSvcCtx* svc, NUVError* err, const QueueInfo& q, NUVAQDeqOptions* opt,
              NUVAQMsgProperties* props, void** payloadp, void** indpp, NUVRaw** msgidp,
              FetchedRow& r, sword* status) {
    opt->hasLast = true;
    opt->lastQueue = q.name;
    opt->lastPriority = r.priority;
    opt->lastGen = r.gen;
    opt->lastKey = r.key;
    opt->lastGroup = r.group;
    NUVEnv* env = envOf(props);
    r.props.senderDesc = props->senderDesc;
    r.props.originalRaw = props->originalRaw;
    *props = r.props;
    refreshChildren(env, props);
    if (payloadp) {
        *payloadp = nullptr;
        if (!r.payloadNull && isObjectQueue(q)) {
            // The application's object, built by its type's read function.
            obj::Value v;
            std::string why;
            obj::SessionObjects* so = obj::sessionObjects(svc);
            if (!so || !loadPayload(svc->db, r.payload, &v, &why)) {
                *status = setError(err, NUV_ERR_INVALID_ARGUMENT, "the payload cannot be read: " + why);
                return Found::Error;
            }
            obj::TypePtr type = obj::typeById(svc->db, v.typeId);
            if (!type) {
                *status = setError(err, kTypeNotRegistered, "the payload's type no longer exists");
                return Found::Error;
            }
            if ((*status = obj::readAppObject(so, type, v, nullptr, payloadp, err)) != NUV_SUCCESS)
                return Found::Error;
        } else if (!r.payloadNull && q.payload == "ANYDATA") {
            NUVAnyData* ad = obj::newAnyData(env, svc);
            std::string why;
            if (!ad || !loadPayload(svc->db, r.payload, &ad->value, &why)) {
                if (ad) releaseTree(ad);
                *status = setError(err, NUV_ERR_INVALID_ARGUMENT, "the payload cannot be read: " + why);
                return Found::Error;
            }
            *payloadp = ad;
        } else if (!r.payloadNull) {
            NUVRaw* raw = newRaw(env, svc, r.payload.data(), r.payload.size());
            if (!raw) {
                *status = setError(err, kOutOfMemory);
                return Found::Error;
            }
            *payloadp = raw;
        }
    }
    if (indpp && *indpp) **reinterpret_cast<sb2**>(indpp) = r.payloadNull ? -1 : 0;
    if (msgidp) {
        if (*msgidp && liveRaw(*msgidp)) setRawBytes(*msgidp, r.id);
        else *msgidp = newRaw(env, svc, r.id.data(), r.id.size());
    }
    return Found::Yes;
}

// Claims the rows for the session (in the transaction open on its second
// connection), a chunk of rows per statement.
int claimRows(SessionState* s, const std::vector<FetchedRow>& rows) {
    for (std::size_t done = 0; done < rows.size();) {
        std::size_t n = rows.size() - done >= kInsertChunk ? kInsertChunk : 1;
        sqlite3_stmt* st = s->aux.get(claimSql(n));
        if (!st) return sqlite3_errcode(s->aux.db);
        Use use(st);
        sqlite3_bind_int64(st, 1, s->pid);
        sqlite3_bind_int64(st, 2, s->token);
        for (std::size_t i = 0; i < n; ++i)
            sqlite3_bind_int64(st, 3 + static_cast<int>(i), rows[done + i].seq);
        if (int rc = sqlite3_step(st); rc != SQLITE_DONE) return rc;
        done += n;
    }
    return SQLITE_OK;
}

// Removes a message at once, and its claim with it (this session's lock
// on it, or a void one).
int removeAtOnce(Statements& db, const FetchedRow& r) {
    for (const char* sql : {"DELETE FROM nuv_queue_messages WHERE k = ?2 AND seq = ?1",
                            "DELETE FROM claims.nuv_queue_claims WHERE seq = ?1"}) {
        sqlite3_stmt* st = db.get(sql);
        if (!st) return sqlite3_errcode(db.db);
        Use use(st);
        sqlite3_bind_int64(st, 1, r.seq);
        if (sqlite3_bind_parameter_count(st) > 1) sqlite3_bind_int64(st, 2, r.key);
        if (int rc = sqlite3_step(st); rc != SQLITE_DONE) return rc;
    }
    return SQLITE_OK;
}

Found takeOne(NUVSvcCtx* svc, SessionState* s, NUVError* err, const QueueInfo& q,
              NUVAQDeqOptions* opt, NUVAQMsgProperties* props, void** payloadp, void** indpp,
              NUVRaw** msgidp, bool usePosition, sword* status) {
    ub4 mode = opt->mode;
    bool claim = mode != NUV_DEQ_BROWSE;
    bool immediate = claim && mode != NUV_DEQ_LOCKED && opt->visibility == NUV_ENQ_IMMEDIATE;
    // Plain removals in commit order claim several messages at once.
    bool plain = mode == NUV_DEQ_REMOVE && !immediate && opt->msgid.empty() &&
                 opt->correlation.empty() && opt->navigation != NUV_DEQ_NEXT_TRANSACTION;
    std::string key = q.name + '\n' + (q.multi ? upper(opt->consumer) : std::string());
    if (plain && s->prefetchKey == key) {
        long long now = wallMs();
        while (!s->prefetched.empty()) {
            FetchedRow r = std::move(s->prefetched.front());
            s->prefetched.pop_front();
            if (r.expireAt >= 0 && r.expireAt <= now) {
                // Expired while held: given back, the sweep moves it.
                Short t(s->aux.db);
                if (t.beginClaims() == SQLITE_OK && dropClaims(s->aux, s->token, r.seq) == SQLITE_OK)
                    t.commit();
                continue;
            }
            s->removing.push_back({r.seq, r.key});
            Found f = handOut(svc, err, q, opt, props, payloadp, indpp, msgidp, r, status);
            if (f == Found::Error) {
                // Not handed out: it stays claimed ahead and goes back at
                // the end of the transaction.
                s->removing.pop_back();
                s->prefetched.push_front(std::move(r));
            }
            return f;
        }
    }
    if (plain && s->prefetchKey != key && !s->prefetched.empty()) {
        // Claimed ahead for another queue or consumer: those stay claimed,
        // as locked ones, until the transaction ends; what is claimed ahead
        // from here on is this queue's.
        for (const FetchedRow& r : s->prefetched) s->locked.push_back(r.seq);
        s->prefetched.clear();
    }
    // Expired messages are moved before the table is searched (the ones
    // held ahead above were tested one by one).
    if (int rc = sweepExpired(s); rc != SQLITE_OK && (rc & 0xFF) != SQLITE_BUSY) {
        *status = dbError(err, s->aux.db, rc);
        return Found::Error;
    }
    sqlite3_stmt* st = s->aux.get(kSelect);
    if (!st) {
        *status = dbError(err, s->aux.db, sqlite3_errcode(s->aux.db));
        return Found::Error;
    }
    // Up to wanted messages this session may take, in queue order.
    auto collect = [&](std::size_t wanted, std::vector<FetchedRow>* rows) {
        rows->reserve(wanted);   // rows are read under the write lock: none is moved twice
        Use use(st);
        long long now = wallMs();
        bindText(st, 1, q.name);
        sqlite3_bind_int64(st, 2, now);
        if (q.multi) bindText(st, 3, upper(opt->consumer));
        if (!opt->msgid.empty()) bindBlob(st, 4, opt->msgid);
        if (!opt->correlation.empty()) bindText(st, 5, opt->correlation);
        bool positioned = usePosition && opt->hasLast && opt->lastQueue == q.name;
        sqlite3_bind_int(st, 6, positioned ? 1 : 0);
        sqlite3_bind_int64(st, 7, opt->lastPriority);
        sqlite3_bind_int64(st, 8, opt->lastGen);
        sqlite3_bind_int64(st, 9, opt->lastKey);
        bool skipGroup = positioned && opt->navigation == NUV_DEQ_NEXT_TRANSACTION;
        int rc = SQLITE_DONE;
        while (rows->size() < wanted && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            sb8 seq = sqlite3_column_int64(st, 0);
            if (skipGroup && sqlite3_column_int64(st, 14) == opt->lastGroup) continue;
            // The session's own messages claimed ahead are its to take here
            // too (a plain removal finds none: it hands those out first).
            if (mine(s->removing, seq) || claimHolds(s, st, 18, 19)) continue;
            readRow(st, mode, q.exceptionQueue, rows->emplace_back());
            rows->back().gen = sqlite3_column_int64(st, 21);
        }
        return rows->size() < wanted && rc != SQLITE_DONE ? rc : SQLITE_OK;
    };
    Short t(s->aux.db);
    std::vector<FetchedRow> rows;
    if (claim) {
        // A look without the write lock first: a queue with nothing to take
        // costs the producers no wait.
        int rc = collect(1, &rows);
        if (rc == SQLITE_OK && rows.empty()) return Found::No;
        rows.clear();
        // An immediate removal deletes the message too.
        if (rc == SQLITE_OK) rc = immediate ? t.begin() : t.beginClaims();
        if ((rc & 0xFF) == SQLITE_BUSY) return Found::Busy;
        if (rc != SQLITE_OK) {
            *status = dbError(err, s->aux.db, rc);
            return Found::Error;
        }
    }
    if (int rc = collect(plain ? claimAhead(s) : 1, &rows)) {
        *status = dbError(err, s->aux.db, rc);
        return Found::Error;
    }
    if (rows.empty()) return Found::No;
    if (claim) {
        int rc = immediate ? removeAtOnce(s->aux, rows.front()) : claimRows(s, rows);
        if (rc != SQLITE_OK) {
            *status = dbError(err, s->aux.db, rc);
            return Found::Error;
        }
        // The message is handed out before the claim commits: a payload
        // that cannot be built leaves it in the queue.
        if (handOut(svc, err, q, opt, props, payloadp, indpp, msgidp, rows.front(), status) ==
            Found::Error)
            return Found::Error;
        if ((rc = t.commit()) != SQLITE_OK) {
            discardPayload(svc, q, payloadp);
            *status = dbError(err, s->aux.db, rc);
            return Found::Error;
        }
        sb8 seq = rows.front().seq;
        // Taken now, a message claimed ahead is no longer held for later.
        auto ahead = std::find_if(s->prefetched.begin(), s->prefetched.end(),
                                  [&](const FetchedRow& r) { return r.seq == seq; });
        if (ahead != s->prefetched.end()) s->prefetched.erase(ahead);
        bool wasLocked = mine(s->locked, seq);
        if (wasLocked && mode != NUV_DEQ_LOCKED)
            s->locked.erase(std::find(s->locked.begin(), s->locked.end(), seq));
        if (mode == NUV_DEQ_LOCKED) {
            if (!wasLocked) s->locked.push_back(seq);
        } else if (!immediate) {
            s->removing.push_back({seq, rows.front().key});
        } else {
            signalQueues();
        }
        if (plain) {
            s->prefetchKey = key;
            for (std::size_t i = 1; i < rows.size(); ++i) s->prefetched.push_back(std::move(rows[i]));
        }
        return Found::Yes;
    }
    return handOut(svc, err, q, opt, props, payloadp, indpp, msgidp, rows.front(), status);
}

// 1 when a message with that id is in the queue (as committed), 0 when
// none is, -1 when the search cannot be made.
int messageInQueue(Statements& db, const std::string& queue, const std::vector<ub1>& id) {
    sqlite3_stmt* st = db.get("SELECT 1 FROM nuv_queue_lanes l JOIN nuv_queue_messages m ON " NUV_IN_LANE
                              " WHERE l.queue = ?1 AND m.msgid = ?2 LIMIT 1");
    if (!st) return -1;
    Use use(st);
    bindText(st, 1, queue);
    bindBlob(st, 2, id);
    return sqlite3_step(st) == SQLITE_ROW ? 1 : 0;
}

long long deadlineOf(long long waitSeconds) {
    return waitSeconds < 0 ? -1 : nowMs() + waitSeconds * 1000;
}

bool timeLeft(long long deadline) { return deadline < 0 || nowMs() < deadline; }

}  // namespace

// ---- enqueue --------------------------------------------------------------------

sword enqueue(NUVSvcCtx* svc, NUVError* err, const std::string& queueText, NUVAQEnqOptions* opt,
              NUVAQMsgProperties* props, NUVType* tdo, void** payloadp, void** indpp,
              NUVRaw** msgidp) {
    SessionState* s = stateOf(svc, err);
    if (!s) return NUV_ERROR;
    PendingRow r;
    if (sword st = lookupQueue(s, err, queueText, &r.queue)) return st;
    if (sword st = checkPayloadKind(s->aux.db, err, r.queue, tdo)) return st;
    if (!opt->transformation.empty()) return refuseTransformation(err, opt->transformation);
    if (r.queue.multi && props->recipients.empty())
        return setError(err, NUV_ERR_INVALID_ARGUMENT,
                        "a message on multi-consumer queue " + r.queue.name + " needs recipients");
    sb2 indicator = indpp && *indpp ? **reinterpret_cast<sb2**>(indpp) : 0;
    bool anyData = r.queue.payload == "ANYDATA";
    if (indicator != -1) {
        if (isObjectQueue(r.queue)) {
            // The application's object, written through its type's write
            // function and kept in the value model's encoding.
            obj::SessionObjects* so = obj::sessionObjects(svc);
            auto* type = as<NUVType>(tdo, Kind::Object, obj::kRegType);
            if (!so || !*payloadp) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no object payload given");
            obj::Value v;
            if (sword st = obj::writeAppObject(so, type->info, *payloadp, nullptr, &v, err)) return st;
            std::string why;
            if (!storePayload(s->aux.db, v, &r.payload, &why))
                return setError(err, NUV_ERR_INVALID_ARGUMENT, "the payload cannot be stored: " + why);
        } else if (anyData) {
            // A self-describing value is kept in the value model's form.
            NUVAnyData* ad = obj::liveAnyData(*payloadp);
            if (!ad) return setError(err, NUV_ERR_INVALID_ARGUMENT, "the payload is not an any-data");
            std::string why;
            if (!storePayload(s->aux.db, ad->value, &r.payload, &why))
                return setError(err, NUV_ERR_INVALID_ARGUMENT, "the payload cannot be stored: " + why);
        } else {
            auto* raw = liveRaw(*payloadp);
            if (!raw) return setError(err, NUV_ERR_INVALID_ARGUMENT, "the payload is not a raw value");
            r.payload = rawBytes(raw);
        }
    }
    r.exceptionQueue = r.queue.exceptionQueue;
    if (!props->exceptionQueue.empty()) {
        QueueInfo e;
        if (sword st = lookupQueue(s, err, props->exceptionQueue, &e)) return st;
        r.exceptionQueue = e.name;
    }
    if (opt->sequence == NUV_ENQ_BEFORE && opt->relative.empty())
        return setError(err, NUV_ERR_INVALID_ARGUMENT, "no relative message id for BEFORE");
    r.id = newMessageId();
    r.props = *props;
    r.props.senderDesc = nullptr;
    r.props.originalRaw = nullptr;
    r.sequence = opt->sequence;
    r.relative = opt->relative;
    r.payloadNull = indicator == -1;
    r.enqueuedAt = wallMs();
    if (opt->visibility == NUV_ENQ_IMMEDIATE) {
        Short t(s->aux.db);
        if (int rc = t.begin()) return dbError(err, s->aux.db, rc);
        sword status = NUV_SUCCESS;
        QueueInfo still;
        if (findQueue(s->aux, r.queue.name, &still) != 1)
            return setError(err, kQueueDoesNotExist, "queue " + r.queue.name + " does not exist");
        Placement place(s->aux);
        if (insertRow(place, r, randomNonZero(), s->pid, err, &status)) return status;
        if (int rc = place.keep()) return dbError(err, s->aux.db, rc);
        // An immediate message is flushed to disk like any commit.
        sqlite3_exec(s->aux.db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        int rc = t.commit();
        sqlite3_exec(s->aux.db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return dbError(err, s->aux.db, rc);
        if (queueRegistrationsExist()) {
            std::vector<Visible> one;
            one.push_back(visibleOf(r));
            notifyVisible(std::move(one));
        }
        signalQueues();
    } else {
        if (r.sequence == NUV_ENQ_BEFORE) {
            // The relative message must exist now; its place is taken at
            // the commit.
            int found = messageInQueue(s->aux, r.queue.name, r.relative);
            if (found < 0) return dbError(err, s->aux.db, sqlite3_errcode(s->aux.db));
            bool pendingToo = std::any_of(s->pending.begin(), s->pending.end(),
                                          [&](const PendingRow& p) { return p.id == r.relative; });
            if (found == 0 && !pendingToo) {
                const ErrorRecord gone = relativeGone(r.queue.name);
                return setError(err, gone.code, gone.text);
            }
        }
        s->pending.push_back(std::move(r));
        // The session's transaction carries the message: commit writes it.
        if (sessionBegin(svc) != SQLITE_OK) {
            s->pending.pop_back();
            return dbError(err, s->main.db, sqlite3_errcode(s->main.db));
        }
    }
    const std::vector<ub1>& id = opt->visibility == NUV_ENQ_IMMEDIATE ? r.id : s->pending.back().id;
    if (msgidp) {
        if (*msgidp && liveRaw(*msgidp)) setRawBytes(*msgidp, id);
        else *msgidp = newRaw(envOf(props), svc, id.data(), id.size());
    }
    return NUV_SUCCESS;
}

// ---- dequeue --------------------------------------------------------------------

sword dequeue(NUVSvcCtx* svc, NUVError* err, const std::string& queueText, NUVAQDeqOptions* opt,
              NUVAQMsgProperties* props, NUVType* tdo, void** payloadp, void** indpp,
              NUVRaw** msgidp) {
    SessionState* s = stateOf(svc, err);
    if (!s) return NUV_ERROR;
    QueueInfo q;
    if (sword st = lookupQueue(s, err, queueText, &q)) return st;
    if (sword st = checkPayloadKind(s->aux.db, err, q, tdo)) return st;
    if (!opt->transformation.empty()) return refuseTransformation(err, opt->transformation);
    if (q.multi && opt->consumer.empty())
        return setError(err, NUV_ERR_INVALID_ARGUMENT,
                        "a dequeue from multi-consumer queue " + q.name + " needs a consumer name");
    if (!opt->msgid.empty()) {
        int found = messageInQueue(s->aux, q.name, opt->msgid);
        if (found < 0) return dbError(err, s->aux.db, sqlite3_errcode(s->aux.db));
        if (found == 0)
            return setError(err, NUV_ERR_INVALID_ARGUMENT, "no message with that id in queue " + q.name);
    }
    bool first = opt->navigation == NUV_DEQ_FIRST_MSG;
    bool browse = opt->mode == NUV_DEQ_BROWSE;
    long long deadline =
        deadlineOf(opt->wait == NUV_DEQ_WAIT_FOREVER ? -1 : static_cast<long long>(opt->wait));
    for (;;) {
        unsigned long long seen = queueGeneration();
        sword status = NUV_SUCCESS;
        Found f = takeOne(svc, s, err, q, opt, props, payloadp, indpp, msgidp, !first, &status);
        // A consumer that reached the end of the queue starts again from
        // its top, also when it asks for one message by id (which may lie
        // before its position); a browse goes on from where it is.
        if (f == Found::No && !first && !browse)
            f = takeOne(svc, s, err, q, opt, props, payloadp, indpp, msgidp, false, &status);
        if (f == Found::Yes) return NUV_SUCCESS;
        if (f == Found::Error) return status;
        if (!timeLeft(deadline)) {
            if (f == Found::Busy)
                return setRecoverableError(err, kResourceBusy,
                                           "resource busy: queue " + q.name + " is being written");
            return setError(err, kNoMessage, "no message available in queue " + q.name);
        }
        pause(seen, deadline, f == Found::Busy ? wallMs() + 5 : nextEvent(s, q.name, wallMs()));
    }
}

// ---- listen ---------------------------------------------------------------------

sword listen(NUVSvcCtx* svc, NUVError* err, NUVAQAgent** agents, ub4 count, sb4 wait,
             NUVAQAgent** agentp) {
    if (!agentp) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no address for the agent");
    if (count == 0 || !agents)
        return setError(err, NUV_ERR_INVALID_ARGUMENT, "no agents to listen for");
    if (wait < -1)
        return setError(err, NUV_ERR_INVALID_ARGUMENT,
                        "wait time " + std::to_string(wait) +
                            " is negative (only -1, forever, is allowed)");
    SessionState* s = stateOf(svc, err);
    if (!s) return NUV_ERROR;
    struct Target {
        QueueInfo q;
        std::string consumer;
        NUVAQAgent* agent;
    };
    std::vector<Target> targets;
    for (ub4 i = 0; i < count; ++i) {
        if (!isLive(agents[i], Kind::Descriptor, NUV_DTYPE_AQAGENT)) return NUV_INVALID_HANDLE;
        Target t;
        t.agent = agents[i];
        if (sword st = lookupQueue(s, err, agents[i]->address, &t.q)) return st;
        if (t.q.multi) {
            if (agents[i]->name.empty())
                return setError(err, NUV_ERR_INVALID_ARGUMENT,
                                "an agent of multi-consumer queue " + t.q.name + " needs a name");
            t.consumer = upper(agents[i]->name);
        }
        targets.push_back(std::move(t));
    }
    long long deadline = deadlineOf(wait);
    for (;;) {
        unsigned long long seen = queueGeneration();
        (void)sweepExpired(s);
        long long now = wallMs();
        long long next = now + kPollMs;
        for (const Target& t : targets) {
            sqlite3_stmt* st = s->aux.get(
                "SELECT m.seq, c.pid, c.token FROM nuv_queue_lanes l JOIN nuv_queue_messages m"
                " ON " NUV_IN_LANE " LEFT JOIN claims.nuv_queue_claims c"
                " ON c.seq = m.seq WHERE l.queue = ?1 AND m.ready_at <= ?2"
                " AND (m.state = 3 OR m.expire_at IS NULL OR m.expire_at > ?2)"
                " AND (?3 IS NULL OR m.consumer = ?3)" NUV_QUEUE_ORDER);
            if (!st) return dbError(err, s->aux.db, sqlite3_errcode(s->aux.db));
            Use use(st);
            bindText(st, 1, t.q.name);
            sqlite3_bind_int64(st, 2, now);
            if (!t.consumer.empty()) bindText(st, 3, t.consumer);
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                sb8 seq = sqlite3_column_int64(st, 0);
                if (!mine(s->removing, seq) && !claimHolds(s, st, 1, 2)) break;
            }
            if (rc == SQLITE_ROW) {
                auto* a = new (std::nothrow) NUVAQAgent(*t.agent);
                if (!a) return setError(err, kOutOfMemory);
                NUVEnv* env = envOf(t.agent);
                registerObject(a, Kind::Descriptor, NUV_DTYPE_AQAGENT, env, env,
                               [](void* p) { delete static_cast<NUVAQAgent*>(p); });
                *agentp = a;
                return NUV_SUCCESS;
            }
            if (rc != SQLITE_DONE) return dbError(err, s->aux.db, rc);
            next = std::min(next, nextEvent(s, t.q.name, now));
        }
        if (!timeLeft(deadline))
            return setError(err, kListenTimeout, "no message arrived for the agents listened for");
        pause(seen, deadline, next);
    }
}

// ---- watching for other processes' messages ----------------------------------------

namespace {
const char kWatchSelect[] =
    "SELECT m.seq, m.msgid, m.priority, m.k, m.enq_time, m.delay, m.expiration, m.correlation,"
    " m.sender_name, m.sender_address, m.sender_protocol, m.exception_queue, m.attempts,"
    " m.original_id, m.txn, m.payload, m.payload_null, m.state, NULL, NULL, m.expire_at,"
    " m.queue, m.consumer, m.recipients, q.payload, m.enq_pid, q.exception_queue"
    " FROM nuv_queue_messages m"
    " JOIN nuv_queues q ON q.name = m.queue WHERE m.seq > ?1 ORDER BY m.seq";

// The highest message number the database has given; 0 when there are no
// queue tables yet (then every message is new).
sb8 highWater(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db, "SELECT next - 1 FROM nuv_queue_lanes WHERE lane = 0",
                                 -1, &st, nullptr) == SQLITE_OK &&
              sqlite3_step(st) == SQLITE_ROW;
    sb8 v = ok ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    return v;
}

sb8 dataVersion(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    sb8 v = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}
}  // namespace

bool openWatch(const std::string& connect, QueueWatch* w) {
    std::string msg;
    if (connect.rfind("memory:", 0) == 0) return false;   // no other process sees it
    if (nuv::session::openDatabase(connect, false, &w->db, &msg) != SQLITE_OK) {
        if (w->db) sqlite3_close_v2(w->db);
        w->db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(w->db, 200);
    w->dataVersion = dataVersion(w->db);
    w->lastSeq = highWater(w->db);
    return true;
}

void closeWatch(QueueWatch* w) {
    if (w->db) sqlite3_close_v2(w->db);
    w->db = nullptr;
}

std::vector<Visible> pollWatch(QueueWatch* w) {
    std::vector<Visible> out;
    if (!w->db) return out;
    // The counter changes when a connection other than this one commits:
    // only then is the table read.
    sb8 version = dataVersion(w->db);
    if (version == w->dataVersion) return out;
    w->dataVersion = version;
    // The table is kept in queue order, not by number: it is read only
    // when the counter shows new messages (a commit that only removed
    // gives none).
    if (highWater(w->db) <= w->lastSeq) return out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(w->db, kWatchSelect, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return out;
    }
    sqlite3_bind_int64(st, 1, w->lastSeq);
    const pid_t self = getpid();
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Every row is passed once; this process's own were told at their
        // commit.
        w->lastSeq = std::max(w->lastSeq, static_cast<sb8>(sqlite3_column_int64(st, 0)));
        if (sqlite3_column_type(st, 25) != SQLITE_NULL && sqlite3_column_int64(st, 25) == self)
            continue;
        FetchedRow r;
        readRow(st, NUV_DEQ_BROWSE, columnText(st, 26), r);
        Visible v;
        v.queue = columnText(st, 21);
        if (sqlite3_column_type(st, 22) != SQLITE_NULL) {
            v.consumers.push_back(columnText(st, 22));
        } else {
            std::string list = columnText(st, 23);   // recipients, one a line
            for (std::size_t at = 0; !list.empty();) {
                std::size_t nl = list.find('\n', at);
                v.consumers.push_back(list.substr(at, nl - at));
                if (nl == std::string::npos) break;
                at = nl + 1;
            }
        }
        v.id = r.id;
        if (columnText(st, 24) == "RAW" && !r.payloadNull) v.payload = r.payload;
        v.props = r.props;
        v.props.state = v.props.delay > 0 ? NUV_MSG_WAITING : NUV_MSG_READY;
        out.push_back(std::move(v));
    }
    sqlite3_finalize(st);
    return out;
}

}  // namespace nuv::aq
