// components_test.cpp - the component shape end to end.  This program's
// loader is built with an empty data-library list, so the first stub call
// loads the fourteen component libraries beside the program and a call
// reaches the client's engine through component 1.
#include "binding/stub_support.h"
#include "platform/windows.h"

#include <gtest/gtest.h>
#include <kesvesk_modules.h>
#include <nuv/nuv.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace pf = kestiv::vesk::platform;
namespace kvb = kestiv::vesk::binding;

std::string baseName(pf::HMODULE m) {
    char path[1024];
    pf::DWORD n = pf::GetModuleFileNameA(m, path, sizeof path);
    std::string p(path, n);
    return p.substr(p.rfind('/') + 1);
}

std::vector<std::string>& ownLookups() {
    static auto* v = new std::vector<std::string>;
    return *v;
}

TEST(ComponentShapeTest, FirstCallLoadsTheComponentsAndReachesTheEngine) {
    // Watch what the loader asks of the module services.
    pf::services().GetModuleFileNameA = [](pf::HMODULE m, pf::LPSTR b, pf::DWORD s) {
        ownLookups().push_back("GetModuleFileNameA");
        return pf::systemServices().GetModuleFileNameA(m, b, s);
    };
    pf::services().SetDllDirectoryA = [](pf::LPCSTR p) {
        ownLookups().push_back("SetDllDirectoryA");
        return pf::systemServices().SetDllDirectoryA(p);
    };
    ASSERT_FALSE(kvb::processLoader().loaded());

    NUVEnv* env = nullptr;
    ASSERT_EQ(NUVEnvCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_NE(env, nullptr);
    NUVError* err = nullptr;
    EXPECT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&err), 2, 0, nullptr), 0);
    EXPECT_NE(err, nullptr);
    EXPECT_EQ(NUVHandleFree(err, 2), 0);
    EXPECT_EQ(NUVHandleFree(env, 1), 0);
    pf::services() = pf::systemServices();

    // No data-library phase: the own folder was not read, the DLL directory
    // not set.
    EXPECT_TRUE(ownLookups().empty());
    EXPECT_EQ(kvb::processLoader().dataLibraryModule(), nullptr);

    const char* names[] = KESVESK_COMPONENT_NAMES_INIT;
    for (int place = 1; place <= 14; ++place) {
        pf::HMODULE m = kvb::componentModule(place);
        ASSERT_NE(m, nullptr) << place;
        EXPECT_EQ(m, pf::GetModuleHandleA(names[place - 1])) << place;
        EXPECT_EQ(baseName(m), pf::moduleFileName(names[place - 1])) << place;
    }
    EXPECT_EQ(baseName(kvb::componentModule(1)), "libkescli21.so");
    EXPECT_EQ(baseName(kvb::componentModule(3)), "libkesobj21.so");
    EXPECT_EQ(baseName(kvb::componentModule(6)), "libkescore21.so");
    EXPECT_EQ(baseName(kvb::componentModule(7)), "libkesnls21.so");
    EXPECT_EQ(baseName(kvb::componentModule(8)), "libkesunls21.so");

    // Entry points of the other components resolve in their own modules.
    const ub1 zero[2] = {1, 0x80};
    lnxsgn(zero, 2);
    size_t count = 0;
    const kvb::StubInfo* table = kvb::stubTable(count);
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, "lnxsgn") == 0) {
            EXPECT_EQ(table[i].cache->load(),
                      reinterpret_cast<void*>(pf::GetProcAddress(kvb::componentModule(6), "lnxsgn")));
        }
    EXPECT_EQ(pf::GetProcAddress(kvb::componentModule(1), "lnxsgn"), nullptr);

    // The switch source is component 1.
    EXPECT_STREQ(kvb::staticXaSwitch.name, "Kestiv_XA");
    EXPECT_EQ(kvb::staticXaSwitch.flags, 0);
    EXPECT_EQ(kvb::dynamicXaSwitch.flags, 1);
    EXPECT_EQ(kvb::staticXaSwitch.xa_open_entry, &xakopen);
}

}  // namespace
