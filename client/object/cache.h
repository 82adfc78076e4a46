// cache.h - the object cache of a session: instances of persistent objects
// (rows of object tables) with their pin counts, marks and row locks,
// references, and the calls into the application's read and write
// functions and the cache callbacks.
#pragma once

#include "object/session_objects.h"

#include <nuv/nuv_types.h>

namespace nuv::obj {

NUVRef* liveRef(const void* p);
// A new registered reference of the environment (svc: the session it came
// from, needed to pin it).
NUVRef* newRef(NUVEnv* env, NUVSvcCtx* svc, const RefKey& key, const void* parent = nullptr);
// The TDO a type reference (or an object reference's type) denotes.
NUVType* typeOfRef(const NUVRef* ref, NUVError* err);

// Gives every instance back: with callbacks the application objects are
// destroyed through the environment's destroy callback.
void discardInstances(SessionObjects* so, bool callbacks);
// Releases every row lock the session holds.
void releaseLocks(SessionObjects* so);
// After commit or rollback: locks go, the transaction's changes are
// settled.
void transactionEnded(SessionObjects* so);
// After a rollback, before transactionEnded: instances changed in the
// transaction are refreshed.
void rolledBack(SessionObjects* so);
// Writes every new, modified and deleted instance of the session.
sword flushAll(SessionObjects* so, NUVError* err);
// True when the session has marked instances to write.
bool hasDirty(const SessionObjects* so);

}  // namespace nuv::obj
