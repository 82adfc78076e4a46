// stmt_stream_impl.h - a stream over one parameter of a statement executed
// piecewise.
//
// Every read and write goes to the statement, which knows which
// parameter's piece is pending.
#pragma once

#include "core/piece_stream.h"

#include <nuv/nuv_types.h>

namespace kestiv::vesk {

class StatementImpl;

extern template class PieceStream<StatementImpl, NUVBind>;

class StmtStreamImpl : public PieceStream<StatementImpl, NUVBind> {
public:
    StmtStreamImpl(StatementImpl* statement, NUVBind* bind, int position)
        : PieceStream(statement, bind, position) {}
    ~StmtStreamImpl() override = default;

    void writeBuffer(char* buffer, unsigned int size) override;
    void writeLastBuffer(char* buffer, unsigned int size) override;
    Status status() const override;
};

}  // namespace kestiv::vesk
