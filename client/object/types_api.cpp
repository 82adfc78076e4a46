// types_api.cpp - the per-session state of the object area, type
// descriptors, and the string and raw values of the object runtime.
#include "object/cache.h"
#include "object/errors.h"
#include "object/session_objects.h"

#include "engine/env.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "session/session.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace nuv::obj {
namespace {

// Creates, finds and tears down the object state of each session, and gives applications their
// type descriptors, strings and raws. The state is made by sessionObjects on first use and kept in
// a map under g_sessionsMutex; the hooks installed by g_registrar then flush it before a commit,
// adjust it when a transaction ends or rolls back, and destroy it with the session. Pointers
// handed out are registered objects, and the API functions look them up again by kind and registry
// type before touching them.
std::mutex g_sessionsMutex;
// A function-local static is built at its first use, so the map exists whatever the order in which
// static objects are initialised.
std::map<const void*, SessionObjects*>& sessions() {
    static std::map<const void*, SessionObjects*> m;
    return m;
}

void freeType(void* p) { delete static_cast<NUVType*>(p); }

void endSession(NUVSvcCtx* svc) {
    SessionObjects* so = nullptr;
    {
        // The mutex is held only for the lookup. The callbacks run by discardInstances may come
        // back through existing(), which takes this non-recursive mutex again and would deadlock.
        std::lock_guard lock(g_sessionsMutex);
        auto it = sessions().find(svc);
        if (it == sessions().end()) return;
        so = it->second;
    }
    // The destroy callbacks may call back into the cache: the state stays
    // findable until they are done.
    discardInstances(so, true);
    releaseLocks(so);
    // SQLite does not fully close a connection that still has prepared statements, so the cache's
    // own are finalized while the session is ending.
    for (auto& [sql, st] : so->statements) sqlite3_finalize(st);
    forgetConnection(so->db);
    {
        std::lock_guard lock(g_sessionsMutex);
        sessions().erase(svc);
    }
    for (auto& [name, t] : so->tables) {
        // Each object leaves the registry before it is deleted, so that no lookup can find a freed
        // pointer.
        unregisterObject(t);
        delete t;
    }
    for (auto& [id, t] : so->tdos) {
        unregisterObject(t);
        delete t;
    }
    delete so;
}

SessionObjects* existing(const void* svc) {
    std::lock_guard lock(g_sessionsMutex);
    auto it = sessions().find(svc);
    return it == sessions().end() ? nullptr : it->second;
}

void endTransaction(NUVSvcCtx* svc) {
    // Sessions that never used objects have no state, and the hook does nothing for them.
    if (SessionObjects* so = existing(svc)) transactionEnded(so);
}

void rollback(NUVSvcCtx* svc) {
    if (SessionObjects* so = existing(svc)) rolledBack(so);
}

// Marked instances are written before the transaction commits.
sword flushBeforeCommit(NUVSvcCtx* svc, NUVError* err) {
    // The status of flushAll becomes the hook's result, so a failed write is reported to the
    // committing code.
    SessionObjects* so = existing(svc);
    return hasDirty(so) ? flushAll(so, err) : NUV_SUCCESS;
}

// Its constructor runs during static initialisation and installs the four hooks.
struct Registrar {
    Registrar() {
        onSessionEnd(endSession);
        onTransactionEnd(endTransaction);
        onRollback(rollback);
        onBeforeCommit(flushBeforeCommit);
    }
} g_registrar;

}  // namespace

SessionObjects* sessionObjects(const void* svc) {
    auto* s = static_cast<const NUVSvcCtx*>(svc);
    sqlite3* db = sessionDb(s);
    // Checked before the map is touched, because operator[] below would leave an empty entry for a
    // handle without a session.
    if (!db) return nullptr;
    std::lock_guard lock(g_sessionsMutex);
    // so is a reference into the map, so the assignment below stores the new state; the lock must
    // cover everything up to the return.
    SessionObjects*& so = sessions()[svc];
    if (!so) {
        so = new SessionObjects;
        so->svc = const_cast<NUVSvcCtx*>(s);
        so->env = sessionEnv(s);
        so->db = db;
        so->schema = schemaOf(sessionUser(s));
        // SQLite gives an empty or null name for a memory database. The connect string then serves
        // as the key and lockFile stays empty. For /data/a.db the lock file is
        // /data/a.db-objlocks.
        const char* file = sqlite3_db_filename(db, "main");
        bool onFile = file && *file;
        so->dbKey = onFile ? std::string(file) : s->connect;
        if (onFile) so->lockFile = so->dbKey + "-objlocks";
    }
    return so;
}

SessionObjects* sessionObjectsIfAny(const void* svc) { return existing(svc); }

NUVType* pinType(SessionObjects* so, const TypePtr& t) {
    // A second pin of the same type id returns the first descriptor, so two lookups of one type
    // can be compared by pointer.
    auto it = so->tdos.find(t->id);
    if (it != so->tdos.end()) return it->second;
    auto* tdo = new NUVType;
    tdo->env = so->env;
    tdo->svc = so->svc;
    tdo->info = t;
    tdo->schemaText = toEnvText(so->env, t->schema);
    tdo->nameText = toEnvText(so->env, t->name);
    // Registered with the session as owner, and entered in tdos as well, from where endSession
    // deletes it.
    registerObject(tdo, Kind::Object, kRegType, so->env, so->svc, freeType);
    so->tdos[t->id] = tdo;
    return tdo;
}

NUVType* liveType(const void* p) { return as<NUVType>(p, Kind::Object, kRegType); }

}  // namespace nuv::obj

namespace nuv::impl {

using namespace nuv::obj;

sword NUVTypeByName(NUVEnv* env, NUVError* err, const NUVSvcCtx* svc, const ntext* schema, ub4 schemalen,
                    const ntext* type, ub4 typelen, const ntext*, ub4, ub2, ub4, NUVType** tdo) {
    SessionObjects* so = sessionObjects(svc);
    if (!so || !tdo || !isLive(err, Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    *tdo = nullptr;
    // The names arrive in the environment's text form and are converted before the catalogue
    // search. The lengths are passed on as given.
    std::string s = fromEnvText(so->env, schema, schemalen), n = fromEnvText(so->env, type, typelen);
    if (n.empty()) return setError(err, kTypeNotFound, "no type name given");
    std::string why;
    TypePtr t = typeByName(so->db, so->schema, s, n, &why);
    if (!t) return setError(err, kTypeNotFound, why);
    *tdo = pinType(so, t);
    return NUV_SUCCESS;
}

sword NUVTypeArrayByName(NUVEnv* env, NUVError* err, const NUVSvcCtx* svc, ub4 count, const ntext** schemas,
                         const ub4* schemalens, const ntext** types, const ub4* typelens, const ntext**,
                         const ub4*, ub2 dur, ub4 option, NUVType** tdos) {
    if (count && (!types || !typelens || !tdos)) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no type names given");
    for (ub4 i = 0; i < count; ++i) {
        // schemas and schemalens may each be null, which passes a null schema or a zero length for
        // every name.
        sword st = nuv::impl::NUVTypeByName(env, err, svc, schemas ? schemas[i] : nullptr, schemalens ? schemalens[i] : 0,
                                 types[i], typelens[i], nullptr, 0, dur, option, &tdos[i]);
        // Stops at the first name that fails. Entries before it are already filled in, and those
        // after it are not touched.
        if (st != NUV_SUCCESS) return st;
    }
    return NUV_SUCCESS;
}

sword NUVTypeByRef(NUVEnv* env, NUVError* err, const NUVRef* typeref, ub2, ub4, NUVType** tdo) {
    const NUVRef* r = liveRef(typeref);
    if (!r || !tdo) return NUV_INVALID_HANDLE;
    *tdo = typeOfRef(r, err);
    return *tdo ? NUV_SUCCESS : NUV_ERROR;
}

ub2 NUVTypeTypeCode(NUVEnv*, NUVError*, const NUVType* tdo) {
    const NUVType* t = liveType(tdo);
    // 0xFFFF stands for a pointer that is not a live descriptor; no error record is written.
    return t ? t->info->code : 0xFFFF;
}

ntext* NUVTypeName(NUVEnv*, NUVError*, const NUVType* tdo, ub4* len) {
    const NUVType* t = liveType(tdo);
    if (!t) return nullptr;
    // The length is in bytes of the environment's text form, not in characters. The text belongs
    // to the descriptor and must not be freed by the caller.
    if (len) *len = static_cast<ub4>(t->nameText.size());
    return reinterpret_cast<ntext*>(const_cast<char*>(t->nameText.c_str()));
}

ntext* NUVTypeSchema(NUVEnv*, NUVError*, const NUVType* tdo, ub4* len) {
    const NUVType* t = liveType(tdo);
    if (!t) return nullptr;
    if (len) *len = static_cast<ub4>(t->schemaText.size());
    return reinterpret_cast<ntext*>(const_cast<char*>(t->schemaText.c_str()));
}

sword NUVPIsNonFinalType(NUVType* tdo) {
    const NUVType* t = liveType(tdo);
    // Collections and dead pointers give 0 just like final object types.
    return t && t->info->code == kTcObject && !t->info->final ? 1 : 0;
}

// ---- strings and raws ------------------------------------------------------

sword NUVStringAssignText(NUVEnv* env, NUVError* err, const ntext* txt, ub4 len, NUVString** str) {
    if (!str || (!txt && len)) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no text or no string");
    // A null *str asks for a new string, while a non-null one must be a live string and is reused.
    // Anything else is refused before it is written to.
    NUVString* s = *str ? as<NUVString>(*str, Kind::Object, kRegString) : nullptr;
    if (*str && !s) return NUV_INVALID_HANDLE;
    if (!s) {
        s = new NUVString;
        registerObject(s, Kind::Object, kRegString, env, env, deleteObject<NUVString>);
        *str = s;
    }
    // Replacing the text may move the buffer, so a pointer obtained earlier from NUVStringPtr must
    // be fetched again.
    s->assign(txt, len);
    return NUV_SUCCESS;
}

ntext* NUVStringPtr(NUVEnv*, const NUVString* str) {
    auto* s = as<NUVString>(str, Kind::Object, kRegString);
    // Points into the string's own buffer, which ends in two zero bytes and can therefore be read
    // as terminated text in either form.
    return s ? reinterpret_cast<ntext*>(s->buf.data()) : nullptr;
}

sword NUVRawAssignBytes(NUVEnv* env, NUVError* err, const ub1* bytes, ub4 len, NUVRaw** raw) {
    if (!raw || (!bytes && len)) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no bytes or no raw");
    NUVRaw* r = *raw ? as<NUVRaw>(*raw, Kind::Object, kRegRaw) : nullptr;
    if (*raw && !r) return NUV_INVALID_HANDLE;
    if (!r) {
        r = new NUVRaw;
        registerObject(r, Kind::Object, kRegRaw, env, env, deleteObject<NUVRaw>);
        *raw = r;
    }
    // len counts bytes, and zeros inside the data are kept. Earlier NUVRawPtr results may become
    // invalid here.
    r->bytes.assign(reinterpret_cast<const char*>(bytes), len);
    return NUV_SUCCESS;
}

ub1* NUVRawPtr(NUVEnv*, const NUVRaw* raw) {
    auto* r = as<NUVRaw>(raw, Kind::Object, kRegRaw);
    return r ? reinterpret_cast<ub1*>(r->bytes.data()) : nullptr;
}

ub4 NUVRawSize(NUVEnv*, const NUVRaw* raw) {
    auto* r = as<NUVRaw>(raw, Kind::Object, kRegRaw);
    // An empty raw and a pointer that is no raw both give 0.
    return r ? static_cast<ub4>(r->bytes.size()) : 0;
}

}  // namespace nuv::impl
