// A session on a fresh database for the statement-engine tests.
#pragma once

#include "support/ledger.h"
#include "support/temp_folder.h"

#include <nuv/nuv.h>
#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace sqltest {

// Only changes the pointer's type and copies nothing, so the text must outlive the call that
// receives it.
inline const ntext* T(const char* s) { return reinterpret_cast<const ntext*>(s); }
inline ub4 L(const char* s) { return static_cast<ub4>(std::strlen(s)); }

struct SqlFixture : ::testing::Test {
    // Null until SetUp fills them; TearDown tests svc and env to see how far SetUp got.
    NUVEnv* env = nullptr;
    NUVError* err = nullptr;
    NUVSvcCtx* svc = nullptr;
    kvtest::TempFolder folder;
    std::filesystem::path dir;

    void SetUp() override {
        ASSERT_TRUE(folder.create("nuvsql"));
        dir = folder.path();
        ASSERT_EQ(NUVEnvCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
        ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&err), NUV_HTYPE_ERROR, 0, nullptr), 0);
        std::string db = (dir / "t.db").string();
        // Sessions open existing databases only; an empty file is a new one.
        std::FILE* f = std::fopen(db.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        NUVSession* auth = nullptr;
        ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&auth), NUV_HTYPE_SESSION, 0, nullptr), 0);
        ASSERT_EQ(NUVSessionGet(env, err, &svc, auth, T(db.c_str()), L(db.c_str()), nullptr, 0, nullptr,
                                nullptr, nullptr, 0x10),
                  0)
            << record();
        // The login handle is needed only to open the session, which goes on working without it.
        ASSERT_EQ(NUVHandleFree(auth, NUV_HTYPE_SESSION), 0);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, so svc may still be null. The session goes
        // first because its release reports into err, which was allocated from env.
        if (svc) {
            EXPECT_EQ(NUVSessionRelease(svc, err, nullptr, 0, 1), 0);
        }
        if (env) {
            EXPECT_EQ(NUVHandleFree(env, NUV_HTYPE_ENV), 0);
        }
        // Checked once the session and the environment are gone, so that what they held is not
        // counted as left over.
        EXPECT_TRUE(kvtest::ledgerEmpty());
        folder.remove();
    }

    // Reads record 1 of err. Without a record *code is left untouched, which is why code() starts
    // from 0 and returns 0 in that case.
    std::string record(sb4* code = nullptr) {
        char buf[3072] = {};
        sb4 c = 0;
        if (NUVErrorGet(err, 1, nullptr, &c, reinterpret_cast<ntext*>(buf), sizeof buf, NUV_HTYPE_ERROR) != 0)
            return "(no record)";
        if (code) *code = c;
        return buf;
    }
    sb4 code() {
        sb4 c = 0;
        record(&c);
        return c;
    }

    NUVStmt* newStmt() {
        NUVStmt* s = nullptr;
        EXPECT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&s), NUV_HTYPE_STMT, 0, nullptr), 0);
        return s;
    }
    // The caller owns the handle and frees it, even when the prepare failed, since that failure is
    // not fatal.
    NUVStmt* prepare(const std::string& sql) {
        NUVStmt* s = newStmt();
        EXPECT_EQ(NUVStmtPrepare(s, err, T(sql.c_str()), static_cast<ub4>(sql.size()), 1, 0), 0) << record();
        return s;
    }
    // Runs a statement without binds.
    void exec(const std::string& sql) {
        // A fatal failure in this helper ends only the helper; the calling test goes on.
        NUVStmt* s = prepare(sql);
        ASSERT_EQ(NUVStmtExecute(svc, s, err, 1, 0, nullptr, nullptr, 0), 0) << sql << ": " << record();
        NUVHandleFree(s, NUV_HTYPE_STMT);
    }
    ub4 attrU4(NUVStmt* s, ub4 attr) {
        ub4 v = 0;
        EXPECT_EQ(NUVAttrGet(s, NUV_HTYPE_STMT, &v, nullptr, attr, err), 0) << record();
        return v;
    }
    // A one-column query's rows as texts ("NULL" for null).
    std::vector<std::string> column(const std::string& sql) {
        NUVStmt* s = prepare(sql);
        std::vector<std::string> out;
        // Zero iterations run the query without fetching into buffers, so the define can follow.
        EXPECT_EQ(NUVStmtExecute(svc, s, err, 0, 0, nullptr, nullptr, 0), 0) << record();
        char buf[4001];
        sb2 ind = 0;
        ub4 len = 0;
        ub2 rc = 0;
        NUVDefine* d = nullptr;
        // The same buf, ind and len are refilled by each fetch, so a row is copied out before the
        // next one. The loop stops at the first nonzero status.
        EXPECT_EQ(NUVDefineByPos2(s, &d, err, 1, buf, 4000, 1, &ind, &len, &rc, 0), 0);
        while (NUVStmtFetch(s, err, 1, 2, 0) == 0) out.push_back(ind == -1 ? "NULL" : std::string(buf, len));
        NUVHandleFree(s, NUV_HTYPE_STMT);
        return out;
    }
};

}  // namespace sqltest
