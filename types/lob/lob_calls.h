// lob_calls.h - the C calls that Blob, Clob and Bfile share: their
// locator descriptors, the data operations on a locator of a connection,
// and the release of a locator.
#pragma once

#include <kestiv/vesk/lob_options.h>
#include <kestiv/vesk/types.h>

#include <nuv/nuv_types.h>

#include <string>

namespace kestiv::vesk {

class Connection;
class ConnectionImpl;
class EnvironmentImpl;
class LobStreamImpl;
class Stream;

namespace lob {

// The library's implementation of a connection given through the interface;
// throws 32110 for null.
ConnectionImpl* implOf(const Connection* connection);

// A new descriptor of type (50 or 56) on the connection's environment.
NUVLobLocator* newDescriptor(const ConnectionImpl* c, ub4 type);
// Frees a descriptor; the status goes to ErrorCheck without an error handle.
void freeDescriptor(NUVLobLocator* locator, ub4 type);
// A new descriptor holding a copy of source; the descriptor is freed again
// when the copy fails.
NUVLobLocator* copyOf(const ConnectionImpl* c, NUVLobLocator* source, ub4 type);
// Assigns source into *target, allocating *target first when it is null
// (and freeing it again, leaving null, when the assignment fails).
void assignInto(const ConnectionImpl* c, NUVLobLocator* source, NUVLobLocator** target, ub4 type);
bool equal(const ConnectionImpl* c, NUVLobLocator* a, NUVLobLocator* b);

// The calls of the data operations, each with its status to ErrorCheck.
struct On {
    const ConnectionImpl* c;
    NUVLobLocator* locator;

    unsigned int read(unsigned int amt, void* buffer, unsigned int bufsize, unsigned int offset, ub2 csid,
                      ub1 csform, bool refuseMore) const;
    unsigned int write(unsigned int amt, void* buffer, unsigned int bufsize, unsigned int offset, ub2 csid,
                       ub1 csform) const;
    unsigned int length() const;
    unsigned int chunkSize() const;
    void trim(unsigned int newlen) const;
    void open(ub1 mode) const;
    void close() const;
    bool isOpen() const;
    bool isInitialized() const;
    bool fileExists() const;
    LobOptionValue getOptions(LobOptionType type) const;
    void setOptions(LobOptionType type, LobOptionValue value) const;
    void append(NUVLobLocator* source) const;
    void copy(NUVLobLocator* source, unsigned int amount, unsigned int dstOffset, unsigned int srcOffset) const;
    void loadFromFile(NUVLobLocator* file, unsigned int amount, unsigned int dstOffset, unsigned int srcOffset) const;
    std::string getContentType() const;
    void setContentType(const std::string& type) const;
};

// getStream of the three classes: 32133 while a stream is recorded; a new
// stream on the connection's heap (tag names the operation), recorded.
Stream* newStream(const ConnectionImpl* c, NUVLobLocator* locator, LobStreamImpl*& record, unsigned int offset,
                  unsigned int amount, ub2 csid, CharSetForm form, const char* tag);
void closeStream(LobStreamImpl*& record, Stream* stream);
void detach(LobStreamImpl* stream);

// Gives up a locator: the temporary LOB behind it is freed first (LOB
// locators only, when a connection is recorded), then the descriptor.
// quiet drops every failure (destructors).
void release(ConnectionImpl*& c, EnvironmentImpl*& env, NUVLobLocator*& locator, ub4 type, bool temporaries,
             bool quiet);

}  // namespace lob
}  // namespace kestiv::vesk
