// fetch_bench - reads 1,000,000 rows of (integer, 20-character text,
// double) through ResultSet::next with prefetch 1 and 100, and through
// SQLite's own C interface on the same database file, in the same run, and
// prints the ratio of each library loop to SQLite's (the medians when run
// with --benchmark_repetitions).
//
// Every loop reads all three columns of every row into native values (the
// text into a std::string), so that each does the work an application does.
#include <kestiv/vesk/vesk.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace kv = kestiv::vesk;

namespace {

constexpr int kRows = 1000000;
std::string g_db;

void makeDatabase() {
    char dir[] = "/tmp/kv_fetch_bench_XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_db = std::string(dir) + "/fetch.db";
    sqlite3* db = nullptr;
    if (sqlite3_open(g_db.c_str(), &db) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "CREATE TABLE f(i INTEGER, s VARCHAR(20), d BINARY_DOUBLE)", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO f VALUES (?, ?, ?)", -1, &ins, nullptr);
    char text[21];
    for (int k = 0; k < kRows; ++k) {
        std::snprintf(text, sizeof text, "text-%015d", k);
        sqlite3_bind_int(ins, 1, k);
        sqlite3_bind_text(ins, 2, text, 20, SQLITE_STATIC);
        sqlite3_bind_double(ins, 3, k * 0.5);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_ResultSet(benchmark::State& state) {
    kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
    kv::Connection* conn = env->createConnection("", "", g_db);
    kv::Statement* stmt = conn->createStatement("SELECT i, s, d FROM f");
    stmt->setPrefetchRowCount(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        kv::ResultSet* rs = stmt->executeQuery();
        long long sum = 0;
        double dsum = 0;
        std::size_t chars = 0;
        int rows = 0;
        while (rs->next() == kv::ResultSet::ROW_READY) {
            sum += rs->getInt(1);
            std::string s = rs->getString(2);
            chars += s.size();
            dsum += rs->getDouble(3);
            ++rows;
        }
        stmt->closeResultSet(rs);
        if (rows != kRows) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dsum);
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    conn->terminateStatement(stmt);
    env->terminateConnection(conn);
    kv::Environment::terminateEnvironment(env);
}
BENCHMARK(BM_ResultSet)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_SQLite(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT i, s, d FROM f", -1, &st, nullptr);
    for (auto _ : state) {
        long long sum = 0;
        double dsum = 0;
        std::size_t chars = 0;
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            sum += sqlite3_column_int(st, 0);
            const unsigned char* t = sqlite3_column_text(st, 1);
            std::string s(reinterpret_cast<const char*>(t),
                          static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
            chars += s.size();
            dsum += sqlite3_column_double(st, 2);
            ++rows;
        }
        sqlite3_reset(st);
        if (rows != kRows) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dsum);
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_SQLite)->Unit(benchmark::kMillisecond);

// Keeps the real time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // A single run, or the median of repetitions when there are some.
        for (const Run& r : runs) {
            const std::string name = r.run_name.str();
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
    auto sqlite = reporter.times.find("BM_SQLite");
    if (sqlite != reporter.times.end() && sqlite->second > 0) {
        for (const char* name : {"BM_ResultSet/1", "BM_ResultSet/100"}) {
            auto it = reporter.times.find(name);
            if (it != reporter.times.end())
                std::printf("ratio %s / BM_SQLite: %.2f\n", name, it->second / sqlite->second);
        }
    }
    std::string dir = g_db.substr(0, g_db.rfind('/'));
    std::remove(g_db.c_str());
    std::remove((g_db + "-wal").c_str());
    std::remove((g_db + "-shm").c_str());
    rmdir(dir.c_str());
    benchmark::Shutdown();
    return 0;
}
