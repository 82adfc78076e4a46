// env.h - environments and error handles of the embedded client.
#pragma once

#include "engine/errors.h"

#include <nuv/nuv_types.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nuv {
struct ObjectCacheState;   // defined by the object runtime
}

// An error handle: records of the last failing call that reported on it.
struct NUVError {
    nuv::RecordSet rs;
    NUVEnv* env = nullptr;
    ub1 inUse = 0;
};

// An environment: the root of everything a client application makes, and a
// heap (blocks allocated on it are released with it).
struct NUVEnv {
    nuv::RecordSet rs;          // records of calls that report on the environment
    ub4 mode = 0;               // bit 1 threaded, bit 2 object
    ub2 csid = NUV_CSID_UTF8;   // client character set (1000 = UTF-16)
    ub2 ncsid = NUV_CSID_UTF8;  // national character set
    void* cbctx = nullptr;      // memory callbacks of NUVEnvCreate
    NUVMallocFn mallocFn = nullptr;
    NUVReallocFn reallocFn = nullptr;
    NUVFreeFn freeFn = nullptr;
    ub1 inUse = 0;
    std::atomic<std::size_t> heapBytes{0};  // bytes of the heap blocks made for it
    std::recursive_mutex mutex; // taken by areas that share state across threads
    // Scalar and text attributes that are only stored (cache sizes, LDAP
    // settings, NLS language and territory, callbacks).
    std::map<ub4, std::vector<ub1>> attrs;
    // The context store (exact key bytes -> value).
    std::map<std::string, void*> context;
    // The language handle of NUVPGetNLSLang (client/nls/lang.h), made on
    // first use.
    alignas(8) ub1 nlsLang[NUV_LX_LANG_SIZE] = {};
    bool nlsLangMade = false;

    bool utf16() const { return csid == NUV_CSID_UTF16; }
    bool objectMode() const { return (mode & 2u) != 0; }
    bool threaded() const { return (mode & 1u) != 0; }
};

namespace nuv {

// The environment behind any live handle, or null.
NUVEnv* envFromHandle(const void* h);

// Text of the environment's form (UTF-16 in a UTF-16 environment) from
// UTF-8, and back.  Used wherever the client hands text to the library.
std::string toEnvText(const NUVEnv* env, std::string_view utf8);
std::string fromEnvText(const NUVEnv* env, const void* bytes, std::size_t len);

}  // namespace nuv
