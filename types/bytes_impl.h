// bytes_impl.h - the counted body of Bytes.
#pragma once

#include "core/heap_alloc.h"

#include <kestiv/vesk/ref_counted.h>

namespace kestiv::vesk {

class BytesImpl : public HeapAlloc<RefCounted> {
public:
    BytesImpl(void* heap, const unsigned char* src, unsigned int length, unsigned int offset);
    ~BytesImpl() override;

    unsigned int length() const { return length_; }
    const unsigned char* getArrayPtr() const { return buffer_; }
    void getBytes(unsigned char* dst, unsigned int count, unsigned int srcBegin,
                  unsigned int dstBegin) const;
    unsigned char byteAt(unsigned int index) const;

private:
    unsigned int length_ = 0;
    unsigned char* buffer_ = nullptr;
};

}  // namespace kestiv::vesk
