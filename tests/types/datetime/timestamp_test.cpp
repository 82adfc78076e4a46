// Timestamp: zones by offset and by region, fields, text, copies,
// arithmetic and comparisons.
#include "fixture.h"

#include <nuv/nuv.h>

namespace dtest {
namespace {

using TimestampTest = EnvFixture;

void expectZone(const Timestamp& t, int h, int m) {
    int zh = 99, zm = 99;
    t.getTimeZoneOffset(zh, zm);
    EXPECT_EQ(zh, h);
    EXPECT_EQ(zm, m);
}

TEST_F(TimestampTest, ZoneTextTableRowByRow) {
    struct { int h, m; int wantH, wantM; const char* text; } rows[] = {
        {5, 30, 5, 30, "+05:30"},     // "05:30": no sign
        {-5, 30, -5, -30, "-05:30"},  // the minute's sign is ignored
        {-5, -30, -5, -30, "-05:30"},
        {0, -30, 0, -30, "-00:30"},
        {0, 0, 0, 0, "+00:00"},
        {0, 30, 0, 30, "+00:30"},
        {14, 0, 14, 0, "+14:00"},
    };
    for (Environment* e : {env, uenv}) {
        for (auto& r : rows) {
            Timestamp t(e, 2020, 6, 7, 8, 9, 10, 0, r.h, r.m);
            expectZone(t, r.wantH, r.wantM);
            EXPECT_EQ(t.toText("tzh:tzm", 0, ""), r.text);
            // setTimeZoneOffset builds the same text and keeps the fields.
            Timestamp s(e, 2020, 6, 7, 8, 9, 10, 0, "+01:00");
            s.setTimeZoneOffset(r.h, r.m);
            expectZone(s, r.wantH, r.wantM);
            EXPECT_EQ(s.toText("yyyy-mm-dd hh24:mi:ss", 0, ""), "2020-06-07 08:09:10");
        }
    }
    // A positive hour with a negative minute is refused before anything is
    // made, also without an environment.
    EXPECT_EQ(errorOf([&] { Timestamp t(env, 2020, 1, 1, 0, 0, 0, 0, 5, -30); }), 1857);
    EXPECT_EQ(errorOf([&] { Timestamp t(nullptr, 2020, 1, 1, 0, 0, 0, 0, 5, -30); }), 1857);
    EXPECT_EQ(errorOf([&] { Timestamp t(nullptr, 2020, 1, 1, 0, 0, 0, 0, 5, 30); }), 32143);
    EXPECT_EQ(errorOf([&] { Timestamp t(nullptr, 2020, 1, 1, 0, 0, 0, 0, std::string("+01:00")); }), 32143);
    EXPECT_EQ(errorOf([&] { Timestamp t(nullptr, 2020, 1, 1, 0, 0, 0, 0, u("+01:00")); }), 32143);
    Timestamp t(env, 2020, 1, 1, 0, 0, 0, 0, "+01:00");
    EXPECT_EQ(errorOf([&] { t.setTimeZoneOffset(3, -15); }), 1857);
    // The client's own checks: a zone it does not know, a day out of range.
    EXPECT_EQ(errorOf([&] { Timestamp x(env, 2020, 1, 1, 0, 0, 0, 0, "+25:00"); }), 1857);
    EXPECT_EQ(errorOf([&] { Timestamp x(env, 2021, 2, 29, 0, 0, 0, 0, "+01:00"); }), 1847);
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_TIMESTAMP_TZ), 1u);   // t only
}

TEST_F(TimestampTest, RegionZonesAcrossDaylightSavingChange) {
    // Paris changes from +01:00 to +02:00 at 02:00 local time on 29 March 2026.
    Timestamp before(env, 2026, 3, 29, 1, 30, 0, 0, "Europe/Paris");
    expectZone(before, 1, 0);
    IntervalDS hour(env, 0, 1, 0, 0, 0);
    Timestamp after = before.intervalAdd(hour);
    EXPECT_EQ(after.toText("yyyy-mm-dd hh24:mi tzh:tzm tzr", 0, ""), "2026-03-29 03:30 +02:00 Europe/Paris");
    expectZone(after, 2, 0);
    IntervalDS elapsed = after.subDS(before);
    EXPECT_EQ(elapsed.getDay(), 0);
    EXPECT_EQ(elapsed.getHour(), 1);
    EXPECT_EQ(elapsed.getMinute(), 0);
    EXPECT_TRUE(after.intervalSub(hour) == before);
    // The same instants by fixed offsets and in another region.
    EXPECT_TRUE(before == Timestamp(env, 2026, 3, 29, 0, 30, 0, 0, "UTC"));
    EXPECT_TRUE(after == Timestamp(uenv, 2026, 3, 28, 21, 30, 0, 0, u("America/New_York")));
    // Back in October: 02:30 occurs twice and is taken in summer time first.
    Timestamp twice(env, 2026, 10, 25, 2, 30, 0, 0, "Europe/Paris");
    expectZone(twice, 2, 0);
    Timestamp later = twice.intervalAdd(hour);
    EXPECT_EQ(later.toText("hh24:mi tzh:tzm", 0, ""), "02:30 +01:00");
    EXPECT_TRUE(later > twice);
    // setDate keeps the region: the same wall time in winter has the other offset.
    Timestamp moved(after);
    moved.setDate(2026, 1, 15);
    EXPECT_EQ(moved.toText("yyyy-mm-dd hh24:mi tzh:tzm tzr", 0, ""), "2026-01-15 03:30 +01:00 Europe/Paris");
    moved.setTime(23, 59, 58, 5);
    // The zone name travels as UTF-16 text in a UTF-16 environment.
    Timestamp wide(uenv, 2026, 7, 1, 12, 0, 0, 0, u("Europe/Paris"));
    wide.setDate(2026, 12, 1);
    EXPECT_EQ(wide.toText(u("yyyy-mm-dd hh24 tzh:tzm tzr"), 0, UString()), u("2026-12-01 12 +01:00 Europe/Paris"));
    EXPECT_EQ(moved.toText("yyyy-mm-dd hh24:mi:ss.ff9 tzr", 0, ""), "2026-01-15 23:59:58.000000005 Europe/Paris");
}

TEST_F(TimestampTest, FieldsAndInPlaceChanges) {
    Timestamp t(env, 1999, 12, 31, 23, 59, 59, 999000000, 5, 30);
    int y;
    unsigned mo, d, h, mi, s, fs;
    t.getDate(y, mo, d);
    t.getTime(h, mi, s, fs);
    EXPECT_EQ(y, 1999);
    EXPECT_EQ(mo, 12u);
    EXPECT_EQ(d, 31u);
    EXPECT_EQ(h, 23u);
    EXPECT_EQ(mi, 59u);
    EXPECT_EQ(s, 59u);
    EXPECT_EQ(fs, 999000000u);
    t.setDate(2000, 2, 29);
    t.getTime(h, mi, s, fs);
    EXPECT_EQ(h, 23u);
    EXPECT_EQ(fs, 999000000u);
    expectZone(t, 5, 30);
    t.setTime(1, 2, 3, 4);
    t.getDate(y, mo, d);
    EXPECT_EQ(y, 2000);
    EXPECT_EQ(mo, 2u);
    EXPECT_EQ(d, 29u);
    expectZone(t, 5, 30);
    // A failed rebuild keeps the value and frees its temporary descriptor.
    EXPECT_EQ(errorOf([&] { t.setDate(2001, 2, 29); }), 1847);
    t.getDate(y, mo, d);
    EXPECT_EQ(y, 2000);
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_TIMESTAMP_TZ), 1u);
}

// Fields too wide for the client's record are refused with the client's
// numbers, in the constructor and in setDate and setTime, never wrapped
// round to a valid value; the value is left as it was.
TEST_F(TimestampTest, FieldsOutOfRangeAreRefusedNotWrapped) {
    struct { int year; unsigned month, day, hour, minute, second; int number; } rows[] = {
        {70000, 1, 1, 0, 0, 0, 1841}, {-70000, 1, 1, 0, 0, 0, 1841}, {2024, 257, 1, 0, 0, 0, 1843},
        {2024, 1, 257, 0, 0, 0, 1847}, {2024, 1, 1, 261, 0, 0, 1850}, {2024, 1, 1, 0, 316, 0, 1851},
        {2024, 1, 1, 0, 0, 4294967295u, 1852},
    };
    Timestamp t(env, 2020, 6, 7, 8, 9, 10, 0, "+01:00");
    for (auto& r : rows) {
        EXPECT_EQ(errorOf([&] { Timestamp x(env, r.year, r.month, r.day, r.hour, r.minute, r.second, 0, 1, 0); }),
                  r.number) << r.year << " " << r.month << " " << r.day << " " << r.hour;
        const bool dateField = r.hour == 0 && r.minute == 0 && r.second == 0;
        EXPECT_EQ(errorOf([&] {
                      if (dateField) t.setDate(r.year, r.month, r.day);
                      else t.setTime(r.hour, r.minute, r.second, 0);
                  }),
                  r.number);
    }
    EXPECT_EQ(t.toText("yyyy-mm-dd hh24:mi:ss tzh:tzm", 0, ""), "2020-06-07 08:09:10 +01:00");
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_TIMESTAMP_TZ), 1u);
}

TEST_F(TimestampTest, TextRoundTrips) {
    Timestamp t;
    t.fromText("1000-01-01 11:12:13.14+02:00", "yyyy-mm-dd hh:mi:ss.ff:tzh:tzm", "", env);
    EXPECT_EQ(t.toText("yyyy-mm-dd hh24:mi:ss.ff tzh:tzm", 2, ""), "1000-01-01 11:12:13.14 +02:00");
    EXPECT_EQ(t.toText("", 3, ""), "1000-01-01 11:12:13.140 +02:00");
    EXPECT_EQ(t.toText("Dy dd Month yyyy hh12:mi am", 0, "NLS_LANGUAGE=AMERICAN"), "Wed 01 January   1000 11:12 am");
    struct { const char* fmt; const char* text; } cases[] = {
        {"dd Mon yyyy hh12:mi:ss.ff3 pm tzr", "07 Aug 2024 09:15:00.250 pm Asia/Kolkata"},
        {"fmdd month yyyy fmhh24:mi:ss tzh:tzm", "7 august 2024 21:15:00 -03:00"},
        {"fmdd mm yyyy hh24:mi:ss tzh:tzm", "7 8 2024 21:15:0 -3:0"},
        {"yyyy-mm-dd\"T\"hh24:mi:ss.ff6tzh:tzm", "2024-08-07T21:15:00.000001+00:00"},
    };
    for (auto& c : cases) {
        Timestamp a;
        a.fromText(c.text, c.fmt, "", env);
        EXPECT_EQ(a.toText(c.fmt, 0, ""), c.text);
        Timestamp w;
        w.fromText(u(c.text), u(c.fmt), UString(), uenv);
        EXPECT_EQ(w.toText(u(c.fmt), 0, UString()), u(c.text));
        EXPECT_TRUE(a == w);
    }
    // The narrow fixed text of out values parses in a UTF-16 environment too.
    Timestamp w;
    w.fromText("1000-01-01 11:12:13.14+02:00", "yyyy-mm-dd hh:mi:ss.ff:tzh:tzm", "", uenv);
    EXPECT_TRUE(w == t);
    EXPECT_LE(t.toText(std::string(40, ' ') + "yyyy-mm-dd", 0, "").size(), 80u);
    // A precision above 9 means 9, however large.
    for (unsigned prec : {10u, 256u, 258u, 4294967295u})
        EXPECT_EQ(t.toText("ff", prec, ""), "140000000") << prec;
    EXPECT_EQ(w.toText(u("ff"), 258, UString()), u("140000000"));
}

TEST_F(TimestampTest, FailedParsesAndNullValues) {
    Timestamp t(env, 2020, 1, 1, 0, 0, 0, 0, "+01:00");
    EXPECT_EQ(errorOf([&] { t.fromText("2020-13-01", "yyyy-mm-dd", "", nullptr); }), 1843);
    EXPECT_TRUE(t.isNull());
    Timestamp n;
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    EXPECT_EQ(errorOf([&] { n.fromText("2020-01-01", "yyyy-mm-dd", "", nullptr); }), 32151);
    nuvtest_journal_enable(0);
    EXPECT_EQ(nuvtest_journal_calls("NUVDescriptorAlloc"), 0u);
    EXPECT_EQ(nuvtest_journal_calls("NUVDateTimeFromText"), 0u);
    EXPECT_EQ(errorOf([&] { n.fromText("x", std::string(256, 'y'), "", env); }), 40026);
    int h, m;
    unsigned a, b, c, d;
    int y;
    EXPECT_EQ(errorOf([&] { n.getTimeZoneOffset(h, m); }), 32150);
    EXPECT_EQ(errorOf([&] { n.getDate(y, a, b); }), 32150);
    EXPECT_EQ(errorOf([&] { n.getTime(a, b, c, d); }), 32150);
    EXPECT_EQ(errorOf([&] { n.setDate(2020, 1, 1); }), 32150);
    EXPECT_EQ(errorOf([&] { n.setTime(1, 1, 1, 1); }), 32150);
    EXPECT_EQ(errorOf([&] { n.setTimeZoneOffset(1, 0); }), 32150);
    EXPECT_EQ(errorOf([&] { n.toText("yyyy", 0, ""); }), 32150);
    Timestamp v(env, 2020, 1, 1, 0, 0, 0, 0, "+01:00");
    EXPECT_EQ(errorOf([&] { (void)(v == n); }), 32150);
    EXPECT_EQ(errorOf([&] { (void)(n != v); }), 32150);
    EXPECT_EQ(errorOf([&] { v.subDS(n); }), 32150);
    EXPECT_EQ(errorOf([&] { n.subYM(v); }), 32150);
    EXPECT_EQ(errorOf([&] { v.intervalAdd(IntervalDS()); }), 32144);
    EXPECT_EQ(errorOf([&] { v.intervalSub(IntervalYM()); }), 32144);
    EXPECT_EQ(errorOf([&] { n.intervalAdd(IntervalDS(env, 1, 0, 0, 0, 0)); }), 32150);
    // A bad format text from the core formatter is thrown as its number.
    EXPECT_EQ(errorOf([&] { v.toText("yyyy-qq", 0, ""); }), 40026);
}

TEST_F(TimestampTest, CopiesAndAssignments) {
    Timestamp a(env, 2020, 1, 2, 3, 4, 5, 6, "-07:00");
    Timestamp n;
    Timestamp copyOfNull(n);
    EXPECT_TRUE(copyOfNull.isNull());
    Timestamp b(a);
    EXPECT_TRUE(b == a);
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_TIMESTAMP_TZ), 2u);
    b = n;   // frees b's descriptor
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_TIMESTAMP_TZ), 1u);
    b = a;
    EXPECT_TRUE(b == a);
    Timestamp c(uenv, 2021, 1, 1, 0, 0, 0, 0, "+00:00");
    c = a;   // keeps its own environment and descriptor
    EXPECT_EQ(c.toText(u("yyyy tzh:tzm"), 0, UString()), u("2020 -07:00"));
    c = c;
    EXPECT_TRUE(c == a);
    nuvtest_fault_next("LdiDateCopy", 1801, 0);
    EXPECT_EQ(errorOf([&] { Timestamp d(a); }), 1801);
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_TIMESTAMP_TZ), 3u);
    a.setNull();
    EXPECT_TRUE(a.isNull());
    a.setNull();
}

TEST_F(TimestampTest, DifferencesAndComparisons) {
    Timestamp a(env, 2024, 3, 15, 12, 0, 0, 0, "+01:00");
    Timestamp b(env, 2023, 1, 15, 12, 0, 0, 500, "+01:00");
    IntervalYM ym = a.subYM(b);
    EXPECT_EQ(ym.getYear(), 1);
    EXPECT_EQ(ym.getMonth(), 1);   // a part of a month does not count
    IntervalYM back = b.subYM(a);
    EXPECT_EQ(back.getYear(), -1);
    EXPECT_EQ(back.getMonth(), -1);
    IntervalDS ds = a.subDS(b);
    EXPECT_EQ(ds.getDay(), 424);
    EXPECT_EQ(ds.getHour(), 23);
    EXPECT_EQ(ds.getFracSec(), 999999500);
    EXPECT_TRUE(b.intervalAdd(ds) == a);
    Timestamp c = a.intervalAdd(IntervalYM(env, 0, 11));
    EXPECT_EQ(c.toText("yyyy-mm-dd", 0, ""), "2025-02-15");
    Timestamp eom(env, 2024, 1, 31, 0, 0, 0, 0, "+00:00");
    EXPECT_EQ(eom.intervalAdd(IntervalYM(env, 0, 1)).toText("yyyy-mm-dd", 0, ""), "2024-02-29");
    EXPECT_EQ(eom.intervalSub(IntervalYM(env, 1, 2)).toText("yyyy-mm-dd", 0, ""), "2022-11-30");
    EXPECT_TRUE(a > b);
    EXPECT_TRUE(a >= b);
    EXPECT_TRUE(b < a);
    EXPECT_TRUE(b <= a);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(a >= a);
}

}  // namespace
}  // namespace dtest
