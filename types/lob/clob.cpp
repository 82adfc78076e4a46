// clob.cpp - character large objects: the shared steps of lob_access.h
// with the value's character set, and the character-set operations.
#include "types/lob/lob_access.h"

#include "core/ustring_convert.h"

#include <cstring>

namespace kestiv::vesk {

using Access = detail::ValueAccess::LobAccess;

namespace {
// Both name setters map this name straight to NUV_CSID_UTF16 without a lookup. The comparison is
// exact, so the same letters in another case go to the client's lookup.
constexpr char kUtf16Name[] = "VESKUTF16";
}

// Id 0 means that the value names no character set. do_read and do_write pass the 0 on as it is,
// while the name getters ask the client for the LOB's own id.
Clob::Clob() : charsetId_(0), charsetForm_(CSFORM_DATABASE) { Access::clear(*this); }
Clob::Clob(const Connection* connection) : Clob() { Access::construct(*this, connection); }
Clob::Clob(const Clob& other) : Clob() {
    // Copied whether or not other has a locator, so a copy of a null Clob still carries its
    // character set. Assignment from a null Clob behaves differently.
    charsetId_ = other.charsetId_;
    charsetForm_ = other.charsetForm_;
    Access::copyConstruct(*this, other);
}
Clob::Clob(const Connection* connection, NUVLobLocator* locator, bool copy) : Clob() {
    Access::adopt(*this, connection, locator, copy);
}
Clob::~Clob() { Access::destroy(*this); }

Clob& Clob::operator=(const Clob& other) {
    // No test for assignment to itself: the locator is assigned onto itself.
    Access::assign(*this, other);
    // Runs after the assignment, so a throw there leaves the old character set in place. A null
    // source releases this locator but does not touch the set: a Clob with id 5 assigned from a
    // null one becomes null and keeps id 5.
    if (other.locator_) {
        charsetId_ = other.charsetId_;
        charsetForm_ = other.charsetForm_;
    }
    return *this;
}

void Clob::releaseLocator() { Access::release(*this); }
void Clob::setNull() { releaseLocator(); }
void Clob::setEmpty() { Access::setEmpty(*this); }
void Clob::setEmpty(const Connection* connection) { Access::setEmpty(*this, connection); }
bool Clob::isNull() const { return locator_ == nullptr; }
NUVLobLocator* Clob::getLocator() const { return locator_; }
bool Clob::isInitialized() const { return Access::on(*this).isInitialized(); }

unsigned int Clob::do_read(unsigned int amt, void* buffer, unsigned int bufsize, unsigned int offset) const {
    lob::On on = Access::on(*this);
    if (bufsize < amt) throw SQLExceptionCreate(errnum::kLobBufferTooSmall);
    // A zero amount is an error for reads only; do_write lets it through.
    if (amt == 0) throw SQLExceptionCreate(errnum::kAmountZero);
    // The final true adds a second size test after the call. With amt 100 and bufsize 100 the
    // check above passes, but if the client still answers NUV_NEED_DATA, On::read throws
    // kLobBufferTooSmall instead of returning a partial read.
    return on.read(amt, buffer, bufsize, offset, charsetId_, static_cast<ub1>(charsetForm_), true);
}

unsigned int Clob::do_write(unsigned int amt, void* buffer, unsigned int bufsize, unsigned int offset) {
    lob::On on = Access::on(*this);
    if (bufsize < amt) throw SQLExceptionCreate(errnum::kLobBufferTooSmall);
    return on.write(amt, buffer, bufsize, offset, charsetId_, static_cast<ub1>(charsetForm_));
}

unsigned int Clob::do_writeChunk(unsigned int amt, void* buffer, unsigned int bufsize, unsigned int offset) {
    return do_write(amt, buffer, bufsize, offset);
}

unsigned int Clob::read(unsigned int amt, unsigned char* buffer, unsigned int bufsize, unsigned int offset) const {
    return do_read(amt, buffer, bufsize, offset);
}
// Differs from the byte overload only in the pointer type: amt and bufsize reach the client
// unscaled, and the character set sent is the one stored in the value, not one derived from the
// buffer type.
unsigned int Clob::read(unsigned int amt, unsigned short* buffer, unsigned int bufsize, unsigned int offset) const {
    return do_read(amt, buffer, bufsize, offset);
}
unsigned int Clob::write(unsigned int amt, unsigned char* buffer, unsigned int bufsize, unsigned int offset) {
    return do_write(amt, buffer, bufsize, offset);
}
unsigned int Clob::write(unsigned int amt, unsigned short* buffer, unsigned int bufsize, unsigned int offset) {
    return do_write(amt, buffer, bufsize, offset);
}
unsigned int Clob::writeChunk(unsigned int amt, unsigned char* buffer, unsigned int bufsize, unsigned int offset) {
    return do_writeChunk(amt, buffer, bufsize, offset);
}
unsigned int Clob::writeChunk(unsigned int amt, unsigned short* buffer, unsigned int bufsize, unsigned int offset) {
    return do_writeChunk(amt, buffer, bufsize, offset);
}

unsigned int Clob::length() const { return Access::on(*this).length(); }
unsigned int Clob::getChunkSize() const { return Access::on(*this).chunkSize(); }
void Clob::trim(unsigned int newlen) { Access::on(*this).trim(newlen); }
void Clob::open(LobOpenMode mode) { Access::on(*this).open(static_cast<ub1>(mode)); }
void Clob::close() { Access::on(*this).close(); }
bool Clob::isOpen() const { return Access::on(*this).isOpen(); }
LobOptionValue Clob::getOptions(LobOptionType type) { return Access::on(*this).getOptions(type); }
void Clob::setOptions(LobOptionType type, LobOptionValue value) { Access::on(*this).setOptions(type, value); }
std::string Clob::getContentType() { return Access::on(*this).getContentType(); }
void Clob::setContentType(const std::string contentType) { Access::on(*this).setContentType(contentType); }

void Clob::append(const Clob& src) {
    lob::On on = Access::on(*this);
    on.append(Access::source(src));
}

void Clob::copy(const Clob& src, unsigned int amount, unsigned int dstOffset, unsigned int srcOffset) {
    lob::On on = Access::on(*this);
    on.copy(Access::source(src), amount, dstOffset, srcOffset);
}

void Clob::copy(const Bfile& src, unsigned int amount, unsigned int dstOffset, unsigned int srcOffset) {
    lob::On on = Access::on(*this);
    // No character set goes with this call, so charsetId_ and charsetForm_ have no effect on what
    // is loaded.
    on.loadFromFile(Access::fileSource(src), amount, dstOffset, srcOffset);
}

bool Clob::operator==(const Clob& other) const { return Access::equal(*this, other); }
bool Clob::operator!=(const Clob& other) const { return !locator_ || !other.locator_ || !Access::equal(*this, other); }

Stream* Clob::getStream(unsigned int offset, unsigned int amount) {
    // The id and form are passed by value, so calling the setters later does not change what an
    // open stream was given.
    return Access::stream(*this, offset, amount, charsetId_, charsetForm_, "Clob::getStream");
}

void Clob::closeStream(Stream* stream) { Access::closeStream(*this, stream); }

void Clob::getDeduplicateRegions(std::vector<LobRegion<Clob>>& regions) { Access::regions(*this, regions); }

// ---- character set ------------------------------------------------------------

namespace {
// The id of the value, or the LOB's own when the value names none.
ub2 idOf(const ConnectionImpl* c, NUVLobLocator* locator, ub2 id) {
    // A named id needs no client call. The parameter is a local copy, so an id fetched below is
    // returned but not stored, and the Clob stays at 0 and asks again next time.
    if (id != 0) return id;
    ErrorCheck(NUVLobCharSetId(c->getNUVEnvironment(), c->getNUVError(), locator, &id), c->getNUVError());
    return id;
}
}  // namespace

// Throws for a null Clob even when an id is set, because on() comes first.
std::string Clob::getCharSetId() const {
    lob::On on = Access::on(*this);
    ub2 id = idOf(on.c, locator_, charsetId_);
    ntext buffer[100] = {};
    ErrorCheck(NUVNlsCharSetIdToName(on.c->getNUVEnvironment(), buffer, sizeof buffer, id), on.c->getNUVError());
    return TextBeforeZero(buffer, sizeof buffer);
}

UString Clob::getCharSetIdUString() const {
    lob::On on = Access::on(*this);
    ub2 id = idOf(on.c, locator_, charsetId_);
    ntext buffer[100] = {};
    ErrorCheck(NUVNlsCharSetIdToName(on.c->getNUVEnvironment(), buffer, sizeof buffer, id), on.c->getNUVError());
    // The same buffer as in getCharSetId, read as two-byte units, hence half its byte size as the
    // limit.
    return UnitsBeforeZero(buffer, sizeof buffer / 2);
}

void Clob::setCharSetId(const std::string& name) {
    lob::On on = Access::on(*this);
    // This branch makes no client call, yet a null Clob has already been refused by on() above.
    if (name == kUtf16Name) {
        charsetId_ = NUV_CSID_UTF16;
        return;
    }
    ub2 id = NUVNlsCharSetNameToId(on.c->getNUVEnvironment(), reinterpret_cast<const ntext*>(name.c_str()));
    // Thrown before the member is written, so an unknown name keeps the previous id. It also means
    // a lookup can't store 0, which is reserved for no named set.
    if (id == 0) throw SQLExceptionCreate(NUV_ERR_UNKNOWN_CHARSET_NAME);
    charsetId_ = id;
}

void Clob::setCharSetIdUString(const UString& name) {
    lob::On on = Access::on(*this);
    // The constant is a narrow string, so it is converted before the comparison.
    if (name == ConvertFromUTF8ToUTF16(kUtf16Name)) {
        charsetId_ = NUV_CSID_UTF16;
        return;
    }
    // The lookup gets a pointer and no length, so the name must end in a zero unit. It is added to
    // a copy because name is const.
    UString z = name;
    z.push_back(u'\0');
    ub2 id = NUVNlsCharSetNameToId(on.c->getNUVEnvironment(), reinterpret_cast<const ntext*>(z.c_str()));
    if (id == 0) throw SQLExceptionCreate(NUV_ERR_UNKNOWN_CHARSET_NAME);
    charsetId_ = id;
}

CharSetForm Clob::getCharSetForm() const { return charsetForm_; }
// Needs no locator, so unlike setCharSetId it works on a null Clob. The form takes effect on the
// next read, write or getStream.
void Clob::setCharSetForm(CharSetForm form) { charsetForm_ = form; }

}  // namespace kestiv::vesk
