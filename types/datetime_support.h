// datetime_support.h - what Date, Timestamp and the intervals share: the
// handles of an environment, the status checks of the core routines and the
// length limits of the texts they pass.
#pragma once

#include "core/error_check.h"
#include "core/error_numbers.h"

#include <kestiv/vesk/environment.h>
#include <kestiv/vesk/sql_exception.h>

#include <nuv/nuv.h>

#include <limits>
#include <string>
#include <utility>

namespace kestiv::vesk::dt {

// The leading precision intervals are checked with (LdiInterCheck).
inline constexpr ub1 kIntervalCheckDigits = 3;

// The core records of date-time and interval descriptors; a descriptor
// whose record the client cannot give throws 32102 instead of being read
// through a null.
inline void* dateTimeRecord(NUVDateTime* d) {
    void* rec = NUVPGetLdiDateTimeFromKpd(d);
    if (!rec) throw SQLExceptionCreate(errnum::kInvalidHandle);
    return rec;
}
inline void* intervalRecord(NUVInterval* iv) {
    void* rec = NUVPGetLdiIntervalFromKpd(iv);
    if (!rec) throw SQLExceptionCreate(errnum::kInvalidHandle);
    return rec;
}

inline NUVError* errOf(const Environment* env) { return env->getNUVError(); }
inline NUVEnv* envhOf(const Environment* env) { return env->getNUVEnvironment(); }
inline bool utf16Of(const Environment* env) { return const_cast<Environment*>(env)->isUTF16(); }

[[noreturn]] inline void raise(int number) { throw SQLExceptionCreate(number); }

// The environment that an operation on a value needs: a value that the
// library built from a C value without an environment has none, and is
// refused instead of being used.
inline const Environment* needEnv(const Environment* env) {
    if (!env) raise(errnum::kNoEnvironment);
    return env;
}

// Narrows a field or a precision to the width the client takes, saturating:
// a value too wide for it reaches the client as one out of range (refused by
// the client's field checks; a precision above 9 means 9) instead of
// wrapping round to another, valid one.
template <typename T, typename V>
constexpr T narrow(V v) {
    using Limits = std::numeric_limits<T>;
    if (std::cmp_less(v, Limits::min())) return Limits::min();
    if (std::cmp_greater(v, Limits::max())) return Limits::max();
    return static_cast<T>(v);
}

// A core routine's non-zero status is thrown as that number.
inline void checkCore(int status) {
    if (status != 0) raise(status);
}

// Format and NLS texts travel with 8-bit lengths in the date calls: a
// longer text would be cut to its low 8 bits and ask for something else,
// so it is refused instead.
constexpr std::size_t kMaxShortText = 255;

inline void checkFormatLength(std::size_t bytes) {
    if (bytes > kMaxShortText) raise(NUV_ERR_FORMAT_INVALID);
}
inline void checkNlsLength(std::size_t bytes) {
    if (bytes > kMaxShortText) raise(NUV_ERR_INVALID_NLS_PARAMETER);
}

inline const ntext* textOrNull(const std::string& s) {
    return s.empty() ? nullptr : reinterpret_cast<const ntext*>(s.data());
}
template <typename S>
inline const ntext* unitsOrNull(const S& s) {
    return s.empty() ? nullptr : reinterpret_cast<const ntext*>(s.data());
}

// The NLS language of an environment and its global area; a name (not
// null) asks for that language instead, looked up into the object's own
// work area (so the object stays where it was made while it is used).
class NlsLanguage {
public:
    explicit NlsLanguage(NUVEnv* envh, const ntext* name = nullptr, std::size_t nameLength = 0) {
        NUVPGetNLSLang(envh, &glo_, &lang_);
        if (name) lang_ = lxhLaToId(name, static_cast<ub4>(nameLength), work_, 1, glo_);
    }
    // An empty name keeps the environment's language.
    NlsLanguage(NUVEnv* envh, const std::string& name)
        : NlsLanguage(envh, textOrNull(name), name.size()) {}
    NlsLanguage(const NlsLanguage&) = delete;
    NlsLanguage& operator=(const NlsLanguage&) = delete;

    void* lang() const { return lang_; }
    void* glo() const { return glo_; }
    // The conversion context of the wide-text routines.
    void* wideContext() const { return lxuCvtToCtx(lang_, glo_); }

private:
    void* glo_ = nullptr;
    void* lang_ = nullptr;
    unsigned char work_[NUV_LX_LANG_SIZE];
};

}  // namespace kestiv::vesk::dt
