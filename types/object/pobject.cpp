// pobject.cpp - persistent objects: their allocation forms, the cache
// callbacks and the cache operations on their instances.
//
// The allocating operator new forms cannot hand anything to the
// constructor through the object's own memory (its members are
// indeterminate until a constructor writes them), so each records what it
// made in a per-thread note {memory, size, connection, instance}; the
// constructor that runs on that memory takes the note, and every other
// construction (automatic and static storage, plain new) is transient.
// Likewise the destructor leaves a note of where the memory came from for
// operator delete, which runs after the members are gone.
#include <kestiv/vesk/pobject.h>

#include <kestiv/vesk/anydata.h>
#include <kestiv/vesk/environment.h>

#include "core/connection_impl.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "types/object/map_impl.h"
#include "types/object/object_access.h"

#include <nuv/nuv.h>

#include <cstring>
#include <new>

namespace kestiv::vesk {

namespace {

struct Allocation {
    void* memory = nullptr;
    std::size_t size = 0;
    const Connection* conn = nullptr;
    void* instance = nullptr;
};
thread_local Allocation t_allocation;

// What operator delete needs once the destructor has run.
struct Release {
    void* object = nullptr;
    NUVEnv* env = nullptr;   // null: the free store
};
thread_local Release t_release;

const ConnectionImpl* impl(const Connection* conn) { return static_cast<const ConnectionImpl*>(conn); }

// The allocation note when it is for memory holding this address.
Allocation* noteFor(const void* address) {
    Allocation& a = t_allocation;
    const auto* p = static_cast<const unsigned char*>(address);
    const auto* m = static_cast<const unsigned char*>(a.memory);
    if (!m || p < m || p >= m + a.size) return nullptr;
    return &a;
}

void* clientAlloc(const Connection* conn, std::size_t size) {
    if (!conn) throw SQLExceptionCreate(errnum::kConnectionNotValid);
    void* mem = NUVPAlloc(impl(conn)->getNUVEnvironment(), static_cast<ub4>(size), NUV_DURATION_SESSION);
    if (!mem) throw SQLExceptionCreate(errnum::kOutOfMemory);
    return mem;
}

// Gives back memory of the client's allocator and, when the allocation
// made one, the new cache instance (it must not keep pointing at the
// memory).  Errors are dropped: an exception is already on its way.
void abandonAllocation(void* mem) noexcept {
    Allocation* a = noteFor(mem);
    if (!a) return;
    NUVEnv* env = impl(a->conn)->getNUVEnvironment();
    NUVError* err = impl(a->conn)->getNUVError();
    if (a->instance) {
        (void)NUVPSetObjectPtrNull(a->instance);
        (void)NUVObjectFree(env, err, a->instance, NUV_OBJECTFREE_VALUE);
    }
    (void)NUVPFree(env, mem);
    t_allocation = Allocation{};
}

// A name split at its first dot: schema before it, the rest after; without
// a dot no schema.
void splitName(const std::string& name, const void** schema, unsigned int* schemaLen, const void** rest,
               unsigned int* restLen) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) {
        *schema = nullptr;
        *schemaLen = 0;
        *rest = name.data();
        *restLen = static_cast<unsigned>(name.size());
    } else {
        *schema = name.data();
        *schemaLen = static_cast<unsigned>(dot);
        *rest = name.data() + dot + 1;
        *restLen = static_cast<unsigned>(name.size() - dot - 1);
    }
}

}  // namespace

// ---- allocation --------------------------------------------------------------

void* PObject::operator new(std::size_t size) {
    void* mem = ::operator new(size);
    t_allocation = Allocation{};
    return mem;
}

void* PObject::operator new(std::size_t size, void* ctx) {
    if (!ctx) throw SQLExceptionCreate(errnum::kContextNull);
    const auto* c = static_cast<const AnyDataCtx*>(ctx);
    void* mem = clientAlloc(c->conn, size);
    t_allocation = Allocation{mem, size, c->conn, c->instance};
    return mem;
}

void* PObject::operator new(std::size_t size, const Connection* conn, const std::string& tableName,
                            const char* typeName) {
    const void *tableSchema, *table, *typeSchema, *type;
    unsigned int tableSchemaLen, tableLen, typeSchemaLen, typeLen;
    const std::string typeText = typeName ? typeName : "";
    splitName(tableName, &tableSchema, &tableSchemaLen, &table, &tableLen);
    splitName(typeText, &typeSchema, &typeSchemaLen, &type, &typeLen);
    return persistentNew(size, conn, tableSchema, tableSchemaLen, table, tableLen, typeSchema, typeSchemaLen, type,
                         typeLen);
}

void* PObject::operator new(std::size_t size, const Connection* conn, const std::string& tableName,
                            const std::string& typeName, const std::string& tableSchema,
                            const std::string& typeSchema) {
    return persistentNew(size, conn, tableSchema.data(), static_cast<unsigned>(tableSchema.size()), tableName.data(),
                         static_cast<unsigned>(tableName.size()), typeSchema.data(),
                         static_cast<unsigned>(typeSchema.size()), typeName.data(),
                         static_cast<unsigned>(typeName.size()));
}

void* PObject::operator new(std::size_t size, const Connection* conn, const UString& tableName,
                            const UString& typeName, const UString& tableSchema, const UString& typeSchema) {
    return persistentNew(size, conn, tableSchema.data(), static_cast<unsigned>(tableSchema.size() * 2),
                         tableName.data(), static_cast<unsigned>(tableName.size() * 2), typeSchema.data(),
                         static_cast<unsigned>(typeSchema.size() * 2), typeName.data(),
                         static_cast<unsigned>(typeName.size() * 2));
}

void* PObject::persistentNew(std::size_t size, const Connection* conn, const void* tableSchema,
                             unsigned int tableSchemaLen, const void* tableName, unsigned int tableNameLen,
                             const void* typeSchema, unsigned int typeSchemaLen, const void* typeName,
                             unsigned int typeNameLen) {
    void* mem = clientAlloc(conn, size);
    t_allocation = Allocation{mem, size, conn, nullptr};
    try {
        initialise(mem, conn, tableSchema, tableSchemaLen, tableName, tableNameLen, typeSchema, typeSchemaLen,
                   typeName, typeNameLen);
    } catch (...) {
        abandonAllocation(mem);
        throw;
    }
    return mem;
}

void PObject::initialise(void* obj, const Connection* conn, const void* tableSchema, unsigned int tableSchemaLen,
                         const void* tableName, unsigned int tableNameLen, const void* typeSchema,
                         unsigned int typeSchemaLen, const void* typeName, unsigned int typeNameLen) {
    auto* c = const_cast<ConnectionImpl*>(impl(conn));
    NUVEnv* env = c->getNUVEnvironment();
    NUVError* err = c->getNUVError();
    NUVSvcCtx* svc = c->getNUVServiceContext();
    MapImpl* map = MapImpl::of(conn);
    NUVType* tdo = map->typeDescriptor(c, SchemaType{typeSchema, typeSchemaLen, typeName, typeNameLen});
    void* table = map->getCachedTable(c, tableSchema, tableSchemaLen, tableName, tableNameLen);
    if (!table) {
        ErrorCheck(NUVObjectPinTable(env, err, svc, static_cast<const ntext*>(tableSchema), tableSchemaLen,
                                     static_cast<const ntext*>(tableName), tableNameLen, nullptr,
                                     NUV_DURATION_SESSION, &table),
                   err);
        map->cacheTable(c, tableSchema, tableSchemaLen, tableName, tableNameLen, table);
    }
    void* instance = nullptr;
    ErrorCheck(NUVObjectNew(env, err, svc, NUV_TYPECODE_OBJECT, tdo, table, NUV_DURATION_SESSION,
                            NUV_OBJECT_PERSISTENT, &instance),
               err);
    if (Allocation* a = noteFor(obj)) a->instance = instance;
    ErrorCheck(NUVObjectSetData(env, err, instance, obj), err);
    ErrorCheck(NUVObjectUnpin(env, err, instance), err);
}

void PObject::operator delete(void* p, std::size_t) {
    if (!p) return;
    Release r = t_release;
    t_release = Release{};
    if (r.object == p && r.env) {
        (void)NUVPFree(r.env, p);
        return;
    }
    ::operator delete(p);
}

void PObject::operator delete(void* p, void*) { abandonAllocation(p); }
void PObject::operator delete(void* p, const Connection*, const std::string&, const char*) { abandonAllocation(p); }
void PObject::operator delete(void* p, const Connection*, const std::string&, const std::string&, const std::string&,
                              const std::string&) {
    abandonAllocation(p);
}
void PObject::operator delete(void* p, const Connection*, const UString&, const UString&, const UString&,
                              const UString&) {
    abandonAllocation(p);
}

// ---- construction ------------------------------------------------------------------

PObject::PObject() : conn_(nullptr), instance_(nullptr), marker_(0), flags_(0) {
    if (Allocation* a = noteFor(this)) {
        conn_ = a->conn;
        instance_ = a->instance;
        marker_ = POBJ_MARKER;
        flags_ = POBJ_COOKIE;
        t_allocation = Allocation{};
    }
}

PObject::PObject(const void* ctx) : conn_(nullptr), instance_(nullptr), marker_(POBJ_MARKER), flags_(POBJ_COOKIE) {
    if (ctx) {
        const auto* c = static_cast<const AnyDataCtx*>(ctx);
        conn_ = c->conn;
        instance_ = c->instance;
    }
    if (noteFor(this)) t_allocation = Allocation{};
}

PObject::PObject(const PObject& other) : PObject() {
    if (marker_ != POBJ_MARKER) flags_ = other.isNull() ? POBJ_NULL : 0;
    else if (other.isNull()) flags_ |= POBJ_NULL;
}

PObject& PObject::operator=(const PObject& other) {
    if (other.isNull()) flags_ |= POBJ_NULL;
    return *this;
}

PObject::~PObject() {
    NUVEnv* env = conn_ ? impl(conn_)->getNUVEnvironment() : nullptr;
    if (instance_ && env) {
        // Errors of the free are dropped: a destructor does not throw.
        NUVError* err = impl(conn_)->getNUVError();
        try {
            if (flags_ & POBJ_DESTROYED) {
                ErrorCheck(NUVObjectFree(env, err, instance_, NUV_OBJECTFREE_NOCALLBACK), err);
            } else if (!(flags_ & POBJ_REFRESHED) && NUVPIsObjectLoaded(env, instance_)) {
                ErrorCheck(NUVObjectFree(env, err, instance_, NUV_OBJECTFREE_VALUE), err);
            }
        } catch (...) {
        }
    }
    t_release = Release{dynamic_cast<void*>(this), marker_ == POBJ_MARKER ? env : nullptr};
}

// ---- the cache callbacks ---------------------------------------------------------

void PObject::destroy(void* object) {
    if (!object) return;
    auto* o = static_cast<PObject*>(object);
    o->flags_ |= POBJ_DESTROYED;
    try {
        delete o;
    } catch (...) {
    }
}

void PObject::refresh(void* object) {
    if (!object) return;
    auto* o = static_cast<PObject*>(object);
    o->flags_ |= POBJ_REFRESHED;
    try {
        delete o;
    } catch (...) {
    }
}

// ---- cache operations ---------------------------------------------------------------

void PObject::requireInstance() const {
    if (!instance_ || !conn_) throw SQLExceptionCreate(errnum::kNotPersistent);
}

void PObject::pin() {
    requireInstance();
    const ConnectionImpl* c = impl(conn_);
    NUVEnv* env = c->getNUVEnvironment();
    NUVError* err = c->getNUVError();
    ObjectRef ref(c);
    ErrorCheck(NUVObjectGetObjectRef(env, err, instance_, ref.get()), err);
    void* pinned = nullptr;
    ErrorCheck(NUVObjectPin(env, err, ref.get(), nullptr, NUV_PIN_ANY, NUV_DURATION_SESSION, NUV_LOCK_NONE, &pinned),
               err);
}

void PObject::unpin(UnpinOption mode) {
    requireInstance();
    NUVEnv* env = impl(conn_)->getNUVEnvironment();
    NUVError* err = impl(conn_)->getNUVError();
    if (mode == UNPIN_ONCE) ErrorCheck(NUVObjectUnpin(env, err, instance_), err);
    else ErrorCheck(NUVObjectPinCountReset(env, err, instance_), err);
}

void PObject::lock(LockOption mode) {
    requireInstance();
    NUVEnv* env = impl(conn_)->getNUVEnvironment();
    NUVError* err = impl(conn_)->getNUVError();
    if (mode == LOCK_WAIT) ErrorCheck(NUVObjectLock(env, err, instance_), err);
    else ErrorCheck(NUVObjectLockNoWait(env, err, instance_), err);
}

bool PObject::isLocked() const {
    requireInstance();
    NUVError* err = impl(conn_)->getNUVError();
    nuvbool result = 0;
    ErrorCheck(NUVObjectIsLocked(impl(conn_)->getNUVEnvironment(), err, instance_, &result), err);
    return result != 0;
}

namespace {
using InstanceCall = sword (*)(NUVEnv*, NUVError*, void*);
void onInstance(const Connection* conn, void* instance, InstanceCall call) {
    NUVError* err = impl(conn)->getNUVError();
    ErrorCheck(call(impl(conn)->getNUVEnvironment(), err, instance), err);
}
}  // namespace

void PObject::unmark() {
    requireInstance();
    onInstance(conn_, instance_, NUVObjectUnmark);
}

void PObject::flush() {
    requireInstance();
    onInstance(conn_, instance_, NUVObjectFlush);
}

void PObject::markDelete() {
    requireInstance();
    onInstance(conn_, instance_, NUVObjectMarkDelete);
}

void PObject::markModified() {
    requireInstance();
    onInstance(conn_, instance_, NUVObjectMarkUpdate);
}

RefAny PObject::getRef() const {
    requireInstance();
    const ConnectionImpl* c = impl(conn_);
    NUVError* err = c->getNUVError();
    ObjectRef ref(c);
    ErrorCheck(NUVObjectGetObjectRef(c->getNUVEnvironment(), err, instance_, ref.get()), err);
    return RefAny(conn_, ref.get());
}

void PObject::getSQLTypeName(Environment* env, void* (*readSQL)(void*), void** schemaName,
                             unsigned int& schemaNameLen, void** typeName, unsigned int& typeNameLen) const {
    SchemaType st = static_cast<MapImpl*>(env->getMap())->getSQLTypeName(readSQL);
    *schemaName = const_cast<void*>(st.schema);
    schemaNameLen = st.schemaLength;
    *typeName = const_cast<void*>(st.type);
    typeNameLen = st.typeLength;
}

void PObject::writeObject(void* object, void* ctx) {
    auto* o = static_cast<PObject*>(object);
    AnyData stream(ctx);
    if (o->isNull()) stream.setNull();
    else o->writeObjectAttributes(stream);
}

}  // namespace kestiv::vesk
