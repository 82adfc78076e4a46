// lob_stream_impl.h - the stream over one large object or external file.
//
// Each piece is one piecewise NUVLobRead or NUVLobWrite on the LOB's
// locator; the client keeps the position between pieces.  The stream
// borrows the locator and connection of the LOB value that handed it out;
// when that value gives up its locator it detaches the stream, which then
// refuses to work.
#pragma once

#include "core/heap_alloc.h"

#include <kestiv/vesk/stream.h>
#include <kestiv/vesk/types.h>

#include <nuv/nuv_types.h>

namespace kestiv::vesk {

class ConnectionImpl;

class LobStreamImpl : public HeapAlloc<Stream> {
public:
    LobStreamImpl(const ConnectionImpl* connection, NUVLobLocator* locator, unsigned int offset,
                  unsigned int amount, unsigned short charsetId, CharSetForm charsetForm);
    ~LobStreamImpl() override = default;

    int readBuffer(char* buffer, unsigned int size) override;
    int readLastBuffer(char* buffer, unsigned int size) override;
    void writeBuffer(char* buffer, unsigned int size) override;
    void writeLastBuffer(char* buffer, unsigned int size) override;
    Status status() const override;

    // Called by the LOB value when it gives up its locator.
    void invalidateLob();

private:
    enum Piece { NONE = 0, MOVING = 1, FINISHED = 2 };
    void write(char* buffer, unsigned int size, bool last);

    NUVLobLocator* locator_;
    const ConnectionImpl* connection_;
    unsigned int offset_;
    unsigned int amount_;
    int streamStatus_ = INACTIVE;
    int pieceState_ = NONE;
    unsigned short charsetId_;
    CharSetForm charsetForm_;
};

}  // namespace kestiv::vesk
