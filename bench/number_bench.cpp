// Number against boost::multiprecision::cpp_dec_float_50 on the same work,
// in one run: add, multiply, divide, compare, text out and text in.  After
// the runs the ratio Number / peer of each pair is printed (below 1: Number
// is faster).
#include <kestiv/vesk/vesk.h>

#include <benchmark/benchmark.h>
#include <boost/multiprecision/cpp_dec_float.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

namespace kv = kestiv::vesk;
using Peer = boost::multiprecision::cpp_dec_float_50;

kv::Environment* g_env = nullptr;

// Operands of mixed magnitudes and lengths.
const char* const kTexts[] = {
    "12345.6789",        "-0.000123456789012345", "98765432109876543210.5", "3.14159265358979323846",
    "-42",               "1000000",               "0.5",                    "-7654321.123456789",
};
constexpr std::size_t kCount = sizeof kTexts / sizeof kTexts[0];

std::vector<kv::Number> numbers() {
    std::vector<kv::Number> v;
    for (const char* t : kTexts) {
        kv::Number n;
        n.fromText(g_env, t, "");
        v.push_back(n);
    }
    return v;
}

std::vector<Peer> peers() {
    std::vector<Peer> v;
    for (const char* t : kTexts) v.emplace_back(t);
    return v;
}

template <typename T, typename Op>
void binary(benchmark::State& state, const std::vector<T>& v, Op op) {
    std::size_t i = 0;
    for (auto _ : state) {
        const T& a = v[i % kCount];
        const T& b = v[(i + 3) % kCount];
        auto r = op(a, b);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}

void Number_add(benchmark::State& s) { binary(s, numbers(), [](const kv::Number& a, const kv::Number& b) { return a + b; }); }
void Peer_add(benchmark::State& s) { binary(s, peers(), [](const Peer& a, const Peer& b) { return Peer(a + b); }); }
void Number_multiply(benchmark::State& s) { binary(s, numbers(), [](const kv::Number& a, const kv::Number& b) { return a * b; }); }
void Peer_multiply(benchmark::State& s) { binary(s, peers(), [](const Peer& a, const Peer& b) { return Peer(a * b); }); }
void Number_divide(benchmark::State& s) { binary(s, numbers(), [](const kv::Number& a, const kv::Number& b) { return a / b; }); }
void Peer_divide(benchmark::State& s) { binary(s, peers(), [](const Peer& a, const Peer& b) { return Peer(a / b); }); }
void Number_compare(benchmark::State& s) { binary(s, numbers(), [](const kv::Number& a, const kv::Number& b) { return a < b; }); }
void Peer_compare(benchmark::State& s) { binary(s, peers(), [](const Peer& a, const Peer& b) { return a < b; }); }

void Number_toText(benchmark::State& state) {
    const auto v = numbers();
    std::size_t i = 0;
    for (auto _ : state) {
        std::string t = v[i++ % kCount].toText(g_env, "");
        benchmark::DoNotOptimize(t);
    }
}
void Peer_toText(benchmark::State& state) {
    const auto v = peers();
    std::size_t i = 0;
    for (auto _ : state) {
        std::string t = v[i++ % kCount].str();
        benchmark::DoNotOptimize(t);
    }
}
void Number_fromText(benchmark::State& state) {
    std::size_t i = 0;
    const std::string fmt;
    std::vector<std::string> texts(std::begin(kTexts), std::end(kTexts));
    for (auto _ : state) {
        kv::Number n;
        n.fromText(g_env, texts[i++ % kCount], fmt);
        benchmark::DoNotOptimize(n);
    }
}
void Peer_fromText(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        Peer p(kTexts[i++ % kCount]);
        benchmark::DoNotOptimize(p);
    }
}

BENCHMARK(Number_add);
BENCHMARK(Peer_add);
BENCHMARK(Number_multiply);
BENCHMARK(Peer_multiply);
BENCHMARK(Number_divide);
BENCHMARK(Peer_divide);
BENCHMARK(Number_compare);
BENCHMARK(Peer_compare);
BENCHMARK(Number_toText);
BENCHMARK(Peer_toText);
BENCHMARK(Number_fromText);
BENCHMARK(Peer_fromText);

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    void printRatios() const {
        std::printf("\nNumber / cpp_dec_float_50 (CPU time per operation):\n");
        for (const char* op : {"add", "multiply", "divide", "compare", "toText", "fromText"}) {
            auto n = times_.find(std::string("Number_") + op);
            auto p = times_.find(std::string("Peer_") + op);
            if (n == times_.end() || p == times_.end() || p->second == 0) continue;
            std::printf("  %-9s %8.1f ns vs %8.1f ns  ratio %.2f\n", op, n->second, p->second,
                        n->second / p->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_env = kv::Environment::createEnvironment();
    if (!g_env) {
        std::fprintf(stderr, "no environment: the client could not be loaded\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    kv::Environment::terminateEnvironment(g_env);
    benchmark::Shutdown();
    return 0;
}
