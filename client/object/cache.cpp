// cache.cpp - the object cache: persistent instances, pins, marks, flush,
// row locks, references and the complex-object prefetch handles.
#include "object/cache.h"

#include "object/anydata.h"
#include "object/catalogue.h"
#include "object/errors.h"
#include "object/row_locks.h"

#include "engine/env.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "session/session.h"
#include "session/session_api.h"
#include "sql/engine.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

namespace nuv::obj {
namespace {

// ---- row locks ---------------------------------------------------------------

sword lockInstance(SessionObjects* so, Instance* inst, bool wait, NUVError* err) {
    // A lock belongs to the session's transaction, which ends it.
    if (int rc = sessionBegin(so->svc); rc != SQLITE_OK)
        return setError(err, kSqlError, std::string("cannot lock the object: ") + sqlite3_errstr(rc));
    // Only a taken lock sets the flag on the instance. A busy row is reported as recoverable, so
    // the caller can try again, while a failed attempt leaves the switch and is reported with the
    // text lockRow put into why.
    std::string why;
    switch (lockRow(so, inst->tableId, inst->row, wait, &why)) {
    case RowLock::Taken:
        inst->locked = true;
        return NUV_SUCCESS;
    case RowLock::Busy:
        return setRecoverableError(err, kResourceBusy, "resource busy: the object is locked by another session");
    case RowLock::Failed:
        break;
    }
    return setError(err, kSqlError, why);
}

// ---- the application's functions ----------------------------------------------

using ReadFn = void* (*)(void*);
using WriteFn = void (*)(void*, void*);
using Callback = void (*)(void*);

// The argument handed to the application's read and write functions as a plain pointer, so the
// order and types of these fields are a contract with that code. It lives on the stack of the
// calling function and its any-data is released right after the call, so neither may be kept.
struct AnyDataCtx {
    void* conn;
    NUVAnyData* ad;
    void* instance;
    void* reserved;
};

// Finds a function the application put into the environment's context under schema, type name and
// suffix. Type T of schema S with the suffix _PICKLE is looked up as S.T_PICKLE. Keys over 255
// characters are not looked up and count as not registered. The mutex is released on return, so
// the function found is called without it.
void* contextFunction(SessionObjects* so, NUVType* tdo, const char* suffix) {
    std::string key = tdo->schemaText + "." + tdo->nameText + suffix;
    if (key.size() > 255) return nullptr;
    std::lock_guard lock(so->env->mutex);
    auto it = so->env->context.find(key);
    return it == so->env->context.end() ? nullptr : it->second;
}

// Null when the service context has no session or the entry was not set. The application's
// functions then find a null conn in their context.
void* connectionOf(SessionObjects* so) {
    if (!so->svc->session) return nullptr;
    auto it = so->svc->session->context.find("VESKCONNECTION");
    return it == so->svc->session->context.end() ? nullptr : it->second;
}

// Attribute values are kept as bytes, so the pointer is copied out with memcpy, and a value of
// another size than a pointer counts as no callback. The environment's mutex is held for the
// lookup alone: the callback runs after its release and can call back into the interface.
Callback callbackOf(SessionObjects* so, ub4 attr) {
    std::lock_guard lock(so->env->mutex);
    auto it = so->env->attrs.find(attr);
    if (it == so->env->attrs.end() || it->second.size() != sizeof(void*)) return nullptr;
    Callback f = nullptr;
    std::memcpy(&f, it->second.data(), sizeof f);
    return f;
}

// Calls a callback of the application; whatever it throws stays here.
void callBack(Callback f, void* object) noexcept {
    // A missing callback or a null object makes this a no-op, so callers pass on what callbackOf
    // returned without testing it.
    if (!f || !object) return;
    try {
        f(object);
    } catch (...) {
    }
}

// A size that was not set, or is stored in fewer than four bytes, reads as 0. trimCache takes a
// maximum of 0 as no limit.
ub4 envSize(SessionObjects* so, ub4 attr) {
    std::lock_guard lock(so->env->mutex);
    auto it = so->env->attrs.find(attr);
    if (it == so->env->attrs.end() || it->second.size() < 4) return 0;
    ub4 v;
    std::memcpy(&v, it->second.data(), 4);
    return v;
}

void freeInstance(void* p) { delete static_cast<Instance*>(p); }

Instance* liveInstance(const void* p) { return as<Instance>(p, Kind::Object, kRegInstance); }

// The stored list iterator is valid only while inLru is true, so the flag and the list entry must
// change together. A second call does nothing.
void dropFromLru(Instance* inst) {
    if (inst->inLru) {
        inst->owner->lru.erase(inst->lru);
        inst->inLru = false;
    }
}

// Takes the instance out of the session's containers but leaves it allocated and registered, so
// pointers the application holds still resolve. The map entry goes only if it is this instance:
// after a flushed delete, a new instance can stand under the same table and row, and freeing the
// old one must not remove it.
void forget(Instance* inst) {
    SessionObjects* so = inst->owner;
    dropFromLru(inst);
    so->dirty.erase(inst);
    auto it = so->instances.find({inst->tableId, inst->row});
    if (it != so->instances.end() && it->second == inst) so->instances.erase(it);
}

// The order matters: forget still reads the instance's fields, and unregistering comes before the
// delete so that liveInstance never finds freed memory. The application's destroy callback is not
// made here; callers that want it make it first.
void destroyInstance(Instance* inst) {
    forget(inst);
    unregisterObject(inst);
    delete inst;
}

// changedInTxn is deliberately no part of this test: a flushed instance has nothing left to write,
// yet a rollback still has to refresh it.
bool isDirty(const Instance* inst) { return inst->isNew || inst->modified || inst->deleted; }

// Places an instance by its marks and pins: marked ones in dirty, clean unpinned ones in the LRU
// list, clean pinned ones in neither. It has to run after a change of marks or pins, otherwise a
// marked object could be evicted or missed by flushAll.
void settle(Instance* inst) {
    SessionObjects* so = inst->owner;
    if (isDirty(inst)) {
        // A marked object is a change of the session's transaction: commit
        // writes it, rollback refreshes it.
        (void)sessionBegin(so->svc);
        so->dirty.insert(inst);
        dropFromLru(inst);
    } else {
        so->dirty.erase(inst);
        // An instance already in the list keeps its place. A gone one stays out, because forget
        // has removed it from the map that trimCache counts.
        if (inst->pins == 0 && !inst->inLru && !inst->gone) {
            // New entries go to the back and trimCache takes from the front, so the instance left
            // unpinned the longest is evicted first.
            so->lru.push_back(inst);
            inst->lru = std::prev(so->lru.end());
            inst->inLru = true;
        } else if (inst->pins > 0) {
            dropFromLru(inst);
        }
    }
}

// Frees unpinned, unmarked instances beyond the environment's cache sizes:
// once the count passes the maximum, down to the optimal size.
void trimCache(SessionObjects* so) {
    ub4 max = envSize(so, NUV_ATTR_CACHE_MAX_SIZE), opt = envSize(so, NUV_ATTR_CACHE_OPT_SIZE);
    if (max == 0 || so->instances.size() <= max) return;
    // With a maximum of 100 and an optimal size of 80, the 101st instance starts trimming down to
    // 80. An optimal size of 0, or one not below the maximum, makes the maximum itself the target.
    std::size_t target = opt && opt < max ? opt : max;
    Callback destroy = callbackOf(so, NUV_ATTR_CACHE_DESTROY_FN);
    // Each turn takes one entry off the list, so the loop ends even when the target cannot be
    // reached because the remaining instances are pinned, marked or locked.
    while (so->instances.size() > target && !so->lru.empty()) {
        Instance* inst = so->lru.front();
        dropFromLru(inst);
        // A locked instance stays in the cache, though off the list, until a later settle puts it
        // back.
        if (inst->locked) continue;
        if (inst->appObject) {
            callBack(destroy, inst->appObject);
            // The destroy callback may free the instance itself through NUVObjectFree. The
            // registry is asked again before the pointer is used, or it would be deleted twice.
            if (!liveInstance(inst)) continue;
        }
        destroyInstance(inst);
    }
}

// Makes an unloaded, unpinned and unmarked instance. It overwrites the map entry for its table and
// row, so the caller must know that there is none: instanceFor looks first, and NUVObjectNew has
// just reserved the row. The service context is the parent, which is how discardInstances and
// rolledBack find it.
Instance* newInstance(SessionObjects* so, const TypePtr& type, ub4 tableId, sb8 row) {
    auto* inst = new Instance;
    inst->owner = so;
    inst->type = type;
    inst->tableId = tableId;
    inst->row = row;
    registerObject(inst, Kind::Object, kRegInstance, so->env, so->svc, freeInstance);
    so->instances[{tableId, row}] = inst;
    return inst;
}

// A statement of the cache's own SQL, prepared once per session and reset
// for its next use; null with the engine's error on the connection.
sqlite3_stmt* prepared(SessionObjects* so, const std::string& sql) {
    // st refers to the slot in the map, so a successful prepare fills the cache directly. After a
    // failure the slot is erased, so that the next call prepares again, and st must not be touched
    // after that.
    sqlite3_stmt*& st = so->statements[sql];
    if (!st && sqlite3_prepare_v3(so->db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        st = nullptr;
        so->statements.erase(sql);
        return nullptr;
    }
    // SQLite refuses to bind to a statement that is still being stepped, so the reset has to come
    // first. Clearing the bindings keeps a value of the previous use from slipping into this one.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return st;
}

// The object table of an id, remembered per session until the next type
// statement of the process; false when there is none.
bool tableOf(SessionObjects* so, ub4 id, ObjectTable* out) {
    // A type statement in the process can change what a table id stands for, so a new generation
    // empties the whole map before the lookup.
    if (so->tablesGeneration != catalogueGeneration()) {
        so->tablesById.clear();
        so->tablesGeneration = catalogueGeneration();
    }
    auto it = so->tablesById.find(id);
    if (it != so->tablesById.end()) {
        *out = it->second;
        return true;
    }
    // Only a found table is remembered. A miss is asked again each time, so a table made later is
    // seen.
    if (!objectTableById(so->db, id, out)) return false;
    so->tablesById[id] = *out;
    return true;
}

// Row ids handed to new objects, so that two sessions of this process never
// give one row to two objects before either flushes.
std::mutex g_rowMutex;
// Holds the last row id given out for each database and table, shared by the sessions of the
// process. It may be touched only with g_rowMutex held.
std::map<std::pair<std::string, ub4>, sb8>& reservedRows() {
    static std::map<std::pair<std::string, ub4>, sb8> m;
    return m;
}

// Picks a row above both the stored maximum and the last one handed out. With 10 as the highest
// stored row, the first session gets 11; a second one that still reads 10 gets max(11, 10) + 1 =
// 12. An empty table starts at 1. A reserved row that is never flushed leaves a gap.
bool reserveRow(SessionObjects* so, const ObjectTable& t, sb8* row) {
    sqlite3_stmt* st = prepared(so, "SELECT coalesce(max(rowid), 0) FROM " + quoteIdent(t.name));
    if (!st) return false;
    sb8 top = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    // Ends the read before waiting for the mutex, so that the statement is not left open on the
    // connection.
    sqlite3_reset(st);
    std::lock_guard lock(g_rowMutex);
    sb8& last = reservedRows()[{so->dbKey, t.id}];
    last = std::max(last, top) + 1;
    *row = last;
    return true;
}

sword dangling(NUVError* err, const std::string& what) {
    return setError(err, kDanglingRef, "the reference is dangling: " + what);
}

// Reads the row of an instance into a value of its type.
sword loadRow(SessionObjects* so, const ObjectTable& t, const TypePtr& type, sb8 row, Value* out, NUVError* err) {
    std::string sql = "SELECT ";
    // The columns are selected in the order of the type's attributes, so that column i below is
    // attribute i.
    for (std::size_t i = 0; i < type->attrs.size(); ++i)
        sql += (i ? ", " : "") + quoteIdent(type->attrs[i].name);
    sql += " FROM " + quoteIdent(t.name) + " WHERE rowid = ?1";
    // The read must be part of the session's transaction. If that cannot begin, st stays null and
    // the failure goes through the same error path as a failed prepare.
    int rc = sessionBegin(so->svc);
    sqlite3_stmt* st = rc == SQLITE_OK ? prepared(so, sql) : nullptr;
    if (!st) {
        ObjectTable still;
        // A failed prepare can mean that the table was dropped. The catalogue is asked directly,
        // past tableOf and its remembered entry, to tell a dangling reference from an engine
        // error.
        if (!objectTableById(so->db, t.id, &still)) {
            so->tablesById.erase(t.id);
            return dangling(err, "table " + t.name + " no longer exists");
        }
        return setError(err, kSqlError, std::string("cannot read the object: ") + sqlite3_errmsg(so->db));
    }
    // Resets the statement on every way out, so that an error in the middle of a row leaves no
    // open read. It runs after the column values have been converted, which matters because SQLite
    // invalidates them at the reset.
    struct Reset {
        sqlite3_stmt* st;
        ~Reset() { sqlite3_reset(st); }
    } reset{st};
    sqlite3_bind_int64(st, 1, row);
    rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
        // A step that ends without a row means that the row id is no longer in the table, which is
        // a dangling reference and not an engine failure.
        if (rc == SQLITE_DONE) return dangling(err, "row " + std::to_string(row) + " of " + t.name + " was deleted");
        return setError(err, kSqlError, std::string("cannot read the object: ") + sqlite3_errmsg(so->db));
    }
    *out = Value{};
    out->tc = kTcObject;
    out->typeId = type->id;
    out->null = false;
    for (std::size_t i = 0; i < type->attrs.size(); ++i) {
        Value v;
        std::string why;
        if (!readStorage(so->db, sqlite3_column_value(st, static_cast<int>(i)), type->attrs[i].tc,
                         type->attrs[i].typeId, &v, &why)) {
            return setError(err, kBadObjectValue, "attribute " + type->attrs[i].name + " of " + t.name + ": " + why);
        }
        out->items.push_back(std::move(v));
    }
    return NUV_SUCCESS;
}

}  // namespace

// Hands a copy of v to the type's registered read function inside an any-data and takes the object
// it returns. An exception or a null result becomes an error and leaves *out null. A null instance
// means that the value is no persistent object, and its LOBs are then not marked writable.
sword readAppObject(SessionObjects* so, const TypePtr& type, const Value& v, void* instance, void** out,
                    NUVError* err) {
    *out = nullptr;
    NUVType* tdo = pinType(so, type);
    auto read = reinterpret_cast<ReadFn>(contextFunction(so, tdo, "_UNPICKLE"));
    if (!read)
        return setError(err, kTypeNotRegistered,
                        "type " + type->schema + "." + type->name + " has no read function registered");
    NUVAnyData* ad = newAnyData(so->env, so->svc);
    ad->value = v;
    // The attribute LOBs of a persistent object are its row's own, changed
    // in the session's transaction as those of a row selected for update.
    ad->lobsWritable = instance != nullptr;
    AnyDataCtx ctx{connectionOf(so), ad, instance, nullptr};
    void* obj = nullptr;
    std::string failure;
    try {
        obj = read(&ctx);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "the read function failed";
    }
    // The any-data is released whether or not the function succeeded, so the object built must not
    // refer to it.
    releaseTree(ad);
    if (!failure.empty() || !obj)
        return setError(err, kBadObjectValue,
                        "building an object of type " + type->name + ": " + (failure.empty() ? "no object" : failure));
    *out = obj;
    return NUV_SUCCESS;
}

// The reverse of readAppObject: the type's write function fills an any-data that starts as a
// non-null object without attributes. *out receives whatever was written even when an error is
// returned, so callers must look at the status first.
sword writeAppObject(SessionObjects* so, const TypePtr& type, void* appObject, void* instance, Value* out,
                     NUVError* err) {
    NUVType* tdo = pinType(so, type);
    auto write = reinterpret_cast<WriteFn>(contextFunction(so, tdo, "_PICKLE"));
    if (!write)
        return setError(err, kTypeNotRegistered,
                        "type " + type->schema + "." + type->name + " has no write function registered");
    if (!appObject) return setError(err, kBadObjectValue, "the object has no application object to write");
    NUVAnyData* ad = newAnyData(so->env, so->svc);
    ad->value.tc = kTcObject;
    ad->value.typeId = type->id;
    ad->value.null = false;
    ad->building = true;
    AnyDataCtx ctx{connectionOf(so), ad, instance, nullptr};
    std::string failure;
    try {
        write(appObject, &ctx);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "the write function failed";
    }
    // flushInstance indexes the items by attribute, so a non-null value must have exactly as many
    // as the type: 3 written for a type of 4 is an error. A value that the write function made
    // null needs none.
    if (failure.empty() && !ad->value.null && ad->value.items.size() != type->attrs.size())
        failure = "too few attributes for type " + type->name + ": " + std::to_string(ad->value.items.size()) +
                  " of " + std::to_string(type->attrs.size()) + " were written";
    *out = std::move(ad->value);
    releaseTree(ad);
    if (!failure.empty()) return setError(err, kBadObjectValue, "writing an object of type " + type->name + ": " + failure);
    return NUV_SUCCESS;
}

void discardAppObject(SessionObjects* so, void* appObject) {
    callBack(callbackOf(so, NUV_ATTR_CACHE_DESTROY_FN), appObject);
}

namespace {

// Builds the application object of an instance through the read function
// registered for its type.
sword buildObject(SessionObjects* so, Instance* inst, const Value& v, NUVError* err) {
    // The result goes into a local first, so that a failed read leaves the instance's own pointer
    // as it was.
    void* obj = nullptr;
    if (sword st = readAppObject(so, inst->type, v, inst, &obj, err); st != NUV_SUCCESS) return st;
    inst->appObject = obj;
    return NUV_SUCCESS;
}

// Loads (or reloads) the row of an instance and builds its object.
sword loadInstance(SessionObjects* so, Instance* inst, NUVError* err) {
    ObjectTable t;
    if (!tableOf(so, inst->tableId, &t)) return dangling(err, "its table no longer exists");
    Value v;
    if (sword st = loadRow(so, t, inst->type, inst->row, &v, err); st != NUV_SUCCESS) return st;
    return buildObject(so, inst, v, err);
}

// The attributes of an instance's object through its type's write function.
sword writeValue(SessionObjects* so, Instance* inst, Value* out, NUVError* err) {
    return writeAppObject(so, inst->type, inst->appObject, inst, out, err);
}

// Runs one statement with the row bound before or after the values, as its parameters are
// numbered. For two attributes, an INSERT takes the row as ?1 and the values as ?2 and ?3; an
// UPDATE takes the values as ?1 and ?2 and the row as ?3. A DELETE passes no values, so its row is
// ?1.
sword runWrite(SessionObjects* so, const std::string& sql, const std::vector<const Value*>& values, sb8 row,
               bool rowFirst, int* changes, NUVError* err) {
    sqlite3_stmt* st = prepared(so, sql);
    // Without a statement the connection's error code stands in for the result, which skips
    // binding and stepping and goes straight to the error handling.
    int rc = st ? SQLITE_OK : sqlite3_errcode(so->db);
    std::string why;
    int idx = 1;
    if (rc == SQLITE_OK && rowFirst) rc = sqlite3_bind_int64(st, idx++, row);
    for (std::size_t i = 0; rc == SQLITE_OK && i < values.size(); ++i)
        rc = bindStorage(so->db, st, idx++, *values[i], &why);
    if (rc == SQLITE_OK && !rowFirst) rc = sqlite3_bind_int64(st, idx++, row);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        // A filled why means that a value could not be bound, which is reported as a bad object
        // value instead of an engine error. The message is copied before the reset below.
        std::string text = why.empty() ? sqlite3_errmsg(so->db) : why;
        if (st) sqlite3_reset(st);
        // The low byte is the primary code, so extended codes count too: SQLITE_BUSY_SNAPSHOT is
        // 517, and 517 & 0xFF is 5, SQLITE_BUSY.
        if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
            return setRecoverableError(err, kResourceBusy, "resource busy: " + text);
        return setError(err, why.empty() ? sb4{kSqlError} : sb4{kBadObjectValue}, "writing the object: " + text);
    }
    *changes = sqlite3_changes(so->db);
    sqlite3_reset(st);
    return NUV_SUCCESS;
}

// Writes one marked instance to its row.
sword flushInstance(SessionObjects* so, Instance* inst, NUVError* err) {
    if (!isDirty(inst)) return NUV_SUCCESS;
    ObjectTable t;
    if (!tableOf(so, inst->tableId, &t)) return dangling(err, "its table no longer exists");
    if (int rc = sessionBegin(so->svc); rc != SQLITE_OK)
        return setError(err, kSqlError, std::string("cannot write the object: ") + sqlite3_errstr(rc));
    // Objects pinned in a transaction that has only read: the write waits
    // for another session's write lock instead of failing at once.
    if (int rc = nuv::sql::restartForWrite(so->svc, so->db); rc != SQLITE_OK) {
        if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
            return setRecoverableError(err, kResourceBusy, std::string("resource busy: ") + sqlite3_errstr(rc));
        return setError(err, kSqlError, std::string("cannot write the object: ") + sqlite3_errstr(rc));
    }
    int changes = 0;
    // An object both new and deleted was never stored, so no SQL runs for it. For a stored one, a
    // row that is already missing is accepted, since changes is not looked at here.
    if (inst->deleted) {
        if (!inst->isNew) {
            std::string sql = "DELETE FROM " + quoteIdent(t.name) + " WHERE rowid = ?1";
            if (sword st = runWrite(so, sql, {}, inst->row, false, &changes, err); st != NUV_SUCCESS) return st;
        }
        inst->isNew = inst->modified = inst->deleted = false;
        // The instance leaves the cache but stays registered until it is freed. changedInTxn lets
        // a rollback find it through the registry, and gone makes later marks fail as dangling.
        inst->changedInTxn = true;
        forget(inst);
        inst->gone = true;
        return NUV_SUCCESS;
    }
    Value v;
    if (sword st = writeValue(so, inst, &v, err); st != NUV_SUCCESS) return st;
    std::vector<const Value*> values;
    // A null object is stored as NULL in each attribute column. The list holds pointers, so
    // nullAttr and v must stay alive until runWrite has returned.
    Value nullAttr;
    for (std::size_t i = 0; i < inst->type->attrs.size(); ++i) values.push_back(v.null ? &nullAttr : &v.items[i]);
    std::string sql;
    if (inst->isNew) {
        sql = "INSERT INTO " + quoteIdent(t.name) + " (rowid";
        for (const Attr& a : inst->type->attrs) sql += ", " + quoteIdent(a.name);
        sql += ") VALUES (?1";
        for (std::size_t i = 0; i < inst->type->attrs.size(); ++i) sql += ", ?" + std::to_string(i + 2);
        sql += ")";
    } else {
        sql = "UPDATE " + quoteIdent(t.name) + " SET ";
        for (std::size_t i = 0; i < inst->type->attrs.size(); ++i)
            sql += (i ? ", " : "") + quoteIdent(inst->type->attrs[i].name) + " = ?" + std::to_string(i + 1);
        sql += " WHERE rowid = ?" + std::to_string(inst->type->attrs.size() + 1);
    }
    if (sword st = runWrite(so, sql, values, inst->row, inst->isNew, &changes, err); st != NUV_SUCCESS) return st;
    // The UPDATE matched no row, so another change removed it. The marks are left set, and the
    // instance stays dirty.
    if (changes == 0) return dangling(err, "row " + std::to_string(inst->row) + " of " + t.name + " was deleted");
    // Marks are cleared only after the write succeeded. settle then moves the instance out of
    // dirty and, if nobody has it pinned, into the LRU list.
    inst->isNew = inst->modified = false;
    inst->changedInTxn = true;
    settle(inst);
    return NUV_SUCCESS;
}

// The instance a reference denotes, made (not loaded) when the session has
// none for it; null with a record.
Instance* instanceFor(const NUVRef* ref, SessionObjects** sop, NUVError* err) {
    // The session is the one the reference was made for, not one passed by the caller.
    SessionObjects* so = sessionObjects(ref->svc);
    if (!so) {
        setError(err, kDanglingRef, "the reference belongs to no open session");
        return nullptr;
    }
    *sop = so;
    if (ref->key.kind != RefKey::Object) {
        setError(err, kSqlError, "the reference is null");
        return nullptr;
    }
    auto it = so->instances.find({ref->key.tableId, ref->key.row});
    if (it != so->instances.end()) return it->second;
    ObjectTable t;
    if (!tableOf(so, ref->key.tableId, &t)) {
        dangling(err, "its table no longer exists");
        return nullptr;
    }
    // The type comes from the table's own entry, not from the type id in the reference.
    TypePtr type = typeById(so->db, t.typeId);
    if (!type) {
        dangling(err, "its type no longer exists");
        return nullptr;
    }
    return newInstance(so, type, t.id, ref->key.row);
}

// Pins in a fixed order: find or make the instance, drop a stale copy, lock, load, count the pin,
// trim. On success the caller gets the application object, not the instance.
sword pinOne(NUVRef* ref, ub4 pinopt, ub4 lockopt, void** out, NUVError* err) {
    SessionObjects* so = nullptr;
    Instance* inst = instanceFor(ref, &so, err);
    if (!inst) return NUV_ERROR;
    bool fresh = inst->appObject == nullptr;
    // The copy is kept despite NUV_PIN_LATEST when it is marked, as the change would be lost, or
    // pinned, as somebody still uses the object.
    if (inst->appObject && pinopt == NUV_PIN_LATEST && !isDirty(inst) && inst->pins == 0) {
        // The latest copy: an application object that nobody holds pinned
        // is replaced by one built from the stored row.
        void* old = inst->appObject;
        callBack(callbackOf(so, NUV_ATTR_CACHE_REFRESH_FN), old);
        if (!liveInstance(inst)) return setError(err, kNotAnInstance, "the instance went away during refresh");
        // Cleared only after the refresh callback, so that the callback can still reach the old
        // object through the instance. The null pointer then makes the load below run.
        inst->appObject = nullptr;
        fresh = true;
    }
    // The lock is taken before the row is read, so that a newly loaded object shows the row as it
    // is under the lock.
    if (lockopt == NUV_LOCK_X || lockopt == NUV_LOCK_X_NOWAIT) {
        if (sword st = lockInstance(so, inst, lockopt == NUV_LOCK_X, err); st != NUV_SUCCESS) {
            // An instance made only for this pin must not stay behind unloaded, in neither the LRU
            // list nor dirty, where trimCache would never meet it.
            if (fresh && inst->pins == 0 && !isDirty(inst)) destroyInstance(inst);
            return st;
        }
    }
    if (!inst->appObject) {
        if (sword st = loadInstance(so, inst, err); st != NUV_SUCCESS) {
            // A locked instance is kept although it has no object, since the lock lasts until the
            // transaction ends and a later pin can load it.
            if (inst->pins == 0 && !isDirty(inst) && !inst->locked) destroyInstance(inst);
            return st;
        }
    }
    // The pin is counted and settled before trimming, which takes this instance off the LRU list,
    // so trimCache cannot evict the object being returned.
    ++inst->pins;
    settle(inst);
    *out = inst->appObject;
    if (fresh) trimCache(so);
    return NUV_SUCCESS;
}

// ---- complex-object handles and their components ------------------------------

struct NUVComplexObjectImpl {
    NUVEnv* env = nullptr;
    ub4 level = 0;
    // The components are not owned: they are descriptors registered under the environment, and
    // freeing this handle leaves them alone.
    std::vector<void*> components;
};
struct ComplexComponent {
    void* tdo = nullptr;
    ub4 level = 0;
};

sword makeComplex(const void* parent, NUVEnv* env, void** out) {
    auto* h = new NUVComplexObjectImpl;
    h->env = env;
    registerObject(h, Kind::Handle, NUV_HTYPE_COMPLEXOBJECT, env, parent, deleteObject<NUVComplexObjectImpl>);
    *out = h;
    return NUV_SUCCESS;
}
sword makeComponent(NUVEnv* env, void** out) {
    auto* d = new ComplexComponent;
    registerObject(d, Kind::Descriptor, NUV_DTYPE_COMPLEXOBJECTCOMP, env, env, deleteObject<ComplexComponent>);
    *out = d;
    return NUV_SUCCESS;
}
sword complexGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* c = static_cast<const NUVComplexObjectImpl*>(h);
    if (attr == NUV_ATTR_COMPLEXOBJECT_LEVEL) return putScalar<ub4>(out, sizep, c->level);
    return setError(err, kInvalidAttribute, "attribute " + std::to_string(attr) + " is not valid for a complex object");
}
// The size argument is ignored, so value must point to at least four bytes. A null value is
// refused with the same error as an unknown attribute.
sword complexSet(void* h, void* value, ub4, ub4 attr, NUVError* err) {
    auto* c = static_cast<NUVComplexObjectImpl*>(h);
    if (attr == NUV_ATTR_COMPLEXOBJECT_LEVEL && value) {
        std::memcpy(&c->level, value, 4);
        return NUV_SUCCESS;
    }
    return setError(err, kInvalidAttribute, "attribute " + std::to_string(attr) + " is not valid for a complex object");
}
sword componentGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* c = static_cast<const ComplexComponent*>(h);
    if (attr == NUV_ATTR_COMPLEXOBJECTCOMP_LEVEL) return putScalar<ub4>(out, sizep, c->level);
    if (attr == NUV_ATTR_COMPLEXOBJECTCOMP_TYPE) return putScalar<void*>(out, sizep, c->tdo);
    return setError(err, kInvalidAttribute, "attribute " + std::to_string(attr) + " is not valid for a prefetch component");
}
sword componentSet(void* h, void* value, ub4, ub4 attr, NUVError* err) {
    auto* c = static_cast<ComplexComponent*>(h);
    // The type is stored as the pointer itself, so null is accepted and clears it, while the level
    // below is copied from where value points.
    if (attr == NUV_ATTR_COMPLEXOBJECTCOMP_TYPE) {
        c->tdo = value;
        return NUV_SUCCESS;
    }
    if (attr == NUV_ATTR_COMPLEXOBJECTCOMP_LEVEL && value) {
        std::memcpy(&c->level, value, 4);
        return NUV_SUCCESS;
    }
    return setError(err, kInvalidAttribute, "attribute " + std::to_string(attr) + " is not valid for a prefetch component");
}

// Its constructor runs during static initialisation and enters both kinds with their attribute
// handlers, so no explicit setup call is needed.
struct Registrar {
    Registrar() {
        registerHandleType(NUV_HTYPE_COMPLEXOBJECT, makeComplex);
        registerDescriptorType(NUV_DTYPE_COMPLEXOBJECTCOMP, makeComponent);
        registerAttrHandlers(NUV_HTYPE_COMPLEXOBJECT, complexGet, complexSet);
        registerAttrHandlers(NUV_DTYPE_COMPLEXOBJECTCOMP, componentGet, componentSet);
    }
} g_registrar;

void freeRef(void* p) { delete static_cast<NUVRef*>(p); }
void freeTable(void* p) { delete static_cast<TableObject*>(p); }

}  // namespace

NUVRef* liveRef(const void* p) { return as<NUVRef>(p, Kind::Object, kRegRef); }

// The parent decides with whom the reference is released; without one it belongs to the
// environment. The key is copied, so the new reference does not depend on the one it was taken
// from.
NUVRef* newRef(NUVEnv* env, NUVSvcCtx* svc, const RefKey& key, const void* parent) {
    auto* r = new NUVRef;
    r->env = env;
    r->svc = svc;
    r->key = key;
    registerObject(r, Kind::Object, kRegRef, env, parent ? parent : env, freeRef);
    return r;
}

NUVType* typeOfRef(const NUVRef* ref, NUVError* err) {
    SessionObjects* so = sessionObjects(ref->svc);
    if (!so) {
        setError(err, kTypeNotFound, "the type reference belongs to no open session");
        return nullptr;
    }
    // Object references carry a type id as well as type references, so both resolve here. Only a
    // null key is turned away without a lookup.
    TypePtr t = ref->key.kind == RefKey::Null ? nullptr : typeById(so->db, ref->key.typeId);
    if (!t) {
        setError(err, kTypeNotFound, "the referenced type does not exist");
        return nullptr;
    }
    return pinType(so, t);
}

// Goes through the registry's children and not the instance map, because an instance whose delete
// was flushed is no longer in the map but still has to be freed. Marks are not written: unflushed
// changes are lost. Without callbacks the application is not told.
void discardInstances(SessionObjects* so, bool callbacks) {
    Callback destroy = callbacks ? callbackOf(so, NUV_ATTR_CACHE_DESTROY_FN) : nullptr;
    std::vector<Instance*> all;
    for (void* child : childrenOf(so->svc))
        if (Instance* inst = liveInstance(child)) all.push_back(inst);
    for (Instance* inst : all) {
        // The destroy callback of an earlier instance may have freed this one as well, so each
        // pointer is checked before use and again after its own callback.
        if (!liveInstance(inst)) continue;
        if (inst->appObject && destroy) {
            callBack(destroy, inst->appObject);
            if (!liveInstance(inst)) continue;
        }
        destroyInstance(inst);
    }
    so->lru.clear();
    so->dirty.clear();
    so->instances.clear();
}

void releaseLocks(SessionObjects* so) {
    releaseRowLocks(so);
    for (auto& [key, inst] : so->instances) inst->locked = false;
}

// Brings the cache back in line with the stored rows: every instance marked or flushed in the
// transaction loses its application object, after the refresh callback, and its marks. The next
// pin by reference then loads the row again.
void rolledBack(SessionObjects* so) {
    Callback refresh = callbackOf(so, NUV_ATTR_CACHE_REFRESH_FN);
    std::vector<Instance*> changed;
    for (void* child : childrenOf(so->svc))
        if (Instance* inst = liveInstance(child))
            if (inst->changedInTxn || isDirty(inst)) changed.push_back(inst);
    for (Instance* inst : changed) {
        if (!liveInstance(inst)) continue;
        // Read before the callback and before the marks are cleared, since both could lose the
        // fact that no row was ever written.
        bool neverStored = inst->isNew;
        if (inst->appObject) {
            void* obj = inst->appObject;
            callBack(refresh, obj);
            if (!liveInstance(inst)) continue;
            inst->appObject = nullptr;
        }
        inst->isNew = inst->modified = inst->deleted = false;
        inst->changedInTxn = false;
        if (neverStored || inst->gone) {
            // Its row does not exist (any more): a later pin reloads.
            forget(inst);
            inst->gone = true;
        }
        // With the marks cleared this takes the instance out of dirty. One that is gone stays out
        // of the LRU list too.
        settle(inst);
    }
}

// After the end of the transaction there is nothing left to roll back, so the flushed changes are
// no longer remembered, and the row locks go with it.
void transactionEnded(SessionObjects* so) {
    for (auto& [key, inst] : so->instances) inst->changedInTxn = false;
    releaseLocks(so);
}

bool hasDirty(const SessionObjects* so) { return so && !so->dirty.empty(); }

sword flushAll(SessionObjects* so, NUVError* err) {
    // A write function run by the flush may call into the interface and ask for a flush again. The
    // flag turns that nested call into a success that writes nothing, while the outer loop carries
    // on.
    if (!so || so->dirty.empty() || so->flushing) return NUV_SUCCESS;
    so->flushing = true;
    // In the order of table and row, so that flushes are repeatable.
    std::vector<Instance*> order(so->dirty.begin(), so->dirty.end());
    // What is sorted is a copy, because flushInstance takes instances out of dirty while the loop
    // runs. For example, table 2 row 9 is written before table 3 row 1.
    std::sort(order.begin(), order.end(), [](const Instance* a, const Instance* b) {
        return std::tie(a->tableId, a->row) < std::tie(b->tableId, b->row);
    });
    sword st = NUV_SUCCESS;
    for (Instance* inst : order) {
        st = flushInstance(so, inst, err);
        // The first failure ends the flush. Instances already written are clean, and the failed
        // one and those after it keep their marks, so a later flush takes up the rest.
        if (st != NUV_SUCCESS) break;
    }
    so->flushing = false;
    return st;
}

}  // namespace nuv::obj

namespace nuv::impl {

using namespace nuv::obj;

namespace {

// Tells two mistakes apart: a live object of another kind gives kNotAnInstance, a pointer the
// registry does not know gives NUV_INVALID_HANDLE. *st is written only on failure, so callers set
// it to success beforehand.
Instance* instanceArg(void* p, NUVError* err, sword* st) {
    Instance* inst = liveInstance(p);
    if (!inst) *st = isLive(p, Kind::Object, 0) ? setError(err, kNotAnInstance) : NUV_INVALID_HANDLE;
    return inst;
}

}  // namespace

sword NUVObjectNew(NUVEnv* env, NUVError* err, const NUVSvcCtx* svc, ub2 tc, NUVType* tdo, void* table, ub2,
                   ub4 value, void** out) {
    if (!out) return NUV_INVALID_HANDLE;
    *out = nullptr;
    auto* e = as<NUVEnv>(env, Kind::Handle, NUV_HTYPE_ENV);
    if (!e) return NUV_INVALID_HANDLE;
    switch (tc) {
    case kTcText: return nuv::impl::NUVStringAssignText(e, err, nullptr, 0, reinterpret_cast<NUVString**>(out));
    case kTcRaw: return nuv::impl::NUVRawAssignBytes(e, err, nullptr, 0, reinterpret_cast<NUVRaw**>(out));
    case kTcRef: *out = newRef(e, const_cast<NUVSvcCtx*>(svc), RefKey{}); return NUV_SUCCESS;
    case kTcObject: break;
    default:
        return setError(err, NUV_ERR_FEATURE_NOT_SUPPORTED, "objects of type code " + std::to_string(tc) + " cannot be made");
    }
    SessionObjects* so = sessionObjects(svc);
    auto* t = tdo ? as<NUVType>(tdo, Kind::Object, kRegType) : nullptr;
    auto* tab = table ? as<TableObject>(table, Kind::Object, kRegTable) : nullptr;
    if (!so || !t || !tab) return NUV_INVALID_HANDLE;
    if (value != NUV_OBJECT_PERSISTENT)
        return setError(err, NUV_ERR_FEATURE_NOT_SUPPORTED, "transient object instances are made by the application");
    // The ids must be equal, since flushing builds the column list from the type's attributes and
    // not from the table.
    if (t->info->id != tab->table.typeId)
        return setError(err, kBadObjectValue, "table " + tab->table.name + " holds objects of another type than " +
                                                   t->info->name);
    sb8 row = 0;
    if (!reserveRow(so, tab->table, &row))
        return setError(err, kSqlError, std::string("cannot make the object: ") + sqlite3_errmsg(so->db));
    Instance* inst = newInstance(so, t->info, tab->table.id, row);
    // The new instance is returned pinned once and, through settle, dirty. It has no application
    // object yet: NUVObjectSetData must supply one before a flush, or writeAppObject refuses it.
    inst->isNew = true;
    inst->pins = 1;
    settle(inst);
    *out = inst;
    return NUV_SUCCESS;
}

sword NUVObjectFree(NUVEnv*, NUVError* err, void* obj, ub2) {
    // Strings, raws and references go at once (one look at the registry
    // tells which it is).
    Entry e;
    if (lookup(obj, &e) && e.kind == Kind::Object) {
        switch (e.type) {
        case kRegRef:
            // A column's type reference is read by every result set over
            // the column and belongs to the describe: a free of it changes
            // nothing.
            if (static_cast<NUVRef*>(obj)->describeOwned) return NUV_SUCCESS;
            [[fallthrough]];
        case kRegString:
        case kRegRaw:
            releaseTree(obj);
            return NUV_SUCCESS;
        default: break;
        }
    }
    // Freeing an instance ignores its pins and marks, so a change not yet flushed is dropped and
    // its row stays as it is.
    sword st = NUV_SUCCESS;
    Instance* inst = instanceArg(obj, err, &st);
    if (!inst) return st;
    // An instance whose application object goes (deleted by the application,
    // or from inside the destroy callback): no callback is made.
    destroyInstance(inst);
    return NUV_SUCCESS;
}

sword NUVObjectPinTable(NUVEnv* env, NUVError* err, const NUVSvcCtx* svc, const ntext* schema, ub4 schemalen,
                        const ntext* table, ub4 tablelen, const NUVRef*, ub2, void** tableobj) {
    SessionObjects* so = sessionObjects(svc);
    if (!so || !tableobj) return NUV_INVALID_HANDLE;
    *tableobj = nullptr;
    std::string s = fromEnvText(so->env, schema, schemalen), n = fromEnvText(so->env, table, tablelen);
    // Table objects are kept per session under this key, so pinning the same table again returns
    // the same pointer. They belong to the service context, and NUVObjectFree does not release
    // them.
    std::string key = schemaOf(s.c_str()) + "." + n;
    auto it = so->tables.find(key);
    if (it != so->tables.end()) {
        *tableobj = it->second;
        return NUV_SUCCESS;
    }
    if (!s.empty() && schemaOf(s.c_str()) != so->schema)
        return setError(err, kObjectDoesNotExist, "object tables are in the session's own schema, not " + s);
    ObjectTable t;
    if (!objectTableByName(so->db, so->schema, n, &t))
        return setError(err, kObjectDoesNotExist, "object table " + n + " does not exist");
    auto* tab = new TableObject{t};
    registerObject(tab, Kind::Object, kRegTable, so->env, so->svc, freeTable);
    so->tables[key] = tab;
    *tableobj = tab;
    return NUV_SUCCESS;
}

// Only the pointer is replaced: no callback is made for the previous object and no mark is set, so
// a changed object still needs NUVObjectMarkUpdate.
sword NUVObjectSetData(NUVEnv*, NUVError* err, void* instance, void* appobj) {
    sword st = NUV_SUCCESS;
    Instance* inst = instanceArg(instance, err, &st);
    if (!inst) return st;
    inst->appObject = appobj;
    return NUV_SUCCESS;
}

void* NUVPGetObjectPtr(void* instance) {
    Instance* inst = liveInstance(instance);
    return inst ? inst->appObject : nullptr;
}

// For an application that has destroyed its object itself. The instance stays, and the next pin
// builds a new object from the row.
sword NUVPSetObjectPtrNull(void* instance) {
    Instance* inst = liveInstance(instance);
    if (!inst) return NUV_INVALID_HANDLE;
    inst->appObject = nullptr;
    return NUV_SUCCESS;
}

// The result is 1 or 0 and not a status; a pointer that is no live instance counts as not loaded.
sword NUVPIsObjectLoaded(NUVEnv*, void* instance) {
    Instance* inst = liveInstance(instance);
    return inst && inst->appObject ? 1 : 0;
}

sword NUVObjectPin(NUVEnv*, NUVError* err, NUVRef* ref, NUVComplexObject*, ub4 pinopt, ub2, ub4 lock, void** out) {
    NUVRef* r = liveRef(ref);
    if (!r || !out || !isLive(err, Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    *out = nullptr;
    // A type reference yields the pinned type object itself; the pin and lock options play no
    // part.
    if (r->key.kind == RefKey::Type) {
        NUVType* t = typeOfRef(r, err);
        if (!t) return NUV_ERROR;
        *out = t;
        return NUV_SUCCESS;
    }
    if (r->key.kind == RefKey::Null) return setError(err, kSqlError, "a null reference cannot be pinned");
    return pinOne(r, pinopt, lock, out, err);
}

sword NUVObjectArrayPin(NUVEnv* env, NUVError* err, NUVRef** refs, ub4 count, NUVComplexObject**, ub4, ub4 pinopt,
                        ub2 dur, ub4 lock, void** objs, ub4* pos) {
    if (count && (!refs || !objs)) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no references or no place for objects");
    for (ub4 i = 0; i < count; ++i) {
        // Set before each pin, so that after an error it names the failing element. If the second
        // of three fails, *pos is 1, the first object stays pinned and is the caller's to unpin,
        // and the third was not tried.
        if (pos) *pos = i;
        sword st = nuv::impl::NUVObjectPin(env, err, refs[i], nullptr, pinopt, dur, lock, &objs[i]);
        if (st != NUV_SUCCESS) return st;
    }
    return NUV_SUCCESS;
}

sword NUVObjectUnpin(NUVEnv*, NUVError* err, void* instance) {
    sword st = NUV_SUCCESS;
    Instance* inst = instanceArg(instance, err, &st);
    if (!inst) return st;
    // An unpin beyond the last pin is ignored, as the unsigned count would otherwise wrap round to
    // its largest value.
    if (inst->pins) --inst->pins;
    settle(inst);
    // Trimming may destroy this very instance, so inst must not be used after this call.
    trimCache(inst->owner);
    return NUV_SUCCESS;
}

sword NUVObjectPinCountReset(NUVEnv*, NUVError* err, void* instance) {
    sword st = NUV_SUCCESS;
    Instance* inst = instanceArg(instance, err, &st);
    if (!inst) return st;
    inst->pins = 0;
    settle(inst);
    trimCache(inst->owner);
    return NUV_SUCCESS;
}

sword NUVObjectLock(NUVEnv*, NUVError* err, void* instance) {
    sword st = NUV_SUCCESS;
    Instance* inst = instanceArg(instance, err, &st);
    if (!inst) return st;
    return lockInstance(inst->owner, inst, true, err);
}

sword NUVObjectLockNoWait(NUVEnv*, NUVError* err, void* instance) {
    sword st = NUV_SUCCESS;
    Instance* inst = instanceArg(instance, err, &st);
    if (!inst) return st;
    return lockInstance(inst->owner, inst, false, err);
}

sword NUVObjectIsLocked(NUVEnv*, NUVError* err, void* instance, nuvbool* result) {
    sword st = NUV_SUCCESS;
    Instance* inst = instanceArg(instance, err, &st);
    // A null result for a live instance has set no status, so it needs its own return value;
    // otherwise st holds the reason.
    if (!inst || !result) return inst ? NUV_INVALID_HANDLE : st;
    *result = inst->locked ? 1 : 0;
    return NUV_SUCCESS;
}

sword NUVObjectMarkUpdate(NUVEnv*, NUVError* err, void* instance) {
    sword st = NUV_SUCCESS;
    Instance* inst = instanceArg(instance, err, &st);
    if (!inst) return st;
    if (inst->gone) return dangling(err, "the object was deleted");
    // A new object is written whole by its INSERT, so it needs no second mark.
    if (!inst->isNew) inst->modified = true;
    settle(inst);
    return NUV_SUCCESS;
}

sword NUVObjectMarkDelete(NUVEnv*, NUVError* err, void* instance) {
    sword st = NUV_SUCCESS;
    Instance* inst = instanceArg(instance, err, &st);
    if (!inst) return st;
    if (inst->gone) return dangling(err, "the object was deleted");
    inst->deleted = true;
    settle(inst);
    return NUV_SUCCESS;
}

sword NUVObjectUnmark(NUVEnv*, NUVError* err, void* instance) {
    sword st = NUV_SUCCESS;
    Instance* inst = instanceArg(instance, err, &st);
    if (!inst) return st;
    // Only the marks are cleared. The application object keeps whatever contents it has; nothing
    // is reloaded.
    inst->isNew = inst->modified = inst->deleted = false;
    settle(inst);
    return NUV_SUCCESS;
}

sword NUVObjectFlush(NUVEnv*, NUVError* err, void* instance) {
    sword st = NUV_SUCCESS;
    Instance* inst = instanceArg(instance, err, &st);
    if (!inst) return st;
    return flushInstance(inst->owner, inst, err);
}

sword NUVObjectMarkDeleteByRef(NUVEnv*, NUVError* err, NUVRef* ref) {
    NUVRef* r = liveRef(ref);
    if (!r) return NUV_INVALID_HANDLE;
    SessionObjects* so = nullptr;
    Instance* inst = instanceFor(r, &so, err);
    if (!inst) return NUV_ERROR;
    // The object is not loaded for this: the flush deletes by row id alone and needs no
    // application object.
    inst->deleted = true;
    settle(inst);
    return NUV_SUCCESS;
}

sword NUVObjectUnmarkByRef(NUVEnv*, NUVError* err, NUVRef* ref) {
    NUVRef* r = liveRef(ref);
    if (!r) return NUV_INVALID_HANDLE;
    SessionObjects* so = nullptr;
    Instance* inst = instanceFor(r, &so, err);
    if (!inst) return NUV_ERROR;
    inst->isNew = inst->modified = inst->deleted = false;
    settle(inst);
    // Removes an instance that instanceFor made just for this call, or that an earlier mark by
    // reference had left without an object.
    if (!inst->appObject && inst->pins == 0) destroyInstance(inst);
    return NUV_SUCCESS;
}

sword NUVObjectGetObjectRef(NUVEnv*, NUVError* err, void* instance, NUVRef* ref) {
    sword st = NUV_SUCCESS;
    Instance* inst = instanceArg(instance, err, &st);
    if (!inst) return st;
    NUVRef* r = liveRef(ref);
    if (!r) return NUV_INVALID_HANDLE;
    r->key = RefKey{RefKey::Object, inst->type->id, inst->tableId, inst->row};
    // Unlike NUVRefAssign, this moves the reference to the instance's session, because the key is
    // meaningful only there.
    r->svc = inst->owner->svc;
    return NUV_SUCCESS;
}

sword NUVCacheFlush(NUVEnv*, NUVError* err, const NUVSvcCtx* svc, void*, void*, NUVRef**) {
    // The object arguments are ignored: every marked instance of the session is flushed.
    if (!sessionDb(svc)) return NUV_INVALID_HANDLE;
    return flushAll(sessionObjects(svc), err);
}

sword NUVCacheFree(NUVEnv*, NUVError*, const NUVSvcCtx* svc) {
    SessionObjects* so = sessionObjects(svc);
    if (!so) return NUV_INVALID_HANDLE;
    discardInstances(so, true);
    return NUV_SUCCESS;
}

sword NUVRefAssign(NUVEnv* env, NUVError* err, const NUVRef* src, NUVRef** dst) {
    const NUVRef* s = liveRef(src);
    if (!s || !dst) return NUV_INVALID_HANDLE;
    // A destination that is neither null nor a live reference is refused before anything is
    // written through it.
    if (*dst && !liveRef(*dst)) return NUV_INVALID_HANDLE;
    if (!*dst) {
        auto* e = as<NUVEnv>(env, Kind::Handle, NUV_HTYPE_ENV);
        *dst = newRef(e ? e : s->env, s->svc, s->key);
        return NUV_SUCCESS;
    }
    // A reference object keeps the session it was made for.
    (*dst)->key = s->key;
    if (!(*dst)->svc) (*dst)->svc = s->svc;
    return NUV_SUCCESS;
}

sword NUVRefClear(NUVEnv*, NUVRef* ref) {
    NUVRef* r = liveRef(ref);
    if (!r) return NUV_INVALID_HANDLE;
    // The session stays with the reference, so it can be given a new key and used again.
    r->key = RefKey{};
    return NUV_SUCCESS;
}

sword NUVRefIsNull(NUVEnv*, const NUVRef* ref) {
    const NUVRef* r = liveRef(ref);
    // A pointer that is no live reference counts as null, so callers need not check it first.
    return !r || r->key.kind == RefKey::Null ? 1 : 0;
}

sword NUVRefIsEqual(NUVEnv*, const NUVRef* a, const NUVRef* b) {
    const NUVRef* x = liveRef(a);
    const NUVRef* y = liveRef(b);
    if (!x || !y) return 0;
    // Only the keys are compared, not the sessions. A pointer that is no live reference is equal
    // to nothing, not even to itself.
    return x->key == y->key ? 1 : 0;
}

sword NUVParamSet(void* h, ub4 htype, NUVError* err, const void* dsc, ub4 dtype, ub4) {
    auto* c = as<NUVComplexObjectImpl>(h, Kind::Handle, NUV_HTYPE_COMPLEXOBJECT);
    if (htype != NUV_HTYPE_COMPLEXOBJECT || !c) return NUV_INVALID_HANDLE;
    if (dtype != NUV_DTYPE_COMPLEXOBJECTCOMP || !isLive(dsc, Kind::Descriptor, NUV_DTYPE_COMPLEXOBJECTCOMP))
        return setError(err, NUV_ERR_INVALID_ARGUMENT, "a complex object takes prefetch components");
    // Components accumulate; the pins take them as a hint only.
    c->components.push_back(const_cast<void*>(dsc));
    return NUV_SUCCESS;
}

}  // namespace nuv::impl
