// Exception bodies made from a number and from a handle's record, and the
// public class that shares them.
#include "core/error_check.h"
#include "core/sql_exception_impl.h"
#include "support/client_fixture.h"

#include <kestiv/vesk/sql_exception.h>

#include <cstdint>
#include <cstring>

namespace {

using namespace kestiv::vesk;

struct Bodies : kvtest::ClientFixture {};

TEST_F(Bodies, FromNumber) {
    SQLExceptionImpl body(nullptr, 32109);
    EXPECT_EQ(body.getErrorCode(), 32109);
    EXPECT_EQ(body.getMessage(), "KV-32109: invalid position");
    EXPECT_STREQ(body.what(), "KV-32109: invalid position");
    EXPECT_EQ(body.getUStringMessage(), u"KV-32109: invalid position");
    EXPECT_FALSE(body.isRecoverable());
    EXPECT_FALSE(body.cameFromHandle());
    EXPECT_EQ(body.getFailedRowCount(), 0u);
    EXPECT_EQ(body.getRowNum(5), 0u);
    EXPECT_EQ(body.getException(5), nullptr);
}

struct HandleCase {
    const char* name;
    int handleType;      // 2 error handle, 1 environment handle
    int record;          // 0: none
    int recoverable;
    int code;            // expected
    bool fromHandle;
    const char* text;    // expected message
};

const HandleCase kHandleCases[] = {
    {"error record", 2, 40001, 0, 40001, true, "KV-40001: syntax error near X"},
    {"recoverable", 2, 40007, 1, 40007, true, "KV-40007: syntax error near X"},
    {"environment record", 1, 40007, 1, 40007, true, "KV-40007: syntax error near X"},
    {"unreadable", 2, 0, 0, 32104, false, "KV-32104: error information not available"},
    {"unreadable on environment", 1, 0, 0, 32104, false,
     "KV-32104: error information not available"},
    {"feature not supported", 2, 3148, 0, 32169, false,
     "KV-32169: feature not supported by this client"},
    {"feature not supported keeps recoverable", 2, 3148, 1, 32169, false,
     "KV-32169: feature not supported by this client"},
};

TEST_F(Bodies, FromHandle) {
    for (const HandleCase& c : kHandleCases) {
        SCOPED_TRACE(c.name);
        NUVEnv* e = kvtest::makeEnv();
        NUVError* h = kvtest::makeErr(e);
        void* handle = c.handleType == 2 ? static_cast<void*>(h) : static_cast<void*>(e);
        if (c.record) {
            ASSERT_EQ(nuvtest_set_record(handle, c.record, "syntax error near X", c.recoverable), 0);
        }
        nuvtest_journal_clear();
        nuvtest_journal_enable(1);
        SQLException ex = SQLExceptionCreate(handle, c.handleType);
        nuvtest_journal_enable(0);
        EXPECT_EQ(ex.getErrorCode(), c.code);
        EXPECT_EQ(ex.getMessage(), c.text);
        EXPECT_EQ(ex.isRecoverable(), c.recoverable == 1);
        // The recoverable flag is asked as an error-handle attribute through
        // a temporary error handle; the record with the handle's own type.
        long attr = nuvtest_journal_find("NUVAttrGet", 0);
        ASSERT_GE(attr, 0);
        const ub8* a = kvtest::journalArgs(attr);
        EXPECT_EQ(a[0], reinterpret_cast<ub8>(handle));
        EXPECT_EQ(a[1], 2u);
        EXPECT_EQ(a[4], 472u);
        EXPECT_NE(a[5], reinterpret_cast<ub8>(handle));
        EXPECT_NE(a[5], 0u);
        const ub8* g = kvtest::journalArgs(nuvtest_journal_find("NUVErrorGet", 0));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g[6], static_cast<ub8>(c.handleType));
        EXPECT_EQ(nuvtest_journal_calls("NUVHandleAlloc"), nuvtest_journal_calls("NUVHandleFree"));
        EXPECT_EQ(NUVHandleFree(e, NUV_HTYPE_ENV), 0);
    }
}

TEST_F(Bodies, MessageFillingTheWholeArray) {
    std::string longText(5000, 'x');
    ASSERT_EQ(nuvtest_set_record(err, 40001, longText.c_str(), 0), 0);
    SQLExceptionImpl body(nullptr, err, 2);
    std::string m = body.getMessage();
    EXPECT_EQ(m.size(), SQLExceptionImpl::kMessageSize - 1);
    EXPECT_EQ(std::strlen(body.what()), SQLExceptionImpl::kMessageSize - 1);
    EXPECT_EQ(m.substr(0, 10), "KV-40001: ");
    EXPECT_EQ(m.back(), 'x');
    UString u = body.getUStringMessage();
    EXPECT_EQ(u.size(), m.size());
}

// In a UTF-16 environment the client writes record texts as UTF-16; both
// the narrow and the UTF-16 readers give the whole text.
struct Utf16Bodies : kvtest::ClientFixture {
    ub2 charSet() const override { return NUV_CSID_UTF16; }
};

TEST_F(Utf16Bodies, RecordTextInEveryReader) {
    const char* text = "na\xC3\xAFve \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82 \xF0\x9F\x98\x80";
    ASSERT_EQ(nuvtest_set_record(err, 40001, text, 0), 0);
    SQLException ex = SQLExceptionCreate(err, 2);
    EXPECT_EQ(ex.getMessage(), std::string("KV-40001: ") + text);
    EXPECT_STREQ(ex.what(), (std::string("KV-40001: ") + text).c_str());
    EXPECT_EQ(ex.getUStringMessage(), u"KV-40001: na\u00EFve \u0442\u0435\u043A\u0441\u0442 \U0001F600");
    // Bodies made from a number read the same in either environment.
    EXPECT_EQ(SQLExceptionCreate(32102).getUStringMessage(), u"KV-32102: invalid handle");
}

TEST_F(Utf16Bodies, LongUtf16RecordIsBounded) {
    std::string longText(4000, 'y');
    ASSERT_EQ(nuvtest_set_record(err, 40001, longText.c_str(), 0), 0);
    SQLException ex = SQLExceptionCreate(err, 2);
    // 3072 bytes of UTF-16 hold 1535 units and the terminator.
    EXPECT_EQ(ex.getMessage().size(), 1535u);
    EXPECT_EQ(ex.getUStringMessage().size(), 1535u);
}

TEST_F(Bodies, NarrowEnvironmentUStringMessage) {
    ASSERT_EQ(nuvtest_set_record(err, 40001, "caf\xC3\xA9", 0), 0);
    EXPECT_EQ(SQLExceptionCreate(err, 2).getUStringMessage(), u"KV-40001: caf\u00E9");
}

// A number-made text is asked again in the environment's language on every
// call; a record's text is returned as stored, without a call.
TEST_F(Bodies, NlsMessage) {
    SQLExceptionImpl byNumber(nullptr, 32103);
    ASSERT_EQ(nuvtest_set_record(err, 40001, "stored", 0), 0);
    SQLExceptionImpl byRecord(nullptr, err, 2);
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    EXPECT_EQ(byNumber.nlsMessage(env), "KV-32103: unexpected status from the client");
    EXPECT_EQ(byNumber.nlsMessage(env), "KV-32103: unexpected status from the client");
    EXPECT_EQ(byRecord.nlsMessage(env), "KV-40001: stored");
    nuvtest_journal_enable(0);
    EXPECT_EQ(nuvtest_journal_calls("NUVPGetErrorMessageNLS"), 2u);
    const ub8* a = kvtest::journalArgs(nuvtest_journal_find("NUVPGetErrorMessageNLS", 0));
    EXPECT_EQ(a[0], reinterpret_cast<ub8>(env));
    EXPECT_EQ(a[1], 32103u);
    EXPECT_EQ(a[3], 3072u);
}

TEST_F(Bodies, SetErrorCtxWritesTheFourthWordOnly) {
    std::int32_t ctx[6];
    for (auto& w : ctx) w = 0x5A5A5A5A;
    SQLException ex = SQLExceptionCreate(24334);
    ex.setErrorCtx(ctx);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ctx[i], i == 3 ? 24334 : 0x5A5A5A5A) << i;
}

TEST_F(Bodies, XaErrorCodeNamesTheDatabase) {
    SQLException ex = SQLExceptionCreate(32163);
    const std::string db = "sales";
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    ex.getXAErrorCode("");
    ex.getXAErrorCode(db);
    nuvtest_journal_enable(0);
    long first = nuvtest_journal_find("xakSvcCtx", 0);
    long second = nuvtest_journal_find("xakSvcCtx", first + 1);
    ASSERT_GE(second, 0);
    EXPECT_EQ(kvtest::journalArgs(first)[0], 0u);
    EXPECT_STREQ(kvtest::textArg(kvtest::journalArgs(second)[0]), "sales");
    long xa = nuvtest_journal_find("xaksterr", 0);
    ASSERT_GE(xa, 0);
    EXPECT_EQ(kvtest::journalArgs(xa)[1], 32163u);
}

TEST(SQLExceptionClass, DefaultConstructedAnswersEmpty) {
    SQLException ex;
    EXPECT_STREQ(ex.what(), "");
    EXPECT_EQ(ex.getErrorCode(), 0);
    EXPECT_EQ(ex.getMessage(), "");
    EXPECT_EQ(ex.getUStringMessage(), u"");
    EXPECT_FALSE(ex.isRecoverable());
    std::int32_t ctx[4] = {1, 2, 3, 4};
    ex.setErrorCtx(ctx);
    EXPECT_EQ(ctx[3], 4);
    SQLException copy(ex);
    copy = ex;
    EXPECT_EQ(copy.getErrorCode(), 0);
}

TEST(SQLExceptionClass, CopiesShareTheBody) {
    SQLException* original = new SQLException(SQLExceptionCreate(32110));
    SQLException copy(*original);
    const char* text = copy.what();
    delete original;
    EXPECT_STREQ(text, "KV-32110: connection not valid");
    EXPECT_EQ(copy.getErrorCode(), 32110);
    const SQLException& same = copy;
    copy = same;   // self-assignment
    EXPECT_EQ(copy.getErrorCode(), 32110);
    SQLException other = SQLExceptionCreate(32102);
    other = copy;
    EXPECT_EQ(other.getErrorCode(), 32110);
    SQLException empty;
    other = empty;
    EXPECT_EQ(other.getErrorCode(), 0);
    EXPECT_EQ(copy.getErrorCode(), 32110);
}

TEST(SQLExceptionClass, CaughtAsStdException) {
    try {
        throw SQLExceptionCreate(32107);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "KV-32107: out of memory");
    }
}

}  // namespace
