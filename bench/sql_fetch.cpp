// The client's fetch path against SQLite's own loop: 1,000,000 rows of
// (integer, text, number) read into buffers, once through the client's
// entry points (array fetch of 100 rows, as the result sets of the library
// do) and once with sqlite3_step / sqlite3_column_*.
#include <nuv/nuv.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kRows = 1000000;
constexpr int kBatch = 100;

std::string dbPath() {
    static std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / ("nuv_bench_fetch_" + std::to_string(getpid()) + ".db")).string();
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t (id INTEGER, name VARCHAR2(30), val NUMBER TEXT)", nullptr,
                     nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?1, ?2, ?3)", -1, &ins, nullptr);
        char name[32], val[32];
        for (int i = 0; i < kRows; ++i) {
            std::snprintf(name, sizeof name, "name-%d", i);
            std::snprintf(val, sizeof val, "%d.%02d", i, i % 100);
            sqlite3_bind_int64(ins, 1, i);
            sqlite3_bind_text(ins, 2, name, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, val, -1, SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::atexit([] { std::filesystem::remove(dbPath()); });
        return p;
    }();
    return path;
}

const char* kQuery = "SELECT id, name, val FROM t";

void BM_SqliteLoop(benchmark::State& state) {
    // Opened as the client opens its sessions: one thread per connection.
    sqlite3* db = nullptr;
    sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    char name[kBatch][30];
    char val[kBatch][40];
    long long ids[kBatch];
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kQuery, -1, &st, nullptr);
        int r = 0;
        long rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ids[r] = sqlite3_column_int64(st, 0);
            int n = sqlite3_column_bytes(st, 1);
            std::memcpy(name[r], sqlite3_column_text(st, 1), static_cast<std::size_t>(n < 30 ? n : 30));
            n = sqlite3_column_bytes(st, 2);
            std::memcpy(val[r], sqlite3_column_text(st, 2), static_cast<std::size_t>(n < 40 ? n : 40));
            r = (r + 1) % kBatch;
            ++rows;
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(ids);
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(val);
        if (rows != kRows) state.SkipWithError("wrong row count");
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

struct Client {
    void* lib = nullptr;
    decltype(&NUVEnvCreate) envCreate;
    decltype(&NUVHandleAlloc) handleAlloc;
    decltype(&NUVHandleFree) handleFree;
    decltype(&NUVSessionGet) sessionGet;
    decltype(&NUVSessionRelease) sessionRelease;
    decltype(&NUVStmtPrepare) prepare;
    decltype(&NUVStmtExecute) execute;
    decltype(&NUVDefineByPos2) define;
    decltype(&NUVStmtFetch) fetch;
    decltype(&NUVAttrGet) attrGet;
    bool load() {
        std::filesystem::path dir = std::filesystem::canonical("/proc/self/exe").parent_path();
        lib = dlopen((dir / "libkesnuv21.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        auto sym = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        return sym(envCreate, "NUVEnvCreate") && sym(handleAlloc, "NUVHandleAlloc") &&
               sym(handleFree, "NUVHandleFree") && sym(sessionGet, "NUVSessionGet") &&
               sym(sessionRelease, "NUVSessionRelease") && sym(prepare, "NUVStmtPrepare") &&
               sym(execute, "NUVStmtExecute") && sym(define, "NUVDefineByPos2") && sym(fetch, "NUVStmtFetch") &&
               sym(attrGet, "NUVAttrGet");
    }
};

// Defines as the library's result sets make them from the describe:
// INTEGER and NUMBER as number bytes (22), VARCHAR2(30) as text.
void BM_ClientFetch(benchmark::State& state) {
    static Client c;
    if (!c.lib && !c.load()) {
        state.SkipWithError("cannot load the client");
        return;
    }
    NUVEnv* env = nullptr;
    NUVError* err = nullptr;
    NUVSvcCtx* svc = nullptr;
    c.envCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    c.handleAlloc(env, reinterpret_cast<void**>(&err), NUV_HTYPE_ERROR, 0, nullptr);
    std::string p = dbPath();
    NUVSession* auth = nullptr;
    c.handleAlloc(env, reinterpret_cast<void**>(&auth), NUV_HTYPE_SESSION, 0, nullptr);
    if (c.sessionGet(env, err, &svc, auth, reinterpret_cast<const ntext*>(p.c_str()), static_cast<ub4>(p.size()),
                     nullptr, 0, nullptr, nullptr, nullptr, 0x10) != 0) {
        state.SkipWithError("no session");
        return;
    }
    static ub1 ids[kBatch][22];
    static char names[kBatch][30];
    static ub1 vals[kBatch][22];
    static sb2 ind[3][kBatch];
    static ub4 len[3][kBatch];
    static ub2 rc[3][kBatch];
    for (auto _ : state) {
        NUVStmt* s = nullptr;
        c.handleAlloc(env, reinterpret_cast<void**>(&s), NUV_HTYPE_STMT, 0, nullptr);
        c.prepare(s, err, reinterpret_cast<const ntext*>(kQuery), static_cast<ub4>(std::strlen(kQuery)), 1, 0);
        c.execute(svc, s, err, 0, 0, nullptr, nullptr, 0);
        NUVDefine* d = nullptr;
        c.define(s, &d, err, 1, ids, 22, 2, ind[0], len[0], rc[0], 0);
        c.define(s, &d, err, 2, names, 30, 1, ind[1], len[1], rc[1], 0);
        c.define(s, &d, err, 3, vals, 22, 2, ind[2], len[2], rc[2], 0);
        long rows = 0;
        for (;;) {
            sword st = c.fetch(s, err, kBatch, 2, 0);
            ub4 got = 0;
            c.attrGet(s, NUV_HTYPE_STMT, &got, nullptr, 197, err);
            rows += got;
            if (st != 0) break;
        }
        benchmark::DoNotOptimize(ids);
        benchmark::DoNotOptimize(names);
        benchmark::DoNotOptimize(vals);
        c.handleFree(s, NUV_HTYPE_STMT);
        if (rows != kRows) state.SkipWithError("wrong row count");
    }
    c.sessionRelease(svc, err, nullptr, 0, 1);
    c.handleFree(env, NUV_HTYPE_ENV);
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_SqliteLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientFetch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
