// types.h - the kinds of values that statements, result sets, metadata and
// any-data values name when they bind or describe by kind.
#pragma once

namespace kestiv::vesk {

// Values below 0x8000 are the client's external type codes themselves; the
// values from 0x8000 on are the library's own names for kinds of application
// values, which a statement maps to the external code it binds them with.
enum Type {
    TYPE_INT = 3,
    TYPE_FLOAT = 4,
    TYPE_BFLOAT = 21,
    TYPE_BDOUBLE = 22,
    TYPE_UINT = 68,

    TYPE_CHAR = 0x8000,
    TYPE_DOUBLE = 0x8001,
    TYPE_BOOL = 0x8002,
    TYPE_NUMBER = 0x8004,
    TYPE_BLOB = 0x8005,
    TYPE_BFILE = 0x8006,
    TYPE_BYTES = 0x8007,
    TYPE_CLOB = 0x8008,
    TYPE_COLLECTION = 0x8009,
    TYPE_METADATA = 0x800a,
    TYPE_OBJECT = 0x800b,
    TYPE_REF = 0x800d,
    TYPE_STRING = 0x800e,
    TYPE_DATE = 0x8010,
    TYPE_INTERVALDS = 0x8011,
    TYPE_INTERVALYM = 0x8012,
    TYPE_TIMESTAMP = 0x8013,
    TYPE_ROWID = 0x8014,
    TYPE_CURSOR = 0x8015,
};

// The character set in which a parameter's or column's characters travel.
enum CharSetForm {
    CSFORM_DATABASE = 1,  // the implicit (database) character set
    CSFORM_NCHAR = 2,     // the national character set
};

}  // namespace kestiv::vesk
