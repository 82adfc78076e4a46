// error_check.cpp - the error routines, the record reader and the factories
// of SQLException.
#include "core/error_check.h"
#include "core/error_numbers.h"

#include "core/sql_exception_impl.h"
#include "types/value_access.h"

#include <nuv/nuv.h>

#include <new>

namespace kestiv::vesk {

namespace {

// Reads the first record of h and returns its number; throws 32104 when it
// cannot be read.
int readRecord(void* h, unsigned type) {
    int number = 0;
    // The text is fetched into a local buffer and dropped on return, so callers of this reader see
    // the record's number and nothing else.
    unsigned char text[SQLExceptionImpl::kMessageSize];
    if (VESKErrorGet(h, 1, nullptr, &number, text, sizeof text, type) != 0)
        throw SQLExceptionCreate(errnum::kErrorUnavailable);
    return number;
}

}  // namespace

int VESKErrorGet(void* handle, unsigned recordNumber, unsigned char* sqlState, int* errorNumber,
                 unsigned char* text, unsigned bufferSize, unsigned handleType) {
    (void)NUVPClearMxCtr(handle);
    return NUVErrorGet(handle, recordNumber, sqlState, errorNumber, text, bufferSize, handleType);
}

// err is touched only for statuses that carry a record; for success, an invalid handle or an
// unexpected status it is never used.
void ErrorCheck(int status, NUVError* err) {
    switch (status) {
    case NUV_SUCCESS:
        return;
    case NUV_SUCCESS_WITH_INFO:
    case NUV_NO_DATA:
        // Both statuses are settled by the record, not by the status itself. Status 1 with record
        // 1403 throws 1403, while status 1 or 100 with record 1406 returns normally and the number
        // is lost to the caller.
        if (readRecord(err, NUV_HTYPE_ERROR) == NUV_ERR_NO_DATA_FOUND) throw SQLExceptionCreate(NUV_ERR_NO_DATA_FOUND);
        return;
    case NUV_ERROR:
        throw SQLExceptionCreate(err, NUV_HTYPE_ERROR);
    case NUV_INVALID_HANDLE:
        throw SQLExceptionCreate(errnum::kInvalidHandle);
    default:
        throw SQLExceptionCreate(errnum::kUnexpectedStatus);
    }
}

void ErrorCheckEnv(int status, NUVEnv* env) {
    switch (status) {
    case NUV_SUCCESS:
        return;
    case NUV_SUCCESS_WITH_INFO:
        // The number is ignored, so even 1403 passes here; the call can still throw 32104 when the
        // record cannot be read.
        readRecord(env, NUV_HTYPE_ENV);
        return;
    case NUV_ERROR:
        throw SQLExceptionCreate(env, NUV_HTYPE_ENV);
    case NUV_INVALID_HANDLE:
        throw SQLExceptionCreate(errnum::kInvalidHandle);
    default:
        throw SQLExceptionCreate(errnum::kUnexpectedStatus);
    }
}

void ErrorDiscard(int status, NUVError* err) {
    switch (status) {
    case NUV_SUCCESS:
        return;
    case NUV_SUCCESS_WITH_INFO:
    case NUV_NEED_DATA:
    case NUV_NO_DATA:
    case NUV_ERROR:
        // NUV_ERROR also ends in a normal return once its record is read, so a caller that must
        // know about the failure has to test the status itself.
        readRecord(err, NUV_HTYPE_ERROR);
        return;
    case NUV_INVALID_HANDLE:
        throw SQLExceptionCreate(errnum::kInvalidHandle);
    default:
        throw SQLExceptionCreate(errnum::kUnexpectedStatus);
    }
}

void ErrorDiscardEnv(int status, NUVEnv* env) {
    switch (status) {
    case NUV_SUCCESS:
        return;
    case NUV_SUCCESS_WITH_INFO:
    case NUV_ERROR:
        readRecord(env, NUV_HTYPE_ENV);
        return;
    case NUV_INVALID_HANDLE:
        throw SQLExceptionCreate(errnum::kInvalidHandle);
    default:
        throw SQLExceptionCreate(errnum::kUnexpectedStatus);
    }
}

SQLException SQLExceptionCreate(int number) {
    auto* body = new (nullptr, "SQLExceptionCreate") SQLExceptionImpl(nullptr, number);
    if (!body) throw std::bad_alloc();
    // hold is a local, so it is destroyed only after the returned exception has been built from
    // body.
    ConstPtr<SQLExceptionImpl> hold(body);
    return detail::ValueAccess::exception(body);
}

// ErrorCheck and ErrorCheckEnv come here on NUV_ERROR without reading the record first; the body's
// constructor is handed the handle and its type instead of a number.
SQLException SQLExceptionCreate(void* handle, int handleType) {
    auto* body = new (nullptr, "SQLExceptionCreate") SQLExceptionImpl(nullptr, handle, handleType);
    if (!body) throw std::bad_alloc();
    ConstPtr<SQLExceptionImpl> hold(body);
    return detail::ValueAccess::exception(body);
}

}  // namespace kestiv::vesk
