// stream.h - piecewise reading and writing of one long value.
//
// A stream moves the value of a statement parameter, a result-set column
// or a large object through buffers of the application's, one piece at a
// time.  Streams are handed out by getStream of their owner and given back
// with the owner's closeStream.
#pragma once

#include <kestiv/vesk/config.h>

namespace kestiv::vesk {

class KESVESK_API Stream {
public:
    enum Status {
        READ_READY = 0,   // a piece can be read
        WRITE_READY = 1,  // a piece is wanted
        INACTIVE = 2,     // no piece of this stream is pending
    };

    virtual ~Stream() = default;

    // Bytes placed in buffer, or -1 when no piece is ready to be read.
    virtual int readBuffer(char* buffer, unsigned int size) = 0;
    // The same, asking for the last piece of the value.
    virtual int readLastBuffer(char* buffer, unsigned int size) = 0;
    // Supplies a piece of size bytes.
    virtual void writeBuffer(char* buffer, unsigned int size) = 0;
    // Supplies the last piece of the value.
    virtual void writeLastBuffer(char* buffer, unsigned int size) = 0;
    virtual Status status() const = 0;
};

}  // namespace kestiv::vesk
