// bench_support.h - what the benchmark programs share: the row count, a
// database made by nuvadmin, and a reporter that prints the ratio of every
// loop to the reference loop of its group at the end of the run (medians
// when run with --benchmark_repetitions).
#pragma once

#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define KV_BENCH_START_COUNTING() CALLGRIND_START_INSTRUMENTATION
#else
#define KV_BENCH_START_COUNTING() ((void)0)
#endif

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kvbench {

// Rows of a fetch or insert loop: KV_BENCH_ROWS when set (smaller counts
// serve instruction counting), else the given default.
inline int rowCount(int fallback) {
    const char* v = std::getenv("KV_BENCH_ROWS");
    int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

// Registers a benchmark; KV_BENCH_ITERATIONS fixes its iteration count
// (instruction counting runs each loop a known number of times).
template <typename Fn>
benchmark::internal::Benchmark* add(const std::string& name, Fn fn) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name.c_str(), fn);
    if (const char* v = std::getenv("KV_BENCH_ITERATIONS"))
        if (std::atoi(v) > 0) b->Iterations(std::atoi(v));
    return b;
}

// Called once the set-up is done: under callgrind with --instr-atstart=no
// only what follows is counted.
inline void startCounting() { KV_BENCH_START_COUNTING(); }

inline std::string outDir() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

// A temporary folder, removed with everything in it at exit.
inline std::string tempFolder(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    static std::vector<std::string> folders;
    if (folders.empty())
        std::atexit([] {
            for (const auto& f : folders) std::filesystem::remove_all(f);
        });
    folders.push_back(pattern);
    return pattern;
}

// Creates db (when missing) with user/password through nuvadmin at the
// given cost ("min", "interactive", ...).
inline void createUser(const std::string& db, const std::string& user, const std::string& password,
                       const char* cost) {
    std::string cmd = "'" + outDir() + "/nuvadmin' create-user --cost=" + cost + " '" + db + "' '" +
                      user + "' >/dev/null";
    FILE* p = popen(cmd.c_str(), "w");
    if (!p) std::abort();
    std::fprintf(p, "%s\n", password.c_str());
    int st = pclose(p);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        std::fprintf(stderr, "nuvadmin failed for %s\n", db.c_str());
        std::exit(1);
    }
}

// Keeps the time per iteration of every run (the median when there are
// repetitions) and prints each listed loop against its reference.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Real time for loops that wait on files, CPU time for pure computation.
    explicit RatioReporter(bool cpuTime = false) : cpu_(cpuTime) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // The name as registered, without the suffixes of its settings.
            const std::string name = r.run_name.function_name;
            double t = cpu_ ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !median_.count(name))
                times_[name] = t;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                times_[name] = t;
                median_[name] = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "ratio <loop> / <reference>: x.xx" for each pair whose both
    // loops ran.
    void printRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
        std::printf("\n");
        for (const auto& [loop, reference] : pairs) {
            auto l = times_.find(loop);
            auto r = times_.find(reference);
            if (l == times_.end() || r == times_.end() || r->second <= 0) continue;
            std::printf("ratio %-28s / %-22s %6.2f\n", loop.c_str(), reference.c_str(),
                        l->second / r->second);
        }
        std::fflush(stdout);
    }

private:
    bool cpu_;
    std::map<std::string, double> times_;
    std::map<std::string, bool> median_;
};

// The loops of a program that reads or writes rows: each is timed in real
// time and compared with the reference of its group, the first loop added
// after reference() was called.
class RowLoops {
public:
    void reference() { reference_.clear(); }
    template <typename Fn>
    void add(const std::string& name, Fn fn) {
        kvbench::add(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime();
        if (reference_.empty()) reference_ = name;
        else ratios_.emplace_back(name, reference_);
    }
    // Runs what the command line selects and prints the ratios.
    void run() {
        startCounting();
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.printRatios(ratios_);
        benchmark::Shutdown();
    }

private:
    std::string reference_;
    std::vector<std::pair<std::string, std::string>> ratios_;
};

}  // namespace kvbench
