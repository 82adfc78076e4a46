// rs_stream_impl.cpp - reading a result-set column piece by piece.
#include "core/rs_stream_impl.h"

#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/result_set_impl.h"

namespace kestiv::vesk {

// Gives a result-set column a read-only stream, which reports itself readable while the result set
// has a piece ready for its define.
template class PieceStream<ResultSetImpl, NUVDefine>;

void RsStreamImpl::writeBuffer(char*, unsigned int) { throw SQLExceptionCreate(errnum::kStreamReadOnly); }

void RsStreamImpl::writeLastBuffer(char*, unsigned int) { throw SQLExceptionCreate(errnum::kStreamReadOnly); }

Stream::Status RsStreamImpl::status() const {
    // A piece pending for another column's define leaves this stream INACTIVE.
    if (handle_ != owner_->getPieceDefine()) return INACTIVE;
    return owner_->status() == ResultSet::COLUMN_PIECE_READY ? READ_READY : INACTIVE;
}

}  // namespace kestiv::vesk
