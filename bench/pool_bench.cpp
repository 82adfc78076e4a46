// pool_bench - 16 threads each take a session, run a one-row query and give
// the session back: from a stateless pool, with a direct connection opened
// and ended per request, and with SQLite's own C interface over a
// mutex-protected free list of connections.  Then the pool's get/release
// alone against a plain mutex-protected free list.  Prints the ratios of the
// real time per request (the medians when run with --benchmark_repetitions).
//
// The database has no users, so no run pays for a password hash: the
// direct connection's cost is opening the database file and the session.
#include <kestiv/vesk/vesk.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace kv = kestiv::vesk;

namespace {

// Thread count, pool size and free list length at once. Each thread holds at most one item at a
// time, so with 16 of each a free list cannot run empty.
constexpr int kThreads = 16;
std::string g_db;
// Both pointers are set in main before the benchmark threads start and are only read while they
// run.
kv::Environment* g_env = nullptr;
kv::StatelessConnectionPool* g_pool = nullptr;

void makeDatabase() {
    char dir[] = "/tmp/kv_pool_bench_XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_db = std::string(dir) + "/pool.db";
    sqlite3* db = nullptr;
    if (sqlite3_open(g_db.c_str(), &db) != SQLITE_OK) std::abort();
    // WAL mode is recorded in the database file, so connections opened later work in it without
    // setting it again. The single row is all that the queries read.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE one(x INTEGER); INSERT INTO one VALUES (1)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Creates and ends its statement on every call, as BM_SQLiteFreeListQuery prepares and finalizes
// on every request. Returns -1 when there is no row. Nothing stays open on the connection, so it
// can go straight back to the pool.
int queryOne(kv::Connection* c) {
    kv::Statement* s = c->createStatement("SELECT x FROM one");
    kv::ResultSet* rs = s->executeQuery();
    int v = rs->next() == kv::ResultSet::ROW_READY ? rs->getInt(1) : -1;
    s->closeResultSet(rs);
    c->terminateStatement(s);
    return v;
}

void BM_PoolQuery(benchmark::State& state) {
    for (auto _ : state) {
        kv::Connection* c = g_pool->getConnection();
        benchmark::DoNotOptimize(queryOne(c));
        g_pool->releaseConnection(c);
    }
}
// The function body runs in all 16 threads at once, and real time is reported because CPU time
// would leave out waiting for a lock or a session.
BENCHMARK(BM_PoolQuery)->Threads(kThreads)->UseRealTime();

void BM_DirectQuery(benchmark::State& state) {
    for (auto _ : state) {
        kv::Connection* c = g_env->createConnection("", "", g_db);
        benchmark::DoNotOptimize(queryOne(c));
        g_env->terminateConnection(c);
    }
}
BENCHMARK(BM_DirectQuery)->Threads(kThreads)->UseRealTime();

// A free list of T under one mutex: the plainest pool there is.
template <class T>
struct FreeList {
    // Guards items during the runs. main fills the list without it, before any benchmark thread
    // exists.
    std::mutex m;
    std::vector<T> items;
    // Takes the item given back last. The list must not be empty, since back() and pop_back() have
    // no defined result then; the equal number of items and threads ensures that.
    T take() {
        std::lock_guard lock(m);
        T t = items.back();
        items.pop_back();
        return t;
    }
    void give(T t) {
        std::lock_guard lock(m);
        items.push_back(t);
    }
};
// Connections opened and closed by main; between take and give each one belongs to a single
// thread.
FreeList<sqlite3*> g_sqlite;
// Holds mere tokens, the address of the list itself, which are passed around but never
// dereferenced.
FreeList<void*> g_plain;

void BM_SQLiteFreeListQuery(benchmark::State& state) {
    for (auto _ : state) {
        sqlite3* db = g_sqlite.take();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT x FROM one", -1, &st, nullptr);
        int v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        benchmark::DoNotOptimize(v);
        // Ends the read before the connection goes back, so the next thread gets it without an
        // open statement.
        sqlite3_finalize(st);
        g_sqlite.give(db);
    }
}
BENCHMARK(BM_SQLiteFreeListQuery)->Threads(kThreads)->UseRealTime();

void BM_PoolGetRelease(benchmark::State& state) {
    for (auto _ : state) {
        // The same get and release as in BM_PoolQuery without a query between them, which isolates
        // the cost of the pool itself.
        kv::Connection* c = g_pool->getConnection();
        benchmark::DoNotOptimize(c);
        g_pool->releaseConnection(c);
    }
}
BENCHMARK(BM_PoolGetRelease)->Threads(kThreads)->UseRealTime();

void BM_FreeListGetRelease(benchmark::State& state) {
    for (auto _ : state) {
        void* p = g_plain.take();
        benchmark::DoNotOptimize(p);
        g_plain.give(p);
    }
}
BENCHMARK(BM_FreeListGetRelease)->Threads(kThreads)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Only the function's name is kept. The full name also has parts for real time and the
            // thread count, and the lookups in main would then have to spell them out.
            std::string name = r.run_name.function_name;
            // A median takes precedence over single runs: once one is stored, later iteration runs
            // no longer overwrite it.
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
    // Threaded mode, because 16 threads create or fetch connections through this one environment.
    g_env = kv::Environment::createEnvironment(kv::Environment::MODE_THREADED);
    g_pool = g_env->createStatelessConnectionPool("", "", g_db, kThreads, kThreads, 1);
    // The connections are opened here, ahead of the runs, so the free list benchmark pays for the
    // query and the lock but not for opening.
    for (int i = 0; i < kThreads; ++i) {
        sqlite3* db = nullptr;
        sqlite3_open(g_db.c_str(), &db);
        g_sqlite.items.push_back(db);
        g_plain.items.push_back(&g_plain);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b) {
        auto x = reporter.times.find(a), y = reporter.times.find(b);
        if (x != reporter.times.end() && y != reporter.times.end() && y->second > 0)
            std::printf("ratio %s / %s: %.2f\n", a, b, x->second / y->second);
    };
    // The slower way is the numerator here, so a value of 5 means that a direct connection takes
    // five times as long per request as the pool.
    ratio("BM_DirectQuery", "BM_PoolQuery");
    ratio("BM_PoolQuery", "BM_SQLiteFreeListQuery");
    ratio("BM_PoolGetRelease", "BM_FreeListGetRelease");
    // No benchmark here sets a unit, so both times are in nanoseconds and can be subtracted as
    // they are: 300 against 120 prints 180 ns.
    auto p = reporter.times.find("BM_PoolGetRelease"), f = reporter.times.find("BM_FreeListGetRelease");
    if (p != reporter.times.end() && f != reporter.times.end())
        std::printf("pool overhead per get/release over the free list: %.0f ns\n", p->second - f->second);
    // The pool ends before the environment that made it, and all connections are closed before the
    // files are removed.
    g_env->terminateStatelessConnectionPool(g_pool);
    kv::Environment::terminateEnvironment(g_env);
    for (sqlite3* db : g_sqlite.items) sqlite3_close(db);
    std::string dir = g_db.substr(0, g_db.rfind('/'));
    std::remove(g_db.c_str());
    std::remove((g_db + "-wal").c_str());
    std::remove((g_db + "-shm").c_str());
    rmdir(dir.c_str());
    benchmark::Shutdown();
    return 0;
}
