// ref.h - references to persistent objects: RefAny (untyped), RefImpl and
// the typed Ref<T> over it, and the array pin of many references.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ustring.h>

struct NUVRef;
struct NUVComplexObject;

#include <list>
#include <string>
#include <vector>

namespace kestiv::vesk {

class Connection;
class PObject;

namespace detail {
struct ValueAccess;
}

// Lock options of pins (the client's values).
enum LockOptions { LOCKOPT_NONE = 1, LOCKOPT_DEFAULT = 1, LOCKOPT_EXCLUSIVE = 2, LOCKOPT_EXCLUSIVE_NOWAIT = 3 };

class KESVESK_API RefAny {
public:
    RefAny();
    // An owned copy of ref.
    RefAny(const Connection* conn, const NUVRef* ref);
    // copy false: ref is borrowed (never freed by this value).
    RefAny(const Connection* conn, const NUVRef* ref, bool copy);
    RefAny(const RefAny& other);
    ~RefAny();
    RefAny& operator=(const RefAny& other);

    void markDelete();
    void unmarkDelete();
    void clear();
    bool isNull() const;
    bool operator==(const RefAny& other) const;
    bool operator!=(const RefAny& other) const;
    NUVRef* getRef() const { return ref_; }
    const Connection* getConnection() const { return conn_; }

private:
    friend struct detail::ValueAccess;
    void freeOwned() noexcept;

    NUVRef* ref_ = nullptr;
    const Connection* conn_ = nullptr;
    bool ownsRef_ = true;
};

class KESVESK_API RefImpl {
public:
    RefImpl();
    explicit RefImpl(PObject* object);
    explicit RefImpl(const RefAny& any);
    RefImpl(const RefImpl& other);
    RefImpl(const Connection* conn, NUVRef* ref, bool copy);
    ~RefImpl();

    void setNull();
    PObject* pin();
    void unpin(PObject* object);
    void setLock(LockOptions option);
    void setPinnedObject(PObject* object);
    bool isEqual(PObject* object);

    void setPrefetch(const std::string& typeName, unsigned int depth);
    void setPrefetch(const std::string& schemaName, const std::string& typeName, unsigned int depth);
    void setPrefetch(const UString& schemaName, const UString& typeName, unsigned int depth);
    void setPrefetch(unsigned int depth);

    void operator=(const RefImpl& other);
    void setRefImpl(RefImpl* other);
    void assignObj(PObject* object);
    void assignRefAny(const RefAny& any);
    void setRefFromObjPtr(const PObject* object);
    void clear();

    bool isNull() const { return ref_ == nullptr; }
    bool isClear() const;
    bool operator==(const RefImpl& other) const;
    bool operator==(const RefAny& any) const;
    void markDelete();
    void unmarkDelete();
    NUVRef* getRef() const { return ref_; }
    const Connection* getConnection() const { return conn_; }
    NUVComplexObject* getCor() const { return cor_; }

private:
    void do_setPrefetch(const void* schemaName, unsigned int schemaNameLen, const void* typeName,
                        unsigned int typeNameLen, unsigned int depth);
    void unpinHeld();
    void releasePrefetch();
    void freeRef();
    void newRefIfNone();
    void requireRef() const;
    bool denotesRef(void* instance) const;

    NUVRef* ref_ = nullptr;
    const Connection* conn_ = nullptr;
    NUVComplexObject* cor_ = nullptr;
    std::list<void*> descriptors_;
    LockOptions lockOption_ = LOCKOPT_DEFAULT;
    void* pinned_ = nullptr;
};

// A typed reference to a persistent object of the application's class T
// (derived from PObject).
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(const T* object) : impl_(const_cast<T*>(object)) {}
    Ref(const RefAny& any) : impl_(any) {}
    Ref(const Ref& other) = default;
    Ref& operator=(const Ref& other) {
        impl_ = other.impl_;
        return *this;
    }
    Ref& operator=(const T* object) {
        impl_.assignObj(const_cast<T*>(object));
        return *this;
    }
    Ref& operator=(const RefAny& any) {
        impl_.assignRefAny(any);
        return *this;
    }

    // The object, pinned on first use.
    T* ptr() { return static_cast<T*>(impl_.pin()); }
    T* operator->() { return ptr(); }
    T& operator*() { return *ptr(); }
    void unpin() { impl_.unpin(impl_.isNull() ? nullptr : ptr()); }

    bool isNull() const { return impl_.isNull(); }
    bool isClear() const { return impl_.isClear(); }
    void setNull() { impl_.setNull(); }
    void clear() { impl_.clear(); }
    void setLock(LockOptions option) { impl_.setLock(option); }
    void setPrefetch(const std::string& typeName, unsigned int depth) { impl_.setPrefetch(typeName, depth); }
    void setPrefetch(const std::string& schemaName, const std::string& typeName, unsigned int depth) {
        impl_.setPrefetch(schemaName, typeName, depth);
    }
    void setPrefetch(unsigned int depth) { impl_.setPrefetch(depth); }
    void markDelete() { impl_.markDelete(); }
    void unmarkDelete() { impl_.unmarkDelete(); }

    bool operator==(const Ref& other) const { return impl_ == other.impl_; }
    bool operator!=(const Ref& other) const { return !(impl_ == other.impl_); }
    bool operator==(const RefAny& any) const { return impl_ == any; }
    bool operator!=(const RefAny& any) const { return !(impl_ == any); }

    operator RefAny() const { return isNull() ? RefAny() : RefAny(impl_.getConnection(), impl_.getRef()); }
    const Connection* getConnection() const { return impl_.getConnection(); }
    NUVRef* getRef() const { return impl_.getRef(); }

private:
    RefImpl impl_;
};

// Pins the objects of many references in one call; appends them, in the
// order of the references, to objects.  complexObjects may be shorter than
// references (missing entries: no prefetch).
KESVESK_API void pinVectorOfNUVRefs(const Connection* conn, std::vector<void*>& references,
                                    std::vector<void*>& complexObjects, std::vector<PObject*>& objects,
                                    LockOptions& lock);

}  // namespace kestiv::vesk
