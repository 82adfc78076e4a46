// store.h - the content of one LOB as a sequence of chunks, and the
// session state of the LOB area (temporaries, open LOBs, cached
// statements).
//
// A BLOB chunk holds kChunkBytes bytes and a CLOB chunk kChunkChars
// characters in UTF-8, every chunk but the last full: the chunk of a byte or
// character offset is found by division, and only the chunks an operation
// touches are read or written.  Permanent LOBs keep their chunks in
// nuv_lob_chunk under the row id (LOB id << 20 | chunk number); temporary
// LOBs keep theirs in memory.
#pragma once

#include "lob/lob.h"

#include <nuv/nuv_types.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_blob;
struct sqlite3_stmt;
struct sqlite3_value;

namespace nuv::lob {

constexpr int kChunkShift = 20;

// A temporary LOB: content in memory, counted by the locators that hold it.
struct Temp {
    sb8 id = 0;
    NUVSvcCtx* svc = nullptr;
    ub2 kind = 0;
    ub8 len = 0;                      // bytes or characters
    std::vector<std::string> chunks;
    ub4 refs = 1;
    std::string ctype;
    ub4 options = 0;
};

// The LOB state of one session.
struct Session {
    NUVSvcCtx* svc = nullptr;
    sqlite3* db = nullptr;
    std::map<std::string, ub1> open;  // open LOBs by key, with their mode
    std::map<std::string, sqlite3_stmt*> stmts;
    ~Session();
    // A cached statement of this session's connection (reset, bindings
    // cleared); null with the engine's message in *msg.
    sqlite3_stmt* stmt(const char* sql, std::string* msg);
};

// The state of svc, made on first use; null when svc holds no session.
Session* sessionOf(NUVSvcCtx* svc);
// The session whose connection is db (for the SQL functions); may be null.
Session* sessionOfDb(sqlite3* db);

// Temporaries by id; null when freed or gone with their session.
Temp* findTemp(sb8 id);
Temp* newTemp(NUVSvcCtx* svc, ub2 kind);
void releaseTemp(sb8 id);            // one count less; freed at 0
void retainTemp(sb8 id);

// The content of one LOB for the length of one call.
class Content {
public:
    virtual ~Content() = default;
    ub2 kind = 0;        // 112 counts characters; anything else bytes
    ub8 len = 0;         // in units
    bool chars() const { return kind == kClob; }
    ub4 chunkUnits() const { return chars() ? kChunkChars : kChunkBytes; }

    // Chunk access; false with the reason in code_/msg_.
    virtual bool get(ub4 seq, std::string* out) = 0;
    virtual bool readPart(ub4 seq, ub4 off, ub4 n, char* out) = 0;
    virtual bool writePart(ub4 seq, ub4 off, const char* p, ub4 n) = 0;  // within the chunk
    virtual bool put(ub4 seq, const char* p, std::size_t n) = 0;
    virtual bool dropFrom(ub4 seq) = 0;
    virtual bool saveLength() = 0;

    // Units [from, from + n) as bytes (UTF-8 for characters), at most
    // maxBytes of them in the form asked (utf16: UTF-16 units for
    // characters); *units gets the units delivered.
    bool read(ub8 from, ub8 n, std::size_t maxBytes, bool utf16, std::string* out, ub8* units);
    // Reads bytes of a byte LOB straight into a buffer.
    bool readBytes(ub8 from, ub8 n, char* out);
    // Writes data (bytes, or UTF-8 text of nChars characters) at unit
    // offset from, padding with zero bytes or spaces past the end.
    bool write(ub8 from, std::string_view data, ub8 nChars);
    bool trim(ub8 newLen);

    sb4 code_ = 0;
    std::string msg_;
    bool fail(sb4 code, std::string msg) {
        code_ = code;
        msg_ = std::move(msg);
        return false;
    }

private:
    bool writeBytes(ub8 from, const char* p, std::size_t n);
    bool writeChars(ub8 from, std::string_view text);
    bool pad(ub8 to);
};

// Content of a temporary LOB.
std::unique_ptr<Content> tempContent(Temp* t);
// Content of a permanent LOB of the session's database; null with code and
// text when it does not exist.
std::unique_ptr<Content> permanentContent(Session* s, sb8 id, sb4* code, std::string* msg);

// A new permanent LOB of kind, owned by no cell yet; 0 with *msg on failure.
sb8 newPermanent(sqlite3* db, ub2 kind, std::string* msg);
// Copies n units of src from unit offset from into dst at unit offset to;
// false with the reason in dst.
bool copyUnits(Content* dst, ub8 to, Content* src, ub8 from, ub8 n);

// External files.  The content of the file a file locator names, opened
// inside its directory for a user with the READ grant; null with a record
// number and text otherwise.  exists: the same checks, answering whether the
// file is there (false) instead of failing when only the file is missing.
std::unique_ptr<Content> fileContent(Session* s, const NUVLobLocator* loc, sb4* code, std::string* msg);
bool fileExists(Session* s, const NUVLobLocator* loc, bool* exists, sb4* code, std::string* msg);

// The live LOB or file locator behind p, or null.
NUVLobLocator* liveLocator(const void* p);

// A LOB column cell refers to its LOB by a 12-byte blob: a 4-byte mark and
// the id (big-endian; negative for a temporary of the session).
bool refOf(sqlite3_value* v, sb8* id);
std::string refBytes(sb8 id);
// The bytes of a cell (a blob's, or a text's UTF-8).
std::string textOf(sqlite3_value* v);

// UTF-8 helpers: the byte length of the first n characters of p (stopping
// at the end); the number of characters; whether the bytes are UTF-8.
std::size_t utf8Advance(std::string_view s, std::size_t pos, ub8 n);
ub8 utf8Count(std::string_view s);
bool utf8Valid(std::string_view s);

}  // namespace nuv::lob
