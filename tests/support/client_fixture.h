// client_fixture.h - an environment of the embedded client for the tests of
// the core layer, and a check that everything made on it was released.
#pragma once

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

inline std::string ledger() {
    char buf[1024];
    nuvtest_ledger_report(buf, sizeof buf);
    return buf;
}

// One environment and one error handle; on tear-down the environment is
// freed and the ledger must show no handle and no heap block left.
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
        EXPECT_EQ(nuvtest_live_handles(0), 0u) << ledger();
        EXPECT_EQ(nuvtest_live_heap_blocks(), 0u) << ledger();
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
