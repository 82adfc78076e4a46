// format.h - format models of date and timestamp text (see
// client/docs/dates.md for the elements).
#pragma once

#include "datetime/calendar.h"

#include <nuv/nuv_types.h>

#include <string>
#include <string_view>

namespace nuv::dt {

constexpr std::string_view kDefaultDateFormat = "yyyy-mm-dd hh24:mi:ss";
constexpr std::string_view kDefaultTimestampFormat = "yyyy-mm-dd hh24:mi:ss.ff tzh:tzm";

// 0 when the format is valid (for a value with a zone when withZone), else
// 40026.
sb4 checkFormat(std::string_view fmt, bool withZone);

// Formats a moment.  fsprec is the digit count of a bare "ff" (0 means 6).
// 0 or a record number.
sb4 formatMoment(const Moment& m, std::string_view fmt, unsigned fsprec, std::string& out);

// Parses text into a moment.  Fields missing from the text keep defaults
// (the current year and month, day 1, midnight; the zone unset).  0 or a
// record number (40017 when the text does not match, 1841-1857 for fields
// out of range).
sb4 parseMoment(std::string_view text, std::string_view fmt, bool withZone, Moment& m);

// English day names (0 Sunday) for NUVDateNextDay: the weekday, or -1.
int weekdayFromName(std::string_view name);

}  // namespace nuv::dt
