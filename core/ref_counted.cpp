// ref_counted.cpp - the counted base of shared bodies.
#include <kestiv/vesk/ref_counted.h>

namespace kestiv::vesk {

RefCounted::~RefCounted() = default;

const RefCounted* RefCounted::newRef() const noexcept {
    ++refCount_;
    return this;
}

void RefCounted::deleteRef() const noexcept {
    if (--refCount_ == 0) onZeroReferences();
}

// Deletion goes through the virtual destructor, which frees the body through
// the heap it records (or the free store).
void RefCounted::onZeroReferences() const noexcept {
    delete this;
}

}  // namespace kestiv::vesk
