// The four error routines over every status, with and without a readable
// record.
#include "core/error_check.h"
#include "support/client_fixture.h"

#include <kestiv/vesk/sql_exception.h>

#include <optional>

namespace {

using namespace kestiv::vesk;

constexpr int kOk = 0;   // the routine returns

struct StatusCase {
    int status;
    int record;          // number of the first record; 0: no record
    int check, checkEnv, discard, discardEnv;   // kOk or the number thrown
};

// record 0 means that the handle holds no record (reading it fails).
const StatusCase kCases[] = {
    // status rec    ErrorCheck ErrorCheckEnv ErrorDiscard ErrorDiscardEnv
    {0, 0, kOk, kOk, kOk, kOk},
    {0, 1403, kOk, kOk, kOk, kOk},
    {1, 0, 32104, 32104, 32104, 32104},
    {1, 1403, 1403, kOk, kOk, kOk},
    {1, 3148, kOk, kOk, kOk, kOk},
    {1, 40012, kOk, kOk, kOk, kOk},
    {100, 0, 32104, 32103, 32104, 32103},
    {100, 1403, 1403, 32103, kOk, 32103},
    {100, 40012, kOk, 32103, kOk, 32103},
    {99, 0, 32103, 32103, 32104, 32103},
    {99, 40011, 32103, 32103, kOk, 32103},
    {-1, 0, 32104, 32104, 32104, 32104},
    {-1, 1403, 1403, 1403, kOk, kOk},
    {-1, 3148, 32169, 32169, kOk, kOk},
    {-1, 40001, 40001, 40001, kOk, kOk},
    {-2, 0, 32102, 32102, 32102, 32102},
    {-2, 40001, 32102, 32102, 32102, 32102},
    {7, 40001, 32103, 32103, 32103, 32103},
    {-3, 0, 32103, 32103, 32103, 32103},
};

// Runs fn and answers kOk or the number of the SQLException it threw.
template <class Fn>
int outcome(Fn fn) {
    try {
        fn();
        return kOk;
    } catch (const SQLException& e) {
        return e.getErrorCode();
    }
}

// The status comes from a harmless call whose result is injected; the
// record, when the case has one, is left by that same call on the error
// handle (or, for environment handles, put there first).
int statusOnErr(NUVError* err, int status, int record) {
    nuvtest_fault_next("NUVAttrGet", status, record);
    ub1 v = 0;
    return NUVAttrGet(err, NUV_HTYPE_ERROR, &v, nullptr, 211, record ? err : nullptr);
}

int statusOnEnv(NUVEnv* env, int status, int record) {
    if (record) {
        EXPECT_EQ(nuvtest_set_record(env, record, nullptr, 0), 0);
    }
    nuvtest_fault_next("NUVAttrGet", status, 0);
    ub2 cs = 0;
    return NUVAttrGet(env, NUV_HTYPE_ENV, &cs, nullptr, 31, nullptr);
}

struct ErrorRoutines : kvtest::ClientFixture {};

TEST_F(ErrorRoutines, StatusTable) {
    for (const StatusCase& c : kCases) {
        SCOPED_TRACE("status " + std::to_string(c.status) + " record " + std::to_string(c.record));
        NUVEnv* e = kvtest::makeEnv();
        NUVError* h = kvtest::makeErr(e);
        // A record needs a failing or informing status to be left by the
        // injected call; for status 0 and -2 it is put there directly.
        auto onErr = [&] {
            if (c.record && (c.status == 0 || c.status == -2 || c.status == 7 || c.status == -3)) {
                EXPECT_EQ(nuvtest_set_record(h, c.record, nullptr, 0), 0);
                return statusOnErr(h, c.status, 0);
            }
            return statusOnErr(h, c.status, c.record);
        };
        int st = onErr();
        ASSERT_EQ(st, c.status);
        EXPECT_EQ(outcome([&] { ErrorCheck(st, h); }), c.check) << "ErrorCheck";
        EXPECT_EQ(outcome([&] { ErrorDiscard(st, h); }), c.discard) << "ErrorDiscard";
        st = statusOnEnv(e, c.status, c.record);
        ASSERT_EQ(st, c.status);
        EXPECT_EQ(outcome([&] { ErrorCheckEnv(st, e); }), c.checkEnv) << "ErrorCheckEnv";
        EXPECT_EQ(outcome([&] { ErrorDiscardEnv(st, e); }), c.discardEnv) << "ErrorDiscardEnv";
        EXPECT_EQ(NUVHandleFree(e, NUV_HTYPE_ENV), 0);
    }
}

// Reading never consumes: the routines can be asked twice, and what they
// throw for -1 describes the record, not the routine.
TEST_F(ErrorRoutines, ThrownExceptionDescribesRecordAndSurvivesCopy) {
    ASSERT_EQ(nuvtest_set_record(err, 40003, "unique constraint violated on T", 0), 0);
    std::optional<SQLException> kept;
    try {
        ErrorCheck(-1, err);
        FAIL() << "no exception";
    } catch (const std::exception& caught) {
        const auto* e = dynamic_cast<const SQLException*>(&caught);
        ASSERT_NE(e, nullptr);
        kept.emplace(*e);
    }
    EXPECT_EQ(kept->getErrorCode(), 40003);
    EXPECT_STREQ(kept->what(), "KV-40003: unique constraint violated on T");
    EXPECT_EQ(outcome([&] { ErrorCheck(-1, err); }), 40003);
    // 1403 from a warning is made from the number: the catalogue's text.
    ASSERT_EQ(nuvtest_set_record(err, 1403, "record text", 0), 0);
    try {
        ErrorCheck(100, err);
        FAIL() << "no exception";
    } catch (const SQLException& e) {
        EXPECT_EQ(e.getErrorCode(), 1403);
        EXPECT_EQ(e.getMessage(), "KV-01403: no data found");
    }
}

// Every read of a record is preceded by clearing the handle's mutex
// counter, and asks record 1 with a 3072-byte buffer.
TEST_F(ErrorRoutines, RecordReadProtocol) {
    ASSERT_EQ(nuvtest_set_record(env, 40012, nullptr, 0), 0);
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    ErrorDiscardEnv(1, env);
    nuvtest_journal_enable(0);
    ASSERT_EQ(nuvtest_journal_count(), 2u);
    long clear = nuvtest_journal_find("NUVPClearMxCtr", 0);
    long get = nuvtest_journal_find("NUVErrorGet", 0);
    ASSERT_EQ(clear, 0);
    ASSERT_EQ(get, 1);
    const ub8* a = kvtest::journalArgs(get);
    EXPECT_EQ(kvtest::journalArgs(clear)[0], reinterpret_cast<ub8>(env));
    EXPECT_EQ(a[0], reinterpret_cast<ub8>(env));
    EXPECT_EQ(a[1], 1u);
    EXPECT_EQ(a[2], 0u);
    EXPECT_EQ(a[5], 3072u);
    EXPECT_EQ(a[6], 1u);
}

}  // namespace
