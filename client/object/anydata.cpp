// anydata.cpp - any-data values: whole-value conversion, attribute-wise
// building and reading, and the C forms of every value kind.
#include "object/anydata.h"

#include "object/cache.h"
#include "object/catalogue.h"
#include "object/errors.h"

#include "engine/env.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "lob/lob.h"
#include "session/session_api.h"
#include "sql/values.h"

#include <cstring>

namespace nuv::obj {

namespace {

// Handed to registerObject as the release function; the void pointer must be the same NUVAnyData
// pointer that newAnyData registered.
void freeAnyData(void* p) { delete static_cast<NUVAnyData*>(p); }

// Type lookups and subtype checks need the session's database, so an any-data has to carry its svc
// before it reaches code that calls this.
sqlite3* dbOf(const NUVAnyData* ad) { return sessionDb(ad->svc); }

// The text of a value of kind 2, 9, 12, 188, 189, 190 (conversions to text).
bool valueText(const Value& v, std::string* out) {
    const auto* b = reinterpret_cast<const ub1*>(v.bytes.data());
    switch (v.tc) {
    case kTcText: *out = v.bytes; return true;
    // An empty text means the bytes could not be rendered as a number; it becomes false, so
    // toCForm reports a failed conversion instead of returning an empty string.
    case kTcNumber: *out = sql::numberToText(b, v.bytes.size()); return !out->empty();
    case kTcDate: {
        NUVDate d;
        std::memcpy(&d, b, sizeof d);
        *out = sql::dateToText(d);
        return true;
    }
    case kTcTimestamp: case kTcIntervalYM: case kTcIntervalDS: *out = temporalText(v.tc, v.bytes); return true;
    // Both widths are widened to double and go through the number form, so they share the text
    // format of numbers. Widening a float is exact and adds no rounding of its own.
    case kTcFloat: case kTcDouble: {
        double d;
        if (v.tc == kTcFloat) {
            float f;
            std::memcpy(&f, b, 4);
            d = f;
        } else {
            std::memcpy(&d, b, 8);
        }
        ub1 bare[sql::kNumberBare];
        std::size_t n = sql::numberFromDouble(d, bare);
        *out = sql::numberToText(bare, n);
        return true;
    }
    default: return false;
    }
}

// Fills in the reason and returns false, so toCForm can leave through it in a single return
// statement.
bool noConversion(std::string* why, ub2 from, ub2 to) {
    *why = std::string("a ") + typeCodeName(from) + " value cannot be read as " + typeCodeName(to);
    return false;
}

}  // namespace

// Gives null for a pointer that is not a live any-data of the object runtime; the callers turn
// that null into an invalid handle or an error text.
NUVAnyData* liveAnyData(const void* p) { return as<NUVAnyData>(p, Kind::Object, kRegAnyData); }

// Registers the object under the session context, or under the environment when there is no
// session, with freeAnyData as its release function. It starts without a value; the callers in
// this file set the value, the building flag and the cursors.
NUVAnyData* newAnyData(NUVEnv* env, NUVSvcCtx* svc) {
    auto* ad = new NUVAnyData;
    ad->env = env;
    ad->svc = svc;
    registerObject(ad, Kind::Object, kRegAnyData, env, svc ? static_cast<const void*>(svc) : env, freeAnyData);
    return ad;
}

// Only objects, collections and references have a descriptor. Null is returned for other kinds,
// for a value without a type id, and when the session objects or the type cannot be found, so a
// null result is not by itself an error.
NUVType* typeOfValue(NUVAnyData* ad, const Value& v) {
    if (!v.typeId || (v.tc != kTcObject && v.tc != kTcCollection && v.tc != kTcRef)) return nullptr;
    SessionObjects* so = sessionObjects(ad->svc);
    if (!so) return nullptr;
    TypePtr t = typeById(so->db, v.typeId);
    return t ? pinType(so, t) : nullptr;
}

// Reads a caller's C value into a Value, switching on the declared type code. attrForm selects how
// text arrives: as a plain pointer with len bytes for attributes, or as a NUVString for whole
// values. Returns false with the reason in why; a NULL counts as success and still carries its
// type code and, if given, its type id.
bool fromCForm(NUVAnyData* ad, ub2 tc, NUVType* tdo, const sb2* ind, const void* value, ub4 len, bool attrForm,
               Value* out, std::string* why) {
    *out = Value{};
    out->tc = tc;
    if (NUVType* t = tdo ? as<NUVType>(tdo, Kind::Object, kRegType) : nullptr) out->typeId = t->info->id;
    // A missing pointer means NULL except for text in attribute form, where the indicator alone
    // decides. An empty text can therefore be passed as a null pointer with length 0 and is not
    // turned into NULL here.
    out->null = (ind && *ind == -1) || (!value && !(tc == kTcText && attrForm));
    if (out->null) return true;
    switch (tc) {
    case kTcNumber: {
        const auto* n = static_cast<const ub1*>(value);
        // The first byte is the count of bytes that follow, and checking it here bounds the read
        // below. Only those following bytes are kept: a number whose first byte is 3 is stored as
        // 3 bytes, and toCForm puts the count back.
        if (n[0] < 1 || n[0] > sql::kNumberBare) {
            *why = "the number is not valid";
            return false;
        }
        out->bytes.assign(reinterpret_cast<const char*>(n + 1), n[0]);
        return true;
    }
    case kTcText:
        if (attrForm) {
            out->bytes = fromEnvText(ad->env, value, len);
        } else {
            auto* s = as<NUVString>(value, Kind::Object, kRegString);
            if (!s) {
                *why = "the text value is not a string of the object runtime";
                return false;
            }
            out->bytes = fromEnvText(ad->env, s->buf.data(), s->size());
        }
        return true;
    case kTcDate: {
        // Copied into a local first, so the caller's pointer need not be aligned, and validated
        // before it is stored. The stored bytes are the struct itself, which toCForm and valueText
        // copy back out.
        NUVDate d;
        std::memcpy(&d, value, sizeof d);
        if (!sql::dateValid(d)) {
            *why = "the date is not valid";
            return false;
        }
        out->bytes.assign(reinterpret_cast<const char*>(&d), sizeof d);
        return true;
    }
    case kTcRaw: {
        auto* r = as<NUVRaw>(value, Kind::Object, kRegRaw);
        if (!r) {
            *why = "the raw value is not a raw of the object runtime";
            return false;
        }
        out->bytes = r->bytes;
        return true;
    }
    // These kinds are stored as their raw fixed-size bytes. len is not consulted, so the caller's
    // buffer must hold at least fixedLength(tc) bytes.
    case kTcFloat: case kTcDouble: case kTcTimestamp: case kTcIntervalYM: case kTcIntervalDS:
        out->bytes.assign(static_cast<const char*>(value), fixedLength(tc));
        return true;
    case kTcRef: {
        const NUVRef* r = liveRef(value);
        if (!r) {
            *why = "the reference is not a reference of the object runtime";
            return false;
        }
        // A reference object that points nowhere becomes a NULL value even when the indicator says
        // otherwise.
        if (r->key.kind == RefKey::Null) {
            out->null = true;
            return true;
        }
        out->bytes = refEncode(r->key);
        // A type given by the caller's descriptor takes precedence; the type recorded in the
        // reference only fills the gap.
        if (!out->typeId) out->typeId = r->key.typeId;
        return true;
    }
    case kTcClob: case kTcBlob: case kTcBfile:
        return lob::valueFromLocator(ad->svc, value, tc, &out->bytes, why);
    case kTcObject: case kTcCollection: {
        NUVAnyData* el = liveAnyData(value);
        if (!el) {
            *why = "an object value is passed as an any-data";
            return false;
        }
        // The expected type is saved first because the assignment below replaces the whole of
        // *out, including its type id and null flag.
        ub4 want = out->typeId;
        *out = el->value;
        // A subtype is accepted where its supertype is expected, and the value keeps its own, more
        // specific type id. Without a descriptor want is 0 and no check is made.
        if (want && out->typeId != want && !isSubtype(dbOf(ad), out->typeId, want)) {
            *why = "the object is not of the expected type";
            return false;
        }
        return true;
    }
    default:
        *why = std::string("type code ") + std::to_string(tc) + " is not supported";
        return false;
    }
}

// Writes a stored value in the C form asked for by tc, converting from v.tc where that is
// supported. valuearg is the address of the caller's pointer: fixed-size kinds are written to the
// buffer it points to, while text and raw work on the pointer variable itself. Returns false with
// the reason in why.
bool toCForm(NUVAnyData* ad, const Value& v, ub2 tc, sb2* ind, void* valuearg, ub4* len, bool attrForm,
             std::string* why) {
    // Cleared first, so a NULL or a value refused before the length is set reports 0 instead of an
    // old length.
    if (len) *len = 0;
    // A NULL touches only the indicator and the length; the destination keeps its former content,
    // so callers must look at the indicator before using it.
    if (v.null) {
        if (ind) *ind = -1;
        return true;
    }
    if (ind) *ind = 0;
    if (!valuearg) {
        *why = "no destination for the value";
        return false;
    }
    void* dest = *static_cast<void**>(valuearg);
    const auto* b = reinterpret_cast<const ub1*>(v.bytes.data());
    switch (tc) {
    case kTcNumber: {
        ub1 bare[sql::kNumberBare];
        std::size_t n = 0;
        std::string t;
        if (v.tc == kTcNumber) {
            n = v.bytes.size();
            std::memcpy(bare, b, n);
        } else if (v.tc == kTcText) {
            n = sql::numberFromText(v.bytes, bare);
            if (!n) {
                *why = "the text '" + v.bytes + "' is not a number";
                return false;
            }
        } else if (v.tc == kTcFloat || v.tc == kTcDouble) {
            // Goes through the same text that valueText produces, so reading a float as a number
            // and reading it as text give the same decimal value.
            valueText(v, &t);
            n = sql::numberFromText(t, bare);
        } else {
            return noConversion(why, v.tc, tc);
        }
        if (!dest) return noConversion(why, v.tc, tc);
        auto* o = static_cast<ub1*>(dest);
        // Restores the leading count that fromCForm removed: 3 stored bytes are written as the
        // byte 3 followed by those bytes. The length reported is the size of the whole number
        // structure, not the 4 bytes used.
        o[0] = static_cast<ub1>(n);
        std::memcpy(o + 1, bare, n);
        if (len) *len = NUV_NUMBER_SIZE;
        return true;
    }
    case kTcText: {
        std::string t;
        if (!valueText(v, &t)) return noConversion(why, v.tc, tc);
        std::string env = toEnvText(ad->env, t);
        if (attrForm) {
            // The caller gets a pointer into this any-data's own buffer, not a copy. It stays
            // valid only until the next text attribute is read from the same any-data or the
            // any-data is released.
            ad->scratch = env;
            // Two zero bytes end the text even when the environment's characters are two bytes
            // wide. They are not part of the reported length, which is taken from env.
            ad->scratch.append(2, '\0');
            *static_cast<const char**>(valuearg) = ad->scratch.data();
        } else {
            auto** sp = static_cast<NUVString**>(valuearg);
            if (impl::NUVStringAssignText(ad->env, nullptr, reinterpret_cast<const ntext*>(env.data()),
                                          static_cast<ub4>(env.size()), sp) != NUV_SUCCESS) {
                *why = "the string to read into is not valid";
                return false;
            }
        }
        if (len) *len = static_cast<ub4>(env.size());
        return true;
    }
    case kTcDate: {
        NUVDate d{};
        // A text is accepted when it parses as a date; a text that does not parse and every other
        // kind end in the same conversion error.
        if (v.tc == kTcDate) std::memcpy(&d, b, sizeof d);
        else if (v.tc != kTcText || !sql::dateFromText(v.bytes, &d)) return noConversion(why, v.tc, tc);
        if (!dest) return noConversion(why, v.tc, tc);
        std::memcpy(dest, &d, sizeof d);
        if (len) *len = sizeof d;
        return true;
    }
    case kTcRaw: {
        if (v.tc != kTcRaw) return noConversion(why, v.tc, tc);
        auto** rp = static_cast<NUVRaw**>(valuearg);
        if (impl::NUVRawAssignBytes(ad->env, nullptr, b, static_cast<ub4>(v.bytes.size()), rp) != NUV_SUCCESS) {
            *why = "the raw to read into is not valid";
            return false;
        }
        if (len) *len = static_cast<ub4>(v.bytes.size());
        return true;
    }
    case kTcFloat: case kTcDouble: {
        // All sources pass through a double. A stored float read back as a float is unchanged,
        // since every float is exactly representable as a double.
        double d;
        if (v.tc == kTcFloat) {
            float f;
            std::memcpy(&f, b, 4);
            d = f;
        } else if (v.tc == kTcDouble) {
            std::memcpy(&d, b, 8);
        } else if (v.tc == kTcNumber) {
            d = sql::numberToDouble(b, v.bytes.size());
        } else {
            return noConversion(why, v.tc, tc);
        }
        if (!dest) return noConversion(why, v.tc, tc);
        if (tc == kTcFloat) {
            float f = static_cast<float>(d);
            std::memcpy(dest, &f, 4);
        } else {
            std::memcpy(dest, &d, 8);
        }
        if (len) *len = tc == kTcFloat ? 4 : 8;
        return true;
    }
    case kTcTimestamp: case kTcIntervalYM: case kTcIntervalDS:
        // There is no conversion between these kinds, so the codes must match; that also makes
        // fixedLength(tc) the right size for both the stored bytes and the destination.
        if (v.tc != tc || !dest) return noConversion(why, v.tc, tc);
        std::memcpy(dest, b, fixedLength(tc));
        if (len) *len = static_cast<ub4>(fixedLength(tc));
        return true;
    case kTcRef: {
        // The destination must already be a live reference object; its key is overwritten in place
        // and no new reference is created.
        NUVRef* r = liveRef(dest);
        if (v.tc != kTcRef || !r) return noConversion(why, v.tc, tc);
        if (!refDecode(b, v.bytes.size(), &r->key)) {
            *why = "corrupted reference";
            return false;
        }
        // A reference without a session takes that of the any-data, while one that already has a
        // session keeps it.
        if (!r->svc) r->svc = ad->svc;
        if (len) *len = static_cast<ub4>(sizeof(void*));
        return true;
    }
    case kTcClob: case kTcBlob: case kTcBfile:
        // The locator kind must match the stored kind exactly. lobsWritable is passed along so
        // that the resulting locator follows the setting of the any-data it came from.
        if (v.tc != tc) return noConversion(why, v.tc, tc);
        return lob::locatorFromValue(ad->svc, dest, tc, v.bytes, ad->lobsWritable, why);
    default:
        return noConversion(why, v.tc, tc);
    }
}

}  // namespace nuv::obj

namespace nuv::impl {

using namespace nuv::obj;

namespace {

NUVAnyData* checked(NUVSvcCtx* svc, NUVError* err, NUVAnyData* ad) {
    (void)svc;
    // The error handle is tested first because the callers report later failures through it. Null
    // covers both a bad error handle and a dead any-data, and the callers answer both with
    // NUV_INVALID_HANDLE.
    if (!isLive(err, Kind::Handle, NUV_HTYPE_ERROR)) return nullptr;
    return liveAnyData(ad);
}

sword bad(NUVError* err, const std::string& why) { return setError(err, kBadObjectValue, why); }

// The attribute at the cursor of an object value: its type and the
// attribute's declaration; a record (and false) past the last one.
bool currentAttr(NUVAnyData* a, NUVError* err, const char* verb, TypePtr* t, const Attr** at, sword* st) {
    if (a->value.tc != kTcObject) {
        *st = bad(err, std::string("attributes are ") + verb + " an object value");
        return false;
    }
    *t = typeById(dbOf(a), a->value.typeId);
    if (!*t) {
        *st = setError(err, kTypeNotFound, "the object's type no longer exists");
        return false;
    }
    // The cursor counts from 0: with two attributes, cursors 0 and 1 pass and 2 is refused. The
    // building flag only selects the wording of the message.
    if (a->cursor >= (*t)->attrs.size()) {
        *st = bad(err, std::string(a->building ? "too many attributes" : "no more attributes") + ": type " +
                           (*t)->name + " has " + std::to_string((*t)->attrs.size()));
        return false;
    }
    *at = &(*t)->attrs[a->cursor];
    // The attribute pointer leads into the attribute list of *t, so the caller has to keep its
    // TypePtr for as long as it uses the attribute.
    return true;
}

sword wrongKind(NUVError* err, const TypeInfo& t, const Attr& at, ub2 tc) {
    return bad(err, "attribute " + at.name + " of type " + t.name + " is " + typeCodeName(at.tc) + ", not " +
                        typeCodeName(tc));
}

}  // namespace

// Turns one C value into an any-data in a single call. *ad must be either null, which creates a
// new object, or a live any-data, which is reused. The value is built completely before the target
// is touched, so a failed conversion leaves *ad and its content as they were.
sword NUVAnyDataConvert(NUVSvcCtx* svc, NUVError* err, ub2 tc, NUVType* tdo, ub2, sb2* ind, void* value, ub4 len,
                        NUVAnyData** ad) {
    if (!ad || !isLive(err, Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    NUVEnv* env = sessionEnv(svc);
    if (!env) return NUV_INVALID_HANDLE;
    if (*ad && !liveAnyData(*ad)) return NUV_INVALID_HANDLE;
    if (!knownTypeCode(tc)) return setError(err, NUV_ERR_CONVERSION_NOT_SUPPORTED, "type code " + std::to_string(tc) + " cannot be held by an any-data");
    // An unregistered local that only lends fromCForm the environment and session it reads for
    // text, locators and type checks.
    NUVAnyData scratch;
    scratch.env = env;
    scratch.svc = svc;
    Value v;
    std::string why;
    if (!fromCForm(&scratch, tc, tdo, ind, value, len, false, &v, &why)) return bad(err, why);
    // A NULL value may come without its type (a NULL bind of a position
    // bound before); a value needs it.
    if ((tc == kTcObject || tc == kTcCollection) && !v.typeId && !v.null)
        return bad(err, "an object or collection value needs its type");
    // Creation comes after the last check, so no failure path has a new object to release.
    NUVAnyData* target = *ad ? *ad : newAnyData(env, svc);
    target->value = std::move(v);
    // A reused any-data may have been left in the middle of building or reading; after this it
    // reads from its first attribute.
    target->building = false;
    target->cursor = 0;
    target->elemCursor = 0;
    *ad = target;
    return NUV_SUCCESS;
}

// Reads the value as a whole, so text goes into the caller's NUVString and not into the scratch
// buffer. The cursor is neither used nor moved.
sword NUVAnyDataAccess(NUVSvcCtx* svc, NUVError* err, NUVAnyData* ad, ub2 tc, NUVType*, sb2* ind, void* value,
                       ub4* len) {
    NUVAnyData* a = checked(svc, err, ad);
    if (!a) return NUV_INVALID_HANDLE;
    std::string why;
    if (tc == kTcObject || tc == kTcCollection) return setError(err, NUV_ERR_CONVERSION_NOT_SUPPORTED, "objects are read attribute by attribute");
    if (!toCForm(a, a->value, tc, ind, value, len, false, &why)) return setError(err, NUV_ERR_CONVERSION_NOT_SUPPORTED, why);
    return NUV_SUCCESS;
}

// Starts building piece by piece: this call, then NUVAnyDataAttrSet once per attribute in
// declaration order, then NUVAnyDataEndCreate. As in NUVAnyDataConvert, *ad is either null or a
// live any-data to reuse, and it is changed only after all checks have passed.
sword NUVAnyDataBeginCreate(NUVSvcCtx* svc, NUVError* err, ub2 tc, NUVType* tdo, ub2, NUVAnyData** ad) {
    if (!ad || !isLive(err, Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    NUVEnv* env = sessionEnv(svc);
    if (!env) return NUV_INVALID_HANDLE;
    if (*ad && !liveAnyData(*ad)) return NUV_INVALID_HANDLE;
    NUVType* t = tdo ? as<NUVType>(tdo, Kind::Object, kRegType) : nullptr;
    if (tdo && !t) return NUV_INVALID_HANDLE;
    // Attributes are checked against the declared type later on, so an object or collection cannot
    // be started without its descriptor.
    if ((tc == kTcObject || tc == kTcCollection) && !t)
        return setError(err, kTypeNotFound, "an object or collection is built with the descriptor of its type");
    if ((tc == kTcObject || tc == kTcCollection) && t->info->code != tc)
        return setError(err, kBadObjectValue, "type " + t->info->name + " is " +
                                                  (t->info->code == kTcCollection ? "a collection" : "not a collection") +
                                                  (tc == kTcCollection ? "; a collection value needs a collection type"
                                                                       : "; an object value needs an object type"));
    NUVAnyData* target = *ad ? *ad : newAnyData(env, svc);
    target->value = Value{};
    target->value.tc = tc;
    // An object or collection starts as present but empty; a value of another kind has no content
    // yet and starts as NULL.
    target->value.null = tc != kTcObject && tc != kTcCollection;
    target->value.typeId = t ? t->info->id : 0;
    target->building = true;
    target->cursor = 0;
    target->elemCursor = 0;
    *ad = target;
    return NUV_SUCCESS;
}

sword NUVAnyDataEndCreate(NUVSvcCtx* svc, NUVError* err, NUVAnyData* ad) {
    NUVAnyData* a = checked(svc, err, ad);
    if (!a) return NUV_INVALID_HANDLE;
    if (a->value.tc == kTcObject && !a->value.null) {
        TypePtr t = typeById(dbOf(a), a->value.typeId);
        if (!t) return setError(err, kTypeNotFound, "the object's type no longer exists");
        // With three attributes declared and two set, the call fails but the value and cursor stay
        // as they are, so the missing attribute can still be added and the call repeated. A NULL
        // object skips this check.
        if (a->value.items.size() < t->attrs.size())
            return bad(err, "too few attributes for type " + t->name + ": " + std::to_string(a->value.items.size()) +
                                " of " + std::to_string(t->attrs.size()) + " were set");
    }
    // Ends building and returns the cursor to the start, so the next attribute read begins with
    // the first one.
    a->building = false;
    a->cursor = 0;
    a->elemCursor = 0;
    return NUV_SUCCESS;
}

// Sets the attribute at the cursor and moves on to the next. The cursor advances only on success,
// so after an error the same attribute can be set again.
sword NUVAnyDataAttrSet(NUVSvcCtx* svc, NUVError* err, NUVAnyData* ad, ub2 tc, NUVType* tdo, sb2* ind, void* value,
                        ub4 len, ub4) {
    NUVAnyData* a = checked(svc, err, ad);
    if (!a) return NUV_INVALID_HANDLE;
    TypePtr t;
    const Attr* atp = nullptr;
    sword st = NUV_SUCCESS;
    if (!currentAttr(a, err, "set on", &t, &atp, &st)) return st;
    const Attr& at = *atp;
    // Setting makes no conversions: the caller's type code must be the declared one, unlike
    // reading, which allows some.
    if (tc != at.tc) return wrongKind(err, *t, at, tc);
    Value v;
    std::string why;
    if (!fromCForm(a, tc, tdo, ind, value, len, true, &v, &why)) return bad(err, "attribute " + at.name + ": " + why);
    // Without a type of its own, a value takes the declared one. This precedes the subtype check,
    // so an untyped value passes it as the declared type.
    if (!v.typeId) v.typeId = at.typeId;
    if ((tc == kTcObject || tc == kTcCollection) && !v.null && v.typeId != at.typeId &&
        !isSubtype(dbOf(a), v.typeId, at.typeId))
        return bad(err, "attribute " + at.name + " of type " + t->name + " does not take that object type");
    // Setting any attribute makes the object itself present again, for instance after
    // NUVPAnyDataSetNull.
    a->value.null = false;
    // After a rewind the cursor can stand on an attribute that already has a value, which is
    // replaced. With two items, cursor 1 replaces the second and cursor 2 appends a third.
    if (a->cursor < a->value.items.size()) a->value.items[a->cursor] = std::move(v);
    else a->value.items.push_back(std::move(v));
    ++a->cursor;
    return NUV_SUCCESS;
}

// Reads the attribute at the cursor and advances only on success, so a read refused for its type
// can be repeated with another type code.
sword NUVAnyDataAttrGet(NUVSvcCtx* svc, NUVError* err, NUVAnyData* ad, ub2 tc, NUVType*, sb2* ind, void* value,
                        ub4* len, ub4 isany) {
    NUVAnyData* a = checked(svc, err, ad);
    if (!a) return NUV_INVALID_HANDLE;
    TypePtr t;
    const Attr* atp = nullptr;
    sword st = NUV_SUCCESS;
    if (!currentAttr(a, err, "read from", &t, &atp, &st)) return st;
    const Attr& at = *atp;
    // Stands in for the attribute when the object is NULL or holds no item at this position; the
    // caller then sees an ordinary NULL of the declared type.
    Value nullValue;
    nullValue.tc = at.tc;
    nullValue.typeId = at.typeId;
    const Value& v = a->cursor < a->value.items.size() && !a->value.null ? a->value.items[a->cursor] : nullValue;
    std::string why;
    if (tc == kTcObject || tc == kTcCollection) {
        if (at.tc != tc) return wrongKind(err, *t, at, tc);
        // value is the address of the caller's any-data pointer, and that any-data must already
        // exist: it is filled here, not created. isany must be nonzero to confirm that value has
        // this form.
        NUVAnyData* el = value && isany ? liveAnyData(*static_cast<void**>(value)) : nullptr;
        if (!el) return bad(err, "an object attribute is read into an any-data");
        el->value = v;
        // The nested value gets fresh cursors, so its own attributes are read from the first one.
        el->building = false;
        el->cursor = 0;
        el->elemCursor = 0;
        if (ind) *ind = v.null ? -1 : 0;
        if (len) *len = 0;
        ++a->cursor;
        return NUV_SUCCESS;
    }
    // Narrower than what toCForm can do: a text attribute holding 12 is refused as a number here,
    // although NUVAnyDataAccess converts a text value that way. Text can be read from numbers and
    // dates, and numbers and floating-point kinds from one another.
    bool compatible = tc == at.tc || ((tc == kTcText) && (at.tc == kTcNumber || at.tc == kTcDate)) ||
                      (tc == kTcNumber && (at.tc == kTcFloat || at.tc == kTcDouble)) ||
                      ((tc == kTcFloat || tc == kTcDouble) && (at.tc == kTcNumber || at.tc == kTcFloat || at.tc == kTcDouble));
    if (!compatible) return wrongKind(err, *t, at, tc);
    if (!toCForm(a, v, tc, ind, value, len, true, &why)) return bad(err, "attribute " + at.name + ": " + why);
    ++a->cursor;
    return NUV_SUCCESS;
}

sword NUVAnyDataDestroy(NUVSvcCtx*, NUVError*, NUVAnyData* ad) {
    if (!liveAnyData(ad)) return NUV_INVALID_HANDLE;
    // The object was registered by newAnyData, so it is released through the registry and not by a
    // direct delete.
    releaseTree(ad);
    return NUV_SUCCESS;
}

// Either output may be omitted. The descriptor comes back null for kinds without a type, so
// callers should look at the type code first.
sword NUVAnyDataGetType(NUVSvcCtx* svc, NUVError* err, NUVAnyData* ad, ub2* tc, NUVType** tdo) {
    NUVAnyData* a = checked(svc, err, ad);
    if (!a) return NUV_INVALID_HANDLE;
    if (tc) *tc = a->value.tc;
    if (tdo) *tdo = typeOfValue(a, a->value);
    return NUV_SUCCESS;
}

// Reports the flag of the value itself: an object whose attributes are all NULL is still not NULL.
sword NUVAnyDataIsNull(NUVSvcCtx* svc, NUVError* err, NUVAnyData* ad, nuvbool* flag) {
    NUVAnyData* a = checked(svc, err, ad);
    if (!a || !flag) return NUV_INVALID_HANDLE;
    *flag = a->value.null ? 1 : 0;
    return NUV_SUCCESS;
}

// The cursor counts from 0 and the reported number from 1: it is 1 before the first attribute and
// 4 after the last of three.
sword NUVAnyDataGetCurrAttrNum(NUVSvcCtx* svc, NUVError* err, NUVAnyData* ad, ub4* num) {
    NUVAnyData* a = checked(svc, err, ad);
    if (!a || !num) return NUV_INVALID_HANDLE;
    *num = static_cast<ub4>(a->cursor + 1);
    return NUV_SUCCESS;
}

// Drops the content but keeps the type code and type id, so the result is a typed NULL that
// NUVAnyDataAttrSet can fill again from the first attribute.
sword NUVPAnyDataSetNull(NUVSvcCtx* svc, NUVError* err, NUVAnyData* ad, sb2*) {
    NUVAnyData* a = checked(svc, err, ad);
    if (!a) return NUV_INVALID_HANDLE;
    a->value.null = true;
    a->value.items.clear();
    a->value.bytes.clear();
    a->cursor = 0;
    a->elemCursor = 0;
    return NUV_SUCCESS;
}

sword NUVPAnyDataSetInd(NUVAnyData* ad, sb2 ind) {
    NUVAnyData* a = liveAnyData(ad);
    if (!a) return NUV_INVALID_HANDLE;
    // Only -1 has an effect; any other indicator is accepted and does not make a NULL value
    // present.
    if (ind == -1) {
        a->value.null = true;
        a->value.items.clear();
        a->value.bytes.clear();
    }
    return NUV_SUCCESS;
}

sword NUVPAnyDataSetFlag(NUVAnyData* ad, ub1 flag, ub4) {
    NUVAnyData* a = liveAnyData(ad);
    if (!a) return NUV_INVALID_HANDLE;
    // Rewinding moves only the cursors and keeps the content, so the attributes can be read again
    // or replaced. Flags other than the two tested here are accepted without effect.
    if (flag == NUV_ANYDATA_FLAG_REWIND) {
        a->cursor = 0;
        a->elemCursor = 0;
    } else if (flag == NUV_ANYDATA_FLAG_COMPLETE && a->value.tc == kTcCollection) {
        // Lets a collection count as present even when it has no elements, which keeps an empty
        // collection distinct from a NULL one.
        a->value.null = false;
    }
    return NUV_SUCCESS;
}

// Has the same effect as the rewind flag of NUVPAnyDataSetFlag: the cursors return to the start
// and the value is untouched.
sword NUVPAnyDataSetUCIOptMode(NUVAnyData* ad) {
    NUVAnyData* a = liveAnyData(ad);
    if (!a) return NUV_INVALID_HANDLE;
    a->cursor = 0;
    a->elemCursor = 0;
    return NUV_SUCCESS;
}

sword NUVPAnyDataAttrCountSet(NUVSvcCtx*, NUVAnyData*) { return NUV_SUCCESS; }

}  // namespace nuv::impl
