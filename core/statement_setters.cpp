// statement_setters.cpp - the typed setters and setNull: each binds its
// position with the library's buffers on first use, checks that the
// position holds its kind of value, and writes the row of the current
// iteration.
#include "core/statement_impl.h"

#include "core/connection_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/object_mode.h"
#include "types/value_access.h"

#include <kestiv/vesk/bfloat.h>

#include <nuv/nuv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestiv::vesk {

namespace {

constexpr unsigned int kPointerSize = sizeof(void*);

// Element size of the library's bind of a fixed-width kind.
unsigned int fixedElementSize(Type type) {
    switch (type) {
    case TYPE_DOUBLE:
    case TYPE_BDOUBLE:
    case TYPE_DATE: return 8;
    case TYPE_NUMBER: return NUV_NUMBER_SIZE;
    case TYPE_INT:
    case TYPE_UINT:
    case TYPE_FLOAT:
    case TYPE_BFLOAT: return 4;
    case TYPE_CURSOR: return 0;
    default: return kPointerSize;  // descriptors, locators, objects, references
    }
}

}  // namespace

// The record of a position, bound with the library's buffers: on first use,
// and again when the application's buffers took the position's bind over.
inline StatementImpl::Bind* StatementImpl::bindForSetter(unsigned int position,
                                                         unsigned int elementSize, ub2 sqlType) {
    Bind* b = record(position);
    if (!b->buffer || (b->flags & BINDFLAG_USER_BUFFERS)) [[unlikely]] {
        bind(b, position, elementSize, sqlType, nullptr);
    }
    return b;
}

namespace {

// The refusals of the setters, out of the way of the good path.
[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void refuse(int number) {
    throw SQLExceptionCreate(number);
}

// A position holds a setter's kind when it is bound with the setter's code
// and element size (floats and doubles share code 4).
void checkKind(const StatementImpl::Bind* b, ub2 sqlType, unsigned int elementSize) {
    if (b->sqlType != sqlType || b->elementSize != elementSize) [[unlikely]]
        refuse(errnum::kBoundWithAnotherType);
}

}  // namespace

// ---- scalars --------------------------------------------------------------

// Stores a fixed-width value, or a null, in row `row` of a bound position
// whose buffers hold values of its width.
namespace {
template <class T>
inline void putFixed(StatementImpl::Bind* b, ub4 row, T value, bool isNull) {
    b->ind[row] = isNull ? -1 : 0;
    std::memcpy(static_cast<unsigned char*>(b->buffer) + sizeof(T) * row, &value, sizeof(T));
    b->length[row] = sizeof(T);
}
}  // namespace

// Writes a fixed-width value into the current row. The plain scalars mark
// the row as holding a value before the kind check, the others after it.
// A position already bound with the library's buffers of the value's kind
// only takes the row; setFixedBinding binds it first or refuses it.
template <class T>
inline void StatementImpl::setFixed(unsigned int position, ub2 sqlType, T value, bool isNull,
                                    bool markBeforeCheck) {
    constexpr unsigned int elementSize = sizeof(T);
    Bind* b = record(position);
    if (b->buffer && !(b->flags & BINDFLAG_USER_BUFFERS) && b->sqlType == sqlType &&
        b->elementSize == elementSize) [[likely]] {
        putFixed(b, currentIteration_, value, isNull);
        return;
    }
    setFixedBinding(position, sqlType, value, isNull, markBeforeCheck);
}

template <class T>
[[gnu::noinline]] void StatementImpl::setFixedBinding(unsigned int position, ub2 sqlType, T value,
                                                      bool isNull, bool markBeforeCheck) {
    constexpr unsigned int elementSize = sizeof(T);
    Bind* b = bindForSetter(position, elementSize, sqlType);
    const ub4 row = currentIteration_;
    if (markBeforeCheck) b->ind[row] = 0;
    checkKind(b, sqlType, elementSize);
    putFixed(b, row, value, isNull);
}

void StatementImpl::setInt(unsigned int position, int value) {
    setFixed(position, NUV_DTY_INT, value, false, true);
}

void StatementImpl::setUInt(unsigned int position, unsigned int value) {
    setFixed(position, NUV_DTY_UIN, value, false, true);
}

void StatementImpl::setFloat(unsigned int position, float value) {
    setFixed(position, NUV_DTY_FLT, value, false, true);
}

void StatementImpl::setDouble(unsigned int position, double value) {
    setFixed(position, NUV_DTY_FLT, value, false, true);
}

void StatementImpl::setBFloat(unsigned int position, const BFloat& value) {
    setFixed(position, NUV_DTY_BFLOAT, value.value, value.isNull, false);
}

void StatementImpl::setBDouble(unsigned int position, const BDouble& value) {
    setFixed(position, NUV_DTY_BDOUBLE, value.value, value.isNull, false);
}

void StatementImpl::setNumber(unsigned int position, const Number& value) {
    Bind* b = bindForSetter(position, NUV_NUMBER_SIZE, NUV_DTY_VNU);
    const ub4 row = currentIteration_;
    b->ind[row] = 0;
    checkKind(b, NUV_DTY_VNU, NUV_NUMBER_SIZE);
    if (value.isNull()) {
        // A null number holds no value bytes to copy.
        b->ind[row] = -1;
    } else {
        // A whole 22-byte number into a 22-byte slot: the copy cannot fail,
        // and its status is not part of its contract.
        (void)lnxcopy(detail::ValueAccess::cNumber(value)->bytes, 0,
                      static_cast<ub1*>(slot(b, row)), nullptr);
    }
    b->length[row] = NUV_NUMBER_SIZE;
}

void StatementImpl::setDate(unsigned int position, const Date& value) {
    Bind* b = bindForSetter(position, NUV_DATE_SIZE, NUV_DTY_ODT);
    checkKind(b, NUV_DTY_ODT, NUV_DATE_SIZE);
    const ub4 row = currentIteration_;
    b->ind[row] = value.isNull() ? -1 : 0;
    const NUVDate date = detail::ValueAccess::cDate(value);
    ErrorCheck(NUVDateAssign(conn_->getNUVError(), &date, static_cast<NUVDate*>(slot(b, row))),
               conn_->getNUVError());
    b->length[row] = NUV_DATE_SIZE;
}

// ---- descriptors ----------------------------------------------------------

// The descriptor of the current row's slot, allocated when the slot is
// empty (a slot keeps its descriptor across calls until the next bind).
void* StatementImpl::descriptorSlotForSetter(Bind* b, ub4 descriptorType) {
    void** slots = static_cast<void**>(b->buffer);
    void*& s = slots[currentIteration_];
    if (!s) {
        NUVEnv* env = conn_->getNUVEnvironment();
        ErrorCheckEnv(NUVDescriptorAlloc(env, &s, descriptorType, 0, nullptr), env);
        ++b->objectCount;
    }
    return s;
}

// Writes a descriptor-held value into the current row: a null value only
// marks the row, any other is copied into the row's descriptor.
template <class Copy>
void StatementImpl::setDescriptor(unsigned int position, ub2 sqlType, ub4 descriptorType,
                                  bool isNull, Copy copy) {
    Bind* b = bindForSetter(position, kPointerSize, sqlType);
    checkKind(b, sqlType, kPointerSize);
    const ub4 row = currentIteration_;
    b->ind[row] = 0;
    if (isNull) {
        b->ind[row] = -1;
        return;
    }
    copy(descriptorSlotForSetter(b, descriptorType));
    b->length[row] = kPointerSize;
}

void StatementImpl::setTimestamp(unsigned int position, const Timestamp& value) {
    setDescriptor(position, NUV_DTY_TIMESTAMP_TZ_DESC, NUV_DTYPE_TIMESTAMP_TZ, value.isNull(),
                  [&](void* target) {
                      sword r = LdiDateCopy(
                          NUVPGetLdiDateTimeFromKpd(detail::ValueAccess::descriptor(value)),
                          NUVPGetLdiDateTimeFromKpd(static_cast<NUVDateTime*>(target)), NUV_LDI_PREC_MAX);
                      if (r != 0) throw SQLExceptionCreate(r);
                  });
}

namespace {

// Copies an interval into a descriptor slot of the same kind.
void copyInterval(NUVInterval* source, void* target) {
    sword r = LdiInterCopy(NUVPGetLdiIntervalFromKpd(source),
                           NUVPGetLdiIntervalFromKpd(static_cast<NUVInterval*>(target)), NUV_LDI_PREC_MAX,
                           NUV_LDI_PREC_MAX);
    if (r != 0) throw SQLExceptionCreate(r);
}

}  // namespace

void StatementImpl::setIntervalYM(unsigned int position, const IntervalYM& value) {
    setDescriptor(
        position, NUV_DTY_INTERVAL_YM_DESC, NUV_DTYPE_INTERVAL_YM, value.isNull(),
        [&](void* target) { copyInterval(detail::ValueAccess::descriptor(value), target); });
}

void StatementImpl::setIntervalDS(unsigned int position, const IntervalDS& value) {
    setDescriptor(
        position, NUV_DTY_INTERVAL_DS_DESC, NUV_DTYPE_INTERVAL_DS, value.isNull(),
        [&](void* target) { copyInterval(detail::ValueAccess::descriptor(value), target); });
}

namespace {

// Copies a LOB value's locator into a locator slot of the statement.
void assignLocator(const ConnectionImpl* conn, NUVLobLocator* source, void* target) {
    auto* slot = static_cast<NUVLobLocator*>(target);
    ErrorCheck(NUVLobLocatorAssign(conn->getNUVServiceContext(), conn->getNUVError(), source, &slot),
               conn->getNUVError());
}

}  // namespace

void StatementImpl::setBlob(unsigned int position, const Blob& value) {
    setDescriptor(position, NUV_DTY_BLOB_LOC, NUV_DTYPE_LOB, value.isNull(),
                  [&](void* target) { assignLocator(conn_, detail::ValueAccess::locator(value), target); });
}

void StatementImpl::setClob(unsigned int position, const Clob& value) {
    setDescriptor(position, NUV_DTY_CLOB_LOC, NUV_DTYPE_LOB, value.isNull(),
                  [&](void* target) { assignLocator(conn_, detail::ValueAccess::locator(value), target); });
}

void StatementImpl::setBfile(unsigned int position, const Bfile& value) {
    setDescriptor(position, NUV_DTY_BFILE_LOC, NUV_DTYPE_FILE, value.isNull(),
                  [&](void* target) { assignLocator(conn_, detail::ValueAccess::locator(value), target); });
}

void StatementImpl::setRowid(unsigned int position, const Bytes& value) {
    setDescriptor(position, NUV_DTY_RDD, NUV_DTYPE_ROWID, value.isNull(), [&](void* target) {
        const unsigned int length = value.length();
        std::vector<unsigned char> bytes(length);
        if (length) value.getBytes(bytes.data(), length, 0, 0);
        sword status =
            NUVPConvertUb1ToRowid(bytes.data(), length, static_cast<NUVRowid*>(target));
        // Only a failure status is meaningful here.
        if (status < 0) ErrorCheck(status, nullptr);
    });
}

// ---- text and raw bytes ---------------------------------------------------

namespace {

// True when one of the eight bytes of w is zero.
inline bool hasZeroByte(std::uint64_t w) {
    return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
}

// Copies length bytes of text as strncpy does: the rest after a zero byte is
// zero-filled.
[[gnu::noinline]] void copyTextToZero(unsigned char* target, const unsigned char* source, std::size_t length) {
    const void* zero = std::memchr(source, 0, length);
    if (!zero) {
        std::memcpy(target, source, length);
        return;
    }
    const std::size_t n = static_cast<const unsigned char*>(zero) - source;
    std::memcpy(target, source, n);
    std::memset(target + n, 0, length - n);
}

// copyTextToZero, with text of 8 bytes or more without a zero byte copied
// by eight bytes at a time (the last eight overlapping the ones before)
// without a search first.
inline void copyText(unsigned char* target, const void* data, std::size_t length) {
    const auto* source = static_cast<const unsigned char*>(data);
    if (length >= 8) {
        std::uint64_t w;
        std::size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            std::memcpy(&w, source + i, 8);
            if (hasZeroByte(w)) [[unlikely]] return copyTextToZero(target, source, length);
            std::memcpy(target + i, &w, 8);
        }
        if (i == length) return;
        std::memcpy(&w, source + length - 8, 8);
        if (hasZeroByte(w)) [[unlikely]] return copyTextToZero(target, source, length);
        std::memcpy(target + length - 8, &w, 8);
        return;
    }
    copyTextToZero(target, source, length);
}

}  // namespace

inline void StatementImpl::do_setSized(unsigned int position, const void* data, unsigned int length,
                                       ub2 sqlType, bool isNull, bool stopAtZero) {
    Bind* b = record(position);
    const ub4 m = b->maxParamSize;
    const bool userBuffers = (b->flags & BINDFLAG_USER_BUFFERS) != 0;
    if (maxIterations_ == 1) {
        // One row: the position is bound anew to fit every value.
        if (!b->buffer || b->sqlType == sqlType || userBuffers) {
            bind(b, position, std::max(m, length), sqlType, nullptr);
        }
    } else {
        if (m == 0) [[unlikely]] refuse(errnum::kWrongBindState);
        if (!b->buffer || userBuffers) [[unlikely]] bind(b, position, m, sqlType, nullptr);
    }
    const ub4 row = currentIteration_;
    // A value longer than its row's slot is refused, never cut: what is
    // written must be what the application gave.
    const bool tooLong = !isNull && length > b->elementSize;
    if (sqlType == NUV_DTY_LBI) {
        if (b->sqlType != sqlType) [[unlikely]] refuse(errnum::kBoundWithAnotherType);
        if (tooLong) [[unlikely]] refuse(errnum::kValueTooLong);
        b->ind[row] = 0;
    } else {
        if (tooLong && b->sqlType == sqlType) [[unlikely]] refuse(errnum::kValueTooLong);
        b->ind[row] = 0;
        if (b->sqlType != sqlType) [[unlikely]] refuse(errnum::kBoundWithAnotherType);
    }
    if (isNull) {
        b->ind[row] = -1;
        b->length[row] = 0;
        return;
    }
    if (length) {
        unsigned char* target = static_cast<unsigned char*>(slot(b, row));
        if (stopAtZero) {
            copyText(target, data, length);
        } else {
            std::memcpy(target, data, length);
        }
    }
    b->length[row] = length;
}

void StatementImpl::setString(unsigned int position, const std::string& value) {
    const unsigned int length = static_cast<unsigned>(value.size());
    Bind* b = record(position);
    // An array bind of text that the value fits only takes the row.
    if (maxIterations_ != 1 && b->maxParamSize != 0 && b->buffer &&
        !(b->flags & BINDFLAG_USER_BUFFERS) && b->sqlType == NUV_DTY_CHR && length <= b->elementSize)
        [[likely]] {
        const ub4 row = currentIteration_;
        b->ind[row] = 0;
        b->length[row] = length;
        if (length) copyText(static_cast<unsigned char*>(slot(b, row)), value.data(), length);
        return;
    }
    do_setSized(position, value.data(), length, NUV_DTY_CHR, false, true);
}

void StatementImpl::setUString(unsigned int position, const UString& value) {
    do_setSized(position, value.data(), static_cast<unsigned>(value.size() * 2), 1, false, false);
}

void StatementImpl::setBytes(unsigned int position, const Bytes& value) {
    if (value.isNull()) {
        do_setSized(position, nullptr, 0, NUV_DTY_LBI, true, false);
        return;
    }
    const unsigned int length = value.length();
    std::vector<unsigned char> bytes(length);
    if (length) value.getBytes(bytes.data(), length, 0, 0);
    do_setSized(position, bytes.data(), length, NUV_DTY_LBI, false, false);
}

// ---- null -----------------------------------------------------------------

void StatementImpl::do_setNull(unsigned int position, Type type, const void* typeName,
                               unsigned int typeNameLength, const void* schemaName,
                               unsigned int schemaNameLength) {
    Bind* b = record(position);
    const ub2 sqlType = getSQLType(type);
    if (type == TYPE_OBJECT || type == TYPE_COLLECTION || type == TYPE_REF) {
        setNamedNull(b, position, type, sqlType, typeName, typeNameLength, schemaName, schemaNameLength);
        return;
    }
    if (!b->buffer || (b->flags & BINDFLAG_USER_BUFFERS)) {
        unsigned int elementSize;
        if (type == TYPE_CHAR || type == TYPE_BYTES || type == TYPE_STRING) {
            elementSize = b->maxParamSize;
            if (maxIterations_ != 1 && elementSize == 0) throw SQLExceptionCreate(errnum::kMaxSizeNotSpecified);
        } else {
            // Fixed-width kinds get their own width in every mode, so that a
            // later typed setter of the same kind fits its slot.
            elementSize = fixedElementSize(type);
        }
        bind(b, position, elementSize, sqlType, nullptr);
    }
    const ub4 row = currentIteration_;
    if (type == TYPE_ROWID) {
        // A row-id descriptor belongs only in a row-id slot.
        if (b->sqlType != NUV_DTY_RDD || b->elementSize != kPointerSize)
            throw SQLExceptionCreate(errnum::kBoundWithAnotherType);
        (void)descriptorSlotForSetter(b, NUV_DTYPE_ROWID);
    }
    b->ind[row] = -1;
}

// A NULL object, collection or reference: bound on first use with the
// type's descriptor (none for an empty type name); the slot of an object or
// collection gets a NULL value of the type.  A position bound with another
// code keeps its slot and is refused.
void StatementImpl::setNamedNull(Bind* b, unsigned int position, Type type, ub2 sqlType, const void* typeName,
                                 unsigned int typeNameLength, const void* schemaName,
                                 unsigned int schemaNameLength) {
    NUVType* tdo = nullptr;
    if (!b->buffer || (b->flags & BINDFLAG_USER_BUFFERS)) {
        if (typeNameLength)
            tdo = namedTypeDescriptor(conn_, schemaName, schemaNameLength, typeName, typeNameLength,
                                      type != TYPE_COLLECTION);
        bind(b, position, kPointerSize, sqlType, tdo);
    }
    if (b->sqlType != sqlType) throw SQLExceptionCreate(errnum::kBoundWithAnotherType);
    const ub4 row = currentIteration_;
    b->ind[row] = -1;
    if (type == TYPE_REF) return;
    auto** slot = static_cast<NUVAnyData**>(b->buffer) + row;
    if (*slot) {
        void* old = *slot;
        *slot = nullptr;
        ErrorCheck(NUVAnyDataDestroy(conn_->getNUVServiceContext(), conn_->getNUVError(), static_cast<NUVAnyData*>(old)),
                   conn_->getNUVError());
    }
    sb2 indicator = -1;
    NUVError* err = conn_->getNUVError();
    ErrorCheck(NUVAnyDataConvert(conn_->getNUVServiceContext(), err,
                                 type == TYPE_COLLECTION ? NUV_TYPECODE_NAMEDCOLLECTION : NUV_TYPECODE_OBJECT, tdo,
                                 NUV_DURATION_SESSION, &indicator, nullptr, 0, slot),
               err);
    b->objectCount = 1;
}

void StatementImpl::setNull(unsigned int position, Type type) {
    do_setNull(position, type, nullptr, 0, nullptr, 0);
}

void StatementImpl::setNull(unsigned int position, Type type, const std::string& typeName,
                            const std::string& schemaName) {
    do_setNull(position, type, typeName.data(), static_cast<unsigned>(typeName.size()),
               schemaName.data(), static_cast<unsigned>(schemaName.size()));
}

void StatementImpl::setNull(unsigned int position, Type type, UString& typeName,
                            UString& schemaName) {
    do_setNull(position, type, typeName.data(), static_cast<unsigned>(typeName.size() * 2),
               schemaName.data(), static_cast<unsigned>(schemaName.size() * 2));
}

}  // namespace kestiv::vesk
