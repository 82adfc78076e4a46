// errors.cpp - error records and the entry points that read them.
#include "engine/errors.h"

#include "engine/env.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "engine/utf.h"

#include <cstdio>
#include <cstring>

namespace nuv {

RecordSet* recordsOf(const void* h) {
    Entry e;
    if (!lookup(h, &e) || e.kind != Kind::Handle) return nullptr;
    if (e.type == NUV_HTYPE_ERROR) return &static_cast<NUVError*>(const_cast<void*>(h))->rs;
    if (e.type == NUV_HTYPE_ENV) return &static_cast<NUVEnv*>(const_cast<void*>(h))->rs;
    return nullptr;
}

namespace {
sword put(const void* h, sb4 code, std::string_view text, ub4 recoverable, sword status) {
    if (RecordSet* rs = recordsOf(h)) {
        rs->records.clear();
        rs->records.push_back(
            ErrorRecord{code, text.empty() ? catalogText(code) : std::string(text), recoverable});
    }
    return status;
}
}  // namespace

sword setError(const void* h, sb4 code, std::string_view text) {
    return put(h, code, text, 0, NUV_ERROR);
}

sword setInfo(const void* h, sb4 code, std::string_view text, sword status) {
    return put(h, code, text, 0, status);
}

sword setRecoverableError(const void* h, sb4 code, std::string_view text) {
    return put(h, code, text, 1, NUV_ERROR);
}

void clearRecords(const void* h) {
    if (RecordSet* rs = recordsOf(h)) rs->records.clear();
}

namespace {

// NUVParamGet on an error handle (htype 2): copies failed row `index` of the
// last batch execution into the error handle that *rowerr holds, in place:
// its first record becomes the row's record (number, text, recoverable
// flag) and its attribute 74 the row's offset.  *rowerr is left unchanged.
// The batch's own records are never touched by a successful read.
sword batchRowGet(const void* h, NUVError* err, void** rowerr, ub4 index) {
    auto* source = static_cast<NUVError*>(const_cast<void*>(h));
    if (!rowerr || !*rowerr || *rowerr == h ||
        !isLive(*rowerr, Kind::Handle, NUV_HTYPE_ERROR))
        return NUV_INVALID_HANDLE;
    if (index >= source->rs.batchRows.size())
        return setError(err, NUV_ERR_INVALID_ARGUMENT,
                        "batch row " + std::to_string(index) + " does not exist (" +
                            std::to_string(source->rs.batchRows.size()) + " failed rows)");
    auto* target = static_cast<NUVError*>(*rowerr);
    const RecordSet::Row& row = source->rs.batchRows[index];
    target->rs.records.assign(1, row.record);
    target->rs.batchRows.clear();
    target->rs.rowOffset = row.offset;
    return NUV_SUCCESS;
}

struct BatchRowRegistrar {
    BatchRowRegistrar() { registerParamGetter(NUV_HTYPE_ERROR, batchRowGet); }
} g_batchRowRegistrar;

}  // namespace

void recordNotSupported(const char* entryPoint, const void* h) {
    setError(h, NUV_ERR_FEATURE_NOT_SUPPORTED,
             std::string(entryPoint) + " is not supported by this client");
}

}  // namespace nuv

namespace nuv::impl {

// Copies record recno (only record 1 exists) of the error or environment
// handle h: its number into *code, its text with the "KV-nnnnn: " prefix into
// buf (zero-terminated within bufsz, UTF-16 in a UTF-16 environment) and
// "HY000" into sqlstate.  Reading never consumes a record.  Returns 0; 100
// when there is no such record; -2 when htype is not 1 or 2 or h is not live.
sword NUVErrorGet(void* h, ub4 recno, ntext* sqlstate, sb4* code, ntext* buf, ub4 bufsz,
                  ub4 htype) {
    if (htype != NUV_HTYPE_ERROR && htype != NUV_HTYPE_ENV) return NUV_INVALID_HANDLE;
    if (!nuv::isLive(h, nuv::Kind::Handle, htype)) return NUV_INVALID_HANDLE;
    nuv::RecordSet* rs = nuv::recordsOf(h);
    if (!rs || recno == 0 || recno > rs->records.size()) return NUV_NO_DATA;
    const nuv::ErrorRecord& r = rs->records[recno - 1];
    if (code) *code = r.code;
    if (sqlstate) std::memcpy(sqlstate, "HY000", 6);
    if (buf && bufsz > 0) {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "KV-%05d: ", r.code);
        std::string text = prefix + r.text;
        NUVEnv* env = nuv::envOf(h);
        if (env && env->utf16()) {
            std::u16string u = nuv::utf8ToUtf16(text);
            std::size_t units = bufsz / 2;
            if (units == 0) {
                buf[0] = 0;
            } else {
                std::size_t n = std::min(u.size(), units - 1);
                std::memcpy(buf, u.data(), n * 2);
                std::memset(buf + n * 2, 0, 2);
            }
        } else {
            std::size_t n = std::min<std::size_t>(text.size(), bufsz - 1);
            std::memcpy(buf, text.data(), n);
            buf[n] = 0;
        }
    }
    return NUV_SUCCESS;
}

// Nothing to clear in this client; returns 0.
sword NUVPClearMxCtr(void* h) { return NUV_SUCCESS; }

}  // namespace nuv::impl

namespace nuv::impl {

void recordStoppedCall(const char* name, const void* recordHandle, bool outOfMemory) noexcept {
    try {
        if (recordHandle && !recordsOf(recordHandle)) recordHandle = envOf(recordHandle);
        if (recordHandle)
            setError(recordHandle, outOfMemory ? kOutOfMemory : kSqlError,
                     std::string(outOfMemory ? "out of memory in " : "internal failure in ") + name);
    } catch (...) {
        // No memory even for the record: the status alone reports it.
    }
}

}  // namespace nuv::impl
