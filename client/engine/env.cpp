// env.cpp - environments, error handles, generic handle and descriptor
// allocation, and the attributes of environments and error handles.
#include "engine/env.h"

#include "engine/handles.h"
#include "engine/heap.h"
#include "engine/impl.h"
#include "engine/utf.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace nuv {

NUVEnv* envFromHandle(const void* h) { return envOf(h); }

// Sizes of the descriptor groups of NUVArrayDescriptorAlloc, by their first
// descriptor.
std::mutex& groupMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::unordered_map<const void*, std::size_t>& groupSizes() {
    static auto* sizes = new std::unordered_map<const void*, std::size_t>;
    return *sizes;
}

std::string toEnvText(const NUVEnv* env, std::string_view utf8) {
    if (!env || !env->utf16()) return std::string(utf8);
    std::u16string u = utf8ToUtf16(utf8);
    return std::string(reinterpret_cast<const char*>(u.data()), u.size() * 2);
}

std::string fromEnvText(const NUVEnv* env, const void* bytes, std::size_t len) {
    if (!bytes || len == 0) return {};
    if (!env || !env->utf16()) return std::string(static_cast<const char*>(bytes), len);
    return utf16ToUtf8(unitsFromBytes(bytes, len));
}

namespace {

void freeEnv(void* p) {
    auto* env = static_cast<NUVEnv*>(p);
    for (ub4 key : {NUV_ATTR_DIR_LOGIN, NUV_ATTR_DIR_PASSWORD}) {
        auto it = env->attrs.find(key);
        if (it != env->attrs.end()) std::fill(it->second.begin(), it->second.end(), 0);
    }
    delete env;
}

bool knownCharset(ub2 id) {
    return id == 0 || id == NUV_CSID_ASCII || id == NUV_CSID_ISO8859_1 ||
           id == NUV_CSID_UTF8 || id == NUV_CSID_UTF16;
}

sword createEnv(NUVEnv** envp, ub4 mode, void* ctx, NUVMallocFn m, NUVReallocFn r,
                NUVFreeFn f, ub2 csid, ub2 ncsid) {
    if (!envp) return NUV_INVALID_HANDLE;
    *envp = nullptr;
    auto* env = new (std::nothrow) NUVEnv;
    if (!env) return NUV_ERROR;
    env->mode = mode;
    if (m && f) {
        env->cbctx = ctx;
        env->mallocFn = m;
        env->reallocFn = r;
        env->freeFn = f;
    }
    registerObject(env, Kind::Handle, NUV_HTYPE_ENV, env, nullptr, freeEnv);
    *envp = env;
    if (!knownCharset(csid) || !knownCharset(ncsid)) {
        // The environment stays, holding the record; the caller frees it.
        return setError(env, kUnknownCharacterSet,
                        "unknown character set id " + std::to_string(!knownCharset(csid) ? csid : ncsid));
    }
    env->csid = csid ? csid : NUV_CSID_UTF8;
    env->ncsid = ncsid ? ncsid : NUV_CSID_UTF8;
    return NUV_SUCCESS;
}

struct Registrar {
    Registrar() {
        registerHandleType(NUV_HTYPE_ERROR,
                           makePlainHandle<NUVError, NUV_HTYPE_ERROR, deleteObject<NUVError>>);
    }
} g_registrar;

ub4 readUb4(const void* value, ub4 size) {
    if (!value) return 0;
    if (size == 1) return *static_cast<const ub1*>(value);
    if (size == 2) { ub2 v; std::memcpy(&v, value, 2); return v; }
    ub4 v; std::memcpy(&v, value, 4);
    return v;
}

}  // namespace

}  // namespace nuv

namespace nuv::impl {

// Makes a new environment in *envp: mode NUV_ENV_THREADED makes it lock
// internally, NUV_ENV_OBJECT gives it an object cache; the memory callbacks,
// when given, serve every allocation of its heap; UTF-8 character sets.
// Returns 0; -1 when out of memory (*envp null); -2 when envp is null.
sword NUVEnvCreate(NUVEnv** envp, ub4 mode, void* ctx, NUVMallocFn malocfp,
                   NUVReallocFn ralocfp, NUVFreeFn mfreefp, ub4 xtramem, void** usrmem) {
    return nuv::createEnv(envp, mode, ctx, malocfp, ralocfp, mfreefp, 0, 0);
}

// NUVEnvCreate with the client and national character sets (csid 0 or
// ncsid 0: the default).  Returns 0; -1 with 40029 on the new environment
// (which the caller frees) when a set is unknown, or when out of memory with
// *envp null; -2 when envp is null.
sword NUVEnvNlsCreate(NUVEnv** envp, ub4 mode, void* ctx, NUVMallocFn malocfp,
                      NUVReallocFn ralocfp, NUVFreeFn mfreefp, ub4 xtramem, void** usrmem,
                      ub2 csid, ub2 ncsid) {
    return nuv::createEnv(envp, mode, ctx, malocfp, ralocfp, mfreefp, csid, ncsid);
}

// Allocates in *out a handle of the type under parent (a live handle), freed
// with it.  Returns 0; -1 with 40027 (a type that cannot be allocated) or
// 40028 on the parent's environment; -2 when out is null or parent is not a
// live handle.
sword NUVHandleAlloc(const void* parent, void** out, ub4 type, ub4 xtramem, void** usrmem) {
    if (!out) return NUV_INVALID_HANDLE;
    *out = nullptr;
    nuv::Entry pe;
    if (!nuv::lookup(parent, &pe) || pe.kind != nuv::Kind::Handle) return NUV_INVALID_HANDLE;
    NUVEnv* env = pe.env;
    nuv::HandleMakeFn make = nuv::handleMaker(type);
    if (!make)
        return nuv::setError(env, NUV_ERR_INVALID_ARGUMENT,
                             "handle type " + std::to_string(type) + " cannot be allocated");
    sword st = make(parent, env, out);
    if (st != NUV_SUCCESS && nuv::recordsOf(env) && nuv::recordsOf(env)->records.empty())
        nuv::setError(env, nuv::kOutOfMemory);
    return st;
}

// Frees h and everything allocated under it.  Returns 0, or -2 when h is not
// a live handle of the type.
sword NUVHandleFree(void* h, ub4 type) {
    if (!nuv::isLive(h, nuv::Kind::Handle, type)) return NUV_INVALID_HANDLE;
    nuv::releaseTree(h);
    return NUV_SUCCESS;
}

// Allocates in *out a descriptor of the type on the environment.  Returns 0;
// -1 with 40027 on env for a type that cannot be allocated, or when out of
// memory; -2 when out is null or env is not an environment.
sword NUVDescriptorAlloc(const void* env, void** out, ub4 type, ub4 xtramem, void** usrmem) {
    if (!out) return NUV_INVALID_HANDLE;
    *out = nullptr;
    auto* e = nuv::as<NUVEnv>(env, nuv::Kind::Handle, NUV_HTYPE_ENV);
    if (!e) return NUV_INVALID_HANDLE;
    nuv::DescriptorMakeFn make = nuv::descriptorMaker(type);
    if (!make)
        return nuv::setError(e, NUV_ERR_INVALID_ARGUMENT,
                             "descriptor type " + std::to_string(type) + " cannot be allocated");
    return make(e, out);
}

// Frees d.  Parameter descriptors belong to their statement or describe
// handle: freeing one returns 0 and releases nothing.  Returns 0, or -2 when d
// is not a live descriptor of the type.
sword NUVDescriptorFree(void* d, ub4 type) {
    // Parameter descriptors belong to their statement or describe handle:
    // freeing one is accepted and releases nothing.
    if (type == NUV_DTYPE_PARAM) return NUV_SUCCESS;
    if (!nuv::isLive(d, nuv::Kind::Descriptor, type)) return NUV_INVALID_HANDLE;
    nuv::releaseTree(d);
    return NUV_SUCCESS;
}

// Allocates count descriptors of the type into slots[0..count-1], a group
// freed whole by NUVArrayDescriptorFree(slots).  Returns 0; on a failure the
// descriptors already made are freed and the slots cleared, and the status of
// NUVDescriptorAlloc is returned; -2 when slots is null.
sword NUVArrayDescriptorAlloc(const void* env, void** slots, ub4 type, ub4 count,
                              ub4 xtramem, void** usrmem) {
    if (!slots) return NUV_INVALID_HANDLE;
    for (ub4 i = 0; i < count; ++i) {
        sword st = NUVDescriptorAlloc(env, &slots[i], type, 0, nullptr);
        if (st != NUV_SUCCESS) {
            for (ub4 j = 0; j < i; ++j) {
                NUVDescriptorFree(slots[j], type);
                slots[j] = nullptr;
            }
            return st;
        }
    }
    if (count > 0) {
        std::lock_guard lock(nuv::groupMutex());
        nuv::groupSizes()[slots[0]] = count;
    }
    return NUV_SUCCESS;
}

// Frees the group whose first descriptor is slots[0] (one descriptor when
// slots[0] heads no group); slots already freed are skipped.  Returns 0, or -2
// when slots is null.
sword NUVArrayDescriptorFree(void** slots, ub4 type) {
    if (!slots) return NUV_INVALID_HANDLE;
    // The group remembers its size (by its first descriptor), so that no
    // slot beyond the caller's array is read.
    std::size_t count = 1;
    {
        std::lock_guard lock(nuv::groupMutex());
        auto it = nuv::groupSizes().find(slots[0]);
        if (it != nuv::groupSizes().end()) {
            count = it->second;
            nuv::groupSizes().erase(it);
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        if (slots[i] && nuv::isLive(slots[i], nuv::Kind::Descriptor, type))
            NUVDescriptorFree(slots[i], type);
    return NUV_SUCCESS;
}

// The environment that h belongs to, or null for a pointer that is not live.
NUVEnv* NUVPGetEnv(const void* h) { return nuv::envOf(h); }

// The parameter at pos of h (a select-list column of a statement, an entry of
// a list descriptor, a failed row of an error handle) in *param.  Returns 0;
// -1 with 40027 on err when pos is not there or the type has no parameters;
// -2 when h is not live or not of htype.
sword NUVParamGet(const void* h, ub4 htype, NUVError* err, void** param, ub4 pos) {
    nuv::Entry e;
    if (!nuv::lookup(h, &e) || e.type != htype) return NUV_INVALID_HANDLE;
    if (nuv::ParamGetFn get = nuv::paramGetter(htype)) return get(h, err, param, pos);
    return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT,
                         "parameters cannot be read from handle type " + std::to_string(htype));
}

namespace {

// 40013 on err for an attribute that handle type htype does not have (out of
// the way of the attribute calls themselves).
[[gnu::noinline]] sword invalidAttribute(NUVError* err, ub4 attr, ub4 htype) {
    return nuv::setError(err, nuv::kInvalidAttribute,
                         "attribute " + std::to_string(attr) + " is not valid for handle type " +
                             std::to_string(htype));
}

}  // namespace

// Reads attribute attr of h into out (scalars at their width, texts and
// pointers as a pointer with *sizep their length).  The recoverable flag
// (NUV_ATTR_RECOVERABLE, asked with NUV_HTYPE_ERROR) is read from error and
// environment handles alike.  Returns 0; -1 with 40013 on err (on h for error
// handles) when the attribute is not valid for the type; -2 when h is not
// live or not of htype.
sword NUVAttrGet(const void* h, ub4 htype, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    nuv::Entry e;
    if (!nuv::lookup(h, &e)) return NUV_INVALID_HANDLE;
    // The recoverable flag is asked as an error-handle attribute of error and
    // environment handles alike.
    if (attr == NUV_ATTR_RECOVERABLE && htype == NUV_HTYPE_ERROR &&
        (e.type == NUV_HTYPE_ERROR || e.type == NUV_HTYPE_ENV)) {
        nuv::RecordSet* rs = nuv::recordsOf(h);
        ub4 flag = (rs && !rs->records.empty()) ? rs->records[0].recoverable : 0;
        return nuv::putScalar(out, sizep, flag);
    }
    if (e.type != htype) return NUV_INVALID_HANDLE;
    if (e.kind == nuv::Kind::Handle && htype == NUV_HTYPE_ERROR) {
        auto* eh = static_cast<const NUVError*>(h);
        switch (attr) {
        case NUV_ATTR_BATCH_ERRORS: return nuv::putScalar(out, sizep, static_cast<ub4>(eh->rs.batchRows.size()));
        case NUV_ATTR_ROW_OFFSET: return nuv::putScalar(out, sizep, eh->rs.rowOffset);
        case NUV_ATTR_IN_USE: return nuv::putScalar(out, sizep, static_cast<ub1>(eh->inUse));
        default: break;
        }
        return nuv::setError(err ? (const void*)err : h, nuv::kInvalidAttribute);
    }
    if (nuv::AttrGetFn get = nuv::attrGetter(htype)) return get(h, out, sizep, attr, err);
    return invalidAttribute(err, attr, htype);
}

// Sets attribute attr of h from value (the address of a scalar, or bytes and
// their size).  Returns 0; -1 with 40013 on err (on h for error handles) when
// the attribute cannot be set on the type; -2 when h is not live or not of
// htype.
sword NUVAttrSet(void* h, ub4 htype, void* value, ub4 size, ub4 attr, NUVError* err) {
    nuv::Entry e;
    if (!nuv::lookup(h, &e) || e.type != htype) return NUV_INVALID_HANDLE;
    if (e.kind == nuv::Kind::Handle && htype == NUV_HTYPE_ERROR) {
        if (attr == NUV_ATTR_IN_USE) {
            static_cast<NUVError*>(h)->inUse = value ? *static_cast<ub1*>(value) : 0;
            return NUV_SUCCESS;
        }
        return nuv::setError(err ? (const void*)err : h, nuv::kInvalidAttribute);
    }
    if (nuv::AttrSetFn set = nuv::attrSetter(htype)) return set(h, value, size, attr, err);
    return invalidAttribute(err, attr, htype);
}

}  // namespace nuv::impl

namespace nuv {
namespace {

// Attributes of an environment (handle type 1).  Most are only stored; the
// character sets, the heap size and the object mode are answered from the
// environment itself.  Language and territory texts are copied into the
// caller's buffer of at most 28 bytes.
sword envAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* env = static_cast<NUVEnv*>(const_cast<void*>(h));
    switch (attr) {
    case NUV_ATTR_OBJECT_MODE: return putScalar(out, sizep, static_cast<ub4>(env->objectMode() ? 1 : 0));
    case NUV_ATTR_HEAP_ALLOC: return putScalar(out, sizep, static_cast<ub4>(heapBytes(env)));
    case NUV_ATTR_CHARSET_ID: return putScalar(out, sizep, env->csid);
    case NUV_ATTR_NCHARSET_ID: return putScalar(out, sizep, env->ncsid);
    case NUV_ATTR_IN_USE: return putScalar(out, sizep, env->inUse);
    case NUV_ATTR_NLS_LANGUAGE:
    case NUV_ATTR_NLS_TERRITORY: {
        std::lock_guard lock(env->mutex);
        auto it = env->attrs.find(attr);
        std::string v = it == env->attrs.end()
                            ? toEnvText(env, "DEFAULT")
                            : std::string(it->second.begin(), it->second.end());
        std::size_t n = std::min<std::size_t>(v.size(), 28);
        if (out) std::memcpy(out, v.data(), n);
        if (sizep) *sizep = static_cast<ub4>(n);
        return NUV_SUCCESS;
    }
    case NUV_ATTR_CACHE_OPT_SIZE: case NUV_ATTR_CACHE_MAX_SIZE: case NUV_ATTR_CACHE_SORTED_FLUSH: case NUV_ATTR_DIR_PORT: case NUV_ATTR_DIR_AUTH: {
        std::lock_guard lock(env->mutex);
        auto it = env->attrs.find(attr);
        ub4 v = 0;
        if (it != env->attrs.end() && it->second.size() >= 4) std::memcpy(&v, it->second.data(), 4);
        if (attr == NUV_ATTR_DIR_PORT || attr == NUV_ATTR_DIR_AUTH) return putScalar(out, sizep, static_cast<ub2>(v));
        return putScalar(out, sizep, v);
    }
    case NUV_ATTR_DIR_HOST: case NUV_ATTR_DIR_CONTEXT: {
        std::lock_guard lock(env->mutex);
        auto it = env->attrs.find(attr);
        static const ub1 kEmpty = 0;
        const ub1* p = (it == env->attrs.end() || it->second.empty()) ? nullptr : it->second.data();
        if (out) *static_cast<const void**>(out) = p ? p : &kEmpty;
        if (sizep) *sizep = p ? static_cast<ub4>(it->second.size()) : 0;
        return NUV_SUCCESS;
    }
    default: break;
    }
    return setError(err ? static_cast<const void*>(err) : h, kInvalidAttribute,
                    "attribute " + std::to_string(attr) + " is not valid for an environment");
}

sword envAttrSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* env = static_cast<NUVEnv*>(h);
    std::lock_guard lock(env->mutex);
    switch (attr) {
    case NUV_ATTR_IN_USE:
        env->inUse = value ? *static_cast<ub1*>(value) : 0;
        return NUV_SUCCESS;
    case NUV_ATTR_CACHE_OPT_SIZE: case NUV_ATTR_CACHE_MAX_SIZE: case NUV_ATTR_CACHE_SORTED_FLUSH: case NUV_ATTR_DIR_PORT: case NUV_ATTR_DIR_AUTH: {
        ub4 v = readUb4(value, size ? size : ((attr == NUV_ATTR_DIR_PORT || attr == NUV_ATTR_DIR_AUTH) ? 2 : 4));
        std::vector<ub1> bytes(4);
        std::memcpy(bytes.data(), &v, 4);
        env->attrs[attr] = bytes;
        return NUV_SUCCESS;
    }
    case NUV_ATTR_DIR_HOST: case NUV_ATTR_DIR_CONTEXT: case NUV_ATTR_NLS_LANGUAGE: case NUV_ATTR_NLS_TERRITORY: {
        const ub1* p = static_cast<const ub1*>(value);
        env->attrs[attr] = p ? std::vector<ub1>(p, p + size) : std::vector<ub1>{};
        return NUV_SUCCESS;
    }
    case NUV_ATTR_DIR_LOGIN: case NUV_ATTR_DIR_PASSWORD: {
        // Login and password of the directory service: kept in memory only
        // and wiped when replaced or when the environment goes.
        auto& slot = env->attrs[attr];
        std::fill(slot.begin(), slot.end(), 0);
        const ub1* p = static_cast<const ub1*>(value);
        slot = p ? std::vector<ub1>(p, p + size) : std::vector<ub1>{};
        return NUV_SUCCESS;
    }
    case NUV_ATTR_CACHE_DESTROY_FN: case NUV_ATTR_CACHE_DESTROY_FN2: case NUV_ATTR_CACHE_REFRESH_FN: {
        // Callback addresses: the value is the address itself.
        std::vector<ub1> bytes(sizeof(void*));
        std::memcpy(bytes.data(), &value, sizeof(void*));
        env->attrs[attr] = bytes;
        return NUV_SUCCESS;
    }
    default: break;
    }
    return setError(err ? static_cast<const void*>(err) : h, kInvalidAttribute,
                    "attribute " + std::to_string(attr) + " is not valid for an environment");
}

struct EnvAttrRegistrar {
    EnvAttrRegistrar() { registerAttrHandlers(NUV_HTYPE_ENV, envAttrGet, envAttrSet); }
} g_envAttrRegistrar;

}  // namespace
}  // namespace nuv
