// bytes.cpp - Bytes and its shared body BytesImpl.
#include "types/bytes_impl.h"

#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/heap_alloc.h"

#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/environment.h>

#include <nuv/nuv.h>

#include <cstring>
#include <new>

namespace kestiv::vesk {

namespace {


// The heap of an environment made by the library (null: the free store).
void* heapOf(const Environment* env) {
    return env ? static_cast<const HeapAlloc<Environment>*>(env)->getHeap() : nullptr;
}

// A new body: the space is taken first; a body that cannot be had is
// reported as exhaustion rather than handed back as a null value, so that a
// null is never written where data was meant.
BytesImpl* makeBody(void* heap, unsigned char* src, unsigned int length, unsigned int offset) {
    BytesImpl* body = new (heap, "Bytes::Bytes") BytesImpl(heap, src, length, offset);
    if (!body) throw std::bad_alloc();
    return body;
}

}  // namespace

// -- BytesImpl ----------------------------------------------------------------

BytesImpl::BytesImpl(void* heap, unsigned char* src, unsigned int length, unsigned int offset)
    : HeapAlloc<RefCounted>(heap), length_(0), buffer_(nullptr) {
    if (length == 0) return;
    if (!src) throw SQLExceptionCreate(errnum::kValueNull);
    void* mem = heap ? NUVPHeapAlloc(heap, length, "allocate BytesImpl")
                     : ::operator new(length, std::nothrow);
    if (!mem) throw std::bad_alloc();
    buffer_ = static_cast<unsigned char*>(mem);
    std::memcpy(buffer_, src + offset, length);
    length_ = length;
}

BytesImpl::~BytesImpl() {
    if (!buffer_) return;
    void* heap = getHeap();
    if (heap) {
        (void)NUVPHeapFree(heap, buffer_, "free BytesImpl");
    } else {
        ::operator delete(buffer_);
    }
}

void BytesImpl::getBytes(unsigned char* dst, unsigned int count, unsigned int srcBegin,
                         unsigned int dstBegin) const {
    // Written so that no sum can wrap around.
    if (srcBegin > length_ || count > length_ - srcBegin) throw SQLExceptionCreate(errnum::kIndexOutOfRange);
    if (count && !dst) throw SQLExceptionCreate(errnum::kValueNull);
    if (count) std::memcpy(dst + dstBegin, buffer_ + srcBegin, count);
}

unsigned char BytesImpl::byteAt(unsigned int index) const {
    if (index >= length_) throw SQLExceptionCreate(errnum::kIndexOutOfRange);
    return buffer_[index];
}

// -- Bytes ----------------------------------------------------------------------

Bytes::Bytes(const Environment* env) {
    if (!env) return;
    ptr_ = makeBody(heapOf(env), nullptr, 0, 0);
}

Bytes::Bytes(unsigned char* src, unsigned int length, unsigned int offset, const Environment* env) {
    ptr_ = makeBody(heapOf(env), src, length, offset);
}

Bytes::Bytes(NUVEnv* envh, NUVRaw* raw) {
    unsigned char* src = NUVRawPtr(envh, raw);
    const unsigned int length = NUVRawSize(envh, raw);
    ptr_ = makeBody(nullptr, src, src ? length : 0, 0);
}

Bytes::Bytes(const Bytes& other) = default;

Bytes::~Bytes() = default;

void Bytes::operator=(const Bytes& other) { ptr_ = other.ptr_; }

bool Bytes::isNull() const { return ptr_.isNull(); }

void Bytes::setNull() { ptr_ = ConstPtr<BytesImpl>(); }

unsigned int Bytes::length() const { return ptr_ ? ptr_->length() : 0; }

void Bytes::getBytes(unsigned char* dst, unsigned int count, unsigned int srcBegin,
                     unsigned int dstBegin) const {
    if (!ptr_) {
        if (count == 0) return;
        throw SQLExceptionCreate(NUV_ERR_NULL_VALUE);
    }
    ptr_->getBytes(dst, count, srcBegin, dstBegin);
}

unsigned char Bytes::byteAt(unsigned int index) const {
    if (!ptr_) throw SQLExceptionCreate(NUV_ERR_NULL_VALUE);
    return ptr_->byteAt(index);
}

}  // namespace kestiv::vesk
