// scope_guard.h - clean-up that runs when a scope is left, and the one place
// where a clean-up step's own failure is dropped.
//
//     ScopeGuard undo([&]() noexcept { restore(); });
//     ... work that may throw ...
//     undo.dismiss();          // success: the clean-up does not run
//
// The clean-up runs on every way out that comes before dismiss, the
// exceptional ones included; it must not throw (a destructor never does).
// A clean-up step that calls a throwing routine wraps it in dropErrors, so
// that the first error, the one on its way to the caller, is the one seen.
#pragma once

#include <exception>
#include <utility>

namespace kestiv::vesk {

template <class F>
class ScopeGuard {
public:
    explicit ScopeGuard(F cleanUp) noexcept : cleanUp_(std::move(cleanUp)) {}
    ~ScopeGuard() {
        if (active_) cleanUp_();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    // The work succeeded: the clean-up is not wanted.
    void dismiss() noexcept { active_ = false; }

private:
    F cleanUp_;
    bool active_ = true;
};

// Runs a clean-up step and drops whatever it throws: a secondary error of
// a clean-up must not replace the error that started it, nor leave a
// destructor.
template <class F>
void dropErrors(F&& step) noexcept {
    try {
        std::forward<F>(step)();
    } catch (...) {
        // Dropped on purpose: see above.
    }
}

// Runs several release steps to the end and keeps the first failure, to be
// reported once every step has run:
//
//     FirstFailure failure;
//     for (auto& r : records) failure.run([&] { release(r); });
//     failure.rethrow();
class FirstFailure {
public:
    template <class F>
    void run(F&& step) noexcept {
        try {
            std::forward<F>(step)();
        } catch (...) {
            if (!first_) first_ = std::current_exception();
        }
    }
    void rethrow() const {
        if (first_) std::rethrow_exception(first_);
    }

private:
    std::exception_ptr first_;
};

}  // namespace kestiv::vesk
