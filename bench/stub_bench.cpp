// stub_bench - the cost of a call through the library's stub of a client
// entry point on its fast path (client loaded, address cached) against a
// call through a function pointer to the same entry point in the client's
// module; and of a call through the stub's jump word, as Number's copies,
// arithmetic and comparisons make them.  The entry point is lfpinit, which
// does no work, so the figures are the calls themselves.
//
// A stub is reached by a direct call and jumps through its word: one
// instruction and one taken branch more than a call through a pointer held
// in a register.  The "jump" loop calls a trampoline of this program's own
// that is nothing but that jump, through a word of its own: the least any
// stub reached by name can cost, so that the stub against it shows what
// the stub adds beyond its jump (nothing, when the ratio is 1).
// The loops differ in the call alone; each starts on a cache line of its
// own (bench/CMakeLists.txt), so that none pays for straddling two.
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

// The loop of every call of lfpinit through a function the compiler knows
// (the stub, the word, the trampoline): `Call` is all that they differ in.
template <sword (*Call)(void*)>
void callLoop(benchmark::State& state) {
    void* ctx = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ctx);
        sword r = Call(ctx);
        benchmark::DoNotOptimize(r);
    }
}

// The call as Number makes it: a load of the stub's word and a call
// through it, inline.
sword throughWord(void* ctx) { return KV_STUB_CALL(lfpinit)(ctx); }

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

#if defined(__x86_64__) && defined(__ELF__)
#define KV_BENCH_HAS_JUMP 1
#if defined(__CET__) && (__CET__ & 1)
#define KV_BENCH_LANDING "endbr64\n\t"
#else
#define KV_BENCH_LANDING ""
#endif
// The trampoline's word, set to the client's lfpinit before the loops run.
extern "C" __attribute__((visibility("hidden"))) InitFn kvBenchJumpWord;
InitFn kvBenchJumpWord = nullptr;
extern "C" __attribute__((visibility("hidden"))) sword kvBenchJump(void* ctx);
__asm__(".text\n\t.p2align 4\n\t.globl kvBenchJump\n\t.hidden kvBenchJump\n\t"
        ".type kvBenchJump, @function\nkvBenchJump:\n\t" KV_BENCH_LANDING
        "jmp *kvBenchJumpWord(%rip)\n\t.size kvBenchJump, .-kvBenchJump\n\t.text");
#endif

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
    kvbench::add("call/stub", callLoop<lfpinit>);
    kvbench::add("call/stub-word", callLoop<throughWord>);
#ifdef KV_BENCH_HAS_JUMP
    kvBenchJumpWord = g_direct;
    kvbench::add("call/jump", callLoop<kvBenchJump>);
#endif
    kvbench::startCounting();
    kvbench::RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"call/stub", "call/function-pointer"},
                          {"call/stub-word", "call/function-pointer"},
                          {"call/jump", "call/function-pointer"},
                          {"call/stub", "call/jump"}});
    kv::Environment::terminateEnvironment(env);
    benchmark::Shutdown();
    return 0;
}
