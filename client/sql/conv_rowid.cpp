// conv_rowid.cpp - row-id descriptors (type 54) and their conversions to
// and from the binary row id.
#include "sql/engine.h"
#include "sql/values.h"

#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"

#include <algorithm>
#include <cstring>
#include <new>

// A binary row id (descriptor type 54).
struct NUVRowid {
    ub1 len = 0;
    ub1 bytes[NUV_ROWID_MAX_BYTES] = {};
};

namespace nuv::sql {
namespace {

void freeRowid(void* p) { delete static_cast<NUVRowid*>(p); }

sword makeRowid(NUVEnv* env, void** out) {
    auto* r = new (std::nothrow) NUVRowid;
    if (!r) return NUV_ERROR;
    registerObject(r, Kind::Descriptor, NUV_DTYPE_ROWID, env, env, freeRowid);
    *out = r;
    return NUV_SUCCESS;
}

struct Registrar {
    Registrar() { registerDescriptorType(NUV_DTYPE_ROWID, makeRowid); }
} g_registrar;

}  // namespace
}  // namespace nuv::sql

namespace nuv::impl {

using namespace nuv::sql;

// Copies the binary row id bytes (at most 23) into the row-id descriptor.
// Returns 0, or -2 when rowid is not a row-id descriptor.
sword NUVPConvertUb1ToRowid(const ub1* bytes, ub4 len, NUVRowid* rowid) {
    auto* r = nuv::as<NUVRowid>(rowid, nuv::Kind::Descriptor, NUV_DTYPE_ROWID);
    if (!r) return NUV_INVALID_HANDLE;
    ub4 n = std::min<ub4>(len, NUV_ROWID_MAX_BYTES);
    r->len = static_cast<ub1>(n);
    if (bytes && n) std::memcpy(r->bytes, bytes, n);
    return NUV_SUCCESS;
}

// Points *bytesp at the descriptor's binary row id and gives its length.
// Returns 0, or -2 when rowid is not a row-id descriptor.
sword NUVPConvertRowidToUb1(NUVRowid* rowid, ub1** bytesp, ub4* lenp) {
    auto* r = nuv::as<NUVRowid>(rowid, nuv::Kind::Descriptor, NUV_DTYPE_ROWID);
    if (!r) return NUV_INVALID_HANDLE;
    if (bytesp) *bytesp = r->bytes;
    if (lenp) *lenp = r->len;
    return NUV_SUCCESS;
}

// Copies the descriptor's binary row id into the caller's buffer *scratchp
// (never replacing the pointer) and its length into *lenp.  Returns 0, or
// 40027 when rowid is not a row-id descriptor or no buffer is given.
sword NUVPGetInternalRowid(NUVRowid* rowid, ub1** scratchp, ub2* lenp) {
    auto* r = nuv::as<NUVRowid>(rowid, nuv::Kind::Descriptor, NUV_DTYPE_ROWID);
    if (!r || !scratchp || !*scratchp) return NUV_ERR_INVALID_ARGUMENT;
    std::memcpy(*scratchp, r->bytes, r->len);
    if (lenp) *lenp = r->len;
    return 0;
}

// The length of a row id's text form: 26.
ub2 NUVPGetRidCharLen() { return static_cast<ub2>(kRowidChars); }

}  // namespace nuv::impl
