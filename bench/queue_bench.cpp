// Queues against a plain table: 100,000 raw messages of 100 bytes go from a
// producer thread to a consumer thread, each on a connection of its own,
// both committing every 100 messages; once through the library's Producer
// and Consumer over the client's queues, once as INSERT and
// SELECT ... LIMIT 1 + DELETE on a plain table through SQLite's own C
// interface.  A third case measures the CPU time a consumer uses while it
// waits on an empty queue.
#include <kestiv/vesk/aq/aq.h>
#include <kestiv/vesk/vesk.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace kv = kestiv::vesk;
namespace aq = kestiv::vesk::aq;

// Has to be a multiple of kBatch: the plain producer always fills whole batches, so 150 messages
// would become 200 inserts. Here it makes 1000 batches.
constexpr int kMessages = 100000;
constexpr int kBatch = 100;
constexpr int kSize = 100;

// Only makes a name and clears leftovers; the file itself appears when it is first opened. The
// process id keeps two simultaneous runs apart. The suffix list must stay equal to the one in
// dropDb.
std::string freshDb(const char* tag) {
    std::string p = (std::filesystem::temp_directory_path() /
                     ("nuv_bench_queue_" + std::string(tag) + "_" + std::to_string(getpid()) + ".db"))
                        .string();
    for (const char* suffix : {"", "-wal", "-shm", "-claims", "-claims-wal", "-claims-shm"})
        std::filesystem::remove(p + suffix);
    return p;
}
void dropDb(const std::string& p) {
    for (const char* suffix : {"", "-wal", "-shm", "-claims", "-claims-wal", "-claims-shm"})
        std::filesystem::remove(p + suffix);
}

// Counts the CPU time of the calling thread, so start and end must both be read in the thread
// being measured. Time spent asleep or blocked does not add to it.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The same settings as the client's sessions: WAL, full synchronisation,
// a busy timeout, one thread per connection.
sqlite3* openPlain(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Producer and consumer compete for the single write lock; the timeout lets BEGIN IMMEDIATE
    // wait up to 5 seconds for the other side instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    return db;
}

// CPU time per message of each thread, in microseconds, reported beside the
// wall time (which swings with the machine's load and fsync latency).
void reportCpu(benchmark::State& state, double producerCpu, double consumerCpu) {
    // Seconds to microseconds, divided by the messages of one iteration: 0.5 s gives 0.5 * 1e6 /
    // 100,000 = 5.
    state.counters["producer_cpu_us_per_msg"] = producerCpu * 1e6 / kMessages;
    state.counters["consumer_cpu_us_per_msg"] = consumerCpu * 1e6 / kMessages;
}

void BM_PlainTableLoop(benchmark::State& state) {
    // Each variable is written by one thread and read after join, so neither needs a lock.
    double producerCpu = 0;
    double consumerCpu = 0;
    for (auto _ : state) {
        std::string path = freshDb("plain");
        // The table must exist before the threads start, since both prepare statements that name
        // it.
        sqlite3* setup = openPlain(path);
        sqlite3_exec(setup, "CREATE TABLE q (id INTEGER PRIMARY KEY, payload BLOB)", nullptr,
                     nullptr, nullptr);
        sqlite3_close(setup);
        std::vector<unsigned char> payload(kSize, 'x');
        std::thread producer([&] {
            double start = threadCpuSeconds();
            sqlite3* db = openPlain(path);
            sqlite3_stmt* ins = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO q (payload) VALUES (?1)", -1, &ins, nullptr);
            for (int i = 0; i < kMessages; i += kBatch) {
                sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                for (int j = 0; j < kBatch; ++j) {
                    // SQLITE_STATIC lets SQLite use the buffer without copying it. That holds
                    // because payload is declared outside the thread, is not changed, and lives
                    // until after join.
                    sqlite3_bind_blob(ins, 1, payload.data(), kSize, SQLITE_STATIC);
                    sqlite3_step(ins);
                    sqlite3_reset(ins);
                }
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            }
            sqlite3_finalize(ins);
            sqlite3_close(db);
            producerCpu = threadCpuSeconds() - start;
        });
        std::thread consumer([&] {
            double start = threadCpuSeconds();
            sqlite3* db = openPlain(path);
            sqlite3_stmt* sel = nullptr;
            sqlite3_stmt* del = nullptr;
            // Ids rise with each insert, so the lowest id is the oldest message and the table is
            // emptied in order.
            sqlite3_prepare_v2(db, "SELECT id, payload FROM q ORDER BY id LIMIT 1", -1, &sel, nullptr);
            sqlite3_prepare_v2(db, "DELETE FROM q WHERE id = ?1", -1, &del, nullptr);
            std::vector<unsigned char> got(kSize);
            int taken = 0;
            while (taken < kMessages) {
                // Takes the write lock before the first SELECT. A transaction that started as a
                // reader would have to upgrade at the DELETE, which can fail with SQLITE_BUSY if
                // the producer has committed in between.
                sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                int inBatch = 0;
                while (inBatch < kBatch && taken < kMessages) {
                    // The table is empty for now: reset the query, leave the batch and commit
                    // whatever it already holds. taken keeps its value, so the outer loop comes
                    // back for the rest.
                    if (sqlite3_step(sel) != SQLITE_ROW) {
                        sqlite3_reset(sel);
                        break;
                    }
                    sqlite3_int64 id = sqlite3_column_int64(sel, 0);
                    // The column pointer is valid only until the statement is stepped or reset, so
                    // the copy has to come first. Every payload is kSize bytes long.
                    std::memcpy(got.data(), sqlite3_column_blob(sel, 1), kSize);
                    // Restarts the query, so the next step looks for the lowest id again once this
                    // row has been deleted.
                    sqlite3_reset(sel);
                    sqlite3_bind_int64(del, 1, id);
                    sqlite3_step(del);
                    sqlite3_reset(del);
                    ++inBatch;
                    ++taken;
                }
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
                // Pauses only after a round that found nothing, and after COMMIT, so the producer
                // can take the write lock meanwhile.
                if (inBatch == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            sqlite3_finalize(sel);
            sqlite3_finalize(del);
            sqlite3_close(db);
            consumerCpu = threadCpuSeconds() - start;
        });
        producer.join();
        consumer.join();
        dropDb(path);
    }
    // kIsRate divides the total by the elapsed time: 100,000 messages in 4 s are shown as 25,000
    // per second.
    state.counters["msgs_per_s"] =
        benchmark::Counter(static_cast<double>(kMessages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    reportCpu(state, producerCpu, consumerCpu);
}
// UseRealTime matters here: the benchmark's own thread mostly waits in join, so rates based on its
// CPU time would be meaningless.
BENCHMARK(BM_PlainTableLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibraryQueue(benchmark::State& state) {
    double producerCpu = 0;
    double consumerCpu = 0;
    for (auto _ : state) {
        std::string path = freshDb("queue");
        {
            // Opening through openPlain creates the file and puts it in WAL mode before the
            // library connects to it.
            sqlite3* setup = openPlain(path);
            sqlite3_close(setup);
        }
        kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::OBJECT);
        {
            kv::Connection* c = env->createConnection("", "", path);
            kv::Statement* s = c->createStatement("CREATE QUEUE bench PAYLOAD RAW");
            s->executeUpdate();
            c->terminateStatement(s);
            env->terminateConnection(c);
        }
        std::vector<unsigned char> payload(kSize, 'x');
        std::thread producer([&] {
            double start = threadCpuSeconds();
            kv::Connection* c = env->createConnection("", "", path);
            {
                // The inner block ends the producer and its message before the connection they use
                // is terminated; the consumer thread has the same structure.
                aq::Producer p(c, "bench");
                aq::Message m(env);
                // The payload is set once and the same message object is sent each time, just as
                // the plain run binds one buffer repeatedly.
                m.setBytes(kv::Bytes(payload.data(), kSize, 0, env));
                for (int i = 0; i < kMessages; ++i) {
                    p.send(m);
                    // Commits after messages 100, 200 and so on. The commit after the loop would
                    // pick up a remainder if the count were not a multiple of kBatch.
                    if ((i + 1) % kBatch == 0) c->commit();
                }
                c->commit();
            }
            env->terminateConnection(c);
            producerCpu = threadCpuSeconds() - start;
        });
        std::thread consumer([&] {
            double start = threadCpuSeconds();
            kv::Connection* c = env->createConnection("", "", path);
            {
                aq::Consumer q(c, "bench");
                // The loop ends by count and not by a timeout, so the producer has to deliver all
                // kMessages or join would never return.
                q.setWaitTime(aq::Consumer::DEQ_WAIT_FOREVER);
                std::vector<unsigned char> got(kSize);
                for (int i = 0; i < kMessages; ++i) {
                    aq::Message m = q.receive(aq::Message::PAYLOAD_RAW);
                    // Copies the payload out, as the plain consumer does with memcpy, so both
                    // sides touch the data.
                    m.getBytes().getBytes(got.data(), kSize);
                    if ((i + 1) % kBatch == 0) c->commit();
                }
                c->commit();
            }
            env->terminateConnection(c);
            consumerCpu = threadCpuSeconds() - start;
        });
        producer.join();
        consumer.join();
        // Both threads work through this environment, so it can be ended only after both have been
        // joined.
        kv::Environment::terminateEnvironment(env);
        dropDb(path);
    }
    state.counters["msgs_per_s"] =
        benchmark::Counter(static_cast<double>(kMessages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    reportCpu(state, producerCpu, consumerCpu);
}
BENCHMARK(BM_LibraryQueue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A consumer waiting two seconds on an empty queue: the CPU time it used.
void BM_IdleConsumerCpu(benchmark::State& state) {
    double cpu = 0;
    for (auto _ : state) {
        std::string path = freshDb("idle");
        {
            sqlite3* setup = openPlain(path);
            sqlite3_close(setup);
        }
        kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::OBJECT);
        // Opened on the benchmark's thread, then used only by the consumer thread until it has
        // been joined.
        kv::Connection* c = env->createConnection("", "", path);
        kv::Statement* s = c->createStatement("CREATE QUEUE idle PAYLOAD RAW");
        s->executeUpdate();
        c->terminateStatement(s);
        std::thread consumer([&] {
            aq::Consumer q(c, "idle");
            q.setWaitTime(2);
            // Read after the consumer is set up, so the figure covers the wait itself and not the
            // preparation.
            double start = threadCpuSeconds();
            // The wait ends in an exception, which must be caught here: one that leaves a thread's
            // function calls std::terminate.
            try {
                q.receive(aq::Message::PAYLOAD_RAW);
            } catch (const kv::SQLException&) {
                // the wait ended without a message, as it should
            }
            cpu = threadCpuSeconds() - start;
        });
        consumer.join();
        env->terminateConnection(c);
        kv::Environment::terminateEnvironment(env);
        dropDb(path);
    }
    // CPU seconds to milliseconds, divided by the two seconds waited: 0.003 s becomes 1.5. The 2.0
    // has to follow the value given to setWaitTime.
    state.counters["cpu_ms_per_idle_s"] = cpu * 1000.0 / 2.0;
}
BENCHMARK(BM_IdleConsumerCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
