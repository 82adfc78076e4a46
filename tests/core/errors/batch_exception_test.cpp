// Batch exceptions: the overall error and the failed rows of an array
// execution, read from the error handle.
#include "core/error_check.h"
#include "support/client_fixture.h"
#include "support/sql_error.h"

#include <kestiv/vesk/sql_exception.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace kestiv::vesk;

struct BatchExceptions : kvtest::ClientFixture {
    // The error handle as an array execution leaves it: the overall record
    // and the rows.
    void failRows(const std::vector<sb4>& codes, const std::vector<ub4>& offsets) {
        ASSERT_EQ(nuvtest_set_record(err, 40009, nullptr, 0), 0);
        ASSERT_EQ(nuvtest_set_batch_rows(err, static_cast<ub4>(codes.size()), codes.data(),
                                         offsets.data()),
                  0);
    }
};

using kvtest::errorOf;

struct RowsCase {
    std::vector<sb4> codes;
    std::vector<ub4> offsets;
};

TEST_F(BatchExceptions, RowsAndBounds) {
    const RowsCase cases[] = {
        {{}, {}},
        {{40003}, {0}},
        {{40003, 40004, 1406}, {7, 0, 4}},
    };
    for (const RowsCase& c : cases) {
        const unsigned n = static_cast<unsigned>(c.codes.size());
        SCOPED_TRACE(std::to_string(n) + " rows");
        failRows(c.codes, c.offsets);
        BatchSQLException ex = BatchSQLExceptionCreate(err);
        EXPECT_EQ(ex.getErrorCode(), 40009);
        EXPECT_EQ(ex.getMessage(), "KV-40009: errors in array execution");
        ASSERT_EQ(ex.getFailedRowCount(), n);
        for (unsigned i = 0; i < n; ++i) {
            // Offsets as the client gives them, nothing added.
            EXPECT_EQ(ex.getRowNum(i), c.offsets[i]);
            SQLException row = ex.getException(i);
            EXPECT_EQ(row.getErrorCode(), c.codes[i]);
        }
        EXPECT_EQ(errorOf([&] { ex.getRowNum(n); }), 24334);
        EXPECT_EQ(errorOf([&] { ex.getException(n); }), 24334);
        EXPECT_EQ(errorOf([&] { ex.getRowNum(0xFFFFFFFFu); }), 24334);
        // Still usable after a refused index.
        EXPECT_EQ(ex.getFailedRowCount(), n);
        // The temporary handles are gone.
        EXPECT_EQ(extraHandles(), 0u) << kvtest::ledger();
    }
}

TEST_F(BatchExceptions, RowBodiesOutliveTheBatch) {
    failRows({40003, 40004}, {1, 2});
    std::optional<BatchSQLException> batch(BatchSQLExceptionCreate(err));
    SQLException a = batch->getException(1);
    SQLException b = batch->getException(1);
    BatchSQLException copy(*batch);
    EXPECT_EQ(copy.getRowNum(1), 2u);
    EXPECT_STREQ(a.what(), b.what());
    batch.reset();
    EXPECT_EQ(copy.getFailedRowCount(), 2u);
    const BatchSQLException& same = copy;
    copy = same;
    EXPECT_EQ(copy.getRowNum(0), 1u);
    { BatchSQLException gone(copy); }
    copy = BatchSQLExceptionCreate(err);
    EXPECT_EQ(a.getErrorCode(), 40004);
    EXPECT_EQ(b.getMessage(), "KV-40004: cannot insert or update to NULL");
}

TEST_F(BatchExceptions, CaughtAsSQLException) {
    failRows({40003}, {3});
    try {
        throw BatchSQLExceptionCreate(err);
    } catch (const SQLException& e) {
        EXPECT_EQ(e.getErrorCode(), 40009);
        const auto* batch = dynamic_cast<const BatchSQLException*>(&e);
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(batch->getRowNum(0), 3u);
    }
}

// A row whose record cannot be fetched does not carry the previous row's
// error: it reports that its error is not available.
TEST_F(BatchExceptions, UnreadableRowIsNotThePreviousOne) {
    failRows({40003, 40004, 40007}, {0, 1, 2});
    nuvtest_fault_after("NUVParamGet", 1, -1, 40027);
    BatchSQLException ex = BatchSQLExceptionCreate(err);
    ASSERT_EQ(ex.getFailedRowCount(), 3u);
    EXPECT_EQ(ex.getException(0).getErrorCode(), 40003);
    EXPECT_EQ(ex.getException(1).getErrorCode(), 32104);
    EXPECT_EQ(ex.getRowNum(1), 0u);
    EXPECT_EQ(ex.getException(2).getErrorCode(), 40007);
    EXPECT_EQ(ex.getRowNum(2), 2u);
    EXPECT_EQ(extraHandles(), 0u) << kvtest::ledger();
}

// The calls the body makes, in order, with the handle variable it passes.
TEST_F(BatchExceptions, ReadsRowsThroughOneHandle) {
    failRows({40003, 40004}, {5, 6});
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    { BatchSQLException ex = BatchSQLExceptionCreate(err); }
    nuvtest_journal_enable(0);
    long p0 = nuvtest_journal_find("NUVParamGet", 0);
    long p1 = nuvtest_journal_find("NUVParamGet", p0 + 1);
    ASSERT_GE(p1, 0);
    const ub8* a0 = kvtest::journalArgs(p0);
    const ub8* a1 = kvtest::journalArgs(p1);
    EXPECT_EQ(a0[0], reinterpret_cast<ub8>(err));
    EXPECT_EQ(a0[1], 2u);
    EXPECT_EQ(a0[2], reinterpret_cast<ub8>(err));
    EXPECT_EQ(a0[3], a1[3]);   // the same variable for every row
    EXPECT_EQ(a0[4], 0u);
    EXPECT_EQ(a1[4], 1u);
    EXPECT_EQ(nuvtest_journal_calls("NUVHandleAlloc"), nuvtest_journal_calls("NUVHandleFree"));
}

}  // namespace
