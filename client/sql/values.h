// values.h - the value forms the statement engine converts between: the
// database number (22-byte prefixed / bare bytes), decimal text, the 7-byte
// date, the 8-byte NUVDate, sortable binary float/double bytes and row ids.
#pragma once

#include <nuv/nuv_types.h>

#include <cstddef>
#include <string>
#include <string_view>

struct sqlite3_stmt;
struct sqlite3_value;

namespace nuv::sql {

// ---- numbers ----------------------------------------------------------
// Bare bytes of a number are at most 21; the prefixed form puts their count
// in front.  Every conversion yields the canonical form (no trailing zero
// digits), rounded half away from zero to 20 base-100 digits.
constexpr std::size_t kNumberBare = 21;

// Decimal text ([sign] digits [. digits] [e [sign] digits], surrounding
// blanks allowed; also "Infinity"/"-Infinity") -> bare bytes; returns the
// byte count, 0 when the text is not a number.
std::size_t numberFromText(std::string_view text, ub1* bare);
// 64-bit integer -> bare bytes (count returned).
std::size_t numberFromInt(sb8 v, ub1* bare);
// Double -> bare bytes, through the shortest decimal text that reads back
// as the same double; infinities map to the infinity forms, NaN to +inf.
std::size_t numberFromDouble(double v, ub1* bare);
// Bare bytes -> canonical plain decimal text ("-12.5", "0.001", "Infinity").
std::string numberToText(const ub1* bare, std::size_t len);
// Bare bytes -> integer when the value is an integer that fits 64 bits.
bool numberToInt(const ub1* bare, std::size_t len, sb8* out);
// Bare bytes -> nearest double.
double numberToDouble(const ub1* bare, std::size_t len);
// The canonical text of a decimal text (the storage form of NUMBER
// columns); false when it is not a number.
bool canonicalNumberText(std::string_view text, std::string* out);
// Numeric comparison of two decimal texts that are numbers; -1, 0, 1.
int compareNumberText(std::string_view a, std::string_view b);

// ---- dates ------------------------------------------------------------
// Storage text "YYYY-MM-DD HH:MM:SS".
std::string dateToText(const NUVDate& d);
bool dateFromText(std::string_view text, NUVDate* d);
// 7-byte form {year+5000 big-endian, month, day, hour, minute, second}.
void dateTo7(const NUVDate& d, ub1* out7);
void dateFrom7(const ub1* in7, NUVDate* d);
bool dateValid(const NUVDate& d);

// ---- binary float and double ---------------------------------------------
void sortableFloat(float f, ub1* out4);
void sortableDouble(double d, ub1* out8);
float floatFromSortable(const ub1* in4);
double doubleFromSortable(const ub1* in8);

// Binary values in storage: SQLite keeps a NaN as NULL, so a NaN is stored
// as the text 'NaN' and read back as a NaN; infinities are SQLite's own.
int bindDouble(sqlite3_stmt* st, int idx, double d);
// A stored integer, real or 'NaN' as a double; false for anything else.
bool storedDouble(sqlite3_value* v, double* out);

// ---- row ids ------------------------------------------------------------
// 13 bytes {version 1, object id (ub4), engine rowid (sb8)}, big-endian.
constexpr std::size_t kRowidBytes = 13;
constexpr std::size_t kRowidChars = 26;
void rowidEncode(ub4 objectId, sb8 rowid, ub1* out13);
bool rowidDecode(const ub1* in, std::size_t len, ub4* objectId, sb8* rowid);
// Object id of a table for row ids: a hash of its lower-case name, stable
// across sessions and rebuilds.
ub4 tableObjectId(const char* table);

// ---- hex --------------------------------------------------------------
std::string toHex(const ub1* p, std::size_t n);
// Hex text -> bytes; false on a non-hex digit (an odd count reads a
// leading 0).
bool fromHex(std::string_view hex, std::string* out);

}  // namespace nuv::sql
