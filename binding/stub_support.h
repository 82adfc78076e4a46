// stub_support.h - what the generated stubs share: failure values and the
// report of an entry point that the client lacks.
#pragma once

#include "binding/loader.h"
#include "binding/reporter.h"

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

// The report of a C-interface stub, made in the stub itself: the reason is
// taken from GetLastError right after the failed lookup, then the report is
// written and the process ends.
[[noreturn]] inline void reportMissingEntryPointInline(const char* name, HMODULE module) {
    DWORD error = platform::GetLastError();
    reportMissingEntryPointError(name, module, error);
}

// One row of the stub table, for tests and tools: the name, the component,
// the failure value and the stub's address cache.
struct StubInfo {
    const char* name;
    int component;
    Failure failure;
    std::atomic<void*>* cache;
};
// The 276 rows in table order.
const StubInfo* stubTable(std::size_t& count);

}  // namespace kestiv::vesk::binding
