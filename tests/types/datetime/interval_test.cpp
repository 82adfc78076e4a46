// IntervalDS and IntervalYM: fields, checks, text, arithmetic, comparisons
// and their errors.
#include "fixture.h"

#include <nuv/nuv.h>

namespace dtest {
namespace {

using IntervalTest = EnvFixture;

TEST_F(IntervalTest, FieldsReadBackAndNormalise) {
    IntervalDS ds(env, 1, 2, 3, 4, 5);
    EXPECT_EQ(ds.getDay(), 1);
    EXPECT_EQ(ds.getHour(), 2);
    EXPECT_EQ(ds.getMinute(), 3);
    EXPECT_EQ(ds.getSecond(), 4);
    EXPECT_EQ(ds.getFracSec(), 5);
    IntervalYM ym(env, 2, 11);
    EXPECT_EQ(ym.getYear(), 2);
    EXPECT_EQ(ym.getMonth(), 11);
    // Fields of mixed signs are taken through their total.
    ds.set(1, -1, 0, 0, 0);
    EXPECT_EQ(ds.getDay(), 0);
    EXPECT_EQ(ds.getHour(), 23);
    ym.set(1, -13);
    EXPECT_EQ(ym.getYear(), 0);
    EXPECT_EQ(ym.getMonth(), -1);
    // Beyond the leading precision: refused, and no descriptor is left.
    const std::size_t before = nuvtest_live_descriptors(0);
    // The leading field holds nine digits, so 999999999 is the largest value and 1000000000 is
    // refused for days and years alike.
    EXPECT_EQ(errorOf([&] { IntervalDS x(env, 1000000000, 0, 0, 0, 0); }), 1878);
    EXPECT_EQ(errorOf([&] { IntervalYM x(env, 1000000000, 0); }), 1878);
    EXPECT_EQ(nuvtest_live_descriptors(0), before);
    // Both fields look acceptable alone, but 24 hours carry into a further day and push the days
    // to 1000000000.
    EXPECT_EQ(errorOf([&] { ds.set(999999999, 24, 0, 0, 0); }), 1878);
    // The check of the core refusing a value is 1878 from the constructor and set.
    nuvtest_fault_next("LdiInterCheck", 3, 0);
    EXPECT_EQ(errorOf([&] { IntervalDS x(env, 1, 0, 0, 0, 0); }), 1878);
    EXPECT_EQ(nuvtest_live_descriptors(0), before);
    nuvtest_fault_next("LdiInterCheck", 3, 0);
    EXPECT_EQ(errorOf([&] { ym.set(1, 1); }), 1878);
    nuvtest_fault_next("NUVDescriptorAlloc", -2, 0);
    EXPECT_EQ(errorOf([&] { IntervalYM x(env, 1, 0); }), 32102);
    EXPECT_EQ(errorOf([&] { IntervalDS x(nullptr, 1, 0, 0, 0, 0); }), 32143);
    EXPECT_EQ(errorOf([&] { IntervalYM x(nullptr, 1, 0); }), 32143);
}

TEST_F(IntervalTest, NullIntervalsRefuseWithTheirNumbers) {
    IntervalDS n;
    IntervalYM m;
    IntervalDS v(env, 1, 0, 0, 0, 0);
    EXPECT_TRUE(n.isNull());
    // The unary plus turns each lambda into a plain function pointer; without it the five would
    // have different types and could not share one list.
    for (auto f : {+[](const IntervalDS& x) { return x.getDay(); }, +[](const IntervalDS& x) { return x.getHour(); },
                   +[](const IntervalDS& x) { return x.getMinute(); },
                   +[](const IntervalDS& x) { return x.getSecond(); },
                   +[](const IntervalDS& x) { return x.getFracSec(); }})
        EXPECT_EQ(errorOf([&] { f(n); }), 32144);
    EXPECT_EQ(errorOf([&] { m.getYear(); }), 32144);
    EXPECT_EQ(errorOf([&] { m.getMonth(); }), 32144);
    EXPECT_EQ(errorOf([&] { n.set(1, 0, 0, 0, 0); }), 32144);
    EXPECT_EQ(errorOf([&] { m.set(1, 0); }), 32144);
    // Field access on a null interval gives 32144, text conversion 32145.
    EXPECT_EQ(errorOf([&] { n.toText(0, 0, ""); }), 32145);
    EXPECT_EQ(errorOf([&] { n.toUText(0, 0); }), 32145);
    EXPECT_EQ(errorOf([&] { m.toText(0, ""); }), 32145);
    EXPECT_EQ(errorOf([&] { n.fromText("1 00:00:00", "", nullptr); }), 32145);
    EXPECT_EQ(errorOf([&] { m.fromUText(u("1-0"), nullptr); }), 32145);
    // The number depends on the side: a null left operand gives 32145, a null right operand 32144.
    EXPECT_EQ(errorOf([&] { n += v; }), 32145);
    EXPECT_EQ(errorOf([&] { v -= n; }), 32144);
    EXPECT_EQ(errorOf([&] { (void)(n + v); }), 32145);
    EXPECT_EQ(errorOf([&] { (void)(v - n); }), 32144);
    // Unlike Date, whose comparisons with null return false or true, intervals throw, even when an
    // object is compared with itself.
    EXPECT_EQ(errorOf([&] { (void)(v == n); }), 32144);
    EXPECT_EQ(errorOf([&] { (void)(n < v); }), 32144);
    EXPECT_EQ(errorOf([&] { (void)(m != m); }), 32144);
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_INTERVAL_DS), 1u);   // v only
}

TEST_F(IntervalTest, ArithmeticAndComparisons) {
    // a and b are both 36 hours in different fields, so equality must go by the total; c is 12
    // hours and one nanosecond.
    IntervalDS a(env, 1, 12, 0, 0, 0), b(env, 0, 36, 0, 0, 0), c(env, 0, 12, 0, 0, 1);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(a >= b);
    EXPECT_TRUE(c < a);
    EXPECT_TRUE(a > c);
    EXPECT_FALSE(a < c);
    IntervalDS sum = a + c;
    EXPECT_EQ(sum.getDay(), 2);
    EXPECT_EQ(sum.getFracSec(), 1);
    IntervalDS diff = c - a;   // -(23:59:59.999999999), one sign everywhere
    EXPECT_EQ(diff.getDay(), 0);
    EXPECT_EQ(diff.getHour(), -23);
    EXPECT_EQ(diff.getMinute(), -59);
    EXPECT_EQ(diff.getSecond(), -59);
    EXPECT_EQ(diff.getFracSec(), -999999999);
    // The object is its own right operand: 36 + 36 hours are 3 days, and taking b away returns it
    // to 36 hours.
    a += a;
    EXPECT_EQ(a.getDay(), 3);
    a -= b;
    EXPECT_TRUE(a == b);
    IntervalYM x(env, 1, 6), y(env, 0, 18);
    EXPECT_TRUE(x == y);
    EXPECT_EQ((x + y).getYear(), 3);
    // 18 - 18 - 18 = -18 months, read as -1 year and -6 months.
    EXPECT_EQ((x - y - y).getMonth(), -6);
    EXPECT_TRUE(x - y - y < x);
    // Equality asks the core twice, once each way.
    nuvtest_journal_clear();
    // The journal is on only around this comparison, so the count holds no calls from elsewhere in
    // the test.
    nuvtest_journal_enable(1);
    EXPECT_TRUE(x == y);
    nuvtest_journal_enable(0);
    EXPECT_EQ(nuvtest_journal_calls("LdiInterCompare"), 2u);
    // A core status is thrown as its number.
    nuvtest_fault_next("LdiInterInterAdd", 1873, 0);
    EXPECT_EQ(errorOf([&] { x += y; }), 1873);
    IntervalDS big(env, 999999999, 0, 0, 0, 0);
    // Needs no fault: the sum of 1999999998 days exceeds the nine digits by itself.
    EXPECT_EQ(errorOf([&] { big += big; }), 1878);
}

TEST_F(IntervalTest, TextRoundTrips) {
    IntervalDS ds(env, -1, -2, -3, -4, -500000000);
    // Precisions of 0 give two day digits and six fraction digits here; 4 and 2 in the next line
    // give -0001 and .50.
    EXPECT_EQ(ds.toText(0, 0, ""), "-01 02:03:04.500000");
    EXPECT_EQ(ds.toText(4, 2, "NLS_LANGUAGE=AMERICAN"), "-0001 02:03:04.50");
    EXPECT_EQ(ds.toUText(0, 9), u("-01 02:03:04.500000000"));
    IntervalDS back;
    // Written with nine digits on both sides so that no part of the value is lost on the way back.
    back.fromText(ds.toText(9, 9, ""), "", env);
    EXPECT_TRUE(back == ds);
    // A null environment will do because back already has a value; a null interval is refused in
    // this case with 32145. The fraction .7 is 700000000 nanoseconds.
    back.fromUText(u("+3 04:05:06.7"), nullptr);
    EXPECT_EQ(back.getDay(), 3);
    EXPECT_EQ(back.getFracSec(), 700000000);
    IntervalYM ym;
    ym.fromText("-12-03", "", env);
    EXPECT_EQ(ym.getYear(), -12);
    EXPECT_EQ(ym.getMonth(), -3);
    EXPECT_EQ(ym.toText(3, ""), "-012-03");
    EXPECT_EQ(ym.toUText(0), u("-12-03"));
    IntervalYM wide;
    wide.fromUText(u("7-11"), uenv);
    EXPECT_EQ(wide.toUText(1), u("+7-11"));
    // Text stops at a zero byte.
    IntervalYM cut;
    // The explicit length of 9 carries the zero byte and the word after it into the string; a
    // plain literal would end before them.
    cut.fromText(std::string("1-02\0junk", 9), "", env);
    EXPECT_EQ(cut.getMonth(), 2);
    // A failed parse of a null interval leaves it with a descriptor.
    IntervalDS bad;
    EXPECT_EQ(errorOf([&] { bad.fromText("abc", "", env); }), 40017);
    EXPECT_FALSE(bad.isNull());
    // Months go up to 11 in text, so 12 is refused with 1843. ym keeps -12-03, which the loop
    // below prints.
    EXPECT_EQ(errorOf([&] { ym.fromText("1-12", "", nullptr); }), 1843);
    EXPECT_LE(ds.toText(9, 9, "").size(), 255u);
    // Precisions above 9 mean 9, however large.
    for (unsigned prec : {10u, 256u, 258u, 4294967295u}) {
        EXPECT_EQ(ds.toText(prec, prec, ""), "-000000001 02:03:04.500000000") << prec;
        EXPECT_EQ(ds.toUText(prec, prec), u("-000000001 02:03:04.500000000")) << prec;
        EXPECT_EQ(ym.toText(prec, ""), "-000000012-03") << prec;
        EXPECT_EQ(ym.toUText(prec), u("-000000012-03")) << prec;
    }
}

// A descriptor whose core record the client cannot give is refused by
// every reader and copier, and a failed copy leaves no descriptor behind.
TEST_F(IntervalTest, AnUnreadableRecordIsRefusedNotDereferenced) {
    IntervalDS a(env, 1, 2, 3, 4, 5);
    IntervalYM y(uenv, 1, 1);
    const std::size_t live = nuvtest_live_descriptors(NUV_DTYPE_INTERVAL_DS);
    // Covers a field read of both interval types, copying, assignment, addition and text; those
    // that build a new interval could leave its descriptor behind.
    const std::function<void()> uses[] = {
        [&] { (void)a.getDay(); },
        [&] { (void)y.getYear(); },
        [&] { IntervalDS b(a); },
        [&] { IntervalDS b; b = a; },
        [&] { (void)(a + a); },
        [&] { (void)a.toText(2, 6, ""); },
    };
    for (const auto& use : uses) {
        nuvtest_fault_next("NUVPGetLdiIntervalFromKpd", 0, 0);
        EXPECT_EQ(errorOf(use), 32102);
        // Clears a fault that the operation did not use up, so it cannot reach the next one or the
        // checks after the loop.
        nuvtest_fault_clear();
    }
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_INTERVAL_DS), live);
    EXPECT_EQ(a.getSecond(), 4);
}

TEST_F(IntervalTest, CopiesAndAssignments) {
    IntervalDS n;
    IntervalDS copy(n);
    EXPECT_TRUE(copy.isNull());
    IntervalDS a(env, 1, 2, 3, 4, 5);
    IntervalDS b(a);
    EXPECT_TRUE(b == a);
    // Only a and b count, since the null intervals n and copy hold no descriptor. Assigning the
    // null n to b then frees b's.
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_INTERVAL_DS), 2u);
    b = n;
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_INTERVAL_DS), 1u);
    b = a;
    b = b;
    EXPECT_EQ(b.getSecond(), 4);
    IntervalYM y(uenv, 1, 1), z;
    z = y;
    EXPECT_EQ(z.getMonth(), 1);
    y.setNull();
    // The second call meets an interval that is already null and must change nothing.
    y.setNull();
    EXPECT_TRUE(y.isNull());
    // The copy's construction fails, so only the descriptors of a and b may remain.
    nuvtest_fault_next("LdiInterConstruct", 1867, 0);
    EXPECT_EQ(errorOf([&] { IntervalDS c(a); }), 1867);
    EXPECT_EQ(nuvtest_live_descriptors(NUV_DTYPE_INTERVAL_DS), 2u);
}

}  // namespace
}  // namespace dtest

namespace dtest {
namespace {

TEST_F(IntervalTest, TimesAndDividedByNumbers) {
    IntervalDS ds(env, 1, 0, 0, 1, 0);
    // One day and one second times 1.5 is 1 day, 12 hours and 1.5 seconds. Times -2 that is -3
    // days and -3 seconds, and a third of it -1 day and -1 second.
    IntervalDS r = ds * Number(1.5);
    EXPECT_EQ(r.getDay(), 1);
    EXPECT_EQ(r.getHour(), 12);
    EXPECT_EQ(r.getSecond(), 1);
    EXPECT_EQ(r.getFracSec(), 500000000);
    r *= Number(-2);
    EXPECT_EQ(r.getDay(), -3);
    EXPECT_EQ(r.getSecond(), -3);
    r /= Number(3);
    EXPECT_EQ(r.getDay(), -1);
    EXPECT_EQ(r.getSecond(), -1);
    IntervalDS third = IntervalDS(env, 0, 0, 0, 1, 0) / Number(3);   // rounded to the nanosecond
    EXPECT_EQ(third.getFracSec(), 333333333);
    // 1 year and 7 months are 19 months, so dividing by 19 gives exactly 1.
    IntervalYM ym(env, 1, 7);
    EXPECT_EQ((ym * Number(0.5)).getMonth(), 10);   // 9.5 months, half away from zero
    EXPECT_EQ((ym / Number(19)).getMonth(), 1);
    EXPECT_EQ(ym.getMonth(), 7);                      // the operands stay
    EXPECT_EQ(errorOf([&] { ym /= Number(0); }), 40025);
    // A null Number gives 32152 and a null interval 32145, both apart from 40025 for a division by
    // zero.
    EXPECT_EQ(errorOf([&] { ym *= Number(); }), 32152);
    EXPECT_EQ(errorOf([&] { (void)(ds / Number()); }), 32152);
    EXPECT_EQ(errorOf([&] { (void)(IntervalDS() * Number(2)); }), 32145);
    EXPECT_EQ(errorOf([&] { IntervalYM n; n /= Number(2); }), 32145);
    EXPECT_EQ(errorOf([&] { (void)(IntervalDS(env, 999999999, 0, 0, 0, 0) * Number(2)); }), 1878);
}

}  // namespace
}  // namespace dtest
