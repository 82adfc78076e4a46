// connection_pool_impl.h - the library's ConnectionPool: one connection pool
// of the client (handle type 26) and an error handle of its own.
#pragma once

#include "core/heap_alloc.h"
#include "core/held_objects.h"

#include <kestiv/vesk/connection_pool.h>

#include <nuv/nuv_types.h>

namespace kestiv::vesk {

class EnvironmentImpl;

class ConnectionPoolImpl : public HeapAlloc<ConnectionPool> {
public:
    ConnectionPoolImpl(EnvironmentImpl* env, const std::string& poolUser,
                       const std::string& poolPassword, const std::string& connectString,
                       unsigned int minConn, unsigned int maxConn, unsigned int incrConn);
    ConnectionPoolImpl(EnvironmentImpl* env, const UString& poolUser, const UString& poolPassword,
                       const UString& connectString, unsigned int minConn, unsigned int maxConn,
                       unsigned int incrConn);
    ~ConnectionPoolImpl() override;

    unsigned int getBusyConnections() const override;
    unsigned int getOpenConnections() const override;
    unsigned int getMinConnections() const override;
    unsigned int getMaxConnections() const override;
    unsigned int getIncrConnections() const override;
    std::string getPoolName() const override;
    unsigned int getTimeOut() const override;
    void setErrorOnBusy() override;
    void setTimeOut(unsigned int seconds) override;
    void setPoolSize(unsigned int minConn, unsigned int maxConn, unsigned int incrConn) override;
    Connection* createConnection(const UString& userName, const UString& password) override;
    Connection* createConnection(const std::string& userName, const std::string& password) override;
    Connection* createProxyConnection(const UString& name, Connection::ProxyType type) override;
    Connection* createProxyConnection(const UString& name, std::string roles[],
                                      unsigned int numRoles, Connection::ProxyType type) override;
    Connection* createProxyConnection(const std::string& name, Connection::ProxyType type) override;
    Connection* createProxyConnection(const std::string& name, std::string roles[],
                                      unsigned int numRoles, Connection::ProxyType type) override;
    void terminateConnection(Connection* connection) override;
    void setStmtCacheSize(unsigned int size) override { stmtCacheSize_ = size; }
    unsigned int getStmtCacheSize() const override { return stmtCacheSize_; }
    UString getPoolNameUString() const override;

    EnvironmentImpl* getEnvironment() const { return environment_; }
    NUVEnv* getNUVEnvironment() const;
    NUVCPool* getNUVCPool() const { return poolHandle_; }
    NUVError* getNUVError() const { return error_; }
    void getPoolNamePtr(void*& name, int& length) const {
        name = poolName_;
        length = static_cast<int>(poolNameLength_);
    }
    // Ends the client's pool (the object stays to be deleted).
    void destroy();
    const HeldObjects& connections() const { return connections_; }

private:
    void initialise(EnvironmentImpl* env, const void* connectString, unsigned int connectLength,
                    const void* user, unsigned int userLength, const void* password,
                    unsigned int passwordLength, unsigned int minConn, unsigned int maxConn,
                    unsigned int incrConn);
    unsigned int readCount(ub4 attribute) const;

    EnvironmentImpl* environment_ = nullptr;
    NUVCPool* poolHandle_ = nullptr;
    NUVError* error_ = nullptr;
    void* poolName_ = nullptr;
    unsigned int poolNameLength_ = 0;
    unsigned int stmtCacheSize_ = 0;
    HeldObjects connections_;  // the connections made through this pool and not terminated
};

}  // namespace kestiv::vesk
