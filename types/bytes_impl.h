// bytes_impl.h - BytesImpl, the shared body of Bytes.
#pragma once

#include "core/heap_alloc.h"

#include <kestiv/vesk/ref_counted.h>

namespace kestiv::vesk {

// Owns a copy of the bytes on the heap it records (the free store when the
// heap is null): the buffer lives on the same heap as the body.
class BytesImpl : public HeapAlloc<RefCounted> {
public:
    // Copies length bytes from src + offset; a length of 0 keeps no buffer.
    // Throws std::bad_alloc when the buffer cannot be had.
    BytesImpl(void* heap, unsigned char* src, unsigned int length, unsigned int offset);
    ~BytesImpl() override;

    // The range tests and copies of Bytes, without its null tests.
    void getBytes(unsigned char* dst, unsigned int count, unsigned int srcBegin,
                  unsigned int dstBegin) const;
    unsigned char byteAt(unsigned int index) const;
    unsigned int length() const { return length_; }
    const unsigned char* getArrayPtr() const { return buffer_; }

private:
    unsigned int length_;
    unsigned char* buffer_;
};

}  // namespace kestiv::vesk
