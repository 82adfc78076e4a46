// stmt_stream_impl.cpp - moving a statement parameter piece by piece.
#include "core/stmt_stream_impl.h"

#include "core/statement_impl.h"

namespace kestiv::vesk {

StmtStreamImpl::StmtStreamImpl(StatementImpl* statement, NUVBind* bind, int position)
    : HeapAlloc<Stream>(statement ? statement->getHeap() : nullptr),
      statement_(statement),
      bind_(bind),
      position_(position) {}

int StmtStreamImpl::readBuffer(char* buffer, unsigned int size) {
    return statement_->readCurrentStreamBuffer(buffer, size, 2,
                                               static_cast<unsigned int>(position_));
}

int StmtStreamImpl::readLastBuffer(char* buffer, unsigned int size) {
    return statement_->readCurrentStreamBuffer(buffer, size, 3,
                                               static_cast<unsigned int>(position_));
}

void StmtStreamImpl::writeBuffer(char* buffer, unsigned int size) {
    statement_->writeCurrentStreamBuffer(buffer, size, 2, static_cast<unsigned int>(position_));
}

void StmtStreamImpl::writeLastBuffer(char* buffer, unsigned int size) {
    statement_->writeCurrentStreamBuffer(buffer, size, 3, static_cast<unsigned int>(position_));
}

Stream::Status StmtStreamImpl::status() const {
    if (static_cast<void*>(bind_) != statement_->getPieceHandle()) return INACTIVE;
    switch (statement_->status()) {
    case Statement::INPUT_PIECE_NEEDED:
        return WRITE_READY;
    case Statement::OUTPUT_PIECE_READY:
        return READ_READY;
    default:
        return INACTIVE;
    }
}

}  // namespace kestiv::vesk
