// define.cpp - define positions (handle type 6): where the rows of a
// fetch go, one application array per select-list column.
#include "sql/engine.h"

#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"

#include <algorithm>
#include <new>

namespace nuv::sql {
namespace {

void freeDefine(void* p) {
    auto* d = static_cast<NUVDefine*>(p);
    if (NUVStmt* s = as<NUVStmt>(d->stmt, Kind::Handle, NUV_HTYPE_STMT)) {
        std::replace(s->defines.begin(), s->defines.end(), d, static_cast<NUVDefine*>(nullptr));
        s->planValid = false;
    }
    delete d;
}
sword doDefine(NUVStmt* stmt, NUVDefine** defp, NUVError* err, ub4 pos, void* valuep, sb8 valuesz,
               ub2 dty, void* ind, void* rlen, bool rlen16, ub2* rc, ub4 mode) {
    NUVStmt* s = liveStmt(stmt);
    if (!s || s->cached || !defp) return NUV_INVALID_HANDLE;
    if (pos == 0) return setError(err, NUV_ERR_INVALID_ARGUMENT, "define positions start at 1");
    if (!takesType(dty, true))
        return setError(err, NUV_ERR_CONVERSION_NOT_SUPPORTED,
                        "define type " + std::to_string(dty) + " is not supported");
    if (mode == NUV_DATA_AT_EXEC && !movesInPieces(dty))
        return setError(err, NUV_ERR_CONVERSION_NOT_SUPPORTED, "stream columns need type 1 or 23");
    auto* d = new (std::nothrow) NUVDefine;
    if (!d) return setError(err, kOutOfMemory);
    setArrays(d, s, pos, valuep, valuesz, dty, ind, rlen, rlen16, rc, mode);
    if (s->defines.size() < pos) s->defines.resize(pos, nullptr);
    if (NUVDefine* old = s->defines[pos - 1]) releaseHandle(old);
    s->defines[pos - 1] = d;
    s->planValid = false;
    registerObject(d, Kind::Handle, NUV_HTYPE_DEFINE, s->env, s, freeDefine);
    *defp = d;
    return NUV_SUCCESS;
}
}  // namespace
}  // namespace nuv::sql

namespace nuv::impl {

using namespace nuv::sql;

// Defines select-list column pos of stmt into the application's rows (row i
// at valuep + i * valuesz, of external type dty, 16-bit lengths in rlen),
// replacing the position's earlier define; NUV_DATA_AT_EXEC makes it a
// stream column.  Returns 0 with *defp; -1 on err with 40027 (position 0),
// 1460 (type not taken, or not movable in pieces) or 40028; -2 when stmt is
// not live or cached or defp is null.
sword NUVDefineByPos(NUVStmt* stmt, NUVDefine** defp, NUVError* err, ub4 pos, void* valuep,
                     sb4 valuesz, ub2 dty, void* ind, ub2* rlen, ub2* rc, ub4 mode) {
    return doDefine(stmt, defp, err, pos, valuep, valuesz, dty, ind, rlen, true, rc, mode);
}

// NUVDefineByPos with a 64-bit element size and 32-bit lengths.
sword NUVDefineByPos2(NUVStmt* stmt, NUVDefine** defp, NUVError* err, ub4 pos, void* valuep,
                      sb8 valuesz, ub2 dty, void* ind, ub4* rlen, ub2* rc, ub4 mode) {
    return doDefine(stmt, defp, err, pos, valuep, valuesz, dty, ind, rlen, false, rc, mode);
}

// Keeps slots and sizes as the object rows of an object or reference
// define.  Returns 0, or -2 when def is not a live define handle.
sword NUVDefineObject(NUVDefine* def, NUVError*, const NUVType*, void** slots, ub4* sizes, void**,
                      ub4*) {
    auto* d = as<NUVDefine>(def, Kind::Handle, NUV_HTYPE_DEFINE);
    if (!d) return NUV_INVALID_HANDLE;
    d->objSlots = slots;
    d->objSizes = sizes;
    if (d->stmt) d->stmt->planValid = false;
    return NUV_SUCCESS;
}

}  // namespace nuv::impl
