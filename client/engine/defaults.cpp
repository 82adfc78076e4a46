// defaults.cpp - weak fallbacks for every entry point.
//
// An entry point that no area of the client implements answers with its
// failure result; status-returning ones leave record 3148 ("feature not
// supported") naming the entry point on the handle that carries records.
// A strong definition elsewhere in the client replaces the fallback at link
// time.
#include "engine/impl.h"
#include "engine/errors.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace {
template <typename R>
R failureResult(int kind) {
    if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else {
        switch (kind) {
        case 0: return static_cast<R>(-1);
        case 2: return static_cast<R>(0xFFFF);
        default: return static_cast<R>(0);
        }
    }
}
constexpr int kNEG1 = 0, kZERO = 1, kFFFF = 2, kUNREAD = 3;
}  // namespace

#define NUV_DEFAULT_BODY(name, failure, ret, record)                        \
    {                                                                       \
        if constexpr (k##failure == kNEG1 && !std::is_pointer_v<ret>)      \
            nuv::recordNotSupported(#name, (const void*)(record));          \
        return failureResult<ret>(k##failure);                              \
    }
#define NUV_ENTRY(name, component, failure, ret, params, args, record) \
    namespace nuv::impl {                                              \
    __attribute__((weak)) ret name params                              \
        NUV_DEFAULT_BODY(name, failure, ret, record)                   \
    }
#define NUV_ENTRY_PAD(name, component, failure, ret, params, args, record, \
                      entryparams, entryargs)                              \
    namespace nuv::impl {                                                  \
    __attribute__((weak)) ret name entryparams                             \
        NUV_DEFAULT_BODY(name, failure, ret, record)                       \
    }
#include <nuv/nuv_entry_points.h>
