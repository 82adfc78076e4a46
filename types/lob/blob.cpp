// blob.cpp - binary large objects: each operation is the shared step of
// lob_access.h with no character set.
#include "types/lob/lob_access.h"

namespace kestiv::vesk {

using Access = detail::ValueAccess::LobAccess;

// The other constructors delegate here first, so the members that later steps test start out null.
// Once this one has finished, a throw in a delegating body runs the destructor, and destroy() then
// finds a null locator and does nothing.
Blob::Blob() { Access::clear(*this); }
Blob::Blob(const Connection* connection) : Blob() { Access::construct(*this, connection); }
Blob::Blob(const Blob& other) : Blob() { Access::copyConstruct(*this, other); }
// With copy false the value takes over the caller's locator and its destructor frees the
// descriptor, so the caller must not free it too. With copy true the caller keeps its own and the
// value gets a new descriptor.
Blob::Blob(const Connection* connection, NUVLobLocator* locator, bool copy) : Blob() {
    Access::adopt(*this, connection, locator, copy);
}
Blob::~Blob() { Access::destroy(*this); }

Blob& Blob::operator=(const Blob& other) {
    // Skipping self-assignment lets it succeed while a stream is recorded, where Access::assign
    // would throw kLobAssignWithStream.
    if (this != &other) Access::assign(*this, other);
    return *this;
}

void Blob::releaseLocator() { Access::release(*this); }
// Giving up a locator also forgets the connection, so a plain setEmpty() afterwards throws
// kConnectionNotValid; the overload that takes a connection still works.
void Blob::setNull() { releaseLocator(); }
void Blob::setEmpty() { Access::setEmpty(*this); }
void Blob::setEmpty(const Connection* connection) { Access::setEmpty(*this, connection); }
bool Blob::isNull() const { return locator_ == nullptr; }
NUVLobLocator* Blob::getLocator() const { return locator_; }
bool Blob::isInitialized() const { return Access::on(*this).isInitialized(); }

unsigned int Blob::read(unsigned int amt, unsigned char* buffer, unsigned int bufsize, unsigned int offset) const {
    // Built before the argument checks, so a null value is reported ahead of a bad amt or bufsize.
    lob::On on = Access::on(*this);
    if (bufsize < amt) throw SQLExceptionCreate(errnum::kLobBufferTooSmall);
    if (amt == 0) throw SQLExceptionCreate(errnum::kAmountZero);
    // The two zeros stand in the character set id and form, and false leaves a NUV_NEED_DATA
    // status to ErrorCheck.
    return on.read(amt, buffer, bufsize, offset, 0, 0, false);
}

unsigned int Blob::write(unsigned int amt, unsigned char* buffer, unsigned int bufsize, unsigned int offset) {
    lob::On on = Access::on(*this);
    // A zero amt is not refused here as it is in read(); it goes on to the client call.
    if (bufsize < amt) throw SQLExceptionCreate(errnum::kLobBufferTooSmall);
    return on.write(amt, buffer, bufsize, offset, 0, 0);
}

unsigned int Blob::writeChunk(unsigned int amt, unsigned char* buffer, unsigned int bufsize, unsigned int offset) {
    return write(amt, buffer, bufsize, offset);
}

unsigned int Blob::length() const { return Access::on(*this).length(); }
unsigned int Blob::getChunkSize() const { return Access::on(*this).chunkSize(); }
void Blob::trim(unsigned int newlen) { Access::on(*this).trim(newlen); }
void Blob::open(LobOpenMode mode) { Access::on(*this).open(static_cast<ub1>(mode)); }
void Blob::close() { Access::on(*this).close(); }
bool Blob::isOpen() const { return Access::on(*this).isOpen(); }
LobOptionValue Blob::getOptions(LobOptionType type) { return Access::on(*this).getOptions(type); }
void Blob::setOptions(LobOptionType type, LobOptionValue value) { Access::on(*this).setOptions(type, value); }
std::string Blob::getContentType() { return Access::on(*this).getContentType(); }
void Blob::setContentType(const std::string contentType) { Access::on(*this).setContentType(contentType); }

void Blob::append(const Blob& src) {
    lob::On on = Access::on(*this);
    // When both values are null the error is kNullLob, because on() has already tested this one.
    on.append(Access::source(src));
}

void Blob::copy(const Blob& src, unsigned int amount, unsigned int dstOffset, unsigned int srcOffset) {
    lob::On on = Access::on(*this);
    on.copy(Access::source(src), amount, dstOffset, srcOffset);
}

void Blob::copy(const Bfile& src, unsigned int amount, unsigned int dstOffset, unsigned int srcOffset) {
    lob::On on = Access::on(*this);
    on.loadFromFile(Access::fileSource(src), amount, dstOffset, srcOffset);
}

bool Blob::operator==(const Blob& other) const { return Access::equal(*this, other); }
// Two null values are unequal: == gives false and != gives true, even for a null value compared
// with itself.
bool Blob::operator!=(const Blob& other) const { return !locator_ || !other.locator_ || !Access::equal(*this, other); }

Stream* Blob::getStream(unsigned int offset, unsigned int amount) {
    return Access::stream(*this, offset, amount, 0, CSFORM_DATABASE, "Blob::getStream");
}

void Blob::closeStream(Stream* stream) { Access::closeStream(*this, stream); }

void Blob::getDeduplicateRegions(std::vector<LobRegion<Blob>>& regions) { Access::regions(*this, regions); }

}  // namespace kestiv::vesk
