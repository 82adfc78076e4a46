// catalogue.h - the type catalogue kept in each database: object types with
// their subtypes, nested-table and varray types, object tables.
//
// Tables of the catalogue (made on first use):
//   nuv_types(id, schema, name, code, version, final, super, coll_kind,
//             coll_max, elem_tc, elem_type, elem_decl)
//   nuv_type_attrs(type_id, pos, name, tc, attr_type, decl)
//   nuv_object_tables(id, schema, name, type_id)
// Unquoted names are stored in upper case, quoted ones as written; every
// name reaches SQLite as a bound value or a quoted identifier.
#pragma once

#include "object/value.h"

#include <nuv/nuv_types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace nuv::obj {

struct Attr {
    std::string name;
    ub2 tc = 0;
    ub4 typeId = 0;      // 108, 122: the attribute's type; 110: the referenced type
    std::string decl;    // the declared type as written (storage of object tables)
};

struct TypeInfo {
    ub4 id = 0;
    ub4 version = 1;
    std::string schema, name;
    ub2 code = kTcObject;    // 108 object, 122 collection; 95 SYS.RAW, 58 SYS.ANYDATA
    bool final = true;
    ub4 super = 0;           // supertype id, 0 for none
    std::vector<Attr> attrs; // objects: every attribute, inherited ones first
    ub1 collKind = 0;        // collections: 1 nested table, 2 varray
    ub4 collMax = 0;         // varrays: the bound
    Attr elem;               // collections: the element kind
};
using TypePtr = std::shared_ptr<const TypeInfo>;

enum : ub1 { kCollTable = 1, kCollVarray = 2 };
// Ids of the built-in types SYS.RAW and SYS.ANYDATA.
constexpr ub4 kRawTypeId = 0xFFFF0001u;
constexpr ub4 kAnyDataTypeId = 0xFFFF0002u;

// The type of an id (cached per process until the next type statement);
// null when there is none.
TypePtr typeById(sqlite3* db, ub4 id);
// The type named schema.name: exactly as given, else as an unquoted name
// (upper case).  An empty schema is the session's (defaultSchema).  Null
// with *why when there is none.
TypePtr typeByName(sqlite3* db, std::string_view defaultSchema, std::string_view schema,
                   std::string_view name, std::string* why);
// Forgets what the process cached of a connection that closes.
void forgetConnection(sqlite3* db);
// True when sub is super or one of its subtypes.
bool isSubtype(sqlite3* db, ub4 sub, ub4 super);

struct ObjectTable {
    ub4 id = 0;
    std::string schema, name;
    ub4 typeId = 0;
};
bool objectTableById(sqlite3* db, ub4 id, ObjectTable* out);
bool objectTableByName(sqlite3* db, std::string_view defaultSchema, std::string_view name,
                       ObjectTable* out);

// The kind of a declared column type: an object or collection type of the
// catalogue (tc 108/122 with its id), "REF type" (110), or none (false).
bool declaredType(sqlite3* db, std::string_view defaultSchema, std::string_view decl, ub2* tc,
                  ub4* typeId);

// Statements of the catalogue: CREATE [OR REPLACE] TYPE, DROP TYPE and
// CREATE TABLE name OF type.
bool isCatalogueStatement(std::string_view sql);
// Runs one on db inside the session's open transaction; false with a
// record number (*code) and text.
bool runCatalogueStatement(sqlite3* db, std::string_view schema, std::string_view sql, sb4* code,
                           std::string* why);

// Changes with every type statement of this process (caches compare it).
ub8 catalogueGeneration();

// The session's schema: the user name in upper case.
std::string schemaOf(const char* user);

// Splits "A.B" at its first dot outside quotes and normalises each part
// (unquoted: upper case; quoted: as written).
void splitQualified(std::string_view text, std::string* schema, std::string* name);
std::string normaliseName(std::string_view word);
// A quoted identifier for SQL text.
std::string quoteIdent(std::string_view name);

}  // namespace nuv::obj
