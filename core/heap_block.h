// heap_block.h - owners of memory blocks on a client heap.
//
// A block lives on the heap of a parent handle (a statement handle, an
// environment) and goes back to it with the tag that names its release.
// HeapBlock owns one block, HeapBuffer<T> one block used as an array of T;
// HeapArray<T> owns a block of n objects of T,
// built in place and destroyed, last first, before the block goes back.
// The owners free on destruction and on reset, and the client's status of
// the release is not examined (a clean-up never fails).
#pragma once

#include "core/error_check.h"
#include "core/error_numbers.h"

#include <nuv/nuv.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

namespace kestiv::vesk {

class HeapBlock {
public:
    HeapBlock() noexcept = default;
    // Takes p, a block of parent's heap (null: owns nothing).
    HeapBlock(void* parent, void* p, const char* freeTag) noexcept
        : parent_(parent), p_(p), freeTag_(freeTag) {}

    // count x size bytes of parent's heap, cleared when zeroed is set.  A
    // product beyond the client's 32-bit sizes or an exhausted heap throws
    // 32107.
    static HeapBlock allocate(void* parent, std::uint64_t count, std::uint64_t size,
                              const char* allocTag, const char* freeTag, bool zeroed) {
        const std::uint64_t bytes = count * size;
        if (size != 0 && bytes / size != count) throw SQLExceptionCreate(errnum::kOutOfMemory);
        if (bytes > std::numeric_limits<ub4>::max())
            throw SQLExceptionCreate(errnum::kOutOfMemory);
        void* p = zeroed ? NUVPHeapAlloc(parent, static_cast<ub4>(bytes), allocTag)
                         : NUVPHeapAllocUc(parent, static_cast<ub4>(bytes), allocTag);
        if (!p) throw SQLExceptionCreate(errnum::kOutOfMemory);
        return HeapBlock(parent, p, freeTag);
    }

    ~HeapBlock() { reset(); }
    HeapBlock(HeapBlock&& other) noexcept
        : parent_(other.parent_), p_(other.release()), freeTag_(other.freeTag_) {}
    HeapBlock& operator=(HeapBlock&& other) noexcept {
        if (this != &other) {
            reset();
            parent_ = other.parent_;
            freeTag_ = other.freeTag_;
            p_ = other.release();
        }
        return *this;
    }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;

    void* get() const noexcept { return p_; }
    template <class T>
    T* as() const noexcept {
        return static_cast<T*>(p_);
    }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // Gives the block back now (nothing when empty), with the tag it was
    // taken with or with the tag of the releasing operation.
    void reset() noexcept { reset(freeTag_); }
    void reset(const char* freeTag) noexcept {
        if (p_) (void)NUVPHeapFree(parent_, p_, freeTag);
        p_ = nullptr;
    }
    // Hands the block over: the caller frees it.
    void* release() noexcept { return std::exchange(p_, nullptr); }

private:
    void* parent_ = nullptr;
    void* p_ = nullptr;
    const char* freeTag_ = nullptr;
};

// count elements of T in one block of parent's heap, read and written as
// the array it holds (the client is handed its address): a HeapBlock with
// the element type.
template <class T>
class HeapBuffer {
public:
    HeapBuffer() noexcept = default;
    static HeapBuffer allocate(void* parent, std::uint64_t count, const char* allocTag,
                               const char* freeTag, bool zeroed) {
        HeapBuffer b;
        b.block_ = HeapBlock::allocate(parent, count, sizeof(T), allocTag, freeTag, zeroed);
        return b;
    }

    T* get() const noexcept { return block_.as<T>(); }
    operator T*() const noexcept { return get(); }
    void reset() noexcept { block_.reset(); }
    void reset(const char* freeTag) noexcept { block_.reset(freeTag); }

private:
    HeapBlock block_;
};

// count objects of T, value-initialised, in one block of parent's heap.
template <class T>
class HeapArray {
public:
    HeapArray() noexcept = default;
    HeapArray(void* parent, std::uint64_t count, const char* allocTag, const char* freeTag)
        : block_(HeapBlock::allocate(parent, count, sizeof(T), allocTag, freeTag, true)) {
        T* items = block_.as<T>();
        for (std::uint64_t i = 0; i < count; ++i) {
            new (static_cast<void*>(items + i)) T();  // T's construction does not throw
            count_ = i + 1;
        }
    }
    ~HeapArray() { reset(); }
    HeapArray(HeapArray&& other) noexcept
        : block_(std::move(other.block_)), count_(std::exchange(other.count_, 0)) {}
    HeapArray& operator=(HeapArray&& other) noexcept {
        if (this != &other) {
            reset();
            block_ = std::move(other.block_);
            count_ = std::exchange(other.count_, 0);
        }
        return *this;
    }
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;

    T* get() const noexcept { return block_.as<T>(); }
    T& operator[](std::size_t i) const noexcept { return get()[i]; }
    std::uint64_t size() const noexcept { return count_; }
    explicit operator bool() const noexcept { return static_cast<bool>(block_); }

    // Destroys the objects, last first, and gives the block back.
    void reset() noexcept {
        T* items = get();
        while (count_ != 0) items[--count_].~T();
        block_.reset();
    }

private:
    HeapBlock block_;
    std::uint64_t count_ = 0;
};

}  // namespace kestiv::vesk
