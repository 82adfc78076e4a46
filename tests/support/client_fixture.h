// client_fixture.h - environments of the embedded client made straight
// through its entry points, for the tests of the client and of the core
// layer's wrappers over it.
#pragma once

#include "support/ledger.h"

#include <nuv/nuv.h>
#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <string>

namespace kvtest {

inline NUVEnv* makeEnv(ub2 charSet = 0) {
    NUVEnv* env = nullptr;
    EXPECT_EQ(NUVEnvNlsCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, charSet,
                              charSet),
              0);
    return env;
}

inline NUVError* makeErr(NUVEnv* env) {
    void* err = nullptr;
    EXPECT_EQ(NUVHandleAlloc(env, &err, NUV_HTYPE_ERROR, 0, nullptr), 0);
    return static_cast<NUVError*>(err);
}

inline std::string ledger() { return ledgerReport(); }

// An environment and an error handle made by NUVEnvCreate; each test's own
// fixture derives from it and decides what its TearDown frees and checks.
struct ClientEnvTest : ::testing::Test {
    NUVEnv* env = nullptr;
    NUVError* err = nullptr;
    void SetUp() override {
        ASSERT_EQ(NUVEnvCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
        ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&err), NUV_HTYPE_ERROR, 0, nullptr), 0);
    }
};

// One environment of a chosen character set and one error handle; on
// tear-down both are freed and the ledger must be empty.
struct ClientFixture : ::testing::Test {
    NUVEnv* env = nullptr;
    NUVError* err = nullptr;
    virtual ub2 charSet() const { return 0; }
    void SetUp() override {
        nuvtest_fault_clear();
        env = makeEnv(charSet());
        ASSERT_NE(env, nullptr);
        err = makeErr(env);
        ASSERT_NE(err, nullptr);
    }
    void TearDown() override {
        nuvtest_fault_clear();
        nuvtest_journal_enable(0);
        nuvtest_journal_clear();
        if (err) {
            EXPECT_EQ(NUVHandleFree(err, NUV_HTYPE_ERROR), 0);
        }
        if (env) {
            EXPECT_EQ(NUVHandleFree(env, NUV_HTYPE_ENV), 0);
        }
        EXPECT_TRUE(ledgerEmpty());
    }
    // Handles live besides the fixture's own two.
    static std::size_t extraHandles() { return nuvtest_live_handles(0) - 2; }
};

// Arguments of the journal entry at index i.
inline const ub8* journalArgs(long i, std::size_t* n = nullptr) {
    const char* name = nullptr;
    const ub8* args = nullptr;
    std::size_t count = 0;
    if (i < 0 || !nuvtest_journal_entry(static_cast<std::size_t>(i), &name, &count, &args))
        return nullptr;
    if (n) *n = count;
    return args;
}

inline const char* textArg(ub8 word) { return reinterpret_cast<const char*>(word); }

}  // namespace kvtest
