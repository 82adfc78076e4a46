// insert_bench - inserts 100,000 rows of (integer, 20-character text,
// double) in executions of 1,000 rows and commits, through the library's
// array execution, through the peers that are built in (Debian's
// libsoci-dev with vectors of 1,000, libsqlitecpp-dev one row per step),
// and through SQLite's own C interface (one prepared statement, bound and
// stepped per row, in one transaction), each into its own table of one
// database file made by nuvadmin, and prints each ratio to SQLite's loop.
// The table is emptied between iterations, outside the timing.
// KV_BENCH_ROWS sets the row count (default 100,000).
#include "bench_rows.h"
#include "bench_support.h"

#include <string>
#include <vector>

namespace kv = kestiv::vesk;

namespace {

constexpr unsigned kBatch = 1000;
int g_rows = 0;
std::string g_db;
const char* const kUser = "bench";
const char* const kPassword = "bench-password";
const char* const kLoops[] = {"sqlite", "kesvesk", "peer_libsqlitecpp", "peer_libsoci"};

std::vector<std::string> g_texts;

void makeDatabase() {
    g_db = kvbench::tempFolder("kv_insert_bench_") + "/insert.db";
    kvbench::createUser(g_db, kUser, kPassword, "min");
    kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
    kv::Connection* conn = env->createConnection(kUser, kPassword, g_db);
    for (const char* t : kLoops) {
        kv::Statement* c = conn->createStatement(std::string("CREATE TABLE ") + t +
                                                 "(i INTEGER, s VARCHAR(20), d BINARY_DOUBLE)");
        c->executeUpdate();
        conn->terminateStatement(c);
    }
    conn->commit();
    env->terminateConnection(conn);
    kv::Environment::terminateEnvironment(env);
    g_texts = kvbench::rowTexts(g_rows);
}

// Empties table through SQLite, outside the timed part.
void empty(benchmark::State& state, const char* table) {
    state.PauseTiming();
    sqlite3* db = nullptr;
    sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, (std::string("DELETE FROM ") + table).c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    state.ResumeTiming();
}

void insertSqlite(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO sqlite VALUES (?, ?, ?)", -1, &ins, nullptr);
        for (int k = 0; k < g_rows; ++k) {
            sqlite3_bind_int(ins, 1, k);
            sqlite3_bind_text(ins, 2, g_texts[k].data(), static_cast<int>(g_texts[k].size()), SQLITE_STATIC);
            sqlite3_bind_double(ins, 3, k * 0.5);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        empty(state, "sqlite");
    }
    sqlite3_close(db);
}

void insertLibrary(benchmark::State& state) {
    kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
    kv::Connection* conn = env->createConnection(kUser, kPassword, g_db);
    for (auto _ : state) {
        kvbench::insertRows(conn, "kesvesk", g_texts, kBatch);
        conn->commit();
        empty(state, "kesvesk");
    }
    env->terminateConnection(conn);
    kv::Environment::terminateEnvironment(env);
}

#ifdef KV_BENCH_SQLITECPP
void insertSqliteCpp(benchmark::State& state) {
    SQLite::Database db(g_db, SQLite::OPEN_READWRITE);
    for (auto _ : state) {
        SQLite::Transaction tr(db);
        SQLite::Statement ins(db, "INSERT INTO peer_libsqlitecpp VALUES (?, ?, ?)");
        for (int k = 0; k < g_rows; ++k) {
            ins.bind(1, k);
            ins.bindNoCopy(2, g_texts[k]);
            ins.bind(3, k * 0.5);
            ins.exec();
            ins.reset();
        }
        tr.commit();
        empty(state, "peer_libsqlitecpp");
    }
}
#endif

#ifdef KV_BENCH_SOCI
void insertSoci(benchmark::State& state) {
    // The backend by name: its header wraps SQLite's in a namespace of its own.
    soci::session sql("sqlite3", "db=" + g_db);
    std::vector<int> ids(kBatch);
    std::vector<std::string> texts(kBatch);
    std::vector<double> ds(kBatch);
    for (auto _ : state) {
        soci::transaction tr(sql);
        for (int k = 0; k < g_rows; k += kBatch) {
            std::size_t n = std::min<std::size_t>(kBatch, static_cast<std::size_t>(g_rows - k));
            ids.resize(n);
            texts.resize(n);
            ds.resize(n);
            for (std::size_t r = 0; r < n; ++r) {
                ids[r] = k + static_cast<int>(r);
                texts[r] = g_texts[k + r];
                ds[r] = ids[r] * 0.5;
            }
            sql << "INSERT INTO peer_libsoci VALUES (:i, :s, :d)", soci::use(ids), soci::use(texts),
                soci::use(ds);
        }
        tr.commit();
        empty(state, "peer_libsoci");
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_rows = kvbench::rowCount(100000);
    makeDatabase();
    kvbench::RowLoops loops;
    loops.add("insert/sqlite", insertSqlite);
    loops.add("insert/kesvesk", insertLibrary);
#ifdef KV_BENCH_SQLITECPP
    loops.add("insert/peer-libsqlitecpp", insertSqliteCpp);
#endif
#ifdef KV_BENCH_SOCI
    loops.add("insert/peer-libsoci", insertSoci);
#endif
    loops.run();
    return 0;
}
