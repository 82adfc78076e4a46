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

// The descriptor of an application object's SQL type (cached for the
// connection, else pinned; the type must be registered in the map).
NUVType* objectDescriptor(const Connection* conn, const PObject* object);

// Writes the object's attributes into the object any-data `element` under
// construction (begun with its type) and ends it.
void writeObjectValue(const Connection* conn, NUVAnyData* element, PObject* object);

// Builds the application's object from an any-data through the read
// function registered for the any-data's own type.
PObject* readObject(const ConnectionImpl* conn, NUVAnyData* anyData);

}  // namespace kestiv::vesk
