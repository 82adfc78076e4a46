// bytes.cpp - Bytes and its body.
#include "types/bytes_impl.h"

#include "core/environment_impl.h"
#include "core/error_check.h"

#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/environment.h>

#include <nuv/nuv.h>

#include <cstring>
#include <new>

namespace kestiv::vesk {

namespace {
void* heapOf(const Environment* env) {
    return env ? static_cast<const EnvironmentImpl*>(env)->getHeap() : nullptr;
}
}  // namespace

BytesImpl::BytesImpl(void* heap, const unsigned char* src, unsigned int length, unsigned int offset)
    : HeapAlloc<RefCounted>(heap) {
    if (length == 0) return;
    void* mem = heap ? NUVPHeapAlloc(heap, length, "allocate BytesImpl")
                     : ::operator new(length, std::nothrow);
    if (!mem) throw SQLExceptionCreate(32107);
    buffer_ = static_cast<unsigned char*>(mem);
    std::memcpy(buffer_, src + offset, length);
    length_ = length;
}

BytesImpl::~BytesImpl() {
    if (!buffer_) return;
    if (getHeap()) (void)NUVPHeapFree(getHeap(), buffer_, "free BytesImpl");
    else ::operator delete(buffer_);
}

void BytesImpl::getBytes(unsigned char* dst, unsigned int count, unsigned int srcBegin,
                         unsigned int dstBegin) const {
    if (srcBegin > length_ || count > length_ - srcBegin) throw SQLExceptionCreate(32130);
    if (count) std::memcpy(dst + dstBegin, buffer_ + srcBegin, count);
}

unsigned char BytesImpl::byteAt(unsigned int index) const {
    if (index >= length_) throw SQLExceptionCreate(32130);
    return buffer_[index];
}

Bytes::Bytes(const Environment* env) {
    if (!env) return;
    void* heap = heapOf(env);
    BytesImpl* body = new (heap, "Bytes::Bytes") BytesImpl(heap, nullptr, 0, 0);
    body_ = ConstPtr<BytesImpl>(body);
}

Bytes::Bytes(unsigned char* src, unsigned int length, unsigned int offset, const Environment* env) {
    void* heap = heapOf(env);
    BytesImpl* body = new (heap, "Bytes::Bytes") BytesImpl(heap, src, length, offset);
    body_ = ConstPtr<BytesImpl>(body);
}

Bytes::Bytes(const Bytes& other) = default;
void Bytes::operator=(const Bytes& other) { body_ = other.body_; }
Bytes::~Bytes() = default;

bool Bytes::isNull() const { return body_.isNull(); }
void Bytes::setNull() { body_ = ConstPtr<BytesImpl>(); }
unsigned int Bytes::length() const { return body_.isNull() ? 0 : body_->length(); }

void Bytes::getBytes(unsigned char* dst, unsigned int count, unsigned int srcBegin,
                     unsigned int dstBegin) const {
    if (body_.isNull()) {
        if (count != 0) throw SQLExceptionCreate(1405);
        return;
    }
    body_->getBytes(dst, count, srcBegin, dstBegin);
}

unsigned char Bytes::byteAt(unsigned int index) const {
    if (body_.isNull()) throw SQLExceptionCreate(1405);
    return body_->byteAt(index);
}

}  // namespace kestiv::vesk
