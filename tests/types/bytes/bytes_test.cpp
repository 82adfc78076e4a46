// Bytes: null and empty values, shared bodies, range checks, heaps.
#include "support/sql_error.h"
#include "types/value_access.h"

#include <kestiv/vesk/vesk.h>
#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <new>

namespace {

namespace kv = kestiv::vesk;

using kvtest::errorOf;

// Opens an environment for each test and expects no client heap block once it is terminated, so a
// body or buffer that a test leaks fails that test. Faults are cleared first so that none strikes
// the termination.
struct BytesTest : ::testing::Test {
    kv::Environment* env = nullptr;
    void SetUp() override {
        env = kv::Environment::createEnvironment();
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override {
        nuvtest_fault_clear();
        kv::Environment::terminateEnvironment(env);
        EXPECT_EQ(nuvtest_live_heap_blocks(), 0u);
    }
};

TEST_F(BytesTest, NullAndEmptyValues) {
    // A null environment makes a null value, a real one an empty value; both have length 0, so
    // only isNull tells them apart.
    kv::Bytes none(static_cast<const kv::Environment*>(nullptr));
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(none.length(), 0u);
    kv::Bytes empty(env);
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length(), 0u);
    kv::Bytes copied(nullptr, 0, 0, nullptr);
    EXPECT_FALSE(copied.isNull());
    EXPECT_EQ(copied.length(), 0u);
    // A null value copies nothing for a count of 0 and refuses anything more.
    unsigned char out[4] = {};
    EXPECT_EQ(errorOf([&] { none.getBytes(out, 0); }), 0);
    EXPECT_EQ(errorOf([&] { none.getBytes(out, 1); }), 1405);
    EXPECT_EQ(errorOf([&] { none.byteAt(0); }), 1405);
    // An empty value passes the null test, so index 0 fails as out of range (32130) and not as
    // null (1405).
    EXPECT_EQ(errorOf([&] { empty.byteAt(0); }), 32130);
    // No source for a length above 0, no target for a count above 0.
    EXPECT_EQ(errorOf([&] { kv::Bytes(nullptr, 3, 0, env); }), 32168);
    EXPECT_EQ(errorOf([&] { kv::Bytes(nullptr, 3); }), 32168);
    unsigned char src[] = {1, 2, 3};
    kv::Bytes three(src, 3, 0, env);
    EXPECT_EQ(errorOf([&] { three.getBytes(nullptr, 2); }), 32168);
    EXPECT_EQ(errorOf([&] { three.getBytes(nullptr, 0); }), 0);
}

TEST_F(BytesTest, CopiesShareOneBodyThatOutlivesSetNull) {
    unsigned char src[] = {9, 1, 2, 3, 4};
    const std::size_t before = nuvtest_live_heap_blocks();
    {
        // Starts at offset 1, so the value is 1, 2, 3, 4 without the 9. Were the source only
        // referred to, the 77 written next would show up as byte 0.
        kv::Bytes a(src, 4, 1, env);
        src[1] = 77;   // the value owns a copy
        EXPECT_EQ(nuvtest_live_heap_blocks(), before + 2);   // body and buffer on the heap
        kv::Bytes b(a);
        kv::Bytes c;
        c = b;
        a.setNull();
        EXPECT_TRUE(a.isNull());
        EXPECT_EQ(b.length(), 4u);
        EXPECT_EQ(c.byteAt(0), 1);
        EXPECT_EQ(c.byteAt(3), 4);
        c = c;
        EXPECT_EQ(c.byteAt(3), 4);
        EXPECT_EQ(nuvtest_live_heap_blocks(), before + 2);   // still one body
    }
    EXPECT_EQ(nuvtest_live_heap_blocks(), before);
}

TEST_F(BytesTest, RangeChecksOfGetBytesAndByteAt) {
    unsigned char src[] = {10, 20, 30, 40};
    kv::Bytes v(src, 4);
    // The value has 4 bytes. A start of 4 is allowed for a count of 0, a start of 5 is not even
    // then. In the wrapping rows 2 + 4294967295 would come out as 1 and look in range.
    struct Case { unsigned count, srcBegin; int code; } cases[] = {
        {4, 0, 0},     {1, 3, 0},        {0, 4, 0},        {2, 3, 32130},
        {1, 4, 32130}, {0, 5, 32130},    {5, 0, 32130},
        // Sums that would wrap around an unsigned int.
        {2, UINT_MAX, 32130}, {UINT_MAX, 2, 32130},
    };
    for (const auto& c : cases) {
        unsigned char out[8] = {};
        EXPECT_EQ(errorOf([&] { v.getBytes(out, c.count, c.srcBegin, 2); }), c.code)
            << c.count << " from " << c.srcBegin;
        // The row with count 0 and start 4 succeeds too, but src[4] does not exist. The target
        // offset of 2 puts the first byte in out[2].
        if (c.code == 0 && c.count) {
            EXPECT_EQ(out[2], src[c.srcBegin]);
        }
    }
    EXPECT_EQ(v.byteAt(3), 40);
    EXPECT_EQ(errorOf([&] { v.byteAt(4); }), 32130);
}

TEST_F(BytesTest, ExhaustedHeapIsReportedNotTurnedIntoNull) {
    unsigned char src[] = {1, 2, 3};
    nuvtest_fault_heap(0, 1);   // the body
    EXPECT_THROW(kv::Bytes(src, 3, 0, env), std::bad_alloc);
    nuvtest_fault_clear();
    // Counted after the first failure, so the comparison below covers only the body allocated
    // before the buffer failed.
    const std::size_t before = nuvtest_live_heap_blocks();
    nuvtest_fault_heap(1, 1);   // the buffer: the body is given back
    EXPECT_THROW(kv::Bytes(src, 3, 0, env), std::bad_alloc);
    nuvtest_fault_clear();
    EXPECT_EQ(nuvtest_live_heap_blocks(), before);
    // An empty value needs a body as well, so its constructor can also run out of heap.
    nuvtest_fault_heap(0, 1);
    EXPECT_THROW(kv::Bytes b(env), std::bad_alloc);
}

TEST_F(BytesTest, NullRawGivesAnEmptyValue) {
    // A null raw pointer gives an empty value here, unlike the null environment in
    // NullAndEmptyValues, which gives a null one.
    kv::Bytes b = kv::detail::ValueAccess::bytes(env->getNUVEnvironment(), nullptr);
    EXPECT_FALSE(b.isNull());
    EXPECT_EQ(b.length(), 0u);
}

}  // namespace
