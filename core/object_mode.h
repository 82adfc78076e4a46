// object_mode.h - what the environment and the connection need of the
// object subsystem (types/object/) in object mode.  Declared here so that
// core includes nothing of types/; defined by the type map.
#pragma once

#include <nuv/nuv_types.h>

namespace kestiv::vesk {

class ConnectionImpl;
class Map;

// The type map of a new environment in object mode, made on heap (the free
// store when null); null when there is no memory.
Map* newTypeMap(void* heap, NUVEnv* envhp, NUVError* errhp);
// Pins every type registered in map for the connection's new session.
void pinRegisteredTypes(Map* map, ConnectionImpl* conn);
// The descriptor of a named type for the connection: from its cache, else
// pinned and cached.  A schema of length 0 is the connection's user.  With
// requireRegistration an object type must be registered in the type map
// (32162); collections need no registration.
NUVType* namedTypeDescriptor(ConnectionImpl* conn, const void* schema, unsigned int schemaLen, const void* type,
                             unsigned int typeLen, bool requireRegistration);

}  // namespace kestiv::vesk
