// rs_stream_impl.cpp - reading a result-set column piece by piece.
#include "core/rs_stream_impl.h"

#include "core/error_check.h"
#include "core/result_set_impl.h"

namespace kestiv::vesk {

RsStreamImpl::RsStreamImpl(ResultSetImpl* resultSet, NUVDefine* define, int column)
    : HeapAlloc<Stream>(resultSet ? resultSet->getHeap() : nullptr),
      resultSet_(resultSet),
      define_(define),
      column_(column) {}

int RsStreamImpl::readBuffer(char* buffer, unsigned int size) {
    return resultSet_->readCurrentStreamBuffer(buffer, static_cast<int>(size), 2,
                                               static_cast<unsigned int>(column_));
}

int RsStreamImpl::readLastBuffer(char* buffer, unsigned int size) {
    return resultSet_->readCurrentStreamBuffer(buffer, static_cast<int>(size), 3,
                                               static_cast<unsigned int>(column_));
}

void RsStreamImpl::writeBuffer(char*, unsigned int) { throw SQLExceptionCreate(32140); }

void RsStreamImpl::writeLastBuffer(char*, unsigned int) { throw SQLExceptionCreate(32140); }

Stream::Status RsStreamImpl::status() const {
    if (define_ != resultSet_->getPieceDefine()) return INACTIVE;
    return resultSet_->status() == ResultSet::COLUMN_PIECE_READY ? READ_READY : INACTIVE;
}

}  // namespace kestiv::vesk
