// connect_bench - opens and closes a connection (createConnection, then
// terminateConnection) as a user whose password hash has nuvadmin's
// default cost, and as one made with --cost=min, against opening and
// closing the same database file through SQLite's own C interface, and
// prints each ratio to SQLite's open.
#include "bench_support.h"

#include <kestiv/vesk/vesk.h>

#include <sqlite3.h>

#include <string>

namespace kv = kestiv::vesk;

namespace {

std::string g_db;
const char* const kPassword = "bench-password";

void openSqlite(benchmark::State& state) {
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_close(db);
    }
}

void openLibrary(benchmark::State& state, const char* user) {
    kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
    for (auto _ : state) env->terminateConnection(env->createConnection(user, kPassword, g_db));
    kv::Environment::terminateEnvironment(env);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_db = kvbench::tempFolder("kv_connect_bench_") + "/connect.db";
    // The default cost first: it is the one nuvadmin uses without --cost.
    kvbench::createUser(g_db, "interactive", kPassword, "interactive");
    kvbench::createUser(g_db, "minimum", kPassword, "min");
    kvbench::add("connect/sqlite", openSqlite)->Unit(benchmark::kMicrosecond)->UseRealTime();
    kvbench::add("connect/kesvesk-default-cost",
                                 [](benchmark::State& s) { openLibrary(s, "interactive"); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    kvbench::add("connect/kesvesk-min-cost", [](benchmark::State& s) { openLibrary(s, "minimum"); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"connect/kesvesk-default-cost", "connect/sqlite"},
                          {"connect/kesvesk-min-cost", "connect/sqlite"},
                          {"connect/kesvesk-default-cost", "connect/kesvesk-min-cost"}});
    benchmark::Shutdown();
    return 0;
}
