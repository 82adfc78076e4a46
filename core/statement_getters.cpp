// statement_getters.cpp - out parameters: their registration, the null and
// truncation tests, and the typed getters that copy what the client left in
// a position's first row.
//
// Every getter reads row 0 of the position, for the null test as for the
// value: after an execution of a statement that is not a query that is the
// row of the current iteration, and a getter never mixes two rows.
#include "core/statement_impl.h"

#include "core/connection_impl.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/object_mode.h"
#include "types/value_access.h"
#include "core/statement_flags.h"
#include "core/result_set_impl.h"

#include <kestiv/vesk/bfloat.h>

#include <nuv/nuv.h>

#include <algorithm>
#include <cstring>

namespace kestiv::vesk {

namespace {

constexpr unsigned int kPointerSize = sizeof(void*);

}  // namespace

// ---- registration ---------------------------------------------------------

void StatementImpl::do_registerOutParam(unsigned int position, Type type, unsigned int maxSize,
                                        const void* typeName, unsigned int typeNameLength,
                                        const void* schemaName, unsigned int schemaNameLength) {
    Bind* b = record(position);
    NUVEnv* env = conn_->getNUVEnvironment();
    const ub2 sqlType = getSQLType(type);
    unsigned int outSize = 0;
    NUVType* tdo = nullptr;
    switch (type) {
    case TYPE_INT:
    case TYPE_FLOAT:
    case TYPE_BFLOAT:
    case TYPE_UINT: outSize = 4; break;
    case TYPE_BDOUBLE:
    case TYPE_DOUBLE:
    case TYPE_DATE: outSize = 8; break;
    case TYPE_CHAR: outSize = 1; break;
    case TYPE_NUMBER: outSize = NUV_NUMBER_SIZE; break;
    case TYPE_BYTES:
    case TYPE_STRING:
    case TYPE_CURSOR: outSize = maxSize; break;
    case TYPE_BLOB:
    case TYPE_CLOB:
    case TYPE_BFILE:
    case TYPE_INTERVALDS:
    case TYPE_INTERVALYM:
    case TYPE_TIMESTAMP:
    case TYPE_ROWID: outSize = kPointerSize; break;
    case TYPE_OBJECT:
    case TYPE_COLLECTION:
    case TYPE_REF:
        // Named types: their descriptor through the type map and the
        // connection's cache (collections need no registration).
        outSize = kPointerSize;
        tdo = namedTypeDescriptor(conn_, schemaName, schemaNameLength, typeName, typeNameLength,
                                  type != TYPE_COLLECTION);
        break;
    default: throw SQLExceptionCreate(errnum::kTypeNotSupported);
    }
    bind(b, position, outSize, sqlType, tdo);
    for (ub4 row = 0; row < maxIterations_; ++row) {
        b->length[row] = outSize;
        b->ind[row] = -1;
    }
    allocMemForBufPtr(b, env, type, tdo);
}

void StatementImpl::registerOutParam(unsigned int position, Type type, unsigned int maxSize,
                                     const UString& typeName, const UString& schemaName) {
    do_registerOutParam(position, type, maxSize, typeName.data(),
                        static_cast<unsigned>(typeName.size() * 2), schemaName.data(),
                        static_cast<unsigned>(schemaName.size() * 2));
}

void StatementImpl::registerOutParam(unsigned int position, Type type, unsigned int maxSize,
                                     const std::string& typeName,
                                     const std::string& schemaName) {
    do_registerOutParam(position, type, maxSize, typeName.data(),
                        static_cast<unsigned>(typeName.size()), schemaName.data(),
                        static_cast<unsigned>(schemaName.size()));
}

void StatementImpl::registerOutParam(unsigned int position, Type type, unsigned int maxSize,
                                     const std::string& sqlTypeName) {
    // "schema.type": the text before the first dot is the schema.
    const std::size_t dot = sqlTypeName.find('.');
    if (dot == std::string::npos) {
        do_registerOutParam(position, type, maxSize, sqlTypeName.data(),
                            static_cast<unsigned>(sqlTypeName.size()), nullptr, 0);
    } else {
        do_registerOutParam(position, type, maxSize, sqlTypeName.data() + dot + 1,
                            static_cast<unsigned>(sqlTypeName.size() - dot - 1), sqlTypeName.data(),
                            static_cast<unsigned>(dot));
    }
}

// ---- null and truncation --------------------------------------------------

const StatementImpl::Bind* StatementImpl::outRecord(unsigned int position) const {
    const Bind* b = record(position);
    // The client writes into the application's buffers then; the library's
    // hold values of an earlier bind.
    if (b->flags & BINDFLAG_USER_BUFFERS) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    return b;
}

bool StatementImpl::isNull(unsigned int position) const {
    const Bind* b = outRecord(position);
    if (!b->ind) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    return b->ind[0] == -1;
}

bool StatementImpl::isTruncated(unsigned int position) const {
    const Bind* b = outRecord(position);
    if (!b->rc) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    return b->rc[0] == NUV_ERR_TRUNCATED;
}

int StatementImpl::preTruncationLength(unsigned int position) const {
    const Bind* b = outRecord(position);
    if (!b->ind) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    return b->ind[0];
}

void StatementImpl::setErrorOnNull(unsigned int position, bool causeException) {
    Bind* b = record(position);
    setFlags(b->flags, BINDFLAG_ERROR_ON_NULL, causeException);
}

void StatementImpl::setErrorOnTruncate(unsigned int position, bool causeException) {
    Bind* b = record(position);
    setFlags(b->flags, BINDFLAG_ERROR_ON_TRUNCATE, causeException);
}

void StatementImpl::checkNullAndTrunc(const Bind* b) const {
    if (b->maxParamSize != 0 && !b->buffer) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    if (b->ind && (b->flags & BINDFLAG_ERROR_ON_NULL) && b->ind[0] == -1) {
        throw SQLExceptionCreate(NUV_ERR_NULL_VALUE);
    }
    if (b->rc && (b->flags & BINDFLAG_ERROR_ON_TRUNCATE) && b->rc[0] == NUV_ERR_TRUNCATED) {
        throw SQLExceptionCreate(NUV_ERR_TRUNCATED);
    }
}

const StatementImpl::Bind* StatementImpl::getterRecord(unsigned int position, ub2 sqlType) const {
    const Bind* b = outRecord(position);
    checkNullAndTrunc(b);
    if (b->sqlType != sqlType) throw SQLExceptionCreate(errnum::kParamTypeMismatch);
    if (!b->ind) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    if (b->ind[0] == -1) return nullptr;
    return b;
}

namespace {

// A fixed-width value of the position's first row: the slot must exist and
// be exactly that wide (floats and doubles share code 4).
template <class T>
T readFixed(const StatementImpl::Bind* b) {
    if (b->elementSize != sizeof(T)) throw SQLExceptionCreate(errnum::kParamTypeMismatch);
    if (!b->buffer) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    T value;
    std::memcpy(&value, b->buffer, sizeof(T));
    return value;
}

// The length of the first row's value, never more than its slot holds.
unsigned int valueLength(const StatementImpl::Bind* b) {
    if (!b->buffer || !b->length) return 0;
    return std::min(b->length[0], b->elementSize);
}

// The pointer held in the first row's slot.
void* firstSlot(const StatementImpl::Bind* b) {
    if (!b->buffer || b->elementSize != kPointerSize) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    void* p = static_cast<void**>(b->buffer)[0];
    if (!p) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    return p;
}

}  // namespace

// ---- typed getters --------------------------------------------------------

int StatementImpl::getInt(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_INT);
    return b ? readFixed<sb4>(b) : 0;
}

unsigned int StatementImpl::getUInt(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_UIN);
    return b ? readFixed<ub4>(b) : 0u;
}

float StatementImpl::getFloat(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_FLT);
    if (!b) {
        // A null row still answers only for a 4-byte position.
        if (record(position)->elementSize != 4) throw SQLExceptionCreate(errnum::kParamTypeMismatch);
        return 0.0f;
    }
    return readFixed<float>(b);
}

double StatementImpl::getDouble(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_FLT);
    if (!b) {
        if (record(position)->elementSize != 8) throw SQLExceptionCreate(errnum::kParamTypeMismatch);
        return 0.0;
    }
    return readFixed<double>(b);
}

namespace {

// A BFloat or BDouble of the first row; a null row gives a null value.
template <class Binary>
Binary readBinary(const StatementImpl::Bind* b) {
    Binary result;
    if (!b) {
        result.isNull = true;
        return result;
    }
    result.value = readFixed<decltype(result.value)>(b);
    return result;
}

}  // namespace

BFloat StatementImpl::getBFloat(unsigned int position) {
    return readBinary<BFloat>(getterRecord(position, NUV_DTY_BFLOAT));
}

BDouble StatementImpl::getBDouble(unsigned int position) {
    return readBinary<BDouble>(getterRecord(position, NUV_DTY_BDOUBLE));
}

std::string StatementImpl::getString(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_CHR);
    if (!b) return std::string();
    return std::string(static_cast<const char*>(b->buffer), valueLength(b));
}

UString StatementImpl::getUString(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_CHR);
    if (!b) return UString();
    const unsigned int units = valueLength(b) / 2;
    UString result(units, u'\0');
    if (units) std::memcpy(result.data(), b->buffer, units * 2);
    return result;
}

Number StatementImpl::getNumber(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_VNU);
    if (!b) return Number();
    if (b->elementSize != NUV_NUMBER_SIZE || !b->buffer) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    NUVNumber n;
    std::memcpy(n.bytes, b->buffer, NUV_NUMBER_SIZE);
    return detail::ValueAccess::number(n);
}

Bytes StatementImpl::getBytes(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_LBI);
    if (!b) return Bytes(static_cast<const Environment*>(nullptr));
    return Bytes(static_cast<unsigned char*>(b->buffer), valueLength(b), 0,
                 conn_->getEnvironmentImpl());
}

Date StatementImpl::getDate(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_ODT);
    if (!b) return Date();
    if (b->elementSize != NUV_DATE_SIZE || !b->buffer) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    NUVDate d;
    std::memcpy(&d, b->buffer, sizeof(d));
    return detail::ValueAccess::date(conn_->getEnvironmentImpl(), d);
}

Timestamp StatementImpl::getTimestamp(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_TIMESTAMP_TZ_DESC);
    if (!b) return Timestamp();
    return detail::ValueAccess::timestamp(conn_->getEnvironmentImpl(),
                                        static_cast<NUVDateTime*>(firstSlot(b)), true);
}

IntervalYM StatementImpl::getIntervalYM(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_INTERVAL_YM_DESC);
    if (!b) return IntervalYM();
    return detail::ValueAccess::interval<IntervalYM>(conn_->getNUVEnvironment(),
                                                  static_cast<NUVInterval*>(firstSlot(b)), true);
}

IntervalDS StatementImpl::getIntervalDS(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_INTERVAL_DS_DESC);
    if (!b) return IntervalDS();
    return detail::ValueAccess::interval<IntervalDS>(conn_->getNUVEnvironment(),
                                                  static_cast<NUVInterval*>(firstSlot(b)), true);
}

Blob StatementImpl::getBlob(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_BLOB_LOC);
    if (!b) return Blob();
    return detail::ValueAccess::lob<Blob>(conn_, static_cast<NUVLobLocator*>(firstSlot(b)), true);
}

Clob StatementImpl::getClob(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_CLOB_LOC);
    if (!b) return Clob();
    return detail::ValueAccess::lob<Clob>(conn_, static_cast<NUVLobLocator*>(firstSlot(b)), true);
}

Bfile StatementImpl::getBfile(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_BFILE_LOC);
    if (!b) return Bfile();
    return detail::ValueAccess::lob<Bfile>(conn_, static_cast<NUVLobLocator*>(firstSlot(b)), true);
}

Bytes StatementImpl::getRowid(unsigned int position) {
    const Bind* b = getterRecord(position, NUV_DTY_RDD);
    if (!b) return Bytes(static_cast<const Environment*>(nullptr));
    ub1* bytes = nullptr;
    ub4 length = b->length ? b->length[0] : 0;
    ErrorCheck(NUVPConvertRowidToUb1(static_cast<NUVRowid*>(firstSlot(b)), &bytes, &length),
               conn_->getNUVError());
    if (!bytes) length = 0;
    return Bytes(bytes, length, 0, conn_->getEnvironmentImpl());
}

ResultSet* StatementImpl::getCursor(unsigned int position) {
    const Bind* b = outRecord(position);
    checkNullAndTrunc(b);
    if (b->sqlType != NUV_DTY_RSET) throw SQLExceptionCreate(errnum::kParamTypeMismatch);
    return resultSets_.add([&] {
        return new (getHeap(), "StatementImpl::getCursor")
            ResultSetImpl(this, static_cast<NUVStmt*>(b->buffer), 0x10);
    });
}

}  // namespace kestiv::vesk
