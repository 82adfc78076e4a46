// connection_impl.cpp - opening and releasing sessions, and the services of
// a session: transactions, cancel, passwords, character-set names, version
// texts, failover, temporary LOBs and the cache of type descriptors.
#include "core/connection_impl.h"

#include "binding/padded_stubs.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/scope_guard.h"
#include "core/ustring_convert.h"
#include "core/object_mode.h"

#include <nuv/nuv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace kestiv::vesk {

namespace {

// Four characters without a terminator. The length sent to the client is sizeof kDriverName, so
// writing this as a string literal would add the zero byte to the driver name.
constexpr char kDriverName[4] = {'V', 'E', 'S', 'K'};
// The limit includes the terminator openConnection appends: a name of 4095 units fits, one of 4096
// is refused.
constexpr std::size_t kConnectNameUnits = 4096;

// Sets attribute 211 of an error handle (1 in ordinary use, 0 around a
// session release).
void setErrorInUse(NUVError* err, ub4 value) {
    // The handle is both the object being changed and the place where a failure of the change is
    // reported. A failure goes through ErrorCheck, so a caller that runs during clean-up has to
    // contain it, as the restore guard in do_destroy does.
    ErrorCheck(NUVAttrSet(err, NUV_HTYPE_ERROR, &value, 0, NUV_ATTR_IN_USE, err), err);
}

}  // namespace

// ---- construction ------------------------------------------------------------

ConnectionImpl::ConnectionImpl(void* heap, EnvironmentImpl* env, NUVEnv*, unsigned int origin)
    : HeapAlloc<Connection>(heap), environment_(env), connectionOrigin(origin) {}

// Shared start of the pooled constructors: it stores the pool's heap, environment and origin and
// opens nothing. The origin has to be in place before openConnection runs, since that chooses
// attributes and the session-get mode by it.
ConnectionImpl::ConnectionImpl(const PoolSource& pool, unsigned int origin)
    : ConnectionImpl(pool.heap, pool.environment, pool.envHandle, origin) {
    // Only remembered for getPool; the connection does not own the pool object and does not free
    // it.
    pool_ = pool.owner;
}

// Delegation matters here. Once the delegated constructor has finished, the language counts the
// object as constructed, so an exception from openConnection also runs the destructor. By then the
// guard in openConnection has called abandon, which leaves the handle pointers null, and the
// destructor's releaseOwned finds nothing left to free.
ConnectionImpl::ConnectionImpl(EnvironmentImpl* env, const std::string& user,
                               const std::string& password, const std::string& connectString)
    : ConnectionImpl(env->getHeap(), env, env->getNUVEnvironment(), ORIGIN_ENVIRONMENT) {
    openConnection(env->getNUVEnvironment(), text(user), text(password), none(),
                   text(connectString), 0, none(), PURITY_UNSET, POOLTYPE_PLAIN);
}

// The UString forms differ only in the text() overload they pick, which gives the length in bytes:
// a user name of 5 units is passed with length 10.
ConnectionImpl::ConnectionImpl(EnvironmentImpl* env, const UString& user, const UString& password,
                               const UString& connectString)
    : ConnectionImpl(env->getHeap(), env, env->getNUVEnvironment(), ORIGIN_ENVIRONMENT) {
    openConnection(env->getNUVEnvironment(), text(user), text(password), none(),
                   text(connectString), 0, none(), PURITY_UNSET, POOLTYPE_PLAIN);
}

// An empty connection class or PURITY_UNSET leaves that attribute unset on the session handle, so
// passing both gives the same session as the shorter constructor.
ConnectionImpl::ConnectionImpl(EnvironmentImpl* env, const std::string& user,
                               const std::string& password, const std::string& connectString,
                               const std::string& connectionClass, Connection::Purity purity)
    : ConnectionImpl(env->getHeap(), env, env->getNUVEnvironment(), ORIGIN_ENVIRONMENT) {
    openConnection(env->getNUVEnvironment(), text(user), text(password), none(),
                   text(connectString), 0, text(connectionClass), purity, POOLTYPE_PLAIN);
}

ConnectionImpl::ConnectionImpl(EnvironmentImpl* env, const UString& user, const UString& password,
                               const UString& connectString, const UString& connectionClass,
                               Connection::Purity purity)
    : ConnectionImpl(env->getHeap(), env, env->getNUVEnvironment(), ORIGIN_ENVIRONMENT) {
    openConnection(env->getNUVEnvironment(), text(user), text(password), none(),
                   text(connectString), 0, text(connectionClass), purity, POOLTYPE_PLAIN);
}

// A connection pool's statement cache size becomes the session's.  The
// object is not built when this fails, so the session and the handles are
// given back here.
void ConnectionImpl::applyPoolCacheSize(unsigned int size) {
    // Zero means the pool gave no size, and the session keeps the one it has.
    if (size == 0) return;
    ub4 value = size;
    // openConnection has already dismissed its own guard, and the destructor does not release
    // sessions, so without this one a failure here would leave the session open. No tag was asked
    // for, hence none().
    ScopeGuard undo([&]() noexcept { abandon(true, none()); });
    ErrorCheck(NUVAttrSet(svcCtx_, NUV_HTYPE_SVCCTX, &value, 0, NUV_ATTR_STMT_CACHE_SIZE, error_),
               error_);
    undo.dismiss();
}

// For a connection pool the pool's name takes the place of the connect string. The cache size can
// be applied only after openConnection, because it is set on the service context that call
// obtains.
ConnectionImpl::ConnectionImpl(const ConnectionPoolSource& pool, const std::string& user,
                               const std::string& password)
    : ConnectionImpl(pool, ORIGIN_CONNECTION_POOL) {
    openConnection(pool.envHandle, text(user), text(password), none(),
                   {pool.poolName, pool.poolNameLength}, 0, none(), PURITY_UNSET,
                   POOLTYPE_PLAIN);
    applyPoolCacheSize(pool.stmtCacheSize);
}

ConnectionImpl::ConnectionImpl(const ConnectionPoolSource& pool, const UString& user,
                               const UString& password)
    : ConnectionImpl(pool, ORIGIN_CONNECTION_POOL) {
    openConnection(pool.envHandle, text(user), text(password), none(),
                   {pool.poolName, pool.poolNameLength}, 0, none(), PURITY_UNSET,
                   POOLTYPE_PLAIN);
    applyPoolCacheSize(pool.stmtCacheSize);
}

// The caller's mode is passed on and combined with the stateless-pool bit in openConnection. The
// tag asked for may differ from the one the client returns; getTag gives the returned one.
ConnectionImpl::ConnectionImpl(const StatelessPoolSource& pool, const std::string& user,
                               const std::string& password, const std::string& tag,
                               unsigned int mode)
    : ConnectionImpl(pool, ORIGIN_STATELESS_POOL) {
    openConnection(pool.envHandle, text(user), text(password), text(tag),
                   {pool.poolName, pool.poolNameLength}, mode, none(), PURITY_UNSET,
                   pool.poolType);
}

ConnectionImpl::ConnectionImpl(const StatelessPoolSource& pool, const UString& user,
                               const UString& password, const UString& tag, unsigned int mode)
    : ConnectionImpl(pool, ORIGIN_STATELESS_POOL) {
    openConnection(pool.envHandle, text(user), text(password), text(tag),
                   {pool.poolName, pool.poolNameLength}, mode, none(), PURITY_UNSET,
                   pool.poolType);
}

ConnectionImpl::ConnectionImpl(const StatelessPoolSource& pool, const std::string& user,
                               const std::string& password, const std::string& tag,
                               const std::string& connectionClass, Connection::Purity purity,
                               unsigned int mode)
    : ConnectionImpl(pool, ORIGIN_STATELESS_POOL) {
    openConnection(pool.envHandle, text(user), text(password), text(tag),
                   {pool.poolName, pool.poolNameLength}, mode, text(connectionClass), purity,
                   pool.poolType);
}

ConnectionImpl::ConnectionImpl(const StatelessPoolSource& pool, const UString& user,
                               const UString& password, const UString& tag,
                               const UString& connectionClass, Connection::Purity purity,
                               unsigned int mode)
    : ConnectionImpl(pool, ORIGIN_STATELESS_POOL) {
    openConnection(pool.envHandle, text(user), text(password), text(tag),
                   {pool.poolName, pool.poolNameLength}, mode, text(connectionClass), purity,
                   pool.poolType);
}

// The session itself is not released here: that is the work of destroy, or of abandon when
// construction fails. Deleting a connection without calling destroy first frees its handles only.
ConnectionImpl::~ConnectionImpl() { releaseOwned(); }

// Frees what the object owns beside the session: the user name, the pinned
// descriptors, the cache keys and the connection's two handles.  Each handle
// is freed on its own: a failure freeing one must not keep the other alive.
void ConnectionImpl::releaseOwned() noexcept {
    // Each member is emptied or set to null as it is freed, so a second call does nothing. That
    // happens when construction fails: abandon calls this first and the destructor calls it again.
    userName_.reset();
    userNameLen_ = 0;
    tdos_.reset();
    // Clearing the map frees the copied key bytes with their entries. The cached values are plain
    // pointers and are not freed.
    cache_.clear();
    if (authInfo_) (void)NUVHandleFree(authInfo_, NUV_HTYPE_SESSION);
    authInfo_ = nullptr;
    if (error_) (void)NUVHandleFree(error_, NUV_HTYPE_ERROR);
    error_ = nullptr;
}

NUVEnv* ConnectionImpl::getNUVEnvironment() const { return environment_->getNUVEnvironment(); }

// ---- opening a session -------------------------------------------------------

void ConnectionImpl::openConnection(NUVEnv* envh, Text user, Text password, Text tag, Text dbName,
                                    unsigned int mode, Text connectionClass,
                                    Connection::Purity purity, unsigned int poolType) {
    // There is no error handle yet, so a failure is read from the environment handle. The guard
    // below is set only after this call, when there is something to give back.
    ErrorCheckEnv(
        NUVHandleAlloc(envh, reinterpret_cast<void**>(&error_), NUV_HTYPE_ERROR, 0, nullptr), envh);
    // From here on every failure gives back what was taken, in reverse.
    bool sessionOpen = false;
    // The guard captures both variables by reference, so it sees the values they have when it
    // fires. A failure before the session is obtained therefore frees handles only, and a later
    // one also releases the session with its tag.
    Text releaseTag = none();
    ScopeGuard cleanUp([&]() noexcept { abandon(sessionOpen, releaseTag); });
    ErrorCheckEnv(NUVHandleAlloc(envh, reinterpret_cast<void**>(&authInfo_), NUV_HTYPE_SESSION,
                                 0, nullptr),
                  envh);
    // The environment's character set decides how text lengths are read: in UTF-16 two bytes make
    // one unit. The same flag later tells setUserName whether to convert case.
    ub2 csid = 0;
    ErrorCheck(NUVAttrGet(envh, NUV_HTYPE_ENV, &csid, nullptr, NUV_ATTR_CHARSET_ID, error_),
               error_);
    const bool utf16 = csid == NUV_CSID_UTF16;

    // An empty std::string still has a non-null data pointer. Replacing it with none() means that
    // no tag is a null pointer with length 0, both for the session request and for a release in
    // abandon.
    if (tag.length == 0) tag = none();
    releaseTag = tag;

    // Both attributes go on the session handle before NUVSessionGet, which reads its request from
    // that handle.
    if (connectionOrigin != ORIGIN_CONNECTION_POOL) {
        if (connectionClass.length != 0)
            ErrorCheck(NUVAttrSet(authInfo_, NUV_HTYPE_SESSION,
                                  const_cast<void*>(connectionClass.data),
                                  connectionClass.length, NUV_ATTR_CONNECTION_CLASS, error_),
                       error_);
        if (purity != PURITY_UNSET) {
            ub4 value = static_cast<ub4>(purity);
            ErrorCheck(
                NUVAttrSet(authInfo_, NUV_HTYPE_SESSION, &value, 0, NUV_ATTR_PURITY, error_),
                error_);
        }
    }

    if (connectionOrigin != ORIGIN_STATELESS_POOL) {
        // The driver name goes on unless the connect string names a
        // pooled server; the client is asked in narrow text.
        std::unique_ptr<unsigned char[]> narrow;
        // In a narrow environment the caller's bytes are used as they are. Only the UTF-16 branch
        // makes a copy, and the unique_ptr is declared outside that branch so that the copy
        // outlives the query.
        const ntext* name = static_cast<const ntext*>(dbName.data);
        ub4 nameLength = dbName.length;
        if (utf16) {
            // The length is in bytes, so 8190 bytes are 4095 units and pass, while 8192 bytes are
            // 4096 units and throw, as no room would remain for the terminator.
            std::size_t units = dbName.length / 2;
            if (units >= kConnectNameUnits) throw SQLExceptionCreate(NUV_ERR_CONNECT_STRING_TOO_LONG);
            narrow = std::make_unique<unsigned char[]>(kConnectNameUnits);
            const auto* src = static_cast<const unsigned char*>(dbName.data);
            for (std::size_t i = 0; i < units; ++i) {
                char16_t unit;
                // Copied bytewise because the text arrives as untyped bytes, which need not be
                // aligned for char16_t.
                std::memcpy(&unit, src + 2 * i, 2);
                // Units up to 0xff keep their value, for example 0x0041 becomes 0x41. This copy
                // serves the query alone; NUVSessionGet below receives the original dbName.
                narrow[i] = static_cast<unsigned char>(unit & 0xff);
            }
            narrow[units] = 0;
            name = narrow.get();
            nameLength = static_cast<ub4>(units);
        }
        // The status of the query is dropped. Starting from 0 means that a query that writes no
        // answer counts as not pooled, and the driver name is set.
        ub4 pooled = 0;
        (void)NUVPIsConnStrPooled(name, nameLength, &pooled);
        if (pooled == 0)
            ErrorCheck(NUVAttrSet(authInfo_, NUV_HTYPE_SESSION, const_cast<char*>(kDriverName),
                                  sizeof kDriverName, NUV_ATTR_DRIVER_NAME, error_),
                       error_);
    }

    // Without a user name neither credential is set, even when a password was passed. The same
    // test on user.length selects the session-get mode below, so the two must stay in step.
    if (user.length != 0) {
        ErrorCheck(NUVAttrSet(authInfo_, NUV_HTYPE_SESSION, const_cast<void*>(user.data),
                              user.length, NUV_ATTR_USERNAME, error_),
                   error_);
        ErrorCheck(NUVAttrSet(authInfo_, NUV_HTYPE_SESSION, const_cast<void*>(password.data),
                              password.length, NUV_ATTR_PASSWORD, error_),
                   error_);
    }

    // The mode follows origin and credentials. A connection pool gives 0x200 with a user and 0x210
    // without; a direct session gives 0 or 0x10.
    ub4 getMode;
    bool passTag = false;
    if (connectionOrigin == ORIGIN_CONNECTION_POOL) {
        getMode = user.length ? 0x200 : 0x210;
    } else if (connectionOrigin == ORIGIN_STATELESS_POOL) {
        // Bit 1 marks the stateless pool. With mode 0x20 and a user the result is 0x21. Without a
        // user, a pool type of 0x10 adds its bit and gives 0x31, while a plain pool stays at 0x21.
        getMode = user.length ? (mode | 1) : (mode | 1 | (poolType & POOLTYPE_NO_CREDENTIALS));
        passTag = true;
    } else {
        getMode = user.length ? 0 : 0x10;
    }
    ntext* returnedTag = nullptr;
    ub4 returnedTagLength = 0;
    sword st = NUVSessionGet(envh, error_, &svcCtx_, authInfo_,
                             static_cast<const ntext*>(dbName.data), dbName.length,
                             passTag ? static_cast<const ntext*>(tag.data) : nullptr,
                             passTag ? tag.length : 0, passTag ? &returnedTag : nullptr,
                             passTag ? &returnedTagLength : nullptr, nullptr, getMode);
    // Recorded before ErrorCheck looks at the status: should that throw although a session was
    // handed out, the guard still releases it.
    if (st == 0 || st == 1) sessionOpen = svcCtx_ != nullptr;
    // The length stays 0 unless a tag was requested, so tag_ can be filled only for stateless
    // pools. The text is copied because the buffer is the client's.
    if (returnedTagLength != 0 && returnedTag)
        tag_.assign(reinterpret_cast<const char*>(returnedTag), returnedTagLength);
    ErrorCheck(st, error_);

    // Server and session are read out of the service context and are not freed by this object.
    // session_ is the live session, whereas authInfo_ is the handle allocated above to carry the
    // request, which releaseOwned frees.
    ErrorCheck(
        NUVAttrGet(svcCtx_, NUV_HTYPE_SVCCTX, &server_, nullptr, NUV_ATTR_SERVER, error_),
        error_);
    ErrorCheck(
        NUVAttrGet(svcCtx_, NUV_HTYPE_SVCCTX, &session_, nullptr, NUV_ATTR_SESSION, error_),
        error_);
    tafCallback_ = nullptr;
    tafContext_ = nullptr;

    // The user name: the session's effective user, else the caller's,
    // else the session's own.
    void* effective = nullptr;
    ub4 effectiveLength = 0;
    ErrorCheck(NUVAttrGet(session_, NUV_HTYPE_SESSION, &effective, &effectiveLength,
                          NUV_ATTR_EFFECTIVE_USER, error_),
               error_);
    // The case conversion reads up to a terminator, which a name read
    // from the session need not have: it is set from a terminated copy.
    auto setUserNameFromSession = [&](const void* name, ub4 length) {
        // make_unique zeroes the array, so the extra byte is the terminator. A name of 5 bytes
        // gets a buffer of 6.
        auto copy = std::make_unique<unsigned char[]>(length + 1);
        std::memcpy(copy.get(), name, length);
        setUserName(copy.get(), length, utf16);
    };
    if (effectiveLength != 0 && effective) {
        setUserNameFromSession(effective, effectiveLength);
    } else if (user.length != 0) {
        setUserName(user.data, user.length, utf16);
    } else {
        void* own = nullptr;
        ub4 ownLength = 0;
        ErrorCheck(NUVAttrGet(session_, NUV_HTYPE_SESSION, &own, &ownLength, NUV_ATTR_USERNAME,
                              error_),
                   error_);
        if (ownLength != 0 && own) setUserNameFromSession(own, ownLength);
    }

    // Runs while the guard is still armed: if storing the context values or pinning the types
    // fails, the session just opened is released again.
    attachObjectMode();

    setErrorInUse(error_, 1);
    cleanUp.dismiss();
}

// In object mode the session carries the connection and its error handle
// in its context store, and the registered object types are pinned for it.
void ConnectionImpl::attachObjectMode() {
    if (environment_->getMode() & Environment::MODE_OBJECT) {
        static const char kConnectionKey[] = "VESKCONNECTION";
        static const char kErrorKey[] = "NUVERROR";
        // The pointer is converted to Connection* before it becomes void*. Whoever reads it back
        // must cast to that same type, since the base may sit at another address than the
        // ConnectionImpl. The lengths 14 and 8 count the key characters without their terminators.
        ErrorCheck(NUVContextSetValue(session_, error_, NUV_DURATION_SESSION,
                                      reinterpret_cast<ub1*>(const_cast<char*>(kConnectionKey)),
                                      14, static_cast<Connection*>(this)),
                   error_);
        ErrorCheck(NUVContextSetValue(session_, error_, NUV_DURATION_SESSION,
                                      reinterpret_cast<ub1*>(const_cast<char*>(kErrorKey)), 8,
                                      error_),
                   error_);
        // The registered object types are pinned for the session; when
        // that fails the caller gives the session back.
        pinRegisteredTypes(environment_->getMap(), this);
    }
}

// Gives back everything an unfinished construction took: the session when
// one was got (released with the tag it was asked with, mode 2, or mode 0),
// the user name, the pinned descriptors and the cache keys, and the
// connection's two handles.  Statuses are dropped so
// that the exception on its way survives.
void ConnectionImpl::abandon(bool sessionOpen, Text tag) noexcept {
    // The release needs error_, so it has to come before releaseOwned, which frees that handle.
    if (sessionOpen && svcCtx_) {
        unsigned int releaseMode = tag.length ? 2 : 0;
        sword st = NUVSessionRelease(svcCtx_, error_, static_cast<const ntext*>(tag.data),
                                     tag.length, releaseMode);
        // An exception leaving a noexcept function ends the program, so the status is disposed of
        // inside dropErrors.
        dropErrors([&] { ErrorDiscard(st, error_); });
    }
    svcCtx_ = nullptr;
    server_ = nullptr;
    session_ = nullptr;
    releaseOwned();
}

// The user name, upper-cased by the client in a narrow environment and kept
// as it is in a UTF-16 one.  The client never lengthens the text, so the
// copy has room for the name and its terminator.
void ConnectionImpl::setUserName(const void* name, unsigned int length, bool isUTF16) {
    auto copy = std::make_unique<unsigned char[]>(length + 1);
    if (isUTF16) {
        std::memcpy(copy.get(), name, length);
        userName_ = std::move(copy);
        userNameLen_ = length;
        return;
    }
    sword n = NUVMultiByteStrCaseConversion(getNUVEnvironment(), copy.get(),
                                            static_cast<const ntext*>(name), 0x22);
    // The result n is the length of the converted name. For a name of 5 bytes, 0 to 5 are
    // accepted; a negative value, or 6 and more, would not fit the buffer together with its
    // terminator and leads to the fallback.
    if (n < 0 || static_cast<unsigned int>(n) > length) {
        // No usable conversion: keep the name as it was given.
        std::memset(copy.get(), 0, length + 1);
        std::memcpy(copy.get(), name, length);
        n = static_cast<sword>(length);
    }
    userName_ = std::move(copy);
    userNameLen_ = static_cast<unsigned int>(n);
}

// ---- releasing ---------------------------------------------------------------

void ConnectionImpl::destroy(unsigned int mode, const std::string& tag) {
    do_destroy(mode, tag.data(), static_cast<unsigned>(tag.size()));
}

void ConnectionImpl::destroy(unsigned int mode, const UString& tag) {
    // The tag length is counted in bytes, two for each unit.
    do_destroy(mode, tag.data(), static_cast<unsigned>(tag.size() * 2));
}

void ConnectionImpl::do_destroy(unsigned int mode, const void* tag, unsigned int tagLength) {
    // A session adopted from an XA resource manager belongs to that manager, so releasing it here
    // is refused before anything is changed.
    if (connectionOrigin == ORIGIN_XA) throw SQLExceptionCreate(errnum::kXAConnection);
    if (tagLength == 0) tag = nullptr;
    // A session that outlives this object in a pool must not call back into
    // it: the failover registration is withdrawn first.
    if (tafRecord_[0]) {
        // Registering a record of two nulls withdraws the callback. tafRecord_ is cleared only
        // after that has succeeded, so when it throws, the next destroy tries again.
        void* empty[2] = {nullptr, nullptr};
        ErrorCheck(
            NUVAttrSet(server_, NUV_HTYPE_SERVER, empty, 0, NUV_ATTR_FAILOVER_CALLBACK, error_),
            error_);
        tafRecord_[0] = tafRecord_[1] = nullptr;
    }
    setErrorInUse(error_, 0);
    // A failed release leaves the handle in ordinary use again.
    ScopeGuard restore([&]() noexcept { dropErrors([&] { setErrorInUse(error_, 1); }); });
    // Everything before this line can still fail with the session held. The guard covers the
    // release itself, so the caller who catches the error has a usable error handle for another
    // attempt.
    ErrorCheck(NUVSessionRelease(svcCtx_, error_, static_cast<const ntext*>(tag), tagLength, mode),
               error_);
    // Dismissed first because the next line does the same work, this time reporting a failure to
    // the caller instead of dropping it.
    restore.dismiss();
    setErrorInUse(error_, 1);
}

// ---- session services --------------------------------------------------------

void ConnectionImpl::commit() { ErrorCheck(NUVTransCommit(svcCtx_, error_, 0), error_); }

void ConnectionImpl::rollback() { ErrorCheck(NUVTransRollback(svcCtx_, error_, 0), error_); }

void ConnectionImpl::cancel() { ErrorCheck(NUVBreak(svcCtx_, error_), error_); }

void ConnectionImpl::changePassword(const std::string& user, const std::string& oldPassword,
                                    const std::string& newPassword) {
    // Each text goes with its own length, so none of the three depends on a terminator.
    ErrorCheck(NUVPasswordChange(svcCtx_, error_, reinterpret_cast<const ntext*>(user.data()),
                                 static_cast<ub4>(user.size()),
                                 reinterpret_cast<const ntext*>(oldPassword.data()),
                                 static_cast<ub4>(oldPassword.size()),
                                 reinterpret_cast<const ntext*>(newPassword.data()),
                                 static_cast<ub4>(newPassword.size()), 0),
               error_);
}

void ConnectionImpl::changePassword(const UString& user, const UString& oldPassword,
                                    const UString& newPassword) {
    // Lengths are in bytes here too: a password of 8 units is passed as 16.
    ErrorCheck(NUVPasswordChange(svcCtx_, error_, reinterpret_cast<const ntext*>(user.data()),
                                 static_cast<ub4>(user.size() * 2),
                                 reinterpret_cast<const ntext*>(oldPassword.data()),
                                 static_cast<ub4>(oldPassword.size() * 2),
                                 reinterpret_cast<const ntext*>(newPassword.data()),
                                 static_cast<ub4>(newPassword.size() * 2), 0),
               error_);
}

void ConnectionImpl::flushCache() {
    ErrorCheck(NUVCacheFlush(getNUVEnvironment(), error_, svcCtx_, nullptr, nullptr, nullptr),
               error_);
}

// Works in two steps, from the environment attribute to a numeric id and from the id to its name.
// The attribute chooses between the ordinary and the NCHAR character set.
std::string ConnectionImpl::charSetName(ub4 attribute) const {
    NUVEnv* envh = getNUVEnvironment();
    ub2 id = 0;
    ErrorCheck(NUVAttrGet(envh, NUV_HTYPE_ENV, &id, nullptr, attribute, error_), error_);
    unsigned char name[100];
    ErrorCheck(NUVNlsCharSetIdToName(envh, name, sizeof name, id), error_);
    return TextBeforeZero(name, sizeof name);
}

UString ConnectionImpl::charSetNameUString(ub4 attribute) const {
    NUVEnv* envh = getNUVEnvironment();
    ub2 id = 0;
    ErrorCheck(NUVAttrGet(envh, NUV_HTYPE_ENV, &id, nullptr, attribute, error_), error_);
    unsigned char name[100];
    ErrorCheck(NUVNlsCharSetIdToName(envh, name, sizeof name, id), error_);
    // The same 100 bytes are read as at most 50 two-byte units, ending at the first zero unit.
    return UnitsBeforeZero(name, sizeof name / 2);
}

std::string ConnectionImpl::getClientCharSet() const { return charSetName(NUV_ATTR_CHARSET_ID); }
std::string ConnectionImpl::getClientNCHARCharSet() const {
    return charSetName(NUV_ATTR_NCHARSET_ID);
}
UString ConnectionImpl::getClientCharSetUString() const {
    return charSetNameUString(NUV_ATTR_CHARSET_ID);
}
UString ConnectionImpl::getClientNCHARCharSetUString() const {
    return charSetNameUString(NUV_ATTR_NCHARSET_ID);
}

// Length of a version text: the client's length routine when the language
// asks for it, else the bytes before the first zero; never past the buffer.
std::size_t ConnectionImpl::versionLength(const unsigned char* buffer, std::size_t size) const {
    void* global = nullptr;
    void* language = nullptr;
    (void)NUVPGetNLSLang(getNUVEnvironment(), &global, &language);
    // strnlen sets the bound first: with a zero at byte 70 of a 2048-byte buffer it gives 70, with
    // no zero at all it gives 2048.
    std::size_t bounded = strnlen(reinterpret_cast<const char*>(buffer), size);
    if (language) {
        // The flags are read with memcpy from a byte offset into the client's language record,
        // which makes no assumption about alignment.
        ub4 flags;
        std::memcpy(&flags, static_cast<const unsigned char*>(language) + NUV_LX_LANG_FLAGS_OFFSET,
                    sizeof flags);
        // lxsulen is given no buffer size, so it is called only when bounded < size proves that a
        // zero byte lies inside the buffer.
        if ((flags & NUV_LX_LANG_USE_SULEN) && bounded < size) {
            sword n = lxsulen(buffer);
            // A negative answer falls through to the strnlen result, and a larger one is cut to
            // the buffer size.
            if (n >= 0) return std::min<std::size_t>(static_cast<std::size_t>(n), size);
        }
    }
    return bounded;
}

std::string ConnectionImpl::getServerVersion() const {
    // Zeroed beforehand, so the text has a terminator even if the client writes only its
    // characters.
    unsigned char buffer[2048] = {};
    ErrorCheck(NUVServerVersion(svcCtx_, error_, buffer, sizeof buffer, NUV_HTYPE_SVCCTX), error_);
    return std::string(reinterpret_cast<const char*>(buffer), versionLength(buffer, sizeof buffer));
}

UString ConnectionImpl::getServerVersionUString() const {
    // 8192 bytes hold 4096 units, the count given to UnitsBeforeZero; changing one number means
    // changing the other. The buffer is on the heap because of its size.
    auto buffer = std::make_unique<unsigned char[]>(8192);
    ErrorCheck(NUVServerVersion(svcCtx_, error_, buffer.get(), 8192, NUV_HTYPE_SVCCTX), error_);
    return UnitsBeforeZero(buffer.get(), 4096);
}

std::string ConnectionImpl::getServerRelease2() const {
    unsigned char buffer[2048] = {};
    ub4 release = 0;
    ErrorCheck(
        NUVServerRelease2(svcCtx_, error_, buffer, sizeof buffer, NUV_HTYPE_SVCCTX, &release, 0),
        error_);
    return std::string(reinterpret_cast<const char*>(buffer), versionLength(buffer, sizeof buffer));
}

// ---- logical transaction id --------------------------------------------------

Bytes ConnectionImpl::getLTXID() const {
    unsigned char* id = nullptr;
    ub4 length = 0;
    ErrorCheck(NUVAttrGet(session_, NUV_HTYPE_SESSION, &id, &length, NUV_ATTR_LTXID, error_),
               error_);
    // A session without a transaction id yields a null Bytes object, not an error. The cast names
    // the constructor that takes an environment.
    if (length == 0) return Bytes(static_cast<const Environment*>(nullptr));
    return Bytes(id, length, 0, environment_);
}

// ---- statement cache probe -----------------------------------------------------

bool ConnectionImpl::do_IsCached(const void* sql, unsigned int sqlLength, const void* tag,
                                 unsigned int tagLength) {
    // Probes by preparing the statement and looking at the status alone. As with the other tags,
    // an empty one becomes a null pointer.
    if (tagLength == 0) tag = nullptr;
    NUVStmt* stmt = nullptr;
    sword st = NUVStmtPrepare2(svcCtx_, &stmt, error_, static_cast<const ntext*>(sql), sqlLength,
                               static_cast<const ntext*>(tag), tagLength, 1, 0x10);
    // This status is taken as the answer "not cached", so its error is discarded and the caller
    // gets false, not an exception.
    if (st == -1) {
        ErrorDiscard(st, error_);
        return false;
    }
    // The handle obtained by the probe is given back at once under the same tag, so asking the
    // question leaves no statement held.
    ErrorCheck(NUVStmtRelease(stmt, error_, static_cast<const ntext*>(tag), tagLength, 0), error_);
    return true;
}

bool ConnectionImpl::isCached(const std::string& sql, const std::string& tag) {
    return do_IsCached(sql.data(), static_cast<unsigned>(sql.size()), tag.data(),
                       static_cast<unsigned>(tag.size()));
}

bool ConnectionImpl::isCached(const UString& sql, const UString& tag) {
    return do_IsCached(sql.data(), static_cast<unsigned>(sql.size() * 2), tag.data(),
                       static_cast<unsigned>(tag.size() * 2));
}

// ---- failover ----------------------------------------------------------------

void ConnectionImpl::setTAFNotify(FailOverCallback callback, void* ctx) {
    // Callback and context are stored before the registration, so a notification arriving right
    // after it already finds them.
    tafContext_ = ctx;
    tafCallback_ = callback;
    // The registration is made in every case: with a null callback the
    // library's function finds nothing to call and answers 0.
    void* record[2] = {reinterpret_cast<void*>(&ConnectionImpl::tafNotifyCallback), this};
    ErrorCheck(NUVAttrSet(server_, NUV_HTYPE_SERVER, record, 0, NUV_ATTR_FAILOVER_CALLBACK, error_),
               error_);
    // Remembered only once the client has accepted the record. do_destroy takes a non-null first
    // entry as the sign that there is a registration to withdraw, which includes one made with a
    // null callback.
    tafRecord_[0] = record[0];
    tafRecord_[1] = record[1];
}

// Static because the client calls a plain function; the object comes back through ctx, the second
// entry of the registered record. The user's callback gets its own context from tafContext_, and
// its result is returned to the client unchanged.
sb4 ConnectionImpl::tafNotifyCallback(void*, void*, void* ctx, ub4 type, ub4 event) {
    auto* conn = static_cast<ConnectionImpl*>(ctx);
    if (!conn || !conn->tafCallback_) return 0;
    return conn->tafCallback_(conn->environment_, conn, conn->tafContext_,
                              static_cast<FailOverType>(type),
                              static_cast<FailOverEventType>(event));
}

// ---- temporary large objects -------------------------------------------------

void ConnectionImpl::freeTemporaryLob(EnvironmentImpl* env, NUVLobLocator* locator) const {
    // A null locator is accepted and ignored. The test runs on the environment's handles, but the
    // free needs the service context, so it runs on this connection's.
    if (!locator) return;
    nuvbool temporary = 0;
    ErrorCheck(NUVLobIsTemporary(env->getNUVEnvironment(), env->getNUVError(), locator, &temporary),
               env->getNUVError());
    if (temporary == 1) ErrorCheck(NUVLobFreeTemporary(svcCtx_, error_, locator), error_);
}

// ---- the cache of type descriptors and tables ----------------------------------

void* ConnectionImpl::findCache(const void* key, unsigned int length) const {
    (void)NUVPAcquireMutex(svcCtx_);
    // The search key points at the caller's bytes without copying them, which is enough for the
    // duration of the lookup.
    auto it = cache_.find(MapKeyValueType{key, length});
    void* value = it == cache_.end() ? nullptr : it->second.value;
    (void)NUVPReleaseMutex(svcCtx_);
    // Null stands both for a missing key and for a stored null value. The mutex protects the map
    // only, not the object the returned pointer leads to.
    return value;
}

void ConnectionImpl::insertCache(const void* key, unsigned int length, void* value) {
    (void)NUVPAcquireMutex(svcCtx_);
    // A guard and not a plain call at the end, because the allocations below can throw and there
    // is an early return; either would otherwise leave the mutex held.
    ScopeGuard unlock([&]() noexcept { (void)NUVPReleaseMutex(svcCtx_); });
    // An equal key already there leaves the map unchanged.
    if (cache_.find(MapKeyValueType{key, length}) != cache_.end()) return;
    // An empty key still gets one byte, so its pointer is not null.
    auto copy = std::make_unique<unsigned char[]>(length ? length : 1);
    if (length) std::memcpy(copy.get(), key, length);
    // Built before the copy is moved. Moving a unique_ptr hands over the pointer and leaves the
    // bytes where they are, so the map key stays valid for as long as its entry lives.
    const MapKeyValueType ownKey{copy.get(), length};
    cache_.emplace(ownKey, CachedValue{std::move(copy), value});
}

// Descriptors and tables share one map that does not record which kind a value is. A key must
// therefore belong to one kind only, or this cast would give a table the wrong type.
void ConnectionImpl::getCachedTDO(void* key, unsigned int length, NUVType** result) const {
    *result = static_cast<NUVType*>(findCache(key, length));
}

void ConnectionImpl::getCachedTable(void* key, unsigned int length, void** result) const {
    *result = findCache(key, length);
}

// Storing under a key already present has no effect and reports nothing, so a caller who needs the
// value in force has to read it back with getCachedTDO.
void ConnectionImpl::cacheTDO(void* key, unsigned int length, NUVType* tdo) {
    insertCache(key, length, tdo);
}

void ConnectionImpl::cacheTable(void* key, unsigned int length, void* table) {
    insertCache(key, length, table);
}

}  // namespace kestiv::vesk
