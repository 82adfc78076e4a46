// connection_impl.h - the library's implementation of Connection: one
// session, its handles, its user name and its cache of type descriptors.
#pragma once

#include "core/heap_alloc.h"
#include "core/held_objects.h"
#include "core/map_key.h"

#include <kestiv/vesk/connection.h>

#include <nuv/nuv_types.h>

#include <map>
#include <memory>
#include <string>

namespace kestiv::vesk {

class EnvironmentImpl;
class ConnectionPoolImpl;
class StatelessConnectionPoolImpl;

// What a pool hands to the connections it makes: its heap, environment and
// name, its statement cache size and (stateless pools) its type.  The
// constructors from the pool objects fill it from the pool.
struct PoolSource {
    const void* owner = nullptr;      // the pool object, when there is one
    void* heap = nullptr;
    EnvironmentImpl* environment = nullptr;
    NUVEnv* envHandle = nullptr;
    const void* poolName = nullptr;
    unsigned int poolNameLength = 0;
    unsigned int stmtCacheSize = 0;   // connection pools
    unsigned int poolType = 0;        // stateless pools
};
struct ConnectionPoolSource : PoolSource {};
struct StatelessPoolSource : PoolSource {};

class ConnectionImpl : public HeapAlloc<Connection> {
public:
    // How the session was obtained; the values are the session-get mode bits
    // of the same origins.
    enum Origin : unsigned int {
        ORIGIN_ENVIRONMENT = 0,
        ORIGIN_STATELESS_POOL = 1,
        ORIGIN_CONNECTION_POOL = 0x200,
        ORIGIN_XA = 0x400,
    };
    static constexpr unsigned int POOLTYPE_PLAIN = 0;
    static constexpr unsigned int POOLTYPE_NO_CREDENTIALS = 0x10;

    // Direct sessions of an environment.
    ConnectionImpl(EnvironmentImpl* env, const std::string& user, const std::string& password,
                   const std::string& connectString);
    ConnectionImpl(EnvironmentImpl* env, const UString& user, const UString& password,
                   const UString& connectString);
    ConnectionImpl(EnvironmentImpl* env, const std::string& user, const std::string& password,
                   const std::string& connectString, const std::string& connectionClass,
                   Connection::Purity purity);
    ConnectionImpl(EnvironmentImpl* env, const UString& user, const UString& password,
                   const UString& connectString, const UString& connectionClass,
                   Connection::Purity purity);
    // Sessions of a connection pool.
    ConnectionImpl(const ConnectionPoolSource& pool, const std::string& user,
                   const std::string& password);
    ConnectionImpl(const ConnectionPoolSource& pool, const UString& user, const UString& password);
    // Sessions of a stateless pool (mode 0, or 0x20 for any tag).
    ConnectionImpl(const StatelessPoolSource& pool, const std::string& user,
                   const std::string& password, const std::string& tag, unsigned int mode);
    ConnectionImpl(const StatelessPoolSource& pool, const UString& user, const UString& password,
                   const UString& tag, unsigned int mode);
    ConnectionImpl(const StatelessPoolSource& pool, const std::string& user,
                   const std::string& password, const std::string& tag,
                   const std::string& connectionClass, Connection::Purity purity,
                   unsigned int mode);
    ConnectionImpl(const StatelessPoolSource& pool, const UString& user, const UString& password,
                   const UString& tag, const UString& connectionClass, Connection::Purity purity,
                   unsigned int mode);

    // The same from the pool objects themselves.
    ConnectionImpl(ConnectionPoolImpl* pool, const std::string& user, const std::string& password);
    ConnectionImpl(ConnectionPoolImpl* pool, const UString& user, const UString& password);
    ConnectionImpl(StatelessConnectionPoolImpl* pool, const std::string& user,
                   const std::string& password, const std::string& tag, unsigned int mode);
    ConnectionImpl(StatelessConnectionPoolImpl* pool, const UString& user, const UString& password,
                   const UString& tag, unsigned int mode);
    ConnectionImpl(StatelessConnectionPoolImpl* pool, const std::string& user,
                   const std::string& password, const std::string& tag,
                   const std::string& connectionClass, Connection::Purity purity,
                   unsigned int mode);
    ConnectionImpl(StatelessConnectionPoolImpl* pool, const UString& user, const UString& password,
                   const UString& tag, const UString& connectionClass, Connection::Purity purity,
                   unsigned int mode);
    // Proxy sessions: the named proxy user, optionally with roles, through
    // the pool's own user.
    ConnectionImpl(ConnectionPoolImpl* pool, const std::string& name, std::string roles[],
                   int numRoles, Connection::ProxyType type);
    ConnectionImpl(ConnectionPoolImpl* pool, const UString& name, std::string roles[],
                   int numRoles, Connection::ProxyType type);
    ConnectionImpl(ConnectionPoolImpl* pool, const std::string& name, Connection::ProxyType type);
    ConnectionImpl(ConnectionPoolImpl* pool, const UString& name, Connection::ProxyType type);
    ConnectionImpl(StatelessConnectionPoolImpl* pool, const std::string& name, std::string roles[],
                   int numRoles, const std::string& tag, Connection::ProxyType type,
                   unsigned int mode);
    ConnectionImpl(StatelessConnectionPoolImpl* pool, const UString& name, std::string roles[],
                   int numRoles, const UString& tag, Connection::ProxyType type,
                   unsigned int mode);
    ConnectionImpl(StatelessConnectionPoolImpl* pool, const std::string& name,
                   const std::string& tag, Connection::ProxyType type, unsigned int mode);
    ConnectionImpl(StatelessConnectionPoolImpl* pool, const UString& name, const UString& tag,
                   Connection::ProxyType type, unsigned int mode);
    ConnectionImpl(StatelessConnectionPoolImpl* pool, const std::string& name, std::string roles[],
                   int numRoles, const std::string& tag, Connection::ProxyType type,
                   const std::string& connectionClass, Connection::Purity purity,
                   unsigned int mode);
    ConnectionImpl(StatelessConnectionPoolImpl* pool, const UString& name, std::string roles[],
                   int numRoles, const UString& tag, Connection::ProxyType type,
                   const UString& connectionClass, Connection::Purity purity, unsigned int mode);
    ConnectionImpl(StatelessConnectionPoolImpl* pool, const std::string& name,
                   const std::string& tag, Connection::ProxyType type,
                   const std::string& connectionClass, Connection::Purity purity,
                   unsigned int mode);
    ConnectionImpl(StatelessConnectionPoolImpl* pool, const UString& name, const UString& tag,
                   Connection::ProxyType type, const UString& connectionClass,
                   Connection::Purity purity, unsigned int mode);
    // The session of an XA resource manager, adopted: never released here.
    ConnectionImpl(EnvironmentImpl* env, NUVSvcCtx* svc);

    ~ConnectionImpl() override;

    // Connection
    Statement* createStatement(const UString& sql, const UString& tag) override;
    Statement* createStatement(const std::string& sql, const std::string& tag) override;
    Statement* createStatement(const UString& sql) override;
    Statement* createStatement(const std::string& sql) override;
    void terminateStatement(Statement* statement, const UString& tag) override;
    void terminateStatement(Statement* statement, const std::string& tag) override;
    void terminateStatement(Statement* statement) override;
    void setStmtCacheSize(unsigned int size) override;
    unsigned int getStmtCacheSize() const override;
    void commit() override;
    void rollback() override;
    MetaData getMetaData(const UString& name, MetaData::ParamType type) const override;
    MetaData getMetaData(const RefAny& ref) const override;
    MetaData getMetaData(const std::string& name, MetaData::ParamType type) const override;
    std::string getClientCharSet() const override;
    std::string getClientNCHARCharSet() const override;
    void changePassword(const UString& user, const UString& oldPassword,
                        const UString& newPassword) override;
    void changePassword(const std::string& user, const std::string& oldPassword,
                        const std::string& newPassword) override;
    void flushCache() override;
    NUVServer* getNUVServer() const override { return server_; }
    NUVSvcCtx* getNUVServiceContext() const override { return svcCtx_; }
    NUVSession* getNUVSession() const override { return session_; }
    UString getClientCharSetUString() const override;
    UString getClientNCHARCharSetUString() const override;
    std::string getTag() const override { return tag_; }
    bool isCached(const UString& sql, const UString& tag) override;
    bool isCached(const std::string& sql, const std::string& tag) override;
    void setTAFNotify(FailOverCallback callback, void* ctx) override;
    Bytes getLTXID() const override;
    std::string getServerVersion() const override;
    UString getServerVersionUString() const override;
    void cancel() override;
    std::string getServerRelease2() const override;
    void registerSubscriptions(const std::vector<aq::Subscription>& subscriptions) override;
    void unregisterSubscription(const aq::Subscription& subscription) override;
    void postToSubscriptions(const std::vector<aq::Subscription>& subscriptions) override;

    // Releases the session (the object stays to be deleted).
    void destroy(unsigned int mode, const std::string& tag);
    void destroy(unsigned int mode, const UString& tag);

    NUVEnv* getNUVEnvironment() const;
    NUVError* getNUVError() const { return error_; }
    EnvironmentImpl* getEnvironmentImpl() const { return environment_; }
    unsigned int getOrigin() const { return connectionOrigin; }
    // The pool object the connection came from (null otherwise).
    const void* getPool() const { return pool_; }
    const unsigned char* getUserName() const { return userName_.get(); }
    unsigned int getUserNameLength() const { return userNameLen_; }

    // The cache of type descriptors and tables, under the service context's
    // mutex.  Keys are copied; the first value stored under a key stays.
    void getCachedTDO(void* key, unsigned int length, NUVType** result) const;
    void getCachedTable(void* key, unsigned int length, void** result) const;
    void cacheTDO(void* key, unsigned int length, NUVType* tdo);
    void cacheTable(void* key, unsigned int length, void* table);
    // Takes over the array of type descriptors pinned for this session.
    void setTDOs(std::unique_ptr<NUVType*[]> tdos) { tdos_ = std::move(tdos); }

    // Frees a temporary large object; a permanent one is left alone.
    void freeTemporaryLob(EnvironmentImpl* env, NUVLobLocator* locator) const;

    // The failover function registered with the client.
    static sb4 tafNotifyCallback(void* svc, void* env, void* ctx, ub4 type, ub4 event);

private:
    // The same function under its other name.
    static sb4 VESKTafCb(void* svc, void* env, void* ctx, ub4 type, ub4 event) {
        return tafNotifyCallback(svc, env, ctx, type, event);
    }

    struct Text {
        const void* data;
        unsigned int length;
    };
    static Text text(const std::string& s) { return {s.data(), static_cast<unsigned>(s.size())}; }
    static Text text(const UString& s) {
        return {s.data(), static_cast<unsigned>(s.size() * 2)};
    }
    static Text none() { return {nullptr, 0}; }

    HeldObjects statements_;  // the statements made here, which terminateStatement takes back

    ConnectionImpl(void* heap, EnvironmentImpl* env, NUVEnv* envh, unsigned int origin);
    ConnectionImpl(const PoolSource& pool, unsigned int origin);
    static ConnectionPoolSource sourceOf(ConnectionPoolImpl* pool);
    static StatelessPoolSource sourceOf(StatelessConnectionPoolImpl* pool);

    // A proxy session: stores the proxy user's name (upper-cased when
    // narrow), then opens the session.
    void openProxy(const PoolSource& pool, Text name, bool narrowName, std::string roles[],
                   int numRoles, Text tag, Connection::ProxyType type, unsigned int mode,
                   Text connectionClass, Connection::Purity purity);
    void openProxyConnection(NUVEnv* envh, Text user, std::string roles[], int numRoles, Text tag,
                             Connection::ProxyType type, Text dbName, unsigned int mode,
                             Text connectionClass, Connection::Purity purity);

    void openConnection(NUVEnv* envh, Text user, Text password, Text tag, Text dbName,
                        unsigned int mode, Text connectionClass, Connection::Purity purity,
                        unsigned int poolType);
    void setUserName(const void* name, unsigned int length, bool isUTF16);
    void attachObjectMode();
    void abandon(bool sessionOpen, Text tag) noexcept;
    void releaseOwned() noexcept;
    void applyPoolCacheSize(unsigned int size);
    bool do_IsCached(const void* sql, unsigned int sqlLength, const void* tag,
                     unsigned int tagLength);
    void do_destroy(unsigned int mode, const void* tag, unsigned int tagLength);
    void insertCache(const void* key, unsigned int length, void* value);
    void* findCache(const void* key, unsigned int length) const;
    std::string charSetName(ub4 attribute) const;
    UString charSetNameUString(ub4 attribute) const;
    std::size_t versionLength(const unsigned char* buffer, std::size_t size) const;

    NUVServer* server_ = nullptr;
    NUVSvcCtx* svcCtx_ = nullptr;
    NUVSession* session_ = nullptr;
    NUVSession* authInfo_ = nullptr;
    NUVError* error_ = nullptr;
    EnvironmentImpl* environment_ = nullptr;
    unsigned int connectionOrigin = ORIGIN_ENVIRONMENT;
    std::unique_ptr<NUVType*[]> tdos_;
    std::unique_ptr<unsigned char[]> userName_;
    unsigned int userNameLen_ = 0;
    std::string tag_;
    void* tafContext_ = nullptr;
    FailOverCallback tafCallback_ = nullptr;
    // A cached value with the copy of its key bytes, which the entry's map
    // key points into: the entry owns them, so clearing the map frees them.
    struct CachedValue {
        std::unique_ptr<unsigned char[]> key;
        void* value;
    };
    std::map<MapKeyValueType, CachedValue, Comparator> cache_;
    const void* pool_ = nullptr;
    // The record {function, context} handed to the server handle; kept with
    // the connection so that the registration is withdrawn when it goes.
    void* tafRecord_[2] = {nullptr, nullptr};
};

}  // namespace kestiv::vesk
