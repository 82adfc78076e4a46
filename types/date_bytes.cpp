// date_bytes.cpp - Date in the client's 7-byte form, through Bytes.
#include <kestiv/vesk/date.h>

#include "types/datetime_support.h"

#include <kestiv/vesk/bytes.h>

namespace kestiv::vesk {

Bytes Date::toBytes() const {
    if (null_) return Bytes();
    void* ctx = NUVPGetDateContext(dt::envhOf(dt::needEnv(env_)));
    unsigned char buffer[NUV_DATE_BYTES] = {};
    const NUVDate d = cDate();
    ldxite(ctx, &d, buffer);
    return Bytes(buffer, NUV_DATE_BYTES, 0, nullptr);
}

void Date::fromBytes(const Bytes& bytes, const Environment* env) {
    if (bytes.isNull()) {
        env_ = nullptr;
        null_ = true;
        return;
    }
    do_settleEnvironment(env);
    // The byte form is exactly the 7 bytes of toBytes: a shorter value would
    // leave bytes of the buffer unread, a longer one is not a date.
    if (bytes.length() != NUV_DATE_BYTES) dt::raise(40027);
    void* ctx = NUVPGetDateContext(dt::envhOf(env_));
    unsigned char buffer[NUV_DATE_BYTES] = {};
    bytes.getBytes(buffer, NUV_DATE_BYTES, 0, 0);
    NUVDate d{};
    ldxeti(ctx, buffer, &d);
    // The converted fields stay in the value whatever the tests find.
    setCDate(d);
    do_setFields(d.year, d.month, d.day, d.hour, d.minute, d.second, false);
    null_ = false;
}

}  // namespace kestiv::vesk
