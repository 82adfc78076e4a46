// The environments of the date, timestamp and interval tests.
#pragma once

#include <kestiv/vesk/vesk.h>

#include <nuv/nuvtest.h>

#include "support/ledger.h"
#include "support/sql_error.h"

#include <gtest/gtest.h>

#include <functional>

namespace dtest {

using namespace kestiv::vesk;

// Keeps a plain and a UTF-16 environment open for each test, so both kinds of text can be tried
// side by side. The ledger is read last, after both are terminated.
struct EnvFixture : ::testing::Test {
    Environment* env = nullptr;
    Environment* uenv = nullptr;   // UTF-16 text
    void SetUp() override {
        env = Environment::createEnvironment();
        ASSERT_NE(env, nullptr);
        uenv = Environment::createEnvironment("VESKUTF16", "VESKUTF16");
        ASSERT_NE(uenv, nullptr);
    }
    void TearDown() override {
        nuvtest_fault_clear();
        Environment::terminateEnvironment(env);
        Environment::terminateEnvironment(uenv);
        EXPECT_TRUE(kvtest::ledgerEmpty());
    }
};

using kvtest::errorOf;

// Copies each char into one unit without decoding, so it suits ASCII text only.
inline UString u(const std::string& s) { return UString(s.begin(), s.end()); }

}  // namespace dtest
