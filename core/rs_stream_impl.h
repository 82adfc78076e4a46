// rs_stream_impl.h - a stream over one result-set column in stream mode.
//
// The stream keeps no piece state: every read goes to the result set,
// which knows which column's piece is pending.
#pragma once

#include "core/heap_alloc.h"

#include <kestiv/vesk/stream.h>

#include <nuv/nuv_types.h>

namespace kestiv::vesk {

class ResultSetImpl;

class RsStreamImpl : public HeapAlloc<Stream> {
public:
    RsStreamImpl(ResultSetImpl* resultSet, NUVDefine* define, int column);
    ~RsStreamImpl() override = default;

    int readBuffer(char* buffer, unsigned int size) override;
    int readLastBuffer(char* buffer, unsigned int size) override;
    // A column is never written: 32140.
    void writeBuffer(char* buffer, unsigned int size) override;
    void writeLastBuffer(char* buffer, unsigned int size) override;
    Status status() const override;

private:
    ResultSetImpl* resultSet_;
    NUVDefine* define_;
    int column_;
};

}  // namespace kestiv::vesk
