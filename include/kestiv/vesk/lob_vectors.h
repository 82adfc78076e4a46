// lob_vectors.h - reads and writes of many large objects in one call.
#pragma once

#include <kestiv/vesk/bfile.h>
#include <kestiv/vesk/blob.h>
#include <kestiv/vesk/clob.h>
#include <kestiv/vesk/config.h>

#include <cstdint>
#include <vector>

namespace kestiv::vesk {

class Connection;

// Each element i moves amounts[i] from offsets[i] (from 1) through
// buffers[i] of bufferLengths[i] bytes; the amounts moved are written back.
// A null element moves nothing.
KESVESK_API void readVectorOfBlobs(const Connection* connection, std::vector<Blob>& vec,
                                   std::uint64_t* byteAmounts, std::uint64_t* offsets,
                                   unsigned char* buffers[], std::uint64_t* bufferLengths);
KESVESK_API void readVectorOfBfiles(const Connection* connection, std::vector<Bfile>& vec,
                                    std::uint64_t* byteAmounts, std::uint64_t* offsets,
                                    unsigned char* buffers[], std::uint64_t* bufferLengths);
KESVESK_API void writeVectorOfBlobs(const Connection* connection, std::vector<Blob>& vec,
                                    std::uint64_t* byteAmounts, std::uint64_t* offsets,
                                    unsigned char* buffers[], std::uint64_t* bufferLengths);
// Character LOBs: charAmounts count characters, byteAmounts what they take
// in the buffers; the character set is that of the first element.
KESVESK_API void readVectorOfClobs(const Connection* connection, std::vector<Clob>& vec,
                                   std::uint64_t* byteAmounts, std::uint64_t* charAmounts,
                                   std::uint64_t* offsets, unsigned char* buffers[],
                                   std::uint64_t* bufferLengths);
KESVESK_API void readVectorOfClobs(const Connection* connection, std::vector<Clob>& vec,
                                   std::uint64_t* byteAmounts, std::uint64_t* charAmounts,
                                   std::uint64_t* offsets, unsigned short* buffers[],
                                   std::uint64_t* bufferLengths);
KESVESK_API void writeVectorOfClobs(const Connection* connection, std::vector<Clob>& vec,
                                    std::uint64_t* byteAmounts, std::uint64_t* charAmounts,
                                    std::uint64_t* offsets, unsigned char* buffers[],
                                    std::uint64_t* bufferLengths);
KESVESK_API void writeVectorOfClobs(const Connection* connection, std::vector<Clob>& vec,
                                    std::uint64_t* byteAmounts, std::uint64_t* charAmounts,
                                    std::uint64_t* offsets, unsigned short* buffers[],
                                    std::uint64_t* bufferLengths);

}  // namespace kestiv::vesk
