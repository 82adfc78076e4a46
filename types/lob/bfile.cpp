// bfile.cpp - external files read as large objects.
#include <kestiv/vesk/bfile.h>

#include "core/connection_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "types/lob/lob_calls.h"
#include "types/lob/lob_stream_impl.h"
#include "types/value_access.h"

#include <nuv/nuv.h>

#include <cstring>

namespace kestiv::vesk {

namespace {
constexpr int kNullFile = errnum::kFileNull;
// Both capacities are in bytes, not characters. For UTF-16 names they hold 16 and 128 units.
constexpr unsigned short kAliasBytes = 32;
constexpr unsigned short kNameBytes = 256;
// Bfile has no temporary LOBs and records no environment.
EnvironmentImpl* g_noEnvironment = nullptr;
}  // namespace

Bfile::Bfile() : locator_(nullptr), connection_(nullptr), stream_(nullptr), reserved_(nullptr) {}

// Because the default constructor has already completed, a throw from the body makes the
// destructor run. It then finds locator_ still null and returns at once, which is why the members
// are set to null first.
Bfile::Bfile(const Connection* connection) : Bfile() {
    connection_ = lob::implOf(connection);
    locator_ = lob::newDescriptor(connection_, NUV_DTYPE_FILE);
}

// The stream is not carried over: the copy starts with none, whatever other has open. A null
// source leaves the connection null as well.
Bfile::Bfile(const Bfile& other) : Bfile() {
    if (!other.locator_) return;
    connection_ = other.connection_;
    locator_ = lob::copyOf(connection_, other.locator_, NUV_DTYPE_FILE);
}

Bfile::Bfile(const Connection* connection, NUVLobLocator* locator, bool copy) : Bfile() {
    connection_ = lob::implOf(connection);
    // With copy false the object takes over the caller's locator, and the destructor will release
    // it. With copy true the caller's locator remains the caller's.
    locator_ = copy ? lob::copyOf(connection_, locator, NUV_DTYPE_FILE) : locator;
}

Bfile::~Bfile() {
    if (!locator_) return;
    // The stream is detached before the locator is released, so it is no longer tied to this
    // object when the locator goes.
    lob::detach(stream_);
    // A local copy of the pointer is passed, so the shared null value stays as it is whatever the
    // call does with its argument.
    EnvironmentImpl* env = g_noEnvironment;
    lob::release(connection_, env, locator_, NUV_DTYPE_FILE, false, true);
}

void Bfile::setNull() {
    if (!locator_) return;
    EnvironmentImpl* env = g_noEnvironment;
    lob::release(connection_, env, locator_, NUV_DTYPE_FILE, false, false);
    lob::detach(stream_);
}

Bfile& Bfile::operator=(const Bfile& other) {
    if (this == &other) return *this;
    // The null case is tested before the stream, so assigning a null Bfile goes to setNull even
    // while a stream is open. Only assigning a real file is refused in that state.
    if (!other.locator_) {
        setNull();
        return *this;
    }
    if (stream_) throw SQLExceptionCreate(errnum::kFileAssignWithStream);
    // The connection is taken from the source only when this object has none; otherwise the
    // locator is assigned through the object's own connection.
    if (!connection_) connection_ = other.connection_;
    lob::assignInto(connection_, other.locator_, &locator_, NUV_DTYPE_FILE);
    return *this;
}

bool Bfile::isNull() const { return locator_ == nullptr; }
NUVLobLocator* Bfile::getLocator() const { return locator_; }

namespace {
// Gathers the null test in one place: a null file throws kNullFile before any member of On is
// reached. The result holds bare pointers, so it must be used while the Bfile still owns the
// locator.
lob::On onFile(const ConnectionImpl* c, NUVLobLocator* locator) {
    if (!locator) throw SQLExceptionCreate(kNullFile);
    return lob::On{c, locator};
}
}  // namespace

bool Bfile::isInitialized() const { return onFile(connection_, locator_).isInitialized(); }
// External files are opened read-only, so the mode is fixed and not left to the caller.
void Bfile::open() { onFile(connection_, locator_).open(NUV_LOB_READONLY); }
void Bfile::close() { onFile(connection_, locator_).close(); }
bool Bfile::isOpen() const { return onFile(connection_, locator_).isOpen(); }
bool Bfile::fileExists() const { return onFile(connection_, locator_).fileExists(); }
unsigned int Bfile::length() const { return onFile(connection_, locator_).length(); }

unsigned int Bfile::read(unsigned int amt, unsigned char* buffer, unsigned int bufsize, unsigned int offset) const {
    lob::On on = onFile(connection_, locator_);
    // The order of the tests decides the error. An amount of 10 with a buffer of 8 is reported as
    // too small a buffer, while amount 0 with buffer size 0 passes this line and is reported as a
    // zero amount.
    if (bufsize < amt) throw SQLExceptionCreate(errnum::kFileBufferTooSmall);
    if (amt == 0) throw SQLExceptionCreate(errnum::kAmountZero);
    return on.read(amt, buffer, bufsize, offset, 0, 0, false);
}

// One client call serves both names. The null pointers for the file name leave only the directory
// alias to be returned. On entry length is the buffer's capacity in bytes; afterwards it is the
// length the client reports.
void Bfile::do_getDirAlias(void* buffer, unsigned short* length) const {
    if (!locator_) throw SQLExceptionCreate(kNullFile);
    ErrorCheck(NUVLobFileGetName(connection_->getNUVEnvironment(), connection_->getNUVError(), locator_,
                                 static_cast<ntext*>(buffer), length, nullptr, nullptr),
               connection_->getNUVError());
}

// The mirror of do_getDirAlias: here the directory pointers are null and only the file name is
// asked for.
void Bfile::do_getFileName(void* buffer, unsigned short* length) const {
    if (!locator_) throw SQLExceptionCreate(kNullFile);
    ErrorCheck(NUVLobFileGetName(connection_->getNUVEnvironment(), connection_->getNUVError(), locator_, nullptr,
                                 nullptr, static_cast<ntext*>(buffer), length),
               connection_->getNUVError());
}

void Bfile::do_setName(void* dirAlias, unsigned short dirLength, void* fileName, unsigned short fileLength) {
    if (!locator_) throw SQLExceptionCreate(kNullFile);
    // The address of locator_ is passed, not its value, so a locator pointer written back by the
    // client lands in the object itself.
    ErrorCheck(NUVLobFileSetName(connection_->getNUVEnvironment(), connection_->getNUVError(), &locator_,
                                 static_cast<const ntext*>(dirAlias), dirLength, static_cast<const ntext*>(fileName),
                                 fileLength),
               connection_->getNUVError());
}

namespace {
// A name handed back: never more than the buffer offered, whatever length
// the client reports.
template <class S>
S nameOf(const unsigned char* buffer, unsigned short length, unsigned short capacity, std::size_t unit) {
    if (length > capacity) length = capacity;
    using C = typename S::value_type;
    // Only whole units are kept: 7 bytes with a unit of 2 give 3 units and copy 6 bytes. A length
    // of 0 gives an empty string.
    S out(length / unit, C{});
    std::memcpy(out.data(), buffer, out.size() * unit);
    return out;
}
// Names are at most 65535 bytes: a longer one is refused, never cut into
// the name of another file.
unsigned short nameLength(std::size_t bytes) {
    // Without this test the cast would keep only the low 16 bits, so a name of 65537 bytes would
    // be passed with length 1.
    if (bytes > 0xFFFF) throw SQLExceptionCreate(errnum::kFileNameTooLong);
    return static_cast<unsigned short>(bytes);
}
}  // namespace

std::string Bfile::getDirAlias() const {
    unsigned char buffer[kAliasBytes] = {};
    // Set to the capacity before the call and read back after it, as do_getDirAlias expects;
    // nameOf then limits it to the same capacity.
    unsigned short length = kAliasBytes;
    do_getDirAlias(buffer, &length);
    return nameOf<std::string>(buffer, length, kAliasBytes, 1);
}

std::string Bfile::getFileName() const {
    unsigned char buffer[kNameBytes] = {};
    unsigned short length = kNameBytes;
    do_getFileName(buffer, &length);
    return nameOf<std::string>(buffer, length, kNameBytes, 1);
}

UString Bfile::getUStringDirAlias() const {
    unsigned char buffer[kAliasBytes] = {};
    unsigned short length = kAliasBytes;
    do_getDirAlias(buffer, &length);
    // The buffer is the same size in bytes as for the narrow form, and the unit of 2 turns the
    // reported byte length into UTF-16 units.
    return nameOf<UString>(buffer, length, kAliasBytes, 2);
}

UString Bfile::getUStringFileName() const {
    unsigned char buffer[kNameBytes] = {};
    unsigned short length = kNameBytes;
    do_getFileName(buffer, &length);
    return nameOf<UString>(buffer, length, kNameBytes, 2);
}

void Bfile::setName(const std::string& dirAlias, const std::string& fileName) {
    if (!locator_) throw SQLExceptionCreate(kNullFile);
    // Both lengths are checked before the client is called, so a name that is too long leaves the
    // locator unchanged.
    unsigned short dl = nameLength(dirAlias.size()), fl = nameLength(fileName.size());
    do_setName(const_cast<char*>(dirAlias.data()), dl, const_cast<char*>(fileName.data()), fl);
}

void Bfile::setName(const UString& dirAlias, const UString& fileName) {
    if (!locator_) throw SQLExceptionCreate(kNullFile);
    // Lengths go to the client in bytes, two for each UTF-16 unit. The longest accepted name is
    // therefore 32767 units, or 65534 bytes; 32768 units are refused.
    unsigned short dl = nameLength(dirAlias.size() * 2), fl = nameLength(fileName.size() * 2);
    do_setName(const_cast<char16_t*>(dirAlias.data()), dl, const_cast<char16_t*>(fileName.data()), fl);
}

bool Bfile::operator==(const Bfile& other) const {
    // A null Bfile equals nothing, not even itself or another null one, and this answer needs no
    // call to the client. Interval comparisons throw in the same situation.
    if (!locator_ || !other.locator_) return false;
    return lob::equal(connection_, locator_, other.locator_);
}

bool Bfile::operator!=(const Bfile& other) const {
    // Kept in step with operator==: where a null side makes that one false, this one is true, so
    // the two stay exact opposites.
    if (!locator_ || !other.locator_) return true;
    return !lob::equal(connection_, locator_, other.locator_);
}

Stream* Bfile::getStream(unsigned int offset, unsigned int amount) {
    if (!locator_) throw SQLExceptionCreate(kNullFile);
    // stream_ is handed over with the locator because the object tracks its stream there;
    // operator= consults the same member before it replaces the locator.
    return lob::newStream(connection_, locator_, stream_, offset, amount, 0, CSFORM_DATABASE, "Bfile::getStream");
}

// Both the tracked stream and the caller's pointer are passed on, which leaves the matching of the
// two to lob::closeStream.
void Bfile::closeStream(Stream* stream) { lob::closeStream(stream_, stream); }

}  // namespace kestiv::vesk
