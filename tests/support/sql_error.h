// sql_error.h - the number of the SQLException an operation throws, for
// tests that compare error numbers.
#pragma once

#include <kestiv/vesk/sql_exception.h>

#include <functional>

namespace kvtest {

// Runs fn and returns the number of the SQLException it throws (0 when it
// throws none).
inline int errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const kestiv::vesk::SQLException& e) {
        return e.getErrorCode();
    }
    return 0;
}

}  // namespace kvtest
