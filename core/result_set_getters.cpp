// result_set_getters.cpp - the column getters of a result set: the value
// checks, the NULL and truncation queries, and the conversions of the
// fetched form into the library's value types.
#include "core/result_set_impl.h"

#include "core/connection_impl.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "types/value_access.h"
#include "core/statement_impl.h"

#include <kestiv/vesk/bfloat.h>

#include <nuv/nuv.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace kestiv::vesk {

namespace {

// Text of a converted value: numbers, dates, binary floats and the like
// fit in this many bytes.
constexpr ub4 kTextBufferSize = 500;

bool isCharType(ub2 t) { return t == NUV_DTY_CHR || t == NUV_DTY_LNG || t == NUV_DTY_AFC; }

// The sortable binary form of a float or double: most significant byte
// first, top bit set for a value with the sign clear, every byte inverted
// for a negative one.
template <class T>
T decodeSortable(const unsigned char* stored) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    unsigned char scratch[64];
    (void)lfpinit(scratch);
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    constexpr Bits top = Bits{1} << (sizeof(T) * 8 - 1);
    Bits b;
    std::memcpy(&b, stored, sizeof b);
    // The stored bytes are most significant first.
    if constexpr (sizeof(T) == 4) b = __builtin_bswap32(b);
    else b = __builtin_bswap64(b);
    b = (b & top) ? (b & ~top) : ~b;
    T v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// UTF-16 text of len bytes (an odd last byte is dropped).
UString utf16Text(const void* bytes, ub4 len) {
    UString s(len / 2, u'\0');
    std::memcpy(s.data(), bytes, (len / 2) * 2);
    return s;
}

}  // namespace

// ---- value access ---------------------------------------------------------

void* ResultSetImpl::slotAt(const Define& d) const {
    return d.buffer.slots()[row()];
}

void ResultSetImpl::noValue() {
    // After the last row (or a cancel) there is no current row: the
    // buffers still hold the rows of the last batch, which are not values.
    throw SQLExceptionCreate(errnum::kNoDataForPosition);
}

__attribute__((noinline)) void ResultSetImpl::checkValueFully(const Define& d) const {
    checkBuffer(d);
    if (batchClean_ && !(d.flags & DEF_ERROR_ON_NULL)) return;
    checkCodes(d);
}

void ResultSetImpl::checkCodes(const Define& d) const {
    if ((d.flags & DEF_ERROR_ON_NULL) && d.ind && d.ind[row()] == -1)
        throw SQLExceptionCreate(NUV_ERR_NULL_VALUE);
    if ((d.flags & DEF_ERROR_ON_TRUNCATE) && d.rc && d.rc[row()] == NUV_ERR_TRUNCATED)
        throw SQLExceptionCreate(NUV_ERR_TRUNCATED);
    // A value the client could not deliver in the column's type: its return
    // code is the record number, and only this value is refused.
    if (d.rc && d.rc[row()] != 0 && d.rc[row()] != NUV_ERR_TRUNCATED &&
        d.rc[row()] != NUV_ERR_NULL_VALUE)
        throw SQLExceptionCreate(d.rc[row()]);
}

bool ResultSetImpl::codesClean() const {
    const ub4 rows = rowsFetched_;
    if (rows == 1) {
        // One row a fetch: one code of each column.
        unsigned int any = 0;
        for (unsigned int c = 0; c < numCols_; ++c)
            if (const ub2* rc = defineVars_[c].rc) any |= rc[0];
        return any == 0;
    }
    for (unsigned int c = 0; c < numCols_; ++c) {
        const ub2* rc = defineVars_[c].rc;
        if (!rc) continue;
        // The codes of a column are or-ed sixteen at a time: a clean batch
        // is the usual case, and one pass without a branch per row reads it.
        std::uint64_t any = 0;
        ub4 r = 0;
        for (; r + 16 <= rows; r += 16) {
            std::uint64_t words[4];
            std::memcpy(words, rc + r, sizeof words);
            any |= (words[0] | words[1]) | (words[2] | words[3]);
        }
        for (; r < rows; ++r) any |= rc[r];
        if (any) return false;
    }
    return true;
}

void ResultSetImpl::convert(Define& d, unsigned int column, ub2 target, void* dst, ub4 dstSize,
                            ub4* outLen) {
    ub4 srcLen = lengthAt(d);
    if (srcLen == 0) {
        *outLen = 0;
        return;
    }
    // Descriptor kinds hand over the descriptor itself.
    void* src = (d.type == NUV_DTY_TIMESTAMP_TZ_DESC || d.type == NUV_DTY_INTERVAL_YM_DESC ||
                 d.type == NUV_DTY_INTERVAL_DS_DESC)
                    ? slotAt(d)
                    : valueAt(d);
    int rc = NUVPDefConvVESK(d.type, target, d.lastConvType, src, srcLen, dst, dstSize, outLen,
                             stmtHandle_, d.defineHandle, &d.convContext, column - 1);
    if (rc != 0) throw SQLExceptionCreate(rc);
    d.lastConvType = target;
}

void ResultSetImpl::growScratch(ub4 size, const char* freeTag, const char* allocTag) {
    if (size <= intermBufSize_) return;
    intermBuf_.reset(freeTag);
    intermBufSize_ = 0;
    intermBuf_ = HeapBlock::allocate(stmtHandle_, 1, size, allocTag,
                                     "~ResultSetImpl: free intermBuf_", true);
    intermBufSize_ = size;
}

// The column as text: directly for character columns, otherwise through the
// conversion routine into buffer (or the scratch buffer for bytes).
ub4 ResultSetImpl::defineConvertChr(Define& d, char* buffer, ub4 bufferSize, const char** text,
                                    unsigned int column) {
    const ub4 srcLen = lengthAt(d);
    *text = buffer;
    if (d.type != NUV_DTY_TIMESTAMP_TZ_DESC && d.type != NUV_DTY_INTERVAL_YM_DESC &&
        d.type != NUV_DTY_INTERVAL_DS_DESC && srcLen == 0)
        return 0;
    NUVError* e = err();
    ub4 len = 0;
    switch (d.type) {
    case NUV_DTY_BIN:
    case NUV_DTY_LBI:
    case NUV_DTY_UROWID: {
        std::uint64_t need = static_cast<std::uint64_t>(srcLen) * 2;
        if (need > 0xffffffffu) throw SQLExceptionCreate(errnum::kOutOfMemory);
        growScratch(static_cast<ub4>(need), "defineConvertChr: free intermBuf_",
                    "defineConvertChr: alloc intermBuf_");
        convert(d, column, NUV_DTY_CHR, intermBuf_.get(), intermBufSize_, &len);
        *text = intermBuf_.as<const char>();
        break;
    }
    case NUV_DTY_TIMESTAMP_TZ_DESC: {
        len = bufferSize;
        int st =
            NUVDateTimeToText(NUVPGetEnv(stmtHandle_), e, static_cast<NUVDateTime*>(slotAt(d)),
                              nullptr, 0, 0, nullptr, 0, &len, reinterpret_cast<ntext*>(buffer));
        if (st != 0) ErrorCheck(st, e);
        break;
    }
    case NUV_DTY_INTERVAL_YM_DESC:
    case NUV_DTY_INTERVAL_DS_DESC: {
        int st = NUVIntervalToText(NUVPGetEnv(stmtHandle_), e, static_cast<NUVInterval*>(slotAt(d)),
                                   0, 0, reinterpret_cast<ntext*>(buffer), bufferSize, &len);
        if (st != 0) ErrorCheck(st, e);
        break;
    }
    default: convert(d, column, NUV_DTY_CHR, buffer, bufferSize, &len); break;
    }
    d.lastConvType = 1;
    return len;
}

// ---- NULL and truncation ------------------------------------------------

bool ResultSetImpl::isNull(unsigned int column) const {
    const Define& d = def(column);
    checkBuffer(d);
    return d.ind && d.ind[row()] == -1;
}

bool ResultSetImpl::isTruncated(unsigned int column) const {
    const Define& d = def(column);
    checkBuffer(d);
    return d.rc && d.rc[row()] == NUV_ERR_TRUNCATED;
}

int ResultSetImpl::preTruncationLength(unsigned int column) const {
    const Define& d = def(column);
    checkBuffer(d);
    return d.ind ? static_cast<int>(d.ind[row()]) : 0;
}

void ResultSetImpl::setErrorOnNull(unsigned int column, bool causeException) {
    Define& d = def(column);
    if (causeException) d.flags |= DEF_ERROR_ON_NULL;
    else d.flags &= ~DEF_ERROR_ON_NULL;
}

void ResultSetImpl::setErrorOnTruncate(unsigned int column, bool causeException) {
    Define& d = def(column);
    if (causeException) d.flags |= DEF_ERROR_ON_TRUNCATE;
    else d.flags &= ~DEF_ERROR_ON_TRUNCATE;
}

// ---- numbers --------------------------------------------------------------

// The column's number in bare bytes: read directly from a number column,
// converted otherwise.
void ResultSetImpl::readNumber(Define& d, unsigned int column, NUVNumber& number, ub4& length) {
    if (d.type == NUV_DTY_NUM) {
        // A number has at most 21 value bytes.
        length = lengthAt(d);
        if (length > sizeof(number.bytes) - 1) length = sizeof(number.bytes) - 1;
        std::memcpy(number.bytes, valueAt(d), length);
    } else {
        convert(d, column, NUV_DTY_NUM, number.bytes, sizeof(number.bytes), &length);
    }
}

// The integer in the fetched number bytes of the current row of d (at
// most 21 value bytes); sign is the conversion's sign word (0x4002 signed,
// 0 unsigned).  A value out of range is 1455.
template <class T, bool Own>
inline T ResultSetImpl::integralOfNumber(const Define& d, ub4 sign) const {
    if (nullAt<Own>(d)) return 0;
    ub4 len = lengthAt<Own>(d);
    if (len > sizeof(NUVNumber::bytes) - 1) len = sizeof(NUVNumber::bytes) - 1;
    return integralOfBytes<T>(static_cast<const ub1*>(valueAt(d)), len, sign);
}

// The integer in len number bytes; a value out of range is 1455.
template <class T>
inline T ResultSetImpl::integralOfBytes(const ub1* bytes, ub4 len, ub4 sign) {
    T result = 0;
    const int st = lnxsni(bytes, len, &result, sizeof result, sign);
    if (st != 0 && st != 2) integerOverflow();
    return result;
}

void ResultSetImpl::integerOverflow() { throw SQLExceptionCreate(NUV_ERR_INTEGER_OVERFLOW); }

// The column as a native integer: a number column whose value needs no
// check (the usual case) straight from its bytes, any other the full way.
// The full way is a call of its own, so that the usual one keeps no
// registers of its own.
template <class T>
inline T ResultSetImpl::getIntegral(unsigned int column, ub4 sign) {
    Define& d = def(column);
    if (plainValue(d) && d.type == NUV_DTY_NUM) return integralOfNumber<T, true>(d, sign);
    return checkedIntegral<T>(d, column, sign);
}

template <class T>
__attribute__((noinline)) T ResultSetImpl::checkedIntegral(Define& d, unsigned int column, ub4 sign) {
    checkValue(d);
    if (d.type == NUV_DTY_NUM) return integralOfNumber<T, false>(d, sign);
    NUVNumber n{};
    ub4 len = 0;
    readNumber(d, column, n, len);
    // NULL, or a zero-length value (an empty text) that converts to nothing.
    if (nullAt(d) || len == 0) return 0;
    return integralOfBytes<T>(n.bytes, len, sign);
}

int ResultSetImpl::getInt(unsigned int column) { return getIntegral<int>(column, 0x4002); }

unsigned int ResultSetImpl::getUInt(unsigned int column) {
    return getIntegral<unsigned int>(column, 0);
}

// A binary float or double column read as a native value: decoded from the
// fetched bytes without the detour through the database number, which
// gives the same value.
template <bool Own>
inline bool ResultSetImpl::readBinary(const Define& d, double& value) const {
    if (d.type == NUV_DTY_IBDOUBLE && lengthAt<Own>(d) >= 8) {
        value = decodeSortable<double>(static_cast<const unsigned char*>(valueAt(d)));
        return true;
    }
    if (d.type == NUV_DTY_IBFLOAT && lengthAt<Own>(d) >= 4) {
        value = decodeSortable<float>(static_cast<const unsigned char*>(valueAt(d)));
        return true;
    }
    return false;
}

// The column as a native float or double (as getIntegral: a value that
// needs checks is read by a call of its own).
template <class T>
inline T ResultSetImpl::getFloating(unsigned int column) {
    Define& d = def(column);
    if (!plainValue(d)) return checkedFloating<T>(d, column);
    return floatingValue<T, true>(d, column);
}

template <class T>
__attribute__((noinline)) T ResultSetImpl::checkedFloating(Define& d, unsigned int column) {
    checkValue(d);
    return floatingValue<T, false>(d, column);
}

template <class T, bool Own>
inline T ResultSetImpl::floatingValue(Define& d, unsigned int column) {
    if (nullAt<Own>(d)) return T{};
    if (double v = 0; readBinary<Own>(d, v)) return static_cast<T>(v);
    return floatingOfNumber<T>(d, column);
}

// The column's value, not binary, through its database number.
template <class T>
__attribute__((noinline)) T ResultSetImpl::floatingOfNumber(Define& d, unsigned int column) {
    NUVNumber n{};
    ub4 len = 0;
    readNumber(d, column, n, len);
    T result{};
    if (len == 0) return result;  // an empty text: nothing to convert
    // The routine reports through the value only (a number beyond the range
    // becomes an infinity); its status answers just a null pointer or a
    // width other than 4 or 8, which this call never passes.
    (void)lnxnur(n.bytes, len, &result, sizeof result);
    return result;
}

float ResultSetImpl::getFloat(unsigned int column) { return getFloating<float>(column); }

double ResultSetImpl::getDouble(unsigned int column) { return getFloating<double>(column); }

Number ResultSetImpl::getNumber(unsigned int column) {
    Define& d = valueDef(column);
    if (nullAt(d)) return Number();
    NUVNumber n{};
    ub4 len = 0;
    readNumber(d, column, n, len);
    if (len == 0) return Number();  // an empty text: nothing to convert
    NUVNumber copy{};
    // The bare bytes (at most 21, readNumber cuts them) into a 22-byte
    // form: the copy cannot fail, and its status is not part of its contract.
    (void)lnxcopy(n.bytes, len, copy.bytes, nullptr);
    return detail::ValueAccess::number(copy);
}

// The column's value in the fixed-size form of type kind: copied when the
// column is defined so, converted otherwise.
void ResultSetImpl::readFixed(Define& d, unsigned int column, ub2 kind, unsigned char* bytes,
                              ub4 size) {
    if (d.type == kind) {
        std::memcpy(bytes, valueAt(d), size);
    } else {
        ub4 len = 0;
        convert(d, column, kind, bytes, size, &len);
    }
}

// The column as a BFloat or BDouble (B), whose value type T is stored in
// the sortable form of type kind.
template <class B, class T, ub2 kind>
B ResultSetImpl::getSortable(unsigned int column) {
    Define& d = valueDef(column);
    B result{};
    if (nullAt(d) || emptySource(d, kind)) {
        result.value = 0;
        result.isNull = true;
        return result;
    }
    unsigned char bytes[sizeof(T)] = {};
    readFixed(d, column, kind, bytes, sizeof bytes);
    result.value = decodeSortable<T>(bytes);
    result.isNull = false;
    return result;
}

BFloat ResultSetImpl::getBFloat(unsigned int column) {
    return getSortable<BFloat, float, NUV_DTY_IBFLOAT>(column);
}

BDouble ResultSetImpl::getBDouble(unsigned int column) {
    return getSortable<BDouble, double, NUV_DTY_IBDOUBLE>(column);
}

// ---- text -----------------------------------------------------------------

// A text column (of the usual type) whose value needs no check is copied
// at once (a NULL has length 0); any other column is read by a call of its
// own.
std::string ResultSetImpl::getString(unsigned int column) {
    Define& d = def(column);
    if (plainValue(d) && d.type == NUV_DTY_CHR)
        return std::string(static_cast<const char*>(valueAt(d)), lengthAt<true>(d));
    return checkedString(d, column);
}

__attribute__((noinline)) std::string ResultSetImpl::checkedString(Define& d, unsigned int column) {
    checkValue(d);
    if (isCharType(d.type)) return std::string(static_cast<const char*>(valueAt(d)), lengthAt(d));
    char buffer[kTextBufferSize];
    const char* text = buffer;
    ub4 len = defineConvertChr(d, buffer, sizeof buffer, &text, column);
    if (nullAt(d)) return std::string();
    return std::string(text, len);
}

UString ResultSetImpl::getUString(unsigned int column) {
    Define& d = valueDef(column);
    if (isCharType(d.type)) return utf16Text(valueAt(d), lengthAt(d));
    char buffer[kTextBufferSize];
    const char* text = buffer;
    ub4 len = defineConvertChr(d, buffer, sizeof buffer, &text, column);
    if (nullAt(d)) return UString();
    return utf16Text(text, len);
}

// ---- bytes and row ids ------------------------------------------------------

Bytes ResultSetImpl::getBytes(unsigned int column) {
    Define& d = valueDef(column);
    Environment* env = connection()->getEnvironmentImpl();
    // The length array is not trusted for a NULL: the indicator decides.
    if (nullAt(d)) return Bytes();
    const ub4 srcLen = lengthAt(d);
    if (srcLen == 0) return Bytes();
    if (d.type == NUV_DTY_BIN || d.type == NUV_DTY_LBI)
        return Bytes(static_cast<unsigned char*>(valueAt(d)), srcLen, 0, env);
    growScratch((srcLen + 1) / 2, "getBytes: free intermBuf_",
                "get Bytes: alloc intermBuf_");
    ub4 len = 0;
    convert(d, column, NUV_DTY_BIN, intermBuf_.get(), intermBufSize_, &len);
    return Bytes(intermBuf_.as<unsigned char>(), len, 0, env);
}

Bytes ResultSetImpl::getRowid(unsigned int column) {
    Define& d = valueDef(column);
    Environment* env = connection()->getEnvironmentImpl();
    if (nullAt(d)) return Bytes();
    const ub4 srcLen = lengthAt(d);
    if (srcLen == 0) return Bytes();
    if (d.type == NUV_DTY_UROWID)
        return Bytes(static_cast<unsigned char*>(valueAt(d)), srcLen, 0, env);
    ub4 len = 0;
    if (d.type == NUV_DTY_RID) {
        growScratch(NUVPGetRidCharLen(), "getRowid: free intermBuf_", "get Rowid: alloc intermBuf_");
        convert(d, column, NUV_DTY_CHR, intermBuf_.get(), intermBufSize_, &len);
    } else {
        ub4 need = static_cast<ub2>((srcLen + 1) / 2);
        if (need == 0) need = 1;
        growScratch(need, "getRowid: free intermBuf_", "get Rowid: alloc intermBuf_");
        convert(d, column, NUV_DTY_UROWID, intermBuf_.get(), intermBufSize_, &len);
    }
    return Bytes(intermBuf_.as<unsigned char>(), len, 0, env);
}

Bytes ResultSetImpl::getRowPosition() const {
    ConnectionImpl* conn = connection();
    NUVError* e = conn->getNUVError();
    if (!rowidDesc_)
        ErrorCheck(NUVDescriptorAlloc(conn->getNUVEnvironment(), rowidDesc_.slot(), NUV_DTYPE_ROWID,
                                      0, nullptr),
                   e);
    ErrorCheck(NUVAttrGet(stmtHandle_, NUV_HTYPE_STMT, rowidDesc_.get(), nullptr, NUV_ATTR_ROWID, e),
               e);
    // The client writes the binary row id (at most NUV_ROWID_MAX_BYTES
    // bytes) into this buffer, which goes back to the heap on every path.
    HeapBlock scratch = HeapBlock::allocate(stmtHandle_, 1, NUV_ROWID_MAX_BYTES, "Alloc NUVRowid",
                                            "Free Rowid", true);
    ub2 len = 0;
    ub1* p = scratch.as<ub1>();
    int rc = NUVPGetInternalRowid(rowidDesc_.as<NUVRowid>(), &p, &len);
    if (rc != 0) throw SQLExceptionCreate(rc);
    if (len > NUV_ROWID_MAX_BYTES) len = NUV_ROWID_MAX_BYTES;
    return Bytes(scratch.as<unsigned char>(), len, 0, conn->getEnvironmentImpl());
}

// ---- dates, timestamps, intervals -------------------------------------------

Date ResultSetImpl::getDate(unsigned int column) {
    Define& d = valueDef(column);
    if (nullAt(d) || emptySource(d, NUV_DTY_DAT)) return Date();
    unsigned char bytes[7] = {};
    readFixed(d, column, NUV_DTY_DAT, bytes, sizeof bytes);
    NUVDate date{};
    (void)ldxeti(NUVPGetDateContext(NUVPGetEnv(stmtHandle_)), bytes, &date);
    return detail::ValueAccess::date(connection()->getEnvironmentImpl(), date);
}

Timestamp ResultSetImpl::getTimestamp(unsigned int column) {
    Define& d = valueDef(column);
    EnvironmentImpl* env = connection()->getEnvironmentImpl();
    if (d.type == NUV_DTY_TIMESTAMP_TZ_DESC) {
        if (nullAt(d)) return Timestamp();
        return detail::ValueAccess::timestamp(env, static_cast<NUVDateTime*>(slotAt(d)), true);
    }
    NUVEnv* envh = env->getNUVEnvironment();
    DescriptorOwner desc(NUV_DTYPE_TIMESTAMP_TZ);
    ErrorCheckEnv(NUVDescriptorAlloc(envh, desc.slot(), NUV_DTYPE_TIMESTAMP_TZ, 0, nullptr), envh);
    ub4 len = 0;
    convert(d, column, NUV_DTY_TIMESTAMP_TZ, desc.get(), NUV_LDI_DATETIME_SIZE, &len);
    if (nullAt(d) || len == 0) {
        ErrorCheck(NUVDescriptorFree(desc.release(), NUV_DTYPE_TIMESTAMP_TZ), nullptr);
        return Timestamp();
    }
    return detail::ValueAccess::timestamp(env, static_cast<NUVDateTime*>(desc.release()), false);
}

// The column as an interval class I: the fetched descriptor itself when
// the column is defined as type kind, otherwise a descriptor of type
// descType that the conversion fills.
template <class I, ub2 kind, ub4 descType>
I ResultSetImpl::getInterval(unsigned int column) {
    Define& d = valueDef(column);
    NUVEnv* envh = NUVPGetEnv(stmtHandle_);
    if (d.type == kind) {
        if (nullAt(d)) return I();
        return detail::ValueAccess::interval<I>(envh, static_cast<NUVInterval*>(slotAt(d)), true);
    }
    DescriptorOwner desc(descType);
    ErrorCheckEnv(NUVDescriptorAlloc(envh, desc.slot(), descType, 0, nullptr), envh);
    ub4 len = 0;
    convert(d, column, kind, desc.slot(), sizeof(void*), &len);
    if (nullAt(d) || len == 0) {
        ErrorCheck(NUVDescriptorFree(desc.release(), descType), nullptr);
        return I();
    }
    return detail::ValueAccess::interval<I>(envh, static_cast<NUVInterval*>(desc.release()), false);
}

IntervalYM ResultSetImpl::getIntervalYM(unsigned int column) {
    return getInterval<IntervalYM, NUV_DTY_INTERVAL_YM_DESC, NUV_DTYPE_INTERVAL_YM>(column);
}

IntervalDS ResultSetImpl::getIntervalDS(unsigned int column) {
    return getInterval<IntervalDS, NUV_DTY_INTERVAL_DS_DESC, NUV_DTYPE_INTERVAL_DS>(column);
}

// ---- cursors ---------------------------------------------------------------

ResultSet* ResultSetImpl::getCursor(unsigned int column) {
    Define& d = valueDef(column);
    if (d.type != NUV_DTY_RSET) throw SQLExceptionCreate(NUV_ERR_CONVERSION_NOT_SUPPORTED);
    NUVStmt* child = static_cast<NUVStmt*>(slotAt(d));
    void* heap = getHeap();
    // The statement takes the nested result set back with its others.
    return stmt_->heldResultSets().add([&] {
        return new (heap, "ResultSetImpl::getCursor") ResultSetImpl(stmt_, child, RS_NESTED_CURSOR);
    });
}

// ---- large objects -------------------------------------------------------------

template <class L>
L ResultSetImpl::lobAt(unsigned int column, ub2 type) {
    Define& d = valueDef(column);
    if (d.type != type) throw SQLExceptionCreate(NUV_ERR_CONVERSION_NOT_SUPPORTED);
    if (nullAt(d)) return L();
    return detail::ValueAccess::lob<L>(connection(), static_cast<NUVLobLocator*>(slotAt(d)), true);
}

Blob ResultSetImpl::getBlob(unsigned int column) { return lobAt<Blob>(column, NUV_DTY_BLOB_LOC); }

Clob ResultSetImpl::getClob(unsigned int column) { return lobAt<Clob>(column, NUV_DTY_CLOB_LOC); }

Bfile ResultSetImpl::getBfile(unsigned int column) { return lobAt<Bfile>(column, NUV_DTY_BFILE_LOC); }

}  // namespace kestiv::vesk
