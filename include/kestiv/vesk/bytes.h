// bytes.h - Bytes, the library's immutable byte string (raw values, row ids
// in byte form, the byte forms of numbers and dates, message ids).
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ref_counted.h>

struct NUVEnv;
struct NUVRaw;

namespace kestiv::vesk {

class Environment;
class BytesImpl;
namespace detail {
struct ValueAccess;
}

// A handle to a shared, counted body that owns a copy of the bytes.  Copies
// share the body; nothing changes the bytes after construction.
class KESVESK_API Bytes {
public:
    // A null env gives a null value; otherwise an empty value (not null)
    // whose body lives on the environment's heap.
    Bytes(const Environment* env = nullptr);
    // A copy of the length bytes at src + offset, on the environment's heap
    // (the free store when env is null).  src + offset must designate
    // length readable bytes; a length of 0 reads nothing and gives an empty
    // value that is not null.  Throws std::bad_alloc when the memory for the
    // value cannot be had.
    Bytes(unsigned char* src, unsigned int length, unsigned int offset = 0,
          const Environment* env = nullptr);
    Bytes(const Bytes& other);
    ~Bytes();
    void operator=(const Bytes& other);

    bool isNull() const;
    void setNull();
    unsigned int length() const;
    // Copies count bytes from srcBegin of the value to dst + dstBegin; the
    // caller provides room for dstBegin + count bytes.  Throws 1405 on a
    // null value (unless count is 0) and 32130 when the bytes asked for do
    // not lie within the value.
    void getBytes(unsigned char* dst, unsigned int count, unsigned int srcBegin = 0,
                  unsigned int dstBegin = 0) const;
    // Throws 1405 on a null value and 32130 for an index at or past the end.
    unsigned char byteAt(unsigned int index) const;

private:
    // A copy of a C raw value, on the free store.
    Bytes(NUVEnv* envh, NUVRaw* raw);

    friend struct detail::ValueAccess;

    ConstPtr<BytesImpl> ptr_;
};

}  // namespace kestiv::vesk
