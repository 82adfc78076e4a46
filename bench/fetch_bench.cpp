// fetch_bench - reads every row of two tables of (number, 20-character
// text, double), one with an INTEGER and one with a NUMBER first column,
// through ResultSet::next with prefetch 1 and 100, through the peers that
// are built in (Debian's libsqlitecpp-dev and libsoci-dev), and through
// SQLite's own C interface, all on the same database file in the same run,
// and prints the ratio of each loop to SQLite's own.
//
// The database is made by nuvadmin and the tables are created and filled
// through the library, as an application would.  Every loop reads all three
// columns of every row into native values (the text into a std::string).
// KV_BENCH_ROWS sets the row count (default 1,000,000).
#include "bench_rows.h"
#include "bench_support.h"

#include <string>

namespace kv = kestiv::vesk;

namespace {

int g_rows = 0;
std::string g_db;
const char* const kTables[] = {"f", "n"};     // INTEGER, NUMBER first column
const char* const kKinds[] = {"INTEGER", "NUMBER"};
const char* const kUser = "bench";
const char* const kPassword = "bench-password";

std::string query(int table) { return std::string("SELECT i, s, d FROM ") + kTables[table]; }

void makeDatabase() {
    g_db = kvbench::tempFolder("kv_fetch_bench_") + "/fetch.db";
    kvbench::createUser(g_db, kUser, kPassword, "min");
    kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
    kv::Connection* conn = env->createConnection(kUser, kPassword, g_db);
    constexpr unsigned kBatch = 1000;
    const std::vector<std::string> texts = kvbench::rowTexts(g_rows);
    for (int t = 0; t < 2; ++t) {
        kv::Statement* c = conn->createStatement(std::string("CREATE TABLE ") + kTables[t] + "(i " +
                                                 kKinds[t] + ", s VARCHAR(20), d BINARY_DOUBLE)");
        c->executeUpdate();
        conn->terminateStatement(c);
        kvbench::insertRows(conn, kTables[t], texts, kBatch);
    }
    conn->commit();
    env->terminateConnection(conn);
    kv::Environment::terminateEnvironment(env);
}

void check(benchmark::State& state, int rows) {
    if (rows != g_rows) state.SkipWithError("wrong row count");
}

void fetchSqlite(benchmark::State& state, int table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, query(table).c_str(), -1, &st, nullptr);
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
        check(state, rows);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dsum);
        benchmark::DoNotOptimize(chars);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void fetchLibrary(benchmark::State& state, int table, unsigned prefetch) {
    kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
    kv::Connection* conn = env->createConnection(kUser, kPassword, g_db);
    kv::Statement* stmt = conn->createStatement(query(table));
    stmt->setPrefetchRowCount(prefetch);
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
        check(state, rows);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dsum);
        benchmark::DoNotOptimize(chars);
    }
    conn->terminateStatement(stmt);
    env->terminateConnection(conn);
    kv::Environment::terminateEnvironment(env);
}

#ifdef KV_BENCH_SQLITECPP
void fetchSqliteCpp(benchmark::State& state, int table) {
    SQLite::Database db(g_db, SQLite::OPEN_READONLY);
    SQLite::Statement q(db, query(table));
    for (auto _ : state) {
        long long sum = 0;
        double dsum = 0;
        std::size_t chars = 0;
        int rows = 0;
        while (q.executeStep()) {
            sum += q.getColumn(0).getInt();
            std::string s = q.getColumn(1).getString();
            chars += s.size();
            dsum += q.getColumn(2).getDouble();
            ++rows;
        }
        q.reset();
        check(state, rows);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dsum);
        benchmark::DoNotOptimize(chars);
    }
}
#endif

#ifdef KV_BENCH_SOCI
void fetchSoci(benchmark::State& state, int table) {
    // The backend by name: its header wraps SQLite's in a namespace of its own.
    soci::session sql("sqlite3", "db=" + g_db);
    for (auto _ : state) {
        long long sum = 0;
        double dsum = 0;
        std::size_t chars = 0;
        int rows = 0;
        int i = 0;
        std::string s;
        double d = 0;
        soci::statement st = (sql.prepare << query(table), soci::into(i), soci::into(s), soci::into(d));
        st.execute();
        while (st.fetch()) {
            sum += i;
            chars += s.size();
            dsum += d;
            ++rows;
        }
        check(state, rows);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dsum);
        benchmark::DoNotOptimize(chars);
    }
}
#endif

std::string name(const char* loop, int table) { return std::string("fetch/") + kKinds[table] + "/" + loop; }

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_rows = kvbench::rowCount(1000000);
    makeDatabase();
    kvbench::RowLoops loops;
    for (int t = 0; t < 2; ++t) {
        loops.reference();
        loops.add(name("sqlite", t), [t](benchmark::State& s) { fetchSqlite(s, t); });
        loops.add(name("kesvesk-prefetch100", t), [t](benchmark::State& s) { fetchLibrary(s, t, 100); });
        loops.add(name("kesvesk-prefetch1", t), [t](benchmark::State& s) { fetchLibrary(s, t, 1); });
#ifdef KV_BENCH_SQLITECPP
        loops.add(name("peer-libsqlitecpp", t), [t](benchmark::State& s) { fetchSqliteCpp(s, t); });
#endif
#ifdef KV_BENCH_SOCI
        loops.add(name("peer-libsoci", t), [t](benchmark::State& s) { fetchSoci(s, t); });
#endif
    }
    loops.run();
    return 0;
}
