// map_impl.cpp - the type map: registrations kept as context values of the
// environment, their lookups, and the per-connection cache of type
// descriptors and tables.
#include "types/object/map_impl.h"

#include "core/connection_impl.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/object_mode.h"
#include "core/ustring_convert.h"

#include <nuv/nuv.h>

#include <cstring>
#include <string>

namespace kestiv::vesk {

namespace {

// Keys of the connection's cache are built in a buffer of this size.
constexpr unsigned int kCacheKeyLimit = 532;
// The context store takes keys of at most 255 bytes (an 8-bit length): a
// longer registration key would be cut and could meet another type's.
constexpr unsigned int kContextKeyLimit = 255;
// Read and write functions share one context store, and the suffix keeps their keys apart: type
// ADDR in schema HR uses HR.ADDR_UNPICKLE and HR.ADDR_PICKLE.
constexpr const char kReadSuffix[] = "_UNPICKLE";
constexpr const char kWriteSuffix[] = "_PICKLE";

// schema "." type suffix, refused with 3137 beyond limit.
std::string makeKey(const void* schema, unsigned int schemaLen, const void* type, unsigned int typeLen,
                    const char* suffix, unsigned int limit) {
    const std::size_t suffixLen = std::strlen(suffix);
    // Schema HR, type ADDR and the read suffix make 2 + 1 + 4 + 9 = 16 bytes. Under the limit of
    // 255, a read key leaves 245 bytes for both names together. The first length is widened so
    // that the sum is not taken in unsigned int.
    if (static_cast<std::size_t>(schemaLen) + 1 + typeLen + suffixLen > limit)
        throw SQLExceptionCreate(NUV_ERR_NAME_TOO_LONG);
    std::string key;
    key.reserve(schemaLen + 1 + typeLen + suffixLen);
    // An empty name may come with a null pointer, so it is not appended at all; the dot still goes
    // in.
    if (schemaLen) key.append(static_cast<const char*>(schema), schemaLen);
    key += '.';
    if (typeLen) key.append(static_cast<const char*>(type), typeLen);
    key.append(suffix, suffixLen);
    return key;
}

// The context calls take a non-const byte pointer, and the length is passed beside it, so the key
// needs no terminator.
ub1* keyBytes(const std::string& key) { return reinterpret_cast<ub1*>(const_cast<char*>(key.data())); }

// Releases a client mutex on a failure path, dropping its status.
void releaseQuietly(NUVEnv* env, NUVError* err, NUVThreadMutex* mutex) noexcept {
    // Called from catch blocks that rethrow: an exception from here would take the place of the
    // error that matters.
    try {
        ErrorDiscard(NUVThreadMutexRelease(env, err, mutex), err);
    } catch (...) {
    }
}

}  // namespace

MapImpl::MapImpl(void* heap, NUVEnv* envhp, NUVError* errhp)
    : HeapAlloc<Map>(heap), envhp_(envhp), errhp_(errhp) {
    // do_put and pinTDOs hold this mutex, so typeMap_ does not grow while pinTDOs walks it.
    ErrorCheck(NUVThreadMutexInit(envhp_, errhp_, &mutex_), errhp_);
}

MapImpl::~MapImpl() {
    // ErrorDiscard and the catch keep a failed destroy from leaving the destructor as an
    // exception.
    try {
        ErrorDiscard(NUVThreadMutexDestroy(envhp_, errhp_, &mutex_), errhp_);
    } catch (...) {
    }
}

// The casts are unchecked: the connection has to be a ConnectionImpl and the environment's map a
// MapImpl, such as newTypeMap makes.
MapImpl* MapImpl::of(const Connection* conn) {
    auto* c = static_cast<const ConnectionImpl*>(conn);
    return static_cast<MapImpl*>(c->getEnvironmentImpl()->getMap());
}

void MapImpl::put(const std::string& schemaName, const std::string& typeName, void* (*readSQL)(void*),
                  void (*writeSQL)(void*, void*)) {
    do_put(schemaName.data(), static_cast<unsigned>(schemaName.size()), typeName.data(),
           static_cast<unsigned>(typeName.size()), readSQL, writeSQL);
}

void MapImpl::put(const std::string& qualifiedName, void* (*readSQL)(void*), void (*writeSQL)(void*, void*)) {
    // Splits at the first dot: HR.ADDR gives HR and ADDR, while A.B.C gives A and B.C. A name
    // without a dot is used as both schema and type.
    const std::size_t dot = qualifiedName.find('.');
    if (dot == std::string::npos) {
        put(qualifiedName, qualifiedName, readSQL, writeSQL);
        return;
    }
    do_put(qualifiedName.data(), static_cast<unsigned>(dot), qualifiedName.data() + dot + 1,
           static_cast<unsigned>(qualifiedName.size() - dot - 1), readSQL, writeSQL);
}

void MapImpl::putUTF16(const std::string& schemaName, const std::string& typeName, void* (*readSQL)(void*),
                       void (*writeSQL)(void*, void*)) {
    // The lengths passed on are bytes, so a type name of four ASCII letters counts 8 towards the
    // key limit. The dot and suffix stay single bytes in the key; lookup builds it the same way,
    // so UTF-16 names still match. The converted strings may go after the call, because do_put
    // copies them.
    const UString schema = ConvertFromUTF8ToUTF16(schemaName);
    const UString type = ConvertFromUTF8ToUTF16(typeName);
    do_put(schema.data(), static_cast<unsigned>(schema.size() * 2), type.data(),
           static_cast<unsigned>(type.size() * 2), readSQL, writeSQL);
}

// One registration makes three context entries: the read function and the write function under
// their name keys, and the name record under the address of the read function. The names are
// copied, so the caller's buffers need not last.
void MapImpl::do_put(const void* schemaName, unsigned int schemaNameLen, const void* typeName,
                     unsigned int typeNameLen, void* (*readSQL)(void*), void (*writeSQL)(void*, void*)) {
    // Both keys are tested before anything is locked or stored.
    const std::string readKey = makeKey(schemaName, schemaNameLen, typeName, typeNameLen, kReadSuffix,
                                        kContextKeyLimit);
    const std::string writeKey = makeKey(schemaName, schemaNameLen, typeName, typeNameLen, kWriteSuffix,
                                         kContextKeyLimit);
    ErrorCheck(NUVThreadMutexAcquire(envhp_, errhp_, mutex_), errhp_);
    try {
        auto schemaCopy = std::make_unique<unsigned char[]>(schemaNameLen ? schemaNameLen : 1);
        auto typeCopy = std::make_unique<unsigned char[]>(typeNameLen ? typeNameLen : 1);
        if (schemaNameLen) std::memcpy(schemaCopy.get(), schemaName, schemaNameLen);
        if (typeNameLen) std::memcpy(typeCopy.get(), typeName, typeNameLen);
        // The record points at the name bytes on the heap. Moving the two owners into names_
        // leaves those bytes where they are, so the pointers stay valid.
        auto record = std::make_unique<SchemaType>(
            SchemaType{schemaCopy.get(), schemaNameLen, typeCopy.get(), typeNameLen});
        // Taken before the move into records_, after which the local owner is empty.
        SchemaType* rec = record.get();
        // The map takes ownership before the context store is given the record, so what the store
        // points to belongs to the map.
        names_.push_back(std::move(schemaCopy));
        names_.push_back(std::move(typeCopy));
        records_.push_back(std::move(record));
        typeMap_.insert({MapKeyValueType{rec->schema, schemaNameLen}, MapKeyValueType{rec->type, typeNameLen}});
        // Narrowing the size to ub1 loses nothing, since makeKey has refused keys beyond 255
        // bytes.
        ErrorCheck(NUVContextSetValue(envhp_, errhp_, NUV_DURATION_SESSION, keyBytes(readKey),
                                      static_cast<ub1>(readKey.size()), reinterpret_cast<void*>(readSQL)),
                   errhp_);
        ErrorCheck(NUVContextSetValue(envhp_, errhp_, NUV_DURATION_SESSION, keyBytes(writeKey),
                                      static_cast<ub1>(writeKey.size()), reinterpret_cast<void*>(writeSQL)),
                   errhp_);
        // The reverse entry: the bytes of the read function's address.
        ErrorCheck(NUVContextSetValue(envhp_, errhp_, NUV_DURATION_SESSION, reinterpret_cast<ub1*>(&readSQL),
                                      static_cast<ub1>(sizeof readSQL), rec),
                   errhp_);
    } catch (...) {
        // Without this the mutex would stay held, and the next registration or pinTDOs would wait
        // for it.
        releaseQuietly(envhp_, errhp_, mutex_);
        throw;
    }
    ErrorCheck(NUVThreadMutexRelease(envhp_, errhp_, mutex_), errhp_);
}

void* MapImpl::lookup(const void* schema, unsigned int schemaLen, const void* type, unsigned int typeLen,
                      const char* suffix) const {
    // Builds the key as do_put did, so schema and type must match the registration byte for byte,
    // letter case included. A function registered as null is reported like a missing one, with
    // kTypeNotInMap.
    const std::string key = makeKey(schema, schemaLen, type, typeLen, suffix, kContextKeyLimit);
    void* value = nullptr;
    ErrorCheck(NUVContextGetValue(envhp_, errhp_, keyBytes(key), static_cast<ub1>(key.size()), &value), errhp_);
    if (!value) throw SQLExceptionCreate(errnum::kTypeNotInMap);
    return value;
}

void MapImpl::getReadSQL(void* schemaName, unsigned int schemaNameLen, void* typeName, unsigned int typeNameLen,
                         void** readSQL) const {
    *readSQL = lookup(schemaName, schemaNameLen, typeName, typeNameLen, kReadSuffix);
}

void MapImpl::getWriteSQL(void* schemaName, unsigned int schemaNameLen, void* typeName, unsigned int typeNameLen,
                          void** writeSQL) const {
    *writeSQL = lookup(schemaName, schemaNameLen, typeName, typeNameLen, kWriteSuffix);
}

// The reverse of lookup: the key is the pointer's own bytes, 8 of them on a 64-bit platform. Two
// types registered with one read function share this key, so a function should serve a single
// type. The result is a copy, but its name pointers still lead into the map's storage.
SchemaType MapImpl::getSQLTypeName(void* (*readSQL)(void*)) const {
    void* record = nullptr;
    ErrorCheck(NUVContextGetValue(envhp_, errhp_, reinterpret_cast<ub1*>(&readSQL), static_cast<ub1>(sizeof readSQL),
                                  &record),
               errhp_);
    if (!record) throw SQLExceptionCreate(errnum::kTypeNotInMap);
    return *static_cast<const SchemaType*>(record);
}

bool MapImpl::isRegistered(const SchemaType& st) const {
    auto range = typeMap_.equal_range(MapKeyValueType{st.schema, st.schemaLength});
    for (auto it = range.first; it != range.second; ++it) {
        const MapKeyValueType& v = it->second;
        // The lengths are compared first, which keeps memcmp within both names; for an empty name
        // it is skipped, as the pointer may be null.
        if (v.length == st.typeLength && (v.length == 0 || std::memcmp(v.data, st.type, v.length) == 0)) return true;
    }
    return false;
}

// Gives null on a miss. The key goes to the connection's cache and not to the context store, so
// the larger limit applies.
NUVType* MapImpl::getCachedTDO(const ConnectionImpl* conn, const SchemaType& st) const {
    std::string key = makeKey(st.schema, st.schemaLength, st.type, st.typeLength, ".TDO", kCacheKeyLimit);
    NUVType* result = nullptr;
    conn->getCachedTDO(key.data(), static_cast<unsigned>(key.size()), &result);
    return result;
}

void MapImpl::cacheTDO(ConnectionImpl* conn, const SchemaType& st, NUVType* tdo) const {
    std::string key = makeKey(st.schema, st.schemaLength, st.type, st.typeLength, ".TDO", kCacheKeyLimit);
    conn->cacheTDO(key.data(), static_cast<unsigned>(key.size()), tdo);
}

// The ending .TABLE keeps a table apart from a type of the same schema and name, whose key ends in
// .TDO.
void* MapImpl::getCachedTable(const ConnectionImpl* conn, const void* schema, unsigned int schemaLen,
                              const void* table, unsigned int tableLen) const {
    std::string key = makeKey(schema, schemaLen, table, tableLen, ".TABLE", kCacheKeyLimit);
    void* result = nullptr;
    conn->getCachedTable(key.data(), static_cast<unsigned>(key.size()), &result);
    return result;
}

void MapImpl::cacheTable(ConnectionImpl* conn, const void* schema, unsigned int schemaLen, const void* table,
                         unsigned int tableLen, void* tableObject) const {
    std::string key = makeKey(schema, schemaLen, table, tableLen, ".TABLE", kCacheKeyLimit);
    conn->cacheTable(key.data(), static_cast<unsigned>(key.size()), tableObject);
}

NUVType* MapImpl::pinAndCacheTDO(ConnectionImpl* conn, const SchemaType& st) const {
    NUVError* err = conn->getNUVError();
    NUVEnv* env = conn->getNUVEnvironment();
    NUVType* tdo = nullptr;
    ErrorCheck(NUVTypeByName(env, err, conn->getNUVServiceContext(), static_cast<const ntext*>(st.schema),
                             st.schemaLength, static_cast<const ntext*>(st.type), st.typeLength, nullptr, 0,
                             NUV_DURATION_SESSION, 1, &tdo),
               err);
    // The registration test concerns object types; a type with another code is cached without one.
    const ub2 code = NUVTypeTypeCode(env, err, tdo);
    if (code == NUV_TYPECODE_OBJECT && !isRegistered(st)) {
        // A name given without its schema (or under the user's name as the
        // session knows it) is the type the catalogue found: the
        // registration is looked for under the catalogue's own names.
        ub4 schemaLen = 0, nameLen = 0;
        const ntext* schema = NUVTypeSchema(env, err, tdo, &schemaLen);
        const ntext* name = NUVTypeName(env, err, tdo, &nameLen);
        if (!schema || !name || !isRegistered(SchemaType{schema, schemaLen, name, nameLen}))
            throw SQLExceptionCreate(errnum::kTypeNotInMap);
    }
    // Cached under the name as it was asked for, not the catalogue's, so the same spelling is
    // found next time without another catalogue call or registration test.
    cacheTDO(conn, st, tdo);
    return tdo;
}

// A descriptor found in the cache is returned as it is; the registration test belongs to the
// loading path.
NUVType* MapImpl::typeDescriptor(ConnectionImpl* conn, const SchemaType& st) const {
    NUVType* tdo = getCachedTDO(conn, st);
    return tdo ? tdo : pinAndCacheTDO(conn, st);
}

void MapImpl::pinTDOs(ConnectionImpl* conn) {
    ErrorCheck(NUVThreadMutexAcquire(envhp_, errhp_, mutex_), errhp_);
    const std::size_t n = typeMap_.size();
    // With nothing registered there are no names to ask for; the mutex has to be released on this
    // way out too.
    if (n == 0) {
        ErrorCheck(NUVThreadMutexRelease(envhp_, errhp_, mutex_), errhp_);
        return;
    }
    try {
        // Parallel arrays filled in the order of the map: index i means the same type in each of
        // them and in tdos, which the caching loop below relies on.
        std::vector<const ntext*> schemas, types;
        std::vector<ub4> schemaLengths, typeLengths;
        auto tdos = std::make_unique<NUVType*[]>(n);
        for (const auto& [schema, type] : typeMap_) {
            schemas.push_back(static_cast<const ntext*>(schema.data));
            schemaLengths.push_back(schema.length);
            types.push_back(static_cast<const ntext*>(type.data));
            typeLengths.push_back(type.length);
        }
        // One call fetches the descriptors of all registered types. It reports through the
        // environment's error handle, not the connection's.
        ErrorCheck(NUVTypeArrayByName(conn->getNUVEnvironment(), errhp_, conn->getNUVServiceContext(),
                                      static_cast<ub4>(n), schemas.data(), schemaLengths.data(), types.data(),
                                      typeLengths.data(), nullptr, nullptr, NUV_DURATION_SESSION, 1, tdos.get()),
                   errhp_);
        for (std::size_t i = 0; i < n; ++i)
            cacheTDO(conn, SchemaType{schemas[i], schemaLengths[i], types[i], typeLengths[i]}, tdos[i]);
        // Comes after the loop, because the move leaves tdos empty; the connection then owns the
        // array.
        conn->setTDOs(std::move(tdos));
    } catch (...) {
        releaseQuietly(envhp_, errhp_, mutex_);
        throw;
    }
    ErrorCheck(NUVThreadMutexRelease(envhp_, errhp_, mutex_), errhp_);
}

Map* newTypeMap(void* heap, NUVEnv* envhp, NUVError* errhp) {
    return new (heap, "EnvironmentImpl::EnvironmentImpl") MapImpl(heap, envhp, errhp);
}

void pinRegisteredTypes(Map* map, ConnectionImpl* conn) { static_cast<MapImpl*>(map)->pinTDOs(conn); }

// An empty schema is replaced by the connection's user name before the cache is asked, so for user
// SCOTT the type ADDR is kept as SCOTT.ADDR.TDO. On a miss, requireRegistration decides between
// the loading path with the registration test and the plain one below.
NUVType* namedTypeDescriptor(ConnectionImpl* conn, const void* schema, unsigned int schemaLen, const void* type,
                             unsigned int typeLen, bool requireRegistration) {
    MapImpl* map = MapImpl::of(conn);
    if (schemaLen == 0) {
        schema = conn->getUserName();
        schemaLen = conn->getUserNameLength();
    }
    const SchemaType st{schema, schemaLen, type, typeLen};
    if (NUVType* tdo = map->getCachedTDO(conn, st)) return tdo;
    if (requireRegistration) return map->pinAndCacheTDO(conn, st);
    NUVType* tdo = nullptr;
    // The same catalogue call as in pinAndCacheTDO, but the descriptor is cached without looking
    // for a registration, for callers that need the type and no read or write function.
    ErrorCheck(NUVTypeByName(conn->getNUVEnvironment(), conn->getNUVError(), conn->getNUVServiceContext(),
                             static_cast<const ntext*>(schema), schemaLen, static_cast<const ntext*>(type), typeLen,
                             nullptr, 0, NUV_DURATION_SESSION, 1, &tdo),
               conn->getNUVError());
    map->cacheTDO(conn, st, tdo);
    return tdo;
}

}  // namespace kestiv::vesk
