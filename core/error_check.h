// error_check.h - the error routines: every C status goes to one of them.
//
//   ErrorCheck(status, err)      error handle; throws on failure
//   ErrorCheckEnv(status, env)   environment handle; throws on failure
//   ErrorDiscard(status, err)    clean-up paths: reads and drops the record
//   ErrorDiscardEnv(status, env) the same with an environment handle
//
// Status mapping (0 always returns at once):
//
//   status  ErrorCheck          ErrorCheckEnv     ErrorDiscard  ErrorDiscardEnv
//   1       read; 1403 throws   read              read          read
//   100     as for 1            32103             read          32103
//   99      32103               32103             read          32103
//   -1      record (err, 2)     record (env, 1)   read          read
//   -2      32102               32102             32102         32102
//   other   32103               32103             32103         32103
//
// "read" reads the first record and throws 32104 when it cannot be read.
// The discard routines still throw for -2, unexpected statuses and
// unreadable records: a destructor that calls them catches what they throw.
#pragma once

#include <kestiv/vesk/sql_exception.h>

#include <nuv/nuv_types.h>

namespace kestiv::vesk {

void ErrorCheck(int status, NUVError* err);
void ErrorCheckEnv(int status, NUVEnv* env);
void ErrorDiscard(int status, NUVError* err);
void ErrorDiscardEnv(int status, NUVEnv* env);

// Reads an error record: NUVPClearMxCtr on the handle, then NUVErrorGet
// with the arguments unchanged; returns NUVErrorGet's status.
int VESKErrorGet(void* handle, unsigned recordNumber, unsigned char* sqlState, int* errorNumber,
                 unsigned char* text, unsigned bufferSize, unsigned handleType);

// Factories of the exceptions the library throws (they return, the caller
// throws).  They fail only with std::bad_alloc.
SQLException SQLExceptionCreate(int number);
SQLException SQLExceptionCreate(void* handle, int handleType);
// From the error handle of an array execution in batch-error mode.
BatchSQLException BatchSQLExceptionCreate(void* errorHandle);

}  // namespace kestiv::vesk
