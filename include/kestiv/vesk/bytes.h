// bytes.h - an immutable byte string: a handle on a shared, counted body
// that owns a copy of the bytes.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ref_counted.h>

namespace kestiv::vesk {

class Environment;
class BytesImpl;

class KESVESK_API Bytes {
public:
    // A null environment gives a null value; otherwise an empty value on the
    // environment's heap.
    Bytes(const Environment* env = nullptr);
    // A copy of length bytes from src + offset, on the environment's heap
    // (the free store without one).
    Bytes(unsigned char* src, unsigned int length, unsigned int offset = 0,
          const Environment* env = nullptr);
    Bytes(const Bytes& other);
    void operator=(const Bytes& other);
    ~Bytes();

    bool isNull() const;
    void setNull();
    unsigned int length() const;
    // Copies count bytes from srcBegin of the value to dst + dstBegin;
    // 1405 for a null value (with count > 0), 32130 outside the value.
    void getBytes(unsigned char* dst, unsigned int count, unsigned int srcBegin = 0,
                  unsigned int dstBegin = 0) const;
    // 1405 for a null value, 32130 at or beyond the length.
    unsigned char byteAt(unsigned int index) const;

private:
    ConstPtr<BytesImpl> body_;
};

}  // namespace kestiv::vesk
