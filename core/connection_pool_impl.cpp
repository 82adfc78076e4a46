// connection_pool_impl.cpp - connection pools: creating, sizing, counting
// and ending the client's pool, and the connections made through it.
#include "core/connection_pool_impl.h"

#include "core/connection_impl.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/scope_guard.h"

#include <nuv/nuv.h>

namespace kestiv::vesk {

namespace {

constexpr ub4 kHtypeError = NUV_HTYPE_ERROR, kHtypeCPool = NUV_HTYPE_CPOOL;
constexpr ub4 kAttrErrorInUse = NUV_ATTR_IN_USE, kAttrErrorOnBusy = NUV_ATTR_CPOOL_NOWAIT,
              kAttrBusy = NUV_ATTR_CPOOL_BUSY, kAttrOpen = NUV_ATTR_CPOOL_OPEN,
              kAttrTimeout = NUV_ATTR_CPOOL_TIMEOUT, kAttrMin = NUV_ATTR_CPOOL_MIN,
              kAttrMax = NUV_ATTR_CPOOL_MAX, kAttrIncr = NUV_ATTR_CPOOL_INCR;
constexpr ub4 kResizeMode = NUV_CPOOL_REINITIALIZE;
constexpr unsigned int kTerminateMode = NUV_SESSRLS_CPOOL_END;

}  // namespace

ConnectionPoolImpl::ConnectionPoolImpl(EnvironmentImpl* env, const std::string& poolUser,
                                       const std::string& poolPassword,
                                       const std::string& connectString, unsigned int minConn,
                                       unsigned int maxConn, unsigned int incrConn)
    : HeapAlloc<ConnectionPool>(env->getHeap()) {
    initialise(env, connectString.data(), static_cast<unsigned>(connectString.size()),
               poolUser.data(), static_cast<unsigned>(poolUser.size()), poolPassword.data(),
               static_cast<unsigned>(poolPassword.size()), minConn, maxConn, incrConn);
}

ConnectionPoolImpl::ConnectionPoolImpl(EnvironmentImpl* env, const UString& poolUser,
                                       const UString& poolPassword, const UString& connectString,
                                       unsigned int minConn, unsigned int maxConn,
                                       unsigned int incrConn)
    : HeapAlloc<ConnectionPool>(env->getHeap()) {
    initialise(env, connectString.data(), static_cast<unsigned>(connectString.size() * 2),
               poolUser.data(), static_cast<unsigned>(poolUser.size() * 2), poolPassword.data(),
               static_cast<unsigned>(poolPassword.size() * 2), minConn, maxConn, incrConn);
}

void ConnectionPoolImpl::initialise(EnvironmentImpl* env, const void* connectString,
                                    unsigned int connectLength, const void* user,
                                    unsigned int userLength, const void* password,
                                    unsigned int passwordLength, unsigned int minConn,
                                    unsigned int maxConn, unsigned int incrConn) {
    environment_ = env;
    stmtCacheSize_ = 0;
    NUVEnv* envh = env->getNUVEnvironment();
    NUVError* envErr = env->getNUVError();
    // A failed creation gives back the handles made so far.
    ScopeGuard undo([&]() noexcept {
        if (error_) (void)NUVHandleFree(error_, kHtypeError);
        error_ = nullptr;
        if (poolHandle_) (void)NUVHandleFree(poolHandle_, kHtypeCPool);
        poolHandle_ = nullptr;
    });
    ErrorCheckEnv(NUVHandleAlloc(envh, reinterpret_cast<void**>(&poolHandle_), kHtypeCPool, 0,
                                 nullptr),
                  envh);
    ErrorCheckEnv(
        NUVHandleAlloc(envh, reinterpret_cast<void**>(&error_), kHtypeError, 0, nullptr), envh);
    ub1 one = 1;
    ErrorCheck(NUVAttrSet(error_, kHtypeError, &one, 0, kAttrErrorInUse, error_), error_);
    ntext* name = nullptr;
    sb4 nameLength = 0;
    ErrorCheck(NUVConnectionPoolCreate(envh, envErr, poolHandle_, &name, &nameLength,
                                       static_cast<const ntext*>(connectString),
                                       static_cast<sb4>(connectLength), minConn, maxConn,
                                       incrConn, static_cast<const ntext*>(user),
                                       static_cast<sb4>(userLength),
                                       static_cast<const ntext*>(password),
                                       static_cast<sb4>(passwordLength), 0),
               envErr);
    poolName_ = name;
    poolNameLength_ = static_cast<unsigned int>(nameLength);
    undo.dismiss();
}

ConnectionPoolImpl::~ConnectionPoolImpl() {
    if (error_) (void)NUVHandleFree(error_, kHtypeError);
    if (poolHandle_) (void)NUVHandleFree(poolHandle_, kHtypeCPool);
}

NUVEnv* ConnectionPoolImpl::getNUVEnvironment() const { return environment_->getNUVEnvironment(); }

void ConnectionPoolImpl::destroy() {
    ErrorCheck(NUVConnectionPoolDestroy(poolHandle_, error_, 0), error_);
}

unsigned int ConnectionPoolImpl::readCount(ub4 attribute) const {
    ub4 value = 0;
    ErrorCheck(NUVAttrGet(poolHandle_, kHtypeCPool, &value, nullptr, attribute, error_), error_);
    return value;
}

unsigned int ConnectionPoolImpl::getBusyConnections() const { return readCount(kAttrBusy); }
unsigned int ConnectionPoolImpl::getOpenConnections() const { return readCount(kAttrOpen); }
unsigned int ConnectionPoolImpl::getMinConnections() const { return readCount(kAttrMin); }
unsigned int ConnectionPoolImpl::getMaxConnections() const { return readCount(kAttrMax); }
unsigned int ConnectionPoolImpl::getIncrConnections() const { return readCount(kAttrIncr); }
unsigned int ConnectionPoolImpl::getTimeOut() const { return readCount(kAttrTimeout); }

void ConnectionPoolImpl::setTimeOut(unsigned int seconds) {
    ub4 value = seconds;
    ErrorCheck(NUVAttrSet(poolHandle_, kHtypeCPool, &value, 0, kAttrTimeout, error_), error_);
}

void ConnectionPoolImpl::setErrorOnBusy() {
    ub1 one = 1;
    ErrorCheck(NUVAttrSet(poolHandle_, kHtypeCPool, &one, 0, kAttrErrorOnBusy, error_), error_);
}

void ConnectionPoolImpl::setPoolSize(unsigned int minConn, unsigned int maxConn,
                                     unsigned int incrConn) {
    ErrorCheck(NUVConnectionPoolCreate(nullptr, error_, poolHandle_, nullptr, nullptr, nullptr, 0,
                                       minConn, maxConn, incrConn, nullptr, 0, nullptr, 0,
                                       kResizeMode),
               error_);
}

std::string ConnectionPoolImpl::getPoolName() const {
    return std::string(static_cast<const char*>(poolName_), poolNameLength_);
}

UString ConnectionPoolImpl::getPoolNameUString() const {
    return UString(static_cast<const char16_t*>(poolName_), poolNameLength_ / 2);
}

namespace {
template <class... Args>
Connection* makeConnection(HeldObjects& held, void* heap, const char* tag, Args&&... args) {
    return held.add([&]() -> Connection* { return new (heap, tag) ConnectionImpl(std::forward<Args>(args)...); });
}
}  // namespace

Connection* ConnectionPoolImpl::createConnection(const std::string& userName,
                                                 const std::string& password) {
    return makeConnection(connections_, getHeap(), "ConnectionPoolImpl::createConnection", this, userName,
                          password);
}

Connection* ConnectionPoolImpl::createConnection(const UString& userName, const UString& password) {
    return makeConnection(connections_, getHeap(), "ConnectionPoolImpl::createConnection(UString)", this,
                          userName, password);
}

Connection* ConnectionPoolImpl::createProxyConnection(const std::string& name, std::string roles[],
                                                      unsigned int numRoles,
                                                      Connection::ProxyType type) {
    return makeConnection(connections_, getHeap(), "ConnectionPoolImpl::createProxyConnection1", this, name,
                          roles, static_cast<int>(numRoles), type);
}

Connection* ConnectionPoolImpl::createProxyConnection(const UString& name, std::string roles[],
                                                      unsigned int numRoles,
                                                      Connection::ProxyType type) {
    return makeConnection(connections_, getHeap(), "ConnectionPoolImpl::createProxyConnection1(UString)", this,
                          name, roles, static_cast<int>(numRoles), type);
}

Connection* ConnectionPoolImpl::createProxyConnection(const std::string& name,
                                                      Connection::ProxyType type) {
    return makeConnection(connections_, getHeap(), "ConnectionPoolImpl::createProxyConnection2", this, name,
                          type);
}

Connection* ConnectionPoolImpl::createProxyConnection(const UString& name,
                                                      Connection::ProxyType type) {
    return makeConnection(connections_, getHeap(), "ConnectionPoolImpl::createProxyConnection2(UString)", this,
                          name, type);
}

void ConnectionPoolImpl::terminateConnection(Connection* connection) {
    if (!connection) return;
    // Only a connection this pool holds comes back to it; one terminated
    // already or of another pool is refused before it is touched, and one
    // whose release fails stays the pool's.
    if (!connections_.endIfHeld(connection, [&] {
            static_cast<ConnectionImpl*>(connection)->destroy(kTerminateMode, std::string());
            delete connection;
        }))
        environment_->refuseConnection(this, connection);
}

// ---- the environment's operations for connection pools ---------------------------

namespace {
template <class Text>
ConnectionPool* createPool(EnvironmentImpl* env, const Text& user, const Text& password,
                           const Text& connectString, unsigned int minConn, unsigned int maxConn,
                           unsigned int incrConn) {
    if (env->isXA()) throw SQLExceptionCreate(errnum::kWrongEnvironmentKind);
    auto* pool = new (env->getHeap(), "EnvironmentImpl::createConnectionPool")
        ConnectionPoolImpl(env, user, password, connectString, minConn, maxConn, incrConn);
    if (!pool) return pool;
    // A pool the environment cannot record is ended at once.
    ScopeGuard undo([&]() noexcept {
        dropErrors([&] { pool->destroy(); });
        delete pool;
    });
    env->addPool(pool, &pool->connections());
    undo.dismiss();
    return pool;
}
}  // namespace

ConnectionPool* EnvironmentImpl::createConnectionPool(const UString& poolUser,
                                                      const UString& poolPassword,
                                                      const UString& connectString,
                                                      unsigned int minConn, unsigned int maxConn,
                                                      unsigned int incrConn) {
    return createPool(this, poolUser, poolPassword, connectString, minConn, maxConn, incrConn);
}

ConnectionPool* EnvironmentImpl::createConnectionPool(const std::string& poolUser,
                                                      const std::string& poolPassword,
                                                      const std::string& connectString,
                                                      unsigned int minConn, unsigned int maxConn,
                                                      unsigned int incrConn) {
    return createPool(this, poolUser, poolPassword, connectString, minConn, maxConn, incrConn);
}

void EnvironmentImpl::terminateConnectionPool(ConnectionPool* pool) {
    if (isXA()) throw SQLExceptionCreate(errnum::kWrongEnvironmentKind);
    // A pool already terminated (or not made here) is refused before it is
    // touched.
    if (!hasPool(pool)) throw SQLExceptionCreate(errnum::kPoolNotValid);
    auto* impl = static_cast<ConnectionPoolImpl*>(pool);
    impl->destroy();
    removePool(pool);
    delete pool;
}

}  // namespace kestiv::vesk
