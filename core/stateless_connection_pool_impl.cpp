// stateless_connection_pool_impl.cpp - session pools: creating, sizing,
// counting and ending the client's pool, and the sessions taken from it and
// given back.
#include "core/stateless_connection_pool_impl.h"

#include "core/connection_impl.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/scope_guard.h"

#include <nuv/nuv.h>

namespace kestiv::vesk {

namespace {

// Runs a client session pool through its C handles: creates and resizes it, reads and sets its
// attributes, hands out connections and takes them back. Both constructors end in initialise,
// which leaves the pool handle and error handle that the later calls share. Connections handed out
// are recorded in out_, and a connection given back must be found there before it is touched. The
// environment's functions at the end build a pool, record it and later end it. A pool has to be
// ended with destroy before it is deleted, because the destructor frees just the handles.
constexpr ub4 kHtypeError = NUV_HTYPE_ERROR, kHtypeSession = NUV_HTYPE_SESSION,
              kHtypeSPool = NUV_HTYPE_SPOOL;
constexpr ub4 kAttrErrorInUse = NUV_ATTR_IN_USE, kAttrStmtCache = NUV_ATTR_SPOOL_STMT_CACHE,
              kAttrTimeout = NUV_ATTR_SPOOL_TIMEOUT, kAttrBusyOption = NUV_ATTR_SPOOL_GETMODE,
              kAttrBusy = NUV_ATTR_SPOOL_BUSY, kAttrOpen = NUV_ATTR_SPOOL_OPEN,
              kAttrMin = NUV_ATTR_SPOOL_MIN, kAttrMax = NUV_ATTR_SPOOL_MAX,
              kAttrIncr = NUV_ATTR_SPOOL_INCR, kAttrAuthInfo = NUV_ATTR_SPOOL_AUTH,
              kAttrDriverName = NUV_ATTR_DRIVER_NAME;
// Turns the creation call into a resize of the pool that poolHandle_ already holds; setPoolSize
// passes it.
constexpr ub4 kResizeMode = NUV_SPOOL_REINITIALIZE;
// The getAnyTagged families pass this flag to the connection's constructor where the plain
// families pass 0.
constexpr unsigned int kAnyTag = NUV_SESSGET_SPOOL_MATCHANY;
// terminateConnection ends a session with the first mode; releaseConnection gives it back under a
// tag with the second.
constexpr unsigned int kReleaseEnd = NUV_SESSRLS_DROP, kReleaseKeep = NUV_SESSRLS_RETAG;
// Four characters with no terminating zero, so the length must go along with the pointer; sizeof
// gives 4.
constexpr char kDriverName[4] = {'V', 'E', 'S', 'K'};

// The error handle plays two parts here: it is the handle whose attribute changes and the one that
// receives an error from the change.
void setInUse(NUVError* err, ub4 value) {
    ErrorCheck(NUVAttrSet(err, kHtypeError, &value, 0, kAttrErrorInUse, err), err);
}

// Attribute 211 is 0 around a call and 1 again afterwards, whether the call
// succeeded or threw.
template <class Call>
void withErrorInUseClear(NUVError* err, Call call) {
    // This comes before the guard exists: if clearing fails, the call is not made and there is
    // nothing to restore.
    setInUse(err, 0);
    // Covers the path where call throws. A failure to restore is dropped there, so the caller sees
    // the error of the call, and nothing can escape the noexcept clean-up, which would end the
    // program.
    ScopeGuard restore([&]() noexcept { dropErrors([&] { setInUse(err, 1); }); });
    call();
    // Dismissed before the last setInUse, so that a failure of that step reaches the caller and
    // the guard does not try the same step again.
    restore.dismiss();
    setInUse(err, 1);
}

}  // namespace

// Narrow text has one byte per element, so size() is already the byte length that initialise
// expects.
StatelessConnectionPoolImpl::StatelessConnectionPoolImpl(
    EnvironmentImpl* env, const std::string& poolUser, const std::string& poolPassword,
    const std::string& connectString, unsigned int maxConn, unsigned int minConn,
    unsigned int incrConn, PoolType type)
    : HeapAlloc<StatelessConnectionPool>(env->getHeap()) {
    initialise(env, poolUser.data(), static_cast<unsigned>(poolUser.size()), poolPassword.data(),
               static_cast<unsigned>(poolPassword.size()), connectString.data(),
               static_cast<unsigned>(connectString.size()), maxConn, minConn, incrConn, type);
}

// size() counts 16-bit units while initialise takes bytes, hence the doubling: a user name of five
// units is passed with length 10.
StatelessConnectionPoolImpl::StatelessConnectionPoolImpl(
    EnvironmentImpl* env, const UString& poolUser, const UString& poolPassword,
    const UString& connectString, unsigned int maxConn, unsigned int minConn,
    unsigned int incrConn, PoolType type)
    : HeapAlloc<StatelessConnectionPool>(env->getHeap()) {
    initialise(env, poolUser.data(), static_cast<unsigned>(poolUser.size() * 2),
               poolPassword.data(), static_cast<unsigned>(poolPassword.size() * 2),
               connectString.data(), static_cast<unsigned>(connectString.size() * 2), maxConn,
               minConn, incrConn, type);
}

// Shared by both constructors, so text arrives as untyped pointers with byte lengths. The handles
// come first, then the attributes, then the pool itself, and the members describing the pool's
// name are set once it exists. error_ and poolHandle_ must be null on entry, because the clean-up
// tests them to learn what has been made.
void StatelessConnectionPoolImpl::initialise(EnvironmentImpl* env, const void* user,
                                             unsigned int userLength, const void* password,
                                             unsigned int passwordLength,
                                             const void* connectString, unsigned int connectLength,
                                             unsigned int maxConn, unsigned int minConn,
                                             unsigned int incrConn, PoolType type) {
    environment_ = env;
    NUVEnv* envh = env->getNUVEnvironment();
    NUVError* envErr = env->getNUVError();
    NUVSession* authInfo = nullptr;
    // Each handle is freed once: the auth-info handle is forgotten as soon
    // as it is freed, so the clean-up below cannot free it again.
    auto freeAuthInfo = [&]() {
        // The status is returned rather than checked, since the normal path reports a failed free
        // and the clean-up ignores it.
        sword st = NUVHandleFree(authInfo, kHtypeSession);
        authInfo = nullptr;
        return st;
    };
    // A failed creation gives back the handles made so far.
    ScopeGuard undo([&]() noexcept {
        // initialise runs inside a constructor, and an object whose constructor throws gets no
        // destructor call, so these handles would leak without this step. If the allocation of
        // error_ fails, for example, just the pool handle is there to free.
        if (error_) (void)NUVHandleFree(error_, kHtypeError);
        error_ = nullptr;
        if (poolHandle_) (void)NUVHandleFree(poolHandle_, kHtypeSPool);
        poolHandle_ = nullptr;
        if (authInfo) (void)freeAuthInfo();
    });
    // No error handle of the pool's own exists yet, so the three allocations are checked against
    // the environment handle.
    ErrorCheckEnv(NUVHandleAlloc(envh, reinterpret_cast<void**>(&poolHandle_), kHtypeSPool, 0,
                                 nullptr),
                  envh);
    ErrorCheckEnv(
        NUVHandleAlloc(envh, reinterpret_cast<void**>(&error_), kHtypeError, 0, nullptr), envh);
    ErrorCheckEnv(
        NUVHandleAlloc(envh, reinterpret_cast<void**>(&authInfo), kHtypeSession, 0, nullptr),
        envh);
    // The attribute call takes a pointer to non-const data, hence the cast.
    ErrorCheck(NUVAttrSet(authInfo, kHtypeSession, const_cast<char*>(kDriverName),
                          sizeof kDriverName, kAttrDriverName, error_),
               error_);
    // Tied to the pool handle before the pool is created; authInfo is kept until the creation has
    // returned and is freed after it.
    ErrorCheck(NUVAttrSet(poolHandle_, kHtypeSPool, authInfo, 0, kAttrAuthInfo, error_), error_);
    // Puts the new handle in the resting state, 1, to which withErrorInUseClear returns it after
    // each later call.
    setInUse(error_, 1);
    poolType_ = type;
    ub4 mode = static_cast<ub4>(type);
    // Tested as a bit, then as the whole value: POOLTYPE_NO_CREDENTIALS has to stand alone. By
    // itself it creates the pool with mode 0; joined with another bit it is refused, and undo
    // frees the handles. Other types go to the client as their own numeric value.
    if (type & POOLTYPE_NO_CREDENTIALS) {
        if (type != POOLTYPE_NO_CREDENTIALS) throw SQLExceptionCreate(NUV_ERR_INVALID_POOL_TYPE);
        mode = 0;
    }
    ntext* name = nullptr;
    ub4 nameLength = 0;
    // The creation reports through the environment's error handle; its
    // attribute 211 is 0 during the call and 1 again afterwards, also
    // when the creation fails.
    withErrorInUseClear(envErr, [&] {
        // The client takes the minimum before the maximum, the reverse of this method's own
        // parameter order. It writes the name it gives the pool through the two pointers.
        ErrorCheck(NUVSessionPoolCreate(envh, envErr, poolHandle_, &name, &nameLength,
                                        static_cast<const ntext*>(connectString), connectLength,
                                        minConn, maxConn, incrConn,
                                        static_cast<const ntext*>(user), userLength,
                                        static_cast<const ntext*>(password), passwordLength,
                                        mode),
                   envErr);
    });
    // Only the pointer is stored; the characters stay where the client put them, and getPoolName
    // copies them on request.
    poolName_ = name;
    poolNameLength_ = nameLength;
    // authInfo is cleared even when this free fails, so undo then passes over it.
    ErrorCheck(freeAuthInfo(), envErr);
    // From here on error_ and poolHandle_ are left to the destructor.
    undo.dismiss();
}

// Frees the handles without ending the pool, and ignores the status because a destructor must not
// throw. Callers run destroy first, as terminateStatelessConnectionPool does.
StatelessConnectionPoolImpl::~StatelessConnectionPoolImpl() {
    if (error_) (void)NUVHandleFree(error_, kHtypeError);
    if (poolHandle_) (void)NUVHandleFree(poolHandle_, kHtypeSPool);
}

NUVEnv* StatelessConnectionPoolImpl::getNUVEnvironment() const {
    return environment_->getNUVEnvironment();
}

// If the client refuses to end the pool, the exception leaves before the connections are deleted:
// they stay recorded in out_, and the pool object keeps its handles for another attempt.
void StatelessConnectionPoolImpl::destroy(DestroyMode mode) {
    withErrorInUseClear(error_, [&] {
        ErrorCheck(NUVSessionPoolDestroy(poolHandle_, error_, static_cast<ub4>(mode)), error_);
    });
    // Sessions still out ended with the pool (a forced destroy): their
    // connections go now, without a release.
    out_.deleteRemaining<Connection>();
}

// Repeats the creation call on the existing handle in resize mode, with null for the name, connect
// string and credentials. Minimum and maximum change places on the way: setPoolSize(10, 2, 1)
// hands the client 2, 10, 1.
void StatelessConnectionPoolImpl::setPoolSize(unsigned int maxConn, unsigned int minConn,
                                              unsigned int incrConn) {
    withErrorInUseClear(error_, [&] {
        ErrorCheck(NUVSessionPoolCreate(getNUVEnvironment(), error_, poolHandle_, nullptr, nullptr,
                                        nullptr, 0, minConn, maxConn, incrConn, nullptr, 0,
                                        nullptr, 0, kResizeMode),
                   error_);
    });
}

// Asks the client on each call and keeps no copy, so a getter reflects the pool at that moment. It
// suits 32-bit attributes; the busy option is one byte and has its own reader.
unsigned int StatelessConnectionPoolImpl::readCount(ub4 attribute) const {
    ub4 value = 0;
    ErrorCheck(NUVAttrGet(poolHandle_, kHtypeSPool, &value, nullptr, attribute, error_), error_);
    return value;
}

unsigned int StatelessConnectionPoolImpl::getBusyConnections() const { return readCount(kAttrBusy); }
unsigned int StatelessConnectionPoolImpl::getOpenConnections() const { return readCount(kAttrOpen); }
unsigned int StatelessConnectionPoolImpl::getMinConnections() const { return readCount(kAttrMin); }
unsigned int StatelessConnectionPoolImpl::getMaxConnections() const { return readCount(kAttrMax); }
unsigned int StatelessConnectionPoolImpl::getIncrConnections() const { return readCount(kAttrIncr); }
unsigned int StatelessConnectionPoolImpl::getTimeOut() const { return readCount(kAttrTimeout); }
unsigned int StatelessConnectionPoolImpl::getStmtCacheSize() const {
    return readCount(kAttrStmtCache);
}

// The new value goes to the client alone, and getTimeOut reads it back from there.
void StatelessConnectionPoolImpl::setTimeOut(unsigned int seconds) {
    ub4 value = seconds;
    ErrorCheck(NUVAttrSet(poolHandle_, kHtypeSPool, &value, 0, kAttrTimeout, error_), error_);
}

void StatelessConnectionPoolImpl::setStmtCacheSize(unsigned int size) {
    ub4 value = size;
    ErrorCheck(NUVAttrSet(poolHandle_, kHtypeSPool, &value, 0, kAttrStmtCache, error_), error_);
}

void StatelessConnectionPoolImpl::setBusyOption(BusyOption option) {
    // This attribute is one byte wide, so the option is narrowed to ub1 and passed with length 1,
    // unlike the 32-bit attributes, which are passed with length 0.
    ub1 value = static_cast<ub1>(option);
    ErrorCheck(NUVAttrSet(poolHandle_, kHtypeSPool, &value, 1, kAttrBusyOption, error_), error_);
}

StatelessConnectionPool::BusyOption StatelessConnectionPoolImpl::getBusyOption() const {
    // The variable must have the attribute's width of one byte, matching setBusyOption. The byte
    // is cast to the enumeration without a range check.
    ub1 value = 0;
    ErrorCheck(NUVAttrGet(poolHandle_, kHtypeSPool, &value, nullptr, kAttrBusyOption, error_),
               error_);
    return static_cast<BusyOption>(value);
}

std::string StatelessConnectionPoolImpl::getPoolName() const {
    // Built from pointer and length, so the name needs no terminating zero and may contain one.
    return std::string(static_cast<const char*>(poolName_), poolNameLength_);
}

// ---- getting sessions --------------------------------------------------------------

template <class... Args>
Connection* StatelessConnectionPoolImpl::make(const char* tag, Args&&... args) {
    // The room to record the connection is taken before its session is.
    return out_.add([&]() -> Connection* {
        // The number and types of the arguments select the ConnectionImpl constructor. The tag
        // goes to the heap's allocation function, not to the session: it names the pool method
        // that asked, while the session's own tag is among args.
        return new (getHeap(), tag) ConnectionImpl(this, std::forward<Args>(args)...);
    });
}

// Defines eight overloads for one family: four argument forms, each for UTF-16 and narrow text.
// The forms without a user pass an empty user and password, so they share constructors with the
// forms that have one. The session tag moves ahead of the connection class and purity on its way
// to the constructor, and flag goes last. tagU and tagN label the allocations of the two text
// types.
#define KV_GET(family, flag, tagN, tagU)                                                          \
    Connection* StatelessConnectionPoolImpl::family(                                              \
        const UString& user, const UString& password, const UString& connectionClass,             \
        Connection::Purity purity, const UString& tag) {                                          \
        return make(tagU, user, password, tag, connectionClass, purity, flag);                    \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(                                              \
        const std::string& user, const std::string& password, const std::string& connectionClass, \
        Connection::Purity purity, const std::string& tag) {                                      \
        return make(tagN, user, password, tag, connectionClass, purity, flag);                    \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(const UString& user, const UString& password, \
                                                    const UString& tag) {                         \
        return make(tagU, user, password, tag, flag);                                             \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(                                              \
        const std::string& user, const std::string& password, const std::string& tag) {           \
        return make(tagN, user, password, tag, flag);                                             \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(                                              \
        const UString& connectionClass, Connection::Purity purity, const UString& tag) {          \
        UString empty;                                                                            \
        return make(tagU, empty, empty, tag, connectionClass, purity, flag);                      \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(                                              \
        const std::string& connectionClass, Connection::Purity purity, const std::string& tag) {  \
        return make(tagN, std::string(), std::string(), tag, connectionClass, purity, flag);      \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(const UString& tag) {                         \
        UString empty;                                                                            \
        return make(tagU, empty, empty, tag, flag);                                               \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(const std::string& tag) {                     \
        return make(tagN, std::string(), std::string(), tag, flag);                               \
    }

// The two families differ in the flag and the allocation labels; everything else comes from the
// same macro body.
KV_GET(getConnection, 0u, "StatelessConnectionPoolImpl::getConnection",
       "StatelessConnectionPoolImpl::getConnectionU")
KV_GET(getAnyTaggedConnection, kAnyTag, "StatelessConnectionPoolImpl::getAnyTaggedConnection",
       "StatelessConnectionPoolImpl::getAnyTaggedConnectionU")
#undef KV_GET

#define KV_PROXY(family, flag, tagN, tagU)                                                        \
    Connection* StatelessConnectionPoolImpl::family(                                              \
        const UString& name, const UString& connectionClass, Connection::Purity purity,           \
        const UString& tag, Connection::ProxyType type) {                                         \
        return make(tagU, name, tag, type, connectionClass, purity, flag);                        \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(                                              \
        const UString& name, std::string roles[], unsigned int numRoles,                          \
        const UString& connectionClass, Connection::Purity purity, const UString& tag,            \
        Connection::ProxyType type) {                                                             \
        return make(tagU, name, roles, static_cast<int>(numRoles), tag, type, connectionClass,    \
                    purity, flag);                                                                \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(                                              \
        const std::string& name, const std::string& connectionClass, Connection::Purity purity,   \
        const std::string& tag, Connection::ProxyType type) {                                     \
        return make(tagN, name, tag, type, connectionClass, purity, flag);                        \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(                                              \
        const std::string& name, std::string roles[], unsigned int numRoles,                      \
        const std::string& connectionClass, Connection::Purity purity, const std::string& tag,    \
        Connection::ProxyType type) {                                                             \
        return make(tagN, name, roles, static_cast<int>(numRoles), tag, type, connectionClass,    \
                    purity, flag);                                                                \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(const UString& name, const UString& tag,      \
                                                    Connection::ProxyType type) {                 \
        return make(tagU, name, tag, type, flag);                                                 \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(                                              \
        const UString& name, std::string roles[], unsigned int numRoles, const UString& tag,      \
        Connection::ProxyType type) {                                                             \
        return make(tagU, name, roles, static_cast<int>(numRoles), tag, type, flag);              \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(const std::string& name,                      \
                                                    const std::string& tag,                       \
                                                    Connection::ProxyType type) {                 \
        return make(tagN, name, tag, type, flag);                                                 \
    }                                                                                             \
    Connection* StatelessConnectionPoolImpl::family(                                              \
        const std::string& name, std::string roles[], unsigned int numRoles,                      \
        const std::string& tag, Connection::ProxyType type) {                                     \
        return make(tagN, name, roles, static_cast<int>(numRoles), tag, type, flag);              \
    }

KV_PROXY(getProxyConnection, 0u, "StatelessConnectionPoolImpl::getProxyConnection",
         "StatelessConnectionPoolImpl::getProxyConnectionU")
KV_PROXY(getAnyTaggedProxyConnection, kAnyTag,
         "StatelessConnectionPoolImpl::getAnyTaggedProxyConnection",
         "StatelessConnectionPoolImpl::getAnyTaggedProxyConnectionU")
#undef KV_PROXY

// ---- giving sessions back -------------------------------------------------------------

namespace {
// Gives a connection back to its pool (or ends its session): one the pool
// does not hold (given back already, or of another pool) is refused before
// it is touched, and one whose release fails stays the pool's.
template <class Text>
void release(StatelessConnectionPoolImpl* pool, EnvironmentImpl* env, Connection* connection,
             unsigned int releaseMode, const Text& tag) {
    // Giving back a null connection does nothing and raises no error.
    if (!connection) return;
    // The steps inside run for a connection the pool has on record. Doing the lookup first matters
    // because a connection given back earlier has been deleted, and its pointer must not be
    // followed.
    bool held = pool->connections().endIfHeld(connection, [&] {
        // The cast holds because make, which fills this record, creates ConnectionImpl objects.
        auto* c = static_cast<ConnectionImpl*>(connection);
        // In object mode the session's object cache is emptied before the session goes back for
        // reuse, so cached objects do not pass to its next user. A session that is being ended
        // skips this.
        if (releaseMode == kReleaseKeep && (env->getMode() & Environment::MODE_OBJECT)) {
            NUVError* err = c->getNUVError();
            ErrorCheck(NUVCacheFree(c->getNUVEnvironment(), err, c->getNUVServiceContext()), err);
        }
        // destroy may throw, and then the delete is not reached: the object outlives the failed
        // release and can be given back again.
        c->destroy(releaseMode, tag);
        delete connection;
    });
    // The environment deals with the refusal; the pointer is handed on without having been
    // followed here.
    if (!held) env->refuseConnection(pool, connection);
}
}  // namespace

// Takes the session back under the given tag. The narrow overload does the same, and the type of
// the tag carries through to the connection's destroy.
void StatelessConnectionPoolImpl::releaseConnection(Connection* connection, const UString& tag) {
    release(this, environment_, connection, kReleaseKeep, tag);
}

void StatelessConnectionPoolImpl::releaseConnection(Connection* connection,
                                                    const std::string& tag) {
    release(this, environment_, connection, kReleaseKeep, tag);
}

// An ended session has no later use to be tagged for, so an empty tag fills the parameter.
void StatelessConnectionPoolImpl::terminateConnection(Connection* connection) {
    release(this, environment_, connection, kReleaseEnd, std::string());
}

// ---- the environment's operations for session pools ---------------------------------

namespace {
// One body for both text types; Text selects the matching pool constructor, which works out the
// byte lengths.
template <class Text>
StatelessConnectionPool* createPool(EnvironmentImpl* env, const char* tag, const Text& user,
                                    const Text& password, const Text& connectString,
                                    unsigned int maxConn, unsigned int minConn,
                                    unsigned int incrConn, StatelessConnectionPool::PoolType type) {
    auto* pool = new (env->getHeap(), tag) StatelessConnectionPoolImpl(
        env, user, password, connectString, maxConn, minConn, incrConn, type);
    // A null result goes back to the caller before the guard is set up, since its clean-up follows
    // the pointer.
    if (!pool) return pool;
    // A pool the environment cannot record is ended at once.
    ScopeGuard undo([&]() noexcept {
        // The client's pool is ended before the object goes, because the destructor would free the
        // handles alone. An error while ending it is dropped, so the caller sees why addPool
        // failed.
        dropErrors([&] { pool->destroy(StatelessConnectionPool::DESTROY_NORMAL); });
        delete pool;
    });
    // The environment gets the pool together with its record of connections handed out. The guard
    // is still armed, so a throw here undoes the creation.
    env->addPool(pool, &pool->connections());
    // The pool is now on the environment's record and is ended through
    // terminateStatelessConnectionPool.
    undo.dismiss();
    return pool;
}
}  // namespace

StatelessConnectionPool* EnvironmentImpl::createStatelessConnectionPool(
    const UString& poolUser, const UString& poolPassword, const UString& connectString,
    unsigned int maxConn, unsigned int minConn, unsigned int incrConn,
    StatelessConnectionPool::PoolType type) {
    return createPool(this, "EnvironmentImpl::createStatelessConnectionPoolU", poolUser,
                      poolPassword, connectString, maxConn, minConn, incrConn, type);
}

StatelessConnectionPool* EnvironmentImpl::createStatelessConnectionPool(
    const std::string& poolUser, const std::string& poolPassword,
    const std::string& connectString, unsigned int maxConn, unsigned int minConn,
    unsigned int incrConn, StatelessConnectionPool::PoolType type) {
    return createPool(this, "EnvironmentImpl::createStatelessConnectionPool", poolUser,
                      poolPassword, connectString, maxConn, minConn, incrConn, type);
}

void EnvironmentImpl::terminateStatelessConnectionPool(StatelessConnectionPool* pool,
                                                       StatelessConnectionPool::DestroyMode mode) {
    // Checked before the pointer is followed: a pool that was already ended, or that another
    // environment made, is not on this record and gives kPoolNotValid.
    if (!hasPool(pool)) throw SQLExceptionCreate(errnum::kPoolNotValid);
    // Comes first because it can throw; the pool then stays recorded and intact, and the caller
    // may try again, perhaps with another mode.
    static_cast<StatelessConnectionPoolImpl*>(pool)->destroy(mode);
    // Taken off the record before the delete, so the environment does not keep a pointer to a
    // deleted pool.
    removePool(pool);
    delete pool;
}

}  // namespace kestiv::vesk
