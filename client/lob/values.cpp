// values.cpp - LOB values inside objects, collections and any-data: the
// value forms of lob.h, moved between locators, engine cells and
// serialised values.
#include "engine/errors.h"
#include "lob/store.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <cstdint>

namespace nuv::lob {
namespace {

constexpr char kReference = 'L';
constexpr char kContent = 'V';
constexpr std::size_t kReferenceBytes = 9;

const char* kindName(ub2 tc) { return tc == kClob ? "CLOB" : tc == kBlob ? "BLOB" : "BFILE"; }

std::string referenceForm(sb8 id) {
    std::string f(1, kReference);
    auto u = static_cast<ub8>(id);
    for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return f;
}

// The id of a reference form; 0 for any other form.
sb8 referenceOf(const std::string& form) {
    if (form.size() != kReferenceBytes || form[0] != kReference) return 0;
    ub8 u = 0;
    for (std::size_t i = 1; i < kReferenceBytes; ++i) u = (u << 8) | static_cast<unsigned char>(form[i]);
    return static_cast<sb8>(u);
}

bool isContent(const std::string& form) { return !form.empty() && form[0] == kContent; }

// The whole content of a LOB as a content form.
bool contentForm(Content* c, std::string* form, std::string* why) {
    std::string bytes;
    ub8 units = 0;
    if (!c->read(0, c->len, SIZE_MAX, false, &bytes, &units)) {
        *why = c->msg_;
        return false;
    }
    *form = std::string(1, kContent) + bytes;
    return true;
}

bool splitFile(const std::string& text, std::string* dir, std::string* file) {
    std::size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0) return false;
    *dir = text.substr(0, slash);
    *file = text.substr(slash + 1);
    return true;
}

}  // namespace

bool valueFromLocator(NUVSvcCtx* svc, const void* locator, ub2 tc, std::string* form, std::string* why) {
    const NUVLobLocator* l = liveLocator(locator);
    if (!l) {
        *why = std::string("a ") + kindName(tc) + " value is passed as a locator";
        return false;
    }
    if ((tc == kBfile) != (l->dtype == NUV_DTYPE_FILE)) {
        *why = tc == kBfile ? "a BFILE value needs a file locator" : "a file locator cannot stand for a LOB value";
        return false;
    }
    if (!l->init) {
        *why = std::string("the ") + kindName(tc) + " locator is not initialised";
        return false;
    }
    if (tc == kBfile) {
        *form = l->dir + "/" + l->file;
        return true;
    }
    if (l->kind && l->kind != tc) {
        *why = std::string("a ") + kindName(l->kind) + " locator cannot stand for a " + kindName(tc) + " value";
        return false;
    }
    if (l->temp) {
        Temp* t = findTemp(l->temp);
        if (!t || t->svc != svc) {
            *why = "the temporary LOB has been freed or belongs to another session";
            return false;
        }
        if (t->kind && t->kind != tc) {
            *why = std::string("a temporary ") + kindName(t->kind) + " cannot stand for a " + kindName(tc) + " value";
            return false;
        }
        // A temporary written as bytes before its kind was fixed holds
        // text only when the bytes are UTF-8.
        if (!contentForm(tempContent(t).get(), form, why)) return false;
        if (tc == kClob && !utf8Valid(std::string_view(*form).substr(1))) {
            *why = "the CLOB value is not UTF-8 text";
            return false;
        }
        return true;
    }
    if (l->id > 0) {
        *form = referenceForm(l->id);
        return true;
    }
    *form = std::string(1, kContent);  // an empty LOB stored nowhere yet
    return true;
}

bool locatorFromValue(NUVSvcCtx* svc, void* locator, ub2 tc, const std::string& form, bool writable,
                      std::string* why) {
    NUVLobLocator* l = liveLocator(locator);
    if (!l || (tc == kBfile) != (l->dtype == NUV_DTYPE_FILE)) {
        *why = std::string("a ") + kindName(tc) + " value is read into a " +
               (tc == kBfile ? "file locator" : "LOB locator");
        return false;
    }
    NUVLobLocator filled;
    filled.env = l->env;
    filled.dtype = l->dtype;
    filled.kind = tc;
    filled.init = true;
    if (tc == kBfile) {
        if (!splitFile(form, &filled.dir, &filled.file)) {
            *why = "the BFILE value does not name a directory and a file";
            return false;
        }
    } else if (sb8 id = referenceOf(form); id > 0) {
        filled.id = id;
        filled.writable = writable;
    } else if (isContent(form)) {
        Temp* t = newTemp(svc, tc);
        if (!t) {
            *why = "no memory for a temporary LOB";
            return false;
        }
        std::string_view bytes(form.data() + 1, form.size() - 1);
        if (!bytes.empty() && !tempContent(t)->write(0, bytes, tc == kClob ? utf8Count(bytes) : 0)) {
            releaseTemp(t->id);
            *why = "the LOB value cannot be made";
            return false;
        }
        filled.temp = t->id;
    } else {
        *why = std::string("the ") + kindName(tc) + " value is not valid";
        return false;
    }
    *l = std::move(filled);
    return true;
}

bool valueCell(ub2 tc, const std::string& form, std::string* cell, bool* asText, std::string* why) {
    *asText = tc == kBfile || (tc == kClob && isContent(form));
    if (tc == kBfile) {
        *cell = form;
    } else if (sb8 id = referenceOf(form); id > 0) {
        *cell = refBytes(id);
    } else if (isContent(form)) {
        *cell = form.substr(1);
    } else {
        *why = std::string("the ") + kindName(tc) + " value is not valid";
        return false;
    }
    return true;
}

bool valueFromCell(sqlite3_value* cell, ub2 tc, std::string* form, std::string* why) {
    if (tc == kBfile) {
        *form = textOf(cell);
        std::string dir, file;
        if (splitFile(*form, &dir, &file)) return true;
        *why = "the stored value does not name a directory and a file";
        return false;
    }
    sb8 id = 0;
    if (refOf(cell, &id)) {
        if (id > 0) {
            *form = referenceForm(id);
            return true;
        }
        *why = "the stored value refers to a temporary LOB";
        return false;
    }
    std::string bytes = textOf(cell);
    if (tc == kClob && !utf8Valid(bytes)) {
        *why = "the stored CLOB value is not UTF-8 text";
        return false;
    }
    *form = std::string(1, kContent) + bytes;
    return true;
}

bool valueContent(sqlite3* db, ub2 tc, std::string* form, std::string* why) {
    sb8 id = tc == kBfile ? 0 : referenceOf(*form);
    if (!id) return true;
    Session local;
    local.db = db;
    Session* s = sessionOfDb(db);
    sb4 code = 0;
    auto c = permanentContent(s ? s : &local, id, &code, why);
    return c && contentForm(c.get(), form, why);
}

bool serialisedFormValid(ub2 tc, const std::string& form) {
    std::string dir, file;
    if (tc == kBfile) return splitFile(form, &dir, &file);
    return isContent(form) && (tc != kClob || utf8Valid(std::string_view(form).substr(1)));
}

}  // namespace nuv::lob
