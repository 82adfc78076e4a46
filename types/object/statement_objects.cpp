// statement_objects.cpp - objects, references and any-data values as
// statement parameters and result-set columns.
#include "core/error_numbers.h"
#include "core/object_mode.h"
#include "core/result_set_impl.h"
#include "core/statement_impl.h"
#include "types/object/map_impl.h"
#include "types/object/object_access.h"

#include <kestiv/vesk/anydata.h>
#include <kestiv/vesk/pobject.h>

namespace kestiv::vesk {

namespace {

constexpr unsigned int kPointerSize = sizeof(void*);

}  // namespace

PObject* readObject(const ConnectionImpl* conn, NUVAnyData* anyData) {
    NUVEnv* env = conn->getNUVEnvironment();
    NUVError* err = conn->getNUVError();
    ub2 code = 0;
    NUVType* type = nullptr;
    ErrorCheck(NUVAnyDataGetType(conn->getNUVServiceContext(), err, anyData, &code, &type), err);
    ub4 schemaLength = 0, nameLength = 0;
    ntext* schema = NUVTypeSchema(env, err, type, &schemaLength);
    ntext* name = NUVTypeName(env, err, type, &nameLength);
    void* read = nullptr;
    MapImpl::of(conn)->getReadSQL(schema, schemaLength, name, nameLength, &read);
    (void)NUVPAnyDataSetFlag(anyData, NUV_ANYDATA_FLAG_REWIND, 1);
    AnyDataCtx ctx{conn, anyData, nullptr, nullptr};
    return static_cast<PObject*>(reinterpret_cast<void* (*)(void*)>(read)(&ctx));
}

// ---- statements ----------------------------------------------------------------------

void StatementImpl::setObject(unsigned int position, PObject* object) {
    Bind* b = record(position);
    // A null pointer is a NULL object of no known type: refused, since the
    // position's type cannot be told.
    if (!object) throw SQLExceptionCreate(errnum::kObjectNull);
    void* schema = nullptr;
    void* type = nullptr;
    unsigned int schemaLen = 0, typeLen = 0;
    object->getObjectTypeName(conn_->getEnvironmentImpl(), &schema, schemaLen, &type, typeLen);
    NUVType* tdo = MapImpl::of(conn_)->typeDescriptor(conn_, SchemaType{schema, schemaLen, type, typeLen});
    if (!(b->flags & BINDFLAG_BOUND)) bind(b, position, kPointerSize, NUV_DTY_ANYDATA, tdo);
    if (b->sqlType != NUV_DTY_ANYDATA) throw SQLExceptionCreate(errnum::kBoundWithAnotherType);
    NUVError* err = conn_->getNUVError();
    NUVSvcCtx* svc = conn_->getNUVServiceContext();
    auto** slot = static_cast<NUVAnyData**>(b->buffer) + currentIteration_;
    ErrorCheck(NUVAnyDataBeginCreate(svc, err, NUV_TYPECODE_OBJECT, tdo, NUV_DURATION_SESSION, slot), err);
    b->objectCount = 1;
    AnyData temp(conn_, *slot, false);
    b->ind[currentIteration_] = 0;
    if (object->isNull()) {
        b->ind[currentIteration_] = -1;
        temp.setNull();
    } else {
        object->writeObjectAttributes(temp);
    }
    ErrorCheck(NUVAnyDataEndCreate(svc, err, *slot), err);
}

namespace {
void setRefSlot(ConnectionImpl* conn, StatementImpl::Bind* b, ub4 row, const RefAny& ref) {
    b->ind[row] = 0;
    auto** slot = static_cast<NUVRef**>(b->buffer) + row;
    if (ref.isNull()) {
        b->ind[row] = -1;
        if (*slot) (void)NUVRefClear(conn->getNUVEnvironment(), *slot);
        return;
    }
    ErrorCheck(NUVRefAssign(conn->getNUVEnvironment(), conn->getNUVError(), ref.getRef(), slot), conn->getNUVError());
    if (b->objectCount == 0) b->objectCount = 1;
}
}  // namespace

void StatementImpl::setRef(unsigned int position, const RefAny& ref) {
    Bind* b = record(position);
    if (!b->buffer) bind(b, position, kPointerSize, NUV_DTY_REF, nullptr);
    if (b->sqlType != NUV_DTY_REF) throw SQLExceptionCreate(errnum::kBoundWithAnotherType);
    setRefSlot(conn_, b, currentIteration_, ref);
}

void StatementImpl::setRef(unsigned int position, const RefAny& ref, const std::string& typeName,
                           const std::string& schemaName) {
    Bind* b = record(position);
    if (!b->buffer) {
        NUVType* tdo = namedTypeDescriptor(conn_, schemaName.data(), static_cast<unsigned>(schemaName.size()),
                                           typeName.data(), static_cast<unsigned>(typeName.size()), true);
        bind(b, position, kPointerSize, NUV_DTY_REF, tdo);
    }
    if (b->sqlType != NUV_DTY_REF) throw SQLExceptionCreate(errnum::kBoundWithAnotherType);
    setRefSlot(conn_, b, currentIteration_, ref);
}

void StatementImpl::setRef(unsigned int position, const RefAny& ref, const UString& typeName,
                           const UString& schemaName) {
    Bind* b = record(position);
    if (!b->buffer) {
        NUVType* tdo = namedTypeDescriptor(conn_, schemaName.data(), static_cast<unsigned>(schemaName.size() * 2),
                                           typeName.data(), static_cast<unsigned>(typeName.size() * 2), true);
        bind(b, position, kPointerSize, NUV_DTY_REF, tdo);
    }
    if (b->sqlType != NUV_DTY_REF) throw SQLExceptionCreate(errnum::kBoundWithAnotherType);
    setRefSlot(conn_, b, currentIteration_, ref);
}

NUVAnyData** StatementImpl::getBindAnyDataVec(unsigned int position, void* schemaName, unsigned int schemaNameLen,
                                              void* typeName, unsigned int typeNameLen, NUVType** tdo) {
    MapImpl* map = MapImpl::of(conn_);
    const SchemaType st{schemaName, schemaNameLen, typeName, typeNameLen};
    *tdo = map->getCachedTDO(conn_, st);
    if (!*tdo) {
        ErrorCheck(NUVTypeByName(conn_->getNUVEnvironment(), conn_->getNUVError(), conn_->getNUVServiceContext(),
                                 static_cast<const ntext*>(schemaName), schemaNameLen,
                                 static_cast<const ntext*>(typeName), typeNameLen, nullptr, 0, NUV_DURATION_SESSION,
                                 1, tdo),
                   conn_->getNUVError());
        map->cacheTDO(conn_, st, *tdo);
    }
    Bind* b = record(position);
    if (!b->buffer) bind(b, position, kPointerSize, NUV_DTY_ANYDATA, *tdo);
    if (b->sqlType != NUV_DTY_ANYDATA) throw SQLExceptionCreate(errnum::kBoundWithAnotherType);
    b->objectCount = 1;
    // The row sends the collection built in the slot, also after a setNull.
    b->ind[currentIteration_] = 0;
    return static_cast<NUVAnyData**>(b->buffer) + currentIteration_;
}

// A position that does not hold references or objects is refused (32141),
// as the typed getters refuse another kind: its slots hold something else.
RefAny StatementImpl::getRef(unsigned int position) {
    const Bind* b = outRecord(position);
    if (b->sqlType != NUV_DTY_REF) throw SQLExceptionCreate(errnum::kParamTypeMismatch);
    if (!b->ind) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    if (b->ind[currentIteration_] == -1) return RefAny();
    if (!b->buffer) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    return RefAny(conn_, static_cast<NUVRef**>(b->buffer)[0]);
}

PObject* StatementImpl::getObject(unsigned int position) {
    const Bind* b = outRecord(position);
    if (!b->buffer || !b->ind) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    if (b->sqlType != NUV_DTY_ANYDATA) throw SQLExceptionCreate(errnum::kParamTypeMismatch);
    auto* anyData = static_cast<NUVAnyData**>(b->buffer)[0];
    if (!anyData) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    (void)NUVPAnyDataSetInd(anyData, b->ind[0]);
    if (b->ind[0] == -1) return nullptr;
    return readObject(conn_, anyData);
}

// ---- result sets -------------------------------------------------------------------------

// A column of another kind is refused (1460) before its slot is read.
RefAny ResultSetImpl::getRef(unsigned int column) {
    Define& d = valueDef(column);
    if (d.type != NUV_DTY_REF && d.type != NUV_DTY_REF_ALT) throw SQLExceptionCreate(NUV_ERR_CONVERSION_NOT_SUPPORTED);
    if (nullAt(d)) return RefAny();
    auto* ref = static_cast<NUVRef*>(slotAt(d));
    if (!ref) return RefAny();
    return RefAny(connection(), ref);
}

PObject* ResultSetImpl::getObject(unsigned int column) {
    Define& d = def(column);
    if (d.type != NUV_DTY_NTY && d.type != NUV_DTY_ANYDATA && d.type != NUV_DTY_NTY_ALT && d.type != NUV_DTY_NCO &&
        d.type != NUV_DTY_NCO_ALT)
        throw SQLExceptionCreate(NUV_ERR_CONVERSION_NOT_SUPPORTED);
    if (nullAt(d)) return nullptr;
    auto* anyData = static_cast<NUVAnyData*>(slotAt(d));
    if (!anyData) return nullptr;
    return readObject(static_cast<const ConnectionImpl*>(connection()), anyData);
}

}  // namespace kestiv::vesk
