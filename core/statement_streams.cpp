// statement_streams.cpp - piecewise parameter streams of a statement: the
// two stream modes, the streams handed out for a position, and the moving
// of one piece between a stream and the client, which resumes the
// execution that stopped at the piece.
#include "core/statement_impl.h"

#include "core/connection_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/stmt_stream_impl.h"

#include <nuv/nuv.h>

#include <utility>

namespace kestiv::vesk {

void StatementImpl::closeStream(Stream* stream) {
    if (!stream) return;
    streams_.take(stream);
    delete stream;
}

Stream* StatementImpl::getStream(unsigned int position) {
    Bind* b = record(position);
    return streams_.add([&] {
        return new (getHeap(), "StatementImpl::getStream")
            StmtStreamImpl(this, b->bindHandle, static_cast<int>(position));
    });
}

unsigned int StatementImpl::getCurrentStreamParam() const {
    ub4 value = 0;
    NUVError* err = conn_->getNUVError();
    ErrorCheck(NUVAttrGet(pieceHandle_, NUV_HTYPE_BIND, &value, nullptr, NUV_ATTR_POSITION, err),
               err);
    return value;
}

unsigned int StatementImpl::getCurrentStreamIteration() const { return pieceIteration_; }

static void setStreamMode(StatementImpl::Bind* b, unsigned int position, unsigned int size,
                          bool notNull, ub2 stmtType, ub4 maxIterations, NUVStmt* stmthp,
                          NUVError* err, ub2 code) {
    const sb2 indicator = (notNull || (stmtType >= 1 && stmtType <= 4)) ? 0 : -1;
    const ub4 n = maxIterations;
    HeapBuffer<sb2> ind;
    HeapBuffer<ub2> rc;
    if (n > 0) {
        ind = HeapBuffer<sb2>::allocate(stmthp, n, "bind: alloc bindVar->ind",
                                        "freeBindBuffers: free bindVar->ind", true);
        for (ub4 r = 0; r < n; ++r) ind[r] = indicator;
        rc = HeapBuffer<ub2>::allocate(stmthp, n, "bind: alloc bindVar->rc",
                                       "freeBindBuffers: free bindVar->rc", true);
    }
    // The arrays of the position's previous bind go back to the heap; the
    // client reads the new ones from this bind on.
    b->ind = std::move(ind);
    b->rc = std::move(rc);
    ErrorCheck(NUVBindByPos(stmthp, &b->bindHandle, err, position, nullptr, static_cast<sb4>(size),
                            code, b->ind, nullptr, b->rc, 0, nullptr, NUV_DATA_AT_EXEC),
               err);
    // The client no longer reads the library's buffers of the position: a
    // later setter binds it again instead of writing where nobody reads.
    b->flags |= StatementImpl::BINDFLAG_USER_BUFFERS;
}

void StatementImpl::setBinaryStreamMode(unsigned int position, unsigned int size, bool notNull) {
    Bind* b = record(position);
    setStreamMode(b, position, size, notNull, stmtType_, maxIterations_, stmthp_,
                  conn_->getNUVError(), NUV_DTY_BIN);
}

void StatementImpl::setBinaryStreamMode(unsigned int position, unsigned int size) {
    setBinaryStreamMode(position, size, false);
}

void StatementImpl::setCharacterStreamMode(unsigned int position, unsigned int size,
                                           bool notNull) {
    Bind* b = record(position);
    NUVError* err = conn_->getNUVError();
    setStreamMode(b, position, size, notNull, stmtType_, maxIterations_, stmthp_, err, NUV_DTY_CHR);
    if (b->flags & BINDFLAG_FORM_SET) {
        ub1 form = (b->flags & BINDFLAG_NCHAR) ? NUV_CSFRM_NCHAR : NUV_CSFRM_IMPLICIT;
        ErrorCheck(NUVAttrSet(b->bindHandle, NUV_HTYPE_BIND, &form, 1, NUV_ATTR_CHARSET_FORM, err),
                   err);
    }
    if (b->csid != 0) {
        ub2 csid = b->csid;
        ErrorCheck(NUVAttrSet(b->bindHandle, NUV_HTYPE_BIND, &csid, 2, NUV_ATTR_CHARSET_ID, err),
                   err);
    }
}

void StatementImpl::setCharacterStreamMode(unsigned int position, unsigned int size) {
    setCharacterStreamMode(position, size, false);
}

// Asks the client which piece is due; false when it belongs to another
// position than b (nothing may move then).
static bool pendingPieceIs(NUVStmt* stmthp, NUVError* err, void** pieceHandle, ub4* iteration,
                           unsigned char* piece, const StatementImpl::Bind* b) {
    ub4 handleType = 0, index = 0;
    ub1 direction = 0, due = 0;
    ErrorCheck(NUVStmtGetPieceInfo(stmthp, err, pieceHandle, &handleType, &direction, iteration,
                                   &index, &due),
               err);
    *piece = due;
    return *pieceHandle == static_cast<void*>(b->bindHandle);
}

int StatementImpl::readCurrentStreamBuffer(char* buffer, unsigned int size, unsigned char piece,
                                           unsigned int position) {
    Bind* b = record(position);
    if (status_ != OUTPUT_PIECE_READY) return -1;
    NUVError* err = conn_->getNUVError();
    ub4 length = size;
    if (piece != NUV_LAST_PIECE) {
        if (!pendingPieceIs(stmthp_, err, &pieceHandle_, &pieceIteration_, &piece, b)) return -1;
    } else if (pieceHandle_ != static_cast<void*>(b->bindHandle)) {
        return -1;
    }
    ErrorCheck(NUVStmtSetPieceInfo(pieceHandle_, NUV_HTYPE_BIND, err, buffer, &length, piece,
                                   b->ind, b->rc),
               err);
    const ub4 row = pieceIteration_;
    (void)doNUVExecute();
    // The checks apply to the row whose value the piece belonged to.
    if ((b->flags & BINDFLAG_ERROR_ON_NULL) && b->ind && b->ind[row] == -1)
        throw SQLExceptionCreate(NUV_ERR_NULL_VALUE);
    if ((b->flags & BINDFLAG_ERROR_ON_TRUNCATE) && b->rc && b->rc[row] == NUV_ERR_TRUNCATED)
        throw SQLExceptionCreate(NUV_ERR_TRUNCATED);
    return static_cast<int>(length);
}

void StatementImpl::writeCurrentStreamBuffer(char* buffer, unsigned int size, unsigned char piece,
                                             unsigned int position) {
    Bind* b = record(position);
    // A piece that nobody waits for is refused, as a read without a pending
    // piece is: taking it silently would lose the caller's data.
    if (status_ != INPUT_PIECE_NEEDED) throw SQLExceptionCreate(errnum::kWrongBindState);
    NUVError* err = conn_->getNUVError();
    ub4 length = size;
    if (piece != NUV_LAST_PIECE) {
        if (!pendingPieceIs(stmthp_, err, &pieceHandle_, &pieceIteration_, &piece, b))
            throw SQLExceptionCreate(errnum::kWrongBindState);
    } else if (pieceHandle_ != static_cast<void*>(b->bindHandle)) {
        throw SQLExceptionCreate(errnum::kWrongBindState);
    }
    ErrorCheck(NUVStmtSetPieceInfo(pieceHandle_, NUV_HTYPE_BIND, err, buffer, &length, piece,
                                   b->ind, b->rc),
               err);
    (void)doNUVExecute();
}

}  // namespace kestiv::vesk
