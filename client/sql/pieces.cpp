// pieces.cpp - values that move piece by piece: binds given at execution
// (the execute returns 99 until every input piece is in, and again for
// each piece of a stream out value) and stream columns of a fetch (99 for
// each piece of the column).  NUVStmtGetPieceInfo names the pending bind or
// define; NUVStmtSetPieceInfo gives its buffer or its next input piece.
#include "sql/engine.h"

#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace nuv::sql {

sword askInputPieces(NUVStmt* s, NUVError* err) {
    ExecState& ex = s->ex;
    // Out positions and rows bound NULL take no input.
    for (; ex.pieceBind < s->binds.size(); ++ex.pieceBind) {
        NUVBind* b = s->binds[ex.pieceBind];
        if (!b || b->mode != NUV_DATA_AT_EXEC || b->pieceDone) continue;
        bool outPos = ex.pieceBind < s->parsed.out.size() && s->parsed.out[ex.pieceBind];
        if (outPos || (b->ind && b->ind[ex.row] == -1 && !b->pieceStarted)) {
            b->pieceNull = true;
            b->pieceDone = true;
            continue;
        }
        return setInfo(err, kPiece, "a piece of a bind is needed", NUV_NEED_DATA);
    }
    return NUV_SUCCESS;
}

sword handOutOutputPieces(NUVStmt* s, NUVError* err) {
    ExecState& ex = s->ex;
    for (; ex.outBind < s->binds.size(); ++ex.outBind) {
        NUVBind* b = s->binds[ex.outBind];
        if (!b || b->mode != NUV_DATA_AT_EXEC || !b->outReady) continue;
        if (!ex.outActive) {
            ex.outActive = true;
            return setInfo(err, kPiece, "a piece of an out value is ready", NUV_NEED_DATA);
        }
        if (!b->outBuf || !b->outAlenp)
            return setInfo(err, kPiece, "a piece of an out value is ready", NUV_NEED_DATA);
        std::size_t remaining = b->piece.size() - b->outOffset;
        std::size_t n = b->pieceNull ? 0 : std::min<std::size_t>(*b->outAlenp, remaining);
        if (n) std::memcpy(b->outBuf, b->piece.data() + b->outOffset, n);
        b->outOffset += n;
        *b->outAlenp = static_cast<ub4>(n);
        b->outBuf = nullptr;
        b->outAlenp = nullptr;
        bool finished = b->pieceNull || b->outOffset >= b->piece.size() || b->outPiece == NUV_LAST_PIECE;
        if (!finished) return setInfo(err, kPiece, "a piece of an out value is ready", NUV_NEED_DATA);
        bool cut = !b->pieceNull && b->outOffset < b->piece.size();
        sb2* ind = b->outInd ? b->outInd : b->ind;
        ub2* rc = b->outRc ? b->outRc : b->rc;
        if (ind) ind[ex.row] = b->pieceNull ? -1 : (cut ? indFor(static_cast<ub4>(b->piece.size())) : 0);
        if (rc) rc[ex.row] = cut ? NUV_ERR_TRUNCATED : 0;
        if (cut) ex.truncated = true;
        b->outReady = false;
        ex.outActive = false;
    }
    return NUV_SUCCESS;
}

void endRowPieces(NUVStmt* s) {
    ExecState& ex = s->ex;
    for (NUVBind* b : s->binds)
        if (b && b->mode == NUV_DATA_AT_EXEC) {
            b->piece.clear();
            b->pieceStarted = b->pieceDone = b->pieceNull = b->outReady = false;
            b->outOffset = 0;
        }
    ex.pieceBind = 0;
    ex.rowDone = false;
    ex.outBind = 0;
}

void keepOutValue(NUVStmt* s, NUVBind* b, sqlite3_stmt* st, int col) {
    if (st) {
        b->piece = columnBytes(sqlite3_column_value(st, col), b->dty, utf16For(s->env, b->csid), &b->pieceNull);
    } else {
        b->piece.clear();
        b->pieceNull = true;
    }
    b->outReady = true;
    b->outOffset = 0;
}

void beginColumnPieces(NUVStmt* s, ub4 r, std::size_t i, sqlite3_value* v) {
    NUVDefine* d = s->defines[i];
    FetchPiece& fp = s->fp;
    fp = FetchPiece{};
    fp.active = true;
    fp.row = r;
    fp.def = i;
    fp.value = columnBytes(v, d->dty, utf16For(s->env, d->csid), &fp.isNull);
}

// Hands out the next piece into the buffer the application gave, then
// goes on with the row and the rest of the fetch.
sword resumeFetch(NUVStmt* s, NUVError* err) {
    FetchPiece& fp = s->fp;
    NUVDefine* d = s->defines[fp.def];
    if (!fp.started) {
        // First call after the 99 that announced the column: nothing was
        // asked yet when no buffer was given.
        fp.started = true;
    }
    if (!fp.buf || !fp.alenp) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no buffer given for the piece");
    std::size_t remaining = fp.value.size() - fp.offset;
    std::size_t n = std::min<std::size_t>(*fp.alenp, remaining);
    if (!fp.isNull && n) std::memcpy(fp.buf, fp.value.data() + fp.offset, n);
    fp.offset += n;
    *fp.alenp = static_cast<ub4>(n);
    bool finished = fp.isNull || fp.offset >= fp.value.size() || fp.piece == NUV_LAST_PIECE;
    if (!finished) {
        fp.buf = nullptr;
        fp.alenp = nullptr;
        return setInfo(err, kPiece, "a piece of a column is ready", NUV_NEED_DATA);
    }
    bool cut = !fp.isNull && fp.offset < fp.value.size();
    sb2* ind = fp.ind ? fp.ind : d->ind;
    ub2* rc = fp.rc ? fp.rc : d->rc;
    if (ind) ind[fp.row] = fp.isNull ? -1 : (cut ? indFor(static_cast<ub4>(fp.value.size())) : 0);
    if (rc) rc[fp.row] = cut ? NUV_ERR_TRUNCATED : 0;
    bool truncated = fp.truncated || cut;
    ub4 row = fp.row, nrows = fp.nrows;
    std::size_t next = fp.def + 1;
    fp = FetchPiece{};
    int r = deliverRow(s, row, err, next, nrows);
    if (r < 0) return NUV_ERROR;
    if (r == NUV_NEED_DATA) {
        s->fp.nrows = nrows;
        s->fp.truncated = truncated;
        return setInfo(err, kPiece, "a piece of a column is ready", NUV_NEED_DATA);
    }
    if (r == 1) truncated = true;
    s->rowPending = false;
    ++s->rows;
    return fetchRows(s, err, nrows, row + 1, truncated);
}

}  // namespace nuv::sql

namespace nuv::impl {

using namespace nuv::sql;

// Names the bind or define that the last 99 of stmt is about: its handle and
// handle type, the direction (NUV_PARAM_IN or NUV_PARAM_OUT), the row, and
// the piece (NUV_FIRST_PIECE or NUV_NEXT_PIECE).  Returns 0; -1 with 40027 on
// err when no piece is pending; -2 when stmt is not live.
sword NUVStmtGetPieceInfo(const NUVStmt* stmt, NUVError* err, void** hndlp, ub4* htypep, ub1* inoutp,
                          ub4* iterp, ub4* idxp, ub1* piecep) {
    NUVStmt* s = liveStmt(stmt);
    if (!s) return NUV_INVALID_HANDLE;
    if (s->fp.active) {
        if (hndlp) *hndlp = s->defines[s->fp.def];
        if (htypep) *htypep = NUV_HTYPE_DEFINE;
        if (inoutp) *inoutp = NUV_PARAM_OUT;
        if (iterp) *iterp = s->fp.row;
        if (idxp) *idxp = 0;
        if (piecep) *piecep = s->fp.offset == 0 ? NUV_FIRST_PIECE : NUV_NEXT_PIECE;
        return NUV_SUCCESS;
    }
    if (s->ex.active && s->ex.rowDone && s->ex.outActive && s->ex.outBind < s->binds.size() &&
        s->binds[s->ex.outBind]) {
        NUVBind* b = s->binds[s->ex.outBind];
        if (hndlp) *hndlp = b;
        if (htypep) *htypep = NUV_HTYPE_BIND;
        if (inoutp) *inoutp = NUV_PARAM_OUT;
        if (iterp) *iterp = s->ex.row;
        if (idxp) *idxp = 0;
        if (piecep) *piecep = b->outOffset == 0 ? NUV_FIRST_PIECE : NUV_NEXT_PIECE;
        return NUV_SUCCESS;
    }
    if (s->ex.active && !s->ex.rowDone && s->ex.pieceBind < s->binds.size() && s->binds[s->ex.pieceBind]) {
        NUVBind* b = s->binds[s->ex.pieceBind];
        if (hndlp) *hndlp = b;
        if (htypep) *htypep = NUV_HTYPE_BIND;
        if (inoutp) *inoutp = NUV_PARAM_IN;
        if (iterp) *iterp = s->ex.row;
        if (idxp) *idxp = 0;
        if (piecep) *piecep = b->pieceStarted ? NUV_NEXT_PIECE : NUV_FIRST_PIECE;
        return NUV_SUCCESS;
    }
    return setError(err, NUV_ERR_INVALID_ARGUMENT, "no piece is pending on the statement");
}

// For an input piece of a bind (htype 5): copies *alenp bytes of buf now;
// NUV_LAST_PIECE or NUV_ONE_PIECE completes the value.  For an output piece
// (a bind's stream out value, or a define's stream column): keeps buf,
// alenp, ind and rc for the next execute or fetch, which writes at most
// *alenp bytes there.  Returns 0; -1 with 40027 on err when the define has no
// pending piece; -2 for another handle type or a handle that is not live.
sword NUVStmtSetPieceInfo(void* hndl, ub4 htype, NUVError* err, const void* buf, ub4* alenp, ub1 piece,
                          const void* ind, ub2* rc) {
    if (htype == NUV_HTYPE_BIND) {
        auto* b = nuv::as<NUVBind>(hndl, nuv::Kind::Handle, NUV_HTYPE_BIND);
        if (!b) return NUV_INVALID_HANDLE;
        if (b->outReady) {
            // Output: kept until the next execute writes the piece there.
            b->outBuf = const_cast<void*>(buf);
            b->outAlenp = alenp;
            b->outPiece = piece;
            b->outInd = const_cast<sb2*>(static_cast<const sb2*>(ind));
            b->outRc = rc;
            return NUV_SUCCESS;
        }
        // Input: the bytes are copied now; ind and rc are written when the
        // value completes (there is nothing to write for an input).
        if (buf && alenp && *alenp) b->piece.append(static_cast<const char*>(buf), *alenp);
        b->pieceStarted = true;
        if (piece == NUV_LAST_PIECE || piece == NUV_ONE_PIECE) b->pieceDone = true;
        return NUV_SUCCESS;
    }
    if (htype == NUV_HTYPE_DEFINE) {
        auto* d = nuv::as<NUVDefine>(hndl, nuv::Kind::Handle, NUV_HTYPE_DEFINE);
        if (!d) return NUV_INVALID_HANDLE;
        NUVStmt* s = d->stmt;
        if (!s->fp.active || s->defines[s->fp.def] != d)
            return setError(err, NUV_ERR_INVALID_ARGUMENT, "no piece is pending on this define");
        // Output: kept until the next fetch writes the piece there.
        s->fp.buf = const_cast<void*>(buf);
        s->fp.alenp = alenp;
        s->fp.piece = piece;
        s->fp.ind = const_cast<sb2*>(static_cast<const sb2*>(ind));
        s->fp.rc = rc;
        return NUV_SUCCESS;
    }
    return NUV_INVALID_HANDLE;
}

}  // namespace nuv::impl
