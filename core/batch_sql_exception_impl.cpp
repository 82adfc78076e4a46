// batch_sql_exception_impl.cpp - reading the row errors of an array
// execution in batch-error mode.
#include "core/batch_sql_exception_impl.h"

#include "core/error_check.h"
#include "core/error_numbers.h"
#include "types/value_access.h"

#include <nuv/nuv.h>

namespace kestiv::vesk {

namespace {

// The error handle into which the client copies one row error after the
// other; freed on every way out of the constructor.
class RowHandle {
public:
    explicit RowHandle(void* errorHandle) {
        (void)NUVHandleAlloc(NUVPGetEnv(errorHandle), &own_, NUV_HTYPE_ERROR, 0, nullptr);
    }
    ~RowHandle() {
        if (own_) (void)NUVHandleFree(own_, NUV_HTYPE_ERROR);
    }
    RowHandle(const RowHandle&) = delete;
    RowHandle& operator=(const RowHandle&) = delete;
    void* get() const { return own_; }

private:
    void* own_ = nullptr;
};

}  // namespace

BatchSQLExceptionImpl::BatchSQLExceptionImpl(void* heap, void* errorHandle)
    : SQLExceptionImpl(heap, errorHandle, NUV_HTYPE_ERROR) {
    RowHandle scratch(errorHandle);
    auto* scratchErr = static_cast<NUVError*>(scratch.get());

    ub4 count = 0;
    if (NUVAttrGet(errorHandle, NUV_HTYPE_ERROR, &count, nullptr, NUV_ATTR_BATCH_ERRORS,
                   scratchErr) != 0)
        count = 0;
    rowNums_.resize(count);
    rowErrors_.resize(count);

    // One handle variable serves every row.  The client fills the handle it
    // holds with row i's record; when it cannot, that handle still holds the
    // previous row's record, so the row is reported as unreadable instead.
    // Only the handle allocated here is ever freed, whatever the variable
    // holds afterwards.
    void* row = nullptr;
    for (ub4 i = 0; i < count; ++i) {
        row = scratch.get();
        SQLExceptionImpl* body = nullptr;
        if (row && NUVParamGet(errorHandle, NUV_HTYPE_ERROR, static_cast<NUVError*>(errorHandle),
                               &row, i) == 0 && row) {
            ub4 offset = 0;
            if (NUVAttrGet(row, NUV_HTYPE_ERROR, &offset, nullptr, NUV_ATTR_ROW_OFFSET,
                           static_cast<NUVError*>(row)) != 0)
                offset = 0;
            rowNums_[i] = offset;
            body = new (nullptr, "BatchSQLException constructor")
                SQLExceptionImpl(nullptr, row, NUV_HTYPE_ERROR);
        } else {
            body = new (nullptr, "BatchSQLException constructor")
                SQLExceptionImpl(nullptr, errnum::kErrorUnavailable);
        }
        if (!body) throw std::bad_alloc();
        rowErrors_[i] = Ptr<SQLExceptionImpl>(body);
    }
}

BatchSQLExceptionImpl::~BatchSQLExceptionImpl() = default;

unsigned int BatchSQLExceptionImpl::getFailedRowCount() const {
    return static_cast<unsigned int>(rowErrors_.size());
}

unsigned int BatchSQLExceptionImpl::getRowNum(unsigned int index) const {
    if (index >= getFailedRowCount()) throw SQLExceptionCreate(NUV_ERR_ROW_INDEX_OUT_OF_RANGE);
    return rowNums_[index];
}

SQLExceptionImpl* BatchSQLExceptionImpl::getException(unsigned int index) const {
    if (index >= getFailedRowCount()) throw SQLExceptionCreate(NUV_ERR_ROW_INDEX_OUT_OF_RANGE);
    return rowErrors_[index].rawPtr();
}

BatchSQLException BatchSQLExceptionCreate(void* errorHandle) {
    auto* body = new (nullptr, "BatchSQLExceptionCreate") BatchSQLExceptionImpl(nullptr, errorHandle);
    if (!body) throw std::bad_alloc();
    Ptr<SQLExceptionImpl> hold(body);
    return detail::ValueAccess::batchException(body);
}

}  // namespace kestiv::vesk
