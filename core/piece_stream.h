// piece_stream.h - what the streams over a result-set column and over a
// statement parameter share.
//
// A piece stream keeps no piece state: every read goes to its owner (the
// result set or the statement), which knows whose piece is pending.  The
// stream is tied to the owner's define or bind handle and to the column or
// parameter position.
#pragma once

#include "core/heap_alloc.h"

#include <kestiv/vesk/stream.h>

namespace kestiv::vesk {

template <class Owner, class Handle>
class PieceStream : public HeapAlloc<Stream> {
public:
    int readBuffer(char* buffer, unsigned int size) override;
    int readLastBuffer(char* buffer, unsigned int size) override;

protected:
    PieceStream(Owner* owner, Handle* handle, int position);
    ~PieceStream() override = default;

    Owner* owner_;
    Handle* handle_;
    int position_;
};

// The members are instantiated once, in the source file of each kind of
// stream, where the owner is a complete type.
template <class Owner, class Handle>
PieceStream<Owner, Handle>::PieceStream(Owner* owner, Handle* handle, int position)
    : HeapAlloc<Stream>(owner ? owner->getHeap() : nullptr),
      owner_(owner),
      handle_(handle),
      position_(position) {}

// Piece 2 is a next piece, 3 the last one.
template <class Owner, class Handle>
int PieceStream<Owner, Handle>::readBuffer(char* buffer, unsigned int size) {
    return owner_->readCurrentStreamBuffer(buffer, size, 2, static_cast<unsigned int>(position_));
}

template <class Owner, class Handle>
int PieceStream<Owner, Handle>::readLastBuffer(char* buffer, unsigned int size) {
    return owner_->readCurrentStreamBuffer(buffer, size, 3, static_cast<unsigned int>(position_));
}

}  // namespace kestiv::vesk
