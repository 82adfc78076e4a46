// value_access.h - the one gate through which the library's own code
// reaches the private parts of the public value classes.
//
// Each public value class names ValueAccess as its only friend, so the
// installed headers never list the library's internal classes.  Library
// code builds values from their C forms and reads those forms back through
// the static members below (statements, result sets, describe results,
// any-data values and the vector readers).
//
// A value class's own implementation helpers are nested classes of the gate
// (DateAccess, TimestampAccess, IntervalAccess): a nested class has the
// access of the gate, so each helper reaches every value class's members.
// They are declared here and defined in the class's own file.
//
// A new user of a value's C form adds a member here; a new value class
// declares `friend struct detail::ValueAccess;` in its header, its members
// here and, when it has one, its helper as a nested class here.
#pragma once

#include <kestiv/vesk/bfile.h>
#include <kestiv/vesk/blob.h>
#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/clob.h>
#include <kestiv/vesk/date.h>
#include <kestiv/vesk/interval.h>
#include <kestiv/vesk/metadata.h>
#include <kestiv/vesk/number.h>
#include <kestiv/vesk/pobject.h>
#include <kestiv/vesk/ref.h>
#include <kestiv/vesk/sql_exception.h>
#include <kestiv/vesk/timestamp.h>

#include <nuv/nuv_types.h>

#include <utility>

namespace kestiv::vesk::detail {

struct ValueAccess {
    // The helpers of the value classes' own implementation files.
    class DateAccess;       // types/date.cpp
    class TimestampAccess;  // types/timestamp.cpp
    class IntervalAccess;   // types/interval_access.h
    class LobAccess;        // types/lob/lob_access.h
    class QueueAccess;      // aq/aq_impl.h

    // ---- numbers and bytes --------------------------------------------
    // A Number from a C number in the prefixed form.
    static Number number(const NUVNumber& source) { return Number(source); }
    // The C number held by a Number (prefixed form; not significant when
    // the number is null).
    static const NUVNumber* cNumber(const Number& n) {
        return reinterpret_cast<const NUVNumber*>(n.raw());
    }
    // A Bytes holding a copy of a C raw value.
    static Bytes bytes(NUVEnv* envh, NUVRaw* raw) { return Bytes(envh, raw); }

    // ---- dates, timestamps, intervals ---------------------------------
    // A Date holding a C date, without checks.
    static Date date(const Environment* env, const NUVDate& source) { return Date(env, source); }
    static NUVDate cDate(const Date& d) { return d.cDate(); }
    // A Timestamp over a C date-time descriptor: a copy of it (copy set)
    // or the descriptor itself, which the value then owns.
    static Timestamp timestamp(Environment* env, NUVDateTime* dt, bool copy) {
        return Timestamp(env, dt, copy);
    }
    static NUVDateTime* descriptor(const Timestamp& t) { return t.descriptor_; }
    // An IntervalDS or IntervalYM over a C interval descriptor, copied or
    // adopted as for timestamp.
    template <class I>
    static I interval(NUVEnv* envh, NUVInterval* iv, bool copy) {
        return I(envh, iv, copy);
    }
    static NUVInterval* descriptor(const IntervalDS& v) { return v.descriptor_; }
    static NUVInterval* descriptor(const IntervalYM& v) { return v.descriptor_; }
    // A Blob, Clob or Bfile over a C locator: a copy of it (copy set) or
    // the locator itself, which the value then owns.
    template <class L>
    static L lob(const Connection* connection, NUVLobLocator* locator, bool copy) {
        return L(connection, locator, copy);
    }
    // The character-set id a Clob's reads and writes pass (0: the LOB's).
    static unsigned short charsetId(const Clob& v) { return v.charsetId_; }
    // The locator a Blob, Clob or Bfile holds (null for a null value).
    template <class L>
    static NUVLobLocator* locator(const L& v) {
        return v.getLocator();
    }

    // ---- objects and references ---------------------------------------
    // The cache instance of a persistent object (null for others).
    static void* instance(const PObject& o) { return o.instance_; }
    static bool ownsRef(const RefAny& r) { return r.ownsRef_; }

    // ---- describe results ---------------------------------------------
    // A MetaData from one of its library constructors.
    template <class... Args>
    static MetaData metaData(Args&&... args) {
        return MetaData(std::forward<Args>(args)...);
    }

    // ---- exceptions ---------------------------------------------------
    // An exception over a body, which it shares.
    static SQLException exception(SQLExceptionImpl* body) { return SQLException(body); }
    static BatchSQLException batchException(SQLExceptionImpl* body) {
        return BatchSQLException(body);
    }
    // The body of an exception (a template: the body's class is complete
    // only where exception bodies are made).
    template <class E = SQLException>
    static const SQLExceptionImpl* body(const E& e) {
        return e.body_.rawPtr();
    }
};

}  // namespace kestiv::vesk::detail
