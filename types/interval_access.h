// interval_access.h - the one body of IntervalDS and IntervalYM: what the
// two classes do alike, told once over their descriptor type and core kind.
#pragma once

#include "types/datetime_support.h"
#include "types/value_access.h"
#include "core/error_numbers.h"
#include "core/scope_guard.h"

#include <kestiv/vesk/interval.h>

#include <cstring>
#include <string>

namespace kestiv::vesk {

using dt::intervalRecord;

// The core record's first five fields.
inline const sb4* fieldsOf(NUVInterval* iv) {
    // intervalRecord throws when the client gives no record, so the pointer returned is never
    // null. It points into the descriptor's own record and must not be used after the descriptor
    // is freed.
    return static_cast<const sb4*>(intervalRecord(iv));
}

// The descriptor type, core kind and construction of each class.
template <typename I>
struct IntervalTraits;

template <>
struct IntervalTraits<IntervalDS> {
    static constexpr ub4 kType = NUV_DTYPE_INTERVAL_DS;
    static constexpr ub1 kKind = NUV_LDI_KIND_DS;
    static int construct(void* rec, const sb4* f) {
        // The first two value slots are year and month and stay 0 here. For example f = {3, 4, 5,
        // 6, 7} is passed as 0, 0, 3, 4, 5, 6, 7.
        return LdiInterConstruct(rec, 0, 0, f[0], f[1], f[2], f[3], f[4], 0, 0, kKind);
    }
};

template <>
struct IntervalTraits<IntervalYM> {
    static constexpr ub4 kType = NUV_DTYPE_INTERVAL_YM;
    static constexpr ub1 kKind = NUV_LDI_KIND_YM;
    static int construct(void* rec, const sb4* f) {
        // Only f[0] and f[1] are read. For example f = {2, 6, 0, 0, 0} is passed as 2, 6 followed
        // by zeros in the day and time slots.
        return LdiInterConstruct(rec, f[0], f[1], 0, 0, 0, 0, 0, 0, 0, kKind);
    }
};

// Holds the shared operations as static templates over the interval class, with IntervalTraits
// supplying what differs. Nesting it in ValueAccess lets it work on the private descriptor_ and
// envh_ of both classes. The rule kept throughout is that a non-null descriptor_ is owned by
// exactly one object, and that a null one means a null interval.
class detail::ValueAccess::IntervalAccess {
public:
    // Constructors run this first: the members hold indeterminate values until then, and
    // freeQuietly or the destructor would otherwise act on a stray pointer.
    template <typename I>
    static void init(I& v) {
        v.descriptor_ = nullptr;
        v.envh_ = nullptr;
        v.reserved_ = 0;
    }

    template <typename I>
    static void alloc(I& v, NUVEnv* envhp) {
        // The descriptor is stored only after the status check, so a failed allocation leaves
        // descriptor_ as it was. Callers must make sure it is null beforehand, since it is
        // overwritten without being freed.
        v.envh_ = envhp;
        void* d = nullptr;
        ErrorCheckEnv(NUVDescriptorAlloc(envhp, &d, IntervalTraits<I>::kType, 0, nullptr), envhp);
        v.descriptor_ = static_cast<NUVInterval*>(d);
    }

    // Serves the scope guards, which run while an exception is in flight: it ignores the status of
    // the free, because a second throw from a noexcept guard would end the program.
    template <typename I>
    static void freeQuietly(I& v) {
        if (v.descriptor_) NUVDescriptorFree(v.descriptor_, IntervalTraits<I>::kType);
        v.descriptor_ = nullptr;
    }

    // Field constructor: allocate, construct, check; a failure frees the
    // descriptor before it leaves.
    template <typename I>
    static void build(I& v, const Environment* env, const sb4* f) {
        init(v);
        if (!env) dt::raise(errnum::kNoEnvironment);
        alloc(v, dt::envhOf(env));
        ScopeGuard undo([&]() noexcept { freeQuietly(v); });
        store(v, f);
        undo.dismiss();
    }

    template <typename I>
    static void store(I& v, const sb4* f) {
        // The check reads the record that construct has just filled, so the order is fixed. The
        // construct status is thrown as its own number, while any failure of the check is reported
        // as out of range.
        void* rec = intervalRecord(v.descriptor_);
        dt::checkCore(IntervalTraits<I>::construct(rec, f));
        if (LdiInterCheck(rec, dt::kIntervalCheckDigits, IntervalTraits<I>::kKind) != 0) dt::raise(NUV_ERR_INTERVAL_OUT_OF_RANGE);
    }

    // Rebuilds target's record from source's fields.
    template <typename I>
    static void rebuild(I& target, const I& source) {
        sb4 f[5];
        // The five fields are copied out before the target is written, so construct reads from a
        // local array and not from a live record.
        std::memcpy(f, fieldsOf(source.descriptor_), sizeof f);
        dt::checkCore(IntervalTraits<I>::construct(intervalRecord(target.descriptor_), f));
    }

    template <typename I>
    static void copy(I& v, const I& other) {
        init(v);
        // A null source gives a null copy with no environment handle either, since init has
        // cleared both.
        if (!other.descriptor_) return;
        alloc(v, other.envh_);
        // The destructor of an object whose constructor throws never
        // runs: the new descriptor is freed here.
        ScopeGuard undo([&]() noexcept { freeQuietly(v); });
        rebuild(v, other);
        undo.dismiss();
    }

    template <typename I>
    static void assign(I& v, const I& other) {
        // Self-assignment stops here, before any allocation or rewriting of the record.
        if (&v == &other) return;
        if (!other.descriptor_) {
            release(v);
            return;
        }
        // Only a null target takes the environment of the source. A target with a descriptor keeps
        // its own, and just its fields change.
        if (!v.descriptor_) alloc(v, other.envh_);
        rebuild(v, other);
    }

    template <typename I>
    static void release(I& v) {
        if (v.descriptor_) {
            // Unlike freeQuietly this reports a failed free, so it belongs in ordinary calls and
            // not in destructors or guards. The members are cleared after the check.
            ErrorCheck(NUVDescriptorFree(v.descriptor_, IntervalTraits<I>::kType), nullptr);
            v.descriptor_ = nullptr;
            v.envh_ = nullptr;
        }
    }

    template <typename I>
    static int field(const I& v, int index) {
        if (!v.descriptor_) dt::raise(errnum::kIntervalNull);
        // The index is not checked, so callers must pass 0 to 4; the getters of the two classes
        // pass constants.
        return fieldsOf(v.descriptor_)[index];
    }

    template <typename I>
    static void set(I& v, const sb4* f) {
        if (!v.descriptor_) dt::raise(errnum::kIntervalNull);
        store(v, f);
    }

    // Settles the environment of fromText: a null value takes env (32145
    // without one); the NLS settings come from env when given.
    template <typename I>
    static NUVEnv* settle(I& v, const Environment* env) {
        if (!v.descriptor_) {
            if (!env) dt::raise(errnum::kIntervalNullOrNoEnvironment);
            alloc(v, dt::envhOf(env));
        }
        // A given environment wins over the stored one for this call only. Without env, the
        // descriptor already exists at this point and envh_ is the handle it was made with.
        return env ? dt::envhOf(env) : v.envh_;
    }

    template <typename I>
    static void fromText(I& v, const std::string& text, const std::string& nlsParam,
                         const Environment* env) {
        // Settling comes first for two reasons: it yields the handle the language lookup needs,
        // and it gives a null interval the descriptor whose record is passed below.
        const dt::NlsLanguage nls(settle(v, env), nlsParam);
        // The length stops at the first zero character. A string of 6 characters with a zero at
        // index 4 is parsed as its first 4.
        ub4 len = static_cast<ub4>(std::strlen(text.c_str()));
        dt::checkCore(LdiInterFromString(nls.lang(), nls.glo(), reinterpret_cast<const ntext*>(text.data()), len,
                                         1, IntervalTraits<I>::kKind,
                                         intervalRecord(v.descriptor_)));
    }

    template <typename I>
    static void fromUText(I& v, const UString& text, const Environment* env) {
        // No language name can be passed for wide text, so the language is that of the settled
        // environment. The length below counts UTF-16 units, not bytes.
        const dt::NlsLanguage nls(settle(v, env));
        dt::checkCore(LdiInterFromStringU(nls.wideContext(), reinterpret_cast<const ub2*>(text.data()),
                                          static_cast<ub4>(text.size()), 1,
                                          IntervalTraits<I>::kKind,
                                          intervalRecord(v.descriptor_)));
    }

    template <typename I>
    static std::string toText(const I& v, unsigned lfprec, unsigned fsprec,
                              const std::string& nlsParam) {
        if (!v.descriptor_) dt::raise(errnum::kIntervalNullOrNoEnvironment);
        const dt::NlsLanguage nls(v.envh_, nlsParam);
        ntext out[256];
        ub4 len = 0;
        // Precisions are saturated to one byte: 300 is passed as 255, whereas a plain cast would
        // turn it into 44, a different request.
        dt::checkCore(LdiInterToString(nls.lang(), nls.glo(), intervalRecord(v.descriptor_),
                                       dt::narrow<ub1>(lfprec), dt::narrow<ub1>(fsprec), out,
                                       255, &len));
        // The buffer was offered as 255 characters, so a larger reported length is cut to that
        // before the string is built. The text is taken by length and needs no terminator.
        if (len > 255) len = 255;
        return std::string(reinterpret_cast<const char*>(out), len);
    }

    template <typename I>
    static UString toUText(const I& v, unsigned lfprec, unsigned fsprec) {
        if (!v.descriptor_) dt::raise(errnum::kIntervalNullOrNoEnvironment);
        const dt::NlsLanguage nls(v.envh_);
        ub2 out[256];
        ub4 len = 0;
        dt::checkCore(LdiInterToStringU(nls.wideContext(), intervalRecord(v.descriptor_),
                                        dt::narrow<ub1>(lfprec), dt::narrow<ub1>(fsprec), out,
                                        255, &len));
        if (len == 0) return UString();
        if (len > 255) len = 255;
        // Here len counts 16-bit units, matching the buffer's element type, so 255 units means 510
        // bytes.
        return UString(reinterpret_cast<const char16_t*>(out), len);
    }

    template <typename I>
    static I& addSub(I& v, const I& other, bool add) {
        if (!v.descriptor_) dt::raise(errnum::kIntervalNullOrNoEnvironment);
        if (!other.descriptor_) dt::raise(errnum::kIntervalNull);
        // As in scale, t is operand and destination at once. The other interval's record is only
        // an input, and its pointer is const.
        void* t = intervalRecord(v.descriptor_);
        const void* o = intervalRecord(other.descriptor_);
        dt::checkCore(add ? LdiInterInterAdd(t, o, t) : LdiInterInterSubtract(t, o, t));
        return v;
    }

    // Interval times or divided by a number.
    template <typename I>
    static I& scale(I& v, const Number& n, bool multiply);

    // -1, 0 or 1; a null side throws 32144.
    template <typename I>
    static int compare(const I& a, const I& b) {
        if (!a.descriptor_ || !b.descriptor_) dt::raise(errnum::kIntervalNull);
        sb4 r = 0;
        dt::checkCore(LdiInterCompare(intervalRecord(a.descriptor_),
                                      intervalRecord(b.descriptor_), &r));
        return r;
    }

    template <typename I>
    static bool equal(const I& a, const I& b) {
        // Two intervals are equal when neither is greater than the other. If a is less than b, the
        // first call gives -1 and passes, then compare(b, a) gives 1 and the answer is false.
        if (compare(a, b) == 1) return false;
        return compare(b, a) != 1;
    }

    template <typename I>
    static void adopt(I& v, NUVEnv* envhp, NUVInterval* iv, bool copyIt) {
        init(v);
        v.envh_ = envhp;
        // Taking over the pointer involves no allocation and no range check. A null iv passed this
        // way simply makes a null interval.
        if (!copyIt) {
            v.descriptor_ = iv;
            return;
        }
        alloc(v, envhp);
        // From here on a throw from the record lookup, the copy or the check must free the new
        // descriptor, because the destructor does not run for a constructor that fails. The
        // caller's iv is untouched by that.
        ScopeGuard undo([&]() noexcept { freeQuietly(v); });
        void* own = intervalRecord(v.descriptor_);
        dt::checkCore(LdiInterCopy(intervalRecord(iv), own, NUV_LDI_PREC_MAX, NUV_LDI_PREC_MAX));
        if (LdiInterCheck(own, dt::kIntervalCheckDigits, IntervalTraits<I>::kKind) != 0) dt::raise(NUV_ERR_INTERVAL_OUT_OF_RANGE);
        undo.dismiss();
    }

    template <typename I, typename Op>
    static const I binary(const I& a, Op op) {
        // The copy allocates its own descriptor, so op can change result without affecting a.
        I result(a);
        op(result);   // a failure destroys result on the way out
        return result;
    }
};

using IntervalAccess = detail::ValueAccess::IntervalAccess;

}  // namespace kestiv::vesk
