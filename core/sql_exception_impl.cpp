// sql_exception_impl.cpp - exception bodies: construction from a number and
// from a handle's first error record, and the readers.
#include "core/sql_exception_impl.h"

#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/ustring_convert.h"

#include <kestiv/vesk/environment.h>

#include <nuv/nuv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kestiv::vesk {

namespace {

void* environmentHandleOf(Environment* env) {
    return env ? env->getNUVEnvironment() : nullptr;
}

}  // namespace

SQLExceptionImpl::SQLExceptionImpl(void* heap, int number)
    : HeapAlloc<RefCounted>(heap), errorCode_(number), fromHandle_(false), recoverable_(false) {
    fillFromNumber(number);
}

SQLExceptionImpl::SQLExceptionImpl(void* heap, void* handle, int handleType)
    : HeapAlloc<RefCounted>(heap), errorCode_(0), fromHandle_(true), recoverable_(false) {
    std::memset(message_, 0, sizeof message_);

    // The recoverable flag and the environment's character set are read
    // through a temporary error handle, so that the handle's own record is
    // left alone.  No status is examined: a failed read leaves the flag
    // false and the text taken as narrow.
    NUVEnv* env = NUVPGetEnv(handle);
    void* scratch = nullptr;
    (void)NUVHandleAlloc(env, &scratch, NUV_HTYPE_ERROR, 0, nullptr);
    ub4 recoverable = 0;
    (void)NUVAttrGet(handle, NUV_HTYPE_ERROR, &recoverable, nullptr, NUV_ATTR_RECOVERABLE,
                     static_cast<NUVError*>(scratch));
    recoverable_ = recoverable == 1;
    ub2 charSet = 0;
    if (env)
        (void)NUVAttrGet(env, NUV_HTYPE_ENV, &charSet, nullptr, NUV_ATTR_CHARSET_ID,
                         static_cast<NUVError*>(scratch));
    if (scratch) (void)NUVHandleFree(scratch, NUV_HTYPE_ERROR);

    // The record is read into a cleared buffer; the message keeps a zero in
    // its last byte and a UTF-16 text is scanned no further than the buffer.
    alignas(char16_t) unsigned char record[kMessageSize] = {};
    int code = 0;
    int status = VESKErrorGet(handle, 1, nullptr, &code, record, kMessageSize,
                              static_cast<unsigned>(handleType));
    if (status != 0) {
        errorCode_ = errnum::kErrorUnavailable;
        fromHandle_ = false;
        fillFromNumber(errorCode_);
        return;
    }
    if (code == NUV_ERR_FEATURE_NOT_SUPPORTED) {
        errorCode_ = errnum::kNotSupported;
        fromHandle_ = false;
        fillFromNumber(errorCode_);
        return;
    }
    errorCode_ = code;
    if (charSet == NUV_CSID_UTF16) {
        ConvertUnitsToUTF8(reinterpret_cast<const char16_t*>(record), kMessageSize / 2,
                           message_, kMessageSize);
    } else {
        record[kMessageSize - 1] = 0;
        std::memcpy(message_, record, kMessageSize);
    }
}

SQLExceptionImpl::~SQLExceptionImpl() = default;

void SQLExceptionImpl::fillFromNumber(int number) {
    // The message facility's status is not examined: a lookup that writes
    // nothing leaves an empty text.
    unsigned char buffer[kMessageSize] = {};
    (void)NUVPGetErrorMessage(number, buffer, kMessageSize);
    buffer[kMessageSize - 1] = 0;
    std::memcpy(message_, buffer, kMessageSize);
}

bool SQLExceptionImpl::isRecoverable() const { return recoverable_; }
unsigned int SQLExceptionImpl::getFailedRowCount() const { return 0; }
unsigned int SQLExceptionImpl::getRowNum(unsigned int) const { return 0; }
SQLExceptionImpl* SQLExceptionImpl::getException(unsigned int) const { return nullptr; }

std::string SQLExceptionImpl::getMessage() const { return TextBeforeZero(message_, kMessageSize); }

UString SQLExceptionImpl::getUStringMessage() const {
    return ConvertFromUTF8ToUTF16(getMessage());
}

std::string SQLExceptionImpl::nlsMessage(void* envHandle) const {
    if (fromHandle_) return getMessage();
    unsigned char buffer[kMessageSize] = {};
    (void)NUVPGetErrorMessageNLS(envHandle, errorCode_, buffer, kMessageSize);
    return TextBeforeZero(buffer, kMessageSize);
}

std::string SQLExceptionImpl::getNLSMessage(Environment* env) const {
    if (fromHandle_) return getMessage();
    return nlsMessage(environmentHandleOf(env));
}

UString SQLExceptionImpl::getNLSUStringMessage(Environment* env) const {
    return ConvertFromUTF8ToUTF16(getNLSMessage(env));
}

int SQLExceptionImpl::getXAErrorCode(const std::string& dbName) const {
    NUVSvcCtx* svc =
        xakSvcCtx(dbName.empty() ? nullptr : reinterpret_cast<const ntext*>(dbName.c_str()));
    return xaksterr(svc, errorCode_);
}

void SQLExceptionImpl::setErrorCtx(void* ctx) const noexcept {
    if (!ctx) return;
    std::int32_t code = errorCode_;
    std::memcpy(static_cast<unsigned char*>(ctx) + 3 * sizeof(std::int32_t), &code, sizeof code);
}

}  // namespace kestiv::vesk
