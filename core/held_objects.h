// held_objects.h - the objects an owner has handed out and not taken back.
//
// A statement knows its result sets and streams, a result set its streams,
// a connection its statements, an environment its connections.  Giving an
// object back to an owner that does not hold it (a second close, or an
// object of another owner) is refused before the object is touched, so that
// nothing is freed twice.
#pragma once

#include "core/error_check.h"
#include "core/error_numbers.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kestiv::vesk {

class HeldObjects {
public:
    // Makes the object made by make() (null is not recorded) one of the
    // held ones and returns it.  The room is taken before the object is
    // made, so that a made object is always recorded.
    template <class Make>
    auto add(Make&& make) -> decltype(make()) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.reserve(held_.size() + 1);
        auto* p = make();
        if (p) held_.push_back(p);
        return p;
    }
    // Takes p back; an object not held throws 32185 and is left alone.
    void take(const void* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The newest objects are given back first as a rule.
        auto it = std::find(held_.rbegin(), held_.rend(), p);
        if (it == held_.rend()) throw SQLExceptionCreate(errnum::kNotHeld);
        *it = held_.back();
        held_.pop_back();
    }

    // Deletes, as objects of T, those never given back (an owner that ends
    // takes its streams with it).
    template <class T>
    void deleteRemaining() noexcept {
        std::vector<const void*> left;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            left.swap(held_);
        }
        for (const void* p : left) delete static_cast<T*>(const_cast<void*>(p));
    }

private:
    std::mutex mutex_;
    std::vector<const void*> held_;
};

}  // namespace kestiv::vesk
