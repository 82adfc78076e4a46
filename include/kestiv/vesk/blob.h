// blob.h - binary large objects.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/lob_options.h>
#include <kestiv/vesk/lob_region.h>

#include <string>
#include <vector>

struct NUVLobLocator;

namespace kestiv::vesk {

namespace detail {
struct ValueAccess;
}

class Bfile;
class Connection;
class ConnectionImpl;
class EnvironmentImpl;
class LobStreamImpl;
class Stream;

// A binary large object of a connection: one locator, copied by value.
// Amounts and offsets count bytes; offsets start at 1.
class KESVESK_API Blob {
public:
    Blob();
    explicit Blob(const Connection* connection);
    Blob(const Blob& other);
    // The target may already hold a locator and an open stream of its own, so assignment has to
    // deal with those as well as take over the new value.
    Blob& operator=(const Blob& other);
    ~Blob();

    bool isNull() const;
    void setNull();
    void setEmpty();
    void setEmpty(const Connection* connection);
    bool isInitialized() const;

    // amt is how much to read and bufsize is the room at buffer; they are separate so that a
    // request can be checked against the space the caller really has.
    unsigned int read(unsigned int amt, unsigned char* buffer, unsigned int bufsize,
                      unsigned int offset = 1) const;
    unsigned int write(unsigned int amt, unsigned char* buffer, unsigned int bufsize,
                       unsigned int offset = 1);
    unsigned int writeChunk(unsigned int amt, unsigned char* buffer, unsigned int bufsize,
                            unsigned int offset = 1);
    unsigned int length() const;
    unsigned int getChunkSize() const;
    // The argument is the length to keep, not the amount to cut: trim(100) on 250 bytes leaves
    // bytes 1 to 100.
    void trim(unsigned int newlen);
    void append(const Blob& src);
    // The destination offset comes before the source offset. For example, copy(src, 50, 101, 1)
    // puts source bytes 1 to 50 at bytes 101 to 150 of this object; swapping the last two
    // arguments still compiles.
    void copy(const Blob& src, unsigned int amount, unsigned int dstOffset = 1,
              unsigned int srcOffset = 1);
    void copy(const Bfile& src, unsigned int amount, unsigned int dstOffset = 1,
              unsigned int srcOffset = 1);

    void open(LobOpenMode mode = LOB_READWRITE);
    void close();
    bool isOpen() const;
    LobOptionValue getOptions(LobOptionType type);
    void setOptions(LobOptionType type, LobOptionValue value);
    std::string getContentType();
    void setContentType(const std::string contentType);

    bool operator==(const Blob& other) const;
    bool operator!=(const Blob& other) const;

    // A stream over amount bytes from offset (amount 0: to the end); one at
    // a time, given back through closeStream.
    Stream* getStream(unsigned int offset = 1, unsigned int amount = 0);
    void closeStream(Stream* stream);

    // Blob is still incomplete at this point, which is fine because only a reference to the vector
    // is named and LobRegion<Blob> need not be instantiated yet.
    void getDeduplicateRegions(std::vector<LobRegion<Blob>>& regions);

private:
    Blob(const Connection* connection, NUVLobLocator* locator, bool copy);
    NUVLobLocator* getLocator() const;
    void releaseLocator();

    // A plain pointer with no cleanup of its own, so each path that replaces or drops it has to go
    // through a release step such as releaseLocator.
    NUVLobLocator* locator_;
    ConnectionImpl* connection_;
    LobStreamImpl* stream_;
    EnvironmentImpl* environment_;

    friend struct detail::ValueAccess;
};

}  // namespace kestiv::vesk
