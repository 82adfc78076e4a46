// statement_value_types.h - the value classes that statement parameters
// take and give.  A class whose implementation is not part of the library
// yet is declared here as an empty placeholder, so that the statement's
// operations for it can exist and refuse with "feature not supported"
// (32169) until it arrives.
#pragma once

#include <kestiv/vesk/bfloat.h>

#if __has_include(<kestiv/vesk/number.h>)
#include <kestiv/vesk/number.h>
#define KESVESK_HAVE_NUMBER 1
#else
namespace kestiv::vesk { class Number {}; }
#endif

#if __has_include(<kestiv/vesk/bytes.h>)
#include <kestiv/vesk/bytes.h>
#define KESVESK_HAVE_BYTES 1
#else
namespace kestiv::vesk { class Bytes {}; }
#endif

#if __has_include(<kestiv/vesk/date.h>)
#include <kestiv/vesk/date.h>
#define KESVESK_HAVE_DATE 1
#else
namespace kestiv::vesk { class Date {}; }
#endif

#if __has_include(<kestiv/vesk/timestamp.h>)
#include <kestiv/vesk/timestamp.h>
#define KESVESK_HAVE_TIMESTAMP 1
#else
namespace kestiv::vesk { class Timestamp {}; }
#endif

#if __has_include(<kestiv/vesk/interval.h>)
#include <kestiv/vesk/interval.h>
#define KESVESK_HAVE_INTERVAL 1
#else
namespace kestiv::vesk { class IntervalYM {}; class IntervalDS {}; }
#endif

// Large objects, references and persistent objects are bound by later work.
#if __has_include(<kestiv/vesk/blob.h>)
#include <kestiv/vesk/blob.h>
#else
namespace kestiv::vesk { class Blob {}; }
#endif
#if __has_include(<kestiv/vesk/clob.h>)
#include <kestiv/vesk/clob.h>
#else
namespace kestiv::vesk { class Clob {}; }
#endif
#if __has_include(<kestiv/vesk/bfile.h>)
#include <kestiv/vesk/bfile.h>
#else
namespace kestiv::vesk { class Bfile {}; }
#endif
#if __has_include(<kestiv/vesk/ref_any.h>)
#include <kestiv/vesk/ref_any.h>
#else
namespace kestiv::vesk { class RefAny {}; }
#endif
