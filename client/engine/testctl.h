// testctl.h - the engine side of the test-control API: journal and faults.
#pragma once

#include <nuv/nuv_types.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

// Exported by the engine library: the component libraries' shims use them.
#define NUV_TEST_API __attribute__((visibility("default")))

namespace nuv::test {

// True while the journal is on or a fault is armed; the exported shims test
// it first so that a call costs one relaxed load when tests are idle.  The
// data library's shims (exports.cpp built as module 0) read the flag of
// their own module: declared hidden there, the load needs no GOT entry.
#if defined(NUV_COMPONENT) && NUV_COMPONENT == 0
__attribute__((visibility("hidden"))) extern std::atomic<bool> g_active;
#else
NUV_TEST_API extern std::atomic<bool> g_active;
#endif
inline bool active() { return g_active.load(std::memory_order_relaxed); }

NUV_TEST_API void journalRecord(const char* name, std::initializer_list<ub8> args);

template <typename T>
ub8 word(T v) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<ub8>(reinterpret_cast<std::uintptr_t>(v));
    else if constexpr (std::is_signed_v<T>)
        return static_cast<ub8>(static_cast<sb8>(v));
    else
        return static_cast<ub8>(v);
}

template <typename... T>
void journalCall(const char* name, T... args) {
    journalRecord(name, {word(args)...});
}

// When a fault is armed for name, consumes it, leaves its record on
// recordHandle (for an error status) and writes the injected result.
NUV_TEST_API bool takeFaultStatus(const char* name, const void* recordHandle, sword* status);

template <typename R>
bool takeFault(const char* name, const void* recordHandle, R* out) {
    sword status = 0;
    if (!takeFaultStatus(name, recordHandle, &status)) return false;
    if constexpr (std::is_pointer_v<R>)
        *out = nullptr;
    else
        *out = static_cast<R>(status);
    return true;
}

// Heap fault: true when the next allocation must fail.
NUV_TEST_API bool takeHeapFault();

}  // namespace nuv::test
