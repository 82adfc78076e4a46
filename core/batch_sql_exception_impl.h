// batch_sql_exception_impl.h - the body of a BatchSQLException.
#pragma once

#include "core/sql_exception_impl.h"

#include <vector>

namespace kestiv::vesk {

// The overall error of an array execution (the first record of its error
// handle) and, per failed row, the row's offset and its own error body.
class BatchSQLExceptionImpl : public SQLExceptionImpl {
public:
    BatchSQLExceptionImpl(void* heap, void* errorHandle);
    ~BatchSQLExceptionImpl() override;

    unsigned int getFailedRowCount() const override;
    // Both throw SQLException 24334 for an index at or above the count.
    unsigned int getRowNum(unsigned int index) const override;
    SQLExceptionImpl* getException(unsigned int index) const override;

private:
    // One entry per failed row in each; their size is the failed-row count.
    std::vector<unsigned int> rowNums_;
    std::vector<Ptr<SQLExceptionImpl>> rowErrors_;
};

}  // namespace kestiv::vesk
