// store.cpp - chunked LOB content, temporaries and the LOB state of
// sessions.
#include "lob/store.h"

#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/utf.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace nuv::lob {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<NUVSvcCtx*, std::unique_ptr<Session>> sessions;
    std::map<sb8, Temp*> temps;
    sb8 nextTemp = 1;
};
Registry& reg() {
    static Registry* r = new Registry;  // outlives every session
    return *r;
}

// Frees a temporary's content (the registry's FreeFn: called when its
// session is released, or by the last release).
void freeTemp(void* p) {
    auto* t = static_cast<Temp*>(p);
    {
        std::lock_guard lock(reg().mutex);
        reg().temps.erase(t->id);
    }
    delete t;
}

void endSession(NUVSvcCtx* svc) {
    std::unique_ptr<Session> gone;
    std::vector<Temp*> temps;
    {
        std::lock_guard lock(reg().mutex);
        auto it = reg().sessions.find(svc);
        if (it != reg().sessions.end()) {
            gone = std::move(it->second);
            reg().sessions.erase(it);
        }
        for (auto& [id, t] : reg().temps)
            if (t->svc == svc) temps.push_back(t);
    }
    // Temporaries go with their session.
    for (Temp* t : temps)
        if (unregisterObject(t)) freeTemp(t);
}

struct Registrar {
    Registrar() { onSessionEnd(endSession); }
} g_registrar;

}  // namespace

Session::~Session() {
    for (auto& [sql, st] : stmts) sqlite3_finalize(st);
}

sqlite3_stmt* Session::stmt(const char* sql, std::string* msg) {
    auto it = stmts.find(sql);
    if (it != stmts.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        *msg = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return nullptr;
    }
    stmts.emplace(sql, st);
    return st;
}

Session* sessionOf(NUVSvcCtx* svc) {
    sqlite3* db = sessionDb(svc);
    if (!db) return nullptr;
    std::lock_guard lock(reg().mutex);
    auto& slot = reg().sessions[svc];
    if (!slot) {
        slot = std::make_unique<Session>();
        slot->svc = svc;
        slot->db = db;
    }
    return slot.get();
}

Session* sessionOfDb(sqlite3* db) {
    std::lock_guard lock(reg().mutex);
    for (auto& [svc, s] : reg().sessions)
        if (s->db == db) return s.get();
    return nullptr;
}

Temp* findTemp(sb8 id) {
    std::lock_guard lock(reg().mutex);
    auto it = reg().temps.find(id);
    return it == reg().temps.end() ? nullptr : it->second;
}

Temp* newTemp(NUVSvcCtx* svc, ub2 kind) {
    auto* t = new (std::nothrow) Temp;
    if (!t) return nullptr;
    t->svc = svc;
    t->kind = kind;
    {
        std::lock_guard lock(reg().mutex);
        t->id = reg().nextTemp++;
        reg().temps[t->id] = t;
    }
    // In the ledger as an object of the session, so that freeing the
    // session frees it and tests can see that none is left.
    registerObject(t, Kind::Object, 0, sessionEnv(svc), svc, freeTemp);
    return t;
}

void retainTemp(sb8 id) {
    if (Temp* t = findTemp(id)) ++t->refs;
}

void releaseTemp(sb8 id) {
    Temp* t = findTemp(id);
    if (!t || --t->refs > 0) return;
    if (unregisterObject(t)) freeTemp(t);
}

// ---- UTF-8 ----------------------------------------------------------------

namespace {
inline std::size_t seqLen(unsigned char c) {
    return c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
}
}  // namespace

std::size_t utf8Advance(std::string_view s, std::size_t pos, ub8 n) {
    while (n > 0 && pos < s.size()) {
        pos += seqLen(static_cast<unsigned char>(s[pos]));
        --n;
    }
    return std::min(pos, s.size());
}

ub8 utf8Count(std::string_view s) {
    ub8 n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

bool utf8Valid(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t l = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (l == 0 || i + l > s.size()) return false;
        for (std::size_t k = 1; k < l; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += l;
    }
    return true;
}

// ---- the algorithms over chunks ---------------------------------------------

bool Content::readBytes(ub8 from, ub8 n, char* out) {
    while (n > 0) {
        ub4 seq = static_cast<ub4>(from / kChunkBytes);
        ub4 off = static_cast<ub4>(from % kChunkBytes);
        ub4 m = static_cast<ub4>(std::min<ub8>(n, kChunkBytes - off));
        if (!readPart(seq, off, m, out)) return false;
        out += m;
        from += m;
        n -= m;
    }
    return true;
}

bool Content::read(ub8 from, ub8 n, std::size_t maxBytes, bool utf16, std::string* out, ub8* units) {
    *units = 0;
    out->clear();
    if (from >= len) return true;
    n = std::min(n, len - from);
    if (!chars()) {
        n = std::min<ub8>(n, maxBytes);
        out->resize(static_cast<std::size_t>(n));
        if (!readBytes(from, n, out->data())) return false;
        *units = n;
        return true;
    }
    std::string chunk;
    while (n > 0) {
        ub4 seq = static_cast<ub4>(from / kChunkChars);
        ub8 within = from % kChunkChars;
        if (!get(seq, &chunk)) return false;
        std::size_t pos = utf8Advance(chunk, 0, within);
        while (n > 0 && pos < chunk.size()) {
            std::size_t l = std::min(seqLen(static_cast<unsigned char>(chunk[pos])), chunk.size() - pos);
            std::size_t need = l;
            if (utf16) need = l == 4 ? 4 : 2;
            if (out->size() + need > maxBytes) return true;
            if (utf16) {
                std::u16string u = utf8ToUtf16(std::string_view(chunk).substr(pos, l));
                out->append(reinterpret_cast<const char*>(u.data()), u.size() * 2);
            } else {
                out->append(chunk, pos, l);
            }
            pos += l;
            ++from;
            --n;
            ++*units;
        }
        if (pos >= chunk.size() && n > 0 && from % kChunkChars != 0)
            return fail(kLobRange, "a chunk of the CLOB holds fewer characters than its length says");
    }
    return true;
}

bool Content::pad(ub8 to) {
    // Zero bytes for bytes, spaces for characters, a chunk at a time.
    while (len < to) {
        ub8 n = std::min<ub8>(to - len, chunkUnits());
        std::string fill(static_cast<std::size_t>(n), chars() ? ' ' : '\0');
        bool ok = chars() ? writeChars(len, fill) : writeBytes(len, fill.data(), fill.size());
        if (!ok) return false;
    }
    return true;
}

bool Content::write(ub8 from, std::string_view data, ub8 nChars) {
    ub8 units = chars() ? nChars : data.size();
    if (from + units > kMaxUnits) return fail(kLobRange, "the write would make the LOB larger than 4 GiB - 1");
    if (from > len && !pad(from)) return false;
    bool ok = chars() ? writeChars(from, data) : writeBytes(from, data.data(), data.size());
    return ok && saveLength();
}

bool Content::writeBytes(ub8 from, const char* p, std::size_t n) {
    std::string chunk;
    while (n > 0) {
        ub4 seq = static_cast<ub4>(from / kChunkBytes);
        ub4 off = static_cast<ub4>(from % kChunkBytes);
        ub4 m = static_cast<ub4>(std::min<std::size_t>(n, kChunkBytes - off));
        ub8 start = static_cast<ub8>(seq) * kChunkBytes;
        ub4 have = start < len ? static_cast<ub4>(std::min<ub8>(kChunkBytes, len - start)) : 0;
        if (off + m <= have) {
            if (!writePart(seq, off, p, m)) return false;
        } else if (off == 0) {
            if (!put(seq, p, m)) return false;
        } else {
            if (!get(seq, &chunk)) return false;
            chunk.resize(off + m, '\0');
            std::memcpy(chunk.data() + off, p, m);
            if (!put(seq, chunk.data(), chunk.size())) return false;
        }
        len = std::max<ub8>(len, from + m);
        from += m;
        p += m;
        n -= m;
    }
    return true;
}

bool Content::writeChars(ub8 from, std::string_view text) {
    std::string chunk, next;
    std::size_t at = 0;
    while (at < text.size()) {
        ub4 seq = static_cast<ub4>(from / kChunkChars);
        ub8 within = from % kChunkChars;
        std::size_t end = utf8Advance(text, at, kChunkChars - within);
        ub8 m = utf8Count(text.substr(at, end - at));
        ub8 start = static_cast<ub8>(seq) * kChunkChars;
        if (start < len) {
            if (!get(seq, &chunk)) return false;
        } else {
            chunk.clear();
        }
        std::size_t a = utf8Advance(chunk, 0, within);
        std::size_t b = utf8Advance(chunk, a, m);
        next.assign(chunk, 0, a);
        next.append(text.substr(at, end - at));
        next.append(chunk, b, std::string::npos);
        if (!put(seq, next.data(), next.size())) return false;
        len = std::max<ub8>(len, from + m);
        from += m;
        at = end;
    }
    return true;
}

bool Content::trim(ub8 newLen) {
    if (newLen > len) return fail(kLobRange, "the new length is larger than the LOB");
    if (newLen == len) return true;
    ub4 per = chunkUnits();
    ub4 keep = static_cast<ub4>((newLen + per - 1) / per);
    if (!dropFrom(keep)) return false;
    if (newLen % per != 0) {
        std::string chunk;
        ub4 last = keep - 1;
        if (!get(last, &chunk)) return false;
        std::size_t cut = chars() ? utf8Advance(chunk, 0, newLen % per) : newLen % per;
        if (!put(last, chunk.data(), cut)) return false;
    }
    len = newLen;
    return saveLength();
}

bool copyUnits(Content* dst, ub8 to, Content* src, ub8 from, ub8 n) {
    if (from > src->len) return dst->fail(kLobRange, "the source offset is past the end of the source");
    n = std::min(n, src->len - from);
    bool same = dst->chars() == src->chars();
    bool checkText = dst->chars() && !src->chars();
    // Within one LOB a copy to a later, overlapping place runs from the end.
    bool backward = dst == src && to > from && to < from + n;
    ub8 block = src->chunkUnits();
    std::string buf, carry;
    ub8 done = 0, at = to;
    while (done < n) {
        ub8 m = std::min(block, n - done);
        ub8 off = backward ? n - done - m : done;
        ub8 got = 0;
        if (!src->read(from + off, m, SIZE_MAX, false, &buf, &got)) return dst->fail(src->code_, src->msg_);
        done += m;
        if (checkText) {
            // Bytes become characters: a sequence split between blocks
            // waits for the rest.
            buf.insert(0, carry);
            carry.clear();
            std::size_t end = buf.size(), k = end;
            while (k > 0 && end - k < 4 && (static_cast<unsigned char>(buf[k - 1]) & 0xC0) == 0x80) --k;
            if (k > 0 && k - 1 + seqLen(static_cast<unsigned char>(buf[k - 1])) > end) {
                carry.assign(buf, k - 1, std::string::npos);
                buf.resize(k - 1);
            }
            if (!utf8Valid(buf) || (done >= n && !carry.empty()))
                return dst->fail(kLobRange, "the bytes copied into a CLOB are not UTF-8 text");
        }
        ub8 chars = dst->chars() ? utf8Count(buf) : 0;
        if (!dst->write(same ? to + off : at, buf, chars)) return false;
        at += dst->chars() ? chars : buf.size();
    }
    return true;
}

// ---- temporaries ---------------------------------------------------------------

namespace {

class TempContent final : public Content {
public:
    explicit TempContent(Temp* t) : t_(t) {
        kind = t->kind;
        len = t->len;
    }
    bool get(ub4 seq, std::string* out) override {
        if (seq >= t_->chunks.size()) return fail(kLobRange, "no such chunk");
        *out = t_->chunks[seq];
        return true;
    }
    bool readPart(ub4 seq, ub4 off, ub4 n, char* out) override {
        if (seq >= t_->chunks.size() || off + n > t_->chunks[seq].size()) return fail(kLobRange, "no such chunk");
        std::memcpy(out, t_->chunks[seq].data() + off, n);
        return true;
    }
    bool writePart(ub4 seq, ub4 off, const char* p, ub4 n) override {
        std::memcpy(t_->chunks[seq].data() + off, p, n);
        return true;
    }
    bool put(ub4 seq, const char* p, std::size_t n) override {
        if (seq >= t_->chunks.size()) t_->chunks.resize(seq + 1);
        t_->chunks[seq].assign(p, n);
        return true;
    }
    bool dropFrom(ub4 seq) override {
        if (seq < t_->chunks.size()) t_->chunks.resize(seq);
        return true;
    }
    bool saveLength() override {
        t_->len = len;
        return true;
    }

private:
    Temp* t_;
};

// ---- permanent LOBs -----------------------------------------------------------

class StoredContent final : public Content {
public:
    StoredContent(Session* s, sb8 id) : s_(s), id_(id) {}
    ~StoredContent() override {
        if (blob_) sqlite3_blob_close(blob_);
    }
    sqlite3_int64 rowOf(ub4 seq) const { return (static_cast<sqlite3_int64>(id_) << kChunkShift) | seq; }

    bool engineFail(const char* what) {
        return fail(kSqlError, std::string(what) + ": " + sqlite3_errmsg(s_->db));
    }
    bool get(ub4 seq, std::string* out) override {
        sqlite3_stmt* st = s_->stmt("SELECT data FROM nuv_lob_chunk WHERE id = ?1", &msg_);
        if (!st) return fail(kSqlError, msg_);
        sqlite3_bind_int64(st, 1, rowOf(seq));
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            out->assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
            sqlite3_reset(st);
            return true;
        }
        sqlite3_reset(st);
        if (rc == SQLITE_DONE) return fail(kLobRange, "a chunk of the LOB is missing");
        return engineFail("reading a LOB chunk");
    }
    bool openBlob(ub4 seq, int write) {
        sqlite3_int64 row = rowOf(seq);
        if (blob_ && blobWrite_ == write) {
            if (blobRow_ == row) return true;
            if (sqlite3_blob_reopen(blob_, row) == SQLITE_OK) {
                blobRow_ = row;
                return true;
            }
        }
        if (blob_) sqlite3_blob_close(blob_);
        blob_ = nullptr;
        if (sqlite3_blob_open(s_->db, "main", "nuv_lob_chunk", "data", row, write, &blob_) != SQLITE_OK) {
            if (blob_) sqlite3_blob_close(blob_);
            blob_ = nullptr;
            return engineFail("opening a LOB chunk");
        }
        blobRow_ = row;
        blobWrite_ = write;
        return true;
    }
    bool readPart(ub4 seq, ub4 off, ub4 n, char* out) override {
        if (!openBlob(seq, blobWrite_ && blob_ ? 1 : 0)) return false;
        if (sqlite3_blob_read(blob_, out, static_cast<int>(n), static_cast<int>(off)) != SQLITE_OK)
            return engineFail("reading a LOB chunk");
        return true;
    }
    bool writePart(ub4 seq, ub4 off, const char* p, ub4 n) override {
        if (!openBlob(seq, 1)) return false;
        if (sqlite3_blob_write(blob_, p, static_cast<int>(n), static_cast<int>(off)) != SQLITE_OK)
            return engineFail("writing a LOB chunk");
        return true;
    }
    void dropBlob() {
        // A changed row expires an open handle: it is opened again when
        // needed.
        if (blob_) sqlite3_blob_close(blob_);
        blob_ = nullptr;
        blobRow_ = -1;
    }
    bool put(ub4 seq, const char* p, std::size_t n) override {
        dropBlob();
        sqlite3_stmt* st = s_->stmt("INSERT OR REPLACE INTO nuv_lob_chunk(id, data) VALUES (?1, ?2)", &msg_);
        if (!st) return fail(kSqlError, msg_);
        sqlite3_bind_int64(st, 1, rowOf(seq));
        sqlite3_bind_blob64(st, 2, n ? p : "", n, SQLITE_STATIC);
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return rc == SQLITE_DONE || engineFail("writing a LOB chunk");
    }
    bool dropFrom(ub4 seq) override {
        dropBlob();
        sqlite3_stmt* st = s_->stmt("DELETE FROM nuv_lob_chunk WHERE id >= ?1 AND id < ?2", &msg_);
        if (!st) return fail(kSqlError, msg_);
        sqlite3_bind_int64(st, 1, rowOf(seq));
        sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(id_ + 1) << kChunkShift);
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        return rc == SQLITE_DONE || engineFail("freeing LOB chunks");
    }
    bool saveLength() override {
        sqlite3_stmt* st = s_->stmt("UPDATE nuv_lob SET len = ?2 WHERE id = ?1", &msg_);
        if (!st) return fail(kSqlError, msg_);
        sqlite3_bind_int64(st, 1, id_);
        sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(len));
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        return rc == SQLITE_DONE || engineFail("writing a LOB length");
    }

private:
    Session* s_;
    sb8 id_;
    sqlite3_blob* blob_ = nullptr;
    sqlite3_int64 blobRow_ = -1;
    int blobWrite_ = 0;
};

}  // namespace

std::unique_ptr<Content> tempContent(Temp* t) { return std::make_unique<TempContent>(t); }

std::unique_ptr<Content> permanentContent(Session* s, sb8 id, sb4* code, std::string* msg) {
    sqlite3_stmt* st = s->stmt("SELECT kind, len FROM nuv_lob WHERE id = ?1", msg);
    if (!st) {
        *code = kSqlError;
        return nullptr;
    }
    sqlite3_bind_int64(st, 1, id);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        *code = rc == SQLITE_DONE ? kObjectDoesNotExist : kSqlError;
        *msg = rc == SQLITE_DONE ? "the LOB no longer exists (its row was deleted or its value replaced)"
                                 : sqlite3_errmsg(s->db);
        return nullptr;
    }
    auto c = std::make_unique<StoredContent>(s, id);
    c->kind = static_cast<ub2>(sqlite3_column_int(st, 0));
    c->len = static_cast<ub8>(sqlite3_column_int64(st, 1));
    sqlite3_reset(st);
    return c;
}

sb8 newPermanent(sqlite3* db, ub2 kind, std::string* msg) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO nuv_lob(kind, len) VALUES (?1, 0)", -1, &st, nullptr) != SQLITE_OK) {
        *msg = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return 0;
    }
    sqlite3_bind_int(st, 1, kind);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        *msg = sqlite3_errmsg(db);
        return 0;
    }
    return sqlite3_last_insert_rowid(db);
}

}  // namespace nuv::lob
