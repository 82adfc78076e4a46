// Dates, timestamps with zones and intervals of the client.
#include <nuv/nuv.h>
#include <nuv/nuvtest.h>

#include "support/client_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>

namespace {

// Checks date, timestamp and interval handling through the public NUV calls and through the ldx
// and Ldi routines that work on the records inside descriptors. A test builds values with date(),
// newTs(), newIv() or construct(), runs one operation and compares record fields, bytes or text.
// The NUV calls mostly return -1 and leave the reason in the shared error handle, which code()
// reads, so it has to be read before another call reports there; the Ldi routines return the code
// itself. TearDown frees the environment first and then requires an empty ledger.
struct DtFixture : kvtest::ClientEnvTest {
    void TearDown() override {
        // A test whose setup failed may have no environment to free.
        if (env) {
            EXPECT_EQ(NUVHandleFree(env, NUV_HTYPE_ENV), 0);
        }
        EXPECT_TRUE(kvtest::ledgerEmpty());
    }
    // Reads the first error record and drops its text. The result is 0 if the call leaves the code
    // unset.
    sb4 code() {
        sb4 c = 0;
        char buf[512];
        NUVErrorGet(err, 1, nullptr, &c, reinterpret_cast<ntext*>(buf), sizeof buf, NUV_HTYPE_ERROR);
        return c;
    }
    // No check is made, so tests can build impossible dates such as 29 February 2023. The
    // structure is zeroed first, its pad byte included, because results are compared with memcmp
    // over the whole of it.
    static NUVDate date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        NUVDate r{};
        r.year = static_cast<sb2>(y);
        r.month = static_cast<ub1>(mo);
        r.day = static_cast<ub1>(d);
        r.hour = static_cast<ub1>(h);
        r.minute = static_cast<ub1>(mi);
        r.second = static_cast<ub1>(s);
        return r;
    }
    // The size goes in as the room available and comes back as the length written, which alone
    // bounds the result string. A failure becomes the text "error N", so a table or a single check
    // can expect it like other text. The format length is passed as one byte, which limits formats
    // to 255 characters.
    std::string toText(const NUVDate& d, const std::string& fmt) {
        ub4 size = 255;
        char buf[256];
        sword st = NUVDateToText(err, &d, reinterpret_cast<const ntext*>(fmt.data()),
                                 static_cast<ub1>(fmt.size()), nullptr, 0, &size,
                                 reinterpret_cast<ntext*>(buf));
        if (st != 0) return "error " + std::to_string(code());
        return std::string(buf, size);
    }
    // An empty format is passed as null, which selects the default format.
    sword fromText(const std::string& text, const std::string& fmt, NUVDate* out) {
        return NUVDateFromText(err, reinterpret_cast<const ntext*>(text.data()),
                               static_cast<ub4>(text.size()),
                               fmt.empty() ? nullptr : reinterpret_cast<const ntext*>(fmt.data()),
                               static_cast<ub1>(fmt.size()), nullptr, 0, out);
    }
    // The caller owns the descriptor and frees it with NUVDescriptorFree. If the allocation fails
    // the test is marked failed and null is returned.
    NUVDateTime* newTs() {
        void* d = nullptr;
        EXPECT_EQ(NUVDescriptorAlloc(env, &d, NUV_DTYPE_TIMESTAMP_TZ, 0, nullptr), 0);
        return static_cast<NUVDateTime*>(d);
    }
    // The type picks day-to-second or year-to-month, and the same type must be given when freeing.
    NUVInterval* newIv(ub4 type) {
        void* d = nullptr;
        EXPECT_EQ(NUVDescriptorAlloc(env, &d, type, 0, nullptr), 0);
        return static_cast<NUVInterval*>(d);
    }
    // An empty zone text is passed as a null pointer with length 0. The fraction fs is in
    // nanoseconds.
    sword construct(NUVDateTime* ts, int y, int mo, int d, int h, int mi, int s, ub4 fs,
                    const std::string& tz) {
        return NUVDateTimeConstruct(env, err, ts, static_cast<sb2>(y), static_cast<ub1>(mo),
                                    static_cast<ub1>(d), static_cast<ub1>(h), static_cast<ub1>(mi),
                                    static_cast<ub1>(s), fs,
                                    tz.empty() ? nullptr : reinterpret_cast<const ntext*>(tz.data()),
                                    static_cast<ub4>(tz.size()));
    }
    // Works like toText() for timestamps. With fsprec 0 a plain "ff" element writes six digits.
    std::string tsText(NUVDateTime* ts, const std::string& fmt, ub1 fsprec = 0) {
        ub4 len = 500;
        char buf[500];
        if (NUVDateTimeToText(env, err, ts, reinterpret_cast<const ntext*>(fmt.data()),
                              static_cast<ub1>(fmt.size()), fsprec, nullptr, 0, &len,
                              reinterpret_cast<ntext*>(buf)) != 0)
            return "error " + std::to_string(code());
        return std::string(buf, len);
    }
    // Points into the descriptor's own record, so it shows the result of later operations and is
    // valid only while the descriptor lives. Day-to-second intervals hold days, hours, minutes,
    // seconds and nanoseconds; year-to-month ones hold years and months.
    static const sb4* fields(void* iv) { return static_cast<const sb4*>(NUVPGetLdiIntervalFromKpd(static_cast<NUVInterval*>(iv))); }
};

TEST_F(DtFixture, SevenByteFormRoundTripsAndSortsInTimeOrder) {
    void* ctx = NUVPGetDateContext(env);
    ASSERT_NE(ctx, nullptr);
    // The date context comes from an environment; another kind of handle gives null.
    EXPECT_EQ(NUVPGetDateContext(err), nullptr);
    // Listed in rising order, which the comparison of neighbours below depends on. There is no
    // year 0: year -1 is followed by year 1.
    const NUVDate dates[] = {date(-4713, 1, 1), date(-1, 12, 31, 23, 59, 59), date(1, 1, 1),
                             date(1999, 12, 31, 23, 59, 59), date(2000, 1, 1), date(9999, 12, 31, 23, 59, 59)};
    ub1 prev[7] = {};
    for (std::size_t i = 0; i < std::size(dates); ++i) {
        ub1 b[7];
        ldxite(ctx, &dates[i], b);
        NUVDate back{};
        // A wrong pad byte on purpose: the decoder has to clear it, or the comparison of the whole
        // structure fails.
        back.pad = 0x55;
        ldxeti(ctx, b, &back);
        EXPECT_EQ(std::memcmp(&back, &dates[i], sizeof back), 0) << i;
        // The first date has no predecessor. For the others an unsigned byte comparison must give
        // the order in time, which works because the year is stored with its high byte first.
        if (i) {
            EXPECT_LT(std::memcmp(prev, b, 7), 0) << i;
        }
        std::memcpy(prev, b, 7);
    }
    ub1 b[7];
    NUVDate d = date(2024, 2, 29, 13, 14, 15);
    ldxite(ctx, &d, b);
    // 2024 is stored as 2024 + 5000 = 7024 = 0x1B70; month, day, hour, minute and second follow as
    // one plain byte each.
    const ub1 expect[7] = {0x1B, 0x70, 2, 29, 13, 14, 15};  // 7024 big-endian
    EXPECT_EQ(std::memcmp(b, expect, 7), 0);
}

TEST_F(DtFixture, DateAttributesAndAssignment) {
    NUVDate d = date(2021, 4, 5, 6, 7, 8), copy{};
    ASSERT_EQ(NUVDateAssign(err, &d, &copy), 0);
    EXPECT_EQ(std::memcmp(&d, &copy, sizeof d), 0);
    // Without an error handle there is nowhere to put a code, so the call returns -2 instead of
    // -1.
    EXPECT_EQ(NUVDateAssign(nullptr, &d, &copy), -2);
    ub1 b[7];
    ldxite(NUVPGetDateContext(env), &d, b);
    NUVDateTime* ts = newTs();
    ASSERT_EQ(NUVPConvertDateToDateTime(b, 7, 5, ts, nullptr), 0);
    EXPECT_EQ(tsText(ts, "yyyy-mm-dd hh24:mi:ss tzh:tzm"), "2021-04-05 06:07:08 +00:00");
    // Byte 2 is the month. This conversion returns the error code directly, so code() is not used.
    b[2] = 13;
    EXPECT_EQ(NUVPConvertDateToDateTime(b, 7, 5, ts, nullptr), 1843);
    NUVDescriptorFree(ts, NUV_DTYPE_TIMESTAMP_TZ);
}

TEST_F(DtFixture, DayNumbersAreJulianDays) {
    // The second number is the seconds since midnight: 12:00 is 43200 and 23:59:59 is 86399. The
    // last day of year -1 and the first of year 1 are neighbours, 1721425 and 1721426, since no
    // year 0 lies between them.
    struct { NUVDate d; sb4 jdn; sb4 sec; } cases[] = {
        {date(1970, 1, 1), 2440588, 0},
        {date(2000, 1, 1, 12, 0, 0), 2451545, 43200},
        {date(-4713, 1, 1), 38, 0},           // day 0 is 24 November of the year before
        {date(1, 1, 1), 1721426, 0},
        {date(-1, 12, 31, 23, 59, 59), 1721425, 86399},
        {date(1582, 10, 15), 2299161, 0},
    };
    for (auto& c : cases) {
        // Preset to -1, so that an element left unwritten shows up as a mismatch.
        sb4 out[2] = {-1, -1};
        ldxdtd(NUVPGetDateContext(env), &c.d, out);
        EXPECT_EQ(out[0], c.jdn) << c.d.year;
        EXPECT_EQ(out[1], c.sec) << c.d.year;
    }
}

TEST_F(DtFixture, DateTextUnderFormats) {
    // The table covers padding (Day and Month fill nine characters unless "fm" is given, which
    // also drops leading zeros), letter case taken from the format ("DY" gives "FRI", "am" gives
    // "pm"), midnight as 12 on the 12-hour clock, and quoted text copied as it stands.
    struct { NUVDate d; const char* fmt; const char* text; } cases[] = {
        {date(2024, 2, 29, 13, 5, 9), "yyyy-mm-dd hh24:mi:ss", "2024-02-29 13:05:09"},
        {date(2024, 2, 29, 13, 5, 9), "", "2024-02-29 13:05:09"},
        {date(2024, 2, 29, 13, 5, 9), "dd/mm/yy hh12:mi am", "29/02/24 01:05 pm"},
        {date(2024, 2, 29, 0, 5, 9), "hh:mi:ss AM", "12:05:09 AM"},
        {date(2024, 3, 1, 9, 0, 0), "Day, dd Month yyyy", "Friday   , 01 March     2024"},
        {date(2024, 3, 1, 9, 0, 0), "fmDay, dd Month yyyy", "Friday, 1 March 2024"},
        {date(2024, 3, 1, 9, 0, 0), "DY MON dd", "FRI MAR 01"},
        {date(2024, 12, 31), "yyyy ddd", "2024 366"},
        {date(-44, 3, 15), "yyyy-mm-dd", "-0044-03-15"},
        {date(2024, 3, 1), "\"day \"dd", "day 01"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(toText(c.d, c.fmt), c.text) << c.fmt;
        NUVDate back{};
        // Only formats with a year, and the default one, can be read back to the full date; the
        // rest are checked for output alone.
        if (std::string(c.fmt).find("yy") != std::string::npos || !*c.fmt) {
            ASSERT_EQ(fromText(c.text, c.fmt, &back), 0) << c.fmt << " " << code();
            NUVDate want = c.d;
            const std::string f = *c.fmt ? c.fmt : "hh:mi:ss";
            // A time field that the format lacks is read as 0. With "dd/mm/yy hh12:mi am" the time
            // 13:05:09 comes back as 13:05:00.
            if (f.find("ss") == std::string::npos) want.second = 0;
            if (f.find("hh") == std::string::npos) want.hour = 0;
            if (f.find("mi") == std::string::npos) want.minute = 0;
            EXPECT_EQ(std::memcmp(&back, &want, sizeof back), 0)
                << c.fmt << ": " << back.year << "-" << int(back.month) << "-" << int(back.day) << " "
                << int(back.hour) << ":" << int(back.minute) << ":" << int(back.second);
        }
    }
    NUVDate out{};
    // Each failure has its own code: month 13 gives 1843, a day the month lacks 1847, text that
    // does not match the format 40017, and an unknown format element 40026.
    EXPECT_EQ(fromText("2024-13-01", "yyyy-mm-dd", &out), -1);
    EXPECT_EQ(code(), 1843);
    EXPECT_EQ(fromText("2023-02-29", "yyyy-mm-dd", &out), -1);
    EXPECT_EQ(code(), 1847);
    EXPECT_EQ(fromText("2023/02/01", "yyyy-mm-dd", &out), -1);
    EXPECT_EQ(code(), 40017);
    EXPECT_EQ(fromText("2023-02-01", "yyyy-qq", &out), -1);
    EXPECT_EQ(code(), 40026);
    // A plain date carries no zone, so a zone element is an error for it.
    EXPECT_EQ(toText(date(2024, 1, 1), "tzh"), "error 40026");
    // The whole date is checked even though the format asks for the year only.
    EXPECT_EQ(toText(date(2023, 2, 29), "yyyy"), "error 1847");
}

TEST_F(DtFixture, DateArithmetic) {
    // A day past the end of the target month becomes its last day, and the last day of a month
    // stays a last day: 28 February 2023 plus 12 months is 29 February 2024. Fifteen months back
    // from March 2024 is December 2022, and one month back from January of year 1 is December of
    // year -1. The time of day is kept.
    struct { NUVDate d; sb4 n; NUVDate want; } months[] = {
        {date(2024, 1, 31), 1, date(2024, 2, 29)},
        {date(2024, 2, 29), 12, date(2025, 2, 28)},
        {date(2023, 2, 28), 12, date(2024, 2, 29)},   // end of month stays at the end
        {date(2024, 1, 30, 10), 1, date(2024, 2, 29, 10)},
        {date(2024, 3, 15), -15, date(2022, 12, 15)},
        {date(1, 1, 15), -1, date(-1, 12, 15)},
    };
    for (auto& c : months) {
        NUVDate out{};
        ASSERT_EQ(NUVDateAddMonths(err, &c.d, c.n, &out), 0);
        EXPECT_EQ(std::memcmp(&out, &c.want, sizeof out), 0) << c.d.year << "-" << int(c.d.month) << "+" << c.n;
    }
    NUVDate out{};
    // One month later would be year 10000, past the range of a date.
    NUVDate d = date(9999, 12, 1);
    EXPECT_EQ(NUVDateAddMonths(err, &d, 1, &out), -1);
    EXPECT_EQ(code(), 1841);
    d = date(2024, 2, 28, 23, 0, 0);
    ASSERT_EQ(NUVDateAddDays(err, &d, 2, &out), 0);
    // Two days from 28 February pass over the 29th, because 2024 is a leap year; the hour stays.
    NUVDate w = date(2024, 3, 1, 23);
    EXPECT_EQ(std::memcmp(&out, &w, sizeof out), 0);
    ASSERT_EQ(NUVDateLastDay(err, &d, &out), 0);
    // d still holds 28 February 2024 here.
    EXPECT_EQ(out.day, 29);
    // 2024-03-01 is a Friday: the next Friday is a week later.
    d = date(2024, 3, 1, 8);
    ASSERT_EQ(NUVDateNextDay(err, &d, reinterpret_cast<const ntext*>("FRIDAY"), 6, &out), 0);
    EXPECT_EQ(out.day, 8);
    // Weekday names may be shortened and are matched without regard to case. The Monday after
    // Friday 1 March is the 4th.
    ASSERT_EQ(NUVDateNextDay(err, &d, reinterpret_cast<const ntext*>("mon"), 3, &out), 0);
    EXPECT_EQ(out.day, 4);
    EXPECT_EQ(NUVDateNextDay(err, &d, reinterpret_cast<const ntext*>("xyz"), 3, &out), -1);
    // Preset to a value no comparison gives, so a result left unwritten is noticed. The two dates
    // differ only in the hour.
    sb4 r = 7;
    NUVDate a = date(2024, 3, 1, 8), b = date(2024, 3, 1, 9);
    ASSERT_EQ(NUVDateCompare(err, &a, &b, &r), 0);
    EXPECT_EQ(r, -1);
    ASSERT_EQ(NUVDateCompare(err, &b, &a, &r), 0);
    EXPECT_EQ(r, 1);
    ASSERT_EQ(NUVDateCompare(err, &a, &a, &r), 0);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(NUVDateSysDate(err, &out), 0);
    EXPECT_GE(out.year, 2024);
}

TEST_F(DtFixture, ZoneToZoneByOffsetAndRegion) {
    NUVDate d = date(2026, 7, 1, 12), out{};
    auto z = [](const char* s) { return reinterpret_cast<const ntext*>(s); };
    ASSERT_EQ(NUVDateZoneToZone(err, &d, z("+02:00"), 6, z("-05:30"), 6, &out), 0);
    // 12:00 at +02:00 is 10:00 UTC, and five and a half hours less is 04:30.
    EXPECT_EQ(out.hour, 4);
    EXPECT_EQ(out.minute, 30);
    ASSERT_EQ(NUVDateZoneToZone(err, &d, z("Europe/Paris"), 12, z("UTC"), 3, &out), 0);
    EXPECT_EQ(out.hour, 10);   // summer time
    d = date(2026, 1, 1, 12);
    // A null target zone with length 0 stands for UTC. Paris is one hour ahead in winter, hence
    // 11.
    ASSERT_EQ(NUVDateZoneToZone(err, &d, z("Europe/Paris"), 12, nullptr, 0, &out), 0);
    EXPECT_EQ(out.hour, 11);
    // Beyond the transitions listed in the zone file the zone's rule applies.
    d = date(2050, 7, 1, 12);
    ASSERT_EQ(NUVDateZoneToZone(err, &d, z("UTC"), 3, z("America/New_York"), 16, &out), 0);
    // New York is four hours behind UTC in July.
    EXPECT_EQ(out.hour, 8);
    // A zone name with steps to a parent folder is refused with the code for a bad time zone.
    EXPECT_EQ(NUVDateZoneToZone(err, &d, z("../etc/passwd"), 13, nullptr, 0, &out), -1);
    EXPECT_EQ(code(), 1857);
    EXPECT_EQ(NUVDateZoneToZone(err, &d, z("Nowhere/City"), 12, nullptr, 0, &out), -1);
    EXPECT_EQ(NUVDateZoneToZone(err, &d, z("+15:00"), 6, nullptr, 0, &out), -1);
}

TEST_F(DtFixture, ZoneTextTableGivesRecordBytes) {
    // Hour and minute of the offset both carry the sign. For "-00:30" only the minute can show it,
    // as hour 0 has none. A text without a sign counts as positive, and no text at all gives
    // +00:00.
    struct { const char* tz; sb1 h; sb1 m; const char* name; } cases[] = {
        {"05:30", 5, 30, "+05:30"}, {"-05:30", -5, -30, "-05:30"}, {"-00:30", 0, -30, "-00:30"},
        {"+00:00", 0, 0, "+00:00"}, {"+00:30", 0, 30, "+00:30"},   {"", 0, 0, "+00:00"},
    };
    NUVDateTime* ts = newTs();
    for (auto& c : cases) {
        ASSERT_EQ(construct(ts, 2020, 5, 6, 7, 8, 9, 0, c.tz), 0) << c.tz;
        auto* rec = static_cast<const sb1*>(NUVPGetLdiDateTimeFromKpd(ts));
        EXPECT_EQ(rec[12], c.h) << c.tz;
        EXPECT_EQ(rec[13], c.m) << c.tz;
        ub1 buf[256];
        // Goes in as the size of buf and comes back as the length of the name, so it is set anew
        // for each case.
        ub4 len = 256;
        ASSERT_EQ(NUVDateTimeGetTimeZoneName(env, err, ts, buf, &len), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), c.name);
    }
    // A sign is accepted only in front of the hours.
    EXPECT_EQ(construct(ts, 2020, 5, 6, 7, 8, 9, 0, "5:-30"), -1);
    EXPECT_EQ(code(), 1857);
    EXPECT_EQ(construct(ts, 2020, 2, 30, 7, 8, 9, 0, "+01:00"), -1);
    EXPECT_EQ(code(), 1847);
    // Hours run from 0 to 23, so 24 is refused rather than taken as the next day.
    EXPECT_EQ(construct(ts, 2020, 2, 3, 24, 8, 9, 0, "+01:00"), -1);
    EXPECT_EQ(code(), 1850);
    NUVDescriptorFree(ts, NUV_DTYPE_TIMESTAMP_TZ);
}

// A fixed offset follows one rule whether it comes as a zone text, as zone
// elements of a timestamp text or through the constructor: -12:00 to +14:00.
TEST_F(DtFixture, OneOffsetRuleOnEveryPath) {
    NUVDateTime* ts = newTs();
    const std::string fmt = "yyyy-mm-dd hh24:mi tzh:tzm";
    // Sends the same offset through the tzh and tzm elements, so it is read by the timestamp
    // parser and not by the constructor. The result replaces what ts held.
    auto parse = [&](const std::string& zone) {
        const std::string text = "2020-05-06 07:08 " + zone;
        return NUVDateTimeFromText(env, err, reinterpret_cast<const ntext*>(text.data()),
                                   static_cast<ub4>(text.size()), reinterpret_cast<const ntext*>(fmt.data()),
                                   static_cast<ub1>(fmt.size()), nullptr, 0, ts);
    };
    for (const char* good : {"-12:00", "+14:00", "-00:59", "+13:59"}) {
        EXPECT_EQ(construct(ts, 2020, 5, 6, 7, 8, 0, 0, good), 0) << good;
        EXPECT_EQ(parse(good), 0) << good;
        // The offset must come back spelled as it was given, including the minus sign of "-00:59".
        EXPECT_EQ(tsText(ts, "tzh:tzm"), good);
    }
    // The limit applies to hours and minutes together: "-12:30" and "+14:01" have an allowed hour
    // but are out of range as a whole, at -750 and 841 minutes against the limits -720 and 840.
    for (const char* bad : {"-13:00", "+14:59", "-12:30", "+14:01", "+15:00"}) {
        EXPECT_EQ(construct(ts, 2020, 5, 6, 7, 8, 0, 0, bad), -1) << bad;
        EXPECT_EQ(code(), NUV_ERR_BAD_TIME_ZONE) << bad;
        EXPECT_EQ(parse(bad), -1) << bad;
        EXPECT_EQ(code(), NUV_ERR_BAD_TIME_ZONE) << bad;
    }
    NUVDescriptorFree(ts, NUV_DTYPE_TIMESTAMP_TZ);
}

// 31 February is refused with a text that names the month's length.
TEST_F(DtFixture, DayPastTheMonthSaysSo) {
    NUVDateTime* ts = newTs();
    EXPECT_EQ(construct(ts, 2021, 2, 31, 0, 0, 0, 0, "+00:00"), -1);
    sb4 c = 0;
    char buf[512] = {};
    // Called directly because the message is needed here, and code() discards it.
    NUVErrorGet(err, 1, nullptr, &c, reinterpret_cast<ntext*>(buf), sizeof buf, NUV_HTYPE_ERROR);
    EXPECT_EQ(c, NUV_ERR_BAD_DAY);
    EXPECT_NE(std::strstr(buf, "last day of its month"), nullptr) << buf;
    NUVDescriptorFree(ts, NUV_DTYPE_TIMESTAMP_TZ);
}

// Zone files come from outside: one whose offsets or closing rule are out of
// bounds (long digit runs, an offset of 200 hours) is refused as damaged,
// where a sound one of the same shape gives its offset.
TEST_F(DtFixture, DamagedZoneFilesAreRefused) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("kv_zones_" + std::to_string(::getpid()));
    fs::create_directories(dir / "Test");
    // Writes four bytes, highest first, as the zone file format requires. Going through an
    // unsigned type makes the shifts well defined for negative values too.
    auto be32 = [](std::string& s, std::int64_t v) {
        for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>((static_cast<std::uint32_t>(v) >> sh) & 0xFF);
    };
    // Version 2: a header and one type (no transitions) twice, then the rule.
    auto write = [&](const std::string& name, std::int64_t typeOffset, const std::string& rule) {
        std::string block;
        // The six counts of a zone file header: no UT or standard-time indicators, leap seconds or
        // transitions, then one local time type and four bytes of abbreviation text.
        for (std::int64_t count : {0, 0, 0, 0, 1, 4}) be32(block, count);
        std::string body;
        be32(body, typeOffset);
        // After the offset come the daylight flag 0 and the abbreviation index 0, then "XXX" with
        // its closing zero byte. The explicit length 6 is needed, since the text starts with zero
        // bytes and would otherwise be empty.
        body += std::string("\0\0XXX\0", 6);
        const std::string head = std::string("TZif2") + std::string(15, '\0');
        // The first block is in the version 1 layout and the second in version 2, which differ in
        // the width of time values. With no transitions and no leap seconds neither holds one, so
        // the same bytes serve for both.
        const std::string file = head + block + body + head + block + body + "\n" + rule + "\n";
        std::FILE* f = std::fopen((dir / "Test" / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    };
    // The rule counts offsets westward, so "XXX-3" means +03:00 and agrees with the type's 3 *
    // 3600 seconds. The next five files keep that sound type and spoil only the rule.
    write("Sound", 3 * 3600, "XXX-3");
    write("LongHours", 3 * 3600, "XXX-99999999999999999999");
    write("LongMinutes", 3 * 3600, "XXX-3:99999999999999999999");
    write("LongRuleDate", 3 * 3600, "XXX-3YYY,M99999999999.1.0,M10.5.0/3");
    write("LongRuleTime", 3 * 3600, "XXX-3YYY,M3.5.0/99999999999,M10.5.0/3");
    write("TwoHundredHours", 3 * 3600, "XXX-200");
    // The reverse case: the rule is empty, so the type's offset of 200 hours is the only thing
    // wrong.
    write("TypeOffset", 200 * 3600, "");
    const char* old = std::getenv("TZDIR");
    // Copied because setenv may invalidate the text that getenv returned; afterwards old is only
    // tested for null.
    const std::string saved = old ? old : "";
    ::setenv("TZDIR", dir.c_str(), 1);
    NUVDateTime* ts = newTs();
    EXPECT_EQ(construct(ts, 2030, 5, 6, 7, 8, 0, 0, "Test/Sound"), 0) << code();
    EXPECT_EQ(tsText(ts, "tzh:tzm"), "+03:00");
    for (const char* bad : {"Test/LongHours", "Test/LongMinutes", "Test/LongRuleDate", "Test/LongRuleTime",
                            "Test/TwoHundredHours", "Test/TypeOffset"}) {
        EXPECT_EQ(construct(ts, 2030, 5, 6, 7, 8, 0, 0, bad), -1) << bad << " " << tsText(ts, "tzh:tzm");
        sb4 c = 0;
        char text[512] = {};
        NUVErrorGet(err, 1, nullptr, &c, reinterpret_cast<ntext*>(text), sizeof text, NUV_HTYPE_ERROR);
        // A damaged file has its own code, apart from the one for a zone that does not exist,
        // checked below.
        EXPECT_EQ(c, 40032) << bad;
        EXPECT_NE(std::strstr(text, "time zone file is damaged"), nullptr) << text;
    }
    // No file of that name: no zone.
    EXPECT_EQ(construct(ts, 2030, 5, 6, 7, 8, 0, 0, "Test/Missing"), -1);
    EXPECT_EQ(code(), NUV_ERR_BAD_TIME_ZONE);
    // The variable belongs to the whole process, so it is put back, or removed if it was not set,
    // before other tests look up real zones.
    if (old) ::setenv("TZDIR", saved.c_str(), 1);
    else ::unsetenv("TZDIR");
    NUVDescriptorFree(ts, NUV_DTYPE_TIMESTAMP_TZ);
    fs::remove_all(dir);
}

TEST_F(DtFixture, FixedTimestampTextParses) {
    NUVDateTime* ts = newTs();
    // The format has a colon before tzh that the text lacks; the sign of the offset is accepted in
    // its place.
    const std::string text = "1000-01-01 11:12:13.14+02:00", fmt = "yyyy-mm-dd hh:mi:ss.ff:tzh:tzm";
    ASSERT_EQ(NUVDateTimeFromText(env, err, reinterpret_cast<const ntext*>(text.data()),
                                  static_cast<ub4>(text.size()), reinterpret_cast<const ntext*>(fmt.data()),
                                  static_cast<ub1>(fmt.size()), nullptr, 0, ts), 0) << code();
    sb2 y; ub1 mo, d, h, mi, s; ub4 fs;
    ASSERT_EQ(NUVDateTimeGetDate(env, err, ts, &y, &mo, &d), 0);
    ASSERT_EQ(NUVDateTimeGetTime(env, err, ts, &h, &mi, &s, &fs), 0);
    EXPECT_EQ(y, 1000); EXPECT_EQ(mo, 1); EXPECT_EQ(d, 1);
    EXPECT_EQ(h, 11); EXPECT_EQ(mi, 12); EXPECT_EQ(s, 13);
    // The digits after the point are a decimal fraction: .14 is 140000000 nanoseconds, not 14.
    EXPECT_EQ(fs, 140000000u);
    EXPECT_EQ(tsText(ts, "yyyy-mm-dd hh24:mi:ss.ff3 tzh:tzm"), "1000-01-01 11:12:13.140 +02:00");
    EXPECT_EQ(tsText(ts, "yyyy-mm-dd hh24:mi:ss.ff tzh:tzm"), "1000-01-01 11:12:13.140000 +02:00");
    // Without a region tzr writes the offset, and "pm" in a format stands for whichever half of
    // the day applies.
    EXPECT_EQ(tsText(ts, "hh12:mi pm tzr"), "11:12 am +02:00");

    // The same text in UTF-16 with the narrow format, in a UTF-16 environment.
    NUVEnv* uenv = nullptr;
    NUVError* uerr = nullptr;
    ASSERT_EQ(NUVEnvNlsCreate(&uenv, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1000, 1000), 0);
    ASSERT_EQ(NUVHandleAlloc(uenv, reinterpret_cast<void**>(&uerr), NUV_HTYPE_ERROR, 0, nullptr), 0);
    void* uts = nullptr;
    ASSERT_EQ(NUVDescriptorAlloc(uenv, &uts, NUV_DTYPE_TIMESTAMP_TZ, 0, nullptr), 0);
    std::u16string u(text.begin(), text.end());
    // The text length counts bytes, two for each UTF-16 unit, while the format stays narrow with
    // its own length.
    ASSERT_EQ(NUVDateTimeFromText(uenv, uerr, reinterpret_cast<const ntext*>(u.data()),
                                  static_cast<ub4>(u.size() * 2), reinterpret_cast<const ntext*>(fmt.data()),
                                  static_cast<ub1>(fmt.size()), nullptr, 0, static_cast<NUVDateTime*>(uts)), 0);
    // Narrow text is accepted in this environment as well. It overwrites uts, so the comparison
    // below sees the result of this second parse.
    ASSERT_EQ(NUVDateTimeFromText(uenv, uerr, reinterpret_cast<const ntext*>(text.data()),
                                  static_cast<ub4>(text.size()), reinterpret_cast<const ntext*>(fmt.data()),
                                  static_cast<ub1>(fmt.size()), nullptr, 0, static_cast<NUVDateTime*>(uts)), 0);
    sb4 r = 5;
    ASSERT_EQ(NUVDateTimeCompare(env, err, ts, static_cast<NUVDateTime*>(uts), &r), 0);
    EXPECT_EQ(r, 0);
    // uerr and uts are not freed one by one; they go with their environment, as the ledger check
    // in TearDown requires.
    EXPECT_EQ(NUVHandleFree(uenv, NUV_HTYPE_ENV), 0);
    NUVDescriptorFree(ts, NUV_DTYPE_TIMESTAMP_TZ);
}

TEST_F(DtFixture, RegionTimestampsAcrossDaylightSavingChange) {
    NUVDateTime* ts = newTs();
    NUVDateTime* later = newTs();
    NUVInterval* hour = newIv(NUV_DTYPE_INTERVAL_DS);
    // The arguments after the target are years, months, days, hours, minutes, seconds and
    // nanoseconds; the last one is the kind, 10 for day to second and 7 for year to month.
    ASSERT_EQ(LdiInterConstruct(NUVPGetLdiIntervalFromKpd(hour), 0, 0, 0, 1, 0, 0, 0, 0, 0, 10), 0);
    // Paris moves from +01:00 to +02:00 at 02:00 on 29 March 2026.
    ASSERT_EQ(construct(ts, 2026, 3, 29, 1, 30, 0, 0, "Europe/Paris"), 0);
    EXPECT_EQ(tsText(ts, "hh24:mi tzh:tzm tzr"), "01:30 +01:00 Europe/Paris");
    // The hour is added in elapsed time: 01:30 +01:00 is 00:30 UTC, an hour later is 01:30 UTC,
    // and that is 03:30 on the Paris clock after the change.
    ASSERT_EQ(LdiDateInterAdd(nullptr, nullptr, NUVPGetLdiDateTimeFromKpd(ts),
                              NUVPGetLdiIntervalFromKpd(hour), NUVPGetLdiDateTimeFromKpd(later)), 0);
    EXPECT_EQ(tsText(later, "yyyy-mm-dd hh24:mi tzh:tzm tzr"), "2026-03-29 03:30 +02:00 Europe/Paris");
    // A wall time in the gap moves forward by the gap.
    ASSERT_EQ(construct(later, 2026, 3, 29, 2, 30, 0, 0, "Europe/Paris"), 0);
    EXPECT_EQ(tsText(later, "hh24:mi tzh:tzm"), "03:30 +02:00");
    // The difference is an hour of elapsed time.
    NUVInterval* diff = newIv(NUV_DTYPE_INTERVAL_DS);
    ASSERT_EQ(NUVDateTimeSubtract(env, err, later, ts, diff), 0);
    // The wall clocks read 01:30 and 03:30, two hours apart, but the instants are 00:30 and 01:30
    // UTC.
    const sb4* f = fields(diff);
    EXPECT_EQ(f[0], 0); EXPECT_EQ(f[1], 1); EXPECT_EQ(f[2], 0);
    // Same instant, other zone: equal.
    ASSERT_EQ(construct(later, 2026, 3, 29, 0, 30, 0, 0, "UTC"), 0);
    sb4 r = 9;
    ASSERT_EQ(NUVDateTimeCompare(env, err, ts, later, &r), 0);
    EXPECT_EQ(r, 0);
    // A wall time that occurs twice (25 October 2026, 02:30) is taken first in summer time.
    ASSERT_EQ(construct(later, 2026, 10, 25, 2, 30, 0, 0, "Europe/Paris"), 0);
    EXPECT_EQ(tsText(later, "tzh:tzm"), "+02:00");
    // Source and target are the same descriptor here. 02:30 +02:00 is 00:30 UTC, so one hour later
    // the clock shows 02:30 again, now at +01:00.
    ASSERT_EQ(LdiDateInterAdd(nullptr, nullptr, later, hour, later), 0);
    EXPECT_EQ(tsText(later, "hh24:mi tzh:tzm"), "02:30 +01:00");
    // Summer time after the last transition listed in the file.
    ASSERT_EQ(construct(later, 2045, 7, 1, 12, 0, 0, 0, "Europe/Paris"), 0);
    EXPECT_EQ(tsText(later, "tzh:tzm"), "+02:00");
    NUVDescriptorFree(ts, NUV_DTYPE_TIMESTAMP_TZ);
    NUVDescriptorFree(later, NUV_DTYPE_TIMESTAMP_TZ);
    NUVDescriptorFree(hour, NUV_DTYPE_INTERVAL_DS);
    NUVDescriptorFree(diff, NUV_DTYPE_INTERVAL_DS);
}

TEST_F(DtFixture, TimestampFormattingThroughParsedFormat) {
    NUVDateTime* ts = newTs();
    ASSERT_EQ(construct(ts, 2001, 2, 3, 16, 5, 6, 123456789, "-03:30"), 0);
    ub1 area[80];
    ub4 plen = 0;
    const std::string fmt = "dd Mon yyyy hh12:mi:ss.ff am tzh:tzm";
    // The format is parsed once into area, which the output call then reads instead of the format
    // text.
    ASSERT_EQ(LdiParseForOutput(nullptr, nullptr, reinterpret_cast<const ntext*>(fmt.data()),
                                static_cast<ub4>(fmt.size()), area, 80, &plen), 0);
    char out[80];
    ub4 olen = 0;
    ASSERT_EQ(LdiDateToString(nullptr, nullptr, ts, 3, area, reinterpret_cast<ntext*>(out), 80, &olen,
                              0, NUVPGetLdiInternalFormat(env), NUVPGetTZI()), 0);
    // Precision 3 cuts the fraction to .123, and 16:05 appears as 04:05 pm.
    EXPECT_EQ(std::string(out, olen), "03 Feb 2001 04:05:06.123 pm -03:30");
    ub2 uout[80];
    std::u16string ufmt(fmt.begin(), fmt.end());
    // The U forms count lengths in 16-bit units, not bytes, for the format as well as for the
    // output.
    ASSERT_EQ(LdiParseForOutputU(nullptr, reinterpret_cast<const ub2*>(ufmt.data()),
                                 static_cast<ub4>(ufmt.size()), area, 80, &plen), 0);
    ASSERT_EQ(LdiDateToStringU(nullptr, ts, 0, area, uout, 80, &olen, 0, nullptr, nullptr), 0);
    // Surplus digits are cut, not rounded: 123456789 nanoseconds give .123456.
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(uout), olen), u"03 Feb 2001 04:05:06.123456 pm -03:30");
    // A null format of length 0 selects the default layout, whose output is checked below with two
    // fraction digits.
    ASSERT_EQ(LdiParseForOutput(nullptr, nullptr, nullptr, 0, area, 80, &plen), 0);
    ASSERT_EQ(LdiDateToString(nullptr, nullptr, ts, 2, area, reinterpret_cast<ntext*>(out), 80, &olen,
                              0, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(out, olen), "2001-02-03 16:05:06.12 -03:30");
    // Parsing itself refuses the format with 40026, so a bad one is noticed before a value is
    // written.
    std::string longFmt(79, 'y');
    EXPECT_EQ(LdiParseForOutput(nullptr, nullptr, reinterpret_cast<const ntext*>(longFmt.data()),
                                static_cast<ub4>(longFmt.size()), area, 80, &plen), 40026);
    EXPECT_EQ(LdiParseForOutput(nullptr, nullptr, reinterpret_cast<const ntext*>("qq"), 2, area, 80, &plen), 40026);
    NUVDescriptorFree(ts, NUV_DTYPE_TIMESTAMP_TZ);
}

TEST_F(DtFixture, YearToMonthDifferencesAndAdditions) {
    NUVDateTime* a = newTs();
    NUVDateTime* b = newTs();
    NUVInterval* ym = newIv(NUV_DTYPE_INTERVAL_YM);
    // Only whole months count, and years and months share one sign. From 15 January 2023 to 14
    // March 2024 is one day short of 14 months, so the result is 1 year 1 month. In the other
    // direction 14 full months give -1 and -2.
    struct { int y1, m1, d1, y2, m2, d2; sb4 years, months; } cases[] = {
        {2024, 3, 15, 2023, 1, 15, 1, 2},
        {2024, 3, 14, 2023, 1, 15, 1, 1},     // a part of a month does not count
        {2023, 1, 15, 2024, 3, 15, -1, -2},
        {2024, 1, 31, 2024, 1, 1, 0, 0},
    };
    for (auto& c : cases) {
        ASSERT_EQ(construct(a, c.y1, c.m1, c.d1, 0, 0, 0, 0, "+00:00"), 0);
        ASSERT_EQ(construct(b, c.y2, c.m2, c.d2, 0, 0, 0, 0, "+00:00"), 0);
        ASSERT_EQ(NUVDateTimeSubtract(env, err, a, b, ym), 0);
        EXPECT_EQ(fields(ym)[0], c.years);
        EXPECT_EQ(fields(ym)[1], c.months);
    }
    // 31 January plus a month falls on 29 February, the last day there is, and the zone is kept.
    // Going back a month needs no such change, as December has 31 days.
    ASSERT_EQ(construct(a, 2024, 1, 31, 10, 0, 0, 0, "+01:00"), 0);
    ASSERT_EQ(LdiInterConstruct(ym, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7), 0);
    ASSERT_EQ(LdiDateInterAdd(nullptr, nullptr, a, ym, b), 0);
    EXPECT_EQ(tsText(b, "yyyy-mm-dd hh24 tzh"), "2024-02-29 10 +01");
    ASSERT_EQ(LdiDateInterSubtract(nullptr, nullptr, a, ym, b), 0);
    EXPECT_EQ(tsText(b, "yyyy-mm-dd"), "2023-12-31");
    NUVDescriptorFree(a, NUV_DTYPE_TIMESTAMP_TZ);
    NUVDescriptorFree(b, NUV_DTYPE_TIMESTAMP_TZ);
    NUVDescriptorFree(ym, NUV_DTYPE_INTERVAL_YM);
}

TEST_F(DtFixture, IntervalsNormaliseCheckAndCompare) {
    NUVInterval* ds = newIv(NUV_DTYPE_INTERVAL_DS);
    void* r = NUVPGetLdiIntervalFromKpd(ds);
    // One day and minus one hour: 23 hours.
    ASSERT_EQ(LdiInterConstruct(r, 0, 0, 1, -1, 0, 0, 0, 0, 0, 10), 0);
    EXPECT_EQ(fields(ds)[0], 0);
    EXPECT_EQ(fields(ds)[1], 23);
    EXPECT_EQ(LdiInterCheck(r, 3, 10), 0);
    // The kind given to the check must be that of the record.
    EXPECT_NE(LdiInterCheck(r, 3, 7), 0);
    ASSERT_EQ(LdiInterConstruct(r, 0, 0, -1, 2, 3, 4, 5, 0, 0, 10), 0);
    // Minus one day plus 02:03:04.000000005 leaves -21:56:55.999999995. After normalising, all
    // nonzero fields carry the same sign.
    const sb4 want[5] = {0, -21, -56, -55, -999999995};
    EXPECT_EQ(std::memcmp(fields(ds), want, sizeof want), 0);
    // One billion days needs ten digits, one more than the leading field can hold.
    EXPECT_EQ(LdiInterConstruct(r, 0, 0, 1000000000, 0, 0, 0, 0, 0, 0, 10), 1878);
    EXPECT_EQ(LdiInterConstruct(r, 1, 0, 0, 0, 0, 0, 0, 0, 0, 7), 40027);   // kind of the descriptor
    // A record written with mixed signs fails the check.
    sb4 raw[6] = {1, -1, 0, 0, 0, 0};
    reinterpret_cast<ub1*>(raw)[20] = 10;
    EXPECT_EQ(LdiInterCheck(raw, 3, 10), 1878);

    NUVInterval* other = newIv(NUV_DTYPE_INTERVAL_DS);
    void* o = NUVPGetLdiIntervalFromKpd(other);
    ASSERT_EQ(LdiInterConstruct(r, 0, 0, 1, 2, 3, 4, 5, 0, 0, 10), 0);
    // 26 hours normalise to 1 day 2 hours, which makes both records equal.
    ASSERT_EQ(LdiInterConstruct(o, 0, 0, 0, 26, 3, 4, 5, 0, 0, 10), 0);
    sb4 cmp = 9;
    ASSERT_EQ(LdiInterCompare(r, o, &cmp), 0);
    EXPECT_EQ(cmp, 0);
    // The target is also an operand. Twice 1 day 2 hours is 2 days 4 hours.
    ASSERT_EQ(LdiInterInterAdd(r, o, r), 0);
    EXPECT_EQ(fields(ds)[0], 2);
    EXPECT_EQ(fields(ds)[1], 4);
    ASSERT_EQ(LdiInterCompare(r, o, &cmp), 0);
    EXPECT_EQ(cmp, 1);
    ASSERT_EQ(LdiInterCompare(o, r, &cmp), 0);
    EXPECT_EQ(cmp, -1);
    ASSERT_EQ(LdiInterInterSubtract(o, r, r), 0);   // -(1 02:03:04.000000005)
    EXPECT_EQ(fields(ds)[0], -1);
    EXPECT_EQ(fields(ds)[4], -5);
    NUVInterval* ym = newIv(NUV_DTYPE_INTERVAL_YM);
    // The two kinds cannot be mixed, since a month has no fixed number of days; adding, comparing
    // and copying each give 40027.
    EXPECT_EQ(LdiInterInterAdd(r, NUVPGetLdiIntervalFromKpd(ym), r), 40027);
    EXPECT_EQ(LdiInterCompare(r, NUVPGetLdiIntervalFromKpd(ym), &cmp), 40027);
    ASSERT_EQ(LdiInterCopy(o, r, 9, 9), 0);
    ASSERT_EQ(LdiInterCompare(r, o, &cmp), 0);
    EXPECT_EQ(cmp, 0);
    EXPECT_EQ(LdiInterCopy(o, NUVPGetLdiIntervalFromKpd(ym), 9, 9), 40027);
    NUVDescriptorFree(ds, NUV_DTYPE_INTERVAL_DS);
    NUVDescriptorFree(other, NUV_DTYPE_INTERVAL_DS);
    NUVDescriptorFree(ym, NUV_DTYPE_INTERVAL_YM);
}

TEST_F(DtFixture, IntervalTextRoundTrips) {
    NUVInterval* ds = newIv(NUV_DTYPE_INTERVAL_DS);
    NUVInterval* ym = newIv(NUV_DTYPE_INTERVAL_YM);
    // lf and fs are the digits of the leading field and of the fraction. Zero selects the
    // defaults, two and six, and a leading width that is too small does not cut the value: -10
    // with width 1 stays -10. Spaces around the input are ignored.
    struct { ub1 kind; const char* in; ub1 lf, fs; const char* out; } cases[] = {
        {10, "1 02:03:04.5", 0, 0, "+01 02:03:04.500000"},
        {10, "-0 00:00:01", 3, 2, "-000 00:00:01.00"},
        {10, " +123456789 23:59:59.999999999 ", 9, 9, "+123456789 23:59:59.999999999"},
        {7, "2-11", 0, 0, "+02-11"},
        {7, "-10-0", 1, 0, "-10-00"},
    };
    for (auto& c : cases) {
        void* r = NUVPGetLdiIntervalFromKpd(c.kind == 10 ? ds : ym);
        ASSERT_EQ(LdiInterFromString(nullptr, nullptr, reinterpret_cast<const ntext*>(c.in),
                                     static_cast<ub4>(std::strlen(c.in)), 1, c.kind, r), 0) << c.in;
        char out[256];
        ub4 len = 0;
        ASSERT_EQ(LdiInterToString(nullptr, nullptr, r, c.lf, c.fs, reinterpret_cast<ntext*>(out), 255, &len), 0);
        EXPECT_EQ(std::string(out, len), c.out);
        ub2 uout[256];
        ASSERT_EQ(LdiInterToStringU(nullptr, r, c.lf, c.fs, uout, 255, &len), 0);
        std::string back;
        // The text is plain ASCII, so narrowing each unit loses nothing.
        for (ub4 i = 0; i < len; ++i) back += static_cast<char>(uout[i]);
        // Reads the wide text back into the same record. After the last case ym therefore holds
        // minus ten years, which the NUVIntervalToText checks below rely on.
        ASSERT_EQ(LdiInterFromStringU(nullptr, uout, len, 1, c.kind, r), 0);
        EXPECT_EQ(back, c.out);
    }
    void* r = NUVPGetLdiIntervalFromKpd(ds);
    EXPECT_EQ(LdiInterFromString(nullptr, nullptr, reinterpret_cast<const ntext*>("1 24:00:00"), 10, 1, 10, r), 1850);
    EXPECT_EQ(LdiInterFromString(nullptr, nullptr, reinterpret_cast<const ntext*>("1-2"), 3, 1, 10, r), 40017);
    // The text would suit a year-to-month interval, but r belongs to a day-to-second descriptor.
    EXPECT_EQ(LdiInterFromString(nullptr, nullptr, reinterpret_cast<const ntext*>("1-2"), 3, 1, 7, r), 40027);
    char buf[500];
    ub4 len = 0;
    ASSERT_EQ(NUVIntervalToText(env, err, ym, 0, 0, reinterpret_cast<ntext*>(buf), 500, &len), 0);
    EXPECT_EQ(std::string(buf, len), "-10-00");
    // "-10-00" needs six characters, so a buffer of three is an error instead of a shortened text.
    EXPECT_EQ(NUVIntervalToText(env, err, ym, 0, 0, reinterpret_cast<ntext*>(buf), 3, &len), -1);
    NUVDescriptorFree(ds, NUV_DTYPE_INTERVAL_DS);
    NUVDescriptorFree(ym, NUV_DTYPE_INTERVAL_YM);
}

TEST_F(DtFixture, IntervalTimesNumberIsExact) {
    NUVInterval* ds = newIv(NUV_DTYPE_INTERVAL_DS);
    NUVInterval* ym = newIv(NUV_DTYPE_INTERVAL_YM);
    void* d = NUVPGetLdiIntervalFromKpd(ds);
    void* y = NUVPGetLdiIntervalFromKpd(ym);
    // Builds a number from its encoded bytes: byte 0 is their count and unused bytes stay zero. In
    // the positive values below each base-100 digit is stored plus one, so 1.5 has the digits 1
    // and 50, stored as 2 and 51.
    auto num = [](std::initializer_list<ub1> b) {
        NUVNumber n{};
        n.bytes[0] = static_cast<ub1>(b.size());
        std::size_t i = 1;
        for (ub1 v : b) n.bytes[i++] = v;
        return n;
    };
    const NUVNumber oneHalf = num({0xC1, 2, 51});      // 1.5
    const NUVNumber half = num({0xC0, 51});            // 0.5
    const NUVNumber minusTwo = num({0x3E, 99, 0x66});  // -2
    const NUVNumber three = num({0xC1, 4});            // 3
    const NUVNumber zero = num({0x80});
    const NUVNumber inf = num({0xFF, 0x65});
    ASSERT_EQ(LdiInterConstruct(d, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10), 0);   // 1 day 1 s
    // The steps up to the division by a half form a chain, each overwriting d for the next. In
    // seconds the first is 86401 * 1.5 = 129601.5, so the half second has to appear in the
    // nanosecond field.
    ASSERT_EQ(LdiInterMultiply(d, &oneHalf, 0, d), 0);                 // 1 12:00:01.5
    const sb4 w1[5] = {1, 12, 0, 1, 500000000};
    EXPECT_EQ(std::memcmp(fields(ds), w1, sizeof w1), 0);
    ASSERT_EQ(LdiInterMultiply(d, &minusTwo, 0, d), 0);                // -3 00:00:03
    const sb4 w2[5] = {-3, 0, 0, -3, 0};
    EXPECT_EQ(std::memcmp(fields(ds), w2, sizeof w2), 0);
    ASSERT_EQ(LdiInterDivide(d, &three, 0, d), 0);                     // -1 00:00:01
    const sb4 w3[5] = {-1, 0, 0, -1, 0};
    EXPECT_EQ(std::memcmp(fields(ds), w3, sizeof w3), 0);
    ASSERT_EQ(LdiInterDivide(d, &half, 0, d), 0);
    // Dividing by a half doubles minus one day and one second, so the day field becomes -2.
    EXPECT_EQ(fields(ds)[0], -2);
    // Division by zero has a code of its own, while an infinite factor counts as an interval out
    // of range.
    EXPECT_EQ(LdiInterDivide(d, &zero, 0, d), 40025);
    EXPECT_EQ(LdiInterMultiply(d, &inf, 0, d), 1878);
    ASSERT_EQ(LdiInterConstruct(y, 1, 7, 0, 0, 0, 0, 0, 0, 0, 7), 0);   // 19 months
    ASSERT_EQ(LdiInterMultiply(y, &half, 0, y), 0);                    // 9.5 -> 10 (half away from zero)
    EXPECT_EQ(fields(ym)[0], 0);
    // Ten months stay below a year, so the year field is 0.
    EXPECT_EQ(fields(ym)[1], 10);
    ASSERT_EQ(LdiInterDivide(y, &three, 0, y), 0);                     // 3.33 -> 3
    EXPECT_EQ(fields(ym)[1], 3);
    NUVDescriptorFree(ds, NUV_DTYPE_INTERVAL_DS);
    NUVDescriptorFree(ym, NUV_DTYPE_INTERVAL_YM);
}

}  // namespace
