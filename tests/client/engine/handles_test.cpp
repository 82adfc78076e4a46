// Handles, error records, the heap and the test-control API of the client.
#include <nuv/nuv.h>
#include <nuv/nuvtest.h>

#include "support/client_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct EnvFixture : kvtest::ClientEnvTest {
    void TearDown() override {
        nuvtest_fault_clear();
        if (env) {
            EXPECT_EQ(NUVHandleFree(env, NUV_HTYPE_ENV), 0);
        }
        EXPECT_TRUE(kvtest::ledgerEmpty());
    }
    std::string record(void* h, ub4 type, sb4* code) {
        char buf[3072];
        EXPECT_EQ(NUVErrorGet(h, 1, nullptr, code, reinterpret_cast<ntext*>(buf), sizeof buf, type), 0);
        return buf;
    }
};

TEST_F(EnvFixture, FailedCallLeavesReadableRecord) {
    // Every entry point is implemented now, so the fallback that names an
    // unimplemented one has no subject left; a failing conversion leaves
    // its record the same way.
    double big = 1e300;
    NUVNumber n{};
    ASSERT_EQ(NUVNumberFromReal(err, &big, sizeof big, &n), 0);
    int out = 0;
    sword st = NUVNumberToInt(err, &n, sizeof out, 2, &out);
    EXPECT_EQ(st, -1);
    sb4 code = 0;
    std::string text = record(err, NUV_HTYPE_ERROR, &code);
    EXPECT_NE(code, 0);
    EXPECT_FALSE(text.empty());
    // Reading does not consume the record.
    sb4 again = 0;
    record(err, NUV_HTYPE_ERROR, &again);
    EXPECT_EQ(again, code);
}

TEST_F(EnvFixture, InvalidHandlesNeverFault) {
    sb4 code = 0;
    char buf[16];
    EXPECT_EQ(NUVErrorGet(nullptr, 1, nullptr, &code, reinterpret_cast<ntext*>(buf), 16, 2), -2);
    EXPECT_EQ(NUVErrorGet(env, 1, nullptr, &code, reinterpret_cast<ntext*>(buf), 16, 2), -2);
    EXPECT_EQ(NUVHandleFree(err, NUV_HTYPE_ENV), -2);
    EXPECT_EQ(NUVPGetEnv(nullptr), nullptr);
    EXPECT_EQ(NUVPGetEnv(err), env);
    EXPECT_EQ(NUVErrorGet(err, 1, nullptr, &code, reinterpret_cast<ntext*>(buf), 16, 2), 100);
}

// A handle that calls have just validated, on this thread and another,
// is refused by both once it is freed, and a handle of another type made
// after it is not taken for it.
TEST_F(EnvFixture, FreedHandleIsRefusedWhereItWasJustValidated) {
    NUVError* e2 = nullptr;
    ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&e2), NUV_HTYPE_ERROR, 0, nullptr), 0);
    sb4 code = 0;
    char buf[16];
    auto errorGet = [&](void* h) {
        return NUVErrorGet(h, 1, nullptr, &code, reinterpret_cast<ntext*>(buf), sizeof buf, NUV_HTYPE_ERROR);
    };
    EXPECT_EQ(errorGet(e2), 100);
    sword before = 0, after = 0;
    std::thread other([&] { before = errorGet(e2); });
    other.join();
    EXPECT_EQ(before, 100);
    ASSERT_EQ(NUVHandleFree(e2, NUV_HTYPE_ERROR), 0);
    EXPECT_EQ(errorGet(e2), -2);
    std::thread again([&] { after = errorGet(e2); });
    again.join();
    EXPECT_EQ(after, -2);
    NUVStmt* s = nullptr;
    ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&s), NUV_HTYPE_STMT, 0, nullptr), 0);
    EXPECT_EQ(errorGet(s), -2);
    EXPECT_EQ(NUVHandleFree(s, NUV_HTYPE_STMT), 0);
}

TEST_F(EnvFixture, InjectedFaultAndJournal) {
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    nuvtest_fault_next("NUVHandleAlloc", -1, 40028);
    void* h = nullptr;
    EXPECT_EQ(NUVHandleAlloc(env, &h, NUV_HTYPE_ERROR, 0, nullptr), -1);
    EXPECT_EQ(NUVHandleAlloc(env, &h, NUV_HTYPE_ERROR, 0, nullptr), 0);
    nuvtest_journal_enable(0);
    EXPECT_EQ(nuvtest_journal_calls("NUVHandleAlloc"), 2u);
    long i = nuvtest_journal_find("NUVHandleAlloc", 0);
    ASSERT_GE(i, 0);
    size_t n = 0;
    const ub8* args = nullptr;
    ASSERT_EQ(nuvtest_journal_entry(static_cast<size_t>(i), nullptr, &n, &args), 1);
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(args[2], 2u);
    EXPECT_EQ(NUVHandleFree(h, NUV_HTYPE_ERROR), 0);
}

// An exhausted free store inside the client stops at the entry point: the
// call fails with the value of its kind and an out-of-memory record where it
// has a record handle; nothing is thrown to the C caller.
TEST_F(EnvFixture, BadAllocStopsAtTheEntryPoint) {
    void* h = nullptr;
    nuvtest_fault_next("NUVHandleAlloc", NUVTEST_BAD_ALLOC, 0);
    EXPECT_EQ(NUVHandleAlloc(env, &h, NUV_HTYPE_STMT, 0, nullptr), -1);
    sb4 code = 0;
    EXPECT_NE(record(env, NUV_HTYPE_ENV, &code).find("NUVHandleAlloc"), std::string::npos);
    EXPECT_EQ(code, 40028);
    ASSERT_EQ(NUVHandleAlloc(env, &h, NUV_HTYPE_STMT, 0, nullptr), 0);
    const char* sql = "SELECT 1";
    nuvtest_fault_next("NUVStmtPrepare", NUVTEST_BAD_ALLOC, 0);
    EXPECT_EQ(NUVStmtPrepare(static_cast<NUVStmt*>(h), err, reinterpret_cast<const ntext*>(sql), 8, 1, 0), -1);
    record(err, NUV_HTYPE_ERROR, &code);
    EXPECT_EQ(code, 40028);
    // A pointer result is null; a call without a record handle only fails.
    nuvtest_fault_next("NUVPGetEnv", NUVTEST_BAD_ALLOC, 0);
    EXPECT_EQ(NUVPGetEnv(err), nullptr);
    EXPECT_EQ(NUVStmtPrepare(static_cast<NUVStmt*>(h), err, reinterpret_cast<const ntext*>(sql), 8, 1, 0), 0);
    EXPECT_EQ(NUVHandleFree(h, NUV_HTYPE_STMT), 0);
}

TEST_F(EnvFixture, HeapBlocksAreZeroedAlignedAndReleasedWithTheirOwner) {
    auto* p = static_cast<unsigned char*>(NUVPHeapAlloc(env, 100, "test"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
    void* q = NUVPHeapAlloc(env, 0, "test");
    EXPECT_NE(q, nullptr);
    EXPECT_NE(q, p);
    NUVPHeapFree(env, p, "free");
    EXPECT_EQ(nuvtest_live_heap_blocks(), 1u);
    nuvtest_fault_heap(0, 1);
    EXPECT_EQ(NUVPHeapAlloc(env, 8, "test"), nullptr);
    // q is left for the environment to release.
}

// Thousands of handles (more than one table of the registry holds at
// first), freed in a scattered order and made again: each freed one is
// refused, every other stays valid, and the heap blocks of a freed parent
// go with it.  The environment's free at TearDown releases the rest.
TEST_F(EnvFixture, ManyHandlesFreedInAScatteredOrderLeaveTheOthersValid) {
    constexpr std::size_t kCount = 3000;
    sb4 code = 0;
    char buf[16];
    auto errorGet = [&](void* h) {
        return NUVErrorGet(h, 1, nullptr, &code, reinterpret_cast<ntext*>(buf), sizeof buf, NUV_HTYPE_ERROR);
    };
    std::vector<void*> handles(kCount);
    for (void*& h : handles) ASSERT_EQ(NUVHandleAlloc(env, &h, NUV_HTYPE_ERROR, 0, nullptr), 0);
    std::vector<bool> freed(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        std::size_t k = (i * 7919) % kCount;  // a scattered order, every index once
        if (k % 3 != 0) continue;
        ASSERT_EQ(NUVHandleFree(handles[k], NUV_HTYPE_ERROR), 0);
        freed[k] = true;
    }
    for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(errorGet(handles[i]), freed[i] ? -2 : 100) << i;
    // Made again into the freed places: the new handles are valid, the old
    // pointers only where a new handle took the same address.
    std::vector<void*> again(kCount / 3);
    for (void*& h : again) ASSERT_EQ(NUVHandleAlloc(env, &h, NUV_HTYPE_ERROR, 0, nullptr), 0);
    for (void* h : again) EXPECT_EQ(errorGet(h), 100);
    for (std::size_t i = 0; i < kCount; ++i) {
        if (!freed[i]) {
            ASSERT_EQ(errorGet(handles[i]), 100) << i;
        }
    }
    EXPECT_EQ(nuvtest_live_handles(NUV_HTYPE_ERROR), kCount - kCount / 3 + again.size() + 1);
    // A statement's heap blocks go when it is freed.
    void* stmt = nullptr;
    ASSERT_EQ(NUVHandleAlloc(env, &stmt, NUV_HTYPE_STMT, 0, nullptr), 0);
    const std::size_t blocks = nuvtest_live_heap_blocks();
    for (int i = 0; i < 5; ++i) ASSERT_NE(NUVPHeapAlloc(stmt, 64, "test"), nullptr);
    EXPECT_EQ(nuvtest_live_heap_blocks(), blocks + 5);
    ASSERT_EQ(NUVHandleFree(stmt, NUV_HTYPE_STMT), 0);
    EXPECT_EQ(nuvtest_live_heap_blocks(), blocks);
}

// Threads that make and free handles and heap blocks of one environment
// side by side: each sees its own handles valid until it frees them and
// refused after, and the environment's long-lived error handle valid all
// along.
TEST_F(EnvFixture, ThreadsMakeAndFreeHandlesSideBySide) {
    constexpr int kThreads = 4, kRounds = 500;
    std::vector<int> failures(kThreads);
    auto work = [&](int t) {
        sb4 code = 0;
        char buf[16];
        auto errorGet = [&](void* h) {
            return NUVErrorGet(h, 1, nullptr, &code, reinterpret_cast<ntext*>(buf), sizeof buf, NUV_HTYPE_ERROR);
        };
        for (int i = 0; i < kRounds; ++i) {
            void* h = nullptr;
            void* block = nullptr;
            bool ok = NUVHandleAlloc(env, &h, NUV_HTYPE_ERROR, 0, nullptr) == 0 && errorGet(h) == 100 &&
                      errorGet(err) == 100 && (block = NUVPHeapAlloc(env, 32, "test")) != nullptr &&
                      NUVPHeapFree(env, block, "test") == 0 && NUVHandleFree(h, NUV_HTYPE_ERROR) == 0 &&
                      NUVHandleFree(h, NUV_HTYPE_ERROR) == -2;
            if (!ok) ++failures[t];
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads));
    EXPECT_EQ(nuvtest_live_handles(NUV_HTYPE_ERROR), 1u);
}

TEST(ClientMessages, CatalogueTextsAreBoundedAndNamed) {
    char buf[3072];
    NUVPGetErrorMessage(32102, reinterpret_cast<ub1*>(buf), sizeof buf);
    EXPECT_STREQ(buf, "KV-32102: invalid handle");
    NUVPGetErrorMessage(99999, reinterpret_cast<ub1*>(buf), sizeof buf);
    EXPECT_NE(std::string(buf).find("99999"), std::string::npos);
    char small[8];
    NUVPGetErrorMessage(32102, reinterpret_cast<ub1*>(small), sizeof small);
    EXPECT_EQ(std::strlen(small), 7u);
}

TEST(ClientEnv, UnknownCharacterSetLeavesRecordOnTheEnvironment) {
    NUVEnv* env = nullptr;
    EXPECT_EQ(NUVEnvNlsCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 777, 0), -1);
    ASSERT_NE(env, nullptr);
    sb4 code = 0;
    char buf[256];
    EXPECT_EQ(NUVErrorGet(env, 1, nullptr, &code, reinterpret_cast<ntext*>(buf), sizeof buf, 1), 0);
    EXPECT_EQ(code, 40029);
    EXPECT_EQ(NUVHandleFree(env, 1), 0);
}

}  // namespace
