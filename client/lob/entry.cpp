// entry.cpp - the LOB entry points: locators, reads and writes (single and
// piecewise), length, trim, copy, append, load from file, open state,
// options, content type, temporaries, file names, array reads and writes and
// deduplicated regions.
#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "engine/utf.h"
#include "lob/store.h"
#include "session/session_api.h"

#include <nuv/nuvtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace nuv::lob {
namespace {

std::atomic<unsigned> g_regions{0};  // test hook: regions reported per LOB

void freeLocator(void* p) { delete static_cast<NUVLobLocator*>(p); }

// Creates a locator and registers it with its type and the function that frees it, so that
// liveLocator can find it later. A file locator has its kind from the start. The kind of a LOB
// locator is settled by a fetch, an assignment or the first write.
sword makeLocator(NUVEnv* env, void** out, ub4 dtype) {
    auto* l = new (std::nothrow) NUVLobLocator;
    if (!l) return NUV_ERROR;
    l->env = env;
    l->dtype = dtype;
    if (dtype == NUV_DTYPE_FILE) l->kind = kBfile;
    registerObject(l, Kind::Descriptor, dtype, env, env, freeLocator);
    *out = l;
    return NUV_SUCCESS;
}
sword makeLob(NUVEnv* env, void** out) { return makeLocator(env, out, NUV_DTYPE_LOB); }
sword makeFile(NUVEnv* env, void** out) { return makeLocator(env, out, NUV_DTYPE_FILE); }

// A region descriptor (type 81): what the last regions call put in it.
struct Region {
    NUVEnv* env = nullptr;
    NUVLobLocator primary;
    bool hasPrimary = false;
    ub8 primaryOffset = 0, offset = 0, length = 0;
    std::string mime;
    // The number of regions already reported in the series now running; it carries the position
    // from one call of NUVLobGetDeduplicateRegions to the next.
    unsigned served = 0;
};
// The primary took a hold on its temporary through copyLocator, which is given back here.
// hasPrimary is tested first because primary may still contain the values of an earlier region.
void freeRegion(void* p) {
    auto* r = static_cast<Region*>(p);
    if (r->hasPrimary && r->primary.temp) releaseTemp(r->primary.temp);
    delete r;
}
sword makeRegion(NUVEnv* env, void** out) {
    auto* r = new (std::nothrow) Region;
    if (!r) return NUV_ERROR;
    r->env = env;
    registerObject(r, Kind::Descriptor, NUV_DTYPE_LOB_REGION, env, env, freeRegion);
    *out = r;
    return NUV_SUCCESS;
}

}  // namespace

// Accepts either type of locator and gives null for everything else. Entry points that need one
// particular type test dtype afterwards or call as directly.
NUVLobLocator* liveLocator(const void* p) {
    if (auto* l = as<NUVLobLocator>(p, Kind::Descriptor, NUV_DTYPE_LOB)) return l;
    return as<NUVLobLocator>(p, Kind::Descriptor, NUV_DTYPE_FILE);
}

namespace {

// Makes dst denote the same LOB as src while staying the descriptor it was: env and dtype are its
// own. A piecewise read or write under way on src is not inherited, so the copy starts afresh. For
// a temporary both locators then share one content, and the copy takes its own hold.
void copyLocator(NUVLobLocator* dst, const NUVLobLocator& src) {
    if (dst == &src) return;
    NUVEnv* env = dst->env;
    ub4 dtype = dst->dtype;
    *dst = src;
    dst->env = env;
    dst->dtype = dtype;
    dst->piece = 0;
    dst->pieceCarry.clear();
    if (dst->temp) retainTemp(dst->temp);
}

// The one settable attribute turns the locator into an initialised empty LOB; value must point to
// a ub4 holding 0.
sword locatorAttrSet(void* h, void* value, ub4, ub4 attr, NUVError* err) {
    auto* l = static_cast<NUVLobLocator*>(h);
    if (attr != NUV_ATTR_LOBEMPTY) return setError(err, kInvalidAttribute, "attribute " + std::to_string(attr) + " is not valid for a LOB locator");
    if (!value || *static_cast<ub4*>(value) != 0)
        return setError(err, NUV_ERR_INVALID_ARGUMENT, "attribute 45 of a LOB locator takes the value 0 (an empty LOB)");
    // An empty LOB that is stored nowhere yet: binding it into a column
    // makes the column's empty LOB; writing to it makes a temporary.
    NUVEnv* env = l->env;
    ub4 dtype = l->dtype;
    *l = NUVLobLocator{};
    l->env = env;
    l->dtype = dtype;
    l->init = true;
    return NUV_SUCCESS;
}
sword locatorAttrGet(const void*, void*, ub4*, ub4 attr, NUVError* err) {
    return setError(err, kInvalidAttribute, "attribute " + std::to_string(attr) + " is not valid for a LOB locator");
}

sword regionAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* r = static_cast<const Region*>(h);
    switch (attr) {
    case NUV_ATTR_LOBREGION_PRIMARY: {
        // Copies the primary into the locator given as out; size 0 when the
        // region has none.
        if (!r->hasPrimary) {
            // The size is the caller's signal here: 0 for no primary, the size of a pointer when
            // one was copied. out is not touched in the first case, and the call still succeeds.
            if (sizep) *sizep = 0;
            return NUV_SUCCESS;
        }
        auto* dst = liveLocator(out);
        if (!dst) return setError(err, NUV_ERR_INVALID_ARGUMENT, "attribute 442 needs a LOB locator to copy the primary into");
        copyLocator(dst, r->primary);
        if (sizep) *sizep = sizeof(void*);
        return NUV_SUCCESS;
    }
    case NUV_ATTR_LOBREGION_PRIMOFF: return putScalar(out, sizep, r->primaryOffset);
    case NUV_ATTR_LOBREGION_OFFSET: return putScalar(out, sizep, r->offset);
    case NUV_ATTR_LOBREGION_LENGTH: return putScalar(out, sizep, r->length);
    case NUV_ATTR_LOBREGION_MIME:
        if (!out) return setError(err, NUV_ERR_INVALID_ARGUMENT);
        *static_cast<const char**>(out) = r->mime.c_str();
        // The pointer handed out refers to the descriptor's own string. It holds until the next
        // region is written into this descriptor or the descriptor is freed, so a caller who needs
        // it longer must copy it.
        if (sizep) *sizep = static_cast<ub4>(r->mime.size());
        return NUV_SUCCESS;
    default:
        return setError(err, kInvalidAttribute, "attribute " + std::to_string(attr) + " is not valid for a LOB region");
    }
}
sword regionAttrSet(void*, void*, ub4, ub4 attr, NUVError* err) {
    return setError(err, kInvalidAttribute, "attribute " + std::to_string(attr) + " of a LOB region cannot be set");
}

// Its constructor runs during static initialisation, through g_registrar below, so the register
// functions have to work before main begins. Both locator types share the same attribute handlers.
struct Registrar {
    Registrar() {
        registerDescriptorType(NUV_DTYPE_LOB, makeLob);
        registerDescriptorType(NUV_DTYPE_FILE, makeFile);
        registerDescriptorType(NUV_DTYPE_LOB_REGION, makeRegion);
        registerAttrHandlers(NUV_DTYPE_LOB, locatorAttrGet, locatorAttrSet);
        registerAttrHandlers(NUV_DTYPE_FILE, locatorAttrGet, locatorAttrSet);
        registerAttrHandlers(NUV_DTYPE_LOB_REGION, regionAttrGet, regionAttrSet);
    }
} g_registrar;

// ---- opening what a locator denotes -------------------------------------------

// An empty LOB that is stored nowhere: reads see nothing.
class NoContent final : public Content {
public:
    explicit NoContent(ub2 k) { kind = k; }
    bool get(ub4, std::string*) override { return fail(kLobRange, "the LOB is empty"); }
    bool readPart(ub4, ub4, ub4, char*) override { return fail(kLobRange, "the LOB is empty"); }
    // Not reached by way of openLob, which replaces an empty LOB by a temporary before a write.
    bool writePart(ub4, ub4, const char*, ub4) override { return false; }
    bool put(ub4, const char*, std::size_t) override { return false; }
    bool dropFrom(ub4) override { return true; }
    bool saveLength() override { return true; }
};

// State shared by one entry point and the helpers it calls. refuse both stores and returns the
// status, so functions returning sword can return its result, while openLob returns null and
// leaves the status for its caller to pick up.
struct Call {
    NUVSvcCtx* svc;
    NUVError* err;
    Session* session = nullptr;
    sword status = NUV_SUCCESS;
    sword refuse(sb4 code, const std::string& text) { return status = setError(err, code, text); }
};

// The content loc denotes, for reading or (write) changing; null with
// call.status set.  A write to an empty LOB that is stored nowhere makes it
// a temporary of kind fixedKind.
std::unique_ptr<Content> openLob(Call& call, NUVLobLocator* loc, bool write, ub2 fixedKind = 0) {
    // Set before any other test, as readAttrs and writeAttrs rely on call.session once openLob has
    // succeeded.
    call.session = sessionOf(call.svc);
    if (!call.session) {
        call.status = NUV_INVALID_HANDLE;
        return nullptr;
    }
    if (!loc->init) {
        call.refuse(NUV_ERR_LOB_NOT_INITIALISED, "the LOB locator is not initialised: fetch, assign or make it empty first");
        return nullptr;
    }
    sb4 code = 0;
    std::string msg;
    if (loc->dtype == NUV_DTYPE_FILE) {
        if (write) {
            call.refuse(NUV_ERR_LOB_READ_ONLY, "an external file is read-only");
            return nullptr;
        }
        auto c = fileContent(call.session, loc, &code, &msg);
        if (!c) call.refuse(code, msg);
        return c;
    }
    if (loc->temp) {
        Temp* t = findTemp(loc->temp);
        if (!t) {
            call.refuse(NUV_ERR_LOB_NOT_INITIALISED, "the temporary LOB has been freed");
            return nullptr;
        }
        if (t->svc != call.svc) {
            call.refuse(NUV_ERR_INVALID_ARGUMENT, "the temporary LOB belongs to another session");
            return nullptr;
        }
        // A temporary may have been made before its kind was known (kind 0). The first text write
        // settles it, but only while it is empty, because the length of existing content was
        // counted in bytes. This must come before tempContent, so that the content object sees the
        // final kind.
        if (write && t->kind == 0 && fixedKind == kClob && t->len == 0) t->kind = kClob;
        return tempContent(t);
    }
    if (loc->id > 0) {
        if (write && !loc->writable) {
            call.refuse(NUV_ERR_LOB_READ_ONLY, "the LOB is read-only: select its row FOR UPDATE (or take it from RETURNING) to change it");
            return nullptr;
        }
        if (write) {
            // The chunks and the header row of a permanent LOB are ordinary table rows, so a write
            // needs a transaction for them to be committed or rolled back together with the
            // application's own changes.
            int rc = sessionBegin(call.svc);
            if (rc != 0) {
                call.refuse(kSqlError, "cannot begin a transaction for the LOB write");
                return nullptr;
            }
        }
        auto c = permanentContent(call.session, loc->id, &code, &msg);
        if (!c) call.refuse(code, msg);
        return c;
    }
    if (!write) return std::make_unique<NoContent>(loc->kind);
    // The locator's own kind wins over the one the write suggests. With neither known the
    // temporary gets kind 0 and behaves as bytes until a text write settles it.
    Temp* t = newTemp(call.svc, loc->kind ? loc->kind : fixedKind);
    if (!t) {
        call.refuse(kOutOfMemory, "no memory for a temporary LOB");
        return nullptr;
    }
    // The locator now denotes the temporary, so the next piece of a piecewise write, or a later
    // read, finds the same content.
    loc->temp = t->id;
    return tempContent(t);
}

// Whether the caller's text buffers hold UTF-16. An explicit character set decides; 0 means the
// environment's own setting, and any other id is handled as UTF-8.
bool utf16For(NUVSvcCtx* svc, ub2 csid) {
    if (csid == NUV_CSID_UTF16) return true;
    if (csid != 0) return false;
    NUVEnv* env = sessionEnv(svc);
    return env && env->utf16();
}

// The kind a write fixes for an empty LOB: text when the character set or
// form says so.  Form 1 (the database's character set) is text when the
// write is whole: a BLOB's single writes pass form 0, and only piecewise
// writes (streams of either kind) pass form 1 without telling which kind
// they are, so those stay bytes.
ub2 kindForWrite(ub2 csid, ub1 csfrm, ub1 piece) {
    // With csid 0 and form 1, a whole write (piece 0) yields kClob, while the first piece of a
    // stream (piece 1) yields 0 and the new LOB holds bytes.
    const bool text = csid == NUV_CSID_UTF16 || csfrm == 2 || (csfrm == 1 && piece == NUV_ONE_PIECE);
    return text ? kClob : 0;
}

// The name under which a LOB's open state is kept in the session. It is formed from what the
// locator denotes, so two locators of one LOB share it, and the prefix keeps temporary 7 (T7)
// apart from permanent 7 (P7). An empty LOB has no identity of its own, hence the address of its
// locator. copyInto also uses it to detect one LOB on both sides.
std::string openKey(const NUVLobLocator* l) {
    if (l->dtype == NUV_DTYPE_FILE) return "F" + l->dir + "/" + l->file;
    if (l->temp) return "T" + std::to_string(l->temp);
    if (l->id) return "P" + std::to_string(l->id);
    return "E" + std::to_string(reinterpret_cast<std::uintptr_t>(l));
}

// Converts written text (UTF-8, or UTF-16 units) into UTF-8 with its
// character count; a sequence cut at the end of the buffer waits in carry
// when more pieces follow.  False when the text is not valid.
bool takeText(std::string_view in, bool utf16, bool more, std::string* carry, std::string* out, ub8* chars) {
    // The bytes left over from the previous piece go in front of the new ones. carry is copied
    // before it is cleared because it serves as input and output.
    std::string buf = *carry;
    buf.append(in);
    carry->clear();
    if (utf16) {
        // Rounds down to whole units: 5 bytes give n = 4 and the fifth waits in carry. If the last
        // whole unit is a high surrogate and more follows, n drops by another 2, so that the pair
        // is converted in one go.
        std::size_t n = buf.size() & ~std::size_t{1};
        if (n >= 2) {
            char16_t last;
            std::memcpy(&last, buf.data() + n - 2, 2);
            if (more && last >= 0xD800 && last < 0xDC00) n -= 2;
        }
        // In the last piece nothing may be left over, so an odd byte makes the text invalid.
        if (!more && n != buf.size()) return false;
        carry->assign(buf, n, std::string::npos);
        std::u16string u(n / 2, u'\0');
        std::memcpy(u.data(), buf.data(), n);
        for (std::size_t i = 0; i < u.size(); ++i) {
            bool hi = u[i] >= 0xD800 && u[i] < 0xDC00, lo = u[i] >= 0xDC00 && u[i] < 0xE000;
            // A low surrogate reached here has no high one before it, as the increment below skips
            // the second half of a valid pair. A high one must be followed by a low one.
            if (lo || (hi && (i + 1 >= u.size() || u[i + 1] < 0xDC00 || u[i + 1] >= 0xE000))) return false;
            if (hi) ++i;
        }
        *out = utf16ToUtf8(u);
    } else {
        // Finds the last lead byte by stepping back over at most three continuation bytes, the
        // most a UTF-8 sequence can have.
        std::size_t end = buf.size(), k = end;
        while (more && k > 0 && end - k < 3 && (static_cast<unsigned char>(buf[k - 1]) & 0xC0) == 0x80) --k;
        if (more && k > 0) {
            auto c = static_cast<unsigned char>(buf[k - 1]);
            std::size_t l = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
            // The sequence is incomplete if its lead byte at k - 1 announces more bytes than there
            // are. For 61 C3 the lead is C3 with l = 2, and 1 + 2 > 2, so C3 moves to carry and 61
            // is converted. If the next piece starts with A9, the character is whole again.
            if (c >= 0xC0 && k - 1 + l > end) {
                carry->assign(buf, k - 1, std::string::npos);
                buf.resize(k - 1);
            }
        }
        // A cut sequence in the last piece is not carried and fails here, as does bad text
        // anywhere else in the buffer.
        if (!utf8Valid(buf)) return false;
        *out = std::move(buf);
    }
    *chars = utf8Count(*out);
    return true;
}

}  // namespace
}  // namespace nuv::lob

namespace nuv::impl {
using namespace nuv::lob;

// Makes the target denote the source's LOB; content is not copied. If *dstp is null a locator of
// the source's type and environment is made and handed to the caller. Assigning a locator to
// itself succeeds without any change.
sword NUVLobLocatorAssign(NUVSvcCtx* svc, NUVError* err, const NUVLobLocator* src, NUVLobLocator** dstp) {
    auto* s = liveLocator(src);
    if (!s || !dstp || !sessionDb(svc)) return NUV_INVALID_HANDLE;
    if (*dstp == s) return NUV_SUCCESS;
    if (!*dstp) {
        void* made = nullptr;
        if (makeLocator(s->env, &made, s->dtype) != NUV_SUCCESS) return setError(err, kOutOfMemory);
        *dstp = static_cast<NUVLobLocator*>(made);
    }
    auto* d = liveLocator(*dstp);
    if (!d) return NUV_INVALID_HANDLE;
    if (d->dtype != s->dtype)
        return setError(err, NUV_ERR_INVALID_ARGUMENT, "a file locator and a LOB locator cannot be assigned to each other");
    copyLocator(d, *s);
    return NUV_SUCCESS;
}

sword NUVLobLocatorIsInit(NUVEnv*, NUVError*, const NUVLobLocator* loc, nuvbool* flag) {
    auto* l = liveLocator(loc);
    if (!l || !flag) return NUV_INVALID_HANDLE;
    *flag = l->init ? 1 : 0;
    return NUV_SUCCESS;
}

sword NUVLobIsTemporary(NUVEnv*, NUVError*, NUVLobLocator* loc, nuvbool* flag) {
    if (!flag) return NUV_INVALID_HANDLE;
    *flag = 0;
    auto* l = liveLocator(loc);
    // The flag has already been set to 0 at this point, so a caller who ignores the status still
    // reads a defined value. Below, findTemp is asked too, because the temporary may have been
    // freed through another locator.
    if (!l) return NUV_INVALID_HANDLE;
    *flag = (l->temp && findTemp(l->temp)) ? 1 : 0;
    return NUV_SUCCESS;
}

sword NUVLobFreeTemporary(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc, ub4) {
    auto* l = liveLocator(loc);
    if (!l || !sessionDb(svc)) return NUV_INVALID_HANDLE;
    if (!l->temp) return setError(err, NUV_ERR_INVALID_ARGUMENT, "the locator does not hold a temporary LOB");
    // Gives up the temporary and leaves the locator uninitialised. openLob then refuses it until
    // it is fetched into, assigned or made empty again. Clearing piece ends any piecewise
    // operation that was still running on it.
    releaseTemp(l->temp);
    l->temp = 0;
    l->init = false;
    l->piece = 0;
    return NUV_SUCCESS;
}

sword NUVLobIsEqual(NUVEnv*, const NUVLobLocator* a, const NUVLobLocator* b, nuvbool* flag) {
    auto* x = liveLocator(a);
    auto* y = liveLocator(b);
    if (!x || !y || !flag) return NUV_INVALID_HANDLE;
    // Equality is about the LOB denoted and not the content. Files compare by directory and name,
    // temporaries and permanent LOBs by id. Two empty LOBs that are stored nowhere are unequal, as
    // the last case demands an id above 0; that holds even for one locator compared with itself.
    bool eq = false;
    if (x->init && y->init && x->dtype == y->dtype) {
        if (x->dtype == NUV_DTYPE_FILE) eq = x->dir == y->dir && x->file == y->file;
        else if (x->temp || y->temp) eq = x->temp == y->temp;
        else eq = x->id > 0 && x->id == y->id;
    }
    *flag = eq ? 1 : 0;
    return NUV_SUCCESS;
}

sword NUVLobCharSetId(NUVEnv*, NUVError* err, const NUVLobLocator* loc, ub2* csid) {
    auto* l = liveLocator(loc);
    if (!l || !csid) return NUV_INVALID_HANDLE;
    if (!l->init) return setError(err, NUV_ERR_LOB_NOT_INITIALISED, "the LOB locator is not initialised");
    // Character LOBs keep UTF-8; binary ones have no character set.
    *csid = l->dtype == NUV_DTYPE_FILE || l->kind == kBlob ? 0 : NUV_CSID_UTF8;
    return NUV_SUCCESS;
}

// The length is in the LOB's own units, characters for a CLOB and bytes otherwise. An empty LOB
// that is stored nowhere opens as NoContent and needs no temporary for this.
sword NUVLobGetLength(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc, ub4* len) {
    auto* l = liveLocator(loc);
    if (!l || !len) return NUV_INVALID_HANDLE;
    Call call{svc, err};
    auto c = openLob(call, l, false);
    if (!c) return call.status;
    *len = static_cast<ub4>(c->len);
    return NUV_SUCCESS;
}

sword NUVLobGetChunkSize(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc, ub4* size) {
    auto* l = liveLocator(loc);
    if (!l || !size) return NUV_INVALID_HANDLE;
    Call call{svc, err};
    auto c = openLob(call, l, false);
    if (!c) return call.status;
    *size = c->chunkUnits();
    return NUV_SUCCESS;
}

// Reads in one call or piecewise. The position of a piecewise read lives in the locator:
// NUV_NEED_DATA means that piece is 1 and the next call goes on from piecePos. Errors met while
// reading or with the buffer reset piece, so the following call starts anew.
sword NUVLobRead(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc, ub4* amtp, ub4 offset, void* buf, ub4 bufl,
                 void*, void*, ub2 csid, ub1 csfrm) {
    auto* l = liveLocator(loc);
    if (!l || !amtp) return NUV_INVALID_HANDLE;
    Call call{svc, err};
    auto c = openLob(call, l, false);
    if (!c) return call.status;
    bool utf16 = c->chars() && utf16For(svc, csid);
    (void)csfrm;
    ub8 from, total;
    // While a piecewise read is under way, offset and *amtp of the call are ignored; what matters
    // is the position and the remainder kept in the locator.
    const bool continuing = l->piece == 1;
    const ub4 asked = *amtp;
    if (continuing) {
        from = l->piecePos;
        total = l->pieceLeft;
    } else {
        if (offset == 0) return call.refuse(kLobRange, "LOB offsets start at 1");
        // An offset one past the end is allowed and reads nothing, so an empty LOB can be read
        // from offset 1 without an error.
        if (offset > c->len + 1)
            return call.refuse(kLobRange, "the offset " + std::to_string(offset) + " is past the end of the LOB (length " +
                                              std::to_string(c->len) + ")");
        from = offset - 1;
        // With length 10, offset 8 and amount 5, from is 7 and total is min(5, 3) = 3. An amount
        // of 0 asks for all that is left.
        total = *amtp == 0 ? c->len - from : std::min<ub8>(*amtp, c->len - from);
    }
    if (!buf && bufl > 0) return call.refuse(NUV_ERR_INVALID_ARGUMENT, "no buffer to read into");
    if (utf16 && (bufl & 1u)) {
        // The piecewise state is dropped along with the refusal, so the caller has to begin again
        // with a valid offset.
        l->piece = 0;
        return call.refuse(NUV_ERR_INVALID_ARGUMENT, "a UTF-16 buffer needs an even number of bytes");
    }
    std::string out;
    ub8 got = 0;
    if (!c->chars()) {
        // Bytes need no conversion and go straight into the caller's buffer, limited by the amount
        // wanted and the size of the buffer.
        got = std::min<ub8>(total, bufl);
        if (!c->readBytes(from, got, static_cast<char*>(buf))) {
            l->piece = 0;
            return call.refuse(c->code_, c->msg_);
        }
        out.resize(0);
    } else {
        // For text two limits apply at once: total counts characters and bufl counts bytes in the
        // caller's encoding. got returns how many whole characters fitted.
        if (!c->read(from, total, bufl, utf16, &out, &got)) {
            l->piece = 0;
            return call.refuse(c->code_, c->msg_);
        }
        // Not one character fitted. Leaving piece at 1 would let the caller repeat the call
        // forever without progress.
        if (got == 0 && total > 0) {
            l->piece = 0;
            // A single read says the buffer does not hold what was asked; a
            // piecewise read could never go on.
            if (!continuing && asked != 0) {
                *amtp = 0;
                return setInfo(err, kPiece, "the buffer does not hold the characters asked for", NUV_NEED_DATA);
            }
            return call.refuse(NUV_ERR_INVALID_ARGUMENT, "the buffer cannot hold one character of the CLOB");
        }
        std::memcpy(buf, out.data(), out.size());
    }
    // A read that gives all it was asked for in one call counts characters;
    // each piece of a piecewise read counts the bytes it put in the buffer,
    // which is what a stream needs to know of its buffer.
    bool single = !continuing && asked != 0 && got >= total;
    *amtp = static_cast<ub4>(c->chars() && !single ? out.size() : got);
    // Asked for 100 ASCII characters with a 40-byte buffer, the first call gives 40 and stores
    // piecePos = from + 40 and pieceLeft = 60. The second gives 40 more, and the third the last 20
    // with NUV_SUCCESS.
    if (got < total) {
        l->piece = 1;
        l->piecePos = from + got;
        l->pieceLeft = total - got;
        return NUV_NEED_DATA;
    }
    l->piece = 0;
    return NUV_SUCCESS;
}

// Writes whole (piece 0) or in pieces: 1 first, 2 next, 3 last. Between pieces the locator keeps
// the position and the bytes of a character that was cut at the end of a buffer. On success *amtp
// is set to the units this call wrote, characters for a CLOB and bytes otherwise.
sword NUVLobWrite(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc, ub4* amtp, ub4 offset, void* buf, ub4 bufl,
                  ub1 piece, void*, void*, ub2 csid, ub1 csfrm) {
    auto* l = liveLocator(loc);
    if (!l || !amtp) return NUV_INVALID_HANDLE;
    if (piece > 3) return setError(err, NUV_ERR_INVALID_ARGUMENT, "piece must be 0, 1, 2 or 3");
    if (!buf && bufl > 0) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no buffer to write from");
    // State 2 in the locator marks a piecewise write, as 1 marks a read, so an unfinished read
    // cannot be continued by a write. A first piece sent in the middle of a series starts over at
    // its own offset.
    bool continuing = l->piece == 2 && (piece == 2 || piece == 3);
    if (piece == 2 && !continuing) return setError(err, NUV_ERR_INVALID_ARGUMENT, "a next piece needs a first piece before it");
    if (!continuing && offset == 0) return setError(err, kLobRange, "LOB offsets start at 1");
    Call call{svc, err};
    // Each piece opens the LOB anew. If the first piece turned an empty LOB into a temporary, the
    // later ones find it through the locator.
    auto c = openLob(call, l, true, kindForWrite(csid, csfrm, piece));
    if (!c) {
        l->piece = 0;
        return call.status;
    }
    bool more = piece == 1 || piece == 2;
    ub8 from = continuing ? l->piecePos : offset - 1;
    std::string_view in(static_cast<const char*>(buf), bufl);
    std::string text;
    ub8 units = 0;
    if (c->chars()) {
        // Works on a copy, so the locator's own carry changes only after the text has proved
        // valid.
        std::string carry = continuing ? l->pieceCarry : std::string();
        if (!takeText(in, utf16For(svc, csid), more, &carry, &text, &units)) {
            l->piece = 0;
            return call.refuse(NUV_ERR_INVALID_ARGUMENT, "the text written is not valid in its character set");
        }
        // Only a whole write heeds the amount; pieces are written in full. The amount counts
        // characters here: for an a, a two-byte letter and a b with amount 2, utf8Advance gives 3
        // and the text is cut to 3 bytes.
        if (piece == 0 && *amtp > 0 && *amtp < units) {
            text.resize(utf8Advance(text, 0, *amtp));
            units = *amtp;
        }
        l->pieceCarry = carry;
    } else {
        std::size_t n = piece == 0 && *amtp > 0 ? std::min<std::size_t>(*amtp, bufl) : bufl;
        in = in.substr(0, n);
        units = n;
    }
    // Bytes go to the chunks straight from the caller's buffer.
    std::string_view data = c->chars() ? std::string_view(text) : in;
    // Tested before any chunk changes. Lengths and amounts pass through the interface as ub4, so a
    // longer LOB could not be described to the caller.
    if (from + units > kMaxUnits) {
        l->piece = 0;
        return call.refuse(kLobRange, "the write would make the LOB larger than 4 GiB - 1");
    }
    if (!c->write(from, data, units)) {
        l->piece = 0;
        return call.refuse(c->code_, c->msg_);
    }
    *amtp = static_cast<ub4>(units);
    if (more) {
        l->piece = 2;
        // Advances by the units written. Bytes waiting in pieceCarry are not among them; they
        // count with the piece that completes their character.
        l->piecePos = from + units;
        return NUV_NEED_DATA;
    }
    l->piece = 0;
    l->pieceCarry.clear();
    return NUV_SUCCESS;
}

// Opened for writing, so a permanent LOB needs a writable locator and a transaction, while an
// empty LOB that is stored nowhere becomes a temporary first.
sword NUVLobTrim(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc, ub4 newlen) {
    auto* l = liveLocator(loc);
    if (!l) return NUV_INVALID_HANDLE;
    Call call{svc, err};
    auto c = openLob(call, l, true);
    if (!c) return call.status;
    if (!c->trim(newlen)) return call.refuse(c->code_, c->msg_);
    return NUV_SUCCESS;
}

namespace {
// Shared by append, copy and load from file. Offsets arrive starting at 1, and amount is clipped
// to what the source holds after srcoff.
sword copyInto(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* dst, NUVLobLocator* src, ub8 amount, ub8 dstoff,
               ub8 srcoff, bool wholeAppend) {
    Call call{svc, err};
    // The source is opened first because its kind decides the kind of a destination that is still
    // empty and undecided: a CLOB source makes it a CLOB.
    auto s = openLob(call, src, false);
    if (!s) return call.status;
    auto d = openLob(call, dst, true, s->chars() ? kClob : 0);
    if (!d) return call.status;
    // An append can work out its numbers only once both lengths are known. Since amount is fixed
    // before copying starts, appending a LOB to itself ends after one round: abc becomes abcabc.
    if (wholeAppend) {
        srcoff = 1;
        dstoff = d->len + 1;
        amount = s->len;
    }
    if (dstoff == 0 || srcoff == 0) return call.refuse(kLobRange, "LOB offsets start at 1");
    if (srcoff > s->len + 1) return call.refuse(kLobRange, "the source offset is past the end of the source");
    // A source of 10 units with srcoff 8 and amount 5 yields min(5, 10 - 7) = 3. With srcoff one
    // past the end n is 0 and nothing is copied.
    ub8 n = std::min<ub8>(amount, s->len - (srcoff - 1));
    if (dstoff - 1 + n > kMaxUnits) return call.refuse(kLobRange, "the copy would make the LOB larger than 4 GiB - 1");
    // One LOB on both sides: the same content object, so that an
    // overlapping copy sees its own writes in order.
    bool same = openKey(dst) == openKey(src) && dst->dtype == src->dtype;
    if (!copyUnits(d.get(), dstoff - 1, same ? d.get() : s.get(), srcoff - 1, n)) return call.refuse(d->code_, d->msg_);
    return NUV_SUCCESS;
}
}  // namespace

sword NUVLobAppend(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* dst, NUVLobLocator* src) {
    auto* d = liveLocator(dst);
    auto* s = liveLocator(src);
    if (!d || !s || d->dtype != NUV_DTYPE_LOB) return NUV_INVALID_HANDLE;
    return copyInto(svc, err, d, s, 0, 0, 0, true);
}

sword NUVLobCopy(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* dst, NUVLobLocator* src, ub4 amount, ub4 dstoff,
                 ub4 srcoff) {
    auto* d = liveLocator(dst);
    auto* s = liveLocator(src);
    // The destination must be a LOB locator, whereas the source may be of either type.
    // NUVLobLoadFromFile differs in insisting on a file.
    if (!d || !s || d->dtype != NUV_DTYPE_LOB) return NUV_INVALID_HANDLE;
    return copyInto(svc, err, d, s, amount, dstoff, srcoff, false);
}

sword NUVLobLoadFromFile(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* dst, NUVLobLocator* src, ub4 amount,
                         ub4 dstoff, ub4 srcoff) {
    auto* d = liveLocator(dst);
    auto* s = liveLocator(src);
    if (!d || !s || d->dtype != NUV_DTYPE_LOB || s->dtype != NUV_DTYPE_FILE) return NUV_INVALID_HANDLE;
    return copyInto(svc, err, d, s, amount, dstoff, srcoff, false);
}

sword NUVLobOpen(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc, ub1 mode) {
    auto* l = liveLocator(loc);
    if (!l) return NUV_INVALID_HANDLE;
    if (mode != NUV_LOB_READONLY && mode != NUV_LOB_READWRITE) return setError(err, NUV_ERR_INVALID_ARGUMENT, "the open mode is 1 (read-only) or 2 (read-write)");
    Call call{svc, err};
    // Opened for reading just to find out whether the locator denotes something usable. The
    // content object is not kept; what remains is the entry in the session's table.
    auto c = openLob(call, l, false);
    if (!c) return call.status;
    if (mode == NUV_LOB_READWRITE && (l->dtype == NUV_DTYPE_FILE || (l->id > 0 && !l->writable)))
        return call.refuse(NUV_ERR_LOB_READ_ONLY, "the LOB is read-only and cannot be opened for writing");
    // emplace does not replace an existing entry, so a second open fails whatever its mode, also
    // through another locator of the same LOB. The entry is bookkeeping for open, close and
    // is-open: openLob does not ask for it, so reads and writes work without it.
    if (!call.session->open.emplace(openKey(l), mode).second) return call.refuse(kLobOpenState, "the LOB is already open");
    return NUV_SUCCESS;
}

sword NUVLobClose(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc) {
    auto* l = liveLocator(loc);
    if (!l) return NUV_INVALID_HANDLE;
    Session* s = sessionOf(svc);
    if (!s) return NUV_INVALID_HANDLE;
    // Removes the entry by the LOB's key, so any locator that denotes the same LOB can close it.
    if (s->open.erase(openKey(l)) == 0) return setError(err, kLobOpenState, "the LOB is not open");
    return NUV_SUCCESS;
}

sword NUVLobIsOpen(NUVSvcCtx* svc, NUVError*, NUVLobLocator* loc, nuvbool* flag) {
    auto* l = liveLocator(loc);
    Session* s = sessionOf(svc);
    if (!l || !s || !flag) return NUV_INVALID_HANDLE;
    *flag = s->open.count(openKey(l)) ? 1 : 0;
    return NUV_SUCCESS;
}

namespace {
// Options and content type: kept in the temporary, or in the LOB's header
// row.
struct Attrs {
    ub4 options = 0;
    std::string ctype;
};
// Fills a from wherever the LOB keeps its attributes. An empty LOB that is stored nowhere has none
// yet, and a keeps its defaults: options 0 and no content type.
sword readAttrs(Call& call, NUVLobLocator* l, Attrs* a) {
    auto c = openLob(call, l, false);
    if (!c) return call.status;
    if (l->dtype == NUV_DTYPE_FILE) return call.refuse(NUV_ERR_INVALID_ARGUMENT, "an external file has no options or content type");
    if (Temp* t = l->temp ? findTemp(l->temp) : nullptr) {
        a->options = t->options;
        a->ctype = t->ctype;
    } else if (l->id > 0) {
        std::string msg;
        sqlite3_stmt* st = call.session->stmt("SELECT options, ctype FROM nuv_lob WHERE id = ?1", &msg);
        if (!st) return call.refuse(kSqlError, msg);
        sqlite3_bind_int64(st, 1, l->id);
        if (sqlite3_step(st) == SQLITE_ROW) {
            a->options = static_cast<ub4>(sqlite3_column_int64(st, 0));
            // A NULL content type comes back as a null pointer with 0 bytes and must become an
            // empty string, since assign may not be given a null pointer without care.
            a->ctype.assign(static_cast<const char*>(sqlite3_column_blob(st, 1)) ? static_cast<const char*>(sqlite3_column_blob(st, 1)) : "",
                            static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
        }
        // The statement belongs to the session, which hands it out again for the same SQL, so it
        // is reset and not finalised. Without the reset it would stay active and hold its read
        // open.
        sqlite3_reset(st);
    }
    return NUV_SUCCESS;
}
sword writeAttrs(Call& call, NUVLobLocator* l, const Attrs& a) {
    // Opening for writing may have just turned an empty LOB into a temporary, so l->temp is looked
    // at only afterwards. Once past that branch the LOB is a permanent one with a header row.
    auto c = openLob(call, l, true);
    if (!c) return call.status;
    if (Temp* t = l->temp ? findTemp(l->temp) : nullptr) {
        t->options = a.options;
        t->ctype = a.ctype;
        return NUV_SUCCESS;
    }
    std::string msg;
    sqlite3_stmt* st = call.session->stmt("UPDATE nuv_lob SET options = ?2, ctype = ?3 WHERE id = ?1", &msg);
    if (!st) return call.refuse(kSqlError, msg);
    sqlite3_bind_int64(st, 1, l->id);
    sqlite3_bind_int64(st, 2, a.options);
    sqlite3_bind_blob(st, 3, a.ctype.data(), static_cast<int>(a.ctype.size()), SQLITE_STATIC);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return call.refuse(kSqlError, sqlite3_errmsg(call.session->db));
    return NUV_SUCCESS;
}
// Takes exactly one option at a time. The values 1, 2 and 4 are separate bits of the stored
// options, and a combination such as 3 is refused.
bool knownOption(ub4 type) {
    return type == NUV_LOB_OPT_COMPRESS || type == NUV_LOB_OPT_ENCRYPT || type == NUV_LOB_OPT_DEDUPLICATE;
}
}  // namespace

sword NUVLobGetOptions(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc, ub4 type, void* value, ub4* len, ub4) {
    auto* l = liveLocator(loc);
    if (!l || !value || !len) return NUV_INVALID_HANDLE;
    if (!knownOption(type)) return setError(err, NUV_ERR_INVALID_ARGUMENT, "LOB option types are 1, 2 and 4");
    if (*len < 4) return setError(err, NUV_ERR_INVALID_ARGUMENT, "an option value needs 4 bytes");
    Call call{svc, err};
    Attrs a;
    if (readAttrs(call, l, &a) != NUV_SUCCESS) return call.status;
    ub4 v = (a.options & type) ? 1 : 0;
    // Copied byte by byte because value is an untyped pointer that need not be aligned for a ub4.
    std::memcpy(value, &v, 4);
    *len = 4;
    return NUV_SUCCESS;
}

sword NUVLobSetOptions(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc, ub4 type, void* value, ub4 len, ub4) {
    auto* l = liveLocator(loc);
    if (!l || !value) return NUV_INVALID_HANDLE;
    if (!knownOption(type)) return setError(err, NUV_ERR_INVALID_ARGUMENT, "LOB option types are 1, 2 and 4");
    ub4 v = 0;
    if (len != 4) return setError(err, NUV_ERR_INVALID_ARGUMENT, "an option value has 4 bytes");
    std::memcpy(&v, value, 4);
    if (v > 1) return setError(err, NUV_ERR_INVALID_ARGUMENT, "LOB option values are 0 (off) and 1 (on)");
    Call call{svc, err};
    Attrs a;
    // The present attributes are read first because writeAttrs stores both fields; otherwise
    // setting an option would wipe the content type.
    if (readAttrs(call, l, &a) != NUV_SUCCESS) return call.status;
    // Changes just the bit of this option. With options 5, switching type 4 off gives 5 & ~4 = 1,
    // and switching type 2 on gives 7.
    a.options = v ? (a.options | type) : (a.options & ~type);
    return writeAttrs(call, l, a);
}

sword NUVLobGetContentType(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc, void* buf, ub4* len, ub4) {
    auto* l = liveLocator(loc);
    if (!l || !len) return NUV_INVALID_HANDLE;
    Call call{svc, err};
    Attrs a;
    if (readAttrs(call, l, &a) != NUV_SUCCESS) return call.status;
    // *len is the room in the buffer on entry and the size of the content type on return. If the
    // room is too small, nothing is copied and *len stays as it was. An empty content type needs
    // no buffer at all.
    if (a.ctype.size() > *len || (!buf && !a.ctype.empty()))
        return call.refuse(NUV_ERR_INVALID_ARGUMENT, "the buffer is too small for the content type");
    if (!a.ctype.empty()) std::memcpy(buf, a.ctype.data(), a.ctype.size());
    *len = static_cast<ub4>(a.ctype.size());
    return NUV_SUCCESS;
}

sword NUVLobSetContentType(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc, const void* buf, ub4 len, ub4) {
    auto* l = liveLocator(loc);
    if (!l || (!buf && len > 0)) return NUV_INVALID_HANDLE;
    if (len > 128) return setError(err, NUV_ERR_INVALID_ARGUMENT, "a content type has at most 128 bytes");
    Call call{svc, err};
    Attrs a;
    // Reads the options so that writing the new content type leaves them as they are. A length of
    // 0 clears the content type.
    if (readAttrs(call, l, &a) != NUV_SUCCESS) return call.status;
    a.ctype.assign(static_cast<const char*>(buf) ? static_cast<const char*>(buf) : "", len);
    return writeAttrs(call, l, a);
}

sword NUVLobFileSetName(NUVEnv* env, NUVError* err, NUVLobLocator** locp, const ntext* dir, ub2 dirlen,
                        const ntext* file, ub2 filelen) {
    if (!locp) return NUV_INVALID_HANDLE;
    auto* e = as<NUVEnv>(env, Kind::Handle, NUV_HTYPE_ENV);
    if (!e) return NUV_INVALID_HANDLE;
    // A null *locp asks for a new file locator. It stays with the caller even if the names are
    // refused below; it is then merely uninitialised.
    if (!*locp) {
        void* made = nullptr;
        if (makeLocator(e, &made, NUV_DTYPE_FILE) != NUV_SUCCESS) return setError(err, kOutOfMemory);
        *locp = static_cast<NUVLobLocator*>(made);
    }
    auto* l = as<NUVLobLocator>(*locp, Kind::Descriptor, NUV_DTYPE_FILE);
    if (!l) return NUV_INVALID_HANDLE;
    if ((!dir && dirlen) || (!file && filelen)) return NUV_INVALID_HANDLE;
    // The names are converted first, and the limits below apply to the converted bytes. All checks
    // come before the locator is changed, so a refused name leaves an existing locator with its
    // former file.
    std::string d = fromEnvText(e, dir, dirlen), f = fromEnvText(e, file, filelen);
    if (d.empty() || f.empty()) return setError(err, NUV_ERR_INVALID_ARGUMENT, "a file needs a directory alias and a file name");
    if (d.size() > 30) return setError(err, NUV_ERR_INVALID_ARGUMENT, "a directory alias has at most 30 bytes");
    if (d.find('\0') != std::string::npos || f.find('\0') != std::string::npos)
        return setError(err, NUV_ERR_INVALID_ARGUMENT, "a directory alias or file name cannot hold a zero byte");
    *l = NUVLobLocator{};
    l->env = e;
    l->dtype = NUV_DTYPE_FILE;
    l->kind = kBfile;
    l->init = true;
    l->dir = std::move(d);
    l->file = std::move(f);
    return NUV_SUCCESS;
}

sword NUVLobFileGetName(NUVEnv* env, NUVError* err, const NUVLobLocator* loc, ntext* dir, ub2* dirlen, ntext* file,
                        ub2* filelen) {
    auto* l = as<NUVLobLocator>(loc, Kind::Descriptor, NUV_DTYPE_FILE);
    if (!l) return NUV_INVALID_HANDLE;
    if (!l->init) return setError(err, NUV_ERR_LOB_NOT_INITIALISED, "the file locator names no file");
    auto* e = as<NUVEnv>(env, Kind::Handle, NUV_HTYPE_ENV);
    // Hands one name out in the environment's encoding. *lenp is a size in bytes, room on entry
    // and length on return; a null lenp means that the caller does not want this name. The
    // directory is given first, so it may already be filled in when the file name turns out not to
    // fit.
    auto give = [&](const std::string& name, ntext* out, ub2* lenp) -> bool {
        if (!lenp) return true;
        std::string t = toEnvText(e ? e : l->env, name);
        if (t.size() > *lenp || (!out && !t.empty())) return false;
        if (!t.empty()) std::memcpy(out, t.data(), t.size());
        *lenp = static_cast<ub2>(t.size());
        return true;
    };
    if (!give(l->dir, dir, dirlen)) return setError(err, NUV_ERR_INVALID_ARGUMENT, "the buffer is too small for the directory alias");
    if (!give(l->file, file, filelen)) return setError(err, NUV_ERR_INVALID_ARGUMENT, "the buffer is too small for the file name");
    return NUV_SUCCESS;
}

sword NUVLobFileExists(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc, nuvbool* flag) {
    auto* l = as<NUVLobLocator>(loc, Kind::Descriptor, NUV_DTYPE_FILE);
    if (!l || !flag) return NUV_INVALID_HANDLE;
    Session* s = sessionOf(svc);
    if (!s) return NUV_INVALID_HANDLE;
    if (!l->init) return setError(err, NUV_ERR_LOB_NOT_INITIALISED, "the file locator names no file");
    bool exists = false;
    sb4 code = 0;
    std::string msg;
    if (!fileExists(s, l, &exists, &code, &msg)) return setError(err, code, msg);
    *flag = exists ? 1 : 0;
    return NUV_SUCCESS;
}

namespace {
// Carries out an array read or write as a series of single calls, element by element. It stops at
// the first failure, and the elements before it remain done, with their amounts updated.
sword arrayCall(bool write, NUVSvcCtx* svc, NUVError* err, ub4* count, NUVLobLocator** locs, ub8* byteamts,
                ub8* charamts, ub8* offsets, void** bufs, ub8* buflens, ub2 csid, ub1 csfrm) {
    if (!count || !sessionDb(svc)) return NUV_INVALID_HANDLE;
    ub4 n = *count;
    if (n == 0) return NUV_SUCCESS;
    if (!locs || !byteamts || !offsets || !bufs || !buflens) return NUV_INVALID_HANDLE;
    for (ub4 i = 0; i < n; ++i) {
        auto* l = locs[i] ? liveLocator(locs[i]) : nullptr;
        if (!locs[i]) {
            // A null locator stands for a row without a LOB: its amounts become 0 and the rest of
            // the array is still processed.
            byteamts[i] = 0;
            if (charamts) charamts[i] = 0;
            continue;
        }
        if (!l) return NUV_INVALID_HANDLE;
        // The amount in characters takes precedence if it is given and not 0; otherwise the byte
        // amount is used.
        ub8 want = (charamts && charamts[i]) ? charamts[i] : byteamts[i];
        // Must come before the casts to ub4 below, which would silently cut a larger value down to
        // its low 32 bits.
        if (want > kMaxUnits || offsets[i] > kMaxUnits || buflens[i] > kMaxUnits)
            return setError(err, kLobRange, "element " + std::to_string(i) + ": an amount or offset is past 4 GiB - 1");
        // Each element is one single read or write: an amount of 0 asks for
        // everything (all of the LOB from the offset, all of the buffer).
        ub4 amt = static_cast<ub4>(want ? want : write ? 0 : kMaxUnits);
        sword st = write ? nuv::impl::NUVLobWrite(svc, err, l, &amt, static_cast<ub4>(offsets[i]), bufs[i],
                                       static_cast<ub4>(buflens[i]), 0, nullptr, nullptr, csid, csfrm)
                         : nuv::impl::NUVLobRead(svc, err, l, &amt, static_cast<ub4>(offsets[i]), bufs[i],
                                      static_cast<ub4>(buflens[i]), nullptr, nullptr, csid, csfrm);
        if (st == NUV_NEED_DATA) {
            // The single read left the locator in the middle of a piecewise read. Since this call
            // gives up on the element, that state has to go, or the next read on the locator would
            // continue there.
            l->piece = 0;
            return setError(err, NUV_ERR_INVALID_ARGUMENT,
                            "element " + std::to_string(i) + ": the buffer does not hold the amount asked for");
        }
        if (st != NUV_SUCCESS) return st;
        bool chars = l->dtype == NUV_DTYPE_LOB && charamts;
        if (chars) {
            charamts[i] = amt;
            // The bytes moved: what the characters took in the buffer.
            if (!write) {
                std::string_view got(static_cast<const char*>(bufs[i]), static_cast<std::size_t>(buflens[i]));
                bool u16 = utf16For(svc, csid);
                // Walks over amt characters in the buffer to find how many bytes they take: an a
                // followed by a two-byte letter is 2 characters and 3 bytes.
                byteamts[i] = u16 ? 0 : utf8Advance(got, 0, amt);
                if (u16) {
                    const char16_t* p = static_cast<const char16_t*>(bufs[i]);
                    std::size_t k = 0;
                    // A high surrogate starts a pair, so the character takes two units. One plain
                    // character and one pair make k = 3 units, which is 6 bytes.
                    for (ub4 c = 0; c < amt; ++c) k += (p[k] >= 0xD800 && p[k] < 0xDC00) ? 2 : 1;
                    byteamts[i] = k * 2;
                }
            }
        } else {
            byteamts[i] = amt;
        }
    }
    return NUV_SUCCESS;
}
}  // namespace

sword NUVLobArrayRead(NUVSvcCtx* svc, NUVError* err, ub4* count, NUVLobLocator** locs, ub8* byteamts,
                      ub8* charamts, ub8* offsets, void** bufs, ub8* buflens, ub1, void*, void*, ub2 csid,
                      ub1 csfrm) {
    return arrayCall(false, svc, err, count, locs, byteamts, charamts, offsets, bufs, buflens, csid, csfrm);
}

sword NUVLobArrayWrite(NUVSvcCtx* svc, NUVError* err, ub4* count, NUVLobLocator** locs, ub8* byteamts,
                       ub8* charamts, ub8* offsets, void** bufs, ub8* buflens, ub1, void*, void*, ub2 csid,
                       ub1 csfrm) {
    return arrayCall(true, svc, err, count, locs, byteamts, charamts, offsets, bufs, buflens, csid, csfrm);
}

// Reports one region per call and returns NUV_NEED_DATA until the last. The count so far is kept
// in the region descriptor, so a series has to go on with the same one.
sword NUVLobGetDeduplicateRegions(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc, void* regions, ub4* count,
                                  ub1, void*, void*) {
    auto* l = liveLocator(loc);
    auto* r = as<Region>(regions, Kind::Descriptor, NUV_DTYPE_LOB_REGION);
    if (!l || !r || !count) return NUV_INVALID_HANDLE;
    Call call{svc, err};
    auto c = openLob(call, l, false);
    if (!c) return call.status;
    // The engine stores no LOB twice: no region, unless the test hook asks
    // for some, which then share this LOB as their primary.
    unsigned want = g_regions.load();
    // Besides the ordinary case without regions, this ends a series whose target was lowered while
    // it was running. Resetting served lets the next call begin a new one.
    if (want == 0 || r->served >= want) {
        *count = 0;
        r->served = 0;
        return NUV_SUCCESS;
    }
    unsigned i = r->served++;
    // The hold of the previous region's primary is given back before the descriptor is filled
    // again, as the assignment below would lose track of it.
    if (r->hasPrimary && r->primary.temp) releaseTemp(r->primary.temp);
    r->hasPrimary = (i % 2) == 0;
    if (r->hasPrimary) {
        r->primary = NUVLobLocator{};
        copyLocator(&r->primary, *l);
    }
    // With three regions requested, i runs from 0 to 2: the offsets are 1, 11 and 21 and the
    // primary offsets 1, 101 and 201. The first and the third have a primary, and the third call
    // returns NUV_SUCCESS.
    r->primaryOffset = 1 + i * 100;
    r->offset = 1 + i * 10;
    r->length = 10;
    r->mime = "application/x-region-" + std::to_string(i);
    *count = 1;
    if (r->served < want) return NUV_NEED_DATA;
    r->served = 0;
    return NUV_SUCCESS;
}

}  // namespace nuv::impl

// Sets how many regions each later series reports, for all sessions in the process; 0 restores the
// ordinary answer of none.
extern "C" NUVTEST_API void nuvtest_lob_regions(unsigned n) { nuv::lob::g_regions.store(n); }
