// map_impl.h - the library's type map: registrations of object types and
// the pinning of their type descriptors for new sessions.
#pragma once

#include "core/heap_alloc.h"
#include "core/map_key.h"

#include <kestiv/vesk/map.h>

#include <nuv/nuv_types.h>

#include <map>
#include <vector>

namespace kestiv::vesk {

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

    // Pins the descriptors of every registered type for the connection's
    // session and stores them in its cache, under the map's mutex.
    void pinTDOs(ConnectionImpl* conn);

private:
    NUVEnv* envhp_;
    NUVError* errhp_;
    NUVThreadMutex* mutex_ = nullptr;
    std::multimap<MapKeyValueType, MapKeyValueType, Comparator> typeMap_;
    std::vector<SchemaType*> records_;
};

}  // namespace kestiv::vesk
