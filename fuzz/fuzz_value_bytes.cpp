// fuzz_value_bytes - byte forms of numbers and dates taken in and used:
// compared, converted, written as text.  Input: one kind byte, then the
// bytes.  Every failure must be an SQLException; nothing may stay live.
#include "fuzz_support.h"

#include <cstdint>

using namespace kvfuzz;

namespace {

void number(kv::Environment* env, const uint8_t* p, size_t n) {
    kv::Number a;
    a.fromBytes(kv::Bytes(const_cast<unsigned char*>(p), static_cast<unsigned int>(n)));
    (void)a.toText(env, "TM9");
    kv::Number b = a * a + kv::Number(1);
    (void)(b < a);
    (void)static_cast<double>(a);
    kv::Bytes back = a.toBytes();
    kv::Number c;
    c.fromBytes(back);
    if (c != a) {
        std::fprintf(stderr, "number bytes do not read back\n");
        std::abort();
    }
}

void date(kv::Environment* env, const uint8_t* p, size_t n) {
    kv::Date d;
    d.fromBytes(kv::Bytes(const_cast<unsigned char*>(p), static_cast<unsigned int>(n)), env);
    (void)d.toText("YYYY-MM-DD HH24:MI:SS", "");
    kv::Date e = d;
    (void)(e == d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64) return 0;
    kv::Environment* env = environment();
    Ledger before;
    try {
        if (data[0] & 1)
            number(env, data + 1, size - 1);
        else
            date(env, data + 1, size - 1);
    } catch (const kv::SQLException&) {
    }
    before.check();
    return 0;
}
