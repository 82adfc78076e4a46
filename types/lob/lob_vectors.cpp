// lob_vectors.cpp - reads and writes of many large objects in one call.
#include <kestiv/vesk/lob_vectors.h>

#include "core/connection_impl.h"
#include "core/error_check.h"
#include "types/value_access.h"

#include <nuv/nuv.h>

#include <memory>

namespace kestiv::vesk {

namespace {

// The locators of the elements (null entries for null elements), in one
// array; none for an empty vector.
template <class L>
std::unique_ptr<NUVLobLocator*[]> locatorsOf(const std::vector<L>& vec) {
    if (vec.empty()) return nullptr;
    // Slot i belongs to vec[i], so the order of the vector carries over to the client's array. The
    // array holds borrowed locators and frees only itself.
    std::unique_ptr<NUVLobLocator*[]> locs(new NUVLobLocator*[vec.size()]);
    for (std::size_t i = 0; i < vec.size(); ++i) locs[i] = detail::ValueAccess::locator(vec[i]);
    return locs;
}

// Common path of the vector reads and writes. The amounts, offsets, buffers and buffer lengths are
// parallel to vec, so entry i of each describes vec[i] and each array that is passed needs at
// least vec.size() entries. The caller's arrays go to the client as they are, without a copy.
template <class L>
void arrayCall(bool write, const Connection* connection, std::vector<L>& vec, std::uint64_t* byteAmounts,
               std::uint64_t* charAmounts, std::uint64_t* offsets, void** buffers, std::uint64_t* bufferLengths,
               ub2 csid, ub1 csform) {
    // An unchecked downcast: the connection must really be a ConnectionImpl.
    auto* c = static_cast<const ConnectionImpl*>(connection);
    // The client takes the count by address, hence the local variable; its value after the call is
    // not read.
    ub4 n = static_cast<ub4>(vec.size());
    auto locs = locatorsOf(vec);
    NUVError* err = c->getNUVError();
    // One function pointer serves both directions, which works because the two client functions
    // share a signature.
    auto call = write ? NUVLobArrayWrite : NUVLobArrayRead;
    // NUV_ONE_PIECE with null callback arguments means each buffer is handed over whole in this
    // single call.
    int status = call(c->getNUVServiceContext(), err, &n, locs.get(), byteAmounts, charAmounts, offsets, buffers,
                      bufferLengths, NUV_ONE_PIECE, nullptr, nullptr, csid, csform);
    locs.reset();
    ErrorCheck(status, err);
}

// The character set of a vector of Clobs: that of its first element.
void clobCharset(const std::vector<Clob>& vec, ub2* csid, ub1* csform) {
    *csid = 0;
    *csform = 0;
    // With no first element to ask, the zeros set above stay in place.
    if (vec.empty()) return;
    *csid = detail::ValueAccess::charsetId(vec[0]);
    *csform = static_cast<ub1>(vec[0].getCharSetForm());
}

}  // namespace

// Binary data is counted in bytes alone, so no character amounts are passed and the character set
// and form are both 0.
void readVectorOfBlobs(const Connection* connection, std::vector<Blob>& vec, std::uint64_t* byteAmounts,
                       std::uint64_t* offsets, unsigned char* buffers[], std::uint64_t* bufferLengths) {
    arrayCall(false, connection, vec, byteAmounts, nullptr, offsets, reinterpret_cast<void**>(buffers), bufferLengths,
              0, 0);
}

// Takes the same path as the Blob read, since only the locator type differs. External files have
// no write counterpart here.
void readVectorOfBfiles(const Connection* connection, std::vector<Bfile>& vec, std::uint64_t* byteAmounts,
                        std::uint64_t* offsets, unsigned char* buffers[], std::uint64_t* bufferLengths) {
    arrayCall(false, connection, vec, byteAmounts, nullptr, offsets, reinterpret_cast<void**>(buffers), bufferLengths,
              0, 0);
}

// Differs from the Blob read only in the write flag, which makes arrayCall pick the client's array
// write.
void writeVectorOfBlobs(const Connection* connection, std::vector<Blob>& vec, std::uint64_t* byteAmounts,
                        std::uint64_t* offsets, unsigned char* buffers[], std::uint64_t* bufferLengths) {
    arrayCall(true, connection, vec, byteAmounts, nullptr, offsets, reinterpret_cast<void**>(buffers), bufferLengths,
              0, 0);
}

namespace {
// Adds the character set to the common path. The set and form of vec[0] are applied to the whole
// vector, so its elements should agree on both.
void clobCall(bool write, const Connection* connection, std::vector<Clob>& vec, std::uint64_t* byteAmounts,
              std::uint64_t* charAmounts, std::uint64_t* offsets, void** buffers, std::uint64_t* bufferLengths) {
    ub2 csid = 0;
    ub1 csform = 0;
    clobCharset(vec, &csid, &csform);
    arrayCall(write, connection, vec, byteAmounts, charAmounts, offsets, buffers, bufferLengths, csid, csform);
}
}  // namespace

// This overload takes buffers of single-byte units. Both byteAmounts and charAmounts reach the
// client, unlike in the binary calls.
void readVectorOfClobs(const Connection* connection, std::vector<Clob>& vec, std::uint64_t* byteAmounts,
                       std::uint64_t* charAmounts, std::uint64_t* offsets, unsigned char* buffers[],
                       std::uint64_t* bufferLengths) {
    clobCall(false, connection, vec, byteAmounts, charAmounts, offsets, reinterpret_cast<void**>(buffers),
             bufferLengths);
}

// For two-byte units only the pointer type changes: bufferLengths is passed on unscaled, exactly
// as in the single-byte overload.
void readVectorOfClobs(const Connection* connection, std::vector<Clob>& vec, std::uint64_t* byteAmounts,
                       std::uint64_t* charAmounts, std::uint64_t* offsets, unsigned short* buffers[],
                       std::uint64_t* bufferLengths) {
    clobCall(false, connection, vec, byteAmounts, charAmounts, offsets, reinterpret_cast<void**>(buffers),
             bufferLengths);
}

// Buffer pointers are cast to void** without any conversion of the text; the client learns its
// character set from the first Clob.
void writeVectorOfClobs(const Connection* connection, std::vector<Clob>& vec, std::uint64_t* byteAmounts,
                        std::uint64_t* charAmounts, std::uint64_t* offsets, unsigned char* buffers[],
                        std::uint64_t* bufferLengths) {
    clobCall(true, connection, vec, byteAmounts, charAmounts, offsets, reinterpret_cast<void**>(buffers),
             bufferLengths);
}

// Two-byte counterpart of the write above, with the same unscaled lengths and the same character
// set rule.
void writeVectorOfClobs(const Connection* connection, std::vector<Clob>& vec, std::uint64_t* byteAmounts,
                        std::uint64_t* charAmounts, std::uint64_t* offsets, unsigned short* buffers[],
                        std::uint64_t* bufferLengths) {
    clobCall(true, connection, vec, byteAmounts, charAmounts, offsets, reinterpret_cast<void**>(buffers),
             bufferLengths);
}

}  // namespace kestiv::vesk
