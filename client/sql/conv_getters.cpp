// conv_getters.cpp - NUVPDefConvVESK: the conversions behind the result
// set's getters when a column's value was fetched in one external type and
// is asked for in another (text, number, date, raw, binary float and
// double, timestamp, intervals).
#include "sql/engine.h"
#include "sql/values.h"

#include "datetime/storage_text.h"
#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace nuv::impl {

using namespace nuv::sql;

// Converts the value src (srclen bytes of external type srctype) into dst
// (dstsize bytes) as dsttype, with the delivered length in *outlen.  Returns
// 0, or the record number of the failure (1460 for a pair it does not
// convert, 40016, 40017, 1878, 40027); no error handle is written.
sword NUVPDefConvVESK(ub2 srctype, ub2 dsttype, ub2, void* src, ub4 srclen, void* dst, ub4 dstsize, ub4* outlen,
                      NUVStmt* stmt, NUVDefine* def, ub4*, ub4) {
    // Both pointers are required whatever the lengths are. For interval targets dst isn't the
    // value's buffer but the address of a descriptor pointer.
    if (!src || !dst) return NUV_ERR_INVALID_ARGUMENT;
    NUVEnv* env = stmt ? nuv::envOf(stmt) : nullptr;
    // The define's own character set decides before the environment's. In a UTF-16 environment a
    // define with csid 0 is UTF-16, while one with another nonzero csid is not; a UTF-16 define is
    // UTF-16 in any environment.
    bool utf16 = (def && nuv::as<NUVDefine>(def, nuv::Kind::Handle, NUV_HTYPE_DEFINE) &&
                  def->csid == NUV_CSID_UTF16) ||
                 (env && env->utf16() && !(def && def->csid && def->csid != NUV_CSID_UTF16));
    auto* s = static_cast<const ub1*>(src);
    auto* o = static_cast<ub1*>(dst);
    // Run only by the branches that have established a text source, as it reads all srclen bytes
    // as characters. The result is UTF-8, which the parsers below work on.
    auto srcText = [&]() -> std::string { return fromEnvText(utf16 ? env : nullptr, s, srclen); };
    // Takes UTF-8 and converts it before measuring, so dstsize and outlen count bytes of the
    // delivered character set. Longer text is cut to dstsize and outlen tells how much was
    // written: 12 bytes for a 10-byte buffer give 10.
    auto putText = [&](const std::string& utf8) -> sword {
        std::string t = utf16 ? toEnvText(env, utf8) : utf8;
        std::size_t n = std::min<std::size_t>(t.size(), dstsize);
        std::memcpy(o, t.data(), n);
        if (outlen) *outlen = static_cast<ub4>(n);
        return 0;
    };
    bool textSrc = srctype == NUV_DTY_CHR || srctype == NUV_DTY_LNG || srctype == NUV_DTY_AFC;
    switch (dsttype) {
    case NUV_DTY_CHR: case NUV_DTY_LNG: case NUV_DTY_AFC:
        // Source types without a case, text among them, leave both switches and end in the
        // unsupported return at the bottom.
        switch (srctype) {
        case NUV_DTY_NUM: return putText(numberToText(s, srclen));
        case NUV_DTY_DAT: { NUVDate d; dateFrom7(s, &d); return putText(dateToText(d)); }
        case NUV_DTY_BIN: case NUV_DTY_LBI: case NUV_DTY_UROWID: return putText(toHex(s, srclen));
        case NUV_DTY_IBFLOAT: {
            char b[40];
            // Nine significant digits are enough to read the same float back; the double below
            // needs 17. Even the longest such text, with sign and exponent, stays well within 40
            // characters.
            std::snprintf(b, sizeof b, "%.9g", static_cast<double>(floatFromSortable(s)));
            return putText(b);
        }
        case NUV_DTY_IBDOUBLE: {
            char b[40];
            std::snprintf(b, sizeof b, "%.17g", doubleFromSortable(s));
            return putText(b);
        }
        // The source already holds characters, so unlike the raw types above it isn't turned into
        // hex again.
        case NUV_DTY_RID: return putText(std::string(reinterpret_cast<const char*>(s), srclen));
        default: break;
        }
        break;
    case NUV_DTY_NUM: {
        ub1 bare[kNumberBare + 1];
        std::size_t n = 0;
        if (textSrc) {
            n = numberFromText(srcText(), bare);
            // A length of 0 is how numberFromText reports text that is no number.
            if (!n) return kInvalidNumberText;
        } else if (srctype == NUV_DTY_IBFLOAT) {
            n = numberFromDouble(floatFromSortable(s), bare);
        } else if (srctype == NUV_DTY_IBDOUBLE) {
            n = numberFromDouble(doubleFromSortable(s), bare);
        } else {
            break;
        }
        std::memcpy(o, bare, std::min<std::size_t>(n, dstsize));
        if (outlen) *outlen = static_cast<ub4>(n);
        return 0;
    }
    case NUV_DTY_DAT: {
        NUVDate d;
        if (textSrc) {
            if (!dateFromText(srcText(), &d)) return kDateFormatMismatch;
        } else if (srctype == NUV_DTY_TIMESTAMP_TZ_DESC || srctype == NUV_DTY_TIMESTAMP ||
                   srctype == NUV_DTY_TIMESTAMP_TZ || srctype == NUV_DTY_TIMESTAMP_LTZ) {
            // The date part of a timestamp record: its fields up to the
            // second (the source may hold no more than those).  A
            // descriptor is handed over itself, and its record lies at its
            // start.
            const ub1* r = s;
            // Zeroed first because the copy below fills only the fields in front of flags.
            dt::LdiDateTime rec{};
            std::memcpy(&rec, r, offsetof(dt::LdiDateTime, flags));
            d = NUVDate{};
            d.year = rec.year;
            d.month = rec.month; d.day = rec.day; d.hour = rec.hour; d.minute = rec.minute; d.second = rec.second;
        } else {
            break;
        }
        // Both sources meet here as an NUVDate, so text and timestamps are packed into the 7-byte
        // form the same way.
        dateTo7(d, o);
        if (outlen) *outlen = 7;
        return 0;
    }
    case NUV_DTY_BIN: case NUV_DTY_UROWID: {
        // Raw targets accept only text, read as hex digits: the four characters 0A1F become two
        // bytes. Text that isn't hex is refused before anything is written.
        if (!textSrc) break;
        std::string bytes;
        if (!fromHex(srcText(), &bytes)) return NUV_ERR_INVALID_ARGUMENT;
        std::size_t n = std::min<std::size_t>(bytes.size(), dstsize);
        std::memcpy(o, bytes.data(), n);
        if (outlen) *outlen = static_cast<ub4>(n);
        return 0;
    }
    case NUV_DTY_IBFLOAT: case NUV_DTY_IBDOUBLE: {
        double v;
        if (srctype == NUV_DTY_NUM) {
            v = numberToDouble(s, srclen);
        } else if (textSrc) {
            // Text goes through the number form and not straight to a double, so it is accepted or
            // refused exactly as for a NUV_DTY_NUM target.
            ub1 bare[kNumberBare + 1];
            std::size_t n = numberFromText(srcText(), bare);
            if (!n) return kInvalidNumberText;
            v = numberToDouble(bare, n);
        } else {
            break;
        }
        // The value is stored in the sortable encoding, not as a native float or double;
        // floatFromSortable and doubleFromSortable are the way back.
        if (dsttype == NUV_DTY_IBFLOAT) sortableFloat(static_cast<float>(v), o);
        else sortableDouble(v, o);
        if (outlen) *outlen = dsttype == NUV_DTY_IBFLOAT ? 4 : 8;
        return 0;
    }
    case NUV_DTY_TIMESTAMP_TZ: {
        dt::LdiDateTime rec;
        if (srctype == NUV_DTY_DAT) {
            NUVDate d;
            dateFrom7(s, &d);
            // A date has no zone, so it is written out as text with a zero offset and parsed like
            // any stored timestamp. This keeps a single route for building the record.
            if (!dt::timestampFromStorageText(dateToText(d) + " +00:00", &rec)) return kDateFormatMismatch;
        } else if (textSrc) {
            if (!dt::timestampFromStorageText(srcText(), &rec)) return kDateFormatMismatch;
        } else {
            break;
        }
        // The record is copied to dst itself, unlike the intervals below, which are written
        // through a pointer held in dst.
        std::memcpy(o, &rec, sizeof rec);
        if (outlen) *outlen = sizeof rec;
        return 0;
    }
    case NUV_DTY_INTERVAL_YM_DESC: case NUV_DTY_INTERVAL_DS_DESC: {
        if (!textSrc) break;
        // dst holds a pointer to the interval descriptor, and the result goes into that descriptor
        // while the pointer stays as it is. The kind tells the parser which of the two interval
        // forms the text must have.
        void* iv = *static_cast<void**>(dst);
        if (!iv) return NUV_ERR_INVALID_ARGUMENT;
        ub1 kind = dsttype == NUV_DTY_INTERVAL_YM_DESC ? dt::kKindYM : dt::kKindDS;
        if (!dt::intervalFromStorageText(srcText(), kind, static_cast<dt::LdiInterval*>(iv)))
            return NUV_ERR_INTERVAL_OUT_OF_RANGE;
        // The length reported is that of the pointer in dst, not of the interval record.
        if (outlen) *outlen = 8;
        return 0;
    }
    default: break;
    }
    // Reached by each break above, so an unsupported pair returns without having written to dst or
    // outlen.
    return NUV_ERR_CONVERSION_NOT_SUPPORTED;
}

}  // namespace nuv::impl
