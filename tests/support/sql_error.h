// sql_error.h - the number of the SQLException an operation throws, for
// tests that compare error numbers.
#pragma once

#include <kestiv/vesk/sql_exception.h>

#include <functional>
#include <string>

namespace kvtest {

// Runs fn and returns the number of the SQLException it throws (0 when it
// throws none); when message is given, it receives the exception's message.
inline int errorOf(const std::function<void()>& fn, std::string* message = nullptr) {
    try {
        fn();
    } catch (const kestiv::vesk::SQLException& e) {
        if (message) *message = e.getMessage();
        return e.getErrorCode();
    }
    return 0;
}

}  // namespace kvtest
