// stmt_stream_impl.h - a stream over one parameter of a statement executed
// piecewise.
//
// The stream keeps no piece state: every read and write goes to the
// statement, which knows which parameter's piece is pending.
#pragma once

#include "core/heap_alloc.h"

#include <kestiv/vesk/stream.h>

#include <nuv/nuv_types.h>

namespace kestiv::vesk {

class StatementImpl;

class StmtStreamImpl : public HeapAlloc<Stream> {
public:
    StmtStreamImpl(StatementImpl* statement, NUVBind* bind, int position);
    ~StmtStreamImpl() override = default;

    int readBuffer(char* buffer, unsigned int size) override;
    int readLastBuffer(char* buffer, unsigned int size) override;
    void writeBuffer(char* buffer, unsigned int size) override;
    void writeLastBuffer(char* buffer, unsigned int size) override;
    Status status() const override;

private:
    StatementImpl* statement_;
    NUVBind* bind_;
    int position_;
};

}  // namespace kestiv::vesk
