// fuzz_object_ops - persistent objects of an object table made, pinned by
// reference, changed, deleted, flushed, locked, committed and rolled back on
// two sessions of one database, checked against a model of the table and of
// each session's object cache.  The database (a memory one, kept for the
// run) holds ITEM_T (id NUMBER, val NUMBER, name VARCHAR2(20)) and its
// object table ITEMS, registered for the class Item.  Input: operations of
// 3 bytes each, the first bit naming the session:
//   - new: a persistent object with the next id, a value and a name;
//   - read (and compare the reference with another one), change (marked modified), delete (through the object or through
//     its reference), flush, lock without waiting, unpin: through a Ref
//     made from a reference the session holds (from getRef or a query);
//   - unmark through the object, unmark a delete through the reference;
//   - a reference handed to the other session (a copy made for it);
//   - flush of the session's cache, commit, rollback;
//   - queries: every row of the table by its columns, the objects by
//     SELECT VALUE, a reference by SELECT REF.
// The model keeps the committed rows, what each session wrote in its open
// transaction, and each session's cached objects (their values as the
// session last loaded or set them, and their marks).  It predicts every
// value read, which pins find no row (a dangling reference, 40061), which
// locks the other session holds (40007), that the other session sees a
// change only once it is committed, and that a rollback refreshes what the
// transaction changed.  A session does nothing that touches the table while
// the other one has written in its open transaction (a memory database
// refuses such a read at once).  At the end both sessions commit, the table
// must hold the model's rows, and the input must leave nothing live.
// Every failure must be an SQLException.  KV_FUZZ_TRACE=1 prints the
// operations.
#include "fuzz_support.h"

#include <kestiv/vesk/anydata.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace kvfuzz;

namespace {

const char kDatabase[] = "memory:fuzzobj";
const char* const kNames[] = {"a", "bob", "a longer name", "zed"};

const bool g_trace = std::getenv("KV_FUZZ_TRACE") != nullptr;
size_t g_op = 0;

[[noreturn]] void fault(const std::string& what) { modelFault("object cache", what, g_op); }
void trace(const std::string& s) {
    if (g_trace) std::fprintf(stderr, "[%zu] %s\n", g_op, s.c_str());
}

class Item : public kv::PObject {
public:
    kv::Number id;
    kv::Number val;
    std::string name;

    Item() = default;
    explicit Item(void* ctx) : kv::PObject(ctx) {}

    static void* readSQL(void* ctx) {
        Item* p = new (ctx) Item(ctx);
        kv::AnyData stream(ctx);
        p->readObjectAttributes(stream);
        return p;
    }
    void readObjectAttributes(kv::AnyData& s) override {
        id = s.getNumber();
        val = s.getNumber();
        name = s.getString();
    }
    void writeObjectAttributes(kv::AnyData& s) override {
        s.setNumber(id);
        s.setNumber(val);
        s.setString(name);
    }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& sl, void** type,
                           unsigned int& tl) override {
        PObject::getSQLTypeName(env, readSQL, schema, sl, type, tl);
    }
    std::string getSQLTypeName() const override { return "ITEM_T"; }
};

kv::Environment* database() {
    static kv::Environment* env = [] {
        kv::Environment* e = keptDatabase(kv::Environment::OBJECT, kDatabase, [](kv::Connection* c) {
            exec(c, "CREATE TYPE item_t AS OBJECT (id NUMBER, val NUMBER, name VARCHAR2(20))");
            exec(c, "CREATE TABLE items OF item_t");
        });
        e->getMap()->put("", "ITEM_T", Item::readSQL, kv::PObject::writeFunction<Item>);
        return e;
    }();
    return env;
}

struct Row {
    int val = 0;
    std::string name;
    bool operator==(const Row& o) const { return val == o.val && name == o.name; }
};
std::string show(const Row& r) { return std::to_string(r.val) + " '" + r.name + "'"; }
std::string show(const std::optional<Row>& r) { return r ? show(*r) : "no row"; }

// A cached object of a session: its values (none when the instance was
// made by a delete through a reference and never loaded) and its marks.
struct Cached {
    std::optional<Row> row;
    bool isNew = false, modified = false, deleted = false;
    bool dirty() const { return isNew || modified || deleted; }
};

// The model of a session.
struct Session {
    std::map<int, Cached> cache;
    std::map<int, std::optional<Row>> written;      // by the open transaction (nullopt: deleted)
    std::map<int, bool> changed;                    // instances written in the transaction
    bool writer = false;                            // holds the database's write lock
    bool open = false;                              // has a transaction open
};

struct Model {
    std::map<int, Row> committed;
    Session s[2];
    std::map<int, int> lockedBy;   // id -> session
    int next = 0;
};

// A session itself: its connection and the references it holds.
struct Live {
    kv::Connection* conn = nullptr;
    std::vector<std::pair<int, kv::RefAny>> refs;   // id, reference of this session
};

struct Run : Model {
    Live live[2];
    Model& model() { return *this; }
};

// The rows session s reads: the committed ones with its own writes.
std::optional<Row> viewOf(const Model& run, int si, int id) {
    const Session& s = run.s[si];
    if (auto w = s.written.find(id); w != s.written.end()) return w->second;
    if (auto c = run.committed.find(id); c != run.committed.end()) return c->second;
    return std::nullopt;
}
std::map<int, Row> tableOf(const Model& run, int si) {
    std::map<int, Row> out = run.committed;
    for (auto& [id, r] : run.s[si].written) {
        if (r) out[id] = *r;
        else out.erase(id);
    }
    return out;
}

int codeOf(const kv::SQLException& e) { return e.getErrorCode(); }

constexpr int kDangling = 40061;
constexpr int kBusy = 40007;

// Runs fn, which must fail with `want` (0: must succeed).
template <class Fn>
void expect(int want, const std::string& what, Fn fn) {
    try {
        fn();
    } catch (const kv::SQLException& e) {
        if (codeOf(e) == want) return;
        fault(what + ": failed with " + std::to_string(codeOf(e)) + " (" + e.what() + "), model says " +
              std::to_string(want));
    }
    if (want) fault(what + ": succeeded, model says it fails with " + std::to_string(want));
}


// Runs fn, which writes the session's marked objects (when `writes`) and
// must fail with `want`.  False when it was refused as busy where the
// model allows that: a memory database keeps the table read locked for the
// other session's open transaction that has read it, until that
// transaction ends, and refuses a write to it meanwhile.  The caller then
// rolls the session back.
template <class Fn>
bool expectWrite(const Model& m, int si, bool writes, int want, const std::string& what, Fn fn) {
    int got = 0;
    std::string msg;
    try {
        fn();
    } catch (const kv::SQLException& e) {
        got = codeOf(e);
        msg = e.what();
    }
    if (got == want) return true;
    if (got == kBusy && writes && m.s[1 - si].open && !m.s[1 - si].writer) return false;
    fault(what + (got ? ": failed with " + std::to_string(got) + " (" + msg + ")" : std::string(": succeeded")) +
          ", model says " + std::to_string(want));
}

// The model of one instance's flush; the number it fails with.
int flushOne(Model& run, int si, int id) {
    Session& s = run.s[si];
    auto it = s.cache.find(id);
    if (it == s.cache.end() || !it->second.dirty()) return 0;
    Cached& c = it->second;
    s.writer = s.open = true;
    if (c.deleted) {
        if (!c.isNew) {
            s.written[id] = std::nullopt;
            s.changed[id] = true;
        }
        s.cache.erase(it);
        return 0;
    }
    if (!c.isNew && !viewOf(run, si, id)) return kDangling;
    s.written[id] = c.row;
    s.changed[id] = true;
    c.isNew = c.modified = false;
    return 0;
}
int flushAll(Model& run, int si) {
    std::vector<int> ids;
    for (auto& [id, c] : run.s[si].cache)
        if (c.dirty()) ids.push_back(id);
    for (int id : ids)
        if (int e = flushOne(run, si, id)) return e;
    return 0;
}
bool hasDirty(const Session& s) {
    for (auto& [id, c] : s.cache)
        if (c.dirty()) return true;
    return false;
}

void endTransaction(Model& run, int si) {
    Session& s = run.s[si];
    s.written.clear();
    s.changed.clear();
    s.writer = s.open = false;
    for (auto it = run.lockedBy.begin(); it != run.lockedBy.end();)
        it = it->second == si ? run.lockedBy.erase(it) : std::next(it);
}

void rollback(Run& run, int si) {
    Session& s = run.s[si];
    Live& L = run.live[si];
    trace("rollback s" + std::to_string(si));
    expect(0, "rollback", [&] { L.conn->rollback(); });
    for (auto it = s.cache.begin(); it != s.cache.end();)
        it = it->second.dirty() || s.changed.count(it->first) ? s.cache.erase(it) : std::next(it);
    endTransaction(run, si);
}

void commit(Run& run, int si, bool retry = true) {
    Live& L = run.live[si];
    trace("commit s" + std::to_string(si));
    Model probe = run;
    const int want = flushAll(probe, si);
    const bool done = expectWrite(run, si, hasDirty(run.s[si]), want, "commit", [&] { L.conn->commit(); });
    if (!done && retry && !hasDirty(run.s[1 - si])) {
        // Refused while the other session's transaction reads the table:
        // once that one ends (it has nothing to write), the commit goes
        // through with everything still marked.
        commit(run, 1 - si, false);
        commit(run, si, false);
        return;
    }
    if (!done || want) {
        rollback(run, si);
        return;
    }
    run.model() = std::move(probe);
    for (auto& [id, r] : run.s[si].written) {
        if (r) run.committed[id] = *r;
        else run.committed.erase(id);
    }
    endTransaction(run, si);
}

// Runs a query on session si (one number bound to :1 when `bind`), each row
// to fn; as expectWrite, for the marked objects the query writes first.
template <class Fn>
bool query(Run& run, int si, bool writes, int want, const char* sql, int bind, Fn fn) {
    kv::Connection* c = run.live[si].conn;
    return expectWrite(run, si, writes, want, "query", [&] {
        kv::Statement* st = c->createStatement(sql);
        try {
            if (bind) st->setInt(1, bind);
            kv::ResultSet* rs = st->executeQuery();
            while (rs->next() == kv::ResultSet::ROW_READY) fn(rs);
            st->closeResultSet(rs);
        } catch (...) {
            c->terminateStatement(st);
            throw;
        }
        c->terminateStatement(st);
    });
}

// A flush of the model that fails leaves writes of the transaction behind;
// the session then rolls back, so that the model never guesses at a half
// flushed transaction.
void afterFailedFlush(Run& run, int si) { rollback(run, si); }

void check(const Row& want, Item* got, int id, const char* what) {
    if (static_cast<int>(got->id) != id)
        fault(std::string(what) + ": object of id " + std::to_string(id) + " has id " +
              std::to_string(static_cast<int>(got->id)));
    Row r{static_cast<int>(got->val), got->name};
    if (!(r == want))
        fault(std::string(what) + " of id " + std::to_string(id) + ": " + show(r) + ", model says " + show(want));
}

// The object of a reference pinned on session si, checked against the
// model, then fn on it; the model's number when the pin must fail.
template <class Fn>
void withObject(Run& run, int si, size_t h, const char* what, Fn fn) {
    Session& s = run.s[si];
    Live& L = run.live[si];
    const int id = L.refs[h].first;
    auto it = s.cache.find(id);
    std::optional<Row> row;
    if (it != s.cache.end() && it->second.row) {
        row = it->second.row;
    } else {
        row = viewOf(run, si, id);
        s.open = true;
    }
    trace(std::string(what) + " s" + std::to_string(si) + " id " + std::to_string(id) + " (model " + show(row) + ")");
    if (!row) {
        expect(kDangling, std::string(what) + " of a row that is gone", [&] {
            kv::Ref<Item> r(L.refs[h].second);
            (void)r.ptr();
        });
        return;
    }
    Cached& c = s.cache[id];
    c.row = row;
    kv::Ref<Item> r(L.refs[h].second);
    Item* p = nullptr;
    expect(0, what, [&] { p = r.ptr(); });
    check(*row, p, id, what);
    fn(p, c);
}

// True when an operation of si touches the table while the other session
// holds the write lock (it is left out).
bool blocked(const Run& run, int si) { return run.s[1 - si].writer; }

void runInput(Run& run, const uint8_t* p, size_t n) {
    for (size_t at = 0; at + 3 <= n; at += 3, ++g_op) {
        const uint8_t* op = p + at;
        const int si = op[0] & 1;
        Session& s = run.s[si];
        Live& L = run.live[si];
        const unsigned kind = (op[0] >> 1) % 17;
        const size_t h = L.refs.empty() ? 0 : op[1] % L.refs.size();
        const bool cached = !L.refs.empty() && s.cache.count(L.refs[h].first) && s.cache[L.refs[h].first].row;
        const bool needsRef = (kind >= 1 && kind <= 7) || kind >= 14;
        if (needsRef && L.refs.empty()) continue;
        switch (kind) {
        case 0: {   // new object
            if (blocked(run, si)) break;
            const int id = ++run.next;
            Row row{static_cast<int>(op[1]) - 128, kNames[op[2] % 4]};
            trace("new s" + std::to_string(si) + " id " + std::to_string(id) + " " + show(row));
            expect(0, "new", [&] {
                Item* o = new (L.conn, "ITEMS", "ITEM_T") Item();
                o->id = kv::Number(id);
                o->val = kv::Number(row.val);
                o->name = row.name;
                L.refs.emplace_back(id, o->getRef());
            });
            s.cache[id] = Cached{row, true};
            s.open = true;
            break;
        }
        case 1: {   // read, and compare the reference with another one
            if (!cached && blocked(run, si)) break;
            withObject(run, si, h, "read", [](Item*, Cached&) {});
            const size_t h2 = op[2] % L.refs.size();
            bool equal = false;
            expect(0, "comparing references", [&] { equal = kv::Ref<Item>(L.refs[h].second) == L.refs[h2].second; });
            if (equal != (L.refs[h].first == L.refs[h2].first))
                fault("references of ids " + std::to_string(L.refs[h].first) + " and " +
                      std::to_string(L.refs[h2].first) + (equal ? " are equal" : " differ"));
            break;
        }
        case 2: {   // change
            if (!cached && blocked(run, si)) break;
            Row row{static_cast<int>(op[2]) - 128, kNames[op[2] % 3 + 1]};
            withObject(run, si, h, "change", [&](Item* o, Cached& c) {
                o->val = kv::Number(row.val);
                o->name = row.name;
                expect(0, "markModified", [&] { o->markModified(); });
                c.row = row;
                if (!c.isNew) c.modified = true;
            });
            break;
        }
        case 3:   // delete through the object
            if (!cached && blocked(run, si)) break;
            withObject(run, si, h, "delete", [&](Item* o, Cached& c) {
                expect(0, "markDelete", [&] { o->markDelete(); });
                c.deleted = true;
            });
            break;
        case 4: {   // delete through the reference (no pin)
            if (blocked(run, si)) break;
            const int id = L.refs[h].first;
            trace("delete by ref s" + std::to_string(si) + " id " + std::to_string(id));
            expect(0, "markDelete by reference", [&] {
                kv::Ref<Item> r(L.refs[h].second);
                r.markDelete();
            });
            s.cache[id].deleted = true;
            s.open = true;
            break;
        }
        case 5: {   // flush one object
            if (blocked(run, si)) break;
            bool failed = false;
            withObject(run, si, h, "flush", [&](Item* o, Cached& c) {
                Model probe = run;
                const int want = flushOne(probe, si, L.refs[h].first);
                failed = !expectWrite(run, si, c.dirty(), want, "flush", [&] { o->flush(); }) || want;
                if (!failed) run.model() = std::move(probe);
            });
            if (failed) afterFailedFlush(run, si);
            break;
        }
        case 6: {   // lock without waiting
            if (blocked(run, si)) break;
            const int id = L.refs[h].first;
            auto holder = run.lockedBy.find(id);
            const bool other = holder != run.lockedBy.end() && holder->second != si;
            withObject(run, si, h, "lock", [&](Item* o, Cached&) {
                expect(other ? kBusy : 0, "lock", [&] { o->lock(kv::PObject::LOCK_NOWAIT); });
                if (!other) run.lockedBy[id] = si;
                bool locked = false;
                expect(0, "isLocked", [&] { locked = o->isLocked(); });
                if (locked != !other) fault("isLocked says " + std::to_string(locked));
            });
            s.open = true;
            break;
        }
        case 7:   // unpin every pin
            if (!cached) break;
            withObject(run, si, h, "unpin", [&](Item* o, Cached&) {
                expect(0, "unpin", [&] { o->unpin(kv::PObject::UNPIN_ALL); });
            });
            break;
        case 8: {   // flush the cache
            if (blocked(run, si) && hasDirty(s)) break;
            trace("flushCache s" + std::to_string(si));
            Model probe = run;
            const int want = flushAll(probe, si);
            if (!expectWrite(run, si, hasDirty(s), want, "flushCache", [&] { L.conn->flushCache(); }) || want)
                afterFailedFlush(run, si);
            else run.model() = std::move(probe);
            break;
        }
        case 9:
            if (blocked(run, si) && hasDirty(s)) break;
            commit(run, si);
            break;
        case 10: rollback(run, si); break;
        case 11:   // every row by its columns
        case 12: {  // every object through a reference from a query
            if (blocked(run, si)) break;
            const bool byRef = kind == 12;
            trace(std::string(byRef ? "select refs" : "select columns") + " s" + std::to_string(si));
            Model probe = run;
            const int want = flushAll(probe, si);
            std::map<int, Row> got;
            std::vector<kv::RefAny> refs;
            if (!query(run, si, hasDirty(s), want, byRef ? "SELECT REF(i) FROM items i" : "SELECT id, val, name FROM items",
                       0, [&](kv::ResultSet* rs) {
                           if (byRef) refs.push_back(rs->getRef(1));
                           else got[rs->getInt(1)] = Row{rs->getInt(2), rs->getString(3)};
                       }) ||
                want) {
                afterFailedFlush(run, si);
                break;
            }
            run.model() = std::move(probe);
            s.open = true;
            const std::map<int, Row> model = tableOf(run, si);
            if (byRef) {
                // Each pinned: the session's cached object where it has one,
                // else the row as the session reads it.
                if (refs.size() != model.size())
                    fault(std::to_string(refs.size()) + " references for " + std::to_string(model.size()) + " rows");
                for (kv::RefAny& r : refs) {
                    kv::Ref<Item> ref(r);
                    Item* o = nullptr;
                    expect(0, "pin by a queried reference", [&] { o = ref.ptr(); });
                    const int id = static_cast<int>(o->id);
                    if (!model.count(id)) fault("a queried reference pinned id " + std::to_string(id));
                    Cached& c = s.cache[id];
                    if (!c.row) c.row = model.at(id);
                    check(*c.row, o, id, "pin by a queried reference");
                }
                break;
            }
            if (got != model) {
                std::string d;
                for (auto& [id, r] : model) d += " " + std::to_string(id) + ":" + show(r);
                d += " / read";
                for (auto& [id, r] : got) d += " " + std::to_string(id) + ":" + show(r);
                fault("the table differs: model" + d);
            }
            break;
        }
        case 14: {   // a reference of this session handed to the other one
            Live& other = run.live[1 - si];
            trace("share s" + std::to_string(si) + " id " + std::to_string(L.refs[h].first));
            expect(0, "share", [&] { other.refs.emplace_back(L.refs[h].first, kv::RefAny(other.conn, L.refs[h].second.getRef())); });
            break;
        }
        case 15:   // unmark through the object: nothing of it is written
            if (!cached && blocked(run, si)) break;
            withObject(run, si, h, "unmark", [&](Item* o, Cached& c) {
                expect(0, "unmark", [&] { o->unmark(); });
                c.isNew = c.modified = c.deleted = false;
            });
            break;
        case 16: {   // unmark a delete through the reference (no pin)
            if (blocked(run, si)) break;
            const int id = L.refs[h].first;
            trace("unmark by ref s" + std::to_string(si) + " id " + std::to_string(id));
            expect(0, "unmarkDelete by reference", [&] {
                kv::Ref<Item> r(L.refs[h].second);
                r.unmarkDelete();
            });
            // An instance the session has not loaded goes with its marks.
            auto it = s.cache.find(id);
            if (it != s.cache.end()) {
                if (it->second.row) it->second.isNew = it->second.modified = it->second.deleted = false;
                else s.cache.erase(it);
            }
            break;
        }
        case 13: {   // a reference by query
            if (blocked(run, si)) break;
            Model probe = run;
            const int want = flushAll(probe, si);
            const int id = run.next ? 1 + op[1] % run.next : 1;
            trace("select ref s" + std::to_string(si) + " id " + std::to_string(id));
            bool found = false;
            kv::RefAny ref;
            if (!query(run, si, hasDirty(s), want, "SELECT REF(i) FROM items i WHERE i.id = :1", id,
                       [&](kv::ResultSet* rs) {
                           found = true;
                           ref = rs->getRef(1);
                       }) ||
                want) {
                afterFailedFlush(run, si);
                break;
            }
            run.model() = std::move(probe);
            s.open = true;
            const bool there = viewOf(run, si, id).has_value();
            if (found != there) fault("SELECT REF of id " + std::to_string(id) + (found ? " found a row" : " found none"));
            if (found) {
                if (ref.isNull()) fault("SELECT REF gave a null reference");
                L.refs.emplace_back(id, ref);
            }
            break;
        }
        }
    }
    // Both sessions commit (the one holding the write lock first), then
    // the table must hold the model's rows.
    const int first = run.s[1].writer ? 1 : 0;
    for (int si : {first, 1 - first}) {
        commit(run, si);
    }
    std::map<int, Row> got;
    query(run, 0, false, 0, "SELECT id, val, name FROM items", 0,
          [&](kv::ResultSet* rs) { got[rs->getInt(1)] = Row{rs->getInt(2), rs->getString(3)}; });
    expect(0, "emptying the table", [&] {
        exec(run.live[0].conn, "DELETE FROM items");
        run.live[0].conn->commit();
    });
    if (got != run.committed) fault("the committed table differs from the model at the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 3 * 96) return 0;
    kv::Environment* env = database();
    Ledger before;
    g_op = 0;
    {
        Run run;
        try {
            for (Live& L : run.live) L.conn = env->createConnection("", "", kDatabase);
            runInput(run, data, size);
        } catch (const kv::SQLException& e) {
            fault(std::string("unexpected failure: ") + e.what());
        }
        for (Live& L : run.live) {
            L.refs.clear();
            env->terminateConnection(L.conn);
        }
    }
    before.check();
    return 0;
}
