// object_access.h - helpers shared by the object classes: a temporary C
// reference, the connection's handles, and the cache instance of a
// persistent object.
#pragma once

#include "core/connection_impl.h"
#include "core/environment_impl.h"
#include "core/error_check.h"

#include <kestiv/vesk/pobject.h>

#include <nuv/nuv.h>

namespace kestiv::vesk {

inline const ConnectionImpl* implOf(const Connection* conn) { return static_cast<const ConnectionImpl*>(conn); }

// A C reference made for one operation and freed with it.
class ObjectRef {
public:
    explicit ObjectRef(const ConnectionImpl* conn) : conn_(conn) {
        ErrorCheck(NUVObjectNew(conn->getNUVEnvironment(), conn->getNUVError(), conn->getNUVServiceContext(),
                                NUV_TYPECODE_REF, nullptr, nullptr, NUV_DURATION_SESSION, NUV_OBJECT_VALUE,
                                reinterpret_cast<void**>(&ref_)),
                   conn->getNUVError());
    }
    ~ObjectRef() {
        if (ref_) (void)NUVObjectFree(conn_->getNUVEnvironment(), conn_->getNUVError(), ref_, NUV_OBJECTFREE_FORCE);
    }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    NUVRef* get() const { return ref_; }
    // Hands the reference over; the caller frees it.
    NUVRef* release() {
        NUVRef* r = ref_;
        ref_ = nullptr;
        return r;
    }

private:
    const ConnectionImpl* conn_;
    NUVRef* ref_ = nullptr;
};

}  // namespace kestiv::vesk
