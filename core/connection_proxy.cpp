// connection_proxy.cpp - connections made by the pool objects: sessions for
// a user, proxy sessions for a named proxy user, and the adopted session of
// an XA resource manager.
#include "core/connection_impl.h"

#include "core/connection_pool_impl.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/scope_guard.h"
#include "core/stateless_connection_pool_impl.h"

#include <nuv/nuv.h>

#include <cstring>
#include <memory>

namespace kestiv::vesk {

namespace {

constexpr ub4 kHtypeEnv = NUV_HTYPE_ENV, kHtypeError = NUV_HTYPE_ERROR, kHtypeSvcCtx = NUV_HTYPE_SVCCTX,
              kHtypeSession = NUV_HTYPE_SESSION;
constexpr ub4 kAttrServer = NUV_ATTR_SERVER, kAttrSession = NUV_ATTR_SESSION,
              kAttrUserName = NUV_ATTR_USERNAME, kAttrCharSetId = NUV_ATTR_CHARSET_ID,
              kAttrRoles = NUV_ATTR_INITIAL_ROLES, kAttrErrorInUse = NUV_ATTR_IN_USE,
              kAttrConnectionClass = NUV_ATTR_CONNECTION_CLASS, kAttrPurity = NUV_ATTR_PURITY;
constexpr ub2 kUTF16 = NUV_CSID_UTF16;
constexpr ub4 kGetConnectionPoolProxy = NUV_SESSGET_CPOOL | NUV_SESSGET_CREDPROXY,
              kGetSessionPoolProxy = NUV_SESSGET_SPOOL | NUV_SESSGET_CREDPROXY;

}  // namespace

// ---- what a pool gives its connections ------------------------------------------

ConnectionPoolSource ConnectionImpl::sourceOf(ConnectionPoolImpl* pool) {
    ConnectionPoolSource s;
    s.owner = pool;
    s.heap = pool->getHeap();
    s.environment = pool->getEnvironment();
    s.envHandle = pool->getNUVEnvironment();
    void* name = nullptr;
    int length = 0;
    pool->getPoolNamePtr(name, length);
    s.poolName = name;
    s.poolNameLength = static_cast<unsigned int>(length);
    s.stmtCacheSize = pool->getStmtCacheSize();
    return s;
}

StatelessPoolSource ConnectionImpl::sourceOf(StatelessConnectionPoolImpl* pool) {
    StatelessPoolSource s;
    s.owner = pool;
    s.heap = pool->getHeap();
    s.environment = pool->getEnvironment();
    s.envHandle = pool->getNUVEnvironment();
    void* name = nullptr;
    unsigned int length = 0;
    pool->getPoolNamePtr(name, length);
    s.poolName = name;
    s.poolNameLength = length;
    s.poolType = static_cast<unsigned int>(pool->getPoolType());
    return s;
}

ConnectionImpl::ConnectionImpl(ConnectionPoolImpl* pool, const std::string& user,
                               const std::string& password)
    : ConnectionImpl(sourceOf(pool), user, password) {}
ConnectionImpl::ConnectionImpl(ConnectionPoolImpl* pool, const UString& user,
                               const UString& password)
    : ConnectionImpl(sourceOf(pool), user, password) {}
ConnectionImpl::ConnectionImpl(StatelessConnectionPoolImpl* pool, const std::string& user,
                               const std::string& password, const std::string& tag,
                               unsigned int mode)
    : ConnectionImpl(sourceOf(pool), user, password, tag, mode) {}
ConnectionImpl::ConnectionImpl(StatelessConnectionPoolImpl* pool, const UString& user,
                               const UString& password, const UString& tag, unsigned int mode)
    : ConnectionImpl(sourceOf(pool), user, password, tag, mode) {}
ConnectionImpl::ConnectionImpl(StatelessConnectionPoolImpl* pool, const std::string& user,
                               const std::string& password, const std::string& tag,
                               const std::string& connectionClass, Connection::Purity purity,
                               unsigned int mode)
    : ConnectionImpl(sourceOf(pool), user, password, tag, connectionClass, purity, mode) {}
ConnectionImpl::ConnectionImpl(StatelessConnectionPoolImpl* pool, const UString& user,
                               const UString& password, const UString& tag,
                               const UString& connectionClass, Connection::Purity purity,
                               unsigned int mode)
    : ConnectionImpl(sourceOf(pool), user, password, tag, connectionClass, purity, mode) {}

// ---- proxy sessions --------------------------------------------------------------

ConnectionImpl::ConnectionImpl(ConnectionPoolImpl* pool, const std::string& name,
                               std::string roles[], int numRoles, Connection::ProxyType type)
    : ConnectionImpl(sourceOf(pool), ORIGIN_CONNECTION_POOL) {
    openProxy(sourceOf(pool), text(name), true, roles, numRoles, none(), type, 0, none(),
              PURITY_UNSET);
}
ConnectionImpl::ConnectionImpl(ConnectionPoolImpl* pool, const UString& name, std::string roles[],
                               int numRoles, Connection::ProxyType type)
    : ConnectionImpl(sourceOf(pool), ORIGIN_CONNECTION_POOL) {
    openProxy(sourceOf(pool), text(name), false, roles, numRoles, none(), type, 0, none(),
              PURITY_UNSET);
}
ConnectionImpl::ConnectionImpl(ConnectionPoolImpl* pool, const std::string& name,
                               Connection::ProxyType type)
    : ConnectionImpl(pool, name, nullptr, 0, type) {}
ConnectionImpl::ConnectionImpl(ConnectionPoolImpl* pool, const UString& name,
                               Connection::ProxyType type)
    : ConnectionImpl(pool, name, nullptr, 0, type) {}

ConnectionImpl::ConnectionImpl(StatelessConnectionPoolImpl* pool, const std::string& name,
                               std::string roles[], int numRoles, const std::string& tag,
                               Connection::ProxyType type, const std::string& connectionClass,
                               Connection::Purity purity, unsigned int mode)
    : ConnectionImpl(sourceOf(pool), ORIGIN_STATELESS_POOL) {
    openProxy(sourceOf(pool), text(name), true, roles, numRoles, text(tag), type, mode,
              text(connectionClass), purity);
}
ConnectionImpl::ConnectionImpl(StatelessConnectionPoolImpl* pool, const UString& name,
                               std::string roles[], int numRoles, const UString& tag,
                               Connection::ProxyType type, const UString& connectionClass,
                               Connection::Purity purity, unsigned int mode)
    : ConnectionImpl(sourceOf(pool), ORIGIN_STATELESS_POOL) {
    openProxy(sourceOf(pool), text(name), false, roles, numRoles, text(tag), type, mode,
              text(connectionClass), purity);
}
ConnectionImpl::ConnectionImpl(StatelessConnectionPoolImpl* pool, const std::string& name,
                               std::string roles[], int numRoles, const std::string& tag,
                               Connection::ProxyType type, unsigned int mode)
    : ConnectionImpl(pool, name, roles, numRoles, tag, type, std::string(), PURITY_UNSET, mode) {}
ConnectionImpl::ConnectionImpl(StatelessConnectionPoolImpl* pool, const UString& name,
                               std::string roles[], int numRoles, const UString& tag,
                               Connection::ProxyType type, unsigned int mode)
    : ConnectionImpl(pool, name, roles, numRoles, tag, type, UString(), PURITY_UNSET, mode) {}
ConnectionImpl::ConnectionImpl(StatelessConnectionPoolImpl* pool, const std::string& name,
                               const std::string& tag, Connection::ProxyType type,
                               unsigned int mode)
    : ConnectionImpl(pool, name, nullptr, 0, tag, type, std::string(), PURITY_UNSET, mode) {}
ConnectionImpl::ConnectionImpl(StatelessConnectionPoolImpl* pool, const UString& name,
                               const UString& tag, Connection::ProxyType type, unsigned int mode)
    : ConnectionImpl(pool, name, nullptr, 0, tag, type, UString(), PURITY_UNSET, mode) {}
ConnectionImpl::ConnectionImpl(StatelessConnectionPoolImpl* pool, const std::string& name,
                               const std::string& tag, Connection::ProxyType type,
                               const std::string& connectionClass, Connection::Purity purity,
                               unsigned int mode)
    : ConnectionImpl(pool, name, nullptr, 0, tag, type, connectionClass, purity, mode) {}
ConnectionImpl::ConnectionImpl(StatelessConnectionPoolImpl* pool, const UString& name,
                               const UString& tag, Connection::ProxyType type,
                               const UString& connectionClass, Connection::Purity purity,
                               unsigned int mode)
    : ConnectionImpl(pool, name, nullptr, 0, tag, type, connectionClass, purity, mode) {}

void ConnectionImpl::openProxy(const PoolSource& pool, Text name, bool narrowName,
                               std::string roles[], int numRoles, Text tag,
                               Connection::ProxyType type, unsigned int mode,
                               Text connectionClass, Connection::Purity purity) {
    // The proxy user's name is the connection's user name: a narrow name
    // upper-cased by the client (which reads it up to its terminator), a
    // UTF-16 one kept as it is.
    auto copy = std::make_unique<unsigned char[]>(name.length + 1);
    if (narrowName) {
        sword n = NUVMultiByteStrCaseConversion(pool.envHandle, copy.get(),
                                                static_cast<const ntext*>(name.data), 0x22);
        if (n < 0 || static_cast<unsigned int>(n) > name.length) {
            std::memcpy(copy.get(), name.data, name.length);
            n = static_cast<sword>(name.length);
        }
        userNameLen_ = static_cast<unsigned int>(n);
    } else {
        if (name.length) std::memcpy(copy.get(), name.data, name.length);
        userNameLen_ = name.length;
    }
    userName_ = std::move(copy);
    openProxyConnection(pool.envHandle, name, roles, numRoles, tag, type,
                        {pool.poolName, pool.poolNameLength}, mode, connectionClass, purity);
    if (connectionOrigin == ORIGIN_CONNECTION_POOL) applyPoolCacheSize(pool.stmtCacheSize);
}

void ConnectionImpl::openProxyConnection(NUVEnv* envh, Text user, std::string roles[],
                                         int numRoles, Text tag, Connection::ProxyType type,
                                         Text dbName, unsigned int mode, Text connectionClass,
                                         Connection::Purity purity) {
    bool sessionOpen = false;
    Text releaseTag = none();
    // A failure gives back what was made so far, the session included.
    ScopeGuard undo([&]() noexcept { abandon(sessionOpen, releaseTag); });
    ErrorCheckEnv(NUVHandleAlloc(envh, reinterpret_cast<void**>(&error_), kHtypeError, 0, nullptr),
                  envh);
    ErrorCheckEnv(
        NUVHandleAlloc(envh, reinterpret_cast<void**>(&authInfo_), kHtypeSession, 0, nullptr), envh);
    if (tag.length == 0) tag = none();
    releaseTag = tag;
    if (connectionOrigin != ORIGIN_CONNECTION_POOL) {
        if (connectionClass.length != 0)
            ErrorCheck(NUVAttrSet(authInfo_, kHtypeSession, const_cast<void*>(connectionClass.data),
                                  connectionClass.length, kAttrConnectionClass, error_),
                       error_);
        if (purity != PURITY_UNSET) {
            ub4 value = static_cast<ub4>(purity);
            ErrorCheck(NUVAttrSet(authInfo_, kHtypeSession, &value, 0, kAttrPurity, error_),
                       error_);
        }
    }
    // The proxy user goes on only as a user name; no password is ever
    // set.  Without one the client refuses the session: it never falls
    // back to the pool's own identity.
    if (user.length != 0 && type == PROXY_USER_NAME)
        ErrorCheck(NUVAttrSet(authInfo_, kHtypeSession, const_cast<void*>(user.data),
                              user.length, kAttrUserName, error_),
                   error_);
    if (numRoles > 0) {
        auto names = std::make_unique<const char*[]>(static_cast<std::size_t>(numRoles));
        for (int i = 0; i < numRoles; ++i) names[i] = roles[i].c_str();
        sword st = NUVAttrSet(authInfo_, kHtypeSession, names.get(),
                              static_cast<ub4>(numRoles), kAttrRoles, error_);
        names.reset();
        ErrorCheck(st, error_);
    }
    ntext* returnedTag = nullptr;
    ub4 returnedTagLength = 0;
    const bool cpool = connectionOrigin == ORIGIN_CONNECTION_POOL;
    sword st = NUVSessionGet(envh, error_, &svcCtx_, authInfo_,
                             static_cast<const ntext*>(dbName.data), dbName.length,
                             cpool ? nullptr : static_cast<const ntext*>(tag.data),
                             cpool ? 0 : tag.length, cpool ? nullptr : &returnedTag,
                             cpool ? nullptr : &returnedTagLength, nullptr,
                             cpool ? kGetConnectionPoolProxy : (mode | kGetSessionPoolProxy));
    if (st == NUV_SUCCESS || st == NUV_SUCCESS_WITH_INFO) sessionOpen = svcCtx_ != nullptr;
    if (returnedTagLength != 0 && returnedTag)
        tag_.assign(reinterpret_cast<const char*>(returnedTag), returnedTagLength);
    ErrorCheck(st, error_);
    ErrorCheck(NUVAttrGet(svcCtx_, kHtypeSvcCtx, &server_, nullptr, kAttrServer, error_), error_);
    ErrorCheck(NUVAttrGet(svcCtx_, kHtypeSvcCtx, &session_, nullptr, kAttrSession, error_),
               error_);
    tafCallback_ = nullptr;
    tafContext_ = nullptr;
    attachObjectMode();
    ub4 one = 1;
    ErrorCheck(NUVAttrSet(error_, kHtypeError, &one, 0, kAttrErrorInUse, error_), error_);
    undo.dismiss();
}

// ---- the session of an XA resource manager ----------------------------------------

ConnectionImpl::ConnectionImpl(EnvironmentImpl* env, NUVSvcCtx* svc)
    : ConnectionImpl(env->getHeap(), env, env->getNUVEnvironment(), ORIGIN_XA) {
    svcCtx_ = svc;
    NUVEnv* envh = env->getNUVEnvironment();
    ErrorCheckEnv(NUVHandleAlloc(envh, reinterpret_cast<void**>(&error_), kHtypeError, 0, nullptr),
                  envh);
    // A failure releases nothing of the session: it is the resource
    // manager's.
    ScopeGuard undo([&]() noexcept {
        svcCtx_ = nullptr;
        server_ = nullptr;
        session_ = nullptr;
        releaseOwned();
    });
    ub4 one = 1;
    ErrorCheck(NUVAttrSet(error_, kHtypeError, &one, 0, kAttrErrorInUse, error_), error_);
    ErrorCheck(NUVAttrGet(svcCtx_, kHtypeSvcCtx, &server_, nullptr, kAttrServer, error_), error_);
    ErrorCheck(NUVAttrGet(svcCtx_, kHtypeSvcCtx, &session_, nullptr, kAttrSession, error_),
               error_);
    void* name = nullptr;
    ub4 length = 0;
    ErrorCheck(NUVAttrGet(session_, kHtypeSession, &name, &length, kAttrUserName, error_),
               error_);
    auto copy = std::make_unique<unsigned char[]>(length + 1);
    if (length && name) std::memcpy(copy.get(), name, length);
    ub2 csid = 0;
    ErrorCheck(NUVAttrGet(envh, kHtypeEnv, &csid, nullptr, kAttrCharSetId, error_), error_);
    setUserName(copy.get(), length, csid == kUTF16);
    attachObjectMode();
    undo.dismiss();
}

}  // namespace kestiv::vesk
