// errors.h - error records on error and environment handles.
//
// A call that fails leaves its first record on the error handle it was given
// (or on the environment, for calls that have no error handle).  Records stay
// readable until the next call that reports on that handle replaces them;
// reading never consumes them.  Texts are kept in UTF-8 and converted to
// UTF-16 by NUVErrorGet in a UTF-16 environment.
#pragma once

#include <nuv/nuv_types.h>

#include <string>
#include <string_view>
#include <vector>

namespace nuv {

struct ErrorRecord {
    sb4 code = 0;
    std::string text;       // UTF-8
    ub4 recoverable = 0;    // attribute 472
};

// The records of one error or environment handle.
struct RecordSet {
    std::vector<ErrorRecord> records;
    // Rows of the last batch execution (attribute 73 is their count; each
    // row carries its offset, attribute 74).
    struct Row {
        ub4 offset;
        ErrorRecord record;
    };
    std::vector<Row> batchRows;
    ub4 rowOffset = 0;      // attribute 74 of a row-error handle
};

// The record set of a live error (type 2) or environment (type 1) handle;
// null for anything else.
RecordSet* recordsOf(const void* h);

// Replaces the records of h with one record.  The text defaults to the
// catalogue's text for code.  Returns NUV_ERROR, for `return setError(...)`.
sword setError(const void* h, sb4 code, std::string_view text = {});
// The same with status 1 (success with information) or 99 (piece).
sword setInfo(const void* h, sb4 code, std::string_view text = {}, sword status = 1);
// Replaces the records with one whose recoverable flag is set.
sword setRecoverableError(const void* h, sb4 code, std::string_view text = {});
// Clears the records of h (a call that returns 0 leaves them alone, so only
// callers that explicitly reset use this).
void clearRecords(const void* h);

// Record 3148 naming an entry point that this client does not implement.
void recordNotSupported(const char* entryPoint, const void* h);

// The catalogue text of a number (never null; unknown numbers get a generic
// text naming the number).
std::string catalogText(sb4 code);

// Record numbers of the client alone; those that the library tests too
// are named in nuv_codes.h (NUV_ERR_*).
enum : sb4 {
    kSqlError = 40001,
    kObjectDoesNotExist = 40002,
    kUniqueViolated = 40003,
    kNotNullViolated = 40004,
    kInvalidLogin = 40005,
    kInsufficientPrivileges = 40006,
    kResourceBusy = 40007,
    kOperationCancelled = 40008,
    kStatementNotCached = 40010,
    kPiece = 40011,
    kInfo = 40012,
    kInvalidAttribute = 40013,
    kTypeNotFound = 40014,
    kTypeNotRegistered = 40015,
    kInvalidNumberText = 40016,
    kDateFormatMismatch = 40017,
    kNoMessage = 40018,
    kListenTimeout = 40019,
    kQueueDoesNotExist = 40020,
    kFileNotAccessible = 40021,
    kLobRange = 40022,
    kLobOpenState = 40023,
    kNoFreeSession = 40024,
    kDivisorZero = 40025,
    kOutOfMemory = 40028,
    kUnknownCharacterSet = 40029,
    kDatabaseNotFound = 40030,
    kValueTooLarge = 40031,
    kZoneFileDamaged = 40032,
    kPoolSessionsInUse = 40090,
    kPoolInvalid = 40091,
    kPoolSize = 40092,
    kProxyNotGranted = 40093,
    kXaProtocol = 40094,
};

}  // namespace nuv
