// stateless_connection_pool.h - a pool of ready sessions that threads take,
// optionally by tag, and give back.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/connection.h>
#include <kestiv/vesk/ustring.h>

#include <string>

namespace kestiv::vesk {

class KESVESK_API StatelessConnectionPool {
public:
    // How the pool's sessions log in: with the pool's user (plain), all with
    // the pool's user only (homogeneous), or with the credentials of each
    // get (no credentials: the pool itself has none).
    enum PoolType {
        POOLTYPE_PLAIN = 0,
        POOLTYPE_HOMOGENEOUS = 1,
        POOLTYPE_NO_CREDENTIALS = 0x10,
    };
    // What a get does on a full pool: wait for a session to come back (up
    // to the timeout, when one is set), fail at once, or open one more.
    enum BusyOption { BUSY_WAIT = 0, BUSY_NO_WAIT = 1, BUSY_FORCE_GET = 2 };
    // A normal destroy fails while sessions are out; a forced one ends them.
    enum DestroyMode { DESTROY_NORMAL = 0, DESTROY_FORCE = 1 };

    virtual ~StatelessConnectionPool() = default;

    virtual unsigned int getBusyConnections() const = 0;
    virtual unsigned int getOpenConnections() const = 0;
    virtual unsigned int getMinConnections() const = 0;
    virtual unsigned int getMaxConnections() const = 0;
    virtual unsigned int getIncrConnections() const = 0;
    virtual std::string getPoolName() const = 0;
    // Seconds an idle session is kept, and the longest a get waits.
    virtual unsigned int getTimeOut() const = 0;
    virtual void setBusyOption(BusyOption option) = 0;
    virtual BusyOption getBusyOption() const = 0;
    virtual void setTimeOut(unsigned int seconds) = 0;
    virtual void setPoolSize(unsigned int maxConn, unsigned int minConn, unsigned int incrConn) = 0;

    // A session: of the pool's user (or the user given), of the connection
    // class given, preferably one released with the tag given (any tag with
    // the getAnyTagged forms); Connection::getTag tells which tag it has.
    virtual Connection* getConnection(const UString& userName, const UString& password,
                                      const UString& connectionClass, Connection::Purity purity,
                                      const UString& tag = UString()) = 0;
    virtual Connection* getConnection(const std::string& userName, const std::string& password,
                                      const std::string& connectionClass,
                                      Connection::Purity purity,
                                      const std::string& tag = "") = 0;
    virtual Connection* getConnection(const UString& userName, const UString& password,
                                      const UString& tag) = 0;
    virtual Connection* getConnection(const std::string& userName, const std::string& password,
                                      const std::string& tag = "") = 0;
    virtual Connection* getConnection(const UString& connectionClass, Connection::Purity purity,
                                      const UString& tag) = 0;
    virtual Connection* getConnection(const std::string& connectionClass,
                                      Connection::Purity purity, const std::string& tag) = 0;
    virtual Connection* getConnection(const UString& tag) = 0;
    virtual Connection* getConnection(const std::string& tag = "") = 0;

    virtual Connection* getAnyTaggedConnection(const UString& userName, const UString& password,
                                               const UString& connectionClass,
                                               Connection::Purity purity,
                                               const UString& tag) = 0;
    virtual Connection* getAnyTaggedConnection(const std::string& userName,
                                               const std::string& password,
                                               const std::string& connectionClass,
                                               Connection::Purity purity,
                                               const std::string& tag) = 0;
    virtual Connection* getAnyTaggedConnection(const UString& userName, const UString& password,
                                               const UString& tag) = 0;
    virtual Connection* getAnyTaggedConnection(const std::string& userName,
                                               const std::string& password,
                                               const std::string& tag) = 0;
    virtual Connection* getAnyTaggedConnection(const UString& connectionClass,
                                               Connection::Purity purity,
                                               const UString& tag) = 0;
    virtual Connection* getAnyTaggedConnection(const std::string& connectionClass,
                                               Connection::Purity purity,
                                               const std::string& tag) = 0;
    virtual Connection* getAnyTaggedConnection(const UString& tag) = 0;
    virtual Connection* getAnyTaggedConnection(const std::string& tag = "") = 0;

    // A session acting for the named proxy user through the pool's user;
    // the database must record the grant (and each role asked).
    virtual Connection* getProxyConnection(const UString& name, const UString& connectionClass,
                                           Connection::Purity purity, const UString& tag,
                                           Connection::ProxyType type) = 0;
    virtual Connection* getProxyConnection(const UString& name, std::string roles[],
                                           unsigned int numRoles, const UString& connectionClass,
                                           Connection::Purity purity, const UString& tag,
                                           Connection::ProxyType type) = 0;
    virtual Connection* getProxyConnection(const std::string& name,
                                           const std::string& connectionClass,
                                           Connection::Purity purity, const std::string& tag,
                                           Connection::ProxyType type) = 0;
    virtual Connection* getProxyConnection(const std::string& name, std::string roles[],
                                           unsigned int numRoles,
                                           const std::string& connectionClass,
                                           Connection::Purity purity, const std::string& tag,
                                           Connection::ProxyType type) = 0;
    virtual Connection* getProxyConnection(const UString& name, const UString& tag,
                                           Connection::ProxyType type) = 0;
    virtual Connection* getProxyConnection(const UString& name, std::string roles[],
                                           unsigned int numRoles, const UString& tag,
                                           Connection::ProxyType type) = 0;
    virtual Connection* getProxyConnection(const std::string& name, const std::string& tag = "",
                                           Connection::ProxyType type =
                                               Connection::PROXY_USER_NAME) = 0;
    virtual Connection* getProxyConnection(const std::string& name, std::string roles[],
                                           unsigned int numRoles, const std::string& tag = "",
                                           Connection::ProxyType type =
                                               Connection::PROXY_USER_NAME) = 0;

    virtual Connection* getAnyTaggedProxyConnection(const UString& name,
                                                    const UString& connectionClass,
                                                    Connection::Purity purity,
                                                    const UString& tag,
                                                    Connection::ProxyType type) = 0;
    virtual Connection* getAnyTaggedProxyConnection(const UString& name, std::string roles[],
                                                    unsigned int numRoles,
                                                    const UString& connectionClass,
                                                    Connection::Purity purity,
                                                    const UString& tag,
                                                    Connection::ProxyType type) = 0;
    virtual Connection* getAnyTaggedProxyConnection(const std::string& name,
                                                    const std::string& connectionClass,
                                                    Connection::Purity purity,
                                                    const std::string& tag,
                                                    Connection::ProxyType type) = 0;
    virtual Connection* getAnyTaggedProxyConnection(const std::string& name,
                                                    std::string roles[], unsigned int numRoles,
                                                    const std::string& connectionClass,
                                                    Connection::Purity purity,
                                                    const std::string& tag,
                                                    Connection::ProxyType type) = 0;
    virtual Connection* getAnyTaggedProxyConnection(const UString& name, const UString& tag,
                                                    Connection::ProxyType type) = 0;
    virtual Connection* getAnyTaggedProxyConnection(const UString& name, std::string roles[],
                                                    unsigned int numRoles, const UString& tag,
                                                    Connection::ProxyType type) = 0;
    virtual Connection* getAnyTaggedProxyConnection(const std::string& name,
                                                    const std::string& tag = "",
                                                    Connection::ProxyType type =
                                                        Connection::PROXY_USER_NAME) = 0;
    virtual Connection* getAnyTaggedProxyConnection(const std::string& name,
                                                    std::string roles[], unsigned int numRoles,
                                                    const std::string& tag = "",
                                                    Connection::ProxyType type =
                                                        Connection::PROXY_USER_NAME) = 0;

    // Gives the session back to the pool, tagged with tag (untagged when
    // empty), and deletes the connection.
    virtual void releaseConnection(Connection* connection, const UString& tag) = 0;
    virtual void releaseConnection(Connection* connection, const std::string& tag = "") = 0;
    // Ends the session (it leaves the pool) and deletes the connection.
    virtual void terminateConnection(Connection* connection) = 0;
    // The statement cache size of each session the pool opens from now on.
    virtual void setStmtCacheSize(unsigned int size) = 0;
    virtual unsigned int getStmtCacheSize() const = 0;
};

}  // namespace kestiv::vesk
