// sql_exception.h - the exceptions through which every failure reaches the
// application.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ref_counted.h>
#include <kestiv/vesk/ustring.h>

#include <exception>
#include <string>

namespace kestiv::vesk {

class Environment;
class SQLExceptionImpl;
namespace detail {
struct ValueAccess;
}

// An error: its number, its message and whether it is recoverable.  Copies
// share one body, so a copy stays valid after the caught object is gone.
// A default-constructed exception holds no body and answers as an empty
// error (number 0, empty text, not recoverable).
class KESVESK_API SQLException : public std::exception {
public:
    SQLException() noexcept;
    SQLException(const SQLException& other) noexcept;
    // Takes the other's body first, then drops its own.
    void operator=(const SQLException& other) noexcept;
    ~SQLException() override;

    const char* what() const noexcept override;
    virtual int getErrorCode() const;
    virtual std::string getMessage() const;
    // Stores the error number into the fourth 32-bit word of the block.
    virtual void setErrorCtx(void* ctx);
    // The XA error status of this error for the XA connection of the named
    // database (an empty name for the default one).
    virtual int getXAErrorCode(const std::string& dbName) const;
    virtual UString getUStringMessage() const;
    // The text in the language of env (texts that came from an error record
    // are already in the language of their environment).
    virtual std::string getNLSMessage(Environment* env) const;
    virtual UString getNLSUStringMessage(Environment* env) const;
    virtual bool isRecoverable() const;

protected:
    explicit SQLException(SQLExceptionImpl* body) noexcept;

private:
    friend struct detail::ValueAccess;

    ConstPtr<SQLExceptionImpl> body_;
};

// The failure of an array execution in batch-error mode: the overall error,
// and for each failed row its offset in the array and its own error.
class KESVESK_API BatchSQLException : public SQLException {
public:
    BatchSQLException(const BatchSQLException& other) noexcept;
    void operator=(const BatchSQLException& other) noexcept;
    ~BatchSQLException() override;

    unsigned int getFailedRowCount() const;
    // Row index from 0; an index at or above the failed-row count throws
    // SQLException 24334.
    unsigned int getRowNum(unsigned int index) const;
    SQLException getException(unsigned int index) const;

private:
    explicit BatchSQLException(SQLExceptionImpl* body) noexcept;
    friend struct detail::ValueAccess;
};

}  // namespace kestiv::vesk
