// attributes.cpp - the attributes of statement (4), bind (5), define (6)
// and describe (7) handles and of parameter descriptors (53), and the
// prefetch count that the statement's prefetch attributes give.
#include "sql/engine.h"
#include "sql/values.h"

#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace nuv::sql {
namespace {

// Reads an unsigned integer from caller memory: one byte for size 1, two for size 2, and four for
// any other size, so v must then point to at least four readable bytes. A null v reads as 0.
// memcpy is used because the caller's pointer need not be aligned.
ub4 readU4(const void* v, ub4 size) {
    if (!v) return 0;
    if (size == 1) return *static_cast<const ub1*>(v);
    if (size == 2) { ub2 x; std::memcpy(&x, v, 2); return x; }
    ub4 x;
    std::memcpy(&x, v, 4);
    return x;
}

sword invalidAttr(NUVError* err, ub4 attr, const char* what) {
    return setError(err, kInvalidAttribute,
                    "attribute " + std::to_string(attr) + " is not valid for " + what);
}

// The const is cast away because a read can change the statement: asking for the row id sets
// wantRowid and may store lastRowid.
sword stmtAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* s = static_cast<NUVStmt*>(const_cast<void*>(h));
    switch (attr) {
    // Cut to 32 bits; a count above 4294967295 needs the 8-byte attribute on the next case.
    case NUV_ATTR_ROW_COUNT: return putScalar(out, sizep, static_cast<ub4>(s->rows));
    case NUV_ATTR_UB8_ROW_COUNT: return putScalar(out, sizep, static_cast<ub8>(s->rows));
    case NUV_ATTR_PREFETCH_ROWS: return putScalar(out, sizep, s->prefetchRows);
    case NUV_ATTR_PREFETCH_MEMORY: return putScalar(out, sizep, s->prefetchMemory);
    // An open cursor is counted first. Without one, a select that is not a block is counted from
    // its first compiled step; anything else, such as a select not yet compiled, answers 0 rather
    // than an error.
    case NUV_ATTR_PARAM_COUNT: {
        ub4 n = 0;
        if (s->cursor) n = static_cast<ub4>(visibleColumns(s, s->cursor));
        else if (!s->parsed.block && s->parsed.type == NUV_STMT_SELECT && !s->compiled.empty() && s->compiled[0])
            n = static_cast<ub4>(visibleColumns(s, s->compiled[0]));
        return putScalar(out, sizep, n);
    }
    case NUV_ATTR_ROWID: {
        // The row id of the last row delivered, copied into the caller's
        // row-id descriptor.
        auto* rid = as<ub1>(out, Kind::Descriptor, NUV_DTYPE_ROWID);
        // Here out is the row-id descriptor itself, not the address of a variable. It is checked
        // before the statement is touched, so a wrong descriptor leaves wantRowid as it was.
        if (!rid) return NUV_INVALID_HANDLE;
        // From now on every row delivered keeps its row id.
        s->wantRowid = true;
        // The first request may come after a row was delivered without its id being kept. While
        // rowidOnCursor holds, the id is read from the open cursor and stored, so later requests
        // no longer depend on the cursor.
        if (!s->hasRowid && s->rowidOnCursor && s->cursor && s->rowidColumn >= 0) {
            s->lastRowid = sqlite3_column_int64(s->cursor, s->rowidColumn);
            s->hasRowid = true;
        }
        // The two messages differ in what the caller can do: with no row-id column a further fetch
        // cannot help, otherwise it can, since wantRowid is now set.
        if (!s->hasRowid)
            return setError(err, NUV_ERR_NO_DATA_FOUND,
                            s->rowidColumn < 0 ? "the query delivers no row id"
                                               : "the row id of the last row delivered is not known; fetch again");
        // Byte 0 holds the length and the encoded id follows from byte 1, the layout bindOther
        // reads back when the descriptor is bound as NUV_DTY_RDD.
        rid[0] = static_cast<ub1>(kRowidBytes);
        rowidEncode(s->colInfo[static_cast<std::size_t>(s->rowidColumn)].objectId, s->lastRowid, rid + 1);
        return NUV_SUCCESS;
    }
    case NUV_ATTR_STMT_TYPE: return putScalar(out, sizep, s->parsed.type);
    case NUV_ATTR_BATCH_ERRORS: return putScalar(out, sizep, s->batchErrors);
    case NUV_ATTR_BIND_COUNT: return putScalar(out, sizep, static_cast<ub4>(s->parsed.names.size()));
    case NUV_ATTR_ROWS_FETCHED: return putScalar(out, sizep, s->fetched);
    case NUV_ATTR_DML_ROW_COUNTS:
        // Hands out the statement's own array, not a copy: the caller must not free it, and it is
        // good only while rowCounts is neither resized nor destroyed. The size given is the number
        // of counts, not of bytes; an empty array gives null and 0.
        if (out) *static_cast<ub8**>(out) = s->rowCounts.empty() ? nullptr : s->rowCounts.data();
        if (sizep) *sizep = static_cast<ub4>(s->rowCounts.size());
        return NUV_SUCCESS;
    default: break;
    }
    return invalidAttr(err, attr, "a statement");
}

sword stmtAttrSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* s = static_cast<NUVStmt*>(h);
    switch (attr) {
    // A size of 0 means a 4-byte value. A null value stores 0, which NUVPCompPrefRows treats as
    // not set.
    case NUV_ATTR_PREFETCH_ROWS: s->prefetchRows = readU4(value, size ? size : 4); return NUV_SUCCESS;
    case NUV_ATTR_PREFETCH_MEMORY: s->prefetchMemory = readU4(value, size ? size : 4); return NUV_SUCCESS;
    case NUV_ATTR_STMT_PREPARED: return NUV_SUCCESS;  // accepted; no effect
    default: break;
    }
    return invalidAttr(err, attr, "a statement");
}

// Bind and define handles answer the same attributes: character set id,
// form and position (read only).
sword positionAttrGet(const NUVArrayPosition* p, void* out, ub4* sizep, ub4 attr, NUVError* err,
                      const char* what) {
    switch (attr) {
    case NUV_ATTR_CHARSET_ID: return putScalar(out, sizep, p->csid);
    case NUV_ATTR_CHARSET_FORM: return putScalar(out, sizep, p->csform);
    case NUV_ATTR_POSITION: return putScalar(out, sizep, p->pos);
    default: break;
    }
    return invalidAttr(err, attr, what);
}

// The position cannot be set and ends in the error. A character set id of size 0 is read as two
// bytes, and the form is one byte whatever size says. Setting id 0 makes utf16For follow the
// environment's encoding.
sword positionAttrSet(NUVArrayPosition* p, void* value, ub4 size, ub4 attr, NUVError* err,
                      const char* what) {
    switch (attr) {
    case NUV_ATTR_CHARSET_ID: p->csid = static_cast<ub2>(readU4(value, size ? size : 2)); return NUV_SUCCESS;
    case NUV_ATTR_CHARSET_FORM: p->csform = static_cast<ub1>(readU4(value, 1)); return NUV_SUCCESS;
    default: break;
    }
    return invalidAttr(err, attr, what);
}

sword bindAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    // The cast names the handle's real type first; the compiler then converts to the shared base,
    // which a direct cast from void* would not do correctly if the base were at an offset.
    return positionAttrGet(static_cast<const NUVBind*>(h), out, sizep, attr, err, "a bind handle");
}

sword bindAttrSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    return positionAttrSet(static_cast<NUVBind*>(h), value, size, attr, err, "a bind handle");
}

sword defineAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    return positionAttrGet(static_cast<const NUVDefine*>(h), out, sizep, attr, err,
                           "a define handle");
}

sword defineAttrSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* d = static_cast<NUVDefine*>(h);
    // The plan must not outlive a change of character set or form. It is dropped before the
    // attribute is checked, so a refused attribute drops it too.
    if (d->stmt) d->stmt->planValid = false;
    return positionAttrSet(d, value, size, attr, err, "a define handle");
}

// Which attributes are valid depends on the descriptor: only those stored in its map are answered.
// Scalars are copied at their stored width, so out must have room for that many bytes; a two-byte
// data size writes two bytes and reports 2.
sword paramAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* p = static_cast<const NUVParam*>(h);
    auto it = p->attrs.find(attr);
    if (it == p->attrs.end()) return invalidAttr(err, attr, "this parameter");
    const NUVParam::Attr& a = it->second;
    switch (a.kind) {
    case NUVParam::Attr::Scalar:
        if (out) std::memcpy(out, a.bytes.data(), a.bytes.size());
        if (sizep) *sizep = static_cast<ub4>(a.bytes.size());
        return NUV_SUCCESS;
    case NUVParam::Attr::Text:
        // Text is returned as a pointer into the descriptor, which keeps ownership; the caller
        // must take the length from sizep.
        if (out) *static_cast<const void**>(out) = a.bytes.empty() ? nullptr : a.bytes.data();
        if (sizep) *sizep = static_cast<ub4>(a.bytes.size());
        return NUV_SUCCESS;
    case NUVParam::Attr::Pointer:
        if (out) *static_cast<void**>(out) = a.ptr;
        if (sizep) *sizep = sizeof(void*);
        return NUV_SUCCESS;
    }
    return NUV_ERROR;
}

sword paramAttrSet(void*, void*, ub4, ub4 attr, NUVError* err) {
    return invalidAttr(err, attr, "a parameter (read only)");
}

sword describeAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* d = static_cast<const NUVDescribe*>(h);
    if (attr == NUV_ATTR_PARAM) {
        // The top descriptor is null until a describe has filled the handle; it is then passed out
        // by pointer, not copied.
        if (!d->top) return setError(err, kObjectDoesNotExist, "nothing has been described");
        if (out) *static_cast<void**>(out) = d->top;
        if (sizep) *sizep = sizeof(void*);
        return NUV_SUCCESS;
    }
    return setError(err, kInvalidAttribute, "attribute " + std::to_string(attr) + " is not valid for a describe handle");
}

sword describeAttrSet(void*, void*, ub4, ub4 attr, NUVError* err) {
    // 250: describe follows synonyms and uses the session user as the
    // default schema; there is nothing to change for SQLite's schema.
    if (attr == NUV_ATTR_DESC_PUBLIC) return NUV_SUCCESS;
    return setError(err, kInvalidAttribute, "attribute " + std::to_string(attr) + " is not valid for a describe handle");
}

// The global's constructor registers the handlers during static initialization. C++ leaves the
// order between source files open, so registerAttrHandlers must not rely on globals that another
// file constructs dynamically.
struct Registrar {
    Registrar() {
        registerAttrHandlers(NUV_HTYPE_STMT, stmtAttrGet, stmtAttrSet);
        registerAttrHandlers(NUV_HTYPE_BIND, bindAttrGet, bindAttrSet);
        registerAttrHandlers(NUV_HTYPE_DEFINE, defineAttrGet, defineAttrSet);
        registerAttrHandlers(NUV_DTYPE_PARAM, paramAttrGet, paramAttrSet);
        registerAttrHandlers(NUV_HTYPE_DESCRIBE, describeAttrGet, describeAttrSet);
    }
} g_registrar;

}  // namespace
}  // namespace nuv::sql

namespace nuv::impl {

using namespace nuv::sql;

// The rows of the first fetch of stmt: the prefetch rows when set, else the
// prefetch memory divided by the described row size (at least 1), else 0
// (also for a handle that is not a live statement).
sword NUVPCompPrefRows(NUVStmt* stmt) {
    NUVStmt* s = liveStmt(stmt);
    if (!s) return 0;
    // A row count takes precedence; the memory limit is looked at only when it is 0.
    if (s->prefetchRows > 0) return static_cast<sword>(s->prefetchRows);
    if (s->prefetchMemory > 0) {
        // Estimated row size: the described sizes of the columns.
        ub4 rowSize = 0;
        // A column whose size is missing, zero or not stored in two bytes counts as 4000. With
        // 65536 bytes of memory and columns of 22, 100 and unknown size, a row is 4122 bytes and
        // the result is 15.
        for (NUVParam* p : s->columns) {
            auto it = p->attrs.find(NUV_ATTR_DATA_SIZE);
            ub2 sz = 0;
            if (it != p->attrs.end() && it->second.bytes.size() == 2) std::memcpy(&sz, it->second.bytes.data(), 2);
            rowSize += sz ? sz : 4000;
        }
        // With no described columns the sum stays 0; the assumed 100 avoids a division by zero, so
        // 65536 bytes give 655 rows.
        if (rowSize == 0) rowSize = 100;
        // Memory smaller than one row still gives 1, because 0 would mean that no prefetch is set.
        return static_cast<sword>(std::max<ub4>(1, s->prefetchMemory / rowSize));
    }
    return 0;
}

}  // namespace nuv::impl
