// storage_text.cpp - timestamp and interval storage texts.
#include "datetime/storage_text.h"

#include <cstdio>
#include <cstdlib>

namespace nuv::dt {

// Turns timestamp and interval records into one-line texts and back. Each writer prints a single
// sign and the absolute values of the signed fields; its reader takes that sign off first and
// applies it to every field again. Fractions are nine digits of nanoseconds in both directions.
// The readers fill local variables and touch the caller's record only once the text has been
// accepted.
std::string timestampStorageText(const LdiDateTime& r) {
    char buf[80];
    // Either part may carry the sign: hour 0 with minute -30 must print as -00:30.
    bool neg = r.tzHour < 0 || r.tzMinute < 0;
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%09u %c%02d:%02d", r.year, r.month, r.day,
                  r.hour, r.minute, r.second, r.fsec, neg ? '-' : '+', std::abs(r.tzHour), std::abs(r.tzMinute));
    return buf;
}

bool timestampFromStorageText(const std::string& t, LdiDateTime* r) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
    // %n stores the characters consumed and is not counted in the result, so a full date gives 3.
    if (std::sscanf(t.c_str(), "%d-%d-%d%n", &y, &mo, &d, &n) != 3) return false;
    const char* p = t.c_str() + n;
    ub4 ns = 0;
    int zh = 0, zm = 0;
    if (*p == ' ' || *p == 'T') {
        ++p;
        int c = 0;
        if (std::sscanf(p, "%d:%d:%d%n", &h, &mi, &s, &c) == 3) {
            p += c;
            if (*p == '.') {
                ++p;
                int digits = 0;
                while (*p >= '0' && *p <= '9') {
                    // Digits past the ninth are skipped; shorter fractions are padded below, so
                    // ".25" gives 250000000.
                    if (digits < 9) { ns = ns * 10 + static_cast<ub4>(*p - '0'); ++digits; }
                    ++p;
                }
                while (digits++ < 9) ns *= 10;
            }
            while (*p == ' ') ++p;
            if (*p == '+' || *p == '-') {
                bool neg = *p == '-';
                ++p;
                std::sscanf(p, "%d:%d", &zh, &zm);
                // Both parts take the sign, as the record requires: "-05:30" becomes -5 and -30.
                if (neg) { zh = -zh; zm = -zm; }
            }
        }
    }
    *r = LdiDateTime{};
    r->year = static_cast<sb2>(y);
    r->month = static_cast<ub1>(mo);
    r->day = static_cast<ub1>(d);
    r->hour = static_cast<ub1>(h);
    r->minute = static_cast<ub1>(mi);
    r->second = static_cast<ub1>(s);
    // Without kRegionZone, momentOf takes the zone from the offset alone.
    r->flags = kHasZone;
    r->fsec = ns;
    r->tzHour = static_cast<sb1>(zh);
    r->tzMinute = static_cast<sb1>(zm);
    return true;
}

std::string intervalStorageText(const LdiInterval& r, ub1 kind) {
    const sb4* f = r.f;
    char buf[80];
    if (kind == kKindYM) {
        bool neg = f[0] < 0 || f[1] < 0;
        std::snprintf(buf, sizeof buf, "%c%d-%02d", neg ? '-' : '+', std::abs(f[0]), std::abs(f[1]));
    } else {
        // Leading fields may be zero, so minus five seconds is found only in f[3] and prints as
        // "-0 00:00:05.000000000".
        bool neg = f[0] < 0 || f[1] < 0 || f[2] < 0 || f[3] < 0 || f[4] < 0;
        std::snprintf(buf, sizeof buf, "%c%d %02d:%02d:%02d.%09d", neg ? '-' : '+', std::abs(f[0]),
                      std::abs(f[1]), std::abs(f[2]), std::abs(f[3]), std::abs(f[4]));
    }
    return buf;
}

bool intervalFromStorageText(const std::string& t, ub1 kind, LdiInterval* r) {
    const char* p = t.c_str();
    while (*p == ' ') ++p;
    int sign = 1;
    // The sign is read apart from the number because "-0" scanned as an integer would lose it.
    if (*p == '+' || *p == '-') { sign = *p == '-' ? -1 : 1; ++p; }
    sb4 f[5] = {};
    if (kind == kKindYM) {
        int y = 0, m = 0;
        if (std::sscanf(p, "%d-%d", &y, &m) != 2) return false;
        f[0] = sign * y; f[1] = sign * m;
    } else {
        int d = 0, h = 0, mi = 0, s = 0, n = 0;
        if (std::sscanf(p, "%d %d:%d:%d%n", &d, &h, &mi, &s, &n) != 4) return false;
        p += n;
        sb4 ns = 0;
        if (*p == '.') {
            ++p;
            int digits = 0;
            while (*p >= '0' && *p <= '9') {
                if (digits < 9) { ns = ns * 10 + (*p - '0'); ++digits; }
                ++p;
            }
            while (digits++ < 9) ns *= 10;
        }
        f[0] = sign * d; f[1] = sign * h; f[2] = sign * mi; f[3] = sign * s; f[4] = sign * ns;
    }
    // All five fields are replaced, so a year-to-month text leaves f[2] to f[4] zero.
    for (int i = 0; i < 5; ++i) r->f[i] = f[i];
    return true;
}

}  // namespace nuv::dt
