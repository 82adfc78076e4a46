// ref.cpp - references: RefAny, RefImpl (behind Ref<T>) and the array pin
// of many references.
#include <kestiv/vesk/ref.h>

#include <kestiv/vesk/pobject.h>

#include "core/error_numbers.h"
#include "types/object/map_impl.h"
#include "types/object/object_access.h"
#include "types/value_access.h"

#include <memory>

namespace kestiv::vesk {

namespace {

NUVEnv* envOf(const Connection* conn) { return implOf(conn)->getNUVEnvironment(); }
NUVError* errOf(const Connection* conn) { return implOf(conn)->getNUVError(); }

// An owned copy of src (into *dst when it holds a reference already).  A
// new reference is made for conn's session first, so that pinning the copy
// goes to the cache of the connection that holds it.
void assignRef(const Connection* conn, const NUVRef* src, NUVRef** dst) {
    const bool made = !*dst;
    if (made) {
        ErrorCheck(NUVObjectNew(envOf(conn), errOf(conn), implOf(conn)->getNUVServiceContext(), NUV_TYPECODE_REF,
                                nullptr, nullptr, NUV_DURATION_SESSION, NUV_OBJECT_VALUE,
                                reinterpret_cast<void**>(dst)),
                   errOf(conn));
    }
    try {
        ErrorCheck(NUVRefAssign(envOf(conn), errOf(conn), src, dst), errOf(conn));
    } catch (...) {
        if (made) {
            (void)NUVObjectFree(envOf(conn), errOf(conn), *dst, NUV_OBJECTFREE_FORCE);
            *dst = nullptr;
        }
        throw;
    }
}

void freeRefOf(const Connection* conn, NUVRef* ref) {
    ErrorCheck(NUVObjectFree(envOf(conn), errOf(conn), ref, NUV_OBJECTFREE_FORCE), errOf(conn));
}

void* instanceOf(const PObject* object) { return object ? detail::ValueAccess::instance(*object) : nullptr; }

}  // namespace

// ---- RefAny ------------------------------------------------------------------

RefAny::RefAny() = default;

RefAny::RefAny(const Connection* conn, const NUVRef* ref) : RefAny(conn, ref, true) {}

RefAny::RefAny(const Connection* conn, const NUVRef* ref, bool copy) {
    if (!conn) throw SQLExceptionCreate(errnum::kConnectionNotValid);
    conn_ = conn;
    if (copy) {
        assignRef(conn, ref, &ref_);
        ownsRef_ = true;
    } else {
        ref_ = const_cast<NUVRef*>(ref);
        ownsRef_ = false;
    }
}

RefAny::RefAny(const RefAny& other) {
    if (!other.ref_) return;
    conn_ = other.conn_;
    assignRef(conn_, other.ref_, &ref_);
}

void RefAny::freeOwned() noexcept {
    if (ref_ && ownsRef_ && conn_) {
        try {
            freeRefOf(conn_, ref_);
        } catch (...) {
        }
    }
}

RefAny::~RefAny() { freeOwned(); }

RefAny& RefAny::operator=(const RefAny& other) {
    if (!other.ref_) {
        if (ref_ && ownsRef_) freeRefOf(conn_, ref_);
        ref_ = nullptr;
        conn_ = nullptr;
        ownsRef_ = true;
        return *this;
    }
    if (&other == this) return *this;
    if (!conn_) conn_ = other.conn_;
    // A borrowed reference belongs to its lender: the copy goes into a
    // reference of this value's own.
    if (!ownsRef_) ref_ = nullptr;
    assignRef(conn_, other.ref_, &ref_);
    ownsRef_ = true;
    return *this;
}

void RefAny::markDelete() {
    if (!ref_) throw SQLExceptionCreate(errnum::kRefNull);
    ErrorCheck(NUVObjectMarkDeleteByRef(envOf(conn_), errOf(conn_), ref_), errOf(conn_));
}

void RefAny::unmarkDelete() {
    if (!ref_) throw SQLExceptionCreate(errnum::kRefNull);
    ErrorCheck(NUVObjectUnmarkByRef(envOf(conn_), errOf(conn_), ref_), errOf(conn_));
}

void RefAny::clear() {
    if (!ref_) throw SQLExceptionCreate(errnum::kRefNull);
    (void)NUVRefClear(envOf(conn_), ref_);
}

bool RefAny::isNull() const { return !ref_ || NUVRefIsNull(envOf(conn_), ref_) != 0; }

bool RefAny::operator==(const RefAny& other) const {
    const Connection* c = conn_ ? conn_ : other.conn_;
    if (!c) throw SQLExceptionCreate(errnum::kRefNoConnection);
    return NUVRefIsEqual(envOf(c), ref_, other.ref_) != 0;
}

bool RefAny::operator!=(const RefAny& other) const { return !(*this == other); }

// ---- RefImpl ------------------------------------------------------------------------

RefImpl::RefImpl() = default;

RefImpl::RefImpl(PObject* object) {
    if (!object) throw SQLExceptionCreate(errnum::kObjectNull);
    conn_ = object->getConnection();
    if (!conn_) throw SQLExceptionCreate(errnum::kConnectionNotValid);
    void* instance = instanceOf(object);
    if (!instance) throw SQLExceptionCreate(errnum::kNotPersistent);
    newRefIfNone();
    try {
        ErrorCheck(NUVObjectGetObjectRef(envOf(conn_), errOf(conn_), instance, ref_), errOf(conn_));
        void* result = nullptr;
        ErrorCheck(NUVObjectPin(envOf(conn_), errOf(conn_), ref_, nullptr, NUV_PIN_ANY, NUV_DURATION_SESSION,
                                LOCKOPT_DEFAULT, &result),
                   errOf(conn_));
    } catch (...) {
        freeRef();
        throw;
    }
    pinned_ = instance;
}

RefImpl::RefImpl(const RefAny& any) : conn_(any.getConnection()) {
    if (conn_ && any.getRef()) assignRef(conn_, any.getRef(), &ref_);
    else conn_ = nullptr;
}

RefImpl::RefImpl(const RefImpl& other) : lockOption_(other.lockOption_) {
    if (!other.conn_ || !other.ref_) return;
    conn_ = other.conn_;
    assignRef(conn_, other.ref_, &ref_);
    if (other.pinned_) {
        void* result = nullptr;
        ErrorCheck(NUVObjectPin(envOf(conn_), errOf(conn_), ref_, nullptr, NUV_PIN_ANY, NUV_DURATION_SESSION,
                                lockOption_, &result),
                   errOf(conn_));
        pinned_ = other.pinned_;
    }
}

RefImpl::RefImpl(const Connection* conn, NUVRef* ref, bool copy) {
    if (!conn) throw SQLExceptionCreate(errnum::kConnectionNotValid);
    conn_ = conn;
    if (copy) assignRef(conn, ref, &ref_);
    else ref_ = ref;
}

RefImpl::~RefImpl() {
    try {
        unpinHeld();
    } catch (...) {
    }
    try {
        releasePrefetch();
    } catch (...) {
    }
    try {
        freeRef();
    } catch (...) {
    }
}

void RefImpl::requireRef() const {
    if (!ref_) throw SQLExceptionCreate(errnum::kRefNull);
}

void RefImpl::newRefIfNone() {
    if (ref_) return;
    ErrorCheck(NUVObjectNew(envOf(conn_), errOf(conn_), implOf(conn_)->getNUVServiceContext(), NUV_TYPECODE_REF,
                            nullptr, nullptr, NUV_DURATION_SESSION, NUV_OBJECT_VALUE, reinterpret_cast<void**>(&ref_)),
               errOf(conn_));
}

void RefImpl::freeRef() {
    if (!ref_) return;
    NUVRef* r = ref_;
    ref_ = nullptr;
    freeRefOf(conn_, r);
}

void RefImpl::unpinHeld() {
    if (!pinned_ || !conn_) return;
    if (NUVPGetObjectPtr(pinned_)) ErrorCheck(NUVObjectUnpin(envOf(conn_), errOf(conn_), pinned_), errOf(conn_));
}

void RefImpl::releasePrefetch() {
    if (!cor_) return;
    while (!descriptors_.empty()) {
        ErrorCheck(NUVDescriptorFree(descriptors_.front(), NUV_DTYPE_COMPLEXOBJECTCOMP), nullptr);
        descriptors_.pop_front();
    }
    ErrorCheck(NUVHandleFree(cor_, NUV_HTYPE_COMPLEXOBJECT), nullptr);
    cor_ = nullptr;
}

void RefImpl::setNull() {
    if (ref_) {
        unpinHeld();
        releasePrefetch();
        freeRef();
    }
    ref_ = nullptr;
    conn_ = nullptr;
    cor_ = nullptr;
    pinned_ = nullptr;
    lockOption_ = LOCKOPT_DEFAULT;
}

// True when the live instance at `instance` is of the row this reference
// denotes (false for an address no instance has any more).
bool RefImpl::denotesRef(void* instance) const {
    ObjectRef current(implOf(conn_));
    if (NUVObjectGetObjectRef(envOf(conn_), errOf(conn_), instance, current.get()) != NUV_SUCCESS) return false;
    return NUVRefIsEqual(envOf(conn_), current.get(), ref_) != 0;
}

PObject* RefImpl::pin() {
    requireRef();
    NUVEnv* env = envOf(conn_);
    NUVError* err = errOf(conn_);
    // The instance this reference pinned may have been freed by the cache
    // (after the application reset its pins) and its memory taken by the
    // instance of another row: the address names this reference's object
    // only while the instance there still denotes the referenced row.
    if (pinned_ && !denotesRef(pinned_)) pinned_ = nullptr;
    if (pinned_ && NUVPIsObjectLoaded(env, pinned_)) return static_cast<PObject*>(NUVPGetObjectPtr(pinned_));
    // The pin this reference took is still held when its instance still
    // exists (the cache dropped the application object only).  When the
    // application gave every pin back and the cache freed the instance, the
    // new pin is the only one: a new instance may even have the freed one's
    // address, so the address alone does not tell.
    bool heldPin = false;
    if (pinned_) {
        nuvbool locked = 0;
        heldPin = NUVObjectIsLocked(env, err, pinned_, &locked) == NUV_SUCCESS;
        // The cache unloaded the object: the stale application object goes.
        if (auto* stale = heldPin ? static_cast<PObject*>(NUVPGetObjectPtr(pinned_)) : nullptr) {
            (void)NUVPSetObjectPtrNull(pinned_);
            delete stale;
        }
    }
    void* object = nullptr;
    ErrorCheck(NUVObjectPin(env, err, ref_, cor_, NUV_PIN_RECENT, NUV_DURATION_SESSION, lockOption_, &object), err);
    auto* o = static_cast<PObject*>(object);
    if (heldPin && o && pinned_ == instanceOf(o)) ErrorCheck(NUVObjectUnpin(env, err, instanceOf(o)), err);
    pinned_ = instanceOf(o);
    releasePrefetch();
    return o;
}

void RefImpl::unpin(PObject* object) {
    if (object && conn_) ErrorCheck(NUVObjectUnpin(envOf(conn_), errOf(conn_), instanceOf(object)), errOf(conn_));
}

void RefImpl::setLock(LockOptions option) {
    requireRef();
    lockOption_ = option;
}

void RefImpl::setPinnedObject(PObject* object) {
    if (!pinned_) pinned_ = instanceOf(object);
}

bool RefImpl::isEqual(PObject* object) {
    if (pinned_) return object == NUVPGetObjectPtr(pinned_);
    return !object || !instanceOf(object);
}

void RefImpl::setPrefetch(const std::string& typeName, unsigned int depth) {
    const std::size_t dot = typeName.find('.');
    if (dot == std::string::npos) do_setPrefetch(nullptr, 0, typeName.data(), static_cast<unsigned>(typeName.size()), depth);
    else
        do_setPrefetch(typeName.data(), static_cast<unsigned>(dot), typeName.data() + dot + 1,
                       static_cast<unsigned>(typeName.size() - dot - 1), depth);
}

void RefImpl::setPrefetch(const std::string& schemaName, const std::string& typeName, unsigned int depth) {
    do_setPrefetch(schemaName.data(), static_cast<unsigned>(schemaName.size()), typeName.data(),
                   static_cast<unsigned>(typeName.size()), depth);
}

void RefImpl::setPrefetch(const UString& schemaName, const UString& typeName, unsigned int depth) {
    do_setPrefetch(schemaName.data(), static_cast<unsigned>(schemaName.size() * 2), typeName.data(),
                   static_cast<unsigned>(typeName.size() * 2), depth);
}

void RefImpl::do_setPrefetch(const void* schemaName, unsigned int schemaNameLen, const void* typeName,
                             unsigned int typeNameLen, unsigned int depth) {
    requireRef();
    NUVEnv* env = envOf(conn_);
    NUVError* err = errOf(conn_);
    if (!cor_) ErrorCheckEnv(NUVHandleAlloc(env, reinterpret_cast<void**>(&cor_), NUV_HTYPE_COMPLEXOBJECT, 0, nullptr), env);
    if (typeNameLen == 0) throw SQLExceptionCreate(errnum::kTypeNameEmpty);
    void* descriptor = nullptr;
    ErrorCheckEnv(NUVDescriptorAlloc(env, &descriptor, NUV_DTYPE_COMPLEXOBJECTCOMP, 0, nullptr), env);
    descriptors_.push_back(descriptor);
    auto* c = const_cast<ConnectionImpl*>(implOf(conn_));
    MapImpl* map = MapImpl::of(conn_);
    SchemaType st{schemaName, schemaNameLen, typeName, typeNameLen};
    NUVType* tdo = map->getCachedTDO(c, st);
    if (!tdo) {
        ErrorCheck(NUVTypeByName(env, err, c->getNUVServiceContext(), static_cast<const ntext*>(schemaName),
                                 schemaNameLen, static_cast<const ntext*>(typeName), typeNameLen, nullptr, 0,
                                 NUV_DURATION_SESSION, 1, &tdo),
                   err);
        map->cacheTDO(c, st, tdo);
    }
    ErrorCheck(NUVAttrSet(descriptor, NUV_DTYPE_COMPLEXOBJECTCOMP, tdo, 0, NUV_ATTR_COMPLEXOBJECTCOMP_TYPE, err), err);
    ErrorCheck(NUVAttrSet(descriptor, NUV_DTYPE_COMPLEXOBJECTCOMP, &depth, 0, NUV_ATTR_COMPLEXOBJECTCOMP_LEVEL, err),
               err);
    ErrorCheck(NUVParamSet(cor_, NUV_HTYPE_COMPLEXOBJECT, err, descriptor, NUV_DTYPE_COMPLEXOBJECTCOMP, 1), err);
}

void RefImpl::setPrefetch(unsigned int depth) {
    requireRef();
    NUVEnv* env = envOf(conn_);
    if (!cor_) ErrorCheckEnv(NUVHandleAlloc(env, reinterpret_cast<void**>(&cor_), NUV_HTYPE_COMPLEXOBJECT, 0, nullptr), env);
    ErrorCheck(NUVAttrSet(cor_, NUV_HTYPE_COMPLEXOBJECT, &depth, 0, NUV_ATTR_COMPLEXOBJECT_LEVEL, errOf(conn_)),
               errOf(conn_));
}

void RefImpl::operator=(const RefImpl& other) {
    if (&other == this) return;
    unpinHeld();
    releasePrefetch();
    pinned_ = nullptr;
    if (!other.conn_ || !other.ref_) {
        freeRef();
        conn_ = nullptr;
        lockOption_ = LOCKOPT_DEFAULT;
        return;
    }
    if (!conn_) conn_ = other.conn_;
    assignRef(conn_, other.ref_, &ref_);
    lockOption_ = other.lockOption_;
    if (other.pinned_) {
        void* result = nullptr;
        ErrorCheck(NUVObjectPin(envOf(conn_), errOf(conn_), ref_, nullptr, NUV_PIN_ANY, NUV_DURATION_SESSION,
                                lockOption_, &result),
                   errOf(conn_));
        pinned_ = other.pinned_;
    }
}

void RefImpl::setRefImpl(RefImpl* other) {
    releasePrefetch();
    // The object pinned so far is kept pinned while the reference still
    // designates it; otherwise its pin goes back now (a later pin would
    // hand out the old object, and an empty reference could never give
    // the pin back).
    const bool same = other && other->conn_ && other->ref_ && conn_ && ref_ &&
                      NUVRefIsEqual(envOf(conn_), ref_, other->ref_) == 1;
    if (!same) {
        unpinHeld();
        pinned_ = nullptr;
    }
    if (!other || !other->conn_ || !other->ref_) {
        freeRef();
        conn_ = nullptr;
        lockOption_ = LOCKOPT_DEFAULT;
        return;
    }
    if (!conn_) conn_ = other->conn_;
    assignRef(conn_, other->ref_, &ref_);
    lockOption_ = other->lockOption_;
}

void RefImpl::assignObj(PObject* object) {
    if (!object || !object->getConnection()) throw SQLExceptionCreate(errnum::kConnectionNotValid);
    void* instance = instanceOf(object);
    if (!instance) throw SQLExceptionCreate(errnum::kNotPersistent);
    unpinHeld();
    pinned_ = nullptr;
    if (ref_ && conn_ != object->getConnection()) freeRef();
    conn_ = object->getConnection();
    newRefIfNone();
    ErrorCheck(NUVObjectGetObjectRef(envOf(conn_), errOf(conn_), instance, ref_), errOf(conn_));
    void* result = nullptr;
    ErrorCheck(NUVObjectPin(envOf(conn_), errOf(conn_), ref_, cor_, NUV_PIN_ANY, NUV_DURATION_SESSION, lockOption_,
                            &result),
               errOf(conn_));
    pinned_ = instance;
}

void RefImpl::assignRefAny(const RefAny& any) {
    unpinHeld();
    pinned_ = nullptr;
    releasePrefetch();
    if (!any.getConnection() || !any.getRef()) {
        freeRef();
        conn_ = nullptr;
    } else {
        if (ref_ && conn_ != any.getConnection()) freeRef();
        conn_ = any.getConnection();
        // The RefAny keeps its own reference (borrowed or owned): this
        // reference takes a copy of its own, so neither frees the other's.
        assignRef(conn_, any.getRef(), &ref_);
    }
    lockOption_ = LOCKOPT_DEFAULT;
}

void RefImpl::setRefFromObjPtr(const PObject* object) {
    if (!conn_) throw SQLExceptionCreate(errnum::kConnectionNotValid);
    newRefIfNone();
    ErrorCheck(NUVObjectGetObjectRef(envOf(conn_), errOf(conn_), instanceOf(object), ref_), errOf(conn_));
}

void RefImpl::clear() {
    requireRef();
    (void)NUVRefClear(envOf(conn_), ref_);
}

bool RefImpl::isClear() const {
    requireRef();
    return NUVRefIsNull(envOf(conn_), ref_) == 1;
}

bool RefImpl::operator==(const RefImpl& other) const {
    if (!conn_ || !other.conn_) return false;
    return NUVRefIsEqual(envOf(conn_), ref_, other.ref_) == 1;
}

bool RefImpl::operator==(const RefAny& any) const {
    if (!conn_ || !any.getConnection()) return false;
    return NUVRefIsEqual(envOf(conn_), ref_, any.getRef()) == 1;
}

void RefImpl::markDelete() {
    requireRef();
    ErrorCheck(NUVObjectMarkDeleteByRef(envOf(conn_), errOf(conn_), ref_), errOf(conn_));
}

void RefImpl::unmarkDelete() {
    requireRef();
    ErrorCheck(NUVObjectUnmarkByRef(envOf(conn_), errOf(conn_), ref_), errOf(conn_));
}

// ---- the array pin ---------------------------------------------------------------------

void pinVectorOfNUVRefs(const Connection* conn, std::vector<void*>& references, std::vector<void*>& complexObjects,
                        std::vector<PObject*>& objects, LockOptions& lock) {
    if (!conn) throw SQLExceptionCreate(errnum::kConnectionNotValid);
    const std::size_t n = references.size();
    // A complex-object vector shorter than the references (empty, most
    // often) gives the missing entries no prefetch.
    std::unique_ptr<NUVRef*[]> refs(new NUVRef*[n ? n : 1]);
    std::unique_ptr<NUVComplexObject*[]> cors(new NUVComplexObject*[n ? n : 1]);
    std::unique_ptr<void*[]> pinned(new void*[n ? n : 1]);
    for (std::size_t i = 0; i < n; ++i) {
        refs[i] = static_cast<NUVRef*>(references[i]);
        cors[i] = i < complexObjects.size() ? static_cast<NUVComplexObject*>(complexObjects[i]) : nullptr;
        pinned[i] = nullptr;
    }
    ub4 position = 0;
    const LockOptions option = lock;
    ErrorCheck(NUVObjectArrayPin(implOf(conn)->getNUVEnvironment(), errOf(conn), refs.get(), static_cast<ub4>(n),
                                 cors.get(), static_cast<ub4>(n), NUV_PIN_LATEST, NUV_DURATION_SESSION, option,
                                 pinned.get(), &position),
               errOf(conn));
    objects.reserve(objects.size() + n);
    for (std::size_t i = 0; i < n; ++i) objects.push_back(static_cast<PObject*>(pinned[i]));
}

}  // namespace kestiv::vesk
