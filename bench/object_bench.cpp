// object_bench - persistent objects of an object table of 100,000 rows,
// against plain SQL through the library on the same rows, in one run:
//
//   BM_PinCold   pins every object by reference in a new session (each pin
//                reads the row and builds the object through its read
//                function)
//   BM_PinWarm   pins them again in the same session (no database access)
//   BM_SqlRead   reads the same rows one by one with a query by row id
//   BM_Flush     writes 10,000 modified objects (flush, commit)
//   BM_SqlUpdate updates the same 10,000 rows with one UPDATE per row
//
// and prints the ratios pin/SQL read (cold and warm) and flush/SQL update
// (the medians when run with --benchmark_repetitions).
#include <kestiv/vesk/vesk.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace kv = kestiv::vesk;

namespace {

// The row ids 1 to kRows are bound directly in BM_SqlRead, so this must match the number of rows
// makeDatabase inserts.
constexpr int kRows = 100000;
constexpr int kModified = 10000;
// Full path of the database file; main cuts the temporary directory back out of it when cleaning
// up.
std::string g_db;
kv::Environment* g_env = nullptr;

// ITEM_T (id NUMBER, name VARCHAR2(20), amount NUMBER).
class Item : public kv::PObject {
public:
    kv::Number id;
    std::string name;
    kv::Number amount;
    Item() = default;
    explicit Item(void* ctx) : kv::PObject(ctx) {}
    // The read function registered for ITEM_T. It hands ctx to both the new expression and the
    // constructor, wraps it in an AnyData stream and lets the object fill itself, then returns it
    // as void* so that the caller needs no knowledge of Item.
    static void* readSQL(void* ctx) {
        Item* p = new (ctx) Item(ctx);
        kv::AnyData stream(ctx);
        p->readObjectAttributes(stream);
        return p;
    }
    // The stream has no attribute names, only an order, so the reads must follow the declaration
    // in CREATE TYPE: id, name, amount.
    void readObjectAttributes(kv::AnyData& s) override {
        id = s.getNumber();
        name = s.getString();
        amount = s.getNumber();
    }
    // Must mirror readObjectAttributes in order and types, or a flushed object would come back
    // with its values in the wrong attributes.
    void writeObjectAttributes(kv::AnyData& s) override {
        s.setNumber(id);
        s.setString(name);
        s.setNumber(amount);
    }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& sl, void** type,
                           unsigned int& tl) override {
        PObject::getSQLTypeName(env, readSQL, schema, sl, type, tl);
    }
    // Same spelling as the type name given to the environment's map in makeDatabase.
    std::string getSQLTypeName() const override { return "ITEM_T"; }
};

// Does not commit; makeDatabase commits once after its last statement.
void run(kv::Connection* conn, const std::string& sql) {
    kv::Statement* s = conn->createStatement(sql);
    s->execute();
    conn->terminateStatement(s);
}

void makeDatabase() {
    char dir[] = "/tmp/kv_object_bench_XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_db = std::string(dir) + "/objects.db";
    // Creates an empty file, which SQLite accepts as an empty database, so that the connection
    // below has something to open.
    if (FILE* f = std::fopen(g_db.c_str(), "wb")) std::fclose(f);
    g_env = kv::Environment::createEnvironment(kv::Environment::OBJECT);
    kv::Connection* conn = g_env->createConnection("", "", g_db);
    run(conn, "CREATE TYPE item_t AS OBJECT (id NUMBER, name VARCHAR2(20), amount NUMBER)");
    run(conn, "CREATE TABLE items OF item_t");
    // The recursive query counts x from 1 to 100,000; row 3 becomes id 3, name 'name-3', amount 6.
    run(conn,
        "INSERT INTO items (id, name, amount) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
        "WHERE x < " + std::to_string(kRows) + ") SELECT x, 'name-' || x, x * 2 FROM c");
    // The benchmarks open connections of their own and see the rows because they are committed
    // here.
    conn->commit();
    g_env->terminateConnection(conn);
    // A database without users: the schema is empty.
    g_env->getMap()->put("", "ITEM_T", Item::readSQL, kv::PObject::writeFunction<Item>);
}

// Every object's reference, read with SQL in the connection's session.
std::vector<kv::RefAny> references(kv::Connection* conn) {
    // The references outlive the statement that fetched them but are used only while conn is open;
    // the benchmarks clear them before they terminate it.
    std::vector<kv::RefAny> refs;
    refs.reserve(kRows);
    kv::Statement* s = conn->createStatement("SELECT REF(i) FROM items i");
    s->setPrefetchRowCount(100);
    kv::ResultSet* rs = s->executeQuery();
    while (rs->next() == kv::ResultSet::ROW_READY) refs.push_back(rs->getRef(1));
    s->closeResultSet(rs);
    conn->terminateStatement(s);
    return refs;
}

// Dereferencing the Ref pins the object, and unpin gives it up again in the same step, so no pins
// pile up over the 100,000 objects. Summing amount makes each object really used. On fresh rows
// the sum is 2 * (1 + ... + 100,000) = 10,000,100,000, too large for 32 bits.
long long pinAll(std::vector<kv::RefAny>& refs) {
    long long sum = 0;
    for (kv::RefAny& r : refs) {
        kv::Ref<Item> item(r);
        sum += static_cast<long>(item->amount);
        item.unpin();
    }
    return sum;
}

void BM_PinCold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A new session for each iteration is what keeps the pins cold; opening it and collecting
        // the references are left out of the time.
        kv::Connection* conn = g_env->createConnection("", "", g_db);
        std::vector<kv::RefAny> refs = references(conn);
        state.ResumeTiming();
        benchmark::DoNotOptimize(pinAll(refs));
        state.PauseTiming();
        refs.clear();
        g_env->terminateConnection(conn);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PinCold)->Unit(benchmark::kMillisecond);

void BM_PinWarm(benchmark::State& state) {
    kv::Connection* conn = g_env->createConnection("", "", g_db);
    std::vector<kv::RefAny> refs = references(conn);
    // An untimed first pass loads all objects, so the loop below meets them already in the
    // session.
    pinAll(refs);
    for (auto _ : state) benchmark::DoNotOptimize(pinAll(refs));
    state.SetItemsProcessed(state.iterations() * kRows);
    refs.clear();
    g_env->terminateConnection(conn);
}
BENCHMARK(BM_PinWarm)->Unit(benchmark::kMillisecond);

void BM_SqlRead(benchmark::State& state) {
    kv::Connection* conn = g_env->createConnection("", "", g_db);
    // Created once and only rebound for each row, so the loop measures execution and fetching
    // rather than creating statements.
    kv::Statement* s = conn->createStatement("SELECT id, name, amount FROM items WHERE rowid = :1");
    for (auto _ : state) {
        long long sum = 0;
        for (int k = 1; k <= kRows; ++k) {
            s->setInt(1, k);
            kv::ResultSet* rs = s->executeQuery();
            if (rs->next() == kv::ResultSet::ROW_READY) {
                // All three columns are fetched, as Item::readObjectAttributes does, so that both
                // ways of reading do the same conversions.
                kv::Number id = rs->getNumber(1);
                std::string name = rs->getString(2);
                sum += static_cast<long>(rs->getNumber(3));
                benchmark::DoNotOptimize(id);
                benchmark::DoNotOptimize(name);
            }
            s->closeResultSet(rs);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    conn->terminateStatement(s);
    g_env->terminateConnection(conn);
}
BENCHMARK(BM_SqlRead)->Unit(benchmark::kMillisecond);

void BM_Flush(benchmark::State& state) {
    kv::Connection* conn = g_env->createConnection("", "", g_db);
    std::vector<kv::RefAny> refs = references(conn);
    // Keeps the first 10,000 references in the order the query returned them.
    refs.resize(kModified);
    std::vector<kv::Ref<Item>> items(refs.begin(), refs.end());
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (kv::Ref<Item>& item : items) {
            // The round number gives amount a new value in each iteration. The first dereference
            // also loads the object, which is why this loop runs with the timer paused.
            item->amount = kv::Number(round);
            // Writing to a public member gives the library no signal, so the object has to be
            // marked before flushCache.
            item->markModified();
        }
        state.ResumeTiming();
        // Flush and commit are timed together, matching BM_SqlUpdate, which also ends each round
        // with one commit.
        conn->flushCache();
        conn->commit();
    }
    state.SetItemsProcessed(state.iterations() * kModified);
    // The Refs and references are let go before the connection they came from is ended.
    items.clear();
    refs.clear();
    g_env->terminateConnection(conn);
}
BENCHMARK(BM_Flush)->Unit(benchmark::kMillisecond);

void BM_SqlUpdate(benchmark::State& state) {
    kv::Connection* conn = g_env->createConnection("", "", g_db);
    // Sets all three columns although only amount changes, because writeObjectAttributes also
    // writes the whole object.
    kv::Statement* s = conn->createStatement("UPDATE items SET id = :1, name = :2, amount = :3 WHERE rowid = :4");
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int k = 1; k <= kModified; ++k) {
            s->setNumber(1, kv::Number(k));
            s->setString(2, "name-" + std::to_string(k));
            s->setNumber(3, kv::Number(round));
            s->setInt(4, k);
            s->executeUpdate();
        }
        conn->commit();
    }
    state.SetItemsProcessed(state.iterations() * kModified);
    conn->terminateStatement(s);
    g_env->terminateConnection(conn);
}
BENCHMARK(BM_SqlUpdate)->Unit(benchmark::kMillisecond);

// Keeps the real time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.run_name.str();
            // Single runs fill times, the latest one winning, until a median arrives for that
            // name; from then on the median stays. Without repetitions there are no aggregates and
            // the plain run is used.
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !medians.count(name))
                times[name] = r.GetAdjustedRealTime();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                times[name] = r.GetAdjustedRealTime();
                medians[name] = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, bool> medians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    makeDatabase();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints a ratio only when both runs took place and the divisor is above zero, so a filtered
    // run just prints fewer lines. 50 ms against 100 ms gives 0.50. The names carry no suffix
    // because no benchmark here sets Iterations or UseRealTime.
    auto ratio = [&](const char* a, const char* b) {
        auto x = reporter.times.find(a), y = reporter.times.find(b);
        if (x != reporter.times.end() && y != reporter.times.end() && y->second > 0)
            std::printf("ratio %s / %s: %.2f\n", a, b, x->second / y->second);
    };
    ratio("BM_PinCold", "BM_SqlRead");
    ratio("BM_PinWarm", "BM_SqlRead");
    ratio("BM_Flush", "BM_SqlUpdate");
    kv::Environment::terminateEnvironment(g_env);
    // Everything before the last slash is the directory made by mkdtemp. rmdir removes only an
    // empty directory, so the database and its WAL side files go first.
    std::string dir = g_db.substr(0, g_db.rfind('/'));
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((g_db + suffix).c_str());
    rmdir(dir.c_str());
    benchmark::Shutdown();
    return 0;
}
