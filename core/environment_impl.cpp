// environment_impl.cpp - creating and terminating environments, and the
// connections made directly from them.
#include "core/environment_impl.h"

#include "core/connection_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/scope_guard.h"
#include "core/object_mode.h"

#include <kestiv/vesk/map.h>
#include <kestiv/vesk/pobject.h>

#include <nuv/nuv.h>

#include <memory>
#include <new>

namespace kestiv::vesk {

namespace {

constexpr char kUTF16Name[] = "VESKUTF16";
constexpr ub4 kCharSetNameKind = 79;

// The exception of a failed environment creation: from the record on the
// environment the client returned, which is freed afterwards; without one
// the library's own number for an unreadable record.
[[noreturn]] void throwCreateFailure(NUVEnv* env) {
    if (!env) throw SQLExceptionCreate(errnum::kErrorUnavailable);
    SQLException e = SQLExceptionCreate(env, NUV_HTYPE_ENV);
    (void)NUVHandleFree(env, NUV_HTYPE_ENV);
    throw e;
}

// Builds the environment object on the new environment's heap.  A failure
// of the constructor frees the object's memory (through the heap it
// recorded) and then the environment itself before the exception goes on.
Environment* wrap(NUVEnv* env, Environment::Mode mode) {
    // The environment goes when the object cannot be had, for want of
    // memory (nothing is left behind) or by a failed constructor.
    ScopeGuard freeEnv([&]() noexcept { (void)NUVHandleFree(env, NUV_HTYPE_ENV); });
    EnvironmentImpl* impl = new (env, "Environment::createEnvironment") EnvironmentImpl(env, mode);
    if (!impl) return nullptr;
    freeEnv.dismiss();
    return impl;
}

}  // namespace

Environment* Environment::createEnvironment(Mode mode, void* ctx, MallocFn malloc,
                                            ReallocFn realloc, FreeFn free) {
    NUVEnv* env = nullptr;
    sword st = NUVEnvCreate(&env, static_cast<ub4>(mode), ctx, malloc, realloc, free, 0, nullptr);
    if (st != 0) throwCreateFailure(env);
    return wrap(env, mode);
}

Environment* Environment::createEnvironment(const std::string& charset,
                                            const std::string& ncharset, Mode mode, void* ctx,
                                            MallocFn malloc, ReallocFn realloc, FreeFn free) {
    auto fixedId = [](const std::string& name) -> ub2 {
        return name == kUTF16Name ? NUV_CSID_UTF16 : 0;
    };
    ub2 csid = fixedId(charset);
    ub2 ncsid = fixedId(ncharset);
    if (csid == 0 || ncsid == 0) {
        sb4 status = 0;
        void* global = lxlinit(nullptr, 1, &status);
        if (!global) throw SQLExceptionCreate(errnum::kCharSetInitFailed);
        auto block = std::make_unique<unsigned char[]>(NUV_LX_CTX_SIZE);
        (void)lxinitc(block.get(), global, 0, 0);
        // An empty name asks for the client's default set; a name the NLS
        // routines do not know is refused rather than silently replaced by
        // the default.
        auto resolve = [&](const std::string& name) -> ub2 {
            if (name.empty()) return 0;
            ub2 id = lxhname2id(kCharSetNameKind, reinterpret_cast<const ntext*>(name.c_str()),
                                block.get());
            if (id == 0 || id == 0xFFFF) throw SQLExceptionCreate(NUV_ERR_UNKNOWN_CHARSET_NAME);
            return id;
        };
        if (csid == 0) csid = resolve(charset);
        if (ncsid == 0) ncsid = resolve(ncharset);
    }
    NUVEnv* env = nullptr;
    sword st = NUVEnvNlsCreate(&env, static_cast<ub4>(mode), ctx, malloc, realloc, free, 0, nullptr,
                               csid, ncsid);
    if (st != 0) throwCreateFailure(env);
    return wrap(env, mode);
}

void Environment::terminateEnvironment(Environment* env) {
    if (!env) return;
    // An XA environment's handle is the resource manager's: it is released
    // with releaseXAEnvironment, never freed here.
    if (static_cast<EnvironmentImpl*>(env)->isXA())
        throw SQLExceptionCreate(errnum::kWrongEnvironmentKind);
    NUVEnv* handle = env->getNUVEnvironment();
    delete env;
    (void)NUVHandleFree(handle, NUV_HTYPE_ENV);
}

EnvironmentImpl::EnvironmentImpl(NUVEnv* env, Environment::Mode mode)
    : HeapAlloc<Environment>(env), envh_(env), mode_(mode) {
    ErrorCheckEnv(
        NUVHandleAlloc(env, reinterpret_cast<void**>(&errh_), NUV_HTYPE_ERROR, 0, nullptr), env);
    ub1 one = 1;
    ErrorCheck(NUVAttrSet(errh_, NUV_HTYPE_ERROR, &one, 0, NUV_ATTR_IN_USE, errh_), errh_);
    if (mode & MODE_OBJECT) {
        // Object mode: the client's thread package first when threaded, the
        // object cache's callbacks, then the type map.
        if (mode & MODE_THREADED) (void)NUVThreadProcessInit();
        void (*destroy)(void*) = &PObject::destroy;
        void (*refresh)(void*) = &PObject::refresh;
        ErrorCheck(NUVAttrSet(env, NUV_HTYPE_ENV, reinterpret_cast<void*>(destroy), 0, NUV_ATTR_CACHE_DESTROY_FN,
                              errh_),
                   errh_);
        ErrorCheck(NUVAttrSet(env, NUV_HTYPE_ENV, reinterpret_cast<void*>(destroy), 0, NUV_ATTR_CACHE_DESTROY_FN2,
                              errh_),
                   errh_);
        ErrorCheck(NUVAttrSet(env, NUV_HTYPE_ENV, reinterpret_cast<void*>(refresh), 0, NUV_ATTR_CACHE_REFRESH_FN,
                              errh_),
                   errh_);
        map_ = newTypeMap(getHeap(), env, errh_);
        if (!map_) throw SQLExceptionCreate(errnum::kOutOfMemory);
    }
    ErrorCheck(NUVAttrSet(env, NUV_HTYPE_ENV, &one, 0, NUV_ATTR_IN_USE, errh_), errh_);
}

EnvironmentImpl::~EnvironmentImpl() {
    delete map_;
    if (errh_) (void)NUVHandleFree(errh_, NUV_HTYPE_ERROR);
}

Map* EnvironmentImpl::getMap() const {
    if (!map_) throw SQLExceptionCreate(NUV_ERR_NOT_OBJECT_MODE);
    return map_;
}

bool EnvironmentImpl::isUTF16() {
    ub2 id = 0;
    ErrorCheck(NUVAttrGet(envh_, NUV_HTYPE_ENV, &id, nullptr, NUV_ATTR_CHARSET_ID, errh_), errh_);
    return id == NUV_CSID_UTF16;
}

namespace {
// Allocates and constructs a connection on the environment's heap; a null
// allocation gives null without constructing, a throwing constructor gives
// its memory back before the exception goes on.
template <class... Args>
Connection* makeConnection(HeldObjects& held, void* heap, Args&&... args) {
    return held.add([&]() -> Connection* {
        return new (heap, "EnvironmentImpl::createConnection")
            ConnectionImpl(std::forward<Args>(args)...);
    });
}
}  // namespace

Connection* EnvironmentImpl::createConnection(const UString& userName, const UString& password,
                                              const UString& connectString,
                                              const UString& connectionClass,
                                              Connection::Purity purity) {
    if (isXA()) throw SQLExceptionCreate(errnum::kWrongEnvironmentKind);
    return makeConnection(connections_, getHeap(), this, userName, password, connectString, connectionClass,
                          purity);
}

Connection* EnvironmentImpl::createConnection(const std::string& userName,
                                              const std::string& password,
                                              const std::string& connectString,
                                              const std::string& connectionClass,
                                              Connection::Purity purity) {
    if (isXA()) throw SQLExceptionCreate(errnum::kWrongEnvironmentKind);
    return makeConnection(connections_, getHeap(), this, userName, password, connectString, connectionClass,
                          purity);
}

Connection* EnvironmentImpl::createConnection(const UString& userName, const UString& password,
                                              const UString& connectString) {
    if (isXA()) throw SQLExceptionCreate(errnum::kWrongEnvironmentKind);
    return makeConnection(connections_, getHeap(), this, userName, password, connectString);
}

Connection* EnvironmentImpl::createConnection(const std::string& userName,
                                              const std::string& password,
                                              const std::string& connectString) {
    if (isXA()) throw SQLExceptionCreate(errnum::kWrongEnvironmentKind);
    return makeConnection(connections_, getHeap(), this, userName, password, connectString);
}

void EnvironmentImpl::terminateConnection(Connection* connection) {
    if (isXA()) throw SQLExceptionCreate(errnum::kWrongEnvironmentKind);
    if (!connection) return;
    // A connection this environment does not hold (ended already, or made
    // elsewhere) is refused before it is touched; one whose destroy fails
    // stays this environment's.
    if (!connections_.endIfHeld(connection, [&] {
            static_cast<ConnectionImpl*>(connection)->destroy(NUV_SESSRLS_DROP, std::string());
            delete connection;
        }))
        throw SQLExceptionCreate(errnum::kNotHeld);
}

}  // namespace kestiv::vesk
