// lob_access.h - the steps that Blob and Clob share, written once over the
// class: construction, copy, release, assignment, the null check in front
// of every data operation, streams and deduplicated regions.  A nested
// class of the value gate, so it reaches the members of both.
#pragma once

#include <kestiv/vesk/bfile.h>
#include <kestiv/vesk/blob.h>
#include <kestiv/vesk/clob.h>

#include "core/connection_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "types/lob/lob_calls.h"
#include "types/value_access.h"

#include <nuv/nuv.h>

#include <memory>
#include <vector>

namespace kestiv::vesk::detail {

// Works on any T with locator_, connection_, environment_ and stream_. A null locator_ is what
// makes a value null, and the steps here record the connection before they store a locator, so
// on() can hand out both after testing the locator alone.
class ValueAccess::LobAccess {
public:
    static constexpr int kNullLob = errnum::kLobNull;

    template <class T>
    static void clear(T& v) {
        v.locator_ = nullptr;
        v.connection_ = nullptr;
        v.stream_ = nullptr;
        v.environment_ = nullptr;
    }
    template <class T>
    static void construct(T& v, const Connection* connection) {
        v.connection_ = lob::implOf(connection);
        v.environment_ = v.connection_->getEnvironmentImpl();
        // Stored last, so a failed allocation leaves the value null. After success isNull() is
        // false, although no data has been written.
        v.locator_ = lob::newDescriptor(v.connection_, NUV_DTYPE_LOB);
    }
    template <class T>
    static void copyConstruct(T& v, const T& other) {
        // A copy of a null value does not take over its connection either, so setEmpty() on that
        // copy needs the overload with a connection.
        if (!other.locator_) return;
        v.connection_ = other.connection_;
        v.environment_ = other.environment_;
        v.locator_ = lob::copyOf(v.connection_, other.locator_, NUV_DTYPE_LOB);
    }
    template <class T>
    static void adopt(T& v, const Connection* connection, NUVLobLocator* locator, bool copy) {
        // A null connection throws here, before the locator is taken over, so the locator still
        // belongs to the caller.
        v.connection_ = lob::implOf(connection);
        v.environment_ = v.connection_->getEnvironmentImpl();
        v.locator_ = copy ? lob::copyOf(v.connection_, locator, NUV_DTYPE_LOB) : locator;
    }
    template <class T>
    static void destroy(T& v) {
        if (!v.locator_) return;
        // The stream was given this locator, so it is told to let go before the descriptor is
        // freed. Both flags are true: free a temporary LOB, and drop failures, since a destructor
        // must not throw.
        lob::detach(v.stream_);
        lob::release(v.connection_, v.environment_, v.locator_, NUV_DTYPE_LOB, true, true);
    }
    template <class T>
    static void release(T& v) {
        if (!v.locator_) return;
        // Not quiet, so a failure reaches the caller with the locator still recorded and the
        // stream not yet detached. On success the connection and environment become null too, but
        // stream_ stays recorded until closeStream().
        lob::release(v.connection_, v.environment_, v.locator_, NUV_DTYPE_LOB, true, false);
        lob::detach(v.stream_);
    }
    template <class T>
    static void assign(T& v, const T& other) {
        if (!other.locator_) {
            // Assigning a null value makes this one null, and this path is taken even with a
            // stream recorded.
            release(v);
            return;
        }
        if (v.stream_) throw SQLExceptionCreate(errnum::kLobAssignWithStream);
        // A value that already has a connection keeps it. A target on connection A assigned from a
        // value on B stays on A, and the assignment runs through A's handles.
        if (!v.connection_) v.connection_ = other.connection_;
        v.environment_ = v.connection_->getEnvironmentImpl();
        lob::assignInto(v.connection_, other.locator_, &v.locator_, NUV_DTYPE_LOB);
    }
    template <class T>
    static void setEmpty(T& v) {
        if (!v.connection_) throw SQLExceptionCreate(errnum::kConnectionNotValid);
        // Remembers whether this call allocated the descriptor. Only then does a failure free it
        // and return the value to null; a locator that was there before is kept.
        bool made = !v.locator_;
        if (made) v.locator_ = lob::newDescriptor(v.connection_, NUV_DTYPE_LOB);
        ub4 empty = 0;
        NUVError* err = v.connection_->getNUVError();
        try {
            ErrorCheck(NUVAttrSet(v.locator_, NUV_DTYPE_LOB, &empty, 0, NUV_ATTR_LOBEMPTY, err), err);
        } catch (...) {
            if (made) {
                (void)NUVDescriptorFree(v.locator_, NUV_DTYPE_LOB);
                v.locator_ = nullptr;
            }
            throw;
        }
    }
    template <class T>
    static void setEmpty(T& v, const Connection* connection) {
        ConnectionImpl* c = lob::implOf(connection);
        // The order matters: implOf has already rejected a null connection, so the old locator is
        // not lost for nothing, and release() nulls connection_, so the new one must be stored
        // after it.
        release(v);
        v.connection_ = c;
        v.environment_ = c->getEnvironmentImpl();
        setEmpty(v);
    }
    // The calls on a non-null value's locator; 32114 for a null value.
    template <class T>
    static lob::On on(const T& v) {
        if (!v.locator_) throw SQLExceptionCreate(kNullLob);
        // On holds bare copies of the two pointers and owns neither, so it must not be used after
        // the value is released or destroyed.
        return lob::On{v.connection_, v.locator_};
    }
    template <class T>
    static NUVLobLocator* source(const T& src) {
        if (!src.locator_) throw SQLExceptionCreate(errnum::kSourceLobNull);
        return src.locator_;
    }
    static NUVLobLocator* fileSource(const Bfile& src) {
        if (!src.locator_) throw SQLExceptionCreate(errnum::kSourceFileNull);
        return src.locator_;
    }
    template <class T>
    static bool equal(const T& a, const T& b) {
        if (!a.locator_ || !b.locator_) return false;
        return lob::equal(a.connection_, a.locator_, b.locator_);
    }
    template <class T>
    static Stream* stream(T& v, unsigned int offset, unsigned int amount, ub2 csid, CharSetForm form,
                          const char* tag) {
        if (!v.locator_) throw SQLExceptionCreate(kNullLob);
        // stream_ goes by reference, so newStream can both test it and record the new stream in
        // it.
        return lob::newStream(v.connection_, v.locator_, v.stream_, offset, amount, csid, form, tag);
    }
    template <class T>
    static void closeStream(T& v, Stream* s) {
        lob::closeStream(v.stream_, s);
    }

    // The regions the client reports, each appended with its primary; on a
    // failure the vector is emptied.
    template <class T>
    static void regions(const T& v, std::vector<LobRegion<T>>& out) {
        if (!v.locator_) throw SQLExceptionCreate(kNullLob);
        const ConnectionImpl* c = v.connection_;
        NUVEnv* envh = c->getNUVEnvironment();
        NUVError* err = c->getNUVError();
        void* region = nullptr;
        void* scratch = nullptr;
        // Any failed allocation leaves no descriptor to work on.
        if (NUVDescriptorAlloc(envh, &region, NUV_DTYPE_LOB_REGION, 0, nullptr) != NUV_SUCCESS)
            throw SQLExceptionCreate(errnum::kOutOfMemory);
        if (NUVDescriptorAlloc(envh, &scratch, NUV_DTYPE_LOB, 0, nullptr) != NUV_SUCCESS) {
            (void)NUVDescriptorFree(region, NUV_DTYPE_LOB_REGION);
            throw SQLExceptionCreate(errnum::kOutOfMemory);
        }
        // Frees both descriptors on each way out from here on, whether the loop ends or a call
        // throws.
        struct Free {
            void* region;
            void* scratch;
            ~Free() {
                (void)NUVDescriptorFree(scratch, NUV_DTYPE_LOB);
                (void)NUVDescriptorFree(region, NUV_DTYPE_LOB_REGION);
            }
        } freeBoth{region, scratch};
        const Connection* conn = c;
        try {
            // Passed by address, so each pass can overwrite it with the number of regions found.
            ub4 count = 1;
            while (true) {
                int status = NUVLobGetDeduplicateRegions(c->getNUVServiceContext(), err, v.locator_, region, &count,
                                                         1, nullptr, nullptr);
                // NUV_NEED_DATA is not an error here; it means that another pass is needed.
                if (status != NUV_SUCCESS && status != NUV_NEED_DATA) ErrorCheck(status, err);
                // A pass that reports no region appends none.
                if (count >= 1) {
                    LobRegion<T> r;
                    ub4 size = 0;
                    ErrorCheck(NUVAttrGet(region, NUV_DTYPE_LOB_REGION, scratch, &size, NUV_ATTR_LOBREGION_PRIMARY,
                                          err),
                               err);
                    // Owns the primary while the remaining attributes are read, so a throw in
                    // between deletes it. It is handed to r only when nothing more can fail in the
                    // client.
                    std::unique_ptr<T> primary;
                    // Size 0 means no primary, and r.primary becomes null. Otherwise the locator
                    // is copied, because scratch is reused by the next pass and freed at the end.
                    if (size != 0) primary.reset(new T(conn, static_cast<NUVLobLocator*>(scratch), true));
                    ErrorCheck(NUVAttrGet(region, NUV_DTYPE_LOB_REGION, &r.primaryOffset, &size,
                                          NUV_ATTR_LOBREGION_PRIMOFF, err),
                               err);
                    ErrorCheck(NUVAttrGet(region, NUV_DTYPE_LOB_REGION, &r.offset, &size, NUV_ATTR_LOBREGION_OFFSET,
                                          err),
                               err);
                    ErrorCheck(NUVAttrGet(region, NUV_DTYPE_LOB_REGION, &r.length, &size, NUV_ATTR_LOBREGION_LENGTH,
                                          err),
                               err);
                    const char* mime = nullptr;
                    ErrorCheck(NUVAttrGet(region, NUV_DTYPE_LOB_REGION, &mime, &size, NUV_ATTR_LOBREGION_MIME, err),
                               err);
                    if (mime) r.mimeType = mime;
                    r.primary = primary.release();
                    out.push_back(std::move(r));
                }
                // With statuses NUV_NEED_DATA, NUV_NEED_DATA, NUV_SUCCESS and a count of 1 each
                // time, three regions are appended: the last pass is handled before the loop ends.
                if (status != NUV_NEED_DATA) break;
            }
        } catch (const SQLException&) {
            // This also drops entries the caller had in the vector beforehand; on success they
            // stay in front of the new ones.
            out.clear();
            throw;
        }
    }
};

}  // namespace kestiv::vesk::detail
