// heap_alloc.h - the allocation layer of every implementation object and
// shared body.
//
// HeapAlloc<T> derives from T and records the heap its memory came from:
// the NUVEnv handle of an environment, whose private heap the client
// manages, or null for the free store.  Objects are made with a placement
// new-expression naming the heap and a tag that names the creating
// operation:
//
//     StatementImpl* s = new (heap, "ConnectionImpl::createStatement")
//         StatementImpl(heap, ...);
//     if (!s) return nullptr;          // no memory: no constructor ran
//
// operator new is noexcept, so a null result skips the constructor and the
// new-expression yields null.  A new-expression that names the free store
// with a null pointer constant (`new (nullptr, tag) ...`, the exception
// bodies) takes the global allocator instead, which throws std::bad_alloc
// when it has no memory and never yields null.  A heap that is null only at
// run time (a value made without an environment) gets a nothrow allocation
// from the free store, and its creating operation tests for null.
//
// Every object is freed through the heap it records with the tag
// "HeapAlloc<T>::operator delete": deleting it (through its interface or,
// for bodies, by the last deleteRef) goes through the destroying operator
// delete below, which reads the recorded heap before the destructors run.
// When a constructor throws, the placement operator delete gives the memory
// back to the heap the new-expression named, which is the heap the object
// records (the constructor of this layer records it before any derived
// constructor can throw).
#pragma once

#include <kestiv/vesk/ref_counted.h>

#include <nuv/nuv.h>

#include <cstddef>
#include <new>
#include <utility>

namespace kestiv::vesk {

inline constexpr const char kHeapFreeTag[] = "HeapAlloc<T>::operator delete";

namespace detail {
// Memory for an object on heap (the free store when heap is null), or null.
inline void* heapAllocate(std::size_t size, void* heap, const char* tag) noexcept {
    if (heap) return NUVPHeapAlloc(heap, static_cast<ub4>(size), tag);
    return ::operator new(size, std::nothrow);
}
// Gives memory back; the status of the client's release is not examined.
inline void heapRelease(void* mem, void* heap) noexcept {
    if (!mem) return;
    if (heap) {
        (void)NUVPHeapFree(heap, mem, kHeapFreeTag);
    } else {
        ::operator delete(mem);
    }
}
}  // namespace detail

template <class T>
class HeapAlloc : public T {
public:
    static void* operator new(std::size_t size, void* heap, const char* tag) noexcept {
        return detail::heapAllocate(size, heap, tag);
    }
    // Runs only when a constructor under the operator new above throws.
    static void operator delete(void* mem, void* heap, const char* /*tag*/) noexcept {
        detail::heapRelease(mem, heap);
    }
    // The free store named as such: no memory is std::bad_alloc.
    static void* operator new(std::size_t size, std::nullptr_t, const char* /*tag*/) {
        return ::operator new(size);
    }
    static void operator delete(void* mem, std::nullptr_t, const char* /*tag*/) noexcept {
        ::operator delete(mem);
    }
    // Deleting an object: the recorded heap is read while the object is
    // alive, then the destructors run, then the memory goes back.
    static void operator delete(HeapAlloc* object, std::destroying_delete_t) noexcept {
        void* heap = object->heap_;
        void* mem = dynamic_cast<void*>(object);
        object->~HeapAlloc();
        detail::heapRelease(mem, heap);
    }

    ~HeapAlloc() override = default;

    // The heap holding this object (null: the free store).
    void* getHeap() const noexcept { return heap_; }

protected:
    HeapAlloc() noexcept : heap_(nullptr) {}
    template <class... Args>
    explicit HeapAlloc(void* heap, Args&&... args) : T(std::forward<Args>(args)...), heap_(heap) {}
    // A copy lives in memory of its own, whose heap its constructor names.
    HeapAlloc(const HeapAlloc&) = delete;
    HeapAlloc& operator=(const HeapAlloc&) = delete;

private:
    void* heap_;
};

}  // namespace kestiv::vesk
