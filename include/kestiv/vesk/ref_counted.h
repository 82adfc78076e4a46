// ref_counted.h - shared bodies of the handle classes and the counted
// pointers through which handles hold them.
//
// A body starts with count 0; every counted pointer that holds it adds one,
// and the last one to let go deletes it through its virtual destructor.
// Counts are plain integers: a body and every handle sharing it are used by
// one thread at a time.
#pragma once

#include <kestiv/vesk/config.h>

namespace kestiv::vesk {

class KESVESK_API RefCounted {
public:
    RefCounted() noexcept : refCount_(0) {}
    // A copied body is a new body: it starts uncounted.
    RefCounted(const RefCounted&) noexcept : refCount_(0) {}
    RefCounted& operator=(const RefCounted&) noexcept { return *this; }
    virtual ~RefCounted();

    // Adds one reference; returns the body itself.
    const RefCounted* newRef() const noexcept;
    // Drops one reference; the body deletes itself when the count reaches 0.
    void deleteRef() const noexcept;

private:
    void onZeroReferences() const noexcept;

    mutable int refCount_;
};

// A counted pointer to a body of type T (a class derived from RefCounted).
// Copying, assigning and destroying a holder need only RefCounted, so public
// handle classes can hold bodies whose class they do not see; making a
// holder from a raw body pointer and reading the body need T complete.
template <class T>
class ConstPtr {
public:
    ConstPtr() noexcept = default;
    ConstPtr(const T* body) noexcept : body_(body) {
        if (body_) body_->newRef();
    }
    ConstPtr(const ConstPtr& other) noexcept : body_(other.body_) {
        if (body_) body_->newRef();
    }
    // The incoming body gains its reference before the old one loses its
    // own, so assigning a holder to itself keeps the body alive.
    ConstPtr& operator=(const ConstPtr& other) noexcept {
        const RefCounted* incoming = other.body_;
        if (incoming) incoming->newRef();
        const RefCounted* old = body_;
        body_ = incoming;
        if (old) old->deleteRef();
        return *this;
    }
    ~ConstPtr() {
        if (body_) body_->deleteRef();
    }

    const T* rawPtr() const noexcept { return static_cast<const T*>(body_); }
    const T* operator->() const noexcept { return rawPtr(); }
    const T& operator*() const noexcept { return *rawPtr(); }
    bool isNull() const noexcept { return body_ == nullptr; }
    explicit operator bool() const noexcept { return body_ != nullptr; }

protected:
    const RefCounted* body_ = nullptr;
};

// The same holder with modifiable access to the body.
template <class T>
class Ptr : public ConstPtr<T> {
public:
    Ptr() noexcept = default;
    Ptr(T* body) noexcept : ConstPtr<T>(body) {}
    Ptr(const Ptr& other) noexcept = default;
    Ptr& operator=(const Ptr& other) noexcept {
        ConstPtr<T>::operator=(other);
        return *this;
    }

    T* rawPtr() const noexcept {
        return const_cast<T*>(static_cast<const T*>(this->body_));
    }
    T* operator->() const noexcept { return rawPtr(); }
    T& operator*() const noexcept { return *rawPtr(); }
};

}  // namespace kestiv::vesk
