// rs_stream_impl.h - a stream over one result-set column in stream mode.
//
// Every read goes to the result set, which knows which column's piece is
// pending; a column is never written.
#pragma once

#include "core/piece_stream.h"

#include <nuv/nuv_types.h>

namespace kestiv::vesk {

class ResultSetImpl;

extern template class PieceStream<ResultSetImpl, NUVDefine>;

class RsStreamImpl : public PieceStream<ResultSetImpl, NUVDefine> {
public:
    RsStreamImpl(ResultSetImpl* resultSet, NUVDefine* define, int column)
        : PieceStream(resultSet, define, column) {}
    ~RsStreamImpl() override = default;

    // A column is never written: 32140.
    void writeBuffer(char* buffer, unsigned int size) override;
    void writeLastBuffer(char* buffer, unsigned int size) override;
    Status status() const override;
};

}  // namespace kestiv::vesk
