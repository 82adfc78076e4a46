// clob.h - character large objects.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/lob_options.h>
#include <kestiv/vesk/lob_region.h>
#include <kestiv/vesk/types.h>
#include <kestiv/vesk/ustring.h>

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

// A character large object of a connection: one locator, copied by value,
// with the character set its reads and writes use (0: the LOB's own; the
// name "VESKUTF16" selects UTF-16).  Amounts and offsets count characters;
// offsets start at 1; buffer sizes count bytes.
class KESVESK_API Clob {
public:
    Clob();
    explicit Clob(const Connection* connection);
    Clob(const Clob& other);
    Clob& operator=(const Clob& other);
    ~Clob();

    bool isNull() const;
    void setNull();
    void setEmpty();
    void setEmpty(const Connection* connection);
    bool isInitialized() const;

    // amt and bufsize use different units. Text that takes up to 4 bytes per character, such as
    // UTF-8, may need bufsize 400 for amt 100.
    unsigned int read(unsigned int amt, unsigned char* buffer, unsigned int bufsize,
                      unsigned int offset = 1) const;
    // bufsize still counts bytes, not array elements: an array of 100 unsigned shorts has a
    // bufsize of 200. Passing 100 would offer only half of the array.
    unsigned int read(unsigned int amt, unsigned short* buffer, unsigned int bufsize,
                      unsigned int offset = 1) const;
    unsigned int write(unsigned int amt, unsigned char* buffer, unsigned int bufsize,
                       unsigned int offset = 1);
    unsigned int write(unsigned int amt, unsigned short* buffer, unsigned int bufsize,
                       unsigned int offset = 1);
    unsigned int writeChunk(unsigned int amt, unsigned char* buffer, unsigned int bufsize,
                            unsigned int offset = 1);
    unsigned int writeChunk(unsigned int amt, unsigned short* buffer, unsigned int bufsize,
                            unsigned int offset = 1);
    // Since this counts characters, it cannot serve directly as a buffer size in bytes; scale it
    // by the widest character of the set in use.
    unsigned int length() const;
    unsigned int getChunkSize() const;
    void trim(unsigned int newlen);
    void append(const Clob& src);
    // As with Blob, the destination offset precedes the source offset: copy(src, 20, 11, 1) places
    // source characters 1 to 20 at characters 11 to 30 here.
    void copy(const Clob& src, unsigned int amount, unsigned int dstOffset = 1,
              unsigned int srcOffset = 1);
    // Bfile positions count bytes while Clob positions count characters, so the numbers on the two
    // sides agree only where each character takes one byte.
    void copy(const Bfile& src, unsigned int amount, unsigned int dstOffset = 1,
              unsigned int srcOffset = 1);

    void open(LobOpenMode mode = LOB_READWRITE);
    void close();
    bool isOpen() const;
    LobOptionValue getOptions(LobOptionType type);
    void setOptions(LobOptionType type, LobOptionValue value);
    std::string getContentType();
    void setContentType(const std::string contentType);

    std::string getCharSetId() const;
    UString getCharSetIdUString() const;
    // The set is kept as a number in charsetId_, so the name has to be translated on the way in,
    // and back again for getCharSetId. Choose the set before reading or writing, since those calls
    // take no character set of their own.
    void setCharSetId(const std::string& name);
    void setCharSetIdUString(const UString& name);
    CharSetForm getCharSetForm() const;
    void setCharSetForm(CharSetForm form);

    bool operator==(const Clob& other) const;
    bool operator!=(const Clob& other) const;

    Stream* getStream(unsigned int offset = 1, unsigned int amount = 0);
    void closeStream(Stream* stream);

    void getDeduplicateRegions(std::vector<LobRegion<Clob>>& regions);

private:
    // No character set is passed in, so charsetId_ and charsetForm_ need starting values from the
    // constructor itself.
    Clob(const Connection* connection, NUVLobLocator* locator, bool copy);
    NUVLobLocator* getLocator() const;
    void releaseLocator();
    // The untyped buffer does not tell whether the caller passed 8-bit or 16-bit units, so the
    // encoding has to come from charsetId_ and charsetForm_. A 16-bit buffer therefore goes with a
    // UTF-16 setting.
    unsigned int do_read(unsigned int amt, void* buffer, unsigned int bufsize,
                         unsigned int offset) const;
    unsigned int do_write(unsigned int amt, void* buffer, unsigned int bufsize,
                          unsigned int offset);
    unsigned int do_writeChunk(unsigned int amt, void* buffer, unsigned int bufsize,
                               unsigned int offset);

    NUVLobLocator* locator_;
    ConnectionImpl* connection_;
    LobStreamImpl* stream_;
    unsigned short charsetId_;
    CharSetForm charsetForm_;
    // Held apart from connection_, which a default-constructed Clob is not given.
    EnvironmentImpl* environment_;

    friend struct detail::ValueAccess;
};

}  // namespace kestiv::vesk
