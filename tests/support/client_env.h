// client_env.h - a fixture with an environment and an error handle of the
// client, made straight through the entry points; each test's own fixture
// derives from it and decides what its TearDown frees and checks.
#pragma once

#include <nuv/nuv.h>

#include <gtest/gtest.h>

namespace kvtest {

struct ClientEnvTest : ::testing::Test {
    NUVEnv* env = nullptr;
    NUVError* err = nullptr;
    void SetUp() override {
        ASSERT_EQ(NUVEnvCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
        ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&err), NUV_HTYPE_ERROR, 0, nullptr), 0);
    }
};

}  // namespace kvtest
