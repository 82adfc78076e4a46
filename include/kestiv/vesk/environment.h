// environment.h - the root object of the interface: an environment of the
// client, the heap of everything made through it.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/connection.h>
#include <kestiv/vesk/connection_pool.h>
#include <kestiv/vesk/stateless_connection_pool.h>
#include <kestiv/vesk/ustring.h>

#include <cstddef>
#include <string>
#include <vector>

struct NUVEnv;
struct NUVError;

namespace kestiv::vesk {

class Map;
namespace aq {
class Subscription;
}

class KESVESK_API Environment {
public:
    // Bits of the mode, passed to the client unchanged.
    enum Mode {
        DEFAULT = 0,
        MODE_THREADED = 1,   // the client locks between threads
        MODE_OBJECT = 2,     // object cache and type map
        THREADED_MUTEXED = 1,
        OBJECT = 2,
    };

    // The client's memory callbacks (context first), handed over unchanged.
    using MallocFn = void* (*)(void* ctx, std::size_t size);
    using ReallocFn = void* (*)(void* ctx, void* memory, std::size_t size);
    using FreeFn = void (*)(void* ctx, void* memory);

    // Creates an environment in the client's default character sets, or in
    // the named ones ("VESKUTF16" names UTF-16 text).  Throws SQLException
    // when the client refuses; returns null when the client cannot be
    // loaded or has no memory for the object.
    static Environment* createEnvironment(Mode mode = DEFAULT, void* ctx = nullptr,
                                          MallocFn malloc = nullptr,
                                          ReallocFn realloc = nullptr, FreeFn free = nullptr);
    static Environment* createEnvironment(const std::string& charset,
                                          const std::string& ncharset, Mode mode = DEFAULT,
                                          void* ctx = nullptr, MallocFn malloc = nullptr,
                                          ReallocFn realloc = nullptr, FreeFn free = nullptr);
    // Deletes the environment and frees its C environment with everything
    // still made from it.  Terminate connections and pools first.  An XA
    // environment is refused: release it with releaseXAEnvironment.
    static void terminateEnvironment(Environment* env);

    // The environment of the XA resource manager opened for the database
    // (by the transaction manager, through the library's switch records);
    // an empty name asks for the one opened.  Release it with
    // releaseXAEnvironment: the resource manager keeps its handles.
    static Environment* getXAEnvironment(const std::string& dbName);
    static void releaseXAEnvironment(Environment* env);
    // The client's version numbers.
    static void getClientVersion(int& major, int& minor, int& update, int& patch,
                                 int& portUpdate);

    virtual ~Environment() = default;

    virtual Connection* createConnection(const UString& userName, const UString& password,
                                         const UString& connectString,
                                         const UString& connectionClass,
                                         Connection::Purity purity) = 0;
    virtual Connection* createConnection(const std::string& userName,
                                         const std::string& password,
                                         const std::string& connectString,
                                         const std::string& connectionClass,
                                         Connection::Purity purity) = 0;
    virtual Connection* createConnection(const UString& userName, const UString& password,
                                         const UString& connectString) = 0;
    virtual Connection* createConnection(const std::string& userName,
                                         const std::string& password,
                                         const std::string& connectString) = 0;
    // Ends the connection's session and deletes it.
    virtual void terminateConnection(Connection* connection) = 0;

    // A connection pool of minConn to maxConn connections growing by
    // incrConn, for the pool user's database named by connectString.
    virtual ConnectionPool* createConnectionPool(const UString& poolUserName,
                                                 const UString& poolPassword,
                                                 const UString& connectString,
                                                 unsigned int minConn, unsigned int maxConn,
                                                 unsigned int incrConn) = 0;
    virtual ConnectionPool* createConnectionPool(const std::string& poolUserName,
                                                 const std::string& poolPassword,
                                                 const std::string& connectString = "",
                                                 unsigned int minConn = 0,
                                                 unsigned int maxConn = 1,
                                                 unsigned int incrConn = 1) = 0;
    // Ends the pool and deletes it; its connections must be terminated
    // first.
    virtual void terminateConnectionPool(ConnectionPool* pool) = 0;
    // Bytes the environment's heap holds.
    virtual unsigned int getCurrentHeapSize() const = 0;
    virtual NUVEnv* getNUVEnvironment() const = 0;
    // The type map; throws 21301 outside object mode.
    virtual Map* getMap() const = 0;
    // The object cache's maximum and optimal sizes.
    virtual void setCacheMaxSize(unsigned int size) = 0;
    virtual unsigned int getCacheMaxSize() const = 0;
    virtual void setCacheOptSize(unsigned int size) = 0;
    virtual unsigned int getCacheOptSize() const = 0;
    // In an XA environment: the connection of the resource manager's
    // session for the database (empty: the one opened), and its release.
    virtual Connection* getXAConnection(const std::string& dbName) = 0;
    virtual void releaseXAConnection(Connection* connection) = 0;
    // A pool of ready sessions (note: maximum first).
    virtual StatelessConnectionPool* createStatelessConnectionPool(
        const UString& poolUserName, const UString& poolPassword, const UString& connectString,
        unsigned int maxConn, unsigned int minConn, unsigned int incrConn,
        StatelessConnectionPool::PoolType type) = 0;
    virtual StatelessConnectionPool* createStatelessConnectionPool(
        const std::string& poolUserName, const std::string& poolPassword,
        const std::string& connectString = "", unsigned int maxConn = 1,
        unsigned int minConn = 0, unsigned int incrConn = 1,
        StatelessConnectionPool::PoolType type = StatelessConnectionPool::POOLTYPE_PLAIN) = 0;
    virtual void terminateStatelessConnectionPool(
        StatelessConnectionPool* pool,
        StatelessConnectionPool::DestroyMode mode = StatelessConnectionPool::DESTROY_NORMAL) = 0;
    // Directory-service settings, kept by the client.  The password is
    // held in memory only.
    virtual void setLDAPAuthentication(unsigned int mode) = 0;
    virtual unsigned int getLDAPAuthentication() const = 0;
    virtual void setLDAPLoginNameAndPassword(const std::string& login,
                                             const std::string& password) = 0;
    virtual void setLDAPAdminContext(const std::string& context) = 0;
    virtual std::string getLDAPAdminContext() const = 0;
    // Throws for a port above 65535.
    virtual void setLDAPHostAndPort(const std::string& host, unsigned int port) = 0;
    virtual std::string getLDAPHost() const = 0;
    virtual unsigned int getLDAPPort() const = 0;
    virtual bool getCacheSortedFlush() const = 0;
    virtual void setCacheSortedFlush(bool flag) = 0;
    // The language and territory of the environment's texts; names are at
    // most 28 bytes.
    virtual std::string getNLSLanguage() const = 0;
    virtual std::string getNLSTerritory() const = 0;
    virtual void setNLSLanguage(const std::string& language) = 0;
    virtual void setNLSTerritory(const std::string& territory) = 0;
    virtual NUVError* getNUVError() const = 0;
    virtual bool isUTF16() = 0;
    // Subscriptions registered for the environment (no session needed);
    // a disabled subscription keeps its registration but is not notified.
    virtual void registerSubscriptions(const std::vector<aq::Subscription>& subscriptions) = 0;
    virtual void unregisterSubscription(const aq::Subscription& subscription) = 0;
    virtual void enableSubscription(const aq::Subscription& subscription) = 0;
    virtual void disableSubscription(const aq::Subscription& subscription) = 0;
};

}  // namespace kestiv::vesk
