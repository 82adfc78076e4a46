// raw.cpp - raw values and the built-in payload types "SYS"."RAW" and
// "SYS"."ANYDATA".
//
// These are the value instances that the queue area and the library's id
// and payload handling need.  The object cache of the value model takes
// NUVObjectNew, NUVObjectFree and NUVTypeByName over for every other type
// code and type when it lands; raws keep this layout.
#include "aq/aq.h"
#include "engine/errors.h"
#include "engine/impl.h"

#include <cstring>

namespace nuv::aq {

namespace {
void freeRaw(void* p) { delete static_cast<NUVRaw*>(p); }

// The built-in types are static records: pinned for every session and
// never freed.
struct BuiltinType {
    ub2 typeCode;
    const char* name;
};
BuiltinType g_raw{NUV_TYPECODE_RAW, "RAW"};
BuiltinType g_anyData{58, "ANYDATA"};

bool sameName(const ntext* text, ub4 len, const char* name) {
    std::size_t n = std::strlen(name);
    if (len != n || !text) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = static_cast<char>(text[i]);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != name[i]) return false;
    }
    return true;
}
}  // namespace

NUVRaw* newRaw(NUVEnv* env, const void* parent, const ub1* bytes, std::size_t n) {
    auto* r = new (std::nothrow) NUVRaw;
    if (!r) return nullptr;
    if (n) r->bytes.assign(bytes, bytes + n);
    registerObject(r, Kind::Object, NUV_TYPECODE_RAW, env, parent, freeRaw);
    return r;
}

NUVType* rawType() { return reinterpret_cast<NUVType*>(&g_raw); }
NUVType* anyDataType() { return reinterpret_cast<NUVType*>(&g_anyData); }

}  // namespace nuv::aq

namespace nuv::impl {

using namespace nuv;

sword NUVObjectNew(NUVEnv* env, NUVError* err, const NUVSvcCtx* svc, ub2 tc, NUVType* tdo,
                   void* table, ub2 dur, ub4 value, void** out) {
    if (!isLive(err, Kind::Handle, NUV_HTYPE_ERROR) || !isLive(env, Kind::Handle, NUV_HTYPE_ENV))
        return NUV_INVALID_HANDLE;
    if (!out) return setError(err, kInvalidArgument, "no address for the new instance");
    if (tc != NUV_TYPECODE_RAW)
        return setError(err, kFeatureNotSupported,
                        "instances of type code " + std::to_string(tc) + " are not supported");
    // A raw of session duration belongs to the session, which frees what
    // is left of them when it ends.
    const void* parent = isLive(svc, Kind::Handle, NUV_HTYPE_SVCCTX) ? static_cast<const void*>(svc)
                                                                   : static_cast<const void*>(env);
    NUVRaw* r = aq::newRaw(env, parent, nullptr, 0);
    if (!r) return setError(err, kOutOfMemory);
    *out = r;
    return NUV_SUCCESS;
}

sword NUVObjectFree(NUVEnv* env, NUVError* err, void* instance, ub2 flags) {
    if (!isLive(err, Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    if (!isLive(instance, Kind::Object, NUV_TYPECODE_RAW))
        return setError(err, kInvalidArgument, "not a live instance");
    releaseTree(instance);
    return NUV_SUCCESS;
}

sword NUVRawAssignBytes(NUVEnv* env, NUVError* err, const ub1* bytes, ub4 len, NUVRaw** raw) {
    if (!isLive(err, Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    if (!raw || (len && !bytes)) return setError(err, kInvalidArgument, "no raw or no bytes");
    if (!*raw) {
        NUVRaw* r = aq::newRaw(env, env, bytes, len);
        if (!r) return setError(err, kOutOfMemory);
        *raw = r;
        return NUV_SUCCESS;
    }
    if (!isLive(*raw, Kind::Object, NUV_TYPECODE_RAW)) return NUV_INVALID_HANDLE;
    (*raw)->bytes.assign(bytes, bytes + len);
    return NUV_SUCCESS;
}

ub4 NUVRawSize(NUVEnv*, const NUVRaw* raw) {
    if (!isLive(raw, Kind::Object, NUV_TYPECODE_RAW)) return 0;
    return static_cast<ub4>(raw->bytes.size());
}

ub1* NUVRawPtr(NUVEnv*, const NUVRaw* raw) {
    if (!isLive(raw, Kind::Object, NUV_TYPECODE_RAW)) return nullptr;
    return const_cast<ub1*>(raw->bytes.data());
}

sword NUVTypeByName(NUVEnv* env, NUVError* err, const NUVSvcCtx* svc, const ntext* schema,
                    ub4 schemalen, const ntext* type, ub4 typelen, const ntext* version,
                    ub4 versionlen, ub2 dur, ub4 option, NUVType** tdo) {
    if (!isLive(err, Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    if (!tdo) return setError(err, kInvalidArgument, "no address for the type");
    if (sameName(schema, schemalen, "SYS")) {
        if (sameName(type, typelen, "RAW")) return *tdo = aq::rawType(), NUV_SUCCESS;
        if (sameName(type, typelen, "ANYDATA")) return *tdo = aq::anyDataType(), NUV_SUCCESS;
    }
    std::string name(reinterpret_cast<const char*>(schema), schema ? schemalen : 0);
    name += '.';
    name.append(reinterpret_cast<const char*>(type), type ? typelen : 0);
    return setError(err, kTypeNotFound, "type " + name + " does not exist");
}

}  // namespace nuv::impl
