// stub_bench - the cost of a call through the library's stub of a client
// entry point on its fast path (client loaded, address cached) against a
// call through a function pointer to the same entry point in the client's
// module; and of a call through the stub's jump word, as Number's copies,
// arithmetic and comparisons make them.  The entry point is lfpinit, which
// does no work, so the figures are the calls themselves.
#include "bench_support.h"
#include "binding/stub_words.h"

#include <kestiv/vesk/vesk.h>
#include <nuv/nuv.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace kv = kestiv::vesk;

namespace {

using InitFn = sword (*)(void*);
InitFn g_direct = nullptr;

void viaStub(benchmark::State& state) {
    void* ctx = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ctx);
        sword r = lfpinit(ctx);
        benchmark::DoNotOptimize(r);
    }
}

void viaStubWord(benchmark::State& state) {
    void* ctx = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ctx);
        sword r = KV_STUB_CALL(lfpinit)(ctx);
        benchmark::DoNotOptimize(r);
    }
}

void viaPointer(benchmark::State& state) {
    void* ctx = nullptr;
    InitFn fn = g_direct;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ctx);
        benchmark::DoNotOptimize(fn);
        sword r = fn(ctx);
        benchmark::DoNotOptimize(r);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // An environment loads the client; the first stub call caches the address.
    kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
    lfpinit(nullptr);
    void* client = dlopen((kvbench::outDir() + "/libkesnuv21.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    g_direct = client ? reinterpret_cast<InitFn>(dlsym(client, "lfpinit")) : nullptr;
    if (!g_direct) {
        std::fprintf(stderr, "the client's lfpinit is not found\n");
        return 1;
    }
    kvbench::add("call/function-pointer", viaPointer);
    kvbench::add("call/stub", viaStub);
    kvbench::add("call/stub-word", viaStubWord);
    kvbench::startCounting();
    kvbench::RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"call/stub", "call/function-pointer"}, {"call/stub-word", "call/function-pointer"}});
    kv::Environment::terminateEnvironment(env);
    benchmark::Shutdown();
    return 0;
}
