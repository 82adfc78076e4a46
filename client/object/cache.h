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

// An application object of type built from v through the type's read
// function (instance: the cached instance it belongs to, or null for a
// value of no row, such as a queue payload).
sword readAppObject(SessionObjects* so, const TypePtr& type, const Value& v, void* instance, void** out,
                    NUVError* err);
// The attributes of an application object of type through the type's
// write function.
sword writeAppObject(SessionObjects* so, const TypePtr& type, void* appObject, void* instance, Value* out,
                     NUVError* err);
// Gives an application object of no instance back to the application
// through the environment's destroy callback.
void discardAppObject(SessionObjects* so, void* appObject);

}  // namespace nuv::obj
