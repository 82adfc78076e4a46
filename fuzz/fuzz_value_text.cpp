// fuzz_value_text - texts of numbers, dates, timestamps and intervals, with
// and without formats, read and written back.  Input: one kind byte, then the
// value text, the format and the text's NLS parameters separated by zero
// bytes.  Every failure must be an SQLException; nothing may stay live.
#include "fuzz_support.h"

#include <cstdint>

using namespace kvfuzz;

namespace {

void number(kv::Environment* env, const std::vector<std::string>& f) {
    kv::Number n;
    n.fromText(env, f[0], f.size() > 1 ? f[1] : "", f.size() > 2 ? f[2] : "");
    (void)n.toText(env, f.size() > 1 ? f[1] : "");
    kv::Number back;
    back.fromText(env, n.toText(env, "TM9"), "TM9");
    if (!n.isNull() && back != n) {
        std::fprintf(stderr, "number text does not read back\n");
        std::abort();
    }
}

void date(kv::Environment* env, const std::vector<std::string>& f) {
    kv::Date d;
    d.fromText(f[0], f.size() > 1 ? f[1] : "", f.size() > 2 ? f[2] : "", env);
    (void)d.toText(f.size() > 1 ? f[1] : "", "");
}

void timestamp(kv::Environment* env, const std::vector<std::string>& f) {
    kv::Timestamp t;
    t.fromText(f[0], f.size() > 1 ? f[1] : "", f.size() > 2 ? f[2] : "", env);
    (void)t.toText(f.size() > 1 ? f[1] : "", 9, "");
}

void intervalDS(kv::Environment* env, const std::vector<std::string>& f) {
    kv::IntervalDS i(env, 0, 0, 0, 0, 0);
    i.fromText(f[0], "", env);
    (void)i.toText(9, 9, "");
}

void intervalYM(kv::Environment* env, const std::vector<std::string>& f) {
    kv::IntervalYM i(env, 0, 0);
    i.fromText(f[0], "", env);
    (void)i.toText(9, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1024) return 0;
    kv::Environment* env = environment();
    Ledger before;
    {
        std::vector<std::string> f = fields(data + 1, size - 1, 3);
        try {
            switch (data[0] % 5) {
            case 0: number(env, f); break;
            case 1: date(env, f); break;
            case 2: timestamp(env, f); break;
            case 3: intervalDS(env, f); break;
            default: intervalYM(env, f); break;
            }
        } catch (const kv::SQLException&) {
        }
    }
    before.check();
    return 0;
}
