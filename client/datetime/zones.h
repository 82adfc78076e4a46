// zones.h - time zones of the client: fixed offsets and region names.
//
// A zone is either a fixed offset east of UTC (from "+hh:mm", "-hh:mm",
// "hh:mm", "UTC", "GMT" or "Z") or a region of the system's tz database
// ("Europe/Paris"), read from its compiled zone file with the C library's
// stdio and kept for the life of the process.  Regions get small ids
// (1, 2, ...) in the order they are first used; the timestamp record keeps
// the id.
#pragma once

#include <nuv/nuv_types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace nuv::dt {

struct Zone {
    ub2 region = 0;     // 0: a fixed offset
    int minutes = 0;    // the fixed offset (regions: unused)
};

// The one rule for a fixed offset, whatever text it came from: from -12:00
// to +14:00, minutes 0 to 59.
bool validOffset(int sign, int hours, int minutes);

// Parses zone text; 0, 1857 when the text names no zone, or 40032 when it
// names a zone file that is damaged.
sb4 parseZone(std::string_view text, Zone& out);

// The offset (minutes east of UTC) in force at a UTC instant (seconds from
// 1970-01-01).
int offsetAt(const Zone& z, std::int64_t utcSeconds);

// The UTC instant of a wall-clock time in the zone; *offset receives the
// offset that applies.  A time that occurs twice (clocks set back) is taken
// at its first occurrence; a time that does not occur (clocks set forward)
// is moved forward by the length of the gap.
std::int64_t wallToUtc(const Zone& z, std::int64_t wallSeconds, int* offset);

// The name of a region id ("" for 0 or an unknown id).
std::string regionName(ub2 id);

// "+hh:mm" / "-hh:mm" of an offset in minutes.
std::string offsetText(int minutes);

}  // namespace nuv::dt
