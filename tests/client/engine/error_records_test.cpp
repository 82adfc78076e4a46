// Error records: how long they stay, their UTF-16 form, the recoverable
// flag and the rows of a batch execution read through NUVParamGet.
#include "support/ledger.h"

#include <nuv/nuv.h>
#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Records : ::testing::Test {
    NUVEnv* env = nullptr;
    NUVError* err = nullptr;
    NUVError* row = nullptr;
    void open(ub2 charSet) {
        ASSERT_EQ(NUVEnvNlsCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                  charSet, charSet),
                  0);
        ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&err), NUV_HTYPE_ERROR, 0, nullptr), 0);
        ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&row), NUV_HTYPE_ERROR, 0, nullptr), 0);
    }
    void SetUp() override { open(0); }
    void TearDown() override {
        nuvtest_fault_clear();
        if (env) {
            EXPECT_EQ(NUVHandleFree(env, NUV_HTYPE_ENV), 0);
        }
        EXPECT_TRUE(kvtest::ledgerEmpty());
    }
    sb4 code(void* h, ub4 type = NUV_HTYPE_ERROR) {
        sb4 c = 0;
        char buf[3072];
        return NUVErrorGet(h, 1, nullptr, &c, reinterpret_cast<ntext*>(buf), sizeof buf, type) == 0
                   ? c
                   : -1;
    }
    ub4 attr(void* h, ub4 a) {
        ub4 v = 0;
        EXPECT_EQ(NUVAttrGet(h, NUV_HTYPE_ERROR, &v, nullptr, a, nullptr), 0);
        return v;
    }
};

// A record stays until a call that reports on its handle replaces it;
// successful calls and reads leave it alone.
TEST_F(Records, StayReadableUntilReplaced) {
    ASSERT_EQ(nuvtest_set_record(err, 40003, nullptr, 0), 0);
    ub1 v = 0;
    EXPECT_EQ(NUVAttrGet(err, NUV_HTYPE_ERROR, &v, nullptr, 211, err), 0);
    void* scratch = nullptr;
    EXPECT_EQ(NUVHandleAlloc(env, &scratch, NUV_HTYPE_ERROR, 0, nullptr), 0);
    EXPECT_EQ(NUVHandleFree(scratch, NUV_HTYPE_ERROR), 0);
    EXPECT_EQ(code(err), 40003);
    EXPECT_EQ(code(err), 40003);
    EXPECT_EQ(NUVAttrGet(err, NUV_HTYPE_ERROR, &v, nullptr, 9999, err), -1);
    EXPECT_EQ(code(err), 40013);
}

TEST_F(Records, RecoverableFlagOfErrorAndEnvironmentHandles) {
    ASSERT_EQ(nuvtest_set_record(err, 40007, nullptr, 1), 0);
    ASSERT_EQ(nuvtest_set_record(env, 40007, nullptr, 1), 0);
    EXPECT_EQ(attr(err, 472), 1u);
    EXPECT_EQ(attr(env, 472), 1u);   // asked with handle type 2
    ASSERT_EQ(nuvtest_set_record(err, 40001, nullptr, 0), 0);
    EXPECT_EQ(attr(err, 472), 0u);
}

TEST_F(Records, BatchRowsFillTheGivenHandleInPlace) {
    const sb4 codes[] = {40003, 40004};
    const ub4 offsets[] = {9, 2};
    ASSERT_EQ(nuvtest_set_record(err, 40009, nullptr, 0), 0);
    ASSERT_EQ(nuvtest_set_batch_rows(err, 2, codes, offsets), 0);
    EXPECT_EQ(attr(err, 73), 2u);
    for (ub4 i = 0; i < 2; ++i) {
        void* var = row;
        ASSERT_EQ(NUVParamGet(err, NUV_HTYPE_ERROR, err, &var, i), 0);
        EXPECT_EQ(var, row);
        EXPECT_EQ(code(row), codes[i]);
        EXPECT_EQ(attr(row, 74), offsets[i]);
    }
    // The batch keeps its overall record and its rows.
    EXPECT_EQ(code(err), 40009);
    EXPECT_EQ(attr(err, 73), 2u);
    // Indexes past the rows, a missing or foreign target, the source itself.
    void* var = row;
    EXPECT_EQ(NUVParamGet(err, NUV_HTYPE_ERROR, err, &var, 2), -1);
    EXPECT_EQ(attr(err, 73), 2u);
    void* none = nullptr;
    EXPECT_EQ(NUVParamGet(err, NUV_HTYPE_ERROR, err, &none, 0), -2);
    void* self = err;
    EXPECT_EQ(NUVParamGet(err, NUV_HTYPE_ERROR, err, &self, 0), -2);
    void* envAsRow = env;
    EXPECT_EQ(NUVParamGet(err, NUV_HTYPE_ERROR, err, &envAsRow, 0), -2);
    EXPECT_EQ(NUVParamGet(err, NUV_HTYPE_ERROR, err, nullptr, 0), -2);
}

struct Utf16Records : Records {
    void SetUp() override { open(NUV_CSID_UTF16); }
};

TEST_F(Utf16Records, TextIsUtf16AndBounded) {
    ASSERT_EQ(nuvtest_set_record(err, 40001, "\xC3\xA9t\xC3\xA9", 0), 0);
    char16_t buf[64];
    sb4 c = 0;
    ASSERT_EQ(NUVErrorGet(err, 1, nullptr, &c, reinterpret_cast<ntext*>(buf), sizeof buf, 2), 0);
    EXPECT_EQ(std::u16string(buf), u"KV-40001: \u00E9t\u00E9");
    // A small buffer keeps its last unit for the terminator.
    char16_t small[6];
    std::memset(small, 0xFF, sizeof small);
    ASSERT_EQ(NUVErrorGet(err, 1, nullptr, &c, reinterpret_cast<ntext*>(small), sizeof small, 2), 0);
    EXPECT_EQ(std::u16string(small), u"KV-40");
}

}  // namespace
