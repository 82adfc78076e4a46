// Date: field checks, text, arithmetic, day differences and comparisons.
#include "fixture.h"

#include <chrono>

namespace dtest {
namespace {

using DateTest = EnvFixture;

// The members stand in the order of Date's constructor arguments, so a braced list reads as a
// date. The year is signed because years before 1 are negative.
struct Fields {
    int y;
    unsigned mo, d, h, mi, s;
};

Fields fieldsOf(const Date& d) {
    Fields f{};
    d.getDate(f.y, f.mo, f.d, f.h, f.mi, f.s);
    return f;
}

void expectFields(const Date& d, Fields w) {
    Fields f = fieldsOf(d);
    EXPECT_EQ(f.y, w.y);
    EXPECT_EQ(f.mo, w.mo);
    EXPECT_EQ(f.d, w.d);
    EXPECT_EQ(f.h, w.h);
    EXPECT_EQ(f.mi, w.mi);
    EXPECT_EQ(f.s, w.s);
}

TEST_F(DateTest, FieldsAreCheckedInOrder) {
    // Rows with several bad fields show which test comes first: month 13, day 40 and hour 25
    // together give 1843 for the month, and with the month mended 1847 for the day. Years run from
    // -4713 to 9999 without 0. The day is tested against 31 and not against its month, so 31
    // February 2023 passes.
    struct { Fields f; int error; } cases[] = {
        {{0, 1, 1, 0, 0, 0}, 1841},      {{-4714, 1, 1, 0, 0, 0}, 1841},
        {{10000, 1, 1, 0, 0, 0}, 1841},  {{2024, 13, 40, 25, 0, 0}, 1843},
        {{2024, 0, 1, 0, 0, 0}, 1843},   {{2024, 1, 40, 25, 0, 0}, 1847},
        {{2024, 1, 0, 0, 0, 0}, 1847},   {{2024, 1, 1, 25, 60, 0}, 1850},
        {{2024, 1, 1, 23, 60, 60}, 1851}, {{2024, 1, 1, 23, 59, 60}, 1852},
        {{2023, 2, 31, 0, 0, 0}, 0},     {{-4713, 1, 1, 0, 0, 0}, 0},
        {{9999, 12, 31, 23, 59, 59}, 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(errorOf([&] { Date d(env, c.f.y, c.f.mo, c.f.d, c.f.h, c.f.mi, c.f.s); }), c.error)
            << c.f.y << "-" << c.f.mo << "-" << c.f.d;
    }
    // The fields are valid here, so 32143 can only come from the null environment.
    EXPECT_EQ(errorOf([&] { Date d(nullptr, 2024, 1, 1, 0, 0, 0); }), 32143);
}

TEST_F(DateTest, FailedSetDateKeepsWhatWasStored) {
    Date d(env, 2020, 5, 6, 7, 8, 9);
    // Year and month are stored before day 40 is refused, so the date becomes 2021-07 with the old
    // day 6 and the old time 07:08:09.
    EXPECT_EQ(errorOf([&] { d.setDate(2021, 7, 40, 1, 1, 1); }), 1847);
    EXPECT_FALSE(d.isNull());
    expectFields(d, {2021, 7, 6, 7, 8, 9});
    // The time is stored only once every test passed.
    EXPECT_EQ(errorOf([&] { d.setDate(2022, 8, 9, 10, 11, 60); }), 1852);
    expectFields(d, {2022, 8, 9, 7, 8, 9});
    // A null date with an environment takes a value; a failure leaves it null.
    d.setNull();
    EXPECT_EQ(errorOf([&] { d.setDate(2023, 13, 1, 0, 0, 0); }), 1843);
    EXPECT_TRUE(d.isNull());
    d.setDate(2023, 12, 1, 0, 0, 0);
    EXPECT_FALSE(d.isNull());
    // A default-made Date has no environment, so setDate refuses it with 32146, while d above kept
    // its environment through setNull.
    Date none;
    EXPECT_EQ(errorOf([&] { none.setDate(2023, 12, 1, 0, 0, 0); }), 32146);
}

TEST_F(DateTest, NullDateRefusesItsOperations) {
    Date d;
    EXPECT_TRUE(d.isNull());
    int y;
    unsigned m, dd, h, mi, s;
    EXPECT_EQ(errorOf([&] { d.getDate(y, m, dd, h, mi, s); }), 32146);
    EXPECT_EQ(errorOf([&] { d.toText("yyyy", ""); }), 32146);
    EXPECT_EQ(errorOf([&] { d.addDays(1); }), 32146);
    EXPECT_EQ(errorOf([&] { d.addMonths(1); }), 32146);
    EXPECT_EQ(errorOf([&] { d.lastDay(); }), 32146);
    EXPECT_EQ(errorOf([&] { d.nextDay("monday"); }), 32146);
    EXPECT_EQ(errorOf([&] { d.toZone("+01:00", "UTC"); }), 32146);
    // The null date is the argument this time; it is refused with the same number as a null
    // object.
    EXPECT_EQ(errorOf([&] { Date(env, 2020, 1, 1, 0, 0, 0).daysBetween(d); }), 32146);
    // Reading text into a null date is allowed as such; what is missing is an environment, from
    // the date or from the argument, and that has its own number, 32147.
    EXPECT_EQ(errorOf([&] { d.fromText("2020-01-01", "yyyy-mm-dd", "", nullptr); }), 32147);
    EXPECT_EQ(errorOf([&] { Date::getSystemDate(nullptr); }), 32143);
    Date now = Date::getSystemDate(env);
    EXPECT_FALSE(now.isNull());
    // Copies carry the null flag and the environment.
    Date copy(now);
    EXPECT_TRUE(copy == now);
    copy = d;
    EXPECT_TRUE(copy.isNull());
}

TEST_F(DateTest, TextRoundTripsUnderFormats) {
    // Each row is written and read back. The empty format gives the same text as the first row's.
    // DAY and MONTH are padded to nine characters, so FRIDAY is followed by three blanks and the
    // format's own one; fm drops the padding. Hour 0 is 12 AM on the twelve-hour clock.
    struct { Fields f; const char* fmt; const char* text; } cases[] = {
        {{2024, 2, 29, 13, 5, 9}, "yyyy-mm-dd hh24:mi:ss", "2024-02-29 13:05:09"},
        {{2024, 2, 29, 13, 5, 9}, "", "2024-02-29 13:05:09"},
        {{2024, 2, 29, 13, 5, 9}, "dd Mon yyyy hh12:mi:ss pm", "29 Feb 2024 01:05:09 pm"},
        {{2024, 2, 29, 0, 5, 9}, "yyyy-mm-dd hh:mi:ss AM", "2024-02-29 12:05:09 AM"},
        {{1999, 12, 31, 23, 59, 59}, "DAY DD MONTH YYYY HH24:MI:SS", "FRIDAY    31 DECEMBER  1999 23:59:59"},
        {{1999, 12, 31, 23, 59, 59}, "fmDay dd Month yyyy hh24:mi:ss", "Friday 31 December 1999 23:59:59"},
        {{-44, 3, 15, 12, 0, 0}, "yyyy/mm/dd hh24:mi:ss", "-0044/03/15 12:00:00"},
    };
    for (auto& c : cases) {
        Date d(env, c.f.y, c.f.mo, c.f.d, c.f.h, c.f.mi, c.f.s);
        EXPECT_EQ(d.toText(c.fmt, ""), c.text);
        Date back;
        back.fromText(c.text, c.fmt, "", env);
        EXPECT_TRUE(back == d) << c.fmt;
        // The same through UTF-16 text in a UTF-16 environment.
        Date w(uenv, c.f.y, c.f.mo, c.f.d, c.f.h, c.f.mi, c.f.s);
        EXPECT_EQ(w.toText(u(c.fmt), UString()), u(c.text));
        Date wback;
        wback.fromText(u(c.text), u(c.fmt), u("NLS_DATE_LANGUAGE=AMERICAN"), uenv);
        EXPECT_TRUE(wback == w) << c.fmt;
    }
    Date d;
    // Text is stricter than the constructor: 30 February is refused with 1847, as the day is
    // tested against its month. Text that does not fit the format gives 40017, and d stays null
    // after both.
    EXPECT_EQ(errorOf([&] { d.fromText("2024-02-30", "yyyy-mm-dd", "", env); }), 1847);
    EXPECT_EQ(errorOf([&] { d.fromText("30.02.2024", "yyyy-mm-dd", "", env); }), 40017);
    EXPECT_TRUE(d.isNull());
}

TEST_F(DateTest, OverLongFormatAndNlsTextsAreRefused) {
    Date d(env, 2024, 1, 2, 3, 4, 5);
    // 256 bytes would reach the client as a length of 0.
    const std::string longFmt = std::string(250, ' ') + "yyyy-mm-dd";
    const std::string longNls = "NLS_DATE_LANGUAGE=" + std::string(250, 'A');
    EXPECT_EQ(errorOf([&] { d.toText(longFmt, ""); }), 40026);
    EXPECT_EQ(errorOf([&] { d.toText("yyyy", longNls); }), 22064);
    EXPECT_EQ(errorOf([&] { d.fromText("2024", longFmt, "", env); }), 40026);
    EXPECT_EQ(errorOf([&] { d.fromText("2024", "yyyy", longNls, env); }), 22064);
    Date w(uenv, 2024, 1, 2, 3, 4, 5);
    // The limit counts bytes, not characters: 128 UTF-16 units are 256 bytes, one more than is
    // allowed.
    EXPECT_EQ(errorOf([&] { w.toText(u(std::string(128, 'y')), UString()); }), 40026);
    EXPECT_EQ(errorOf([&] { w.toText(u("yyyy"), u(longNls)); }), 22064);
    // At the limit the texts pass.
    EXPECT_EQ(d.toText(std::string(245, ' ') + "yyyy-mm-dd", "NLS_DATE_LANGUAGE=" + std::string(237, 'A')),
              std::string(245, ' ') + "2024-01-02");
}

TEST_F(DateTest, MonthArithmeticAtMonthEndsAndLeapDays) {
    // A day missing from the target month falls back to that month's last day, as 31 January does
    // to 29 February. A last day also moves forward to a last day: 30 April gives 31 May, but 29
    // April gives 29 May.
    struct { Fields from; int months; Fields to; } cases[] = {
        {{2024, 1, 31, 10, 0, 0}, 1, {2024, 2, 29, 10, 0, 0}},
        {{2023, 1, 31, 0, 0, 0}, 1, {2023, 2, 28, 0, 0, 0}},
        {{2024, 2, 29, 0, 0, 0}, 12, {2025, 2, 28, 0, 0, 0}},
        {{2023, 2, 28, 0, 0, 0}, 12, {2024, 2, 29, 0, 0, 0}},   // the last day stays the last
        {{2024, 4, 30, 0, 0, 0}, 1, {2024, 5, 31, 0, 0, 0}},
        {{2024, 4, 29, 0, 0, 0}, 1, {2024, 5, 29, 0, 0, 0}},
        {{2024, 3, 31, 0, 0, 0}, -1, {2024, 2, 29, 0, 0, 0}},
        {{1900, 1, 31, 0, 0, 0}, 1, {1900, 2, 28, 0, 0, 0}},     // not a leap year
        {{2000, 1, 31, 0, 0, 0}, 1, {2000, 2, 29, 0, 0, 0}},     // a leap year
        {{1, 1, 15, 0, 0, 0}, -1, {-1, 12, 15, 0, 0, 0}},        // no year 0
    };
    for (auto& c : cases) {
        Date d(env, c.from.y, c.from.mo, c.from.d, c.from.h, c.from.mi, c.from.s);
        expectFields(d.addMonths(c.months), c.to);
    }
    Date d(env, 2024, 2, 28, 22, 0, 0);
    expectFields(d.addDays(1), {2024, 2, 29, 22, 0, 0});
    expectFields(d.addDays(2), {2024, 3, 1, 22, 0, 0});
    // No 29 February lies between the two dates, so 365 days back is the same day of 2023.
    expectFields(d.addDays(-365), {2023, 2, 28, 22, 0, 0});
    expectFields(d.lastDay(), {2024, 2, 29, 22, 0, 0});
    // nextDay looks strictly after the date, so asking a Wednesday for Wednesday gives the one a
    // week later, 6 March. The time of day is kept.
    expectFields(d.nextDay("Wednesday"), {2024, 3, 6, 22, 0, 0});   // 28 February 2024 is a Wednesday
    expectFields(Date(uenv, 2024, 2, 28, 22, 0, 0).nextDay(u("thu")), {2024, 2, 29, 22, 0, 0});
    EXPECT_EQ(errorOf([&] { Date(env, 9999, 12, 31, 0, 0, 0).addDays(1); }), 1841);
    // 22:00 at +05:00 is 17:00 UTC, which is 13:30 at -03:30. In the next line Paris is two hours
    // ahead in July, and the empty target zone gives UTC.
    expectFields(d.toZone("+05:00", "-03:30"), {2024, 2, 28, 13, 30, 0});
    expectFields(Date(env, 2026, 7, 1, 12, 0, 0).toZone("Europe/Paris", ""), {2026, 7, 1, 10, 0, 0});
}

// Days from 1970-01-01 computed by the standard library's civil calendar.
long civilDays(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    // Dates here go from year -1 straight to year 1, while chrono has a year 0 between them, so -1
    // becomes 0 and -4713 becomes -4712.
    int astro = y < 0 ? y + 1 : y;
    return static_cast<long>(sys_days(year(astro) / month(m) / day(d)).time_since_epoch().count());
}

TEST_F(DateTest, DaysBetweenMatchesIndependentDayCounts) {
    // The 1582 row expects 11 days, since chrono's calendar runs on without the gap of the
    // historical calendar change. The row with years 1 and -1 lies one second apart.
    struct { Fields a, b; } cases[] = {
        {{2024, 3, 1, 0, 0, 0}, {2023, 3, 1, 0, 0, 0}},
        {{2000, 1, 1, 12, 0, 0}, {1900, 1, 1, 0, 0, 0}},
        {{1600, 2, 29, 6, 30, 15}, {2400, 2, 29, 18, 0, 1}},
        {{1, 1, 1, 0, 0, 0}, {-1, 12, 31, 23, 59, 59}},
        {{-4713, 1, 1, 0, 0, 0}, {9999, 12, 31, 23, 59, 59}},
        {{1582, 10, 15, 0, 0, 0}, {1582, 10, 4, 0, 0, 0}},
        {{2024, 1, 2, 1, 0, 0}, {2024, 1, 1, 2, 0, 0}},      // 23 hours, not 1 day and -1 hour
        {{2024, 1, 1, 2, 0, 0}, {2024, 1, 2, 1, 0, 0}},
        {{2024, 1, 1, 0, 0, 1}, {2024, 1, 1, 0, 0, 0}},
    };
    for (auto& c : cases) {
        // Both orders are tried, so each pair gives a positive and a negative difference.
        for (bool swap : {false, true}) {
            const Fields& a = swap ? c.b : c.a;
            // Evaluated from the left in long long, so the unsigned second time of day is
            // subtracted without wrapping. For 2 January 01:00 less 1 January 02:00: 86400 + 3600
            // - 7200 = 82800 seconds, or 23 hours. Grouping the two unsigned sums first would wrap
            // 3600 - 7200.
            const Fields& b = swap ? c.a : c.b;
            long long want = (civilDays(a.y, a.mo, a.d) - civilDays(b.y, b.mo, b.d)) * 86400LL +
                             (a.h * 3600 + a.mi * 60 + a.s) - (b.h * 3600 + b.mi * 60 + b.s);
            IntervalDS iv = Date(env, a.y, a.mo, a.d, a.h, a.mi, a.s)
                                .daysBetween(Date(env, b.y, b.mo, b.d, b.h, b.mi, b.s));
            long long got = ((iv.getDay() * 24LL + iv.getHour()) * 60 + iv.getMinute()) * 60 + iv.getSecond();
            EXPECT_EQ(got, want) << a.y << " " << b.y;
            // One sign in every field.
            for (int f : {iv.getHour(), iv.getMinute(), iv.getSecond()})
                EXPECT_TRUE((f <= 0 && want <= 0) || (f >= 0 && want >= 0));
        }
    }
    // The total in seconds is the same for 23 hours as for 1 day and -1 hour, so the fields are
    // read one by one here.
    IntervalDS iv = Date(env, 2024, 1, 2, 1, 0, 0).daysBetween(Date(env, 2024, 1, 1, 2, 0, 0));
    EXPECT_EQ(iv.getDay(), 0);
    EXPECT_EQ(iv.getHour(), 23);
}

TEST_F(DateTest, DaysBetweenFreesItsDescriptorWhenTheBuildFails) {
    Date a(env, 2024, 1, 2, 0, 0, 0), b(env, 2024, 1, 1, 0, 0, 0);
    // The construct call's status comes out as the error number itself, whereas the non-zero check
    // result 5 below becomes 1878. The temporary descriptor must be gone in both cases.
    nuvtest_fault_next("LdiInterConstruct", 1867, 0);
    EXPECT_EQ(errorOf([&] { a.daysBetween(b); }), 1867);
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_INTERVAL_DS), 0u);
    nuvtest_fault_next("LdiInterCheck", 5, 0);
    EXPECT_EQ(errorOf([&] { a.daysBetween(b); }), 1878);
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_INTERVAL_DS), 0u);
    // The allocation's status goes to the environment's error check.
    nuvtest_fault_next("NUVDescriptorAlloc", -2, 0);
    EXPECT_EQ(errorOf([&] { a.daysBetween(b); }), 32102);
}

TEST_F(DateTest, ComparisonsWithNullAndValues) {
    Date a(env, 2024, 1, 1, 0, 0, 0), b(env, 2024, 1, 1, 0, 0, 1), n;
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b >= a);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == Date(a));
    // With a null on either side only != is true; even n <= n is false. No comparison of dates
    // throws.
    EXPECT_FALSE(a == n);
    EXPECT_TRUE(a != n);
    EXPECT_FALSE(a < n);
    EXPECT_FALSE(n >= a);
    EXPECT_FALSE(n <= n);
    EXPECT_FALSE(n > a);
}

}  // namespace
}  // namespace dtest

namespace dtest {
namespace {

TEST_F(DateTest, ByteFormRoundTrips) {
    Date d(env, 2024, 2, 29, 13, 14, 15);
    Bytes b = d.toBytes();
    ASSERT_EQ(b.length(), 7u);
    // 0x1B70 is 7024, that is 2024 + 5000. The offset keeps the earliest year positive: -4713 is
    // stored as 287.
    const unsigned char want[7] = {0x1B, 0x70, 2, 29, 13, 14, 15};   // year + 5000, big-endian
    for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(b.byteAt(i), want[i]) << i;
    Date back;
    back.fromBytes(b, env);
    EXPECT_TRUE(back == d);
    Date early(env, -4713, 1, 1, 0, 0, 0);
    Date e2;
    e2.fromBytes(early.toBytes(), env);
    EXPECT_TRUE(e2 == early);
    EXPECT_TRUE(Date().toBytes().isNull());
    // A null Bytes leaves a null date without environment.
    back.fromBytes(Bytes(), env);
    EXPECT_TRUE(back.isNull());
    EXPECT_EQ(errorOf([&] { back.toText("yyyy", ""); }), 32146);
    EXPECT_EQ(errorOf([&] { back.fromText("2024", "yyyy", "", nullptr); }), 32147);
    EXPECT_EQ(errorOf([&] { back.fromBytes(b, nullptr); }), 32147);
    // Fewer than the 7 bytes of the form are no date; of more, the first 7
    // are read.
    unsigned char six[6] = {0x1B, 0x70, 2, 29, 13, 14};
    unsigned char nine[9] = {0x1B, 0x70, 2, 29, 13, 14, 15, 0xFF, 0xFF};
    EXPECT_EQ(errorOf([&] { back.fromBytes(Bytes(six, 6), env); }), 40027);
    EXPECT_TRUE(back.isNull());
    // The two 0xFF bytes lie past the form and change nothing, so the result equals d.
    back.fromBytes(Bytes(nine, 9), env);
    EXPECT_FALSE(back.isNull());
    EXPECT_TRUE(back == d);
    back.setNull();
    // Converted fields are tested; a failure keeps them and the null flag.
    unsigned char bad[7] = {0x1B, 0x70, 13, 29, 13, 14, 15};
    Date v(env, 2000, 1, 1, 0, 0, 0);
    // Month 13 is found only after the bytes were converted into v, which is why v does not become
    // null.
    EXPECT_EQ(errorOf([&] { v.fromBytes(Bytes(bad, 7), env); }), 1843);
    EXPECT_FALSE(v.isNull());
    unsigned char yearZero[7] = {0x13, 0x88, 1, 1, 0, 0, 0};   // 5000: year 0 passes here
    // No environment is passed, as v has held one since its construction. The constructor refuses
    // the year 0 that is accepted here.
    v.fromBytes(Bytes(yearZero, 7));
    int y;
    unsigned mo, dd, h, mi, s;
    v.getDate(y, mo, dd, h, mi, s);
    EXPECT_EQ(y, 0);
    unsigned char tooEarly[7] = {0x00, 0x10, 1, 1, 0, 0, 0};   // 16 - 5000: year -4984
    EXPECT_EQ(errorOf([&] { v.fromBytes(Bytes(tooEarly, 7)); }), 1841);
}

}  // namespace
}  // namespace dtest
