// session_api.h - what the other areas of the client use of a session.
//
// A service context (NUVSvcCtx, handle type 3) made by NUVSessionGet owns
// one SQLite connection.  The statement engine, the large objects, the
// object cache and the queues reach the database only through these calls.
#pragma once

#include "engine/errors.h"

#include <nuv/nuv_types.h>

struct sqlite3;

namespace nuv {

// The SQLite connection of a live service context with a session; null for
// anything else (a bare service context, a freed one).
sqlite3* sessionDb(const NUVSvcCtx* svc);

// The environment of the session.
NUVEnv* sessionEnv(const NUVSvcCtx* svc);

// The user the session logged in as, as the database stores it (empty on a
// database without users).
const char* sessionUser(const NUVSvcCtx* svc);

// The statement-cache size of the session (service-context attribute 176;
// 0 = no cache).
ub4 sessionStatementCacheSize(const NUVSvcCtx* svc);

// Opens a transaction when none is open: every statement that reads or
// writes runs inside one, until commit, rollback or the end of the session.
// Returns an SQLite result code (SQLITE_OK on success).
int sessionBegin(NUVSvcCtx* svc);
// True while the session has an open transaction.
bool sessionInTransaction(const NUVSvcCtx* svc);
// Commits / rolls back the open transaction (nothing when none is open);
// SQLite result code.
int sessionCommit(NUVSvcCtx* svc);
int sessionRollback(NUVSvcCtx* svc);

// Hooks that other areas register to be told when a session ends (before
// its SQLite connection closes) or when its transaction ends.  Called with
// the service context still valid.
using SessionHook = void (*)(NUVSvcCtx* svc);
void onSessionEnd(SessionHook hook);
void onTransactionEnd(SessionHook hook);   // after commit or rollback
void onRollback(SessionHook hook);         // after a rollback, before the transaction-end hooks
// Hooks run before a commit asked for by the application (NUVTransCommit,
// statements executed with the commit mode): a status other than 0, with
// its record on err, stops the commit.
using CommitHook = sword (*)(NUVSvcCtx* svc, NUVError* err);
void onBeforeCommit(CommitHook hook);
sword beforeCommit(NUVSvcCtx* svc, NUVError* err);
// Hooks told just before the session's transaction ends, also when none is
// open: with commit true they may still write into it (a result other than
// SQLITE_OK fails the commit, and a hook that refuses it for a reason of its
// own, not SQLite's, says why in *why); with commit false the rollback
// follows.
using EndingHook = int (*)(NUVSvcCtx* svc, bool commit, ErrorRecord* why);
void onTransactionEnding(EndingHook hook);
// The record of a commit that failed with rc: the reason an ending hook
// gave, else what report makes of SQLite's result.  Returns NUV_ERROR.
sword commitFailed(const void* err, NUVSvcCtx* svc, int rc,
                   sword (*report)(const void* err, sqlite3* db, int rc));

}  // namespace nuv
