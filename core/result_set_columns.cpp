// result_set_columns.cpp - column settings of a result set, defines on the
// application's buffers, stream mode and the column streams, column
// metadata and the prefetch settings.
#include "core/result_set_impl.h"

#include "core/connection_impl.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/scope_guard.h"
#include "types/value_access.h"
#include "core/rs_stream_impl.h"
#include "core/statement_impl.h"
#include "core/ustring_convert.h"
#include "types/metadata_impl.h"

#include <nuv/nuv.h>

#include <cstring>
#include <utility>

namespace kestiv::vesk {

void ResultSetImpl::setMaxColumnSize(unsigned int column, unsigned int size) {
    def(column).maxColumnSize = size;
}

unsigned int ResultSetImpl::getMaxColumnSize(unsigned int column) const {
    return def(column).maxColumnSize;
}

// ---- application buffers ----------------------------------------------------

void ResultSetImpl::do_setDataBuffer(unsigned int column, void* buffer, Type type, int size,
                                     void* length, short* ind, unsigned short* rc,
                                     bool shortLengths) {
    if (flags_ & RS_DEFINED) throw SQLExceptionCreate(errnum::kBuffersAfterFetch);
    Define& d = def(column);
    NUVError* e = err();
    // Marked first: a define that fails half-way may leave the handle
    // without the result set's own buffer.
    d.flags |= DEF_USER_BUFFER;
    const ub2 code = static_cast<ub2>(static_cast<unsigned int>(type) & 0xffff);
    if (code == 109 || code == 110) {
        ErrorCheck(NUVDefineByPos(stmtHandle_, &d.defineHandle, e, column, nullptr, 0, code, ind,
                                  nullptr, rc, 0),
                   e);
        ErrorCheck(NUVDefineObject(d.defineHandle, e, nullptr, static_cast<void**>(buffer),
                                   static_cast<ub4*>(length), nullptr, nullptr),
                   e);
    } else if (shortLengths) {
        ErrorCheck(NUVDefineByPos(stmtHandle_, &d.defineHandle, e, column, buffer, size, code,
                                  ind, static_cast<ub2*>(length), rc, 0),
                   e);
    } else {
        ErrorCheck(NUVDefineByPos2(stmtHandle_, &d.defineHandle, e, column, buffer,
                                   static_cast<sb8>(size), code, ind, static_cast<ub4*>(length),
                                   rc, 0),
                   e);
    }
    setDefineCharSet(d);
}

void ResultSetImpl::setDataBuffer(unsigned int column, void* buffer, Type type, int size,
                                  unsigned int* length, short* ind, unsigned short* rc) {
    do_setDataBuffer(column, buffer, type, size, length, ind, rc, false);
}

void ResultSetImpl::setDataBuffer(unsigned int column, void* buffer, Type type, int size,
                                  unsigned short* length, short* ind, unsigned short* rc) {
    do_setDataBuffer(column, buffer, type, size, length, ind, rc, true);
}

// ---- character sets -----------------------------------------------------------

// The client's id of a zero-terminated character set name (narrow or
// UTF-16 units); 12715 for a name it does not know.
ub2 ResultSetImpl::charSetId(const void* name) const {
    ub2 id = NUVNlsCharSetNameToId(connection()->getNUVEnvironment(),
                                   static_cast<const ntext*>(name));
    if (id == 0) throw SQLExceptionCreate(NUV_ERR_UNKNOWN_CHARSET_NAME);
    return id;
}

// VESKUTF16 is the library's own name of UTF-16 (id 1000).
void ResultSetImpl::setCharSet(unsigned int column, const std::string& charSet) {
    Define& d = def(column);
    d.csid = charSet == "VESKUTF16" ? 1000 : charSetId(charSet.c_str());
}

void ResultSetImpl::setCharSetUString(unsigned int column, const UString& charSet) {
    Define& d = def(column);
    d.csid = charSet == ConvertFromUTF8ToUTF16("VESKUTF16") ? 1000 : charSetId(charSet.c_str());
}

std::string ResultSetImpl::getCharSet(unsigned int column) const {
    const Define& d = def(column);
    if (d.csid == 0) return connection()->getClientCharSet();
    char name[100] = {};
    ErrorCheck(NUVNlsCharSetIdToName(connection()->getNUVEnvironment(),
                                     reinterpret_cast<ntext*>(name), sizeof name, d.csid),
               err());
    return std::string(name, strnlen(name, sizeof name));
}

UString ResultSetImpl::getCharSetUString(unsigned int column) const {
    const Define& d = def(column);
    if (d.csid == 0) return connection()->getClientCharSetUString();
    char16_t name[50] = {};
    ErrorCheck(NUVNlsCharSetIdToName(connection()->getNUVEnvironment(),
                                     reinterpret_cast<ntext*>(name), sizeof name, d.csid),
               err());
    // The scan stops at the end of the buffer when no zero unit came.
    std::size_t n = 0;
    while (n < sizeof name / sizeof name[0] && name[n] != 0) ++n;
    return UString(name, n);
}

void ResultSetImpl::setDatabaseNCHARParam(unsigned int column, bool isNCHAR) {
    Define& d = def(column);
    if (isNCHAR) d.flags |= DEF_NCHAR;
    else d.flags &= ~DEF_NCHAR;
    d.flags |= DEF_FORM_SET;
}

bool ResultSetImpl::getDatabaseNCHARParam(unsigned int column) const {
    return (def(column).flags & DEF_NCHAR) != 0;
}

// ---- stream mode --------------------------------------------------------------

void ResultSetImpl::do_setStreamMode(unsigned int column, unsigned int size, ub2 type) {
    Define& d = def(column);
    NUVError* e = err();
    ErrorCheck(
        NUVDefineByPos2(stmtHandle_, &d.defineHandle, e, column, nullptr, static_cast<sb8>(size),
                        type, nullptr, nullptr, nullptr, NUV_DATA_AT_EXEC),
        e);
    setDefineCharSet(d);
    d.flags |= DEF_STREAM;
}

void ResultSetImpl::setBinaryStreamMode(unsigned int column, unsigned int size) {
    do_setStreamMode(column, size, NUV_DTY_BIN);
}

void ResultSetImpl::setCharacterStreamMode(unsigned int column, unsigned int size) {
    do_setStreamMode(column, size, NUV_DTY_CHR);
}

Stream* ResultSetImpl::getStream(unsigned int column) {
    Define& d = def(column);
    return streams_.add([&] {
        return new (getHeap(), "ResultSetImpl::getStream")
            RsStreamImpl(this, d.defineHandle, static_cast<int>(column));
    });
}

void ResultSetImpl::closeStream(Stream* stream) {
    if (!stream) return;
    streams_.take(stream);
    delete stream;
}

unsigned int ResultSetImpl::getCurrentStreamColumn() const {
    ub4 position = 0;
    ErrorCheck(
        NUVAttrGet(pieceDefine_, NUV_HTYPE_DEFINE, &position, nullptr, NUV_ATTR_POSITION, err()),
        err());
    return position;
}

int ResultSetImpl::readCurrentStreamBuffer(char* buffer, int size, unsigned char piece,
                                           unsigned int column) {
    Define& d = def(column);
    if (status_ != COLUMN_PIECE_READY) return -1;
    NUVError* e = err();
    ub4 amount = static_cast<ub4>(size);
    if (piece != NUV_LAST_PIECE) piece = notePendingPiece();
    // The pending piece belongs to another column: nothing to read here.
    if (pieceDefine_ != d.defineHandle) return -1;
    ErrorCheck(
        NUVStmtSetPieceInfo(pieceDefine_, NUV_HTYPE_DEFINE, e, buffer, &amount, piece, d.ind, d.rc),
        e);
    const ub4 valueRow = pieceRow_;
    batchClean_ = false;
    int st = NUVStmtFetch(stmtHandle_, e, pieceRows_, NUV_FETCH_NEXT, 0);
    if (st == 0 || st == 1 || st == 100 || st == 99) {
        // The rows of the resumed fetch count as fetched from here on.
        ub4 fetched = 0;
        ErrorCheck(
            NUVAttrGet(stmtHandle_, NUV_HTYPE_STMT, &fetched, nullptr, NUV_ATTR_ROWS_FETCHED, e),
            e);
        rowsFetched_ = fetched;
    }
    if (st == NUV_SUCCESS || st == NUV_SUCCESS_WITH_INFO) {
        // The value checks apply to the row the piece belonged to.  When
        // they fail, the fetch's status is still taken in (its own error
        // dropped: the check's error is the one reported).
        ScopeGuard settle([&]() noexcept { dropErrors([&] { afterPiece(st); }); });
        ScopeGuard restore([&, saved = std::exchange(currentRow_, valueRow)]() noexcept {
            currentRow_ = saved;
        });
        checkValue(d);
        settle.dismiss();
    }
    afterPiece(st);
    return static_cast<int>(amount);
}

// ---- metadata and prefetch ----------------------------------------------------

std::vector<MetaData> ResultSetImpl::getColumnListMetaData() const {
    std::vector<MetaData> result;
    ConnectionImpl* conn = connection();
    MetaDataImpl* body = nullptr;
    for (ub4 c = 1; c <= numCols_; ++c) {
        NUVParam* param = nullptr;
        if (flags_ & RS_NESTED_CURSOR) {
            (void)NUVParamGet(stmtHandle_, NUV_HTYPE_STMT, err(), reinterpret_cast<void**>(&param),
                              c);
        } else {
            param = stmt_->getNUVParam(c);
        }
        if (c == 1) {
            body = new (conn->getHeap(), "ResultSetImpl::getColumnListMetaData")
                MetaDataImpl(conn, static_cast<Statement*>(stmt_));
            if (!body) throw SQLExceptionCreate(errnum::kOutOfMemory);
        }
        result.push_back(detail::ValueAccess::metaData(conn, body, param));
    }
    return result;
}

void ResultSetImpl::setPrefetchRowCount(unsigned int rows) {
    ub4 n = rows;
    ErrorCheck(NUVAttrSet(stmtHandle_, NUV_HTYPE_STMT, &n, 4, NUV_ATTR_PREFETCH_ROWS, err()),
               err());
}

void ResultSetImpl::setPrefetchMemorySize(unsigned int bytes) {
    ub4 n = bytes;
    ErrorCheck(NUVAttrSet(stmtHandle_, NUV_HTYPE_STMT, &n, 4, NUV_ATTR_PREFETCH_MEMORY, err()),
               err());
}

}  // namespace kestiv::vesk
