// Large objects through a LOB stream against SQLite's own incremental blob
// I/O, per byte: a BLOB written and read back in 1 MiB pieces through the
// library (2 GiB by default; KV_LOB_BENCH_MIB sets another size) and a
// 512 MiB blob written and read with sqlite3_blob_write / sqlite3_blob_read
// in the same run.  Also: the peak memory growth of the library's run, and
// the time of appending 1 KiB to a 1 GiB LOB and of reading 1 KiB at its
// middle.
#include <kestiv/vesk/vesk.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kv = kestiv::vesk;

namespace {

// Both the transfer size and the unit of all counts here: 1 << 20 is 1,048,576 bytes, so a number
// of pieces is also a number of MiB.
constexpr std::size_t kPiece = 1 << 20;
// Replaced in main from the environment before any benchmark runs; BM_LobStream uses it directly
// as its piece count.
std::size_t g_libMiB = 2048;
// Stays well under 2 GiB because sqlite3_blob_write and sqlite3_blob_read take their offset as an
// int: the last piece starts at 511 * 1,048,576 = 535,822,336.
constexpr std::size_t kSqliteMiB = 512;
std::string g_dir;

// The resident-set peak and size of the process, in KiB.
long statusKiB(const char* key) {
    // Finds the line that begins with key (rfind at position 0 is a prefix test) and parses what
    // follows; atol skips the padding and stops before " kB". Gives -1 when no line matches.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Marks one byte in every 64 with a value derived from the piece number, which costs little next
// to the I/O being timed. Piece 2 at offset 128 gets 2 * 31 + 2 = 64. The bytes between keep their
// value, so a buffer that started zeroed can be refilled for any piece and compared whole.
void fill(std::vector<char>& buf, std::size_t piece) {
    for (std::size_t i = 0; i < buf.size(); i += 64) buf[i] = static_cast<char>(piece * 31 + i / 64);
}

// Owns an environment and one connection through raw pointers and ends both in its destructor, so
// an instance must not be copied.
struct Db {
    kv::Environment* env;
    kv::Connection* conn;
    explicit Db(const std::string& file) {
        // A database without users, made by SQLite.
        sqlite3* h = nullptr;
        sqlite3_open(file.c_str(), &h);
        sqlite3_close(h);
        env = kv::Environment::createEnvironment();
        conn = env->createConnection("", "", file);
    }
    ~Db() {
        // The connection goes first, since it was created from the environment.
        env->terminateConnection(conn);
        kv::Environment::terminateEnvironment(env);
    }
    // Runs one statement without committing; the callers commit on conn when their work is
    // complete.
    void run(const std::string& sql) {
        kv::Statement* s = conn->createStatement(sql);
        s->execute();
        conn->terminateStatement(s);
    }
    // Returns the locator by value after the result set and the statement are closed; callers keep
    // using it on the same connection. The row with this id must already exist.
    kv::Blob lob(int id) {
        kv::Statement* s = conn->createStatement("SELECT b FROM t WHERE id = " + std::to_string(id) + " FOR UPDATE");
        kv::ResultSet* rs = s->executeQuery();
        rs->next();
        kv::Blob b = rs->getBlob(1);
        s->closeResultSet(rs);
        conn->terminateStatement(s);
        return b;
    }
};

// Written by BM_LobStream at the end of an iteration and printed by main after all runs.
double g_peakGrowthMiB = 0;

void BM_LobStream(benchmark::State& state) {
    const std::string file = g_dir + "/lob.db";
    const std::size_t pieces = g_libMiB;
    std::vector<char> buf(kPiece), back(kPiece);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        // Lives for one iteration. Its destructor runs after the last ResumeTiming, so ending the
        // connection is timed, as sqlite3_close is in BM_SqliteBlobIO.
        Db db(file);
        db.run("CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB)");
        db.run("INSERT INTO t VALUES (1, EMPTY_BLOB())");
        kv::Blob b = db.lob(1);
        // Taken after buf and back have been allocated and zeroed, so these 2 MiB belong to the
        // baseline and not to the growth.
        const long rssBefore = statusKiB("VmRSS:");
        state.ResumeTiming();
        kv::Stream* w = b.getStream(1, 0);
        for (std::size_t p = 0; p < pieces; ++p) {
            fill(buf, p);
            // The final piece goes through writeLastBuffer, which ends the write; with 2048 pieces
            // that is p = 2047.
            if (p + 1 < pieces) w->writeBuffer(buf.data(), kPiece);
            else w->writeLastBuffer(buf.data(), kPiece);
        }
        b.closeStream(w);
        // The commit is inside the timed span, like the COMMIT of the SQLite run.
        db.conn->commit();
        kv::Stream* r = b.getStream(1, 0);
        // p counts the pieces verified so far, at the bytes already gathered in back for the
        // current one.
        std::size_t p = 0, at = 0;
        int n;
        bool ok = true;
        // A read may return less than asked, so pieces are assembled before they are compared:
        // after 300,000 bytes the next call asks for the remaining 748,576. A LOB that ends early
        // leaves p below pieces, which is reported after the loop.
        while ((n = r->readBuffer(back.data() + at, static_cast<unsigned>(kPiece - at))) > 0) {
            at += static_cast<std::size_t>(n);
            if (at == kPiece) {
                fill(buf, p++);
                ok = ok && std::memcmp(buf.data(), back.data(), kPiece) == 0;
                at = 0;
            }
        }
        b.closeStream(r);
        state.PauseTiming();
        // VmHWM is the peak of the whole process life, not of this loop. The figure holds because
        // main registers this benchmark ahead of the others.
        const long peak = statusKiB("VmHWM:");
        g_peakGrowthMiB = (peak - rssBefore) / 1024.0;
        if (!ok || p != pieces) state.SkipWithError("the LOB read back differs");
        state.ResumeTiming();
    }
    // Times 2 because each byte is written once and read once: 2048 pieces count as 4 GiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pieces * kPiece * 2));
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-shm");
}

void BM_SqliteBlobIO(benchmark::State& state) {
    const std::string file = g_dir + "/sqlite.db";
    const std::size_t pieces = kSqliteMiB;
    std::vector<char> buf(kPiece), back(kPiece);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        // As the client opens its files.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB)", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (1, ?1)", -1, &ins, nullptr);
        // Incremental blob I/O can overwrite bytes but not change a blob's length, so the row is
        // inserted with its full 536,870,912 zero bytes first.
        sqlite3_bind_zeroblob64(ins, 1, pieces * kPiece);
        sqlite3_step(ins);
        sqlite3_finalize(ins);
        sqlite3_blob* blob = nullptr;
        // The first 1 is the rowid, which equals id because id is an INTEGER PRIMARY KEY; the
        // second opens the blob for writing. The later open passes 0 to read only.
        sqlite3_blob_open(db, "main", "t", "b", 1, 1, &blob);
        for (std::size_t p = 0; p < pieces; ++p) {
            fill(buf, p);
            sqlite3_blob_write(blob, buf.data(), static_cast<int>(kPiece), static_cast<int>(p * kPiece));
        }
        sqlite3_blob_close(blob);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_blob_open(db, "main", "t", "b", 1, 0, &blob);
        bool ok = true;
        for (std::size_t p = 0; p < pieces; ++p) {
            sqlite3_blob_read(blob, back.data(), static_cast<int>(kPiece), static_cast<int>(p * kPiece));
            fill(buf, p);
            ok = ok && std::memcmp(buf.data(), back.data(), kPiece) == 0;
        }
        sqlite3_blob_close(blob);
        sqlite3_close(db);
        if (!ok) state.SkipWithError("the blob read back differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pieces * kPiece * 2));
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-shm");
}

// Appending 1 KiB to a 1 GiB LOB and reading 1 KiB at its middle: only the
// chunks concerned are touched.
struct Large {
    // Declared before b, so the connection exists before the locator is assigned and is destroyed
    // after it.
    Db db;
    kv::Blob b;
    Large() : db(g_dir + "/large.db") {
        db.run("CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB)");
        db.run("INSERT INTO t VALUES (1, EMPTY_BLOB())");
        b = db.lob(1);
        std::vector<char> buf(kPiece, 'g');
        kv::Stream* w = b.getStream(1, 0);
        for (int p = 0; p < 1024; ++p) w->writeBuffer(buf.data(), kPiece);
        // The loop has already written 1024 pieces, exactly 1 GiB; a last buffer of length 0 ends
        // the stream without adding to it.
        w->writeLastBuffer(buf.data(), 0);
        b.closeStream(w);
        db.conn->commit();
    }
};
Large& large() {
    // Built on first use, ahead of the caller's timed loop, and then shared by both benchmarks.
    // The library may call a benchmark function several times, and the static keeps the 1 GiB from
    // being written again. It is not deleted, so its connection stays open until the process ends.
    static Large* l = new Large;
    return *l;
}

void BM_Append1KiBTo1GiB(benchmark::State& state) {
    Large& l = large();
    std::vector<unsigned char> kib(1024, 'a');
    for (auto _ : state) {
        // Offsets count from 1, so length() + 1 is the first byte past the end: 1,073,741,825 for
        // the first append. The length() call is part of the measured time.
        l.b.write(1024, kib.data(), 1024, l.b.length() + 1);
    }
    // All appends of a run share one transaction, and its commit is not timed.
    l.db.conn->commit();
}

void BM_Read1KiBAtTheMiddleOf1GiB(benchmark::State& state) {
    Large& l = large();
    std::vector<unsigned char> kib(1024);
    // Half of 1 GiB plus 77, that is 536,870,989, far enough from the end for a full 1 KiB read.
    const unsigned middle = (1u << 29) + 77;
    for (auto _ : state) benchmark::DoNotOptimize(l.b.read(1024, kib.data(), 1024, middle));
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                times[r.run_name.str()] = r.GetAdjustedRealTime();
                // Accumulated time is in seconds whatever unit the benchmark displays, so main can
                // turn it into time per byte without knowing that unit.
                seconds[r.run_name.str()] = r.real_accumulated_time / static_cast<double>(r.iterations);
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times, seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (const char* m = std::getenv("KV_LOB_BENCH_MIB")) g_libMiB = std::strtoul(m, nullptr, 10);
    char dir[] = "/tmp/kv_lob_bench_XXXXXX";
    // mkdtemp replaces the X characters in place, which is why dir is a writable array and not a
    // pointer to a literal.
    if (!mkdtemp(dir)) return 1;
    g_dir = dir;
    // Iterations(1) and UseRealTime() become part of the run's name; changing either means
    // changing the names looked up below.
    benchmark::RegisterBenchmark("BM_LobStream", BM_LobStream)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_SqliteBlobIO", BM_SqliteBlobIO)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    // A fixed count bounds the growth of the shared LOB to 200 KiB per run.
    benchmark::RegisterBenchmark("BM_Append1KiBTo1GiB", BM_Append1KiBTo1GiB)->Iterations(200)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Read1KiBAtTheMiddleOf1GiB", BM_Read1KiBAtTheMiddleOf1GiB)->Unit(benchmark::kMicrosecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto lib = reporter.seconds.find("BM_LobStream/iterations:1/real_time");
    auto ref = reporter.seconds.find("BM_SqliteBlobIO/iterations:1/real_time");
    // With a benchmark filter either run may be absent, and then no summary is printed.
    if (lib != reporter.seconds.end() && ref != reporter.seconds.end() && ref->second > 0) {
        // Seconds per byte over both directions: 8 s for 2048 MiB is 8 / 4,294,967,296, about 1.86
        // ns. Dividing by each run's own size makes runs of different lengths comparable.
        double libPerByte = lib->second / (2.0 * g_libMiB * kPiece);
        double refPerByte = ref->second / (2.0 * kSqliteMiB * kPiece);
        std::printf("LOB stream %zu MiB: %.3f ns/byte; SQLite blob I/O %zu MiB: %.3f ns/byte; ratio %.2f\n", g_libMiB,
                    libPerByte * 1e9, kSqliteMiB, refPerByte * 1e9, libPerByte / refPerByte);
        std::printf("peak memory growth of the LOB stream run: %.1f MiB\n", g_peakGrowthMiB);
    }
    std::filesystem::remove_all(g_dir);
    benchmark::Shutdown();
    return 0;
}
