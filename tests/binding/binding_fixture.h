// binding_fixture.h - fresh registry and event-log folders for each test,
// and a loader of its own over the seam.
#pragma once

#include "binding/loader.h"
#include "binding/reporter.h"
#include "fake_system.h"
#include "platform/windows.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <kesvesk_modules.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kvtest {

namespace fs = std::filesystem;
namespace kvb = kestiv::vesk::binding;

inline constexpr const char* kDataNames[] = KESVESK_DATA_LIBRARY_NAMES_INIT;
inline constexpr const char* kNoDataNames[] = {""};
inline constexpr const char* kComponents[] = KESVESK_COMPONENT_NAMES_INIT;
inline const char kSourceKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Kestiv.NUV.DLL";

inline std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every test gets its own registry folder and event-log file, and no
// TEST_RUN; the system log is kept quiet.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.create("kv_binding_"));
        dir_ = folder_.path();
        ::setenv("KESVESK_REGISTRY", (dir_ / "registry").c_str(), 1);
        ::setenv("KESVESK_EVENT_LOG", eventLog().c_str(), 1);
        ::unsetenv("TEST_RUN");
        saved_ = pf::services();
        pf::services().writeSystemLog = [](int, const char*) {};
    }
    void TearDown() override {
        pf::services() = saved_;
        ::unsetenv("TEST_RUN");
        folder_.remove();
    }
    fs::path eventLog() const { return dir_ / "events.log"; }
    std::vector<pf::EventLine> events() const {
        return pf::readEventLog(eventLog());
    }
    bool sourceKeyExists() const {
        return pf::registryKeyExists(pf::HKEY_LOCAL_MACHINE, kSourceKey);
    }
    TempFolder folder_;
    fs::path dir_;

private:
    pf::Services saved_{};
};

// A loader of the test's own, attached and detached around its use.
struct TestLoader {
    explicit TestLoader(const char* const* dataNames = kDataNames)
        : loader(dataNames, kComponents, &staticSwitch, &dynamicSwitch) {
        loader.attach();
    }
    ~TestLoader() { loader.detach(); }
    NUVXaSwitch staticSwitch{"Kestiv_XA", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr};
    NUVXaSwitch dynamicSwitch{"Kestiv_XA", 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr};
    kvb::ClientLoader loader;
};

// Adds the fourteen component libraries to a fake system.
inline void addComponents(FakeSystem& fake, bool loaded = false) {
    for (const char* name : kComponents) fake.add(name, loaded);
}

}  // namespace kvtest
