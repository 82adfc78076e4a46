// catalog.cpp - the message catalogue: one text for every number that the
// client reports or the library raises, and the message entry points.
#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace nuv {
namespace {

struct Message {
    sb4 code;
    const char* text;
};

// Sorted by number.
constexpr Message kCatalog[] = {
    {1403, "no data found"},
    {1405, "fetched or out value is NULL"},
    {1406, "fetched or out value was truncated"},
    {1455, "number does not fit the integer type"},
    {1460, "conversion or payload kind not supported"},
    {1841, "year must be -4713 to 9999 and not 0"},
    {1843, "month must be 1 to 12"},
    {1847, "day must be 1 to the last day of its month"},
    {1850, "hour must be 0 to 23"},
    {1851, "minute must be 0 to 59"},
    {1852, "second must be 0 to 59"},
    {1857, "not a valid time zone"},
    {1878, "interval field out of range"},
    {3137, "type or table name too long"},
    {3148, "feature not supported by this client"},
    {12163, "connect string too long"},
    {12715, "unknown character set"},
    {21301, "environment not created in object mode"},
    {22053, "numeric overflow"},
    {22054, "numeric underflow"},
    {22057, "integer size not supported"},
    {22060, "invalid argument for number operation"},
    {22061, "invalid number format"},
    {22062, "text does not match the number format"},
    {22064, "invalid NLS parameter"},
    {22065, "number does not fit the format"},
    {24300, "invalid pool type"},
    {24334, "row index out of range"},
    {24337, "statement not prepared"},
    {32100, "object is not persistent"},
    {32101, "cannot initialise character-set support"},
    {32102, "invalid handle"},
    {32103, "unexpected status from the client"},
    {32104, "error information not available"},
    {32106, "array fetch needs application buffers"},
    {32107, "out of memory"},
    {32108, "maximum size not specified"},
    {32109, "invalid position"},
    {32110, "connection not valid"},
    {32113, "object is null"},
    {32114, "LOB is null"},
    {32116, "buffer smaller than amount"},
    {32117, "source LOB is null"},
    {32118, "file is null"},
    {32119, "directory alias or file name too long"},
    {32120, "buffer smaller than amount"},
    {32121, "source file is null"},
    {32123, "attribute position out of range"},
    {32124, "invalid attribute id"},
    {32125, "attribute type does not match the getter"},
    {32126, "reference is null"},
    {32127, "references have no connection"},
    {32128, "buffers cannot be set after fetching"},
    {32129, "no data for this column or parameter"},
    {32130, "index out of range"},
    {32131, "parameter bound with another type"},
    {32132, "not allowed in the current binding state"},
    {32133, "a stream is already open"},
    {32134, "cannot assign while a stream is open"},
    {32135, "cannot assign while a stream is open"},
    {32136, "stream is detached"},
    {32139, "stream has finished"},
    {32140, "stream is read-only"},
    {32141, "parameter type does not match the getter"},
    {32142, "maximum iterations reached"},
    {32143, "environment not specified"},
    {32144, "interval is null"},
    {32145, "interval is null or has no environment"},
    {32146, "date is null"},
    {32147, "environment not specified"},
    {32150, "timestamp is null"},
    {32151, "environment not specified"},
    {32152, "number is null"},
    {32153, "environment not specified"},
    {32154, "context is null"},
    {32155, "any-data is null"},
    {32156, "operation not supported on this stream"},
    {32157, "number is infinite"},
    {32158, "type not supported here"},
    {32159, "type name is empty"},
    {32161, "amount must not be 0"},
    {32162, "type not registered in the type map"},
    {32163, "operation not valid for this environment"},
    {32164, "operation not valid on an XA connection"},
    {32165, "no XA environment for this database"},
    {32166, "no XA connection for this database"},
    {32167, "message has no payload"},
    {32168, "value is NULL"},
    {32169, "feature not supported by this client"},
    {32180, "pool is not valid: terminated, or not made by this environment"},
    {32181, "connection does not belong to this pool"},
    {32182, "port out of range (above 65535)"},
    {32183, "language or territory name longer than 28 bytes"},
    {32184, "value longer than the maximum size of its parameter"},
    {32185, "object already ended, or not made by this owner"},
    {32186, "the indicator vector is shorter than the vector of references"},
    {40001, "SQL error"},
    {40002, "object does not exist"},
    {40003, "unique constraint violated"},
    {40004, "cannot insert or update to NULL"},
    {40005, "invalid user name or password"},
    {40006, "insufficient privileges"},
    {40007, "resource busy (locked by another session)"},
    {40008, "operation cancelled"},
    {40009, "errors in array execution"},
    {40010, "statement not in cache"},
    {40011, "piece needed or ready"},
    {40012, "success with information"},
    {40013, "invalid attribute for this handle type"},
    {40014, "type not found"},
    {40015, "type has no read or write function registered"},
    {40016, "text is not a valid number"},
    {40017, "text does not match the date or time format"},
    {40018, "no message available"},
    {40019, "listen wait ended without a message"},
    {40020, "queue does not exist"},
    {40021, "directory or file not accessible"},
    {40022, "LOB offset or amount out of range"},
    {40023, "LOB already open or not open"},
    {40024, "no free session in pool"},
    {40025, "divisor is zero"},
    {40026, "format text too long or invalid"},
    {40027, "invalid argument"},
    {40028, "out of memory in the client"},
    {40029, "unknown character set"},
    {40030, "database cannot be opened"},
    {40031, "value too large for the column"},
    {40032, "time zone file is damaged"},
    {40041, "LOB is read-only"},
    {40042, "LOB locator not initialised"},
    {40060, "type is in use"},
    {40061, "reference is dangling: the object no longer exists"},
    {40062, "object value does not fit its type"},
    {40063, "not an instance of the object cache"},
    {40090, "pool has sessions in use"},
    {40091, "pool is not valid"},
    {40092, "invalid pool size"},
    {40093, "proxy session not granted"},
    {40094, "XA protocol error"},
};

const char* find(sb4 code) {
    auto it = std::lower_bound(std::begin(kCatalog), std::end(kCatalog), code,
                               [](const Message& m, sb4 c) { return m.code < c; });
    return (it != std::end(kCatalog) && it->code == code) ? it->text : nullptr;
}

// Writes "KV-NNNNN: text" into buf, zero-terminated and shorter than size.
void writeMessage(sb4 code, ub1* buf, ub4 size) {
    if (!buf || size == 0) return;
    const std::string text = catalogText(code);
    int n = std::snprintf(reinterpret_cast<char*>(buf), size, "KV-%05d: %s", code,
                          text.c_str());
    if (n < 0) buf[0] = 0;
}

}  // namespace

std::string catalogText(sb4 code) {
    if (const char* t = find(code)) return t;
    return "message " + std::to_string(code) + " not found in the catalogue";
}

}  // namespace nuv

namespace nuv::impl {

// Writes the catalogue text of code into buf (zero-terminated within size;
// unknown numbers get a text naming the number).  Returns 0.
sword NUVPGetErrorMessage(sb4 code, ub1* buf, ub4 size) {
    nuv::writeMessage(code, buf, size);
    return NUV_SUCCESS;
}

// NUVPGetErrorMessage: the catalogue has one language, so the text is the
// same in every NLS setting.  Returns 0.
sword NUVPGetErrorMessageNLS(void* env, sb4 code, ub1* buf, ub4 size) {
    nuv::writeMessage(code, buf, size);
    return NUV_SUCCESS;
}

}  // namespace nuv::impl
