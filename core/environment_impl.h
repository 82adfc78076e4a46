// environment_impl.h - the library's implementation of Environment.
#pragma once

#include "core/heap_alloc.h"
#include "core/held_objects.h"

#include <kestiv/vesk/environment.h>

#include <nuv/nuv_types.h>

#include <mutex>
#include <map>
#include <set>

namespace kestiv::vesk {

// Implements Environment over one client environment handle, with the object itself placed on that
// handle's heap. The constructor obtains the error handle errh_ before anything else, because its
// later attribute calls and the settings methods report their failures through it. Connections
// made here are entered in connections_, and pools are looked up through pools_. xaFlag_ splits
// the use of the object: the ordinary connection calls refuse an XA environment, and the XA
// connection calls refuse an ordinary one. The destructor releases the type map and the error
// handle but leaves envh_ alone, since its release depends on who owns it.
class EnvironmentImpl : public HeapAlloc<Environment> {
public:
    EnvironmentImpl(NUVEnv* env, Environment::Mode mode);

    Connection* createConnection(const UString& userName, const UString& password,
                                 const UString& connectString, const UString& connectionClass,
                                 Connection::Purity purity) override;
    Connection* createConnection(const std::string& userName, const std::string& password,
                                 const std::string& connectString,
                                 const std::string& connectionClass,
                                 Connection::Purity purity) override;
    Connection* createConnection(const UString& userName, const UString& password,
                                 const UString& connectString) override;
    Connection* createConnection(const std::string& userName, const std::string& password,
                                 const std::string& connectString) override;
    void terminateConnection(Connection* connection) override;

    ConnectionPool* createConnectionPool(const UString& poolUser, const UString& poolPassword,
                                         const UString& connectString, unsigned int minConn,
                                         unsigned int maxConn, unsigned int incrConn) override;
    ConnectionPool* createConnectionPool(const std::string& poolUser,
                                         const std::string& poolPassword,
                                         const std::string& connectString, unsigned int minConn,
                                         unsigned int maxConn, unsigned int incrConn) override;
    void terminateConnectionPool(ConnectionPool* pool) override;
    unsigned int getCurrentHeapSize() const override;
    // Environment::terminateEnvironment reads this before it deletes the object, because the
    // handle must outlive the object that lives on its heap.
    NUVEnv* getNUVEnvironment() const override { return envh_; }
    // Throws NUV_ERR_NOT_OBJECT_MODE rather than returning null when the environment was made
    // without MODE_OBJECT.
    Map* getMap() const override;
    void setCacheMaxSize(unsigned int size) override;
    unsigned int getCacheMaxSize() const override;
    void setCacheOptSize(unsigned int size) override;
    unsigned int getCacheOptSize() const override;
    Connection* getXAConnection(const std::string& dbName) override;
    // Takes back what getXAConnection gave out; null is ignored, but only after the check that
    // this is an XA environment.
    void releaseXAConnection(Connection* connection) override;
    StatelessConnectionPool* createStatelessConnectionPool(
        const UString& poolUser, const UString& poolPassword, const UString& connectString,
        unsigned int maxConn, unsigned int minConn, unsigned int incrConn,
        StatelessConnectionPool::PoolType type) override;
    StatelessConnectionPool* createStatelessConnectionPool(
        const std::string& poolUser, const std::string& poolPassword,
        const std::string& connectString, unsigned int maxConn, unsigned int minConn,
        unsigned int incrConn, StatelessConnectionPool::PoolType type) override;
    void terminateStatelessConnectionPool(StatelessConnectionPool* pool,
                                          StatelessConnectionPool::DestroyMode mode) override;
    void setLDAPAuthentication(unsigned int mode) override;
    unsigned int getLDAPAuthentication() const override;
    void setLDAPLoginNameAndPassword(const std::string& login,
                                     const std::string& password) override;
    void setLDAPAdminContext(const std::string& context) override;
    std::string getLDAPAdminContext() const override;
    void setLDAPHostAndPort(const std::string& host, unsigned int port) override;
    std::string getLDAPHost() const override;
    unsigned int getLDAPPort() const override;
    bool getCacheSortedFlush() const override;
    void setCacheSortedFlush(bool flag) override;
    std::string getNLSLanguage() const override;
    std::string getNLSTerritory() const override;
    void setNLSLanguage(const std::string& language) override;
    void setNLSTerritory(const std::string& territory) override;
    NUVError* getNUVError() const override { return errh_; }
    bool isUTF16() override;
    void registerSubscriptions(const std::vector<aq::Subscription>& subscriptions) override;
    void unregisterSubscription(const aq::Subscription& subscription) override;
    void enableSubscription(const aq::Subscription& subscription) override;
    void disableSubscription(const aq::Subscription& subscription) override;

    // The pools made by this environment and not yet terminated.
    // The pools made here, each with the connections it holds.
    void addPool(const void* pool, const HeldObjects* connections);
    // False for a null pool as well as for one that was never added or is already removed.
    bool hasPool(const void* pool) const;
    void removePool(const void* pool);
    // Refuses a connection the pool does not hold: 32181 when another pool
    // of this environment holds it, else 32185 (ended already, or not made
    // by a pool of this environment).  The connection is not touched.
    [[noreturn]] void refuseConnection(const void* pool, const void* connection) const;

    Environment::Mode getMode() const { return mode_; }
    // The flag is set after construction, so code run by the constructor sees false even for an XA
    // environment.
    bool isXA() const { return xaFlag_ == 1; }

private:
    // The static functions of Environment need this to set xaFlag_ on the object they have just
    // built.
    friend class Environment;
    // This pair carries attributes of width ub4 only. The directory port and authentication mode
    // are ub2 and call the client directly.
    unsigned int readScalar(ub4 attribute) const;
    void writeScalar(ub4 attribute, ub4 value);
    std::string readText(ub4 attribute) const;
    void writeText(ub4 attribute, const std::string& value);
    // Differs from readText in who owns the bytes: here the client fills a buffer of ours, there
    // it hands back an address.
    std::string readNlsName(ub4 attribute) const;
    // Private, so that an environment ends through the base class's static functions, which delete
    // it by its virtual destructor.
    ~EnvironmentImpl() override;

    NUVEnv* envh_ = nullptr;
    Environment::Mode mode_ = Environment::DEFAULT;
    NUVError* errh_ = nullptr;
    // Owned, and null outside object mode; the destructor's delete accepts either.
    Map* map_ = nullptr;
    int xaFlag_ = 0;
    // Guards pools_ alone. It is mutable because hasPool and refuseConnection are const and still
    // have to lock.
    mutable std::mutex poolsMutex_;
    // Keyed by the pool's address. The HeldObjects are borrowed, so an entry must be removed
    // before the set it points to is destroyed.
    std::map<const void*, const HeldObjects*> pools_;
    HeldObjects connections_;  // the connections made here, which terminateConnection takes back
};

}  // namespace kestiv::vesk
