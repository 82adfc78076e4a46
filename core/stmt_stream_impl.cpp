// stmt_stream_impl.cpp - moving a statement parameter piece by piece.
#include "core/stmt_stream_impl.h"

#include "core/statement_impl.h"

namespace kestiv::vesk {

template class PieceStream<StatementImpl, NUVBind>;

void StmtStreamImpl::writeBuffer(char* buffer, unsigned int size) {
    owner_->writeCurrentStreamBuffer(buffer, size, 2, static_cast<unsigned int>(position_));
}

void StmtStreamImpl::writeLastBuffer(char* buffer, unsigned int size) {
    owner_->writeCurrentStreamBuffer(buffer, size, 3, static_cast<unsigned int>(position_));
}

Stream::Status StmtStreamImpl::status() const {
    if (static_cast<void*>(handle_) != owner_->getPieceHandle()) return INACTIVE;
    switch (owner_->status()) {
    case Statement::INPUT_PIECE_NEEDED:
        return WRITE_READY;
    case Statement::OUTPUT_PIECE_READY:
        return READ_READY;
    default:
        return INACTIVE;
    }
}

}  // namespace kestiv::vesk
