// error_numbers.h - the library's own error numbers, each named once.
//
// The library raises these through SQLExceptionCreate; their texts come
// from the client's message facility (the comment beside each name gives
// the meaning).  The record numbers that the client reports and the library
// also raises or tests (1403 no data, 1405 null, 1406 truncated, the date
// field and number routine errors, 24334, ...) are named NUV_ERR_* in
// <nuv/nuv_codes.h>.
//
// A subsystem that raises a number of its own adds it here, in order.
#pragma once

namespace kestiv::vesk::errnum {

inline constexpr int kNotPersistent = 32100;          // object is not persistent
inline constexpr int kCharSetInitFailed = 32101;      // cannot initialise character-set support
inline constexpr int kInvalidHandle = 32102;          // invalid handle
inline constexpr int kUnexpectedStatus = 32103;       // unexpected status from the client
inline constexpr int kErrorUnavailable = 32104;       // error information not available
inline constexpr int kArrayFetchNeedsBuffers = 32106; // array fetch needs application buffers
inline constexpr int kOutOfMemory = 32107;            // out of memory
inline constexpr int kMaxSizeNotSpecified = 32108;    // maximum size not specified
inline constexpr int kInvalidPosition = 32109;        // invalid column or parameter position
inline constexpr int kConnectionNotValid = 32110;     // connection not valid
inline constexpr int kObjectNull = 32113;             // object is null
inline constexpr int kLobNull = 32114;                // LOB is null
inline constexpr int kLobBufferTooSmall = 32116;      // buffer smaller than amount (LOB)
inline constexpr int kSourceLobNull = 32117;          // source LOB is null
inline constexpr int kFileNull = 32118;               // file is null
inline constexpr int kFileNameTooLong = 32119;        // directory alias or file name too long
inline constexpr int kFileBufferTooSmall = 32120;     // buffer smaller than amount (file)
inline constexpr int kSourceFileNull = 32121;         // source file is null
inline constexpr int kAttributePositionOutOfRange = 32123;  // attribute position out of range
inline constexpr int kInvalidAttributeId = 32124;     // invalid attribute id
inline constexpr int kAttributeTypeMismatch = 32125;  // attribute type does not match the getter
inline constexpr int kRefNull = 32126;                // reference is null
inline constexpr int kRefNoConnection = 32127;        // references have no connection
inline constexpr int kBuffersAfterFetch = 32128;      // buffers cannot be set after fetching
inline constexpr int kNoDataForPosition = 32129;      // no data for this column or parameter
inline constexpr int kIndexOutOfRange = 32130;        // index out of range
inline constexpr int kBoundWithAnotherType = 32131;   // parameter bound with another type
inline constexpr int kWrongBindState = 32132;         // not allowed in the current binding state
inline constexpr int kStreamAlreadyOpen = 32133;      // a stream is already open
inline constexpr int kLobAssignWithStream = 32134;    // cannot assign while a stream is open (LOB)
inline constexpr int kFileAssignWithStream = 32135;   // cannot assign while a stream is open (file)
inline constexpr int kStreamDetached = 32136;         // stream is detached
inline constexpr int kStreamFinished = 32139;         // stream has finished
inline constexpr int kStreamReadOnly = 32140;         // stream is read-only
inline constexpr int kParamTypeMismatch = 32141;      // parameter type does not match the getter
inline constexpr int kMaxIterationsReached = 32142;   // maximum iterations reached
inline constexpr int kNoEnvironment = 32143;          // environment not specified
inline constexpr int kIntervalNull = 32144;           // interval is null
inline constexpr int kIntervalNullOrNoEnvironment = 32145;  // interval is null or has no environment
inline constexpr int kDateNull = 32146;               // date is null
inline constexpr int kDateNoEnvironment = 32147;      // environment not specified (date text)
inline constexpr int kTimestampNull = 32150;          // timestamp is null
inline constexpr int kTimestampNoEnvironment = 32151; // environment not specified (timestamp text)
inline constexpr int kNumberNull = 32152;             // number is null
inline constexpr int kNumberNoEnvironment = 32153;    // environment not specified (number text)
inline constexpr int kContextNull = 32154;            // context is null
inline constexpr int kAnyDataNull = 32155;            // any-data is null
inline constexpr int kStreamOperationNotSupported = 32156;  // operation not supported on this stream
inline constexpr int kNumberInfinite = 32157;         // number is infinite
inline constexpr int kTypeNotSupported = 32158;       // type not supported here
inline constexpr int kTypeNameEmpty = 32159;          // type name is empty
inline constexpr int kAmountZero = 32161;             // amount must not be 0
inline constexpr int kTypeNotInMap = 32162;           // type not registered in the type map
inline constexpr int kWrongEnvironmentKind = 32163;   // operation not valid for this environment
inline constexpr int kXAConnection = 32164;           // operation not valid on an XA connection
inline constexpr int kNoXAEnvironment = 32165;        // no XA environment for this database
inline constexpr int kNoXAConnection = 32166;         // no XA connection for this database
inline constexpr int kMessageNoPayload = 32167;       // message has no payload
inline constexpr int kValueNull = 32168;              // value is NULL
inline constexpr int kNotSupported = 32169;           // feature not supported
inline constexpr int kPoolNotValid = 32180;           // pool terminated, or not made by this environment
inline constexpr int kNotThisPool = 32181;            // connection does not belong to this pool
inline constexpr int kPortOutOfRange = 32182;         // port above 65535
inline constexpr int kNlsNameTooLong = 32183;         // language or territory name over 28 bytes
inline constexpr int kValueTooLong = 32184;           // value longer than the parameter's maximum size
inline constexpr int kNotHeld = 32185;                // object already ended, or not made by this owner
inline constexpr int kFewerIndicators = 32186;        // fewer indicators than references

}  // namespace kestiv::vesk::errnum
