// environment_settings.cpp - the settings an environment keeps with the
// client (object cache, heap, directory service, language), the XA
// environments and connections, and the client's version.
#include "core/connection_impl.h"
#include "core/scope_guard.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"

#include <nuv/nuv.h>

namespace kestiv::vesk {

namespace {

// Passes an environment's settings to and from the client, and handles the XA side and the pool
// register. Nothing is cached for the settings: each getter asks the client again through envh_,
// and a failed call becomes an exception through errh_. Small helpers fix how a value travels, as
// a ub4, as text with a length or as a name copied into a local buffer, and the public methods
// choose the attribute. The XA functions wrap handles that the resource manager supplies, so they
// release the wrappers and leave those handles in place.
constexpr ub4 kHtypeEnv = NUV_HTYPE_ENV, kHtypeError = NUV_HTYPE_ERROR;
constexpr ub4 kAttrObjectMode = NUV_ATTR_OBJECT_MODE, kAttrHeapSize = NUV_ATTR_HEAP_ALLOC,
              kAttrCacheOptSize = NUV_ATTR_CACHE_OPT_SIZE,
              kAttrCacheMaxSize = NUV_ATTR_CACHE_MAX_SIZE,
              kAttrSortedFlush = NUV_ATTR_CACHE_SORTED_FLUSH, kAttrLdapHost = NUV_ATTR_DIR_HOST,
              kAttrLdapPort = NUV_ATTR_DIR_PORT, kAttrLdapLogin = NUV_ATTR_DIR_LOGIN,
              kAttrLdapPassword = NUV_ATTR_DIR_PASSWORD, kAttrLdapAuth = NUV_ATTR_DIR_AUTH,
              kAttrLdapContext = NUV_ATTR_DIR_CONTEXT, kAttrNlsLanguage = NUV_ATTR_NLS_LANGUAGE,
              kAttrNlsTerritory = NUV_ATTR_NLS_TERRITORY;
// The client copies a language or territory name into a buffer of this
// size (it writes no more).
constexpr std::size_t kNlsNameBytes = 28;
// The largest value a ub2 holds. Without the limit, port 65925 would be cut to 65925 - 65536 =
// 389.
constexpr unsigned int kMaxPort = 65535;

}  // namespace

// The client writes through the address with the attribute's own width, so an attribute of another
// width needs its own variable, as in getLDAPPort.
unsigned int EnvironmentImpl::readScalar(ub4 attribute) const {
    ub4 value = 0;
    ErrorCheck(NUVAttrGet(envh_, kHtypeEnv, &value, nullptr, attribute, errh_), errh_);
    return value;
}

void EnvironmentImpl::writeScalar(ub4 attribute, ub4 value) {
    ErrorCheck(NUVAttrSet(envh_, kHtypeEnv, &value, 0, attribute, errh_), errh_);
}

// The client returns an address and a byte count; the bytes are copied at once, so the result does
// not depend on how long the client keeps them.
std::string EnvironmentImpl::readText(ub4 attribute) const {
    void* value = nullptr;
    ub4 length = 0;
    ErrorCheck(NUVAttrGet(envh_, kHtypeEnv, &value, &length, attribute, errh_), errh_);
    // An attribute that was never set may give no address, and a std::string must not be built
    // from a null pointer.
    if (!value || length == 0) return std::string();
    return std::string(static_cast<const char*>(value), length);
}

// The length goes along explicitly, so no terminator is relied on. The cast only satisfies the
// client's non-const parameter.
void EnvironmentImpl::writeText(ub4 attribute, const std::string& value) {
    ErrorCheck(NUVAttrSet(envh_, kHtypeEnv, const_cast<char*>(value.data()),
                          static_cast<ub4>(value.size()), attribute, errh_),
               errh_);
}

std::string EnvironmentImpl::readNlsName(ub4 attribute) const {
    char buffer[kNlsNameBytes] = {};
    ub4 length = 0;
    ErrorCheck(NUVAttrGet(envh_, kHtypeEnv, buffer, &length, attribute, errh_), errh_);
    // The reported length is capped at the buffer: 7 gives 7 bytes, 28 gives the whole buffer, and
    // 40 would still give 28. Building from a length also means a full buffer needs no terminating
    // zero.
    return std::string(buffer, length < kNlsNameBytes ? length : kNlsNameBytes);
}

unsigned int EnvironmentImpl::getCurrentHeapSize() const { return readScalar(kAttrHeapSize); }
void EnvironmentImpl::setCacheMaxSize(unsigned int size) { writeScalar(kAttrCacheMaxSize, size); }
unsigned int EnvironmentImpl::getCacheMaxSize() const { return readScalar(kAttrCacheMaxSize); }
void EnvironmentImpl::setCacheOptSize(unsigned int size) { writeScalar(kAttrCacheOptSize, size); }
unsigned int EnvironmentImpl::getCacheOptSize() const { return readScalar(kAttrCacheOptSize); }
bool EnvironmentImpl::getCacheSortedFlush() const { return readScalar(kAttrSortedFlush) != 0; }
void EnvironmentImpl::setCacheSortedFlush(bool flag) { writeScalar(kAttrSortedFlush, flag ? 1 : 0); }

// The attribute is passed as a ub2, which is why writeScalar with its ub4 is not used.
void EnvironmentImpl::setLDAPAuthentication(unsigned int mode) {
    ub2 value = static_cast<ub2>(mode);
    ErrorCheck(NUVAttrSet(envh_, kHtypeEnv, &value, 0, kAttrLdapAuth, errh_), errh_);
}

unsigned int EnvironmentImpl::getLDAPAuthentication() const {
    ub2 value = 0;
    ErrorCheck(NUVAttrGet(envh_, kHtypeEnv, &value, nullptr, kAttrLdapAuth, errh_), errh_);
    return value;
}

void EnvironmentImpl::setLDAPLoginNameAndPassword(const std::string& login,
                                                  const std::string& password) {
    // Two separate calls: if the password is refused, the exception leaves the new login name
    // already set.
    writeText(kAttrLdapLogin, login);
    writeText(kAttrLdapPassword, password);
}

void EnvironmentImpl::setLDAPAdminContext(const std::string& context) {
    writeText(kAttrLdapContext, context);
}
std::string EnvironmentImpl::getLDAPAdminContext() const { return readText(kAttrLdapContext); }

void EnvironmentImpl::setLDAPHostAndPort(const std::string& host, unsigned int port) {
    // A port cut to 16 bits would name another port: refused before
    // anything is written.
    if (port > kMaxPort) throw SQLExceptionCreate(errnum::kPortOutOfRange);
    // The host goes first, so a failure on the port leaves the new host in place beside the old
    // port.
    writeText(kAttrLdapHost, host);
    ub2 value = static_cast<ub2>(port);
    ErrorCheck(NUVAttrSet(envh_, kHtypeEnv, &value, 0, kAttrLdapPort, errh_), errh_);
}

std::string EnvironmentImpl::getLDAPHost() const { return readText(kAttrLdapHost); }

unsigned int EnvironmentImpl::getLDAPPort() const {
    // Starts at zero and has the attribute's exact width, so widening it on return gives a value
    // from 0 to 65535.
    ub2 value = 0;
    ErrorCheck(NUVAttrGet(envh_, kHtypeEnv, &value, nullptr, kAttrLdapPort, errh_), errh_);
    return value;
}

std::string EnvironmentImpl::getNLSLanguage() const { return readNlsName(kAttrNlsLanguage); }
std::string EnvironmentImpl::getNLSTerritory() const { return readNlsName(kAttrNlsTerritory); }

// A name longer than the buffer it is read back into would come back cut:
// refused.
void EnvironmentImpl::setNLSLanguage(const std::string& language) {
    // Exactly 28 bytes still pass, because readNlsName can return a full buffer; 29 are refused
    // before the client is called.
    if (language.size() > kNlsNameBytes) throw SQLExceptionCreate(errnum::kNlsNameTooLong);
    writeText(kAttrNlsLanguage, language);
}

void EnvironmentImpl::setNLSTerritory(const std::string& territory) {
    if (territory.size() > kNlsNameBytes) throw SQLExceptionCreate(errnum::kNlsNameTooLong);
    writeText(kAttrNlsTerritory, territory);
}

// ---- pools of the environment ---------------------------------------------------

void EnvironmentImpl::addPool(const void* pool, const HeldObjects* connections) {
    std::lock_guard lock(poolsMutex_);
    // A pool already present keeps its first entry, since emplace does not overwrite.
    pools_.emplace(pool, connections);
}

void EnvironmentImpl::refuseConnection(const void* pool, const void* connection) const {
    // Held for the whole walk, so removePool cannot drop an entry while its HeldObjects is being
    // asked.
    std::lock_guard lock(poolsMutex_);
    // With pools A and B registered, a connection of B given to A finds B's set and throws
    // kNotThisPool. The asking pool is skipped, so a connection found nowhere else falls through
    // to kNotHeld.
    for (const auto& [other, held] : pools_)
        if (other != pool && held->holds(connection)) throw SQLExceptionCreate(errnum::kNotThisPool);
    throw SQLExceptionCreate(errnum::kNotHeld);
}

bool EnvironmentImpl::hasPool(const void* pool) const {
    std::lock_guard lock(poolsMutex_);
    return pool && pools_.count(pool) != 0;
}

void EnvironmentImpl::removePool(const void* pool) {
    std::lock_guard lock(poolsMutex_);
    // Erasing an absent pool does nothing. Afterwards refuseConnection no longer reads that pool's
    // set, which may then be destroyed.
    pools_.erase(pool);
}

// ---- XA --------------------------------------------------------------------------

Environment* Environment::getXAEnvironment(const std::string& dbName) {
    // An empty name is passed as null, not as an empty string.
    NUVEnv* handle =
        xakEnv(dbName.empty() ? nullptr : reinterpret_cast<const ntext*>(dbName.c_str()));
    if (!handle) throw SQLExceptionCreate(errnum::kNoXAEnvironment);
    NUVError* err = nullptr;
    // There is no error handle yet to report through, so this one failure is read from the
    // environment handle itself.
    ErrorCheckEnv(NUVHandleAlloc(handle, reinterpret_cast<void**>(&err), kHtypeError, 0, nullptr),
                  handle);
    ub4 objectMode = 0;
    {
        // This error handle serves the one query below and is freed even if that throws; the
        // EnvironmentImpl allocates its own.
        ScopeGuard freeError([&]() noexcept { (void)NUVHandleFree(err, kHtypeError); });
        ErrorCheck(NUVAttrGet(handle, kHtypeEnv, &objectMode, nullptr, kAttrObjectMode, err), err);
    }
    // Only object mode is carried over from the existing handle. It makes the constructor install
    // the cache callbacks and build the type map.
    Mode mode = objectMode ? MODE_OBJECT : DEFAULT;
    // No guard frees the handle if this fails, unlike in createEnvironment, because the handle is
    // not ours. Exhausted memory gives null, hence the test before the flag is set.
    auto* env = new (handle, "Environment::getXAEnvironment") EnvironmentImpl(handle, mode);
    if (env) env->xaFlag_ = 1;
    return env;
}

// The C environment stays: it belongs to the XA resource manager.
void Environment::releaseXAEnvironment(Environment* env) { delete env; }

Connection* EnvironmentImpl::getXAConnection(const std::string& dbName) {
    if (!isXA()) throw SQLExceptionCreate(errnum::kWrongEnvironmentKind);
    NUVSvcCtx* svc =
        xakSvcCtx(dbName.empty() ? nullptr : reinterpret_cast<const ntext*>(dbName.c_str()));
    if (!svc) throw SQLExceptionCreate(errnum::kNoXAConnection);
    // Entering the connection in connections_ is what lets releaseXAConnection recognise it later.
    return connections_.add([&]() -> Connection* {
        // Built on the service context just obtained, with no user name or password.
        return new (getHeap(), "EnvironmentImpl::getXAConnection") ConnectionImpl(this, svc);
    });
}

void EnvironmentImpl::releaseXAConnection(Connection* connection) {
    if (!isXA()) throw SQLExceptionCreate(errnum::kWrongEnvironmentKind);
    if (!connection) return;
    // An XA environment holds only the XA connections it gave out: one
    // released already, or made by another environment, is refused before
    // it is touched.
    if (!connections_.endIfHeld(connection, [&] { delete connection; }))
        throw SQLExceptionCreate(errnum::kNotHeld);
}

void Environment::getClientVersion(int& major, int& minor, int& update, int& patch,
                                   int& portUpdate) {
    // The call's status is ignored, so any number the client does not write is reported as 0.
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    (void)NUVClientVersion(&a, &b, &c, &d, &e);
    major = a;
    minor = b;
    update = c;
    patch = d;
    portUpdate = e;
}

}  // namespace kestiv::vesk
