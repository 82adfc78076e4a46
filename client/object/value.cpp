// value.cpp - the codec of object and collection values, references, and
// the storage forms of values in engine cells.
#include "object/value.h"

#include "object/catalogue.h"
#include "datetime/storage_text.h"
#include "lob/lob.h"
#include "sql/values.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>

namespace nuv::obj {
namespace {

// Converts object values and references between three shapes: the Value tree in memory, a
// big-endian byte encoding, and SQLite cells. encode and decode walk the tree recursively and
// check it against the catalogue, so an encoded value can be read only while its type exists at
// the version it was written for. bindStorage and resultStorage share storeValue and differ only
// in the sink that receives the cell, while readStorage goes the other way. A change to the layout
// in encodeInto needs the same change in decodeFrom, and the cells already stored still have the
// old layout.
void put16(std::string* o, ub2 v) {
    o->push_back(static_cast<char>(v >> 8));
    o->push_back(static_cast<char>(v));
}
void put32(std::string* o, ub4 v) {
    // Most significant byte first, whatever the machine's order: 0x01020304 is written as 01 02 03
    // 04.
    for (int s = 24; s >= 0; s -= 8) o->push_back(static_cast<char>(v >> s));
}
void put64(std::string* o, ub8 v) {
    for (int s = 56; s >= 0; s -= 8) o->push_back(static_cast<char>(v >> s));
}
// Reads back what the put functions wrote. n may be at most 8, and the caller must have checked
// that n bytes are there.
ub8 getBE(const ub1* p, int n) {
    ub8 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The codes whose bytes go through the lob module when a value is encoded, checked or stored.
bool isLobCode(ub2 tc) { return tc == kTcClob || tc == kTcBlob || tc == kTcBfile; }

bool encodeInto(sqlite3* db, const Value& v, std::string* out, std::string* why, int depth) {
    // The outermost value has depth 0. decodeFrom applies the same limit, so whatever is written
    // here can also be read back.
    if (depth > 64) {
        *why = "the value nests deeper than 64 levels";
        return false;
    }
    TypePtr t = typeById(db, v.typeId);
    if (!t) {
        *why = "type id " + std::to_string(v.typeId) + " is not in the catalogue";
        return false;
    }
    // The header takes 17 bytes: magic 1, format 1, type code 2, type id 4, type version 4, null
    // flag 1 and item count 4. decodeFrom and looksEncoded rely on that size.
    out->push_back(static_cast<char>(kCodecMagic));
    out->push_back(static_cast<char>(kCodecFormat));
    put16(out, v.tc);
    put32(out, v.typeId);
    // The version comes from the catalogue at the time of writing, not from the value.
    put32(out, t->version);
    out->push_back(static_cast<char>(v.null ? 1 : 0));
    // Items left over in a NULL value are not written, because decodeFrom refuses a NULL value
    // with a count above zero.
    const std::vector<Value>& items = v.null ? std::vector<Value>{} : v.items;
    put32(out, static_cast<ub4>(items.size()));
    for (const Value& it : items) {
        put16(out, it.tc);
        out->push_back(static_cast<char>(it.null ? 1 : 0));
        if (it.tc == kTcObject || it.tc == kTcCollection) {
            // A nested NULL of unknown type has no header to write, so it becomes a flag and a
            // zero length. One with a type id gets a full nested header and keeps its type.
            if (it.null && it.typeId == 0) {
                put32(out, 0);
                continue;
            }
            // The length of a nested value is known only after it is written, so four zero bytes
            // hold its place. The place is kept as an offset because the string may move as it
            // grows. A nested value without items patches in 17, that is 00 00 00 11.
            std::size_t at = out->size();
            put32(out, 0);
            if (!encodeInto(db, it, out, why, depth + 1)) return false;
            ub4 len = static_cast<ub4>(out->size() - at - 4);
            for (int k = 0; k < 4; ++k) (*out)[at + k] = static_cast<char>(len >> (24 - 8 * k));
        } else {
            // A copy, because valueContent may replace the bytes and the caller's value is const.
            std::string b = it.null ? std::string() : it.bytes;
            if (!it.null && isLobCode(it.tc) && !lob::valueContent(db, it.tc, &b, why)) return false;
            put32(out, static_cast<ub4>(b.size()));
            out->append(b);
        }
    }
    return true;
}

// at never passes n. That is why need() subtracts instead of adding: n - at cannot wrap, while at
// + k could with a huge k.
struct Reader {
    const ub1* p;
    std::size_t n, at = 0;
    bool need(std::size_t k) const { return n - at >= k; }
};

bool corrupted(std::string* why, const std::string& what) {
    *why = "corrupted object value: " + what;
    return false;
}

// Checks that an item of kind tc (and type id for nested values) may stand
// where the type expects kind want with type wantId.
bool itemFits(sqlite3* db, ub2 tc, ub4 typeId, ub2 want, ub4 wantId) {
    if (tc != want) return false;
    // A subtype may stand where its supertype is declared. If either id is 0, as in an untyped
    // NULL item, only the type code is compared.
    if ((tc == kTcObject || tc == kTcCollection) && wantId && typeId)
        return typeId == wantId || isSubtype(db, typeId, wantId);
    return true;
}

bool decodeFrom(sqlite3* db, Reader& r, Value* out, std::string* why, int depth) {
    if (depth > 64) return corrupted(why, "nesting deeper than 64 levels");
    if (!r.need(17)) return corrupted(why, "the header is cut short");
    const ub1* h = r.p + r.at;
    if (h[0] != kCodecMagic) return corrupted(why, "no value header");
    if (h[1] != kCodecFormat)
        return corrupted(why, "format " + std::to_string(h[1]) + " is not known");
    out->tc = static_cast<ub2>(getBE(h + 2, 2));
    out->typeId = static_cast<ub4>(getBE(h + 4, 4));
    ub4 version = static_cast<ub4>(getBE(h + 8, 4));
    // Only the lowest bit of the flag byte is looked at.
    out->null = (h[12] & 1) != 0;
    ub4 count = static_cast<ub4>(getBE(h + 13, 4));
    r.at += 17;
    if (out->tc != kTcObject && out->tc != kTcCollection)
        return corrupted(why, "type code " + std::to_string(out->tc) + " is not an object or collection");
    TypePtr t = typeById(db, out->typeId);
    if (!t) {
        *why = "the value's type (id " + std::to_string(out->typeId) + ") no longer exists";
        return false;
    }
    if (t->code != out->tc) return corrupted(why, "the type code does not match type " + t->name);
    // There is no conversion between versions: a value written for version 2 is refused once its
    // type is at version 3.
    if (version != t->version) {
        *why = "the value was written for version " + std::to_string(version) + " of type " + t->name +
               ", which is now at version " + std::to_string(t->version);
        return false;
    }
    // Equal counts are also what makes t->attrs[i] valid in the loop below. NULL values are left
    // out here and must have no items at all.
    if (out->tc == kTcObject && !out->null && count != t->attrs.size())
        return corrupted(why, std::to_string(count) + " attributes for type " + t->name + ", which has " +
                                  std::to_string(t->attrs.size()));
    if (out->tc == kTcCollection && t->collKind == kCollVarray && count > t->collMax)
        return corrupted(why, std::to_string(count) + " elements in varray type " + t->name + " of " +
                                  std::to_string(t->collMax));
    if (out->null && count != 0) return corrupted(why, "a NULL value with items");
    // Each item takes at least its 7 header bytes: a count beyond what the
    // rest can hold is refused before room is made for the items.
    constexpr std::size_t kItemHeader = 7;
    // With 70 bytes left, a count of 10 passes and 11 is refused. Dividing the rest avoids the
    // overflow that multiplying the count could cause.
    if (count > (r.n - r.at) / kItemHeader)
        return corrupted(why, std::to_string(count) + " items in " + std::to_string(r.n - r.at) + " bytes");
    out->items.clear();
    out->items.reserve(count);
    for (ub4 i = 0; i < count; ++i) {
        if (!r.need(kItemHeader)) return corrupted(why, "item " + std::to_string(i + 1) + " is cut short");
        const ub1* q = r.p + r.at;
        Value it;
        it.tc = static_cast<ub2>(getBE(q, 2));
        it.null = (q[2] & 1) != 0;
        ub4 len = static_cast<ub4>(getBE(q + 3, 4));
        r.at += kItemHeader;
        // Once this holds, the len bytes may be read and skipped without another check.
        if (!r.need(len)) return corrupted(why, "item " + std::to_string(i + 1) + " runs past the end");
        // An object has a declared type for each attribute, a collection one for all its elements.
        const Attr& want = t->code == kTcObject ? t->attrs[i] : t->elem;
        if (it.tc == kTcObject || it.tc == kTcCollection) {
            if (len != 0) {
                // The nested reader sees only the item's own bytes, so a nested count or length
                // cannot reach into the next item.
                Reader sub{r.p + r.at, len};
                // The nested header overwrites the code and null flag taken from the item header,
                // so the fit check below judges the nested value itself.
                if (!decodeFrom(db, sub, &it, why, depth + 1)) return false;
                if (sub.at != len) return corrupted(why, "item " + std::to_string(i + 1) + " has trailing bytes");
            } else if (!it.null) {
                return corrupted(why, "item " + std::to_string(i + 1) + " is empty");
            }
        } else {
            if (!knownTypeCode(it.tc)) return corrupted(why, "item tag " + std::to_string(it.tc) + " is not known");
            std::size_t fixed = fixedLength(it.tc);
            // Fixed-size kinds must match exactly, because storeValue later copies them into
            // structures without checking. A NUMBER has 1 to 21 bytes, so an empty one is refused.
            if (!it.null && ((fixed && len != fixed) || (it.tc == kTcNumber && (len < 1 || len > 21))))
                return corrupted(why, "item " + std::to_string(i + 1) + " has a bad length");
            if (it.null && len != 0) return corrupted(why, "a NULL item with bytes");
            it.bytes.assign(reinterpret_cast<const char*>(r.p + r.at), len);
            if (!it.null && isLobCode(it.tc) && !lob::serialisedFormValid(it.tc, it.bytes))
                return corrupted(why, "item " + std::to_string(i + 1) + " is not a valid " + typeCodeName(it.tc) + " value");
        }
        // Comes after the item is decoded, since a nested value's type id is known only then.
        if (!itemFits(db, it.tc, it.typeId, want.tc, want.typeId))
            return corrupted(why, "item " + std::to_string(i + 1) + " is " + typeCodeName(it.tc) + " where type " +
                                      t->name + " has " + typeCodeName(want.tc));
        r.at += len;
        out->items.push_back(std::move(it));
    }
    return true;
}

}  // namespace

// kTcAnyData has a name in typeCodeName but is not listed here, so decodeFrom refuses it as an
// item.
bool knownTypeCode(ub2 tc) {
    switch (tc) {
    case kTcNumber: case kTcText: case kTcDate: case kTcRaw: case kTcFloat: case kTcDouble:
    case kTcObject: case kTcRef: case kTcClob: case kTcBlob: case kTcBfile: case kTcCollection:
    case kTcTimestamp: case kTcIntervalYM: case kTcIntervalDS:
        return true;
    default:
        return false;
    }
}

// 0 means the length varies, and decodeFrom then skips the exact comparison.
std::size_t fixedLength(ub2 tc) {
    switch (tc) {
    case kTcDate: return sizeof(NUVDate);
    case kTcFloat: return 4;
    case kTcDouble: return 8;
    case kTcRef: return kRefBytes;
    case kTcTimestamp: return 20;
    case kTcIntervalYM: case kTcIntervalDS: return 24;
    default: return 0;
    }
}

// Used in messages. Unlisted codes give a text too, so the result can be joined to a string
// without a null check.
const char* typeCodeName(ub2 tc) {
    switch (tc) {
    case kTcNumber: return "NUMBER";
    case kTcText: return "VARCHAR2";
    case kTcDate: return "DATE";
    case kTcRaw: return "RAW";
    case kTcFloat: return "BINARY_FLOAT";
    case kTcDouble: return "BINARY_DOUBLE";
    case kTcObject: return "OBJECT";
    case kTcRef: return "REF";
    case kTcClob: return "CLOB";
    case kTcBlob: return "BLOB";
    case kTcBfile: return "BFILE";
    case kTcCollection: return "COLLECTION";
    case kTcTimestamp: return "TIMESTAMP";
    case kTcIntervalYM: return "INTERVAL YEAR TO MONTH";
    case kTcIntervalDS: return "INTERVAL DAY TO SECOND";
    case kTcAnyData: return "ANYDATA";
    default: return "UNKNOWN";
    }
}

// The layout is 18 bytes: marker 1, kind 1, type id 4, table id 4 and row 8.
std::string refEncode(const RefKey& r) {
    std::string o;
    o.reserve(kRefBytes);
    o.push_back(static_cast<char>(0xCE));
    o.push_back(static_cast<char>(r.kind));
    put32(&o, r.typeId);
    put32(&o, r.tableId);
    // The cast to unsigned keeps the bit pattern, so a negative rowid survives the trip through
    // refDecode.
    put64(&o, static_cast<ub8>(r.row));
    return o;
}

bool refDecode(const void* p, std::size_t n, RefKey* out) {
    const auto* b = static_cast<const ub1*>(p);
    // The length is tested first, so a null pointer with length 0 is not read. out is written only
    // after all tests pass.
    if (n != kRefBytes || b[0] != 0xCE || b[1] > RefKey::Type) return false;
    out->kind = b[1];
    out->typeId = static_cast<ub4>(getBE(b + 2, 4));
    out->tableId = static_cast<ub4>(getBE(b + 6, 4));
    out->row = static_cast<sb8>(getBE(b + 10, 8));
    return true;
}

// bytes must hold at least the whole structure, since nothing is checked here. Any code other than
// kTcTimestamp is read as an interval, and as day to second unless it is kTcIntervalYM.
std::string temporalText(ub2 tc, const std::string& bytes) {
    if (tc == kTcTimestamp) {
        dt::LdiDateTime r;
        std::memcpy(&r, bytes.data(), sizeof r);
        return dt::timestampStorageText(r);
    }
    dt::LdiInterval r;
    std::memcpy(&r, bytes.data(), sizeof r);
    return dt::intervalStorageText(r, tc == kTcIntervalYM ? dt::kKindYM : dt::kKindDS);
}

// The inverse of temporalText. On failure *bytes keeps its old content.
bool temporalFromText(ub2 tc, const std::string& text, std::string* bytes) {
    if (tc == kTcTimestamp) {
        dt::LdiDateTime r{};
        if (!dt::timestampFromStorageText(text, &r)) return false;
        bytes->assign(reinterpret_cast<const char*>(&r), sizeof r);
        return true;
    }
    dt::LdiInterval r{};
    r.kind = tc == kTcIntervalYM ? dt::kKindYM : dt::kKindDS;
    if (!dt::intervalFromStorageText(text, r.kind, &r)) return false;
    bytes->assign(reinterpret_cast<const char*>(&r), sizeof r);
    return true;
}

// out is replaced, not appended to. After a failure it may hold the part written so far and must
// not be used.
bool encode(sqlite3* db, const Value& v, std::string* out, std::string* why) {
    out->clear();
    if (v.tc != kTcObject && v.tc != kTcCollection) {
        *why = "only object and collection values are serialised";
        return false;
    }
    return encodeInto(db, v, out, why, 0);
}

bool decode(sqlite3* db, const void* p, std::size_t n, Value* out, std::string* why) {
    Reader r{static_cast<const ub1*>(p), n};
    if (!decodeFrom(db, r, out, why, 0)) return false;
    // The value has to fill the buffer exactly; one extra byte makes it corrupted.
    if (r.at != n) return corrupted(why, "trailing bytes after the value");
    return true;
}

bool looksEncoded(const void* p, std::size_t n) {
    // A cheap test of length and first byte only. decode may still refuse what passes here.
    return n >= 17 && static_cast<const ub1*>(p)[0] == kCodecMagic;
}

namespace {

// The storage form of a value handed to a sink: a statement parameter or
// the result of a function or table column.
struct BindSink {
    sqlite3_stmt* st;
    int idx;
    int null() { return sqlite3_bind_null(st, idx); }
    int i64(sb8 v) { return sqlite3_bind_int64(st, idx, v); }
    int dbl(double d) { return sql::bindDouble(st, idx, d); }
    // storeValue often passes a local string, so SQLite must take its own copy.
    int text(const char* p, std::size_t n) { return sqlite3_bind_text64(st, idx, p, n, SQLITE_TRANSIENT, SQLITE_UTF8); }
    int blob(const char* p, std::size_t n) { return sqlite3_bind_blob64(st, idx, p, n, SQLITE_TRANSIENT); }
};

// SQLite's result setters return nothing; the comma supplies SQLITE_OK so that both sinks answer
// alike.
struct ResultSink {
    sqlite3_context* ctx;
    int null() { return sqlite3_result_null(ctx), SQLITE_OK; }
    int i64(sb8 v) { return sqlite3_result_int64(ctx, v), SQLITE_OK; }
    int dbl(double d) {
        // SQLite turns a NaN result into NULL, so it is handed over as text to stay distinct from
        // a missing value.
        if (std::isnan(d)) return text("NaN", 3);
        return sqlite3_result_double(ctx, d), SQLITE_OK;
    }
    int text(const char* p, std::size_t n) {
        return sqlite3_result_text64(ctx, p, n, SQLITE_TRANSIENT, SQLITE_UTF8), SQLITE_OK;
    }
    int blob(const char* p, std::size_t n) { return sqlite3_result_blob64(ctx, p, n, SQLITE_TRANSIENT), SQLITE_OK; }
};

// Returns an SQLite code. why is set for the failures found here, but not when the sink itself
// reports an error.
template <class Sink>
int storeValue(sqlite3* db, Sink& sink, const Value& v, std::string* why) {
    // Comes first because a NULL value need not have any bytes, and the cases below read them.
    if (v.null) return sink.null();
    const std::string& b = v.bytes;
    switch (v.tc) {
    case kTcNumber: {
        const auto* bare = reinterpret_cast<const ub1*>(b.data());
        sb8 iv;
        // Numbers that fit an integer become integer cells. The rest keep their decimal digits as
        // text, since a double could round them.
        if (sql::numberToInt(bare, b.size(), &iv)) return sink.i64(iv);
        std::string t = sql::numberToText(bare, b.size());
        if (t.empty()) {
            *why = "the number is not valid";
            return SQLITE_ERROR;
        }
        // The infinities go in as doubles, so that they compare as numbers in SQL.
        if (t == "Infinity") return sink.dbl(HUGE_VAL);
        if (t == "-Infinity") return sink.dbl(-HUGE_VAL);
        return sink.text(t.data(), t.size());
    }
    case kTcText:
        return sink.text(b.data(), b.size());
    case kTcDate: {
        NUVDate d;
        // Copied out and not cast in place, because the string's buffer need not be aligned for
        // the structure.
        std::memcpy(&d, b.data(), sizeof d);
        std::string t = sql::dateToText(d);
        return sink.text(t.data(), t.size());
    }
    case kTcFloat: {
        float f;
        std::memcpy(&f, b.data(), 4);
        return sink.dbl(f);
    }
    case kTcDouble: {
        double d;
        std::memcpy(&d, b.data(), 8);
        return sink.dbl(d);
    }
    case kTcTimestamp: case kTcIntervalYM: case kTcIntervalDS: {
        std::string t = temporalText(v.tc, b);
        return sink.text(t.data(), t.size());
    }
    case kTcRaw: case kTcRef:
        return sink.blob(b.data(), b.size());
    case kTcClob: case kTcBlob: case kTcBfile: {
        std::string cell;
        bool asText = false;
        // The lob module decides the form of the cell and reports through asText whether it is
        // text or a blob.
        if (!lob::valueCell(v.tc, b, &cell, &asText, why)) return SQLITE_ERROR;
        return asText ? sink.text(cell.data(), cell.size()) : sink.blob(cell.data(), cell.size());
    }
    case kTcObject: case kTcCollection: {
        std::string enc;
        if (!encode(db, v, &enc, why)) return SQLITE_ERROR;
        return sink.blob(enc.data(), enc.size());
    }
    default:
        *why = std::string("values of kind ") + typeCodeName(v.tc) + " cannot be stored";
        return SQLITE_ERROR;
    }
}

}  // namespace

int bindStorage(sqlite3* db, sqlite3_stmt* st, int idx, const Value& v, std::string* why) {
    BindSink sink{st, idx};
    return storeValue(db, sink, v, why);
}

int resultStorage(sqlite3* db, sqlite3_context* ctx, const Value& v, std::string* why) {
    // When this fails nothing has been set on ctx, so the caller has to turn why into the
    // function's error.
    ResultSink sink{ctx};
    return storeValue(db, sink, v, why);
}

bool readStorage(sqlite3* db, sqlite3_value* cell, ub2 tc, ub4 typeId, Value* out, std::string* why) {
    out->tc = tc;
    out->typeId = typeId;
    out->items.clear();
    out->bytes.clear();
    // Taken before any text or blob access, since those may convert the cell and make its type
    // unreliable afterwards.
    int type = sqlite3_value_type(cell);
    out->null = type == SQLITE_NULL;
    if (out->null) return true;
    auto text = [&] {
        // The text is fetched before its size: sqlite3_value_text may convert the cell, and the
        // byte count must be that of the converted form.
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(cell));
        return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(cell)));
    };
    auto blob = [&] {
        const auto* p = static_cast<const char*>(sqlite3_value_blob(cell));
        // SQLite returns a null pointer for an empty blob, which becomes an empty string here.
        return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(cell)));
    };
    auto bad = [&](const char* what) {
        *why = std::string("the stored value is not ") + what;
        return false;
    };
    switch (tc) {
    case kTcNumber: {
        ub1 bare[sql::kNumberBare];
        // Stays 0 for a blob cell and for a value that cannot be converted; both end in the same
        // message.
        std::size_t n = 0;
        if (type == SQLITE_INTEGER) n = sql::numberFromInt(sqlite3_value_int64(cell), bare);
        else if (type == SQLITE_FLOAT) n = sql::numberFromDouble(sqlite3_value_double(cell), bare);
        else if (type == SQLITE_TEXT) n = sql::numberFromText(text(), bare);
        if (n == 0) return bad("a number");
        out->bytes.assign(reinterpret_cast<const char*>(bare), n);
        return true;
    }
    case kTcText:
        out->bytes = type == SQLITE_BLOB ? blob() : text();
        return true;
    case kTcDate: {
        NUVDate d{};
        if (type != SQLITE_TEXT || !sql::dateFromText(text(), &d)) return bad("a date");
        out->bytes.assign(reinterpret_cast<const char*>(&d), sizeof d);
        return true;
    }
    case kTcFloat: case kTcDouble: {
        double d = 0;
        if (!sql::storedDouble(cell, &d)) return bad("a binary number");
        if (tc == kTcFloat) {
            // Rounds to the nearest float, so a double such as 0.1 loses digits when read as
            // BINARY_FLOAT.
            float f = static_cast<float>(d);
            out->bytes.assign(reinterpret_cast<const char*>(&f), 4);
        } else {
            out->bytes.assign(reinterpret_cast<const char*>(&d), 8);
        }
        return true;
    }
    case kTcTimestamp: case kTcIntervalYM: case kTcIntervalDS:
        if (type != SQLITE_TEXT || !temporalFromText(tc, text(), &out->bytes))
            return bad(tc == kTcTimestamp ? "a timestamp" : "an interval");
        return true;
    case kTcRaw:
        out->bytes = type == SQLITE_BLOB ? blob() : text();
        return true;
    case kTcRef: {
        RefKey k;
        std::string b = blob();
        if (type != SQLITE_BLOB || !refDecode(b.data(), b.size(), &k)) return bad("a reference");
        out->bytes = std::move(b);
        // The declared type id is kept when there is one; otherwise the reference supplies its
        // own.
        if (!out->typeId) out->typeId = k.typeId;
        return true;
    }
    case kTcClob: case kTcBlob: case kTcBfile:
        return lob::valueFromCell(cell, tc, &out->bytes, why);
    case kTcObject: case kTcCollection: {
        if (type != SQLITE_BLOB) return bad("an object or collection value");
        std::string b = blob();
        // decode overwrites the code and type id set at the top, so the next check compares what
        // was stored with the arguments. A typeId of 0 accepts any type of that code.
        if (!decode(db, b.data(), b.size(), out, why)) return false;
        if (out->tc != tc || (typeId && out->typeId != typeId && !isSubtype(db, out->typeId, typeId))) {
            *why = "the stored value is of another type";
            return false;
        }
        return true;
    }
    default:
        *why = std::string("values of kind ") + typeCodeName(tc) + " cannot be read";
        return false;
    }
}

}  // namespace nuv::obj
