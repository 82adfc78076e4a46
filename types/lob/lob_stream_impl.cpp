// lob_stream_impl.cpp - the stream over one large object or external file.
#include "types/lob/lob_stream_impl.h"

#include "core/connection_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"

#include <nuv/nuv.h>

namespace kestiv::vesk {

// Moves the contents of one large object in pieces, with pieceState_ recording how far the
// transfer has come: NONE, then MOVING, then FINISHED. On reads the state follows the status the
// client returns; on writes it follows the caller's last flag, because both public write methods
// go through write(). invalidateLob clears the borrowed pointers, and the null locator_ is what
// the later calls test.
LobStreamImpl::LobStreamImpl(const ConnectionImpl* connection, NUVLobLocator* locator, unsigned int offset,
                             unsigned int amount, unsigned short charsetId, CharSetForm charsetForm)
    : HeapAlloc<Stream>(connection->getHeap()),
      locator_(locator),
      connection_(connection),
      offset_(offset),
      amount_(amount),
      charsetId_(charsetId),
      charsetForm_(charsetForm) {}

int LobStreamImpl::readBuffer(char* buffer, unsigned int size) {
    // This test comes before the locator test, so a finished stream keeps answering -1 even after
    // it has been detached.
    if (pieceState_ == FINISHED) return -1;
    if (!locator_) throw SQLExceptionCreate(errnum::kStreamDetached);
    NUVError* err = connection_->getNUVError();
    // amount_ travels both ways: the client reads the request from it and leaves there the count
    // for this piece, which becomes the return value.
    int status = NUVLobRead(connection_->getNUVServiceContext(), err, locator_, &amount_, offset_, buffer, size,
                            nullptr, nullptr, charsetId_, static_cast<ub1>(charsetForm_));
    streamStatus_ = READ_READY;
    if (status == NUV_SUCCESS) {
        pieceState_ = FINISHED;
    } else if (status == NUV_NEED_DATA) {
        pieceState_ = MOVING;
    } else if (status == NUV_NO_DATA) {
        // Nothing more to read: a client that ends a piecewise read this way
        // finishes the stream as one that returns 0 with the last piece.
        pieceState_ = FINISHED;
        return -1;
    } else {
        ErrorCheck(status, err);
    }
    return static_cast<int>(amount_);
}

int LobStreamImpl::readLastBuffer(char*, unsigned int) { throw SQLExceptionCreate(errnum::kStreamOperationNotSupported); }

void LobStreamImpl::write(char* buffer, unsigned int size, bool last) {
    if (pieceState_ == FINISHED) throw SQLExceptionCreate(errnum::kStreamFinished);
    if (!locator_) throw SQLExceptionCreate(errnum::kStreamDetached);
    // Three calls with last set on the third send NUV_FIRST_PIECE, NUV_NEXT_PIECE and
    // NUV_LAST_PIECE.
    ub1 piece = last ? NUV_LAST_PIECE : pieceState_ == NONE ? NUV_FIRST_PIECE : NUV_NEXT_PIECE;
    NUVError* err = connection_->getNUVError();
    int status = NUVLobWrite(connection_->getNUVServiceContext(), err, locator_, &amount_, offset_, buffer, size,
                             piece, nullptr, nullptr, charsetId_, static_cast<ub1>(charsetForm_));
    // NUV_NEED_DATA is the normal answer between pieces, so it is let through unless this was the
    // last one.
    if (last || status != NUV_NEED_DATA) ErrorCheck(status, err);
    streamStatus_ = WRITE_READY;
    // Reached only once the status has passed, so a piece that throws leaves the state as it was.
    pieceState_ = last ? FINISHED : MOVING;
}

void LobStreamImpl::writeBuffer(char* buffer, unsigned int size) { write(buffer, size, false); }

void LobStreamImpl::writeLastBuffer(char* buffer, unsigned int size) { write(buffer, size, true); }

Stream::Status LobStreamImpl::status() const {
    if (!locator_) throw SQLExceptionCreate(errnum::kStreamDetached);
    // The stored direction shows only between the first and last piece; before and after, the
    // stream reports INACTIVE.
    if (pieceState_ != MOVING) return INACTIVE;
    return static_cast<Status>(streamStatus_);
}

void LobStreamImpl::invalidateLob() {
    locator_ = nullptr;
    connection_ = nullptr;
}

}  // namespace kestiv::vesk
