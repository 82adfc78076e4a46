// stateless_connection_pool_impl.h - the library's StatelessConnectionPool:
// one session pool of the client (handle type 27) and an error handle of
// its own.
#pragma once

#include "core/heap_alloc.h"
#include "core/held_objects.h"

#include <kestiv/vesk/stateless_connection_pool.h>

#include <nuv/nuv_types.h>

#include <mutex>
#include <set>

namespace kestiv::vesk {

// Connections leave this pool through four families of overloads (plain, any-tagged, proxy and
// any-tagged proxy) and come back through releaseConnection or terminateConnection, while out_
// records the ones still outside. The public methods come in std::string and UString forms,
// whereas the private initialise takes untyped pointers with lengths, a shape that fits both kinds
// of text. Client handles, pool name and pool type sit in plain fields that start as null, zero or
// POOLTYPE_PLAIN. Ending the client's pool with destroy is a separate step from deleting the
// object.
class EnvironmentImpl;

class StatelessConnectionPoolImpl : public HeapAlloc<StatelessConnectionPool> {
public:
    // The three sizes come in the order maximum, minimum, increment, and all are unsigned int.
    // Swapping two of them at a call compiles without complaint, so check the order whenever a
    // call is edited.
    StatelessConnectionPoolImpl(EnvironmentImpl* env, const std::string& poolUser,
                                const std::string& poolPassword, const std::string& connectString,
                                unsigned int maxConn, unsigned int minConn, unsigned int incrConn,
                                PoolType type);
    StatelessConnectionPoolImpl(EnvironmentImpl* env, const UString& poolUser,
                                const UString& poolPassword, const UString& connectString,
                                unsigned int maxConn, unsigned int minConn, unsigned int incrConn,
                                PoolType type);
    // Deleting through a StatelessConnectionPool pointer reaches this body, because override
    // requires the base destructor to be virtual. Members are destroyed after the body has run,
    // out_ first since it is declared last; the raw handle pointers release nothing by themselves.
    ~StatelessConnectionPoolImpl() override;

    // No field of this class holds this figure or the open, minimum, maximum and increment
    // figures, so none of them can be answered from a copy kept in the pool object.
    unsigned int getBusyConnections() const override;
    unsigned int getOpenConnections() const override;
    unsigned int getMinConnections() const override;
    unsigned int getMaxConnections() const override;
    unsigned int getIncrConnections() const override;
    // Returns a string the caller owns, unlike getPoolNamePtr, which exposes the pool's own bytes.
    std::string getPoolName() const override;
    unsigned int getTimeOut() const override;
    void setBusyOption(BusyOption option) override;
    BusyOption getBusyOption() const override;
    void setTimeOut(unsigned int seconds) override;
    // Takes the sizes in the same order as the constructors: maximum before minimum, then
    // increment.
    void setPoolSize(unsigned int maxConn, unsigned int minConn, unsigned int incrConn) override;

    Connection* getConnection(const UString& userName, const UString& password,
                              const UString& connectionClass, Connection::Purity purity,
                              const UString& tag) override;
    Connection* getConnection(const std::string& userName, const std::string& password,
                              const std::string& connectionClass, Connection::Purity purity,
                              const std::string& tag) override;
    // The second argument tells the three-argument overloads apart: a string there means user
    // name, password and tag, while a Purity means connection class, purity and tag.
    Connection* getConnection(const UString& userName, const UString& password,
                              const UString& tag) override;
    Connection* getConnection(const std::string& userName, const std::string& password,
                              const std::string& tag) override;
    Connection* getConnection(const UString& connectionClass, Connection::Purity purity,
                              const UString& tag) override;
    Connection* getConnection(const std::string& connectionClass, Connection::Purity purity,
                              const std::string& tag) override;
    Connection* getConnection(const UString& tag) override;
    Connection* getConnection(const std::string& tag) override;

    // The parameter lists of this family mirror those of getConnection exactly, so the compiler
    // cannot notice when one is called in place of the other; the method name alone carries the
    // difference.
    Connection* getAnyTaggedConnection(const UString& userName, const UString& password,
                                       const UString& connectionClass, Connection::Purity purity,
                                       const UString& tag) override;
    Connection* getAnyTaggedConnection(const std::string& userName, const std::string& password,
                                       const std::string& connectionClass,
                                       Connection::Purity purity, const std::string& tag) override;
    Connection* getAnyTaggedConnection(const UString& userName, const UString& password,
                                       const UString& tag) override;
    Connection* getAnyTaggedConnection(const std::string& userName, const std::string& password,
                                       const std::string& tag) override;
    Connection* getAnyTaggedConnection(const UString& connectionClass, Connection::Purity purity,
                                       const UString& tag) override;
    Connection* getAnyTaggedConnection(const std::string& connectionClass,
                                       Connection::Purity purity, const std::string& tag) override;
    Connection* getAnyTaggedConnection(const UString& tag) override;
    Connection* getAnyTaggedConnection(const std::string& tag) override;

    // The proxy forms take a name but no password, and the ProxyType comes last, after the tag.
    Connection* getProxyConnection(const UString& name, const UString& connectionClass,
                                   Connection::Purity purity, const UString& tag,
                                   Connection::ProxyType type) override;
    // The roles parameter is really a pointer and carries no length, so numRoles must not exceed
    // the number of strings behind it. The role names are std::string even in this UString
    // overload.
    Connection* getProxyConnection(const UString& name, std::string roles[], unsigned int numRoles,
                                   const UString& connectionClass, Connection::Purity purity,
                                   const UString& tag, Connection::ProxyType type) override;
    Connection* getProxyConnection(const std::string& name, const std::string& connectionClass,
                                   Connection::Purity purity, const std::string& tag,
                                   Connection::ProxyType type) override;
    Connection* getProxyConnection(const std::string& name, std::string roles[],
                                   unsigned int numRoles, const std::string& connectionClass,
                                   Connection::Purity purity, const std::string& tag,
                                   Connection::ProxyType type) override;
    Connection* getProxyConnection(const UString& name, const UString& tag,
                                   Connection::ProxyType type) override;
    Connection* getProxyConnection(const UString& name, std::string roles[], unsigned int numRoles,
                                   const UString& tag, Connection::ProxyType type) override;
    Connection* getProxyConnection(const std::string& name, const std::string& tag,
                                   Connection::ProxyType type) override;
    Connection* getProxyConnection(const std::string& name, std::string roles[],
                                   unsigned int numRoles, const std::string& tag,
                                   Connection::ProxyType type) override;

    Connection* getAnyTaggedProxyConnection(const UString& name, const UString& connectionClass,
                                            Connection::Purity purity, const UString& tag,
                                            Connection::ProxyType type) override;
    Connection* getAnyTaggedProxyConnection(const UString& name, std::string roles[],
                                            unsigned int numRoles, const UString& connectionClass,
                                            Connection::Purity purity, const UString& tag,
                                            Connection::ProxyType type) override;
    Connection* getAnyTaggedProxyConnection(const std::string& name,
                                            const std::string& connectionClass,
                                            Connection::Purity purity, const std::string& tag,
                                            Connection::ProxyType type) override;
    Connection* getAnyTaggedProxyConnection(const std::string& name, std::string roles[],
                                            unsigned int numRoles,
                                            const std::string& connectionClass,
                                            Connection::Purity purity, const std::string& tag,
                                            Connection::ProxyType type) override;
    Connection* getAnyTaggedProxyConnection(const UString& name, const UString& tag,
                                            Connection::ProxyType type) override;
    Connection* getAnyTaggedProxyConnection(const UString& name, std::string roles[],
                                            unsigned int numRoles, const UString& tag,
                                            Connection::ProxyType type) override;
    Connection* getAnyTaggedProxyConnection(const std::string& name, const std::string& tag,
                                            Connection::ProxyType type) override;
    Connection* getAnyTaggedProxyConnection(const std::string& name, std::string roles[],
                                            unsigned int numRoles, const std::string& tag,
                                            Connection::ProxyType type) override;

    // The parameter is the public Connection type, so its type does not say which pool a
    // connection came from; out_ is this pool's own record of that.
    void releaseConnection(Connection* connection, const UString& tag) override;
    void releaseConnection(Connection* connection, const std::string& tag) override;
    void terminateConnection(Connection* connection) override;
    void setStmtCacheSize(unsigned int size) override;
    unsigned int getStmtCacheSize() const override;

    EnvironmentImpl* getEnvironment() const { return environment_; }
    NUVEnv* getNUVEnvironment() const;
    // Hands out the stored pointer without copying, so the caller must not free it or use it
    // longer than the pool keeps the name. Read exactly length units and do not count on a
    // terminator. Until a name has been stored the results are null and 0.
    void getPoolNamePtr(void*& name, unsigned int& length) const {
        name = poolName_;
        length = poolNameLength_;
    }
    PoolType getPoolType() const { return poolType_; }
    // Ends the client's pool (the object stays to be deleted).
    void destroy(DestroyMode mode);
    // The connections handed out and not given back yet.
    HeldObjects& connections() { return out_; }

private:
    // Each text travels as a pointer with its length because void* has lost the character type,
    // and the length cannot be worked out again from the pointer. If this throws inside a
    // constructor, C++ does not run the destructor of the pool object.
    void initialise(EnvironmentImpl* env, const void* user, unsigned int userLength,
                    const void* password, unsigned int passwordLength, const void* connectString,
                    unsigned int connectLength, unsigned int maxConn, unsigned int minConn,
                    unsigned int incrConn, PoolType type);
    // Being const fixes the member pointers but not the handles behind them, so error_ can still
    // be handed to a client call from here.
    unsigned int readCount(ub4 attribute) const;
    // The tag here is a plain C string, unlike the connection tags of the public overloads. As a
    // member template, its body must be visible wherever a call instantiates it; being private
    // keeps those calls within the class and its friends.
    template <class... Args>
    Connection* make(const char* tag, Args&&... args);

    EnvironmentImpl* environment_ = nullptr;
    NUVSPool* poolHandle_ = nullptr;
    NUVError* error_ = nullptr;
    // This pointer and poolNameLength_ describe one name and must change together, since
    // getPoolNamePtr returns them as a pair.
    void* poolName_ = nullptr;
    unsigned int poolNameLength_ = 0;
    PoolType poolType_ = POOLTYPE_PLAIN;
    // The connections handed out and not yet given back: a forced destroy
    // ends their sessions, and they are deleted with the pool.
    HeldObjects out_;
};

}  // namespace kestiv::vesk
