// connection_pool.h - a pool of the client's connections: every Connection
// made through it gets its session (for a user with a password, or acting
// for a proxy user) on one of the pool's connections.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/connection.h>
#include <kestiv/vesk/ustring.h>

#include <string>

namespace kestiv::vesk {

class KESVESK_API ConnectionPool {
public:
    virtual ~ConnectionPool() = default;

    // Sessions handed out, connections open, and the sizes of the pool.
    virtual unsigned int getBusyConnections() const = 0;
    virtual unsigned int getOpenConnections() const = 0;
    virtual unsigned int getMinConnections() const = 0;
    virtual unsigned int getMaxConnections() const = 0;
    virtual unsigned int getIncrConnections() const = 0;
    // The name the pool is known by; connections made through it use it as
    // their connect string.
    virtual std::string getPoolName() const = 0;
    // Seconds an idle connection is kept (0: kept until the pool ends).
    virtual unsigned int getTimeOut() const = 0;
    // A create on a full pool fails at once instead of waiting.
    virtual void setErrorOnBusy() = 0;
    virtual void setTimeOut(unsigned int seconds) = 0;
    // New sizes; connections in use stay until they are terminated.
    virtual void setPoolSize(unsigned int minConn, unsigned int maxConn, unsigned int incrConn) = 0;
    virtual Connection* createConnection(const UString& userName, const UString& password) = 0;
    virtual Connection* createConnection(const std::string& userName,
                                         const std::string& password) = 0;
    // A session acting for the named proxy user, with no password, through
    // the pool's own user; the database must record that the pool's user
    // may act for it (and with each role asked).
    virtual Connection* createProxyConnection(const UString& name,
                                              Connection::ProxyType type =
                                                  Connection::PROXY_USER_NAME) = 0;
    virtual Connection* createProxyConnection(const UString& name, std::string roles[],
                                              unsigned int numRoles,
                                              Connection::ProxyType type =
                                                  Connection::PROXY_USER_NAME) = 0;
    virtual Connection* createProxyConnection(const std::string& name,
                                              Connection::ProxyType type =
                                                  Connection::PROXY_USER_NAME) = 0;
    virtual Connection* createProxyConnection(const std::string& name, std::string roles[],
                                              unsigned int numRoles,
                                              Connection::ProxyType type =
                                                  Connection::PROXY_USER_NAME) = 0;
    // Ends the connection's session and deletes it.
    virtual void terminateConnection(Connection* connection) = 0;
    // The statement cache size of connections created from now on.
    virtual void setStmtCacheSize(unsigned int size) = 0;
    virtual unsigned int getStmtCacheSize() const = 0;
    virtual UString getPoolNameUString() const = 0;
};

}  // namespace kestiv::vesk
