// map_impl.cpp - the type map's mutex and the pinning of registered types
// when a session opens.
#include "types/map_impl.h"

#include "core/connection_impl.h"
#include "core/error_check.h"

#include <nuv/nuv.h>

#include <cstring>
#include <memory>

namespace kestiv::vesk {

namespace {
// Guards the registered type names with a client mutex and turns them into type descriptors for a
// session. pinTDOs copies the name pointers into parallel arrays, resolves them in one array call,
// caches each descriptor under a built key and then gives the descriptor array to the connection.
// The mutex is held throughout, because the arrays point into names owned by the map.
constexpr unsigned int kKeyLimit = 532;
}

MapImpl::MapImpl(void* heap, NUVEnv* envhp, NUVError* errhp)
    : HeapAlloc<Map>(heap), envhp_(envhp), errhp_(errhp) {
    // If the mutex cannot be made the constructor throws, so the destructor never sees a map
    // without one.
    ErrorCheck(NUVThreadMutexInit(envhp_, errhp_, &mutex_), errhp_);
}

MapImpl::~MapImpl() {
    for (SchemaType* r : records_) {
        // delete[] needs the real element type, so the name bytes of a record must come from new
        // unsigned char[]. A null schema is harmless to delete.
        delete[] static_cast<const unsigned char*>(r->schema);
        delete[] static_cast<const unsigned char*>(r->type);
        delete r;
    }
    // An exception leaving a destructor would end the process, so a failed destroy is swallowed.
    try {
        ErrorDiscard(NUVThreadMutexDestroy(envhp_, errhp_, &mutex_), errhp_);
    } catch (...) {
    }
}

void MapImpl::pinTDOs(ConnectionImpl* conn) {
    ErrorCheck(NUVThreadMutexAcquire(envhp_, errhp_, mutex_), errhp_);
    // Used on the error path, where a second failure must not replace the exception already on its
    // way.
    auto release = [&] {
        try {
            ErrorDiscard(NUVThreadMutexRelease(envhp_, errhp_, mutex_), errhp_);
        } catch (...) {
        }
    };
    const std::size_t n = typeMap_.size();
    // With nothing registered the client is not asked at all, but the mutex must still be given
    // back.
    if (n == 0) {
        ErrorCheck(NUVThreadMutexRelease(envhp_, errhp_, mutex_), errhp_);
        return;
    }
    std::unique_ptr<NUVType*[]> tdos;
    try {
        std::unique_ptr<const ntext*[]> schemas(new const ntext*[n]);
        std::unique_ptr<ub4[]> schemaLengths(new ub4[n]);
        std::unique_ptr<const ntext*[]> types(new const ntext*[n]);
        std::unique_ptr<ub4[]> typeLengths(new ub4[n]);
        tdos = std::make_unique<NUVType*[]>(n);
        std::size_t i = 0;
        // Index i names the same type in all four arrays and later in tdos. A schema with several
        // types appears once for each, as the map is a multimap.
        for (const auto& [schema, type] : typeMap_) {
            schemas[i] = static_cast<const ntext*>(schema.data);
            schemaLengths[i] = schema.length;
            types[i] = static_cast<const ntext*>(type.data);
            typeLengths[i] = type.length;
            ++i;
        }
        ErrorCheck(NUVTypeArrayByName(conn->getNUVEnvironment(), errhp_, conn->getNUVServiceContext(),
                                      static_cast<ub4>(n), schemas.get(), schemaLengths.get(),
                                      types.get(), typeLengths.get(), nullptr, nullptr,
                                      NUV_DURATION_SESSION, 1, tdos.get()),
                   errhp_);
        for (i = 0; i < n; ++i) {
            // The key is schema, '.', type and ".TDO". A 5-byte schema and a 7-byte type give 5 +
            // 1 + 7 + 4 = 17 bytes; an empty schema gives a key that starts with the dot.
            unsigned int length = schemaLengths[i] + 1 + typeLengths[i] + 4;
            // Must come before the copies, which write into a fixed stack buffer. Schema and type
            // together may take 527 bytes, as the separators and suffix use 5.
            if (length > kKeyLimit) throw SQLExceptionCreate(NUV_ERR_NAME_TOO_LONG);
            unsigned char key[kKeyLimit];
            std::memcpy(key, schemas[i], schemaLengths[i]);
            key[schemaLengths[i]] = '.';
            std::memcpy(key + schemaLengths[i] + 1, types[i], typeLengths[i]);
            std::memcpy(key + schemaLengths[i] + 1 + typeLengths[i], ".TDO", 4);
            conn->cacheTDO(key, length, tdos[i]);
        }
        // The move empties tdos, so it has to follow the loop that reads it.
        conn->setTDOs(std::move(tdos));
    } catch (...) {
        release();
        throw;
    }
    // Kept outside the try block: a failure here would otherwise reach the handler and release the
    // mutex a second time.
    ErrorCheck(NUVThreadMutexRelease(envhp_, errhp_, mutex_), errhp_);
}

}  // namespace kestiv::vesk
