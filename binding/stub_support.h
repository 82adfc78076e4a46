// stub_support.h - what the generated stubs share: failure values and the
// resolution of an entry point on its first call.
#pragma once

#include <atomic>
#include <type_traits>

namespace kestiv::vesk::binding {

enum class Failure { NEG1, ZERO, FFFF, UNREAD };

// The value a stub returns while the client cannot be loaded: -1 for
// status results, 0xFFFF for the 16-bit results, 0 (or null) otherwise.
template <typename R>
constexpr R failureValue(Failure f) {
    if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else {
        switch (f) {
        case Failure::NEG1: return static_cast<R>(-1);
        case Failure::FFFF: return static_cast<R>(0xFFFF);
        default: return static_cast<R>(0);
        }
    }
}

// Looks name up in the module of component, stores the address in cache and
// returns it.  A missing entry point is reported and ends the process.
void* resolveEntryPoint(std::atomic<void*>& cache, int component, const char* name);

}  // namespace kestiv::vesk::binding
