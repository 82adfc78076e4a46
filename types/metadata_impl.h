// metadata_impl.h - the shared body of MetaData values.
//
// A describe body owns the describe handle of one describe by name or by
// reference; every MetaData made from it (nested results and list
// elements included) shares it, so the handle and the parameters it owns
// stay valid until the last of them is gone.  A statement body describes
// the select list of a statement and owns nothing.
#pragma once

#include "core/heap_alloc.h"

#include <kestiv/vesk/metadata.h>
#include <kestiv/vesk/ref_counted.h>

#include <nuv/nuv_types.h>

namespace kestiv::vesk {

class ConnectionImpl;
class Statement;

class MetaDataImpl : public HeapAlloc<RefCounted> {
public:
    // Describes the object named by name (length bytes) as kind.
    MetaDataImpl(const ConnectionImpl* conn, const void* name, unsigned int length,
                 MetaData::ParamType kind);
    // Describes the object type that ref points to.
    MetaDataImpl(const ConnectionImpl* conn, const NUVRef* ref);
    // The select list of stmt.
    MetaDataImpl(const ConnectionImpl* conn, Statement* stmt);
    ~MetaDataImpl() override;

    // The top-level parameter of the describe.
    NUVParam* getParamHandle() const;
    bool isSessionMetaData() const { return statementFlag_ == 0; }

private:
    void describe(const void* object, unsigned int length, ub1 objectType,
                  MetaData::ParamType kind);

    const ConnectionImpl* conn_;
    void* handle_ = nullptr;  // NUVDescribe* or Statement*
    int statementFlag_ = 0;
};

}  // namespace kestiv::vesk
