// collection_bench - whole vectors of 100,000 integers, in one run:
//
//   BM_InsertFromTable  binds the vector once as a collection and inserts
//                       it with INSERT INTO t SELECT COLUMN_VALUE FROM TABLE(:1)
//   BM_ArrayInsert      the same rows with executeArrayUpdate
//   BM_SqliteInsert     the same rows with SQLite's own prepared-statement
//                       loop (bind, step, reset) in one transaction
//   BM_ReadCollection   reads a stored collection of 100,000 numbers into a
//                       std::vector<int> with getVector over a result set
//   BM_FetchRows        fetches the same numbers as rows with getInt
//
// and prints the ratios against SQLite's loop and collection/rows.
#include <kestiv/vesk/vesk.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace kv = kestiv::vesk;

namespace {

// Times three ways of writing the same integers to table t and two ways of reading them back, then
// prints how the times compare. setUp builds one database file and leaves its connection in
// globals that the library loops share, while the plain SQLite loop opens the same file by itself.
// Each write loop empties t inside the timed part, so rows left by an earlier loop do not matter.
// The reporter collects one time per loop and prints the ratios once all have run.
constexpr int kRows = 100000;
std::string g_db;
kv::Environment* g_env = nullptr;
kv::Connection* g_conn = nullptr;
std::vector<int> g_values;

// Executes one statement that returns nothing of interest. It does not commit, so callers that
// change data do that themselves.
void run(const std::string& sql) {
    kv::Statement* s = g_conn->createStatement(sql);
    s->execute();
    g_conn->terminateStatement(s);
}

void setUp() {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array rather than
    // a pointer to a literal.
    char dir[] = "/tmp/kv_collection_bench_XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_db = std::string(dir) + "/coll.db";
    // Leaves a zero-length file, which SQLite accepts as an empty database.
    if (FILE* f = std::fopen(g_db.c_str(), "wb")) std::fclose(f);
    g_env = kv::Environment::createEnvironment(kv::Environment::OBJECT);
    g_conn = g_env->createConnection("", "", g_db);
    run("CREATE TYPE ints_t AS TABLE OF NUMBER");
    run("CREATE TABLE t (x INTEGER)");
    run("CREATE TABLE bag (c ints_t)");
    run("CREATE TABLE nums (x INTEGER)");
    g_values.resize(kRows);
    // Gives -3, 4, 11 and so on up to 99,999 * 7 - 3 = 699,990, which fits an int.
    for (int i = 0; i < kRows; ++i) g_values[i] = i * 7 - 3;
    kv::Statement* s = g_conn->createStatement("INSERT INTO bag VALUES (:1)");
    kv::setVector(s, 1, g_values, "INTS_T");
    s->executeUpdate();
    g_conn->terminateStatement(s);
    // Unpacks the single stored collection into one row per element, so both read loops work on
    // the same 100,000 numbers.
    run("INSERT INTO nums SELECT column_value FROM TABLE(c) JOIN bag");
    // Ends the set-up transaction; otherwise its lock on the file would block the separate SQLite
    // connection.
    g_conn->commit();
}

void BM_InsertFromTable(benchmark::State& state) {
    for (auto _ : state) {
        run("DELETE FROM t");
        kv::Statement* s = g_conn->createStatement("INSERT INTO t SELECT column_value FROM TABLE(:1)");
        kv::setVector(s, 1, g_values, "INTS_T");
        // The update count must equal the number of elements, so a partial insert stops the
        // program instead of giving a flattering time.
        if (s->executeUpdate() != kRows) std::abort();
        g_conn->terminateStatement(s);
        g_conn->commit();
    }
}

void BM_ArrayInsert(benchmark::State& state) {
    for (auto _ : state) {
        run("DELETE FROM t");
        kv::Statement* s = g_conn->createStatement("INSERT INTO t VALUES (:1)");
        // One indicator and one length per row. The statement is given pointers to them, so they
        // have to outlive executeArrayUpdate.
        std::vector<short> ind(kRows, 0);
        std::vector<unsigned short> len(kRows, sizeof(int));
        // The rows are read straight from g_values, one every sizeof(int) bytes, with no call per
        // row.
        s->setDataBuffer(1, g_values.data(), kv::TYPE_INT, sizeof(int), len.data(), ind.data(), nullptr);
        s->executeArrayUpdate(kRows);
        g_conn->terminateStatement(s);
        // Also releases the write lock before another connection, such as the one in
        // BM_SqliteInsert, writes to the file.
        g_conn->commit();
    }
}

void BM_SqliteInsert(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(g_db.c_str(), &db);
    for (auto _ : state) {
        // The delete and all the inserts share one transaction, so each iteration pays for a
        // single commit.
        sqlite3_exec(db, "BEGIN; DELETE FROM t;", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?1)", -1, &st, nullptr);
        for (int v : g_values) {
            sqlite3_bind_int(st, 1, v);
            if (sqlite3_step(st) != SQLITE_DONE) std::abort();
            // SQLite refuses to bind to a statement that has been stepped and not reset, so this
            // must come before the next value.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

void BM_ReadCollection(benchmark::State& state) {
    std::vector<int> out;
    for (auto _ : state) {
        kv::Statement* s = g_conn->createStatement("SELECT c FROM bag");
        kv::ResultSet* rs = s->executeQuery();
        // bag holds exactly one row, so a single step reaches the collection.
        rs->next();
        kv::getVector(rs, 1, out);
        if (out.size() != static_cast<std::size_t>(kRows)) std::abort();
        s->closeResultSet(rs);
        g_conn->terminateStatement(s);
    }
}

void BM_FetchRows(benchmark::State& state) {
    std::vector<int> out;
    for (auto _ : state) {
        // Clearing keeps the capacity but drops the old values; without it the second iteration
        // would end with 200,000 elements and abort.
        out.clear();
        kv::Statement* s = g_conn->createStatement("SELECT x FROM nums");
        s->setPrefetchRowCount(100);
        kv::ResultSet* rs = s->executeQuery();
        while (rs->next() == kv::ResultSet::ROW_READY) out.push_back(rs->getInt(1));
        if (out.size() != static_cast<std::size_t>(kRows)) std::abort();
        s->closeResultSet(rs);
        g_conn->terminateStatement(s);
    }
}

// All five loops use the same unit because the reporter divides the adjusted times as plain
// numbers.
BENCHMARK(BM_InsertFromTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCollection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchRows)->Unit(benchmark::kMillisecond);

class Ratios : public benchmark::ConsoleReporter {
public:
    // Later entries overwrite earlier ones under the same name. With repetitions the median is
    // reported after the single runs, so it is the value that stays.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    // Runs after the last benchmark, when both sides of a pair can be known. A pair is skipped if
    // a filter left one out; times of 30 and 20 ms print 1.50, meaning the first loop is slower.
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ratio = [&](const char* a, const char* b) {
            if (times_.count(a) && times_.count(b) && times_[b] > 0)
                std::printf("%s / %s = %.2f\n", a, b, times_[a] / times_[b]);
        };
        ratio("BM_InsertFromTable", "BM_SqliteInsert");
        ratio("BM_ArrayInsert", "BM_SqliteInsert");
        ratio("BM_InsertFromTable", "BM_ArrayInsert");
        ratio("BM_ReadCollection", "BM_FetchRows");
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Comes before the run because the loops use the globals it fills, and outside any timed loop.
    setUp();
    Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The connection was made by this environment, so it is closed first.
    g_env->terminateConnection(g_conn);
    kv::Environment::terminateEnvironment(g_env);
    return 0;
}
