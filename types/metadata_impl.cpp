// metadata_impl.cpp - describe bodies and the MetaData values over them:
// describes by name and by reference, the attribute tables of every kind
// and the typed attribute getters.
#include "types/metadata_impl.h"

#include "core/connection_impl.h"
#include "core/descriptor_owner.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/scope_guard.h"
#include "types/value_access.h"

#include <kestiv/vesk/number.h>
#include <kestiv/vesk/ref.h>
#include <kestiv/vesk/timestamp.h>

#include <nuv/nuv.h>

#include <cstring>

namespace kestiv::vesk {

// ---- the body ---------------------------------------------------------------

MetaDataImpl::MetaDataImpl(const ConnectionImpl* conn, const void* name, unsigned int length,
                           MetaData::ParamType kind)
    : HeapAlloc<RefCounted>(conn ? conn->getHeap() : nullptr), conn_(conn) {
    // The name is passed as raw bytes with a byte length, so the same constructor serves narrow
    // and two-byte names.
    describe(name, length, NUV_OTYPE_NAME, kind);
}

MetaDataImpl::MetaDataImpl(const ConnectionImpl* conn, const NUVRef* ref)
    : HeapAlloc<RefCounted>(conn ? conn->getHeap() : nullptr), conn_(conn) {
    // A reference carries no length, hence the 0, and it can only lead to a type, hence the fixed
    // kind.
    describe(ref, 0, NUV_OTYPE_REF, MetaData::PTYPE_TYPE);
}

// Wraps a statement instead of describing anything. The flag marks handle_ as borrowed, which
// keeps the destructor from freeing it.
MetaDataImpl::MetaDataImpl(const ConnectionImpl* conn, Statement* stmt)
    : HeapAlloc<RefCounted>(conn ? conn->getHeap() : nullptr),
      conn_(conn),
      handle_(stmt),
      statementFlag_(1) {}

// Runs the describe and leaves its handle in handle_. It is called from constructors, and a
// constructor that throws never gets its destructor run, so the handle must be protected locally
// until the describe has succeeded.
void MetaDataImpl::describe(const void* object, unsigned int length, ub1 objectType,
                            MetaData::ParamType kind) {
    NUVEnv* envh = conn_->getNUVEnvironment();
    NUVError* err = conn_->getNUVError();
    void* dsc = nullptr;
    // No describe has happened yet, so the error is looked up on the environment and not on the
    // connection's error handle.
    ErrorCheckEnv(NUVHandleAlloc(envh, &dsc, NUV_HTYPE_DESCRIBE, 0, nullptr), envh);
    // Frees the handle if any later step throws.
    ScopeGuard freeHandle([&]() noexcept { (void)NUVHandleFree(dsc, NUV_HTYPE_DESCRIBE); });
    // Set for lookups by name only and before the describe it is meant to influence. The result is
    // dropped, so a failure here does not stop the describe.
    if (objectType == NUV_OTYPE_NAME)
        (void)NUVAttrSet(dsc, NUV_HTYPE_DESCRIBE, nullptr, 0, NUV_ATTR_DESC_PUBLIC, err);
    ErrorCheck(NUVDescribeAny(conn_->getNUVServiceContext(), err, const_cast<void*>(object), length,
                              objectType, 0, static_cast<ub1>(kind),
                              static_cast<NUVDescribe*>(dsc)),
               err);
    // From here the destructor owns the handle; without the dismissal it would be freed here and
    // again there.
    freeHandle.dismiss();
    handle_ = dsc;
    statementFlag_ = 0;
}

// Frees only a handle that describe() stored. The check is wrapped in dropErrors because a
// destructor must not let an exception out.
MetaDataImpl::~MetaDataImpl() {
    if (statementFlag_ == 0 && handle_)
        dropErrors([&] { ErrorCheck(NUVHandleFree(handle_, NUV_HTYPE_DESCRIBE), nullptr); });
}

// Gets the top parameter of the describe, the starting point for the attribute reads of a
// MetaData. It treats handle_ as a describe handle, so it suits bodies filled by describe() and
// not those made from a statement.
NUVParam* MetaDataImpl::getParamHandle() const {
    NUVParam* param = nullptr;
    NUVError* err = conn_->getNUVError();
    ErrorCheck(NUVAttrGet(handle_, NUV_HTYPE_DESCRIBE, &param, nullptr, NUV_ATTR_PARAM, err), err);
    return param;
}

// ---- attribute tables -------------------------------------------------------

const MetaData::AttrId MetaData::commonAttrId[] = {
    ATTR_136, ATTR_134, ATTR_135, ATTR_PARAM_KIND, ATTR_119};
// Each type table runs parallel to its id table: entry i says how the attribute at entry i is
// stored. Adding, removing or moving an entry means changing both tables and the matching count
// together, or the getters will read with the wrong width.
const MetaData::nuvAttrType MetaData::commonAttrType[] = {
    ATTRTYPE_UB4, ATTRTYPE_TEXT, ATTRTYPE_TEXT, ATTRTYPE_UB1, ATTRTYPE_DATE};
const MetaData::AttrId MetaData::tableAttrId[] = {
    ATTR_122, ATTR_102, ATTR_103, ATTR_110, ATTR_130, ATTR_131, ATTR_132, ATTR_COLUMN_PROPERTIES, ATTR_126, ATTR_105, ATTR_106, ATTR_107, ATTR_417, ATTR_418, ATTR_419};
// The storage type picks the getter: for a table ATTR_122 goes through getUInt, ATTR_110 through
// getRef and ATTR_418 through getString.
const MetaData::nuvAttrType MetaData::tableAttrType[] = {
    ATTRTYPE_UB4, ATTRTYPE_UB2, ATTRTYPE_LIST, ATTRTYPE_REF, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_UB2_B, ATTRTYPE_UB4, ATTRTYPE_INT32, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_TEXT, ATTRTYPE_UB4};
const MetaData::AttrId MetaData::viewAttrId[] = {
    ATTR_122, ATTR_102, ATTR_103, ATTR_110, ATTR_130, ATTR_131, ATTR_132};
const MetaData::nuvAttrType MetaData::viewAttrType[] = {
    ATTRTYPE_UB4, ATTRTYPE_UB2, ATTRTYPE_LIST, ATTRTYPE_REF, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_UB2_B};
const MetaData::AttrId MetaData::funcprocAttrId[] = {
    ATTR_108, ATTR_133, ATTR_4, ATTR_125};
const MetaData::nuvAttrType MetaData::funcprocAttrType[] = {
    ATTRTYPE_LIST, ATTRTYPE_BOOLEAN, ATTRTYPE_TEXT, ATTRTYPE_UB2};
const MetaData::AttrId MetaData::pkgAttrId[] = {
    ATTR_109, ATTR_133};
const MetaData::nuvAttrType MetaData::pkgAttrType[] = {
    ATTRTYPE_LIST, ATTRTYPE_BOOLEAN};
const MetaData::AttrId MetaData::typAttrId[] = {
    ATTR_110, ATTR_TYPECODE, ATTR_217, ATTR_218, ATTR_219, ATTR_220, ATTR_221, ATTR_222, ATTR_223, ATTR_224, ATTR_225, ATTR_226, ATTR_COLLECTION_ELEMENT, ATTR_228, ATTR_229, ATTR_230, ATTR_231, ATTR_232, ATTR_233, ATTR_133, ATTR_4, ATTR_9, ATTR_279, ATTR_280, ATTR_258, ATTR_259, ATTR_260};
const MetaData::nuvAttrType MetaData::typAttrType[] = {
    ATTRTYPE_REF, ATTRTYPE_TYPECODE, ATTRTYPE_TYPECODE, ATTRTYPE_TEXT, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_PARAM, ATTRTYPE_UB2, ATTRTYPE_LIST, ATTRTYPE_UB2, ATTRTYPE_LIST, ATTRTYPE_PARAM, ATTRTYPE_PARAM, ATTRTYPE_BOOLEAN, ATTRTYPE_TEXT, ATTRTYPE_TEXT, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_TEXT, ATTRTYPE_TEXT};
const MetaData::AttrId MetaData::synAttrId[] = {
    ATTR_122, ATTR_9, ATTR_4, ATTR_111};
const MetaData::nuvAttrType MetaData::synAttrType[] = {
    ATTRTYPE_UB4, ATTRTYPE_TEXT, ATTRTYPE_TEXT, ATTRTYPE_TEXT};
const MetaData::AttrId MetaData::seqAttrId[] = {
    ATTR_122, ATTR_112, ATTR_113, ATTR_114, ATTR_115, ATTR_116, ATTR_117};
const MetaData::nuvAttrType MetaData::seqAttrType[] = {
    ATTRTYPE_UB4, ATTRTYPE_NUMBER, ATTRTYPE_NUMBER, ATTRTYPE_NUMBER, ATTRTYPE_NUMBER, ATTRTYPE_BOOLEAN, ATTRTYPE_NUMBER};
const MetaData::AttrId MetaData::colAttrId[] = {
    ATTR_285, ATTR_286, ATTR_1, ATTR_DATA_TYPE, ATTR_4, ATTR_5, ATTR_6, ATTR_7, ATTR_8, ATTR_9, ATTR_110, ATTR_31, ATTR_32, ATTR_102, ATTR_103};
// An id can change its type with the kind. ATTR_102 and ATTR_103 are BOOLEAN for a column but UB2
// and LIST for a table, so a type must be looked up in the tables of the value's own kind.
const MetaData::nuvAttrType MetaData::colAttrType[] = {
    ATTRTYPE_UB4, ATTRTYPE_UB2, ATTRTYPE_UB2, ATTRTYPE_UB2, ATTRTYPE_TEXT, ATTRTYPE_UB1_OR_SB2, ATTRTYPE_SB1, ATTRTYPE_BOOLEAN, ATTRTYPE_TEXT, ATTRTYPE_TEXT, ATTRTYPE_REF, ATTRTYPE_UB2, ATTRTYPE_UB1, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN};
const MetaData::AttrId MetaData::argtargtresAttrId[] = {
    ATTR_4, ATTR_11, ATTR_TYPECODE, ATTR_DATA_TYPE, ATTR_1, ATTR_5, ATTR_6, ATTR_211, ATTR_212, ATTR_108, ATTR_213, ATTR_214, ATTR_7, ATTR_8, ATTR_9, ATTR_10, ATTR_111, ATTR_110, ATTR_31, ATTR_32};
// ATTR_5 is a plain UB1 here, while for columns its width depends on where the description came
// from. ATTR_7 is likewise UB1 here and BOOLEAN there.
const MetaData::nuvAttrType MetaData::argtargtresAttrType[] = {
    ATTRTYPE_TEXT, ATTRTYPE_UB2, ATTRTYPE_TYPECODE, ATTRTYPE_UB2, ATTRTYPE_UB2, ATTRTYPE_UB1, ATTRTYPE_SB1, ATTRTYPE_UB2, ATTRTYPE_UB1, ATTRTYPE_LIST, ATTRTYPE_INT32_C, ATTRTYPE_UB1, ATTRTYPE_UB1, ATTRTYPE_TEXT, ATTRTYPE_TEXT, ATTRTYPE_TEXT, ATTRTYPE_TEXT, ATTRTYPE_REF, ATTRTYPE_UB2, ATTRTYPE_UB1};
const MetaData::AttrId MetaData::typeattrAttrId[] = {
    ATTR_1, ATTR_286, ATTR_TYPECODE, ATTR_DATA_TYPE, ATTR_4, ATTR_5, ATTR_6, ATTR_8, ATTR_9, ATTR_110, ATTR_31, ATTR_32, ATTR_16, ATTR_17};
const MetaData::nuvAttrType MetaData::typeattrAttrType[] = {
    ATTRTYPE_UB2, ATTRTYPE_UB2, ATTRTYPE_TYPECODE, ATTRTYPE_UB2, ATTRTYPE_TEXT, ATTRTYPE_UB1, ATTRTYPE_SB1, ATTRTYPE_TEXT, ATTRTYPE_TEXT, ATTRTYPE_REF, ATTRTYPE_UB2, ATTRTYPE_UB1, ATTRTYPE_UB1, ATTRTYPE_UB1};
const MetaData::AttrId MetaData::collAttrId[] = {
    ATTR_1, ATTR_TYPECODE, ATTR_DATA_TYPE, ATTR_234, ATTR_4, ATTR_5, ATTR_6, ATTR_8, ATTR_9, ATTR_110, ATTR_31, ATTR_32};
const MetaData::nuvAttrType MetaData::collAttrType[] = {
    ATTRTYPE_UB2, ATTRTYPE_TYPECODE, ATTRTYPE_UB2, ATTRTYPE_UB4, ATTRTYPE_TEXT, ATTRTYPE_UB1, ATTRTYPE_SB1, ATTRTYPE_TEXT, ATTRTYPE_TEXT, ATTRTYPE_REF, ATTRTYPE_UB2, ATTRTYPE_UB1};
const MetaData::AttrId MetaData::typmethdAttrId[] = {
    ATTR_4, ATTR_235, ATTR_108, ATTR_241, ATTR_242, ATTR_243, ATTR_236, ATTR_244, ATTR_245, ATTR_246, ATTR_247, ATTR_248, ATTR_249, ATTR_281, ATTR_282, ATTR_283};
const MetaData::nuvAttrType MetaData::typemthdAttrType[] = {
    ATTRTYPE_TEXT, ATTRTYPE_INT32_B, ATTRTYPE_LIST, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN, ATTRTYPE_BOOLEAN};
const MetaData::AttrId MetaData::schemaAttrId[] = {
    ATTR_261};
const MetaData::nuvAttrType MetaData::schemaAttrType[] = {
    ATTRTYPE_TEXT};
const MetaData::AttrId MetaData::databaseAttrId[] = {
    ATTR_218, ATTR_31, ATTR_262, ATTR_263, ATTR_264, ATTR_265, ATTR_266, ATTR_267, ATTR_268, ATTR_269, ATTR_270, ATTR_271, ATTR_272};
const MetaData::nuvAttrType MetaData::databaseAttrType[] = {
    ATTRTYPE_TEXT, ATTRTYPE_UB2, ATTRTYPE_UB2, ATTRTYPE_LIST, ATTRTYPE_UB4, ATTRTYPE_UB4, ATTRTYPE_UB1, ATTRTYPE_UB1, ATTRTYPE_UB1, ATTRTYPE_UB1, ATTRTYPE_UB1, ATTRTYPE_UB1, ATTRTYPE_UB1};
// These are bits inside one attribute, ATTR_COLUMN_PROPERTIES, and not attribute ids of their own;
// getBoolean(ColumnAttrId) tests them.
const MetaData::ColumnAttrId MetaData::columnAttrId[] = {COLPROP_BIT_1, COLPROP_BIT_2,
                                                         COLPROP_BIT_4};

// Maps a parameter kind to its id table, with related kinds sharing one. This switch,
// getAttrTypeArrayAddr and getAttrCount must list the same kinds, because selectTables combines
// their three answers.
const MetaData::AttrId* MetaData::getAttrIdArrayAddr(unsigned int kind) {
    switch (kind) {
    case PTYPE_TABLE: return tableAttrId;
    case PTYPE_VIEW: return viewAttrId;
    case PTYPE_SUBPROGRAM_A:
    case PTYPE_SUBPROGRAM_B: return funcprocAttrId;
    case PTYPE_PACKAGE: return pkgAttrId;
    case PTYPE_TYPE: return typAttrId;
    case PTYPE_SYNONYM: return synAttrId;
    case PTYPE_SEQUENCE: return seqAttrId;
    case PTYPE_COLUMN: return colAttrId;
    case PTYPE_ARGUMENT_A:
    case PTYPE_ARGUMENT_B:
    case PTYPE_ARGUMENT_C: return argtargtresAttrId;
    case PTYPE_TYPE_ATTRIBUTE: return typeattrAttrId;
    case PTYPE_COLLECTION: return collAttrId;
    case PTYPE_TYPE_METHOD: return typmethdAttrId;
    case PTYPE_SCHEMA: return schemaAttrId;
    case PTYPE_DATABASE: return databaseAttrId;
    // An unknown kind has no table. getAttrCount answers 0 for it, so the null pointer is not
    // indexed and only the common attributes remain.
    default: return nullptr;
    }
}

const MetaData::nuvAttrType* MetaData::getAttrTypeArrayAddr(unsigned int kind) {
    switch (kind) {
    case PTYPE_TABLE: return tableAttrType;
    case PTYPE_VIEW: return viewAttrType;
    case PTYPE_SUBPROGRAM_A:
    case PTYPE_SUBPROGRAM_B: return funcprocAttrType;
    case PTYPE_PACKAGE: return pkgAttrType;
    case PTYPE_TYPE: return typAttrType;
    case PTYPE_SYNONYM: return synAttrType;
    case PTYPE_SEQUENCE: return seqAttrType;
    case PTYPE_COLUMN: return colAttrType;
    case PTYPE_ARGUMENT_A:
    case PTYPE_ARGUMENT_B:
    case PTYPE_ARGUMENT_C: return argtargtresAttrType;
    case PTYPE_TYPE_ATTRIBUTE: return typeattrAttrType;
    case PTYPE_COLLECTION: return collAttrType;
    case PTYPE_TYPE_METHOD: return typemthdAttrType;
    case PTYPE_SCHEMA: return schemaAttrType;
    case PTYPE_DATABASE: return databaseAttrType;
    default: return nullptr;
    }
}

// Gives the length of both tables for a kind. It bounds the loops and position checks, since the
// tables are reached through bare pointers that carry no size.
int MetaData::getAttrCount(unsigned int kind) {
    switch (kind) {
    case PTYPE_TABLE: return TABLE_ATTR_COUNT;
    case PTYPE_VIEW: return VIEW_ATTR_COUNT;
    case PTYPE_SUBPROGRAM_A:
    case PTYPE_SUBPROGRAM_B: return FUNCPROC_ATTR_COUNT;
    case PTYPE_PACKAGE: return PKG_ATTR_COUNT;
    case PTYPE_TYPE: return TYP_ATTR_COUNT;
    case PTYPE_SYNONYM: return SYN_ATTR_COUNT;
    case PTYPE_SEQUENCE: return SEQ_ATTR_COUNT;
    case PTYPE_COLUMN: return COL_ATTR_COUNT;
    case PTYPE_ARGUMENT_A:
    case PTYPE_ARGUMENT_B:
    case PTYPE_ARGUMENT_C: return ARGTARGTRES_ATTR_COUNT;
    case PTYPE_TYPE_ATTRIBUTE: return TYPEATTR_ATTR_COUNT;
    case PTYPE_COLLECTION: return COLL_ATTR_COUNT;
    case PTYPE_TYPE_METHOD: return TYPMETHD_ATTR_COUNT;
    case PTYPE_SCHEMA: return SCHEMA_ATTR_COUNT;
    case PTYPE_DATABASE: return DATABASE_ATTR_COUNT;
    default: return 0;
    }
}

// Translates the storage type into the public type a caller uses to choose a getter.
Type MetaData::getType(nuvAttrType type) {
    switch (type) {
    case ATTRTYPE_UB4: return TYPE_UINT;
    case ATTRTYPE_BOOLEAN: return TYPE_BOOL;
    case ATTRTYPE_DATE: return TYPE_TIMESTAMP;
    case ATTRTYPE_NUMBER: return TYPE_NUMBER;
    case ATTRTYPE_TEXT: return TYPE_STRING;
    case ATTRTYPE_PARAM: return TYPE_METADATA;
    case ATTRTYPE_LIST: return TYPE_COLLECTION;
    case ATTRTYPE_REF: return TYPE_REF;
    // The narrow integer forms, signed and unsigned, all end here and are read by getInt.
    default: return TYPE_INT;
    }
}

// Decides what getVector accepts. The same id may be a list for one kind and not for another, so
// both are needed.
bool MetaData::isListTypeAttribute(AttrId id, unsigned int kind) {
    switch (kind) {
    case PTYPE_TABLE:
    case PTYPE_VIEW: return id == 103;
    case PTYPE_SUBPROGRAM_A:
    case PTYPE_SUBPROGRAM_B:
    case PTYPE_ARGUMENT_A:
    case PTYPE_TYPE_METHOD:
    case PTYPE_ARGUMENT_B:
    case PTYPE_ARGUMENT_C: return id == 108;
    case PTYPE_PACKAGE: return id == 109;
    // Clearing the bit worth 2 folds two ids into one test: 229 stays 229 and 231 becomes 229,
    // while 230 becomes 228 and fails.
    case PTYPE_TYPE: return (static_cast<unsigned int>(id) & ~2u) == 229;
    case PTYPE_SCHEMA: return id == 261;
    case PTYPE_DATABASE: return id == 263;
    default: return false;
    }
}

// Gives the first position to ask for in a list: some list types count from 0, the rest from 1.
unsigned int MetaData::getLowerBound(unsigned int listType) {
    switch (listType) {
    case 3:
    case 4:
    case 8:
    case 9:
    case 10: return 0;
    default: return 1;
    }
}

// Gives the last position, inclusive. For three elements, list type 3 ends at 2 and list type 1
// ends at 3. The unsigned result for an empty zero-based list is 4294967295, which is why
// getVector works out its own signed bound.
unsigned int MetaData::getUpperBound(unsigned int listType, unsigned int count) {
    switch (listType) {
    case 3:
    case 4:
    case 9:
    case 10: return count - 1;  // wraps for an empty list: no position
    default: return count;
    }
}

// Returns 0 for a known bit and 1 for an unknown one, so a true result means failure. A
// combination of bits is rejected too, as the values are compared whole.
int MetaData::isInvalidColumnAttrId(ColumnAttrId id) {
    return (id == COLPROP_BIT_1 || id == COLPROP_BIT_2 || id == COLPROP_BIT_4) ? 0 : 1;
}

// ---- construction -------------------------------------------------------------

void MetaData::selectTables(unsigned int kind) {
    // The three members describe one kind and must change together; a count from another kind
    // would let the getters run past the end of a table.
    ids_ = getAttrIdArrayAddr(kind);
    types_ = getAttrTypeArrayAddr(kind);
    count_ = getAttrCount(kind);
}

// Asks the client what the parameter describes. The variable must be one byte wide to match what
// is written; the result is widened only on return.
unsigned int MetaData::getParamType(NUVParam* param) const {
    ub1 kind = 0;
    NUVError* err = conn_->getNUVError();
    ErrorCheck(NUVAttrGet(param, NUV_DTYPE_PARAM, &kind, nullptr, NUV_ATTR_PTYPE, err), err);
    return kind;
}

// Same pattern as getParamType but with a two-byte value. The result is the list type that
// getLowerBound and getUpperBound take.
unsigned int MetaData::getListType(const NUVParam* param) const {
    ub2 type = 0;
    NUVError* err = conn_->getNUVError();
    ErrorCheck(NUVAttrGet(param, NUV_DTYPE_PARAM, &type, nullptr, NUV_ATTR_LTYPE, err), err);
    return type;
}

namespace {

// Drops const because the member conn_ is not const, and downcasts without a check, so the object
// must be a ConnectionImpl.
ConnectionImpl* implOf(const Connection* conn) {
    return const_cast<ConnectionImpl*>(static_cast<const ConnectionImpl*>(conn));
}

// Allocates the body on the connection's heap and runs the describe in its constructor, so a body
// that is returned has already been described. A null allocation becomes an out-of-memory
// exception.
MetaDataImpl* newDescribeBody(const ConnectionImpl* conn, const void* name, unsigned int length,
                              MetaData::ParamType kind) {
    MetaDataImpl* body =
        new (conn->getHeap(), "MetaData::MetaData") MetaDataImpl(conn, name, length, kind);
    if (!body) throw SQLExceptionCreate(errnum::kOutOfMemory);
    return body;
}

}  // namespace

MetaData::MetaData(const Connection* conn, const std::string& name, ParamType kind)
    : conn_(implOf(conn)) {
    MetaDataImpl* body =
        newDescribeBody(conn_, name.data(), static_cast<unsigned int>(name.size()), kind);
    // Stored before the next steps, which can throw: the members already built are then destroyed,
    // and the body with them.
    body_ = ConstPtr<MetaDataImpl>(body);
    param_ = body->getParamHandle();
    // The tables follow the kind the client reports for the result and not the kind the caller
    // asked for.
    selectTables(getParamType(param_));
}

MetaData::MetaData(const Connection* conn, const UString& name, ParamType kind)
    : conn_(implOf(conn)) {
    // The length is given in bytes, two for each UTF-16 unit: a name of 6 units is passed as 12.
    MetaDataImpl* body =
        newDescribeBody(conn_, name.data(), static_cast<unsigned int>(name.size() * 2), kind);
    body_ = ConstPtr<MetaDataImpl>(body);
    param_ = body->getParamHandle();
    selectTables(getParamType(param_));
}

// Describes the type behind a reference. The steps keep the same order as for a name: body first,
// then its parameter, then the tables for the reported kind.
MetaData::MetaData(const Connection* conn, const RefAny& ref) : conn_(implOf(conn)) {
    MetaDataImpl* body = new (conn_->getHeap(), "MetaData::MetaData") MetaDataImpl(conn_, ref.getRef());
    if (!body) throw SQLExceptionCreate(errnum::kOutOfMemory);
    body_ = ConstPtr<MetaDataImpl>(body);
    param_ = body->getParamHandle();
    selectTables(getParamType(param_));
}

// Makes a value over an existing body, for a parameter found inside a description. The body is
// shared, so nothing is described again; only the kind is queried.
MetaData::MetaData(const Connection* conn, MetaDataImpl* body, NUVParam* param)
    : body_(body), param_(param), conn_(implOf(conn)) {
    selectTables(getParamType(param_));
}

// Takes the kind from the caller and so saves a client call. It must be the true kind of param,
// since it alone decides how attributes are read.
MetaData::MetaData(const Connection* conn, MetaDataImpl* body, NUVParam* param,
                   unsigned char kind)
    : body_(body), param_(param), conn_(implOf(conn)) {
    selectTables(kind);
}

MetaData::MetaData(const MetaData& other) = default;

void MetaData::operator=(const MetaData& other) {
    // param_ was obtained through the handle in body_, so the two must be taken from the same
    // source, as must the three table members.
    param_ = other.param_;
    conn_ = other.conn_;
    body_ = other.body_;
    ids_ = other.ids_;
    types_ = other.types_;
    count_ = other.count_;
}

MetaData::~MetaData() = default;

// ---- attributes by position ---------------------------------------------------

unsigned int MetaData::getAttributeCount() const {
    // The common attributes are counted for every kind, so the result is not zero even when the
    // kind is unknown.
    return static_cast<unsigned int>(count_) + COMMON_ATTR_COUNT;
}

MetaData::AttrId MetaData::getAttributeId(unsigned int position) const {
    // Positions start at 1, so 0 is refused along with anything past the end. The check also
    // protects the subtractions below from wrapping.
    if (position == 0 || position > getAttributeCount()) throw SQLExceptionCreate(errnum::kAttributePositionOutOfRange);
    if (position <= COMMON_ATTR_COUNT) return commonAttrId[position - 1];
    // The kind's own attributes follow the common ones: position COMMON_ATTR_COUNT + 1 is ids_[0].
    return ids_[position - 1 - COMMON_ATTR_COUNT];
}

// Uses the same position arithmetic as getAttributeId, so one position gives an id and its type.
Type MetaData::getAttributeType(unsigned int position) const {
    if (position == 0 || position > getAttributeCount()) throw SQLExceptionCreate(errnum::kAttributePositionOutOfRange);
    if (position <= COMMON_ATTR_COUNT) return getType(commonAttrType[position - 1]);
    return getType(types_[position - 1 - COMMON_ATTR_COUNT]);
}

// ---- typed getters ------------------------------------------------------------

int MetaData::isInvalidAttrId(AttrId id, unsigned int* index, int* fromTable) const {
    // Common attributes are searched first, so an id found there wins over an entry in the kind's
    // own table. The return value is 0 when found and 1 when not, and the outputs are set only
    // when found.
    for (unsigned int i = 0; i < COMMON_ATTR_COUNT; ++i) {
        if (commonAttrId[i] == id) {
            *index = i;
            *fromTable = 0;
            return 0;
        }
    }
    for (int i = 0; i < count_; ++i) {
        if (ids_[i] == id) {
            *index = static_cast<unsigned int>(i);
            *fromTable = 1;
            return 0;
        }
    }
    return 1;
}

MetaData::nuvAttrType MetaData::getValidAttrType(unsigned int index, int fromTable) const {
    // An index means nothing without fromTable, as both tables count from 0.
    return fromTable == 0 ? commonAttrType[index] : types_[index];
}

// The gate most getters pass through: it throws for an id this kind does not have and otherwise
// says how the attribute is stored, so the caller can check the type before reading.
MetaData::nuvAttrType MetaData::lookup(AttrId id) const {
    unsigned int index = 0;
    int fromTable = 0;
    if (isInvalidAttrId(id, &index, &fromTable)) throw SQLExceptionCreate(errnum::kInvalidAttributeId);
    return getValidAttrType(index, fromTable);
}

// Reads one attribute of param_ into raw memory. Nothing here checks the width, so value must
// point to a variable of exactly the size the attribute has; the callers settle that beforehand.
// size is null for fixed-width values and receives the byte length for text, numbers and dates.
void MetaData::readAttr(AttrId id, void* value, unsigned int* size) const {
    NUVError* err = conn_->getNUVError();
    ErrorCheck(NUVAttrGet(param_, NUV_DTYPE_PARAM, value, size, static_cast<ub4>(id), err), err);
}

// Reads any of the narrow integer forms and widens the result to int. Each case declares a
// variable of the attribute's own width, because the client writes through a bare pointer.
int MetaData::getInt(AttrId id) const {
    const nuvAttrType type = lookup(id);
    switch (type) {
    case ATTRTYPE_UB1: {
        ub1 v = 0;
        readAttr(id, &v, nullptr);
        return v;
    }
    case ATTRTYPE_SB1: {
        // Signed, so a byte of 0xFF comes back as -1; the unsigned case above would return 255.
        sb1 v = 0;
        readAttr(id, &v, nullptr);
        return v;
    }
    case ATTRTYPE_UB2: {
        ub2 v = 0;
        readAttr(id, &v, nullptr);
        // Only the data type code is translated, and only when the body is not session metadata.
        // Other two-byte attributes and session describes return the stored value.
        if (id == ATTR_DATA_TYPE && !body_->isSessionMetaData()) {
            // Statement columns report the codes of the forms they fetch in.
            switch (v) {
            // Several stored codes can share one result: this one and NUV_DTY_UROWID both become
            // NUV_DTY_RDD. Codes not listed pass through unchanged.
            case NUV_DTY_RID: return NUV_DTY_RDD;
            case NUV_DTY_CURSOR_VAR:
            case NUV_DTY_CURSOR: return NUV_DTY_RSET;
            case NUV_DTY_ANYDATA:
            case NUV_DTY_NTY_ALT: return NUV_DTY_NTY;
            case NUV_DTY_REF_ALT: return NUV_DTY_REF;
            case NUV_DTY_TIME: return NUV_DTY_TIME_DESC;
            case NUV_DTY_TIME_TZ: return NUV_DTY_TIME_TZ_DESC;
            case NUV_DTY_TIMESTAMP: return NUV_DTY_TIMESTAMP_DESC;
            case NUV_DTY_TIMESTAMP_TZ: return NUV_DTY_TIMESTAMP_TZ_DESC;
            case NUV_DTY_INTERVAL_YM: return NUV_DTY_INTERVAL_YM_DESC;
            case NUV_DTY_INTERVAL_DS: return NUV_DTY_INTERVAL_DS_DESC;
            case NUV_DTY_UROWID: return NUV_DTY_RDD;
            case NUV_DTY_TIMESTAMP_LTZ: return NUV_DTY_TIMESTAMP_LTZ_DESC;
            default: return v;
            }
        }
        return v;
    }
    // Two bytes wide like ATTRTYPE_UB2, but never translated.
    case ATTRTYPE_UB2_B:
    case ATTRTYPE_TYPECODE: {
        ub2 v = 0;
        readAttr(id, &v, nullptr);
        return v;
    }
    case ATTRTYPE_INT32:
    case ATTRTYPE_INT32_B:
    case ATTRTYPE_INT32_C: {
        sb4 v = 0;
        readAttr(id, &v, nullptr);
        return v;
    }
    case ATTRTYPE_UB1_OR_SB2: {
        // The same attribute is one unsigned byte in session metadata and two signed bytes
        // otherwise. Reading the wide form into a ub1 would write past the variable.
        if (body_->isSessionMetaData()) {
            ub1 v = 0;
            readAttr(id, &v, nullptr);
            return v;
        }
        sb2 v = 0;
        readAttr(id, &v, nullptr);
        return v;
    }
    default:
        // Types with a getter of their own, such as ATTRTYPE_UB4 and ATTRTYPE_BOOLEAN, are refused
        // here and not converted.
        throw SQLExceptionCreate(errnum::kAttributeTypeMismatch);
    }
}

// Kept apart from getInt because a full 32-bit value such as 4294967295 does not fit in an int.
unsigned int MetaData::getUInt(AttrId id) const {
    if (lookup(id) != ATTRTYPE_UB4) throw SQLExceptionCreate(errnum::kAttributeTypeMismatch);
    ub4 v = 0;
    readAttr(id, &v, nullptr);
    return v;
}

bool MetaData::getBoolean(AttrId id) const {
    if (lookup(id) != ATTRTYPE_BOOLEAN) throw SQLExceptionCreate(errnum::kAttributeTypeMismatch);
    ub1 v = 0;
    readAttr(id, &v, nullptr);
    // Any value other than zero counts as true.
    return v != 0;
}

// Tests one bit of the column properties. It does not go through lookup: the id is checked against
// the known bits and the attribute is then read directly, so whether this parameter has the
// attribute is left to the client.
bool MetaData::getBoolean(ColumnAttrId id) const {
    if (isInvalidColumnAttrId(id)) throw SQLExceptionCreate(errnum::kInvalidAttributeId);
    // Zeroed first, so that bytes the client leaves alone count as zero.
    unsigned char bits[8] = {};
    readAttr(ATTR_COLUMN_PROPERTIES, bits, nullptr);
    std::uint64_t v = 0;
    std::memcpy(&v, bits, sizeof v);
    // The id is itself the mask. With a value of 6, the bits worth 2 and 4 test true and the bit
    // worth 1 tests false.
    return (v & static_cast<std::uint64_t>(id)) != 0;
}

// The client returns a pointer and a byte length; the bytes are copied into the result with no
// change of character set. The length decides where the text ends, not a terminator.
std::string MetaData::getString(AttrId id) const {
    if (lookup(id) != ATTRTYPE_TEXT) throw SQLExceptionCreate(errnum::kAttributeTypeMismatch);
    const char* text = nullptr;
    ub4 length = 0;
    readAttr(id, &text, &length);
    if (length == 0 || !text) return std::string();
    return std::string(text, length);
}

// Reads the same attribute as getString but takes its bytes as two-byte units, without converting
// them.
UString MetaData::getUString(AttrId id) const {
    if (lookup(id) != ATTRTYPE_TEXT) throw SQLExceptionCreate(errnum::kAttributeTypeMismatch);
    const char* text = nullptr;
    ub4 length = 0;
    readAttr(id, &text, &length);
    // Tests whole units, so a single byte counts as empty.
    if (length / 2 == 0 || !text) return UString();
    UString s(length / 2, u'\0');
    // Copies whole units only: 7 bytes give 3 units and the odd byte is dropped. memcpy is used
    // because the source pointer need not be aligned for two-byte access.
    std::memcpy(s.data(), text, (length / 2) * 2);
    return s;
}

// The attribute arrives as bare value bytes, while a NUVNumber starts with a length byte, so the
// number is put together here.
Number MetaData::getNumber(AttrId id) const {
    if (lookup(id) != ATTRTYPE_NUMBER) throw SQLExceptionCreate(errnum::kAttributeTypeMismatch);
    const ub1* bytes = nullptr;
    ub4 length = 0;
    readAttr(id, &bytes, &length);
    NUVNumber number{};
    // A number has at most 21 value bytes; a longer attribute is not a
    // number and would overrun the 22-byte form.
    if (length == 0 || length > sizeof(number.bytes) - 1 || !bytes)
        throw SQLExceptionCreate(errnum::kAttributeTypeMismatch);
    // A 3-byte value gives bytes[0] = 3 and fills bytes[1] to bytes[3]; the rest stays zero from
    // the initializer.
    number.bytes[0] = static_cast<ub1>(length);
    std::memcpy(number.bytes + 1, bytes, length);
    return detail::ValueAccess::number(number);
}

// Converts the date bytes into a temporary datetime descriptor and builds the Timestamp from that.
Timestamp MetaData::getTimestamp(AttrId id) const {
    if (lookup(id) != ATTRTYPE_DATE) throw SQLExceptionCreate(errnum::kAttributeTypeMismatch);
    const ub1* date = nullptr;
    ub4 length = 0;
    readAttr(id, &date, &length);
    NUVEnv* envh = conn_->getNUVEnvironment();
    // The owner frees the descriptor if the conversion or the Timestamp construction throws.
    DescriptorOwner dt(NUV_DTYPE_TIMESTAMP_TZ);
    ErrorCheckEnv(NUVDescriptorAlloc(envh, dt.slot(), NUV_DTYPE_TIMESTAMP_TZ, 0, nullptr), envh);
    int rc = NUVPConvertDateToDateTime(date, length, 5, dt.as<NUVDateTime>(),
                                       conn_->getNUVServiceContext());
    // The conversion returns an error number itself, so the exception is made from it directly and
    // not through ErrorCheck.
    if (rc != 0) throw SQLExceptionCreate(rc);
    Timestamp copy = detail::ValueAccess::timestamp(conn_->getEnvironmentImpl(),
                                                    dt.as<NUVDateTime>(), true);
    // release() takes the descriptor away from its owner first, so it is freed once, and a failure
    // of the free is reported instead of lost.
    ErrorCheck(NUVDescriptorFree(dt.release(), NUV_DTYPE_TIMESTAMP_TZ), nullptr);
    return copy;
}

RefAny MetaData::getRef(AttrId id) const {
    if (lookup(id) != ATTRTYPE_REF) throw SQLExceptionCreate(errnum::kAttributeTypeMismatch);
    NUVRef* ref = nullptr;
    readAttr(id, &ref, nullptr);
    // Objects without a type (relational tables, scalar columns) carry no
    // reference: a null RefAny, not a copy of nothing.
    if (!ref) return RefAny();
    return RefAny(conn_, ref);
}

// Returns the element description of a named collection type. The one accepted id is tested
// directly, without lookup.
MetaData MetaData::getMetaData(AttrId id) const {
    if (id != ATTR_COLLECTION_ELEMENT) throw SQLExceptionCreate(errnum::kInvalidAttributeId);
    if (getParamType(param_) != PTYPE_TYPE) throw SQLExceptionCreate(errnum::kAttributeTypeMismatch);
    ub2 typeCode = 0;
    // The type code is read first, so the client is asked for an element only when the type is a
    // named collection.
    readAttr(ATTR_TYPECODE, &typeCode, nullptr);
    if (typeCode != NUV_TYPECODE_NAMEDCOLLECTION)
        throw SQLExceptionCreate(errnum::kAttributeTypeMismatch);
    NUVParam* element = nullptr;
    readAttr(ATTR_COLLECTION_ELEMENT, &element, nullptr);
    // The result shares this value's body, because the element parameter comes from the same
    // description. The constructor takes a pointer to non-const, hence the cast.
    MetaDataImpl* body = const_cast<MetaDataImpl*>(body_.rawPtr());
    return MetaData(conn_, body, element);
}

// Returns one MetaData for each position of a list attribute, in list order, all sharing this
// value's body. Whether the id is a list is decided by isListTypeAttribute, so the type tables are
// not consulted.
std::vector<MetaData> MetaData::getVector(AttrId id) const {
    const unsigned int kind = getParamType(param_);
    if (!isListTypeAttribute(id, kind)) throw SQLExceptionCreate(errnum::kInvalidAttributeId);
    NUVError* err = conn_->getNUVError();
    NUVParam* list = nullptr;
    readAttr(id, &list, nullptr);
    ub2 n = 0;
    // The count is an attribute of the list parameter and not of param_, so readAttr cannot be
    // used for it.
    ErrorCheck(NUVAttrGet(list, NUV_DTYPE_PARAM, &n, nullptr, ATTR_LIST_COUNT, err), err);
    const unsigned int listType = getListType(list);
    std::vector<MetaData> result;
    const unsigned int lower = getLowerBound(listType);
    // Positions run from lower to upper; an empty list has none.
    long long upper = static_cast<long long>(n);
    // Must name the same list types as getUpperBound. The signed arithmetic matters: an empty
    // zero-based list gives 0 - 1 = -1, and the loop does not run.
    if (listType == 3 || listType == 4 || listType == 9 || listType == 10) upper = n - 1LL;
    MetaDataImpl* body = const_cast<MetaDataImpl*>(body_.rawPtr());
    unsigned int elementKind = 0;
    for (long long pos = lower; pos <= upper; ++pos) {
        NUVParam* element = nullptr;
        ErrorCheck(NUVParamGet(list, NUV_DTYPE_PARAM, err, reinterpret_cast<void**>(&element),
                               static_cast<ub4>(pos)),
                   err);
        // The kind of the first element is reused for the others, which saves a client call for
        // each. Elements of an ATTR_261 list are asked one by one, so that list may mix kinds.
        if (pos == lower || id == ATTR_261) elementKind = getParamType(element);
        result.push_back(MetaData(conn_, body, element, static_cast<unsigned char>(elementKind)));
    }
    return result;
}

}  // namespace kestiv::vesk
