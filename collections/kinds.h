// kinds.h - the element kinds of the vector families and the two loops
// they share: adding a vector's entries to a collection under
// construction, and reading a collection's elements into a vector.
//
// A kind T has a Writer (one per call: what it hands to the add call for
// one entry, and the C objects it keeps for the call) and a Reader (one per
// call: the holder the client fills with each element, and the entry built
// from it).  Writers and Readers release their C objects in their
// destructors; a release that fails there is dropped, so that the exception
// that ended the loop goes on and nothing else is left behind.  On the
// normal path `finish` releases them with the status checked.
#pragma once

#include "core/connection_impl.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "types/object/object_access.h"
#include "types/value_access.h"

#include <kestiv/vesk/collections.h>
#include <kestiv/vesk/pobject.h>
#include <kestiv/vesk/ref.h>

#include <nuv/nuv.h>

#include <cstring>
#include <string>
#include <vector>

namespace kestiv::vesk::collections {

// The handles of the connection a call works through.
struct Handles {
    ConnectionImpl* conn;
    NUVSvcCtx* svc;
    NUVError* err;
    NUVEnv* env;
    bool anyData;  // an AnyData attribute rather than a statement parameter
};

inline Handles handlesOf(const Connection* c, bool anyData) {
    if (!c) throw SQLExceptionCreate(errnum::kConnectionNotValid);
    auto* conn = const_cast<ConnectionImpl*>(static_cast<const ConnectionImpl*>(c));
    return {conn, conn->getNUVServiceContext(), conn->getNUVError(), conn->getNUVEnvironment(), anyData};
}

// One entry's arguments to the add call: an object element goes as an
// any-data of its own (isAny 1) with its type's descriptor.
struct Element {
    sb2 ind = 0;
    void* value = nullptr;
    ub4 len = 0;
    NUVType* tdo = nullptr;
    ub4 isAny = 0;
};

template <class T>
struct Kind;

// The parts of Writers and Readers that keep no C object for the call.
struct NothingKept {
    explicit NothingKept(const Handles&) {}
    void finish(const Handles&) {}
};

// A Reader whose holder is a plain buffer B of the call.
template <class B>
struct BufferReader : NothingKept {
    B buffer{};
    void* holder = &buffer;
    using NothingKept::NothingKept;
    void* arg() { return &holder; }
};

// ---- plain numbers: a C number per entry, nothing kept --------------------

template <class T>
struct PlainNumber {
    static constexpr ub2 kCode = NUV_TYPECODE_NUMBER;
    struct Writer : NothingKept {
        NUVNumber number{};
        using NothingKept::NothingKept;
        Element add(const Handles& h, const T& v) {
            if constexpr (std::is_floating_point_v<T>)
                ErrorCheck(NUVNumberFromReal(h.err, &v, sizeof v, &number), h.err);
            else
                ErrorCheck(NUVNumberFromInt(h.err, &v, sizeof v, std::is_signed_v<T> ? 2 : 0, &number), h.err);
            return {0, &number, 0};
        }
    };
    struct Reader : BufferReader<NUVNumber> {
        using BufferReader::BufferReader;
        void append(const Handles& h, std::vector<T>& v, sb2 ind, ub4) {
            T out{};
            if (ind != -1) {
                if constexpr (std::is_floating_point_v<T>)
                    ErrorCheck(NUVNumberToReal(h.err, &buffer, sizeof out, &out), h.err);
                else
                    ErrorCheck(NUVNumberToInt(h.err, &buffer, sizeof out, std::is_signed_v<T> ? 2 : 0, &out), h.err);
            }
            v.push_back(out);
        }
    };
};
template <> struct Kind<int> : PlainNumber<int> {};
template <> struct Kind<unsigned int> : PlainNumber<unsigned int> {};
template <> struct Kind<float> : PlainNumber<float> {};
template <> struct Kind<double> : PlainNumber<double> {};

// ---- binary floats: the record's value, its null flag ---------------------

template <class R, ub2 Code>
struct BinaryFloat {
    static constexpr ub2 kCode = Code;
    struct Writer : NothingKept {
        using NothingKept::NothingKept;
        Element add(const Handles&, const R& v) {
            return {static_cast<sb2>(v.isNull ? -1 : 0), const_cast<decltype(v.value)*>(&v.value), 0};
        }
    };
    struct Reader : BufferReader<decltype(R::value)> {
        using BufferReader<decltype(R::value)>::BufferReader;
        void append(const Handles&, std::vector<R>& v, sb2 ind, ub4) {
            // A NULL entry gets value 0, not the value of an earlier element.
            const bool null = ind == -1;
            v.push_back(R{null ? 0 : this->buffer, null});
        }
    };
};
template <> struct Kind<BFloat> : BinaryFloat<BFloat, NUV_TYPECODE_BFLOAT> {};
template <> struct Kind<BDouble> : BinaryFloat<BDouble, NUV_TYPECODE_BDOUBLE> {};

// ---- Number and Date: their C forms ---------------------------------------

template <>
struct Kind<Number> {
    static constexpr ub2 kCode = NUV_TYPECODE_NUMBER;
    struct Writer : NothingKept {
        using NothingKept::NothingKept;
        Element add(const Handles&, const Number& v) {
            if (v.isNull()) return {-1, nullptr, 0};
            return {0, const_cast<NUVNumber*>(detail::ValueAccess::cNumber(v)), 0};
        }
    };
    struct Reader : BufferReader<NUVNumber> {
        using BufferReader::BufferReader;
        void append(const Handles&, std::vector<Number>& v, sb2 ind, ub4) {
            v.push_back(ind == -1 ? Number() : detail::ValueAccess::number(buffer));
        }
    };
};

template <>
struct Kind<Date> {
    static constexpr ub2 kCode = NUV_TYPECODE_DATE;
    struct Writer : NothingKept {
        NUVDate date{};
        using NothingKept::NothingKept;
        Element add(const Handles&, const Date& v) {
            if (v.isNull()) return {-1, nullptr, 0};
            date = detail::ValueAccess::cDate(v);
            return {0, &date, 0};
        }
    };
    struct Reader : BufferReader<NUVDate> {
        using BufferReader::BufferReader;
        void append(const Handles& h, std::vector<Date>& v, sb2 ind, ub4) {
            v.push_back(ind == -1 ? Date() : detail::ValueAccess::date(h.conn->getEnvironmentImpl(), buffer));
        }
    };
};

// ---- descriptor kinds: the value's descriptor; one holder per read --------

// A descriptor of the call, freed with its type.
struct HolderDescriptor {
    void* d = nullptr;
    ub4 type;
    HolderDescriptor(const Handles& h, ub4 t) : type(t) {
        ErrorCheckEnv(NUVDescriptorAlloc(h.env, &d, type, 0, nullptr), h.env);
    }
    ~HolderDescriptor() {
        if (d) (void)NUVDescriptorFree(d, type);
    }
    void finish(const Handles& h) {
        void* p = d;
        d = nullptr;
        ErrorCheckEnv(NUVDescriptorFree(p, type), h.env);
    }
    HolderDescriptor(const HolderDescriptor&) = delete;
    HolderDescriptor& operator=(const HolderDescriptor&) = delete;
};

template <class T, ub2 Code, ub4 DescriptorType>
struct DescriptorKind {
    static constexpr ub2 kCode = Code;
    struct Writer : NothingKept {
        using NothingKept::NothingKept;
        Element add(const Handles&, const T& v) {
            if (v.isNull()) return {-1, nullptr, 0};
            if constexpr (Code == NUV_TYPECODE_CLOB || Code == NUV_TYPECODE_BLOB || Code == NUV_TYPECODE_BFILE)
                return {0, detail::ValueAccess::locator(v), 0};
            else
                return {0, detail::ValueAccess::descriptor(v), 0};
        }
    };
    struct Reader {
        HolderDescriptor holder;
        explicit Reader(const Handles& h) : holder(h, DescriptorType) {}
        void* arg() { return &holder.d; }
        void append(const Handles& h, std::vector<T>& v, sb2 ind, ub4) {
            if (ind == -1) {
                v.push_back(T());
                return;
            }
            if constexpr (Code == NUV_TYPECODE_TIMESTAMP_TZ)
                v.push_back(detail::ValueAccess::timestamp(h.conn->getEnvironmentImpl(),
                                                           static_cast<NUVDateTime*>(holder.d), true));
            else if constexpr (Code == NUV_TYPECODE_INTERVAL_DS || Code == NUV_TYPECODE_INTERVAL_YM)
                v.push_back(detail::ValueAccess::interval<T>(h.env, static_cast<NUVInterval*>(holder.d), true));
            else
                appendLob(h, v);
        }
        // The value takes a copy of its own; a temporary the client made
        // in the holder for this element goes now, not with the session.
        void appendLob(const Handles& h, std::vector<T>& v) {
            auto* loc = static_cast<NUVLobLocator*>(holder.d);
            v.push_back(detail::ValueAccess::lob<T>(h.conn, loc, true));
            h.conn->freeTemporaryLob(h.conn->getEnvironmentImpl(), loc);
        }
        void finish(const Handles& h) { holder.finish(h); }
    };
};
template <> struct Kind<Timestamp> : DescriptorKind<Timestamp, NUV_TYPECODE_TIMESTAMP_TZ, NUV_DTYPE_TIMESTAMP_TZ> {};
template <> struct Kind<IntervalDS> : DescriptorKind<IntervalDS, NUV_TYPECODE_INTERVAL_DS, NUV_DTYPE_INTERVAL_DS> {};
template <> struct Kind<IntervalYM> : DescriptorKind<IntervalYM, NUV_TYPECODE_INTERVAL_YM, NUV_DTYPE_INTERVAL_YM> {};
template <> struct Kind<Blob> : DescriptorKind<Blob, NUV_TYPECODE_BLOB, NUV_DTYPE_LOB> {};
template <> struct Kind<Clob> : DescriptorKind<Clob, NUV_TYPECODE_CLOB, NUV_DTYPE_LOB> {};
template <> struct Kind<Bfile> : DescriptorKind<Bfile, NUV_TYPECODE_BFILE, NUV_DTYPE_FILE> {};

// ---- texts and raw bytes: one C string or raw object per call -------------

// The C string or raw object of a call, freed at its end.
struct HolderObject {
    void* p = nullptr;
    NUVEnv* env;
    explicit HolderObject(const Handles& h) : env(h.env) {}
    ~HolderObject() {
        if (p) (void)NUVObjectFree(env, nullptr, p, 0);
    }
    void finish(const Handles& h) {
        void* q = p;
        p = nullptr;
        if (q) ErrorCheck(NUVObjectFree(h.env, h.err, q, 0), h.err);
    }
    HolderObject(const HolderObject&) = delete;
    HolderObject& operator=(const HolderObject&) = delete;
};

// Text elements are handed on with their whole byte length; the client
// refuses one over 65,535 bytes (a UString over 32,767 units) rather than
// cutting it.
template <class S>
struct TextKind {
    static constexpr ub2 kCode = NUV_TYPECODE_VARCHAR;
    static constexpr std::size_t kUnit = sizeof(typename S::value_type);
    struct Writer {
        HolderObject str;
        explicit Writer(const Handles& h) : str(h) {}
        Element add(const Handles& h, const S& v) {
            const std::size_t bytes = v.size() * kUnit;
            ErrorCheck(NUVStringAssignText(h.env, h.err, reinterpret_cast<const ntext*>(v.data()),
                                           static_cast<ub4>(bytes), reinterpret_cast<NUVString**>(&str.p)),
                       h.err);
            return {0, str.p, static_cast<ub4>(bytes)};
        }
        void finish(const Handles& h) { str.finish(h); }
    };
    struct Reader {
        HolderObject str;
        explicit Reader(const Handles& h) : str(h) {
            ErrorCheck(NUVStringAssignText(h.env, h.err, reinterpret_cast<const ntext*>(""), 0,
                                           reinterpret_cast<NUVString**>(&str.p)),
                       h.err);
        }
        void* arg() { return &str.p; }
        void append(const Handles& h, std::vector<S>& v, sb2 ind, ub4 len) {
            if (ind == -1) {
                v.emplace_back();
                return;
            }
            const auto* p = NUVStringPtr(h.env, static_cast<NUVString*>(str.p));
            S out(len / kUnit, typename S::value_type{});
            if (p && !out.empty()) std::memcpy(out.data(), p, out.size() * kUnit);
            v.push_back(std::move(out));
        }
        void finish(const Handles& h) { str.finish(h); }
    };
};
template <> struct Kind<std::string> : TextKind<std::string> {};
template <> struct Kind<UString> : TextKind<UString> {};

template <>
struct Kind<Bytes> {
    static constexpr ub2 kCode = NUV_TYPECODE_RAW;
    struct Writer {
        HolderObject raw;
        std::vector<unsigned char> copy;
        explicit Writer(const Handles& h) : raw(h) {}
        Element add(const Handles& h, const Bytes& v) {
            if (v.isNull()) return {-1, nullptr, 0};
            const unsigned int n = v.length();
            copy.resize(n);
            if (n) v.getBytes(copy.data(), n, 0, 0);
            ErrorCheck(NUVRawAssignBytes(h.env, h.err, copy.data(), n, reinterpret_cast<NUVRaw**>(&raw.p)), h.err);
            // From AnyData values the client takes the size from the raw.
            return {0, raw.p, h.anyData ? 0u : n};
        }
        void finish(const Handles& h) { raw.finish(h); }
    };
    struct Reader {
        HolderObject raw;
        explicit Reader(const Handles& h) : raw(h) {
            ErrorCheck(NUVRawAssignBytes(h.env, h.err, nullptr, 0, reinterpret_cast<NUVRaw**>(&raw.p)), h.err);
        }
        void* arg() { return &raw.p; }
        void append(const Handles& h, std::vector<Bytes>& v, sb2 ind, ub4 len) {
            if (ind == -1) {
                v.emplace_back();
                return;
            }
            ub1* p = NUVRawPtr(h.env, static_cast<NUVRaw*>(raw.p));
            v.emplace_back(p, len, 0, h.conn->getEnvironmentImpl());
        }
        void finish(const Handles& h) { raw.finish(h); }
    };
};

// ---- references ----------------------------------------------------------

// A C reference object made for a call; the destructor frees it, dropping
// the status, so that an exception on its way goes on.
struct HolderRef {
    void* p = nullptr;
    NUVEnv* env;
    explicit HolderRef(const Handles& h) : env(h.env) { make(h); }
    ~HolderRef() {
        if (p) (void)NUVObjectFree(env, nullptr, p, NUV_OBJECTFREE_FORCE);
    }
    void make(const Handles& h) {
        ErrorCheck(NUVObjectNew(h.env, h.err, h.svc, NUV_TYPECODE_REF, nullptr, nullptr, NUV_DURATION_SESSION, 0, &p),
                   h.err);
    }
    void free(const Handles& h) {
        void* q = p;
        p = nullptr;
        if (q) ErrorCheck(NUVObjectFree(h.env, h.err, q, NUV_OBJECTFREE_FORCE), h.err);
    }
    HolderRef(const HolderRef&) = delete;
    HolderRef& operator=(const HolderRef&) = delete;
};

// RefAny values: a reference that holds none, or one the client reports as
// NULL, goes as a NULL element.  Reading fills one reference again and
// again; each entry owns a copy of it.
template <>
struct Kind<RefAny> {
    static constexpr ub2 kCode = NUV_TYPECODE_REF;
    struct Writer : NothingKept {
        using NothingKept::NothingKept;
        Element add(const Handles&, const RefAny& v) {
            if (v.isNull()) return {-1, nullptr, 0};
            return {0, v.getRef(), 0};
        }
    };
    struct Reader {
        HolderRef ref;
        explicit Reader(const Handles& h) : ref(h) {}
        void* arg() { return &ref.p; }
        void append(const Handles& h, std::vector<RefAny>& v, sb2 ind, ub4) {
            if (ind == -1) v.emplace_back();
            else v.emplace_back(h.conn, static_cast<const NUVRef*>(ref.p));
        }
        void finish(const Handles& h) { ref.free(h); }
    };
};

// Bare C references with the caller's indicators (entry i of the
// indicator vector goes with reference i, both unchanged).  Reading makes
// one reference object per element and hands it to the caller; a failed
// read frees every one it made and leaves the vector empty, so that the
// caller owns nothing from that call.
template <>
struct Kind<void*> {
    static constexpr ub2 kCode = NUV_TYPECODE_REF;
    struct Writer : NothingKept {
        const std::vector<short>& inds;
        std::size_t at = 0;
        Writer(const Handles& h, const std::vector<short>& i) : NothingKept(h), inds(i) {}
        Element add(const Handles&, void* const& ref) { return {inds[at++], ref, 0}; }
    };
    struct Reader {
        HolderRef ref;
        explicit Reader(const Handles& h) : ref(h) {}
        void* arg() { return &ref.p; }
        void append(const Handles& h, std::vector<void*>& v, sb2 ind, ub4) {
            if (ind == -1) {
                ref.free(h);
                v.push_back(nullptr);
            } else {
                v.push_back(ref.p);
                ref.p = nullptr;
            }
            ref.make(h);
        }
        void abandon(std::vector<void*>& v) noexcept {
            for (void* r : v)
                if (r) (void)NUVObjectFree(ref.env, nullptr, r, NUV_OBJECTFREE_FORCE);
            v.clear();
        }
        void finish(const Handles& h) { ref.free(h); }
    };
};

// The caller's indicators must cover every reference: a shorter indicator
// vector is refused before anything is built.
inline void requireIndicators(const std::vector<void*>& refs, const std::vector<short>& inds) {
    if (inds.size() < refs.size()) throw SQLExceptionCreate(errnum::kFewerIndicators);
}

// ---- objects --------------------------------------------------------------

// An object any-data made for a call; the destructor destroys it, dropping
// the status.
struct HolderAnyData {
    NUVAnyData* ad = nullptr;
    NUVSvcCtx* svc;
    NUVError* err;
    explicit HolderAnyData(const Handles& h) : svc(h.svc), err(h.err) {}
    ~HolderAnyData() {
        if (ad) (void)NUVAnyDataDestroy(svc, err, ad);
    }
    void begin(ub2 code, NUVType* tdo) {
        ErrorCheck(NUVAnyDataBeginCreate(svc, err, code, tdo, NUV_DURATION_SESSION, &ad), err);
    }
    void destroy() {
        NUVAnyData* a = ad;
        ad = nullptr;
        if (a) ErrorCheck(NUVAnyDataDestroy(svc, err, a), err);
    }
    HolderAnyData(const HolderAnyData&) = delete;
    HolderAnyData& operator=(const HolderAnyData&) = delete;
};

// A describe handle of one call.
struct DescribeHandle {
    void* h = nullptr;
    explicit DescribeHandle(NUVEnv* env) {
        ErrorCheckEnv(NUVHandleAlloc(env, &h, NUV_HTYPE_DESCRIBE, 0, nullptr), env);
    }
    ~DescribeHandle() {
        if (h) (void)NUVHandleFree(h, NUV_HTYPE_DESCRIBE);
    }
    DescribeHandle(const DescribeHandle&) = delete;
    DescribeHandle& operator=(const DescribeHandle&) = delete;
    NUVDescribe* get() const { return static_cast<NUVDescribe*>(h); }
};

// Application objects: each one that is not NULL writes itself into an
// element any-data of its own SQL type, which the collection copies and
// the writer destroys before the next entry.  A null pointer or a NULL
// object goes as a NULL element.
template <>
struct Kind<PObject*> {
    static constexpr ub2 kCode = NUV_TYPECODE_OBJECT;
    struct Writer {
        HolderAnyData element;
        explicit Writer(const Handles& h) : element(h) {}
        Element add(const Handles& h, PObject* const& o) {
            element.destroy();
            if (!o || o->isNull()) return {-1, nullptr, 0, nullptr, 1};
            NUVType* tdo = objectDescriptor(h.conn, o);
            element.begin(NUV_TYPECODE_OBJECT, tdo);
            writeObjectValue(h.conn, element.ad, o);
            return {0, element.ad, 0, tdo, 1};
        }
        void finish(const Handles&) { element.destroy(); }
    };
};

// Reads every element of `coll` into one element any-data, begun as
// (code, tdo), and appends what the read function registered for the
// element's own type makes of it; NULL elements go to the read function
// too (it sees them as NULL any-datas).  The objects appended stay the
// caller's, also when a later element fails.
inline void readObjects(const Handles& h, NUVAnyData* coll, ub2 code, NUVType* tdo, std::vector<PObject*>& v) {
    v.clear();
    HolderAnyData x(h);
    x.begin(code, tdo);
    for (;;) {
        sb2 ind = 0;
        ub4 len = 0;
        sword st = NUVAnyDataCollGetElem(h.svc, h.err, coll, NUV_TYPECODE_OBJECT, nullptr, &ind, x.ad, &len, 1);
        if (st == NUV_NO_DATA) break;
        ErrorCheck(st, h.err);
        v.push_back(readObject(h.conn, x.ad));
    }
    x.destroy();
}

// ---- the loops ------------------------------------------------------------

// Adds every entry of v to the collection `ad` under construction, the
// last one with the last-element flag; the kind's Writer is made with args.
template <class T, class... A>
void addElements(const Handles& h, NUVAnyData* ad, const std::vector<T>& v, const A&... args) {
    typename Kind<T>::Writer w(h, args...);
    for (std::size_t i = 0; i < v.size(); ++i) {
        Element e = w.add(h, v[i]);
        ErrorCheck(NUVAnyDataCollAddElem(h.svc, h.err, ad, Kind<T>::kCode, e.tdo, &e.ind, e.value, e.len, e.isAny,
                                         i + 1 == v.size() ? 1 : 0),
                   h.err);
    }
    w.finish(h);
}

// Clears v and appends one entry per element of the collection `ad` until
// the client reports the end.  The vector grows as the elements come: the
// client's own element count is not read.  A kind whose entries are C
// objects the caller would own takes them back when the read fails.
template <class T>
void readElements(const Handles& h, NUVAnyData* ad, std::vector<T>& v) {
    v.clear();
    typename Kind<T>::Reader r(h);
    try {
        for (;;) {
            sb2 ind = 0;
            ub4 len = 0;
            sword st = NUVAnyDataCollGetElem(h.svc, h.err, ad, Kind<T>::kCode, nullptr, &ind, r.arg(), &len, 0);
            if (st == NUV_NO_DATA) break;
            ErrorCheck(st, h.err);
            r.append(h, v, ind, len);
        }
        r.finish(h);
    } catch (...) {
        if constexpr (requires { r.abandon(v); }) r.abandon(v);
        throw;
    }
}

}  // namespace kestiv::vesk::collections
