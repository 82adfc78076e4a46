// map.h - the type map of an environment in object mode: which of the
// application's classes stands for which object type of the server.
//
// Each registration names a type (schema and type name) and gives two
// functions: the read function builds an object of the application's class
// from a context (an AnyDataCtx), the write function writes an object's
// attributes for the client (see PObject::writeFunction).  Names are
// compared byte for byte with the catalogue's, whose unquoted names are in
// upper case.
#pragma once

#include <kestiv/vesk/config.h>

#include <string>

namespace kestiv::vesk {

class KESVESK_API Map {
public:
    virtual ~Map() = default;
    virtual void put(const std::string& schemaName, const std::string& typeName, void* (*readSQL)(void*),
                     void (*writeSQL)(void*, void*)) = 0;
    // "SCHEMA.TYPE": the text before the first dot is the schema; without a
    // dot the whole name is both.
    virtual void put(const std::string& qualifiedName, void* (*readSQL)(void*),
                     void (*writeSQL)(void*, void*)) = 0;
    virtual void getReadSQL(void* schemaName, unsigned int schemaNameLen, void* typeName,
                            unsigned int typeNameLen, void** readSQL) const = 0;
    virtual void getWriteSQL(void* schemaName, unsigned int schemaNameLen, void* typeName,
                             unsigned int typeNameLen, void** writeSQL) const = 0;
    // The names given in UTF-8, registered in UTF-16 (UTF-16 environments).
    virtual void putUTF16(const std::string& schemaName, const std::string& typeName,
                          void* (*readSQL)(void*), void (*writeSQL)(void*, void*)) = 0;
};

}  // namespace kestiv::vesk
