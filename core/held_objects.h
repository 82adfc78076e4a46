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
#include "core/scope_guard.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kestiv::vesk {

class HeldObjects {
public:
    // Makes the object made by make() (null is not recorded) one of the
    // held ones and returns it.  The room is taken before the object is
    // made, so that a made object is always recorded.
    // make() runs without the lock: making a connection may wait for a
    // session of a pool that another thread is giving back.
    template <class Make>
    auto add(Make&& make) -> decltype(make()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_.reserve(held_.size() + reserved_ + 1);
            ++reserved_;
        }
        ScopeGuard unreserve([&]() noexcept {
            std::lock_guard<std::mutex> lock(mutex_);
            --reserved_;
        });
        auto* p = make();
        std::lock_guard<std::mutex> lock(mutex_);
        // The room reserved above is still there: no allocation here.
        if (p) held_.push_back(p);
        return p;
    }
    // Takes p back; an object not held throws 32185 and is left alone.
    void take(const void* p) {
        if (!tryTake(p)) throw SQLExceptionCreate(errnum::kNotHeld);
    }
    // Takes p back when it is held; false (and nothing changed) when not.
    bool tryTake(const void* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The newest objects are given back first as a rule.
        auto it = std::find(held_.rbegin(), held_.rend(), p);
        if (it == held_.rend()) return false;
        *it = held_.back();
        held_.pop_back();
        return true;
    }
    // Takes p back and ends it with end(); when end() throws, p stays held
    // (its room is still there, so nothing needs memory) and the error goes
    // on.  False, with p untouched, when p is not held.
    template <class End>
    bool endIfHeld(const void* p, End&& end) {
        if (!tryTake(p)) return false;
        ScopeGuard putBack([&]() noexcept { dropErrors([&] { add([&] { return p; }); }); });
        end();
        putBack.dismiss();
        return true;
    }
    bool holds(const void* p) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(held_.begin(), held_.end(), p) != held_.end();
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
    mutable std::mutex mutex_;
    std::vector<const void*> held_;
    std::size_t reserved_ = 0;  // rooms taken by makes under way
};

}  // namespace kestiv::vesk
