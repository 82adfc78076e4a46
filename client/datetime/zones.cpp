// zones.cpp - fixed-offset zones and regions read from the system's zone
// files (TZif, versions 1 to 4, with the POSIX rule of their footer for the
// times after the last listed transition).
#include "datetime/zones.h"

#include "datetime/calendar.h"
#include "engine/errors.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace nuv::dt {
namespace {

// One rule date of a POSIX zone string: Mm.w.d, Jn or n, with a time of day.
struct RuleDate {
    char form = 'M';        // 'M', 'J' or 'D' (zero-based day of year)
    int month = 0, week = 0, wday = 0, day = 0;
    std::int64_t time = 7200;   // seconds after local midnight
};

struct PosixRule {
    bool valid = false;
    int stdOffset = 0;      // seconds east of UTC
    bool hasDst = false;
    int dstOffset = 0;
    RuleDate start, end;
};

struct Region {
    std::string name;
    std::vector<std::int64_t> transitions;  // UTC seconds
    std::vector<ub1> typeOf;                // type index of each transition
    std::vector<int> offsets;               // seconds east of UTC, per type
    PosixRule rule;
};

std::mutex g_mutex;
std::vector<std::unique_ptr<Region>> g_regions;  // id - 1

// ---- POSIX zone strings ---------------------------------------------------

bool parseName(const char*& p) {
    if (*p == '<') {
        while (*p && *p != '>') ++p;
        if (*p != '>') return false;
        ++p;
        return true;
    }
    const char* s = p;
    while (std::isalpha(static_cast<unsigned char>(*p))) ++p;
    return p - s >= 3;
}

// A run of at most `width` digits whose value is at most `max`; a longer run
// or a larger value (only a damaged or crafted zone file has one) is refused.
bool boundedNumber(const char*& p, int width, int max, int& out) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    out = 0;
    for (int n = 0; std::isdigit(static_cast<unsigned char>(*p)); ++n) {
        if (n == width) return false;
        out = out * 10 + (*p++ - '0');
    }
    return out <= max;
}

// [+-]hh[:mm[:ss]] as seconds; hours up to maxHours.
bool parseHms(const char*& p, int maxHours, std::int64_t& out) {
    int sign = 1;
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
    int part = 0;
    if (!boundedNumber(p, 3, maxHours, part)) return false;
    std::int64_t v = part * 3600LL;
    for (int mul : {60, 1}) {
        if (*p != ':') break;
        ++p;
        if (!boundedNumber(p, 2, 59, part)) return false;
        v += part * mul;
    }
    out = sign * v;
    return true;
}

// Offsets of a rule: hh 0 to 24.  Times of day of a rule date: up to 167
// hours either way, as the zone files' footers allow.
constexpr int kOffsetHours = 24;
constexpr int kRuleTimeHours = 167;

bool parseRuleDate(const char*& p, RuleDate& r) {
    if (*p == 'M') {
        ++p;
        r.form = 'M';
        if (!boundedNumber(p, 2, 12, r.month) || r.month < 1 || *p++ != '.' ||
            !boundedNumber(p, 1, 5, r.week) || r.week < 1 || *p++ != '.' ||
            !boundedNumber(p, 1, 6, r.wday))
            return false;
    } else if (*p == 'J') {
        ++p;
        r.form = 'J';
        if (!boundedNumber(p, 3, 365, r.day) || r.day < 1) return false;
    } else {
        r.form = 'D';
        if (!boundedNumber(p, 3, 365, r.day)) return false;
    }
    if (*p == '/') {
        ++p;
        if (!parseHms(p, kRuleTimeHours, r.time)) return false;
    }
    return true;
}

PosixRule parsePosix(const std::string& s) {
    PosixRule r;
    const char* p = s.c_str();
    std::int64_t off = 0;
    if (!parseName(p) || !parseHms(p, kOffsetHours, off)) return r;
    r.stdOffset = static_cast<int>(-off);   // POSIX counts west of UTC
    if (*p == 0) {
        r.valid = true;
        return r;
    }
    if (!parseName(p)) return r;
    r.hasDst = true;
    r.dstOffset = r.stdOffset + 3600;
    if (*p && *p != ',') {
        if (!parseHms(p, kOffsetHours, off)) return r;
        r.dstOffset = static_cast<int>(-off);
    }
    if (*p != ',') {
        // No rule given: the customary one of the United States.
        r.start = {'M', 3, 2, 0, 0, 7200};
        r.end = {'M', 11, 1, 0, 0, 7200};
        r.valid = *p == 0;
        return r;
    }
    ++p;
    if (!parseRuleDate(p, r.start) || *p++ != ',' || !parseRuleDate(p, r.end)) return r;
    r.valid = *p == 0;
    return r;
}

// Local seconds (from 1970) at which a rule date falls in astronomical year y.
std::int64_t ruleLocal(const RuleDate& r, std::int64_t y) {
    std::int64_t day = 0;
    if (r.form == 'M') {
        std::int64_t first = daysFromCivilAstro(y, static_cast<unsigned>(r.month), 1);
        unsigned wd = static_cast<unsigned>(((first + 4) % 7 + 7) % 7);
        std::int64_t d = first + ((r.wday - static_cast<int>(wd)) + 7) % 7 + (r.week - 1) * 7;
        unsigned dim = r.month == 2 && isLeapAstro(static_cast<int>(y)) ? 29
                       : (r.month == 4 || r.month == 6 || r.month == 9 || r.month == 11) ? 30
                       : r.month == 2 ? 28 : 31;
        while (d >= first + dim) d -= 7;
        day = d;
    } else if (r.form == 'J') {
        // 1..365, February 29 never counted.
        std::int64_t d = daysFromCivilAstro(y, 1, 1) + r.day - 1;
        if (isLeapAstro(static_cast<int>(y)) && r.day >= 60) ++d;
        day = d;
    } else {
        day = daysFromCivilAstro(y, 1, 1) + r.day;
    }
    return day * 86400 + r.time;
}

int ruleOffset(const PosixRule& r, std::int64_t utc) {
    if (!r.hasDst) return r.stdOffset;
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    std::int64_t local = utc + r.stdOffset;
    std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    civilFromDaysAstro(days, y, m, d);
    // Start is given in standard time, end in daylight time.
    std::int64_t start = ruleLocal(r.start, y) - r.stdOffset;
    std::int64_t end = ruleLocal(r.end, y) - r.dstOffset;
    bool dst = start < end ? (utc >= start && utc < end) : (utc < end || utc >= start);
    return dst ? r.dstOffset : r.stdOffset;
}

// ---- zone files -------------------------------------------------------------

// Offsets a zone file may hold, in seconds east of UTC (just over a day
// either way); anything else is a damaged file.
constexpr std::int64_t kMinFileOffset = -89999;
constexpr std::int64_t kMaxFileOffset = 93599;

std::int64_t be(const ub1* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    if (n == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return static_cast<std::int64_t>(v);
}

// Names reach the file system: only the characters of tz database names,
// relative, and never a parent folder.
bool safeRegionName(std::string_view n) {
    if (n.empty() || n.size() > 64 || n.front() == '/' || n.back() == '/') return false;
    for (char c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '-' &&
            c != '+')
            return false;
    if (n.find("..") != std::string_view::npos || n.find("//") != std::string_view::npos)
        return false;
    return std::isalpha(static_cast<unsigned char>(n.front())) != 0;
}

// A region from its zone file, or null with *why: 1857 when there is no zone
// file of that name, kZoneFileDamaged when the file is one but does not
// read (truncated, out of bounds, a closing rule that does not parse).
std::unique_ptr<Region> loadRegion(const std::string& name, sb4* why) {
    *why = NUV_ERR_BAD_TIME_ZONE;
    const char* dir = std::getenv("TZDIR");
    std::string path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    std::vector<ub1> data;
    ub1 buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && data.size() < (1u << 20))
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);

    auto header = [&data](std::size_t at, std::int64_t c[6]) {
        if (data.size() < at + 44 || std::memcmp(&data[at], "TZif", 4) != 0) return false;
        for (int i = 0; i < 6; ++i) c[i] = be(&data[at + 20 + 4 * i], 4);
        for (int i = 0; i < 6; ++i)
            if (c[i] < 0) return false;
        return true;
    };
    // counts: isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    std::int64_t c[6];
    if (!header(0, c)) return nullptr;
    *why = nuv::kZoneFileDamaged;
    auto blockSize = [](const std::int64_t* k, int tsize) {
        return k[3] * tsize + k[3] + k[4] * 6 + k[5] + k[2] * (tsize + 4) + k[1] + k[0];
    };
    int version = data[4] ? data[4] - '0' : 1;
    std::size_t at = 44;
    int tsize = 4;
    if (version >= 2) {
        at = 44 + static_cast<std::size_t>(blockSize(c, 4));
        if (!header(at, c)) return nullptr;
        at += 44;
        tsize = 8;
    }
    std::size_t need = at + static_cast<std::size_t>(blockSize(c, tsize));
    if (data.size() < need || c[4] == 0) return nullptr;

    auto r = std::make_unique<Region>();
    r->name = name;
    const ub1* p = &data[at];
    for (std::int64_t i = 0; i < c[3]; ++i) r->transitions.push_back(be(p + i * tsize, tsize));
    p += c[3] * tsize;
    for (std::int64_t i = 0; i < c[3]; ++i) {
        ub1 t = p[i];
        if (t >= c[4]) return nullptr;
        r->typeOf.push_back(t);
    }
    p += c[3];
    for (std::int64_t i = 0; i < c[4]; ++i) {
        const std::int64_t off = be(p + i * 6, 4);
        if (off < kMinFileOffset || off > kMaxFileOffset) return nullptr;
        r->offsets.push_back(static_cast<int>(off) / 60 * 60);  // whole minutes
    }
    if (version >= 2) {
        std::size_t f0 = need;
        if (f0 < data.size() && data[f0] == '\n') {
            std::size_t f1 = f0 + 1;
            while (f1 < data.size() && data[f1] != '\n') ++f1;
            if (f1 < data.size() && f1 > f0 + 1) {
                // A rule that does not read is a damaged file: the region is
                // refused rather than shown with the wrong offsets.
                r->rule = parsePosix(std::string(data.begin() + static_cast<long>(f0 + 1),
                                                 data.begin() + static_cast<long>(f1)));
                if (!r->rule.valid) return nullptr;
            }
        }
    }
    return r;
}

const Region* regionById(ub2 id) {
    std::lock_guard lock(g_mutex);
    return id >= 1 && id <= g_regions.size() ? g_regions[id - 1].get() : nullptr;
}

int regionOffset(const Region& r, std::int64_t utc) {
    if (r.transitions.empty() || utc < r.transitions.front()) {
        if (r.transitions.empty() && r.rule.valid) return ruleOffset(r.rule, utc);
        // Before the first transition: the first non-daylight type, or type 0.
        return r.offsets.front();
    }
    if (utc >= r.transitions.back() && r.rule.valid) return ruleOffset(r.rule, utc);
    auto it = std::upper_bound(r.transitions.begin(), r.transitions.end(), utc);
    std::size_t i = static_cast<std::size_t>(it - r.transitions.begin()) - 1;
    return r.offsets[r.typeOf[i]];
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string offsetText(int minutes) {
    char buf[16];
    int a = minutes < 0 ? -minutes : minutes;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", minutes < 0 ? '-' : '+', a / 60, a % 60);
    return buf;
}

bool validOffset(int sign, int hours, int minutes) {
    if (hours < 0 || minutes < 0 || minutes > 59) return false;
    const int total = hours * 60 + minutes;
    return sign < 0 ? total <= 12 * 60 : total <= 14 * 60;
}

sb4 parseZone(std::string_view t, Zone& out) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == 0)) t.remove_suffix(1);
    if (t.empty()) return NUV_ERR_BAD_TIME_ZONE;
    if (equalsNoCase(t, "UTC") || equalsNoCase(t, "GMT") || equalsNoCase(t, "Z")) {
        out = Zone{};
        return 0;
    }
    // [+|-]h[h][:mm]
    {
        std::size_t i = 0;
        int sign = 1;
        if (t[0] == '+' || t[0] == '-') {
            sign = t[0] == '-' ? -1 : 1;
            i = 1;
        }
        std::size_t hs = i;
        int h = 0, m = 0;
        while (i < t.size() && i - hs < 2 && std::isdigit(static_cast<unsigned char>(t[i])))
            h = h * 10 + (t[i++] - '0');
        if (i > hs && (i == t.size() || t[i] == ':')) {
            bool ok = true;
            if (i < t.size()) {
                ++i;
                std::size_t ms = i;
                while (i < t.size() && i - ms < 2 && std::isdigit(static_cast<unsigned char>(t[i])))
                    m = m * 10 + (t[i++] - '0');
                ok = i - ms == 2 && i == t.size();
            }
            if (!ok || !validOffset(sign, h, m)) return NUV_ERR_BAD_TIME_ZONE;
            out = Zone{0, sign * (h * 60 + m)};
            return 0;
        }
        if (hs == 1 || std::isdigit(static_cast<unsigned char>(t[0]))) return NUV_ERR_BAD_TIME_ZONE;
    }
    if (!safeRegionName(t)) return NUV_ERR_BAD_TIME_ZONE;
    std::string name(t);
    std::lock_guard lock(g_mutex);
    for (std::size_t i = 0; i < g_regions.size(); ++i)
        if (g_regions[i]->name == name) {
            out = Zone{static_cast<ub2>(i + 1), 0};
            return 0;
        }
    if (g_regions.size() >= 0xFFFE) return NUV_ERR_BAD_TIME_ZONE;
    sb4 why = 0;
    auto r = loadRegion(name, &why);
    if (!r) return why;
    g_regions.push_back(std::move(r));
    out = Zone{static_cast<ub2>(g_regions.size()), 0};
    return 0;
}

int offsetAt(const Zone& z, std::int64_t utc) {
    if (z.region == 0) return z.minutes;
    const Region* r = regionById(z.region);
    return r ? regionOffset(*r, utc) / 60 : 0;
}

std::int64_t wallToUtc(const Zone& z, std::int64_t wall, int* offset) {
    if (z.region == 0) {
        if (offset) *offset = z.minutes;
        return wall - z.minutes * 60;
    }
    const Region* r = regionById(z.region);
    if (!r) {
        if (offset) *offset = 0;
        return wall;
    }
    // The offsets in force a day either side bound every candidate.
    int before = regionOffset(*r, wall - 86400);
    int after = regionOffset(*r, wall + 86400);
    std::int64_t u1 = wall - before, u2 = wall - after;
    bool ok1 = regionOffset(*r, u1) == before, ok2 = regionOffset(*r, u2) == after;
    std::int64_t u;
    int off;
    if (ok1 && ok2) {
        u = std::min(u1, u2);
        off = u == u1 ? before : after;
    } else if (ok1) {
        u = u1, off = before;
    } else if (ok2) {
        u = u2, off = after;
    } else {
        // In a gap: the instant that the old offset names, shown in the new.
        u = u1;
        off = regionOffset(*r, u1);
    }
    if (offset) *offset = off / 60;
    return u;
}

std::string regionName(ub2 id) {
    const Region* r = regionById(id);
    return r ? r->name : std::string();
}

}  // namespace nuv::dt
