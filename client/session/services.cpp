// services.cpp - small services beside sessions: case conversion of user
// names, thread mutexes, the context store, the client version, and the
// names of the client's character sets.
#include "session/session.h"

#include "engine/handles.h"
#include "engine/impl.h"
#include "engine/utf.h"

#include <cstring>
#include <cwctype>
#include <locale.h>
#include <mutex>
#include <new>
#include <string>

struct NUVThreadMutex {
    std::mutex m;
};

namespace nuv {
namespace {

constexpr ub4 kObjectThreadMutex = 0x5301;

void freeMutex(void* p) { delete static_cast<NUVThreadMutex*>(p); }

// Decodes one UTF-8 sequence at s (n bytes left); 0 when it is not valid.
std::size_t decodeUtf8(const unsigned char* s, std::size_t n, char32_t* cp) {
    unsigned char c = s[0];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || len > n) return 0;
    char32_t v = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xc0) != 0x80) return 0;
        v = (v << 6) | (s[i] & 0x3f);
    }
    *cp = v;
    return len;
}

locale_t utf8Locale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

}  // namespace
}  // namespace nuv

namespace nuv::impl {

// Upper case (mode 0x22) or lower case (0x21) of the zero-terminated UTF-8
// text src into dst, which has room for strlen(src) + 1 bytes.  The result
// never grows: a character whose converted form takes a different number of
// bytes stays as it is, and so do bytes that are not valid UTF-8.  Returns
// the length of the text, or -1 when dst or src is null.
sword NUVMultiByteStrCaseConversion(void* env, ntext* dst, const ntext* src, ub4 mode) {
    if (!dst || !src) return NUV_ERROR;
    std::size_t n = std::strlen(reinterpret_cast<const char*>(src));
    bool upper = (mode & 0x0f) != 1;
    locale_t loc = nuv::utf8Locale();
    std::size_t i = 0;
    while (i < n) {
        char32_t cp = 0;
        std::size_t len = nuv::decodeUtf8(src + i, n - i, &cp);
        if (len == 0) {
            dst[i] = src[i];
            ++i;
            continue;
        }
        char32_t to = cp;
        if (cp < 0x80) {
            if (upper && cp >= 'a' && cp <= 'z') to = cp - 32;
            if (!upper && cp >= 'A' && cp <= 'Z') to = cp + 32;
        } else if (loc) {
            to = static_cast<char32_t>(upper ? towupper_l(static_cast<wint_t>(cp), loc)
                                             : towlower_l(static_cast<wint_t>(cp), loc));
        }
        unsigned char buf[4];
        std::size_t outLen = nuv::encodeUtf8(to, buf);
        if (outLen == len) std::memcpy(dst + i, buf, len);
        else std::memcpy(dst + i, src + i, len);
        i += len;
    }
    dst[n] = 0;
    return static_cast<sword>(n);
}

// A new mutex in *mutex, owned by the environment.  Returns 0; -1 with 40028
// on err (or env) when out of memory; -2 when env is not an environment or
// mutex is null.
sword NUVThreadMutexInit(void* env, NUVError* err, NUVThreadMutex** mutex) {
    NUVEnv* e = nuv::as<NUVEnv>(env, nuv::Kind::Handle, NUV_HTYPE_ENV);
    if (!e || !mutex) return NUV_INVALID_HANDLE;
    auto* m = new (std::nothrow) NUVThreadMutex;
    if (!m) return nuv::setError(err ? (const void*)err : e, nuv::kOutOfMemory);
    nuv::registerObject(m, nuv::Kind::Object, nuv::kObjectThreadMutex, e, e, nuv::freeMutex);
    *mutex = m;
    return NUV_SUCCESS;
}

// Locks the mutex.  Returns 0, or -2 when mutex is not a live mutex.
sword NUVThreadMutexAcquire(void* env, NUVError* err, NUVThreadMutex* mutex) {
    auto* m = nuv::as<NUVThreadMutex>(mutex, nuv::Kind::Object, nuv::kObjectThreadMutex);
    if (!m) return NUV_INVALID_HANDLE;
    m->m.lock();
    return NUV_SUCCESS;
}

// Unlocks the mutex.  Returns 0, or -2 when mutex is not a live mutex.
sword NUVThreadMutexRelease(void* env, NUVError* err, NUVThreadMutex* mutex) {
    auto* m = nuv::as<NUVThreadMutex>(mutex, nuv::Kind::Object, nuv::kObjectThreadMutex);
    if (!m) return NUV_INVALID_HANDLE;
    m->m.unlock();
    return NUV_SUCCESS;
}

// Frees *mutex and sets it null.  Returns 0, or -2 when it is not a live
// mutex.
sword NUVThreadMutexDestroy(void* env, NUVError* err, NUVThreadMutex** mutex) {
    if (!mutex) return NUV_INVALID_HANDLE;
    if (!nuv::isLive(*mutex, nuv::Kind::Object, nuv::kObjectThreadMutex)) return NUV_INVALID_HANDLE;
    nuv::releaseTree(*mutex);
    *mutex = nullptr;
    return NUV_SUCCESS;
}

// Stores value under key (keylen bytes) in the context of h, an environment
// or a session, for as long as h lives.  Returns 0; -1 with 40027 on err when
// key is null with a length; -2 when h is neither.
sword NUVContextSetValue(void* h, NUVError* err, ub2 dur, ub1* key, ub1 keylen, void* value) {
    if (!key && keylen) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "no context key");
    std::string k(reinterpret_cast<const char*>(key), keylen);
    if (auto* env = nuv::as<NUVEnv>(h, nuv::Kind::Handle, NUV_HTYPE_ENV)) {
        std::lock_guard lock(env->mutex);
        env->context[k] = value;
        return NUV_SUCCESS;
    }
    if (auto* s = nuv::as<NUVSession>(h, nuv::Kind::Handle, NUV_HTYPE_SESSION)) {
        s->context[k] = value;
        return NUV_SUCCESS;
    }
    return NUV_INVALID_HANDLE;
}

// The value stored under key in the context of h (an environment or a
// session) in *value, null when none.  Returns 0; -1 with 40027 on err when
// value is null or key is null with a length; -2 when h is neither.
sword NUVContextGetValue(void* h, NUVError* err, ub1* key, ub1 keylen, void** value) {
    if (!value) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "no place for the context value");
    *value = nullptr;
    if (!key && keylen) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "no context key");
    std::string k(reinterpret_cast<const char*>(key), keylen);
    if (auto* env = nuv::as<NUVEnv>(h, nuv::Kind::Handle, NUV_HTYPE_ENV)) {
        std::lock_guard lock(env->mutex);
        auto it = env->context.find(k);
        if (it != env->context.end()) *value = it->second;
        return NUV_SUCCESS;
    }
    if (auto* s = nuv::as<NUVSession>(h, nuv::Kind::Handle, NUV_HTYPE_SESSION)) {
        auto it = s->context.find(k);
        if (it != s->context.end()) *value = it->second;
        return NUV_SUCCESS;
    }
    return NUV_INVALID_HANDLE;
}

// The client's version: 21.0.0.0, port 0.  Returns 0.
sword NUVClientVersion(int* major, int* minor, int* update, int* patch, int* port) {
    if (major) *major = 21;
    if (minor) *minor = 0;
    if (update) *update = 0;
    if (patch) *patch = 0;
    if (port) *port = 0;
    return NUV_SUCCESS;
}

// Nothing to initialise per process; returns 0.
sword NUVThreadProcessInit() { return NUV_SUCCESS; }

// The NLS routines and the character-set names live in client/nls/.

}  // namespace nuv::impl
