// pool.h - connection pools (handle type 26) and session pools (type 27):
// sessions kept open for the threads of a process and handed out by
// NUVSessionGet under the pool's name.
#pragma once

#include <nuv/nuv_types.h>

namespace nuv::pool {

// NUVSessionGet with a pool mode (0x1 session pool, 0x200 connection pool):
// dbname names the pool.
sword sessionGet(NUVEnv* env, NUVError* err, NUVSvcCtx** svcp, NUVSession* auth,
                 const ntext* dbname, ub4 dblen, const ntext* tag, ub4 taglen, ntext** rettag,
                 ub4* rettaglen, ub4 mode);

// NUVSessionRelease of a session that belongs to a pool.
sword sessionRelease(NUVSvcCtx* svc, NUVError* err, const ntext* tag, ub4 taglen, ub4 mode);

// The longest tag a session pool accepts, in bytes.
constexpr ub4 kMaxTagBytes = 256;

}  // namespace nuv::pool
