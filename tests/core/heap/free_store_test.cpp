// The heap layer when the free store runs out.  This program replaces the
// global allocator with one that fails on request, so it runs on its own.
#include "core/error_check.h"
#include "core/heap_alloc.h"

#include <kestiv/vesk/ref_counted.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The replacement pairs malloc with free throughout, which the compiler
// cannot see across the replaced operators.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<bool> g_fail{false};
}  // namespace

void* operator new(std::size_t size) {
    if (!g_fail) {
        if (void* p = std::malloc(size ? size : 1)) return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nt) noexcept { return ::operator new(size, nt); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace kestiv::vesk;

int g_constructed = 0;

class Body : public HeapAlloc<RefCounted> {
public:
    Body() : HeapAlloc<RefCounted>(nullptr) { ++g_constructed; }
};

struct NoMemory {
    NoMemory() { g_fail = true; }
    ~NoMemory() { g_fail = false; }
};

// Naming the free store: no memory is std::bad_alloc, as from the global
// allocator, and no constructor runs; with memory the body is made.
TEST(FreeStore, ExhaustionThrowsBadAllocAndRunsNoConstructor) {
    {
        NoMemory none;
        EXPECT_THROW((void)new (nullptr, "Body::create") Body(), std::bad_alloc);
    }
    EXPECT_EQ(g_constructed, 0);
    Body* b = new (nullptr, "Body::create") Body();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_constructed, 1);
    delete b;
}

// The exception factories, whose bodies live on the free store, report
// exhaustion the same way.
TEST(FreeStore, ExceptionFactoriesThrowBadAlloc) {
    NoMemory none;
    EXPECT_THROW((void)SQLExceptionCreate(32107), std::bad_alloc);
}

}  // namespace
