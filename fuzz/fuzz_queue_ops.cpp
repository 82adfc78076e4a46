// fuzz_queue_ops - enqueues, dequeues, commits and rollbacks on two sessions
// of one database, checked against a model of the queues.  The database (a
// memory one, kept for the run) holds raw queues Q (one retry) and R (none),
// the multi-consumer queue M (one retry; consumers ann and bob) and their
// exception queues Q_E, R_E and M_E.  Input: operations of 4 bytes each,
// the first bit naming the session:
//   - enqueue on Q, R or M (to ann, bob or both, in either order): a
//     payload (a serial number, then bytes of the input), a priority, a
//     correlation, on commit or immediate, in plain order, at the top or
//     before a message sent earlier;
//   - dequeue from any of the six queues through one of the session's two
//     consumers (each keeps its position), on M as ann or bob: browse,
//     locked, remove or remove without data; first, next message or next
//     transaction; on commit or immediate; any message, by id or by
//     correlation (equal or a pattern), without waiting;
//   - commit or rollback.
// The model keeps the rows each queue holds (one per recipient on M; their
// places in the queue's lanes too, which navigation compares), what each
// session claimed (removed, locked, claimed ahead) and what it enqueued for
// its commit.  It predicts which message each dequeue hands out (payload,
// priority, correlation, attempts, state) or that none is there, which
// calls fail, and where a rollback gives removed messages back or moves
// them to the exception queue.  At the end both sessions commit, every
// queue is drained (in the model's order, each row once) and the input
// must leave nothing live.  Every failure must be an SQLException of the
// expected number.  KV_FUZZ_TRACE=1 prints the operations.
#include "fuzz_support.h"

#include <kestiv/vesk/aq/aq.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

using namespace kvfuzz;
namespace aq = kestiv::vesk::aq;

namespace {

const char kDatabase[] = "memory:fuzzaq";

// Places within a lane (one per queue and priority), as the store gives
// them: plain enqueues from the middle upwards, kGap apart.
constexpr int64_t kGap = int64_t(1) << 16;
constexpr int64_t kMiddle = int64_t(1) << 39;
constexpr int64_t kLaneEnd = int64_t(1) << 40;

constexpr int kQueues = 8;
const char* const kNames[kQueues] = {"Q", "Q_E", "R", "R_E", "M", "M_E", "A", "A_E"};
const int kMaxRetries[kQueues] = {1, 1, 0, 0, 1, 1, 0, 0};
constexpr int kMulti = 4;   // M: multiple consumers, each message a row per recipient
constexpr int kAny = 6;     // A: self-describing payloads (text values)
int exceptionOf(int q) { return q | 1; }
bool holdsAnyData(int q) { return q >= kAny; }
// The recipients and consumers of M (1, 2; 0 names none).
const char* const kWho[] = {"", "ann", "bob"};

const char* const kCorrelations[] = {"", "x1", "x2", "y1"};
const char* const kPatterns[] = {"x1", "x%", "%1", "y1", "_2", "%_2", "z%"};
const int kPriorities[] = {0, 1, 2, 5};

kv::Environment* g_env = nullptr;
const bool g_trace = std::getenv("KV_FUZZ_TRACE") != nullptr;
size_t g_op = 0;

[[noreturn]] void fault(const std::string& what) { modelFault("queue", what, g_op); }
void trace(const std::string& s) {
    if (g_trace) std::fprintf(stderr, "[%zu] %s\n", g_op, s.c_str());
}

std::string textOf(const kv::Bytes& b) {
    std::string s(b.length(), '\0');
    if (b.length()) b.getBytes(reinterpret_cast<unsigned char*>(s.data()), b.length());
    return s;
}
kv::Bytes bytesOf(const std::string& s) {
    return kv::Bytes(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                     static_cast<unsigned>(s.size()), 0, g_env);
}

// SQL LIKE as the store's search applies it: % any run, _ any character,
// ASCII letters without case.
bool like(const char* s, const char* p) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (!*p) return !*s;
    if (*p == '%') return like(s, p + 1) || (*s && like(s + 1, p));
    return *s && (*p == '_' || fold(*p) == fold(*s)) && like(s + 1, p + 1);
}

struct Msg {
    uint32_t serial = 0;
    std::string payload;
    int priority = 0;
    std::string corr;
    std::string id;
    int queue = 0;
    int64_t key = 0;
    uint64_t group = 0;
    int attempts = 0;
    bool expired = false;
    int who = 0;   // the recipient this row is for (0: none named)

    // Names the row: a message has one per recipient.
    uint32_t row() const { return serial * 4 + static_cast<uint32_t>(who); }
};

enum Sequence { kPlain, kTop, kBefore };

struct Pending {
    Msg m;
    Sequence seq = kPlain;
    std::string relative;
    std::vector<int> whos;
};

// The committed messages and the lanes' next places.
struct Store {
    std::map<uint32_t, Msg> table;
    std::map<std::pair<int, int>, int64_t> next;

    int64_t& nextOf(int q, int priority) {
        auto it = next.find({q, priority});
        if (it == next.end()) it = next.emplace(std::make_pair(q, priority), kMiddle).first;
        return it->second;
    }
    // The queue's messages in queue order: priority, then place.
    std::vector<Msg*> order(int q) {
        std::vector<Msg*> out;
        for (auto& [serial, m] : table)
            if (m.queue == q) out.push_back(&m);
        std::sort(out.begin(), out.end(), [](const Msg* a, const Msg* b) {
            return a->priority != b->priority ? a->priority < b->priority : a->key < b->key;
        });
        return out;
    }
    // The first row of the message with that id in the queue, or null.
    Msg* byId(int q, const std::string& id) {
        for (Msg* m : order(q))
            if (m->id == id) return m;
        return nullptr;
    }
    // n places at the end of the lane of m's queue and priority.
    int64_t append(const Msg& m, int64_t n = 1) {
        int64_t& next = nextOf(m.queue, m.priority);
        const int64_t first = next;
        next += kGap * n;
        return first;
    }
    // Places m, one row per recipient (whos; {0} on a single-consumer
    // queue), as its sequence asks; false when its relative is gone.
    bool place(Msg m, Sequence seq, const std::string& relative, const std::vector<int>& whos) {
        const int64_t n = static_cast<int64_t>(whos.size());
        std::vector<int64_t> keys;
        auto plain = [&] {
            const int64_t first = append(m, n);
            for (int64_t i = 0; i < n; ++i) keys.push_back(first + kGap * i);
        };
        if (seq == kTop) {
            // Before the queue's first row, at its priority when that is lower.
            std::vector<Msg*> all = order(m.queue);
            if (!all.empty() && all.front()->priority <= m.priority) {
                m.priority = all.front()->priority;
                for (int64_t i = n; i > 0; --i) keys.push_back(all.front()->key - kGap * i);
            } else {
                plain();
            }
        } else if (seq == kBefore) {
            // Spread between the relative's first row and the row before it
            // in its lane.
            Msg* rel = byId(m.queue, relative);
            if (!rel) return false;
            m.priority = rel->priority;
            int64_t at = rel->key;
            int64_t lo = -1, last = -1;
            for (auto& [row, o] : table) {
                if (o.queue != m.queue || o.priority != m.priority) continue;
                if (o.key < at) lo = std::max(lo, o.key);
                last = std::max(last, o.key);
            }
            if (at - lo - 1 < n) {
                // Too few free places: the relative and the rest of its lane
                // move up.
                const int64_t need = n + 1 - (at - lo);
                const int64_t by = std::min(kLaneEnd - 1 - last, std::max(need, kGap * (need + 1)));
                for (auto& [row, o] : table)
                    if (o.queue == m.queue && o.priority == m.priority && o.key >= at) o.key += by;
                int64_t& next = nextOf(m.queue, m.priority);
                next = std::max(next, last + by + kGap);
                at += by;
            }
            const int64_t step = (at - lo) / (n + 1);
            for (int64_t i = 1; i <= n; ++i) keys.push_back(lo + step * i);
        } else {
            plain();
        }
        for (size_t i = 0; i < whos.size(); ++i) {
            m.who = whos[i];
            m.key = keys[i];
            table[m.row()] = m;
        }
        return true;
    }
};

// A consumer's position: the last message it was handed.
struct Position {
    bool has = false;
    int queue = 0;
    int priority = 0;
    int64_t key = 0;
    uint64_t group = 0;
};

struct Session {
    kv::Connection* conn = nullptr;
    std::vector<aq::Consumer> consumers;
    Position pos[2];
    std::vector<Pending> pending;      // enqueued on commit, in order
    std::vector<uint32_t> removing;    // rows claimed for removal, in order
    std::vector<uint32_t> locked;      // rows held by a locked dequeue
    std::deque<uint32_t> ahead;        // rows claimed ahead by a plain removal
    int aheadKey = -1;                 // ... for this queue (and consumer)
    size_t lastRemoved = 0;            // removals of the last committed transaction
    bool inTxn = false;                // a transaction is open (an enqueue began it)

    bool claims(uint32_t s) const {
        return std::count(removing.begin(), removing.end(), s) ||
               std::count(locked.begin(), locked.end(), s) ||
               std::count(ahead.begin(), ahead.end(), s);
    }
    void releaseClaims() {
        removing.clear();
        locked.clear();
        ahead.clear();
    }
};

struct Run {
    Store store;
    Session s[2];
    uint32_t serial = 0;
    uint64_t groups = 0;
    std::vector<std::string> ids;   // every id an enqueue gave
    std::map<uint32_t, int> consumed;
};

int codeOf(const kv::SQLException& e) { return e.getErrorCode(); }

// Runs fn, which must fail with `want` (0: must succeed; kAnyFailure: fail
// with any number).
constexpr int kAnyFailure = -1;
template <class Fn>
void expect(int want, const char* what, Fn fn) {
    try {
        fn();
    } catch (const kv::SQLException& e) {
        if (codeOf(e) == want || (want == kAnyFailure && codeOf(e) != 0)) return;
        fault(std::string(what) + ": failed with " + std::to_string(codeOf(e)) + " (" + e.what() +
              "), model says " + std::to_string(want));
    }
    if (want) fault(std::string(what) + ": succeeded, model says it fails with " + std::to_string(want));
}

// ---- enqueue ------------------------------------------------------------------

void enqueue(Run& run, int si, const uint8_t* op) {
    Session& s = run.s[si];
    Msg m;
    m.serial = ++run.serial;
    const int queues[] = {0, 2, kMulti, kAny};
    m.queue = queues[(op[1] & 1) | ((op[1] >> 5) & 2)];
    m.priority = kPriorities[(op[1] >> 1) & 3];
    m.corr = kCorrelations[(op[1] >> 3) & 3];
    const bool immediate = (op[1] >> 5) & 1;
    // M's recipients, in the order given.
    static const std::vector<int> recipients[] = {{1}, {2}, {1, 2}, {2, 1}};
    const std::vector<int> whos = m.queue == kMulti ? recipients[((op[1] >> 7) << 1) | (op[3] & 1)]
                                                    : std::vector<int>{0};
    const Sequence seq = op[2] % 8 < 6 ? kPlain : op[2] % 8 == 6 ? kTop : kBefore;
    std::string relative;
    if (seq == kBefore) {
        if (run.ids.empty()) return;
        relative = run.ids[op[3] % run.ids.size()];
    }
    // The payload: the serial, then a run of input bytes (now and then a
    // long one, past a page).
    // A's are text: the serial in digits after a '#', then letters.
    const unsigned extra = (op[2] >> 3) == 31 ? 3000u : (op[2] >> 3);
    if (holdsAnyData(m.queue)) {
        m.payload = "#" + std::to_string(m.serial) + ":";
        for (unsigned i = 0; i < extra; ++i) m.payload.push_back(static_cast<char>('a' + (op[3] + i) % 26));
    } else {
        m.payload.assign(reinterpret_cast<const char*>(&m.serial), 4);
        for (unsigned i = 0; i < extra; ++i) m.payload.push_back(static_cast<char>(op[3] + i));
    }
    trace("enqueue s" + std::to_string(si) + " #" + std::to_string(m.serial) + " on " + kNames[m.queue] +
          " prio " + std::to_string(m.priority) + " corr '" + m.corr + "'" +
          (immediate ? " immediate" : "") + (seq == kTop ? " top" : seq == kBefore ? " before" : "") +
          (whos.size() > 1 ? " to both" : whos[0] ? std::string(" to ") + kWho[whos[0]] : ""));

    // The model: an immediate message is placed at once (its relative must
    // be committed in the queue); one on commit waits for the commit (its
    // relative must be committed or one of the session's own).
    int want = 0;
    if (seq == kBefore) {
        bool known = run.store.byId(m.queue, relative) != nullptr;
        if (!immediate)
            known = known || std::any_of(s.pending.begin(), s.pending.end(),
                                         [&](const Pending& p) { return p.m.id == relative; });
        if (!known) want = 40027;
    }
    std::string id;
    expect(want, "enqueue", [&] {
        aq::Producer p(s.conn, kNames[m.queue]);
        if (immediate) p.setVisibility(aq::Producer::ENQ_IMMEDIATE);
        if (seq == kTop) p.setSequenceDeviation(aq::Producer::ENQ_TOP);
        if (seq == kBefore) {
            p.setSequenceDeviation(aq::Producer::ENQ_BEFORE);
            p.setRelativeMessageId(bytesOf(relative));
        }
        aq::Message msg(g_env);
        if (holdsAnyData(m.queue)) {
            kv::AnyData value(s.conn);
            value.setFromString(m.payload);
            msg.setAnyData(value);
        } else {
            msg.setBytes(bytesOf(m.payload));
        }
        msg.setPriority(m.priority);
        if (!m.corr.empty()) msg.setCorrelationId(m.corr);
        if (m.queue == kMulti) {
            std::vector<aq::Agent> to;
            for (int w : whos) to.emplace_back(g_env, kWho[w], "");
            msg.setRecipientList(to);
        }
        id = textOf(p.send(msg));
    });
    if (want) return;
    if (id.size() != 16) fault("an enqueue gave an id of " + std::to_string(id.size()) + " bytes");
    if (std::count(run.ids.begin(), run.ids.end(), id)) fault("an enqueue gave an id twice");
    run.ids.push_back(id);
    m.id = id;
    if (immediate) {
        m.group = ++run.groups;
        run.store.place(m, seq, relative, whos);
    } else {
        s.pending.push_back({m, seq, relative, whos});
        s.inTxn = true;
    }
}

// ---- dequeue ------------------------------------------------------------------

struct Dequeue {
    int queue = 0;
    int consumer = 0;
    aq::Consumer::DequeueMode mode = aq::Consumer::DEQ_REMOVE;
    aq::Consumer::Navigation nav = aq::Consumer::DEQ_NEXT_MSG;
    bool immediate = false;
    std::string id;
    std::string corr;
    int who = 1;   // the consumer named (M's rows are each for one)
    bool wrongKind = false;   // asks for the payload kind the queue does not hold

    // What claims ahead are kept under: the queue, and on M the consumer.
    int aheadKey() const { return queue == kMulti ? queue * 4 + who : queue * 4; }
};

size_t claimAhead(const Session& s) {
    if (s.lastRemoved == 0) return 128;
    size_t left = s.lastRemoved > s.removing.size() ? s.lastRemoved - s.removing.size() : 0;
    return std::clamp<size_t>(left, 8, 128);
}

// Up to `wanted` messages session si may take, in queue order.
std::vector<Msg*> collect(Run& run, int si, const Dequeue& d, size_t wanted, bool usePosition) {
    Session& s = run.s[si];
    const Session& other = run.s[1 - si];
    const Position& pos = s.pos[d.consumer];
    const bool positioned = usePosition && pos.has && pos.queue == d.queue;
    const bool skipGroup = positioned && d.nav == aq::Consumer::DEQ_NEXT_TRANSACTION;
    std::vector<Msg*> rows;
    for (Msg* m : run.store.order(d.queue)) {
        if (rows.size() >= wanted) break;
        if (d.queue == kMulti && m->who != d.who) continue;
        if (!d.id.empty() && m->id != d.id) continue;
        if (!d.corr.empty()) {
            const bool pattern = d.corr.find('%') != std::string::npos;
            if (m->corr.empty() || (m->corr != d.corr && !(pattern && like(m->corr.c_str(), d.corr.c_str()))))
                continue;
        }
        if (positioned && !(m->priority > pos.priority || (m->priority == pos.priority && m->key > pos.key)))
            continue;
        if (skipGroup && m->group == pos.group) continue;
        if (std::count(s.removing.begin(), s.removing.end(), m->row())) continue;
        if (other.claims(m->row())) continue;
        rows.push_back(m);
    }
    return rows;
}

// The message one search hands out (null: none), with the claims it makes.
const Msg* takeOne(Run& run, int si, const Dequeue& d, bool usePosition, Msg* out) {
    Session& s = run.s[si];
    const bool claim = d.mode != aq::Consumer::DEQ_BROWSE;
    const bool immediate = claim && d.mode != aq::Consumer::DEQ_LOCKED && d.immediate;
    const bool plain = d.mode == aq::Consumer::DEQ_REMOVE && !immediate && d.id.empty() &&
                       d.corr.empty() && d.nav != aq::Consumer::DEQ_NEXT_TRANSACTION;
    Position& pos = s.pos[d.consumer];
    auto handOut = [&](const Msg& m) {
        pos = {true, d.queue, m.priority, m.key, m.group};
        *out = m;
        return out;
    };
    if (plain && s.aheadKey == d.aheadKey() && !s.ahead.empty()) {
        const uint32_t row = s.ahead.front();
        s.ahead.pop_front();
        s.removing.push_back(row);
        return handOut(run.store.table.at(row));
    }
    if (plain && !s.ahead.empty()) {
        // Claimed ahead on another queue or for another consumer: held
        // until the transaction ends.
        for (uint32_t a : s.ahead) s.locked.push_back(a);
        s.ahead.clear();
    }
    std::vector<Msg*> rows = collect(run, si, d, plain ? claimAhead(s) : 1, usePosition);
    if (rows.empty()) return nullptr;
    const Msg* first = handOut(*rows.front());
    if (!claim) return first;
    const uint32_t row = rows.front()->row();
    if (auto it = std::find(s.ahead.begin(), s.ahead.end(), row); it != s.ahead.end()) s.ahead.erase(it);
    auto lockedAt = std::find(s.locked.begin(), s.locked.end(), row);
    const bool wasLocked = lockedAt != s.locked.end();
    if (wasLocked && d.mode != aq::Consumer::DEQ_LOCKED) s.locked.erase(lockedAt);
    if (d.mode == aq::Consumer::DEQ_LOCKED) {
        if (!wasLocked) s.locked.push_back(row);
    } else if (!immediate) {
        s.removing.push_back(row);
    } else {
        run.store.table.erase(row);
        ++run.consumed[row];
    }
    if (plain) {
        s.aheadKey = d.aheadKey();
        for (size_t i = 1; i < rows.size(); ++i) s.ahead.push_back(rows[i]->row());
    }
    return first;
}

// What the dequeue must hand out: 0 and the message, or the failure.
int predict(Run& run, int si, const Dequeue& d, Msg* out) {
    if (d.wrongKind) return 1460;
    if (!d.id.empty() && !run.store.byId(d.queue, d.id)) return 40027;
    const bool first = d.nav == aq::Consumer::DEQ_FIRST_MSG;
    const bool browse = d.mode == aq::Consumer::DEQ_BROWSE;
    if (takeOne(run, si, d, !first, out)) return 0;
    // A dequeue that takes and reached the end starts from the top again.
    if (!first && !browse && takeOne(run, si, d, false, out)) return 0;
    return 40018;
}

void checkProperties(const Msg& want, const aq::Message& got, const std::string& tag);

// The message handed out against the model's.
void check(const Msg& want, const aq::Message& got, bool noData) {
    const std::string tag = " of message #" + std::to_string(want.serial) +
                            (want.who ? std::string(" for ") + kWho[want.who] : "");
    const bool anyData = holdsAnyData(want.queue);
    if (got.getPayloadType() != (anyData ? aq::Message::PAYLOAD_ANYDATA : aq::Message::PAYLOAD_RAW))
        fault("the payload is of another kind" + tag);
    if (noData) {
        if (anyData ? !got.getAnyData().isNull() : !got.getBytes().isNull())
            fault("a removal without data gave a payload" + tag);
        return checkProperties(want, got, tag);
    }
    const std::string g = anyData ? got.getAnyData().getAsString() : textOf(got.getBytes());
    if (g != want.payload) {
        uint32_t serial = 0;
        if (anyData) serial = static_cast<uint32_t>(std::strtoul(g.c_str() + (g.empty() ? 0 : 1), nullptr, 10));
        else if (g.size() >= 4) std::memcpy(&serial, g.data(), 4);
        fault("the payload is another" + tag + " (got message #" + std::to_string(serial) + ")");
    }
    checkProperties(want, got, tag);
}

void checkProperties(const Msg& want, const aq::Message& got, const std::string& tag) {
    if (got.getPriority() != want.priority) fault("the priority is another" + tag);
    if (got.getCorrelationId() != want.corr) fault("the correlation is another" + tag);
    if (got.getAttemptsToDequeue() != want.attempts)
        fault("attempts " + std::to_string(got.getAttemptsToDequeue()) + " instead of " +
              std::to_string(want.attempts) + tag);
    const auto state = want.expired ? aq::Message::MSG_EXPIRED : aq::Message::MSG_READY;
    if (got.getMessageState() != state) fault("the state is another" + tag);
}


void dequeue(Run& run, int si, const Dequeue& d) {
    Session& s = run.s[si];
    aq::Consumer& c = s.consumers[d.consumer];
    Msg want;
    const int code = predict(run, si, d, &want);
    trace("dequeue s" + std::to_string(si) + "/c" + std::to_string(d.consumer) + " " + kNames[d.queue] +
          " mode " + std::to_string(d.mode) + " nav " + std::to_string(d.nav) +
          (d.immediate ? " immediate" : "") + (d.wrongKind ? " wrong kind" : "") + (d.id.empty() ? "" : " by id") +
          (d.corr.empty() ? "" : " corr '" + d.corr + "'") +
          (d.queue == kMulti ? std::string(" for ") + kWho[d.who] : "") + " -> " +
          (code ? std::to_string(code) : "#" + std::to_string(want.serial)));
    aq::Message got(g_env);
    expect(code, "dequeue", [&] {
        c.setQueueName(kNames[d.queue]);
        c.setConsumerName(kWho[d.who]);
        c.setDequeueMode(d.mode);
        c.setPositionOfMessage(d.nav);
        c.setVisibility(d.immediate ? aq::Consumer::DEQ_IMMEDIATE : aq::Consumer::DEQ_ON_COMMIT);
        c.setWaitTime(aq::Consumer::DEQ_NO_WAIT);
        c.setCorrelationId(d.corr);
        c.setMessageIdToDequeue(d.id.empty() ? kv::Bytes(g_env) : bytesOf(d.id));
        const bool anyData = holdsAnyData(d.queue) != d.wrongKind;
        got = c.receive(anyData ? aq::Message::PAYLOAD_ANYDATA : aq::Message::PAYLOAD_RAW);
    });
    if (!code) check(want, got, d.mode == aq::Consumer::DEQ_REMOVE_NODATA);
}

// ---- the ends of transactions -------------------------------------------------------

void commit(Run& run, int si) {
    Session& s = run.s[si];
    // Held messages claimed ahead are given back with the commit.
    for (uint32_t a : s.ahead) s.locked.push_back(a);
    s.ahead.clear();
    // The session's enqueues are placed in their order, then its removals
    // go; a message placed before one that is gone fails the commit, which
    // then changes nothing.
    Store after = run.store;
    bool ok = true;
    const uint64_t group = run.groups + 1;
    for (Pending& p : s.pending) {
        p.m.group = group;
        if (!after.place(p.m, p.seq, p.relative, p.whos)) ok = false;
    }
    trace("commit s" + std::to_string(si) + (ok ? "" : " (fails)"));
    if (!ok) {
        expect(kAnyFailure, "commit", [&] {
            try {
                s.conn->commit();
            } catch (const kv::SQLException& e) {
                trace(e.what());
                throw;
            }
        });
        s.inTxn = false;
        return;
    }
    expect(0, "commit", [&] { s.conn->commit(); });
    run.groups = group;
    for (uint32_t r : s.removing) {
        after.table.erase(r);
        ++run.consumed[r];
    }
    run.store = std::move(after);
    if (!s.pending.empty() || !s.removing.empty() || (s.inTxn && !s.locked.empty()))
        s.lastRemoved = s.removing.size();
    s.pending.clear();
    s.releaseClaims();
    s.inTxn = false;
}

void rollback(Run& run, int si) {
    Session& s = run.s[si];
    trace("rollback s" + std::to_string(si));
    expect(0, "rollback", [&] { s.conn->rollback(); });
    // Each removal counts an attempt; one past the retry limit moves to the
    // end of its exception queue, expired.
    for (uint32_t r : s.removing) {
        Msg& m = run.store.table.at(r);
        ++m.attempts;
        if (m.attempts > kMaxRetries[m.queue]) {
            m.queue = exceptionOf(m.queue);
            m.expired = true;
            m.key = run.store.append(m);
        }
    }
    s.pending.clear();
    s.releaseClaims();
    s.inTxn = false;
}

// ---- the run ---------------------------------------------------------------------

// The environment (in object mode, which queue payloads need) and the
// database with its queues, held open for the run by a connection of its
// own; both end at exit, before the client's own tables go.
kv::Connection* g_keeper = nullptr;
kv::Environment* database() {
    if (g_env) return g_env;
    g_env = kv::Environment::createEnvironment(kv::Environment::OBJECT);
    g_keeper = g_env->createConnection("", "", kDatabase);
    try {
        exec(g_keeper, "CREATE QUEUE q PAYLOAD RAW MAX RETRIES 1");
        exec(g_keeper, "CREATE QUEUE r PAYLOAD RAW MAX RETRIES 0");
        exec(g_keeper, "CREATE QUEUE m PAYLOAD RAW MULTIPLE CONSUMERS MAX RETRIES 1");
        exec(g_keeper, "CREATE QUEUE a PAYLOAD ANYDATA MAX RETRIES 0");
        g_keeper->commit();
    } catch (const kv::SQLException& x) {
        std::fprintf(stderr, "setup failed: %s\n", x.what());
        std::abort();
    }
    std::atexit([] {
        g_env->terminateConnection(g_keeper);
        kv::Environment::terminateEnvironment(g_env);
    });
    return g_env;
}

// Every queue drained by one session, in the model's order.
void drain(Run& run) {
    Session& s = run.s[0];
    // (queue, consumer): M once for each of its consumers.
    const std::pair<int, int> drains[] = {{0, 0},      {2, 0}, {kMulti, 1}, {kMulti, 2}, {kAny, 0},
                                          {1, 0},      {3, 0}, {5, 0},      {7, 0}};
    for (const auto& [queue, who] : drains) {
        const int q = queue;
        const aq::Message::PayloadType kind = holdsAnyData(q) ? aq::Message::PAYLOAD_ANYDATA : aq::Message::PAYLOAD_RAW;
        aq::Consumer c(s.conn, kNames[q]);
        c.setConsumerName(kWho[who]);
        c.setWaitTime(aq::Consumer::DEQ_NO_WAIT);
        c.setPositionOfMessage(aq::Consumer::DEQ_FIRST_MSG);
        std::vector<Msg*> want;
        for (Msg* m : run.store.order(q))
            if (q != kMulti || m->who == who) want.push_back(m);
        for (const Msg* m : want) {
            aq::Message got(g_env);
            expect(0, "drain", [&] { got = c.receive(kind); });
            check(*m, got, false);
            ++run.consumed[m->row()];
        }
        expect(40018, "drain past the end", [&] { c.receive(kind); });
        expect(0, "commit of a drain", [&] { s.conn->commit(); });
        for (const Msg* m : want) run.store.table.erase(m->row());
    }
}

void runInput(Run& run, const uint8_t* p, size_t n) {
    for (size_t at = 0; at + 4 <= n; at += 4, ++g_op) {
        const uint8_t* op = p + at;
        const int si = op[0] & 1;
        switch ((op[0] >> 1) % 8) {
        case 0:
        case 1:
        case 2: enqueue(run, si, op); break;
        case 3:
        case 4:
        case 5: {
            Dequeue d;
            d.consumer = op[1] & 1;
            d.queue = (op[2] & 0x40) ? kMulti + ((op[1] >> 1) & 1)
                      : (op[2] & 0x10) ? kAny + ((op[1] >> 1) & 1)
                                       : (op[1] >> 1) & 3;
            d.wrongKind = (op[2] & 0x08) && (op[3] & 0x80);
            d.who = 1 + ((op[2] >> 5) & 1);
            d.mode = static_cast<aq::Consumer::DequeueMode>(((op[1] >> 3) & 3) + 1);
            static const aq::Consumer::Navigation navs[] = {
                aq::Consumer::DEQ_FIRST_MSG, aq::Consumer::DEQ_NEXT_TRANSACTION,
                aq::Consumer::DEQ_NEXT_MSG, aq::Consumer::DEQ_NEXT_MSG};
            d.nav = navs[(op[1] >> 5) & 3];
            d.immediate = (op[1] & op[2]) >> 7;   // now and then: a quarter of them
            const int select = op[2] % 8;
            if (select == 5 && !run.ids.empty()) d.id = run.ids[op[3] % run.ids.size()];
            if (select >= 6) d.corr = kPatterns[op[3] % (sizeof kPatterns / sizeof *kPatterns)];
            dequeue(run, si, d);
            break;
        }
        case 6: commit(run, si); break;
        case 7: rollback(run, si); break;
        }
    }
    // Both sessions end their work (a commit that fails is rolled back),
    // then every message left is drained.
    for (int si = 0; si < 2; ++si) {
        const bool fails = !run.s[si].pending.empty() && [&] {
            Store probe = run.store;
            for (const Pending& p : run.s[si].pending)
                if (!probe.place(p.m, p.seq, p.relative, p.whos)) return true;
            return false;
        }();
        commit(run, si);
        if (fails) rollback(run, si);
    }
    drain(run);
    for (const auto& [row, times] : run.consumed)
        if (times != 1)
            fault("message #" + std::to_string(row / 4) + (row % 4 ? std::string(" for ") + kWho[row % 4] : "") +
                  " was taken " + std::to_string(times) + " times");
    if (!run.store.table.empty()) fault("messages are left after the drain");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4 * 96) return 0;
    kv::Environment* env = database();
    Ledger before;
    g_op = 0;
    {
        Run run;
        try {
            for (Session& s : run.s) {
                s.conn = env->createConnection("", "", kDatabase);
                s.consumers.emplace_back(s.conn);
                s.consumers.emplace_back(s.conn);
            }
            // The lanes stay when their queues empty: the run keeps their
            // next places from input to input.
            static std::map<std::pair<int, int>, int64_t> lanes;
            run.store.next = lanes;
            runInput(run, data, size);
            lanes = run.store.next;
        } catch (const kv::SQLException& e) {
            fault(std::string("unexpected failure: ") + e.what());
        }
        for (Session& s : run.s) {
            s.consumers.clear();
            env->terminateConnection(s.conn);
        }
    }
    before.check();
    return 0;
}
