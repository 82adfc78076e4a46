// sql_hooks.h - what the statement engine calls of the object area: the
// catalogue statements, the REF(alias) expression, the description of
// object, collection and REF columns, and the cells of any-data and
// reference slots.
#pragma once

#include <nuv/nuv_types.h>

#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace nuv::obj {

// True for CREATE [OR REPLACE] TYPE, DROP TYPE and CREATE TABLE t OF type.
bool isCatalogueStatement(std::string_view sql);
// Runs one inside the session's transaction; a record on err when it fails.
sword runCatalogue(NUVSvcCtx* svc, NUVError* err, const std::string& sql);

// Writes the session's marked objects before SQL runs on it.
sword flushBeforeSql(NUVSvcCtx* svc, NUVError* err);

// `REF(alias)` of a query (alias: a table of the FROM clause, or the table
// itself) becomes the reference of the row; other texts come back as given.
std::string rewriteRefCalls(const std::string& sql);
// Functions of the rewritten texts, registered once per connection.
void prepareConnection(sqlite3* db);

// An object, collection or REF column: its described type (108, 122, 111),
// its type's name and a type reference (attribute 110) owned by owner.
// decl is the declared type (null for expressions, described by the first
// value when known).
struct ObjectColumn {
    ub2 dtype = 0;
    std::string typeName;
    void* typeRef = nullptr;
};
bool describeObjectColumn(NUVSvcCtx* svc, NUVEnv* env, const void* owner, const char* decl,
                          sqlite3_value* first, ObjectColumn* out);

// NUVDescribeAny of a type of the catalogue into a parameter tree (kind 6)
// owned by owner: objtype NUV_OTYPE_NAME names it (name, UTF-8, optionally
// schema-qualified), NUV_OTYPE_REF gives a reference (obj: a type
// reference, or a reference to an object, whose type is described),
// NUV_OTYPE_PTR a type descriptor.  Returns 0 with *out; 1 when a name
// names no type (the caller looks for other objects); -1 with a record;
// -2 when svc has no session.
int describeType(NUVSvcCtx* svc, NUVError* err, NUVEnv* env, const void* owner, ub1 objtype, const void* obj,
                 const std::string& name, NUVParam** out);

// The type reference (owned by owner) of the object table named table of
// svc's database; null for any other table.
void* objectTableTypeRef(NUVSvcCtx* svc, const void* owner, const std::string& table);

// A cell into the any-data (dty 109) or reference (110) of a slot.  0, or
// -1 with *code and *msg.
int putObjectCell(sqlite3_value* v, ub2 dty, void* slot, bool* isNull, sb4* code, std::string* msg);
// The any-data or reference of a slot bound as parameter idx.
int bindObjectSlot(sqlite3_stmt* st, int idx, ub2 dty, const void* slot, sb4* code, std::string* msg);

}  // namespace nuv::obj
