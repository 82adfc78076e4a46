// loader_minimal.cpp - a first loader: the data library beside the library's
// own file.  (Replaced by the full loader of the binding subsystem.)
#include "binding/loader.h"
#include "binding/stub_support.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace kestiv::vesk::binding {
namespace {
std::atomic<int> g_loadPending{1};
std::recursive_mutex g_lock;
void* g_module = nullptr;

std::string ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) && info.dli_fname) {
        std::string p = info.dli_fname;
        auto pos = p.rfind('/');
        if (pos != std::string::npos) return p.substr(0, pos + 1);
    }
    return {};
}
}  // namespace

int loadClientLibraries() {
    if (g_loadPending.load(std::memory_order_acquire) == 0) return 1;
    std::lock_guard lock(g_lock);
    if (g_loadPending.load(std::memory_order_acquire) == 0) return 1;
    void* m = dlopen((ownFolder() + "libkesnuv21.so").c_str(), RTLD_NOW);
    if (!m) return 0;
    g_module = m;
    g_loadPending.store(0, std::memory_order_release);
    return 1;
}

void* componentModule(int) { return g_module; }

void reportMissingEntryPoint(const char* name, void*) {
    std::fprintf(stderr, "entry point %s cannot be loaded\n", name);
    std::exit(1);
}

void* resolveEntryPoint(std::atomic<void*>& cache, int component, const char* name) {
    void* a = dlsym(componentModule(component), name);
    if (!a) reportMissingEntryPoint(name, componentModule(component));
    cache.store(a, std::memory_order_relaxed);
    return a;
}

}  // namespace kestiv::vesk::binding
