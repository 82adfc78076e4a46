// environment.h - the root object of the interface: an environment of the
// client, the heap of everything made through it.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/connection.h>
#include <kestiv/vesk/ustring.h>

#include <cstddef>
#include <string>

struct NUVEnv;
struct NUVError;

namespace kestiv::vesk {

class Map;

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
    // still made from it.  Terminate connections first.
    static void terminateEnvironment(Environment* env);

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

    virtual NUVEnv* getNUVEnvironment() const = 0;
    // The type map; throws 21301 outside object mode.
    virtual Map* getMap() const = 0;
    virtual NUVError* getNUVError() const = 0;
    virtual bool isUTF16() = 0;
};

}  // namespace kestiv::vesk
