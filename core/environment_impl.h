// environment_impl.h - the library's implementation of Environment.
#pragma once

#include "core/heap_alloc.h"

#include <kestiv/vesk/environment.h>

#include <nuv/nuv_types.h>

namespace kestiv::vesk {

class EnvironmentImpl : public HeapAlloc<Environment> {
public:
    EnvironmentImpl(NUVEnv* env, Environment::Mode mode);

    Connection* createConnection(const UString& userName, const UString& password,
                                 const UString& connectString, const UString& connectionClass,
                                 Connection::Purity purity) override;
    Connection* createConnection(const std::string& userName, const std::string& password,
                                 const std::string& connectString,
                                 const std::string& connectionClass,
                                 Connection::Purity purity) override;
    Connection* createConnection(const UString& userName, const UString& password,
                                 const UString& connectString) override;
    Connection* createConnection(const std::string& userName, const std::string& password,
                                 const std::string& connectString) override;
    void terminateConnection(Connection* connection) override;

    NUVEnv* getNUVEnvironment() const override { return envh_; }
    Map* getMap() const override;
    NUVError* getNUVError() const override { return errh_; }
    bool isUTF16() override;

    Environment::Mode getMode() const { return mode_; }
    bool isXA() const { return xaFlag_ == 1; }

private:
    friend class Environment;
    ~EnvironmentImpl() override;

    NUVEnv* envh_ = nullptr;
    Environment::Mode mode_ = Environment::DEFAULT;
    NUVError* errh_ = nullptr;
    Map* map_ = nullptr;
    int xaFlag_ = 0;
};

}  // namespace kestiv::vesk
