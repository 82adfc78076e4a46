// value.h - the one value model of the client: objects, collections,
// references and the scalars inside them, their storage in engine cells and
// the versioned binary codec of object and collection values.
//
// Every area that moves object-like values (object tables and columns,
// any-data, collections, queue payloads) holds them as a Value and stores
// them with the functions below; an area that needs a new element kind adds
// a type code here (value form, codec length check, storage form), not a
// machinery of its own.
//
// Value forms of the scalar kinds (Value::bytes):
//   2   number      bare number bytes, 1..21
//   9   text        UTF-8 bytes
//   12  date        the 8-byte NUVDate
//   95  raw         the bytes
//   100 / 101       native float (4 bytes) / double (8 bytes)
//   110 reference   the 18 bytes of refEncode
//   112, 113, 114   large objects: the LOB area's value forms (lob/lob.h):
//                   a reference to a permanent LOB, a content, a file name
//   188 timestamp   the 20-byte timestamp record (descriptor 69)
//   189 / 190       the 24-byte interval records (descriptors 62 / 63)
// Objects (108) hold their attributes in items, in declaration order
// (inherited attributes first); collections (122) hold their elements.
#pragma once

#include <nuv/nuv_codes.h>
#include <nuv/nuv_types.h>

#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;
struct sqlite3_context;

namespace nuv::obj {

enum : ub2 {
    kTcNumber = NUV_TYPECODE_NUMBER,
    kTcText = NUV_TYPECODE_VARCHAR,
    kTcDate = NUV_TYPECODE_DATE,
    kTcAnyData = NUV_TYPECODE_ANYDATA,
    kTcRaw = NUV_TYPECODE_RAW,
    kTcFloat = NUV_TYPECODE_BFLOAT,
    kTcDouble = NUV_TYPECODE_BDOUBLE,
    kTcObject = NUV_TYPECODE_OBJECT,
    kTcRef = NUV_TYPECODE_REF,
    kTcClob = NUV_TYPECODE_CLOB,
    kTcBlob = NUV_TYPECODE_BLOB,
    kTcBfile = NUV_TYPECODE_BFILE,
    kTcCollection = NUV_TYPECODE_NAMEDCOLLECTION,
    kTcTimestamp = NUV_TYPECODE_TIMESTAMP_TZ,
    kTcIntervalYM = NUV_TYPECODE_INTERVAL_YM,
    kTcIntervalDS = NUV_TYPECODE_INTERVAL_DS,
};
struct Value {
    ub2 tc = 0;
    bool null = true;
    ub4 typeId = 0;            // 108, 122: the value's type; 110: the referenced type (0: untyped)
    std::string bytes;         // scalar kinds: the value form above
    std::vector<Value> items;  // 108: attributes; 122: elements
};

// True for the type codes the model carries.
bool knownTypeCode(ub2 tc);
// The exact byte length of a fixed-size value form, or 0 for variable ones.
std::size_t fixedLength(ub2 tc);
// A readable name of a type code ("NUMBER", "VARCHAR2", ...).
const char* typeCodeName(ub2 tc);

// ---- references -------------------------------------------------------
// A reference names a row of an object table by (type, table, row); a type
// reference names a type.  18 bytes: 0xCE, kind, type id, table id, row id
// (big-endian).  The kind 0 is the null reference.
struct RefKey {
    enum : ub1 { Null = 0, Object = 1, Type = 2 };
    ub1 kind = Null;
    ub4 typeId = 0;
    ub4 tableId = 0;
    sb8 row = 0;
    bool operator==(const RefKey& o) const {
        return kind == o.kind && typeId == o.typeId && tableId == o.tableId && row == o.row;
    }
};
constexpr std::size_t kRefBytes = 18;
std::string refEncode(const RefKey& r);
bool refDecode(const void* p, std::size_t n, RefKey* out);

// ---- the codec ----------------------------------------------------------
// The serialised form of an object or collection value (integers
// big-endian):
//   0xCB | format 1 | type code (2) | type id (4) | type version (4) |
//   flags (1: bit 0 NULL) | item count (4) | items
//   item: type code (2) | flags (1: bit 0 NULL) | length (4) | body
// The body of a 108 or 122 item is a whole nested value (header included,
// so a subtype instance carries its own type); of any other item the value
// form above, a LOB by its content (a reference is read into it).  NULL
// items have length 0.
constexpr ub1 kCodecMagic = 0xCB;
constexpr ub1 kCodecFormat = 1;

// Serialises v (tc 108 or 122) with the versions of its types in db's
// catalogue; false with *why when a type is unknown.
bool encode(sqlite3* db, const Value& v, std::string* out, std::string* why);
// Reads a serialised value and checks it against the catalogue: the types
// exist at the recorded versions, the counts and tags match the type, the
// lengths fit.  False with *why ("corrupted ...", "version ...") otherwise.
bool decode(sqlite3* db, const void* p, std::size_t n, Value* out, std::string* why);
// True when p starts like a serialised value.
bool looksEncoded(const void* p, std::size_t n);

// ---- engine cells -------------------------------------------------------
// A value in its storage form, as the statement engine stores the same kind
// in a column (numbers as integers or canonical decimal text, dates and
// timestamps as text, raws as blobs, ...; objects and collections
// serialised).  SQLite result code, or SQLITE_ERROR with *why.
int bindStorage(sqlite3* db, sqlite3_stmt* st, int idx, const Value& v, std::string* why);
// The same storage form as the result of a function or table column.
int resultStorage(sqlite3* db, sqlite3_context* ctx, const Value& v, std::string* why);
// The storage texts of timestamp and interval values (the statement
// engine's forms), from and to their value forms.
std::string temporalText(ub2 tc, const std::string& bytes);
bool temporalFromText(ub2 tc, const std::string& text, std::string* bytes);

// A cell read as a value of kind tc (typeId for 108, 122, 110); false with
// *why when the cell does not hold such a value.
bool readStorage(sqlite3* db, sqlite3_value* cell, ub2 tc, ub4 typeId, Value* out,
                 std::string* why);

}  // namespace nuv::obj
