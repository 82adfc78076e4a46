// lob_calls.cpp - the C calls that Blob, Clob and Bfile share.
#include "types/lob/lob_calls.h"

#include "core/connection_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "types/lob/lob_stream_impl.h"

#include <nuv/nuv.h>

namespace kestiv::vesk::lob {

ConnectionImpl* implOf(const Connection* connection) {
    if (!connection) throw SQLExceptionCreate(errnum::kConnectionNotValid);
    // The cast is unchecked, so each Connection passed in must really be a ConnectionImpl.
    // Constness is removed because the values store a non-const pointer.
    return static_cast<ConnectionImpl*>(const_cast<Connection*>(connection));
}

NUVLobLocator* newDescriptor(const ConnectionImpl* c, ub4 type) {
    NUVEnv* envh = c->getNUVEnvironment();
    void* d = nullptr;
    // Checked against the environment handle, as the allocation call takes no error handle.
    ErrorCheckEnv(NUVDescriptorAlloc(envh, &d, type, 0, nullptr), envh);
    return static_cast<NUVLobLocator*>(d);
}

void freeDescriptor(NUVLobLocator* locator, ub4 type) { ErrorCheck(NUVDescriptorFree(locator, type), nullptr); }

NUVLobLocator* copyOf(const ConnectionImpl* c, NUVLobLocator* source, ub4 type) {
    NUVLobLocator* made = nullptr;
    // Starting from a null target makes assignInto allocate the descriptor, and free it if the
    // copy fails.
    assignInto(c, source, &made, type);
    return made;
}

void assignInto(const ConnectionImpl* c, NUVLobLocator* source, NUVLobLocator** target, ub4 type) {
    // Decides who cleans up: a descriptor allocated here is freed on failure, while one that the
    // caller passed in is left to the caller.
    bool made = *target == nullptr;
    if (made) *target = newDescriptor(c, type);
    try {
        ErrorCheck(NUVLobLocatorAssign(c->getNUVServiceContext(), c->getNUVError(), source, target),
                   c->getNUVError());
    } catch (...) {
        if (made) {
            (void)NUVDescriptorFree(*target, type);
            *target = nullptr;
        }
        throw;
    }
}

bool equal(const ConnectionImpl* c, NUVLobLocator* a, NUVLobLocator* b) {
    nuvbool flag = 0;
    // This call takes no error handle, so ErrorCheck gets null in its place.
    ErrorCheck(NUVLobIsEqual(c->getNUVEnvironment(), a, b, &flag), nullptr);
    return flag == 1;
}

unsigned int On::read(unsigned int amt, void* buffer, unsigned int bufsize, unsigned int offset, ub2 csid,
                      ub1 csform, bool refuseMore) const {
    NUVError* err = c->getNUVError();
    // amt goes in as the amount wanted and comes back as the amount read. If 1000 is asked for and
    // the client sets it to 300, the method returns 300.
    int status = NUVLobRead(c->getNUVServiceContext(), err, locator, &amt, offset, buffer, bufsize, nullptr, nullptr,
                            csid, csform);
    // Tested before ErrorCheck, so that callers that pass refuseMore get the buffer error for an
    // incomplete read.
    if (refuseMore && status == NUV_NEED_DATA) throw SQLExceptionCreate(errnum::kLobBufferTooSmall);
    ErrorCheck(status, err);
    return amt;
}

unsigned int On::write(unsigned int amt, void* buffer, unsigned int bufsize, unsigned int offset, ub2 csid,
                       ub1 csform) const {
    NUVError* err = c->getNUVError();
    // The data goes in one piece, so there is no callback and no follow-up call. amt is again
    // passed by address, and the value the client leaves in it is returned.
    ErrorCheck(NUVLobWrite(c->getNUVServiceContext(), err, locator, &amt, offset, buffer, bufsize, NUV_ONE_PIECE,
                           nullptr, nullptr, csid, csform),
               err);
    return amt;
}

unsigned int On::length() const {
    ub4 len = 0;
    ErrorCheck(NUVLobGetLength(c->getNUVServiceContext(), c->getNUVError(), locator, &len), c->getNUVError());
    return len;
}

unsigned int On::chunkSize() const {
    ub4 size = 0;
    ErrorCheck(NUVLobGetChunkSize(c->getNUVServiceContext(), c->getNUVError(), locator, &size), c->getNUVError());
    return size;
}

void On::trim(unsigned int newlen) const {
    ErrorCheck(NUVLobTrim(c->getNUVServiceContext(), c->getNUVError(), locator, newlen), c->getNUVError());
}

void On::open(ub1 mode) const {
    ErrorCheck(NUVLobOpen(c->getNUVServiceContext(), c->getNUVError(), locator, mode), c->getNUVError());
}

void On::close() const {
    ErrorCheck(NUVLobClose(c->getNUVServiceContext(), c->getNUVError(), locator), c->getNUVError());
}

bool On::isOpen() const {
    nuvbool flag = 0;
    ErrorCheck(NUVLobIsOpen(c->getNUVServiceContext(), c->getNUVError(), locator, &flag), c->getNUVError());
    return flag == 1;
}

bool On::isInitialized() const {
    nuvbool flag = 0;
    ErrorCheck(NUVLobLocatorIsInit(c->getNUVEnvironment(), c->getNUVError(), locator, &flag), c->getNUVError());
    return flag == 1;
}

bool On::fileExists() const {
    nuvbool flag = 0;
    ErrorCheck(NUVLobFileExists(c->getNUVServiceContext(), c->getNUVError(), locator, &flag), c->getNUVError());
    return flag == 1;
}

LobOptionValue On::getOptions(LobOptionType type) const {
    // len tells the client how much room value has, and is passed by address so that the client
    // can update it.
    ub4 value = 0, len = sizeof value;
    ErrorCheck(NUVLobGetOptions(c->getNUVServiceContext(), c->getNUVError(), locator, static_cast<ub4>(type), &value,
                                &len, 0),
               c->getNUVError());
    return static_cast<LobOptionValue>(value);
}

void On::setOptions(LobOptionType type, LobOptionValue value) const {
    ub4 v = static_cast<ub4>(value);
    ErrorCheck(NUVLobSetOptions(c->getNUVServiceContext(), c->getNUVError(), locator, static_cast<ub4>(type), &v,
                                sizeof v, 0),
               c->getNUVError());
}

void On::append(NUVLobLocator* source) const {
    ErrorCheck(NUVLobAppend(c->getNUVServiceContext(), c->getNUVError(), locator, source), c->getNUVError());
}

void On::copy(NUVLobLocator* source, unsigned int amount, unsigned int dstOffset, unsigned int srcOffset) const {
    ErrorCheck(NUVLobCopy(c->getNUVServiceContext(), c->getNUVError(), locator, source, amount, dstOffset, srcOffset),
               c->getNUVError());
}

void On::loadFromFile(NUVLobLocator* file, unsigned int amount, unsigned int dstOffset,
                      unsigned int srcOffset) const {
    ErrorCheck(NUVLobLoadFromFile(c->getNUVServiceContext(), c->getNUVError(), locator, file, amount, dstOffset,
                                  srcOffset),
               c->getNUVError());
}

std::string On::getContentType() const {
    char buffer[128];
    ub4 len = sizeof buffer;
    ErrorCheck(NUVLobGetContentType(c->getNUVServiceContext(), c->getNUVError(), locator, buffer, &len, 0),
               c->getNUVError());
    // A length past the buffer is the client's fault: keep to the buffer.
    if (len > sizeof buffer) len = sizeof buffer;
    // Built from the length, so the result does not depend on a terminating zero.
    return std::string(buffer, len);
}

void On::setContentType(const std::string& type) const {
    // Pointer and size are passed together, so the text needs no terminator.
    ErrorCheck(NUVLobSetContentType(c->getNUVServiceContext(), c->getNUVError(), locator, type.data(),
                                    static_cast<ub4>(type.size()), 0),
               c->getNUVError());
}

Stream* newStream(const ConnectionImpl* c, NUVLobLocator* locator, LobStreamImpl*& record, unsigned int offset,
                  unsigned int amount, ub2 csid, CharSetForm form, const char* tag) {
    // One stream at a time for each value: the record must be cleared by closeStream before
    // another can be opened.
    if (record) throw SQLExceptionCreate(errnum::kStreamAlreadyOpen);
    // The record is written only after the constructor returns, so if that throws it stays null
    // and a later getStream can try again.
    record = new (c->getHeap(), tag) LobStreamImpl(c, locator, offset, amount, csid, form);
    return record;
}

void closeStream(LobStreamImpl*& record, Stream* stream) {
    delete stream;
    // Without this the next newStream would still see a stream as open. A null stream is accepted,
    // since deleting null does nothing.
    record = nullptr;
}

void detach(LobStreamImpl* stream) {
    // The stream object is neither deleted nor removed from its owner's record; it only learns
    // that its LOB is gone. Null means that no stream was opened.
    if (stream) stream->invalidateLob();
}

void release(ConnectionImpl*& c, EnvironmentImpl*& env, NUVLobLocator*& locator, ub4 type, bool temporaries,
             bool quiet) {
    // A second release is a no-op, because the first one ends by nulling the locator.
    if (!locator) return;
    if (c && temporaries) {
        try {
            // Must come before the descriptor is freed, since it still needs the locator. A value
            // without a connection skips this step.
            c->freeTemporaryLob(env, locator);
        } catch (const SQLException&) {
            // When not quiet, the throw leaves locator, connection and environment as they were,
            // so the caller still holds the descriptor. When quiet, the descriptor is freed even
            // though this step failed.
            if (!quiet) throw;
        }
    }
    if (quiet) {
        (void)NUVDescriptorFree(locator, type);
    } else {
        freeDescriptor(locator, type);
    }
    // The three parameters are references to the owner's members, so these lines turn the owner
    // into a null value without a connection.
    locator = nullptr;
    c = nullptr;
    env = nullptr;
}

}  // namespace kestiv::vesk::lob
