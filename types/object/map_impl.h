// map_impl.h - the library's type map: registrations of object types,
// the lookups of their read and write functions, and the per-connection
// cache of type descriptors and tables that the object operations share.
#pragma once

#include "core/heap_alloc.h"
#include "core/map_key.h"

#include <kestiv/vesk/map.h>

#include <nuv/nuv_types.h>

#include <map>
#include <memory>
#include <vector>

namespace kestiv::vesk {

class Connection;
class ConnectionImpl;

// Names of an object type: schema and type bytes with their byte lengths;
// a schema of length 0 names none.
struct SchemaType {
    const void* schema;
    unsigned int schemaLength;
    const void* type;
    unsigned int typeLength;
};

class MapImpl : public HeapAlloc<Map> {
public:
    MapImpl(void* heap, NUVEnv* envhp, NUVError* errhp);
    ~MapImpl() override;

    void put(const std::string& schemaName, const std::string& typeName, void* (*readSQL)(void*),
             void (*writeSQL)(void*, void*)) override;
    void put(const std::string& qualifiedName, void* (*readSQL)(void*), void (*writeSQL)(void*, void*)) override;
    void getReadSQL(void* schemaName, unsigned int schemaNameLen, void* typeName, unsigned int typeNameLen,
                    void** readSQL) const override;
    void getWriteSQL(void* schemaName, unsigned int schemaNameLen, void* typeName, unsigned int typeNameLen,
                     void** writeSQL) const override;
    void putUTF16(const std::string& schemaName, const std::string& typeName, void* (*readSQL)(void*),
                  void (*writeSQL)(void*, void*)) override;
    // The names registered with readSQL (views on the map's own copies).
    virtual SchemaType getSQLTypeName(void* (*readSQL)(void*)) const;

    bool isRegistered(const SchemaType& st) const;

    // The per-connection cache, keyed schema "." name ".TDO" / ".TABLE".
    NUVType* getCachedTDO(const ConnectionImpl* conn, const SchemaType& st) const;
    void cacheTDO(ConnectionImpl* conn, const SchemaType& st, NUVType* tdo) const;
    void* getCachedTable(const ConnectionImpl* conn, const void* schema, unsigned int schemaLen, const void* table,
                         unsigned int tableLen) const;
    void cacheTable(ConnectionImpl* conn, const void* schema, unsigned int schemaLen, const void* table,
                    unsigned int tableLen, void* tableObject) const;
    NUVType* pinAndCacheTDO(ConnectionImpl* conn, const SchemaType& st) const;
    // The descriptor of a type: cached, else pinned (and, for object
    // types, required to be registered) and cached.
    NUVType* typeDescriptor(ConnectionImpl* conn, const SchemaType& st) const;

    // Pins the descriptors of every registered type for the connection's
    // session and stores them in its cache, under the map's mutex.
    void pinTDOs(ConnectionImpl* conn);

    // The environment's map as a MapImpl (21301 when it has none).
    static MapImpl* of(const Connection* conn);

private:
    void do_put(const void* schemaName, unsigned int schemaNameLen, const void* typeName, unsigned int typeNameLen,
                void* (*readSQL)(void*), void (*writeSQL)(void*, void*));
    void* lookup(const void* schema, unsigned int schemaLen, const void* type, unsigned int typeLen,
                 const char* suffix) const;

    NUVEnv* envhp_;
    NUVError* errhp_;
    NUVThreadMutex* mutex_ = nullptr;
    std::multimap<MapKeyValueType, MapKeyValueType, Comparator> typeMap_;
    std::vector<std::unique_ptr<SchemaType>> records_;
    std::vector<std::unique_ptr<unsigned char[]>> names_;
};

}  // namespace kestiv::vesk
