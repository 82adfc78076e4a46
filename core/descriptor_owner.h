// descriptor_owner.h - the owner of one client descriptor: freed with its
// type when the owner goes, unless it was handed over.
#pragma once

#include <nuv/nuv.h>

#include <utility>

namespace kestiv::vesk {

class DescriptorOwner {
public:
    // Owns nothing yet; slot() receives a descriptor of type.
    explicit DescriptorOwner(ub4 type) noexcept : type_(type) {}
    DescriptorOwner(void* descriptor, ub4 type) noexcept : p_(descriptor), type_(type) {}
    ~DescriptorOwner() { reset(); }
    DescriptorOwner(const DescriptorOwner&) = delete;
    DescriptorOwner& operator=(const DescriptorOwner&) = delete;

    void* get() const noexcept { return p_; }
    // Where the client writes the address of the descriptor it allocates
    // (or of one it puts in place of the owned one).
    void** slot() noexcept { return &p_; }
    template <class T>
    T* as() const noexcept {
        return static_cast<T*>(p_);
    }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void* release() noexcept { return std::exchange(p_, nullptr); }
    // Frees it now; the client's status is not examined.
    void reset() noexcept {
        if (p_) (void)NUVDescriptorFree(p_, type_);
        p_ = nullptr;
    }

private:
    void* p_ = nullptr;
    ub4 type_ = 0;
};

}  // namespace kestiv::vesk
