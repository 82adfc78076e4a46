// sql_exception_impl.h - the counted body of an SQLException.
#pragma once

#include "core/heap_alloc.h"

#include <kestiv/vesk/ref_counted.h>
#include <kestiv/vesk/ustring.h>

#include <cstddef>
#include <string>

namespace kestiv::vesk {

class Environment;

// The error number, the message and two flags.  The message lives in the
// body (one allocation of fixed size), always zero-terminated within its
// array, and always as narrow (UTF-8) text: a record read in a UTF-16
// environment is converted when the body is made, so the narrow and the
// UTF-16 readers give the same text whatever the environment.
class SQLExceptionImpl : public HeapAlloc<RefCounted> {
public:
    static constexpr std::size_t kMessageSize = 3072;

    // From a number of the library's own (or a client number): the text is
    // the client's message for it; not recoverable.
    SQLExceptionImpl(void* heap, int number);
    // From the first error record of a C handle (2 error handle,
    // 1 environment handle).  An unreadable record gives 32104, record 3148
    // gives 32169, each with its message.
    SQLExceptionImpl(void* heap, void* handle, int handleType);
    ~SQLExceptionImpl() override;

    virtual bool isRecoverable() const;
    virtual unsigned int getFailedRowCount() const;
    virtual unsigned int getRowNum(unsigned int index) const;
    virtual SQLExceptionImpl* getException(unsigned int index) const;

    int getErrorCode() const noexcept { return errorCode_; }
    const char* what() const noexcept { return reinterpret_cast<const char*>(message_); }
    std::string getMessage() const;
    UString getUStringMessage() const;
    std::string getNLSMessage(Environment* env) const;
    UString getNLSUStringMessage(Environment* env) const;
    int getXAErrorCode(const std::string& dbName) const;
    void setErrorCtx(void* ctx) const noexcept;

    // The text of getNLSMessage for the C environment handle envHandle.
    std::string nlsMessage(void* envHandle) const;
    // True when the text is the one of an error record.
    bool cameFromHandle() const noexcept { return fromHandle_; }

private:
    void fillFromNumber(int number);

    int errorCode_;
    unsigned char message_[kMessageSize];
    bool fromHandle_;
    bool recoverable_;
};

}  // namespace kestiv::vesk
