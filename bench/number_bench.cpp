// Number against boost::multiprecision::cpp_dec_float_50 on the same work,
// in one run: add, multiply, divide, compare, text out and text in.  After
// the runs the ratio Number / peer of each pair is printed (below 1: Number
// is faster).
#include "bench_support.h"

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

// Set by main before the first run and ended after the last, since the text conversions of Number
// take it as an argument.
kv::Environment* g_env = nullptr;

// Operands of mixed magnitudes and lengths.
const char* const kTexts[] = {
    "12345.6789",        "-0.000123456789012345", "98765432109876543210.5", "3.14159265358979323846",
    "-42",               "1000000",               "0.5",                    "-7654321.123456789",
};
// Eight operands. The loops index modulo this count, so the vectors made from kTexts must keep
// exactly this length.
constexpr std::size_t kCount = sizeof kTexts / sizeof kTexts[0];

// Parses the operands ahead of the timed loop, so the arithmetic benchmarks do not pay for text
// conversion.
std::vector<kv::Number> numbers() {
    std::vector<kv::Number> v;
    for (const char* t : kTexts) {
        kv::Number n;
        n.fromText(g_env, t, "");
        v.push_back(n);
    }
    return v;
}

// Uses the same texts in the same order as numbers(), so at any index both sides work on the same
// value.
std::vector<Peer> peers() {
    std::vector<Peer> v;
    for (const char* t : kTexts) v.emplace_back(t);
    return v;
}

// Shared loop of the two-operand benchmarks. Each operand is paired with the one three places on,
// wrapping around: i = 6 takes elements 6 and 9 % 8 = 1. Over eight iterations every element
// serves once on the left and once on the right. No text is zero, so division needs no special
// case.
template <typename T, typename Op>
void binary(benchmark::State& state, const std::vector<T>& v, Op op) {
    std::size_t i = 0;
    for (auto _ : state) {
        const T& a = v[i % kCount];
        const T& b = v[(i + 3) % kCount];
        auto r = op(a, b);
        // Makes the result count as used; otherwise the compiler could drop the operation being
        // measured.
        benchmark::DoNotOptimize(r);
        ++i;
    }
}

void Number_add(benchmark::State& s) { binary(s, numbers(), [](const kv::Number& a, const kv::Number& b) { return a + b; }); }
// Boost's operators return an expression template that is evaluated on conversion. Wrapping it in
// Peer forces the calculation inside the loop; with auto alone, binary would time the building of
// an unevaluated expression. Number_add needs no such wrapper, and a comparison already yields a
// bool.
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
        // The string is created and destroyed in each iteration, so its allocation counts on both
        // sides.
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
    // The std::string arguments are built once, before timing, so the loop does not measure
    // copying the literals into strings.
    std::vector<std::string> texts(std::begin(kTexts), std::end(kTexts));
    for (auto _ : state) {
        // A new object each time, matching the construction of a Peer from text in Peer_fromText.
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_env = kv::Environment::createEnvironment();
    // Without an environment no Number benchmark can run, so the program stops before registering
    // anything.
    if (!g_env) {
        std::fprintf(stderr, "no environment: the client could not be loaded\n");
        return 1;
    }
    // One operation with its two implementations; op is the common suffix of both benchmark names.
    struct Pair {
        const char* op;
        void (*number)(benchmark::State&);
        void (*peer)(benchmark::State&);
    };
    const Pair pairs[] = {
        {"add", Number_add, Peer_add},           {"multiply", Number_multiply, Peer_multiply},
        {"divide", Number_divide, Peer_divide},  {"compare", Number_compare, Peer_compare},
        {"toText", Number_toText, Peer_toText},  {"fromText", Number_fromText, Peer_fromText},
    };
    std::vector<std::pair<std::string, std::string>> ratios;
    // Builds names such as Number_add and Peer_add. The ratio list has to carry exactly the names
    // registered here, so both are made from the same p.op in one pass.
    for (const Pair& p : pairs) {
        kvbench::add(std::string("Number_") + p.op, p.number);
        kvbench::add(std::string("Peer_") + p.op, p.peer);
        ratios.emplace_back(std::string("Number_") + p.op, std::string("Peer_") + p.op);
    }
    kvbench::startCounting();
    // CPU time per operation; below 1 Number is faster than the peer.
    kvbench::RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Comes after the runs because the reporter gathers its times while they are being reported.
    reporter.printRatios(ratios);
    kv::Environment::terminateEnvironment(g_env);
    benchmark::Shutdown();
    return 0;
}
