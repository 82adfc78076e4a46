// records.h - the core records behind timestamp and interval descriptors.
//
// A descriptor of type 69 is an LdiDateTime record and nothing else; a
// descriptor of type 62 or 63 is an LdiInterval record.  The library reads
// both through the descriptor address (NUVPGetLdi...FromKpd return it), so
// the records sit at offset 0 and the registry keeps no header in them.
#pragma once

#include "datetime/calendar.h"
#include "datetime/zones.h"

#include <nuv/nuv_types.h>

#include <cstddef>
#include <cstdint>

namespace nuv::dt {

enum : ub1 { kHasZone = 1, kRegionZone = 2 };

struct LdiDateTime {
    sb2 year;
    ub1 month, day, hour, minute, second;   // wall clock in the value's zone
    ub1 flags;
    ub4 fsec;                               // nanoseconds
    sb1 tzHour;                             // offset in force (-12..14)
    sb1 tzMinute;                           // same sign as the hour
    ub2 region;                             // 0: a fixed offset
    ub4 reserved;
};
static_assert(sizeof(LdiDateTime) == 20);
static_assert(offsetof(LdiDateTime, tzHour) == 12 && offsetof(LdiDateTime, tzMinute) == 13);

enum : ub1 { kKindYM = 7, kKindDS = 10 };

struct LdiInterval {
    sb4 f[5];       // DS: days, hours, minutes, seconds, nanoseconds; YM: years, months
    ub1 kind;       // 7 or 10, set when the descriptor is made
    ub1 lead, frac, pad;
};
static_assert(sizeof(LdiInterval) == 24);

constexpr __int128 kNanosPerSecond = 1000000000;
constexpr __int128 kNanosPerDay = kNanosPerSecond * 86400;
constexpr sb4 kMaxLeading = 999999999;

inline int zoneMinutesOf(const LdiDateTime& r) { return r.tzHour * 60 + r.tzMinute; }

inline Moment momentOf(const LdiDateTime& r) {
    Moment m = wallMomentOf(r);
    m.nanos = r.fsec;
    m.hasZone = true;
    m.zoneMinutes = zoneMinutesOf(r);
    m.region = (r.flags & kRegionZone) ? r.region : 0;
    return m;
}

// The instant of a record in nanoseconds from 1970-01-01 UTC.
inline __int128 instantOf(const LdiDateTime& r) {
    std::int64_t wall = wallSeconds(momentOf(r));
    return (static_cast<__int128>(wall) - zoneMinutesOf(r) * 60) * kNanosPerSecond + r.fsec;
}

}  // namespace nuv::dt
