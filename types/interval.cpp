// interval.cpp - IntervalDS and IntervalYM.
//
// Neither class holds any part of the value: each owns a client interval
// descriptor and works on the core record behind it, which the client's
// core interval routines read and write.  The compound operators, the
// getters of the first two fields and the comparisons are one body for both
// classes (IntervalAccess below).
#include <kestiv/vesk/interval.h>

#include "types/interval_access.h"
#include "types/value_access.h"
#include "core/error_numbers.h"

#include <kestiv/vesk/number.h>

#include <cstring>

namespace kestiv::vesk {

// ---- times and divided by a number --------------------------------------

template <typename I>
I& IntervalAccess::scale(I& v, const Number& n, bool multiply) {
    // The interval is tested before the number, so when both are null the error is the interval's.
    // Both tests come before any record is read, because a null interval has no descriptor to look
    // one up from.
    if (!v.descriptor_) dt::raise(errnum::kIntervalNullOrNoEnvironment);
    if (n.isNull()) dt::raise(errnum::kNumberNull);
    // The number's own bytes are copied: the routine gets a value of this
    // operation, whatever it does with it.
    NUVNumber num;
    std::memcpy(&num, detail::ValueAccess::cNumber(n), sizeof num);
    // The record t is both operand and destination, so the result replaces the interval in place
    // and no second descriptor is needed. A non-zero status from the routine is thrown by
    // checkCore as its own error number.
    void* t = intervalRecord(v.descriptor_);
    dt::checkCore(multiply ? LdiInterMultiply(t, &num, 0, t) : LdiInterDivide(t, &num, 0, t));
    return v;
}


IntervalDS& IntervalDS::operator*=(const Number& n) { return IntervalAccess::scale(*this, n, true); }
IntervalDS& IntervalDS::operator/=(const Number& n) { return IntervalAccess::scale(*this, n, false); }
IntervalYM& IntervalYM::operator*=(const Number& n) { return IntervalAccess::scale(*this, n, true); }
IntervalYM& IntervalYM::operator/=(const Number& n) { return IntervalAccess::scale(*this, n, false); }

// The operand a stays unchanged: binary copies it and the lambda runs the compound operator on the
// copy. A null a gives a null copy, so the refusal comes from the test at the top of scale.
const IntervalDS operator*(const IntervalDS& a, const Number& n) {
    return IntervalAccess::binary(a, [&](IntervalDS& r) { r *= n; });
}
const IntervalDS operator/(const IntervalDS& a, const Number& n) {
    return IntervalAccess::binary(a, [&](IntervalDS& r) { r /= n; });
}
const IntervalYM operator*(const IntervalYM& a, const Number& n) {
    return IntervalAccess::binary(a, [&](IntervalYM& r) { r *= n; });
}
const IntervalYM operator/(const IntervalYM& a, const Number& n) {
    return IntervalAccess::binary(a, [&](IntervalYM& r) { r /= n; });
}

// ---- IntervalDS -------------------------------------------------------------

IntervalDS::IntervalDS() { IntervalAccess::init(*this); }

IntervalDS::IntervalDS(const Environment* env, int day, int hour, int minute, int second, int fs) {
    // The order of this array is the contract with IntervalTraits::construct and with the getters:
    // slot 0 is the day and slot 4 the fractional second. Swapping two entries would still compile
    // and build a different interval.
    const sb4 f[5] = {day, hour, minute, second, fs};
    IntervalAccess::build(*this, env, f);
}

IntervalDS::IntervalDS(const IntervalDS& other) { IntervalAccess::copy(*this, other); }

// Assigning a null interval makes this one null. Otherwise an existing descriptor is kept and only
// its record is rewritten, so the object stays with the environment it already had.
IntervalDS& IntervalDS::operator=(const IntervalDS& other) {
    IntervalAccess::assign(*this, other);
    return *this;
}

IntervalDS::~IntervalDS() {
    // The status of the free is dropped here, because a destructor must not throw; setNull is the
    // path that checks it. A null interval owns no descriptor and skips the call.
    if (descriptor_) NUVDescriptorFree(descriptor_, NUV_DTYPE_INTERVAL_DS);
}

// With copy false the object takes over iv itself and its destructor will free it, so the caller
// must not free it too. With copy true the object gets its own descriptor and iv stays with the
// caller.
IntervalDS::IntervalDS(NUVEnv* envhp, NUVInterval* iv, bool copy) {
    IntervalAccess::adopt(*this, envhp, iv, copy);
}

// The object must hold no descriptor when this is called: alloc stores the new pointer over the
// old one without freeing it.
void IntervalDS::allocateDataMembers(NUVEnv* envhp) { IntervalAccess::alloc(*this, envhp); }

// A null interval is simply one without a descriptor; there is no separate flag to keep in step.
bool IntervalDS::isNull() const { return descriptor_ == nullptr; }
// This also forgets the environment handle, so a later fromText must be given an environment
// again. On an interval that is already null it does nothing.
void IntervalDS::setNull() { IntervalAccess::release(*this); }
// The index is the position in the core record, the same order the constructor's array uses. A
// null interval throws instead of returning 0, since 0 is a legal field value.
int IntervalDS::getDay() const { return IntervalAccess::field(*this, 0); }
int IntervalDS::getHour() const { return IntervalAccess::field(*this, 1); }
int IntervalDS::getMinute() const { return IntervalAccess::field(*this, 2); }
int IntervalDS::getSecond() const { return IntervalAccess::field(*this, 3); }
int IntervalDS::getFracSec() const { return IntervalAccess::field(*this, 4); }

// Only an interval that already has a descriptor can be set. A null one is refused, because this
// call has no environment to allocate from; fromText or assignment can give it a descriptor first.
void IntervalDS::set(int day, int hour, int minute, int second, int fs) {
    const sb4 f[5] = {day, hour, minute, second, fs};
    IntervalAccess::set(*this, f);
}

// A null interval needs env here to get its descriptor. On one that has a descriptor, env only
// chooses the language settings for this call and does not replace the stored environment.
void IntervalDS::fromText(const std::string& text, const std::string& nlsParam,
                          const Environment* env) {
    IntervalAccess::fromText(*this, text, nlsParam, env);
}
void IntervalDS::fromUText(const UString& text, const Environment* env) {
    IntervalAccess::fromUText(*this, text, env);
}
std::string IntervalDS::toText(unsigned int lfprec, unsigned int fsprec,
                               const std::string& nlsParam) const {
    return IntervalAccess::toText(*this, lfprec, fsprec, nlsParam);
}
UString IntervalDS::toUText(unsigned int lfprec, unsigned int fsprec) const {
    return IntervalAccess::toUText(*this, lfprec, fsprec);
}

// An interval may be added to or subtracted from itself: addSub works directly on the records, and
// then all of its pointers name the same one.
IntervalDS& IntervalDS::operator+=(const IntervalDS& o) { return IntervalAccess::addSub(*this, o, true); }
IntervalDS& IntervalDS::operator-=(const IntervalDS& o) { return IntervalAccess::addSub(*this, o, false); }

const IntervalDS operator+(const IntervalDS& a, const IntervalDS& b) {
    return IntervalAccess::binary(a, [&](IntervalDS& r) { r += b; });
}
const IntervalDS operator-(const IntervalDS& a, const IntervalDS& b) {
    return IntervalAccess::binary(a, [&](IntervalDS& r) { r -= b; });
}
// Equality on a null interval throws, even when both sides are null, because equal goes through
// compare. Callers that may hold nulls must test isNull first.
bool operator==(const IntervalDS& a, const IntervalDS& b) { return IntervalAccess::equal(a, b); }
bool operator!=(const IntervalDS& a, const IntervalDS& b) { return !IntervalAccess::equal(a, b); }
// The four orderings read compare's result, which is -1, 0 or 1. With a result of 0, < and > are
// false while <= and >= are true, since those two only exclude the opposite sign.
bool operator<(const IntervalDS& a, const IntervalDS& b) { return IntervalAccess::compare(a, b) == -1; }
bool operator<=(const IntervalDS& a, const IntervalDS& b) { return IntervalAccess::compare(a, b) != 1; }
bool operator>(const IntervalDS& a, const IntervalDS& b) { return IntervalAccess::compare(a, b) == 1; }
bool operator>=(const IntervalDS& a, const IntervalDS& b) { return IntervalAccess::compare(a, b) != -1; }

// ---- IntervalYM -------------------------------------------------------------

IntervalYM::IntervalYM() { IntervalAccess::init(*this); }

IntervalYM::IntervalYM(const Environment* env, int year, int month) {
    // The zeros only pad the array to the five slots that the shared code passes around; the
    // year-month construct reads slots 0 and 1 alone.
    const sb4 f[5] = {year, month, 0, 0, 0};
    IntervalAccess::build(*this, env, f);
}

IntervalYM::IntervalYM(const IntervalYM& other) { IntervalAccess::copy(*this, other); }

IntervalYM& IntervalYM::operator=(const IntervalYM& other) {
    IntervalAccess::assign(*this, other);
    return *this;
}

IntervalYM::~IntervalYM() {
    // The descriptor type must match the one alloc used for this class,
    // IntervalTraits<IntervalYM>::kType, which is the same constant.
    if (descriptor_) NUVDescriptorFree(descriptor_, NUV_DTYPE_INTERVAL_YM);
}

IntervalYM::IntervalYM(NUVEnv* envhp, NUVInterval* iv, bool copy) {
    IntervalAccess::adopt(*this, envhp, iv, copy);
}

void IntervalYM::allocateDataMembers(NUVEnv* envhp) { IntervalAccess::alloc(*this, envhp); }

bool IntervalYM::isNull() const { return descriptor_ == nullptr; }
void IntervalYM::setNull() { IntervalAccess::release(*this); }
// Slots 0 and 1 hold year and month in this class, whereas the same slots hold day and hour in
// IntervalDS. The index has a meaning only together with the class.
int IntervalYM::getYear() const { return IntervalAccess::field(*this, 0); }
int IntervalYM::getMonth() const { return IntervalAccess::field(*this, 1); }

void IntervalYM::set(int year, int month) {
    const sb4 f[5] = {year, month, 0, 0, 0};
    IntervalAccess::set(*this, f);
}

void IntervalYM::fromText(const std::string& text, const std::string& nlsParam,
                          const Environment* env) {
    IntervalAccess::fromText(*this, text, nlsParam, env);
}
void IntervalYM::fromUText(const UString& text, const Environment* env) {
    IntervalAccess::fromUText(*this, text, env);
}
std::string IntervalYM::toText(unsigned int lfprec, const std::string& nlsParam) const {
    // A year-month interval has no fractional seconds, so the shared body gets 0 for that
    // precision.
    return IntervalAccess::toText(*this, lfprec, 0, nlsParam);
}
UString IntervalYM::toUText(unsigned int lfprec) const {
    return IntervalAccess::toUText(*this, lfprec, 0);
}

IntervalYM& IntervalYM::operator+=(const IntervalYM& o) { return IntervalAccess::addSub(*this, o, true); }
IntervalYM& IntervalYM::operator-=(const IntervalYM& o) { return IntervalAccess::addSub(*this, o, false); }

// The right operand is captured by reference and read only while binary runs, so it needs no copy
// of its own.
const IntervalYM operator+(const IntervalYM& a, const IntervalYM& b) {
    return IntervalAccess::binary(a, [&](IntervalYM& r) { r += b; });
}
const IntervalYM operator-(const IntervalYM& a, const IntervalYM& b) {
    return IntervalAccess::binary(a, [&](IntervalYM& r) { r -= b; });
}
bool operator==(const IntervalYM& a, const IntervalYM& b) { return IntervalAccess::equal(a, b); }
bool operator!=(const IntervalYM& a, const IntervalYM& b) { return !IntervalAccess::equal(a, b); }
// As with IntervalDS, a null operand makes each of these comparisons throw, so intervals that may
// be null cannot be handed to an ordered container or a sort without a check.
bool operator<(const IntervalYM& a, const IntervalYM& b) { return IntervalAccess::compare(a, b) == -1; }
bool operator<=(const IntervalYM& a, const IntervalYM& b) { return IntervalAccess::compare(a, b) != 1; }
bool operator>(const IntervalYM& a, const IntervalYM& b) { return IntervalAccess::compare(a, b) == 1; }
bool operator>=(const IntervalYM& a, const IntervalYM& b) { return IntervalAccess::compare(a, b) != -1; }

}  // namespace kestiv::vesk
