// reporter_test.cpp - events, the event source's key, and the process end.
#include "binding/binding_fixture.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <cstring>

namespace kvtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class ReporterTest : public BindingTest {
protected:
    void informationEvent() {
        const char* strings[1] = {"/some/folder"};
        kvb::LoaderEventRecord record{pf::EVENTLOG_INFORMATION_TYPE, 0, 0x40020003, 1, 0,
                                      strings, nullptr};
        kvb::reportLoaderEvent("/opt/lib/libkesvesk21.so", "Kestiv.NUV.DLL", record);
    }
    void makeSourceKey(const char* messageFile) {
        pf::HKEY key = nullptr;
        char cls[] = "OLDCLASS";
        ASSERT_EQ(pf::RegCreateKeyExA(pf::HKEY_LOCAL_MACHINE, kSourceKey, 0, cls, 0,
                                      pf::KEY_WRITE, nullptr, &key, nullptr),
                  0);
        ASSERT_EQ(pf::RegSetValueExA(key, "EventMessageFile", 0, pf::REG_EXPAND_SZ,
                                     reinterpret_cast<const pf::BYTE*>(messageFile),
                                     static_cast<pf::DWORD>(std::strlen(messageFile) + 1)),
                  0);
        pf::RegCloseKey(key);
    }
};

TEST_F(ReporterTest, InformationEventWithTestRunKeepsTheKeyAndReturns) {
    ::setenv("TEST_RUN", "", 1);
    informationEvent();
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].source, "Kestiv.NUV.DLL");
    EXPECT_EQ(ev[0].type, pf::EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(ev[0].category, 0);
    EXPECT_EQ(ev[0].eventId, 0x40020003u);
    EXPECT_THAT(ev[0].strings, ElementsAre("/some/folder"));

    ASSERT_TRUE(sourceKeyExists());
    EXPECT_EQ(pf::readRegistryClass(pf::HKEY_LOCAL_MACHINE, kSourceKey), "NUVEVENT");
    auto file = pf::readRegistryValue(pf::HKEY_LOCAL_MACHINE, kSourceKey, "EventMessageFile");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->type, pf::REG_EXPAND_SZ);
    // The stored length counts the terminating NUL.
    EXPECT_EQ(file->data, std::string("/opt/lib/libkesvesk21.so", 25));
    auto types = pf::readRegistryValue(pf::HKEY_LOCAL_MACHINE, kSourceKey, "TypesSupported");
    ASSERT_TRUE(types);
    EXPECT_EQ(types->type, pf::REG_DWORD);
    EXPECT_EQ(types->data, std::string("\x07\0\0\0", 4));
}

TEST_F(ReporterTest, KeyIsDeletedAfterAReportWithoutTestRun) {
    informationEvent();
    EXPECT_EQ(events().size(), 1u);
    EXPECT_FALSE(sourceKeyExists());
}

TEST_F(ReporterTest, PreExistingKeyIsUsedAsFoundThenDeletedWithoutTestRun) {
    makeSourceKey("/earlier/run.so");
    ::setenv("TEST_RUN", "x", 1);
    informationEvent();
    // Found: neither class nor values are touched, and TEST_RUN keeps it.
    EXPECT_EQ(pf::readRegistryClass(pf::HKEY_LOCAL_MACHINE, kSourceKey), "OLDCLASS");
    EXPECT_EQ(pf::readRegistryValue(pf::HKEY_LOCAL_MACHINE, kSourceKey, "EventMessageFile")->data,
              std::string("/earlier/run.so", 16));
    ::unsetenv("TEST_RUN");
    informationEvent();
    EXPECT_FALSE(sourceKeyExists());
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(ReporterTest, AbsentMessageFileOrSourceWritesNothing) {
    const char* strings[1] = {"x"};
    kvb::LoaderEventRecord record{pf::EVENTLOG_INFORMATION_TYPE, 0, 0x40020003, 1, 0, strings,
                                  nullptr};
    kvb::reportLoaderEvent(nullptr, "Kestiv.NUV.DLL", record);
    kvb::reportLoaderEvent("/x.so", nullptr, record);
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_FALSE(sourceKeyExists());
}

// ---- error events end the process ---------------------------------------------------------

struct ErrorEventCase {
    const char* name;
    bool testRun;
    bool keyAfter;
};

class ErrorEventTest : public ReporterTest, public ::testing::WithParamInterface<ErrorEventCase> {};

TEST_P(ErrorEventTest, ComponentThatCannotBeLoadedIsReportedAndEndsTheProcess) {
    if (GetParam().testRun) ::setenv("TEST_RUN", (dir_ / "trace").c_str(), 1);
    EXPECT_EXIT(
        {
            FakeSystem fake;
            addComponents(fake);
            fake.failLoads("kessec21.dll", pf::ERROR_MOD_NOT_FOUND);
            TestLoader t(kNoDataNames);
            t.loader.load();
            std::_Exit(3);  // not reached
        },
        ::testing::ExitedWithCode(1), "");
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, pf::EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(ev[0].eventId, 0xC0020002u);
    EXPECT_THAT(ev[0].strings, ElementsAre("kessec21.dll cannot be loaded.\nOS Error message: "
                                           "The module could not be found."));
    EXPECT_EQ(sourceKeyExists(), GetParam().keyAfter);
    if (GetParam().keyAfter) {
        EXPECT_EQ(
            pf::readRegistryValue(pf::HKEY_LOCAL_MACHINE, kSourceKey, "EventMessageFile")->data,
            std::string("/opt/app/bin/libkesvesk21.so", 29));
    }
}

INSTANTIATE_TEST_SUITE_P(TestRun, ErrorEventTest,
                         ::testing::Values(ErrorEventCase{"Unset", false, false},
                                           ErrorEventCase{"Set", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DeniedCase {
    const char* name;
    bool bySeam;
};

class DeniedRegistryTest : public ReporterTest, public ::testing::WithParamInterface<DeniedCase> {};

TEST_P(DeniedRegistryTest, NoEventButStillExitCodeOne) {
    if (!GetParam().bySeam) {
        // A registry whose folder the process may not write.
        fs::create_directories(dir_ / "registry");
        ::chmod((dir_ / "registry").c_str(), 0555);
    }
    EXPECT_EXIT(
        {
            FakeSystem fake;
            if (GetParam().bySeam)
                pf::services().RegCreateKeyExA = [](pf::HKEY, pf::LPCSTR, pf::DWORD, pf::LPSTR,
                                                    pf::DWORD, pf::REGSAM,
                                                    pf::SECURITY_ATTRIBUTES*, pf::PHKEY,
                                                    pf::DWORD*) -> pf::LSTATUS {
                    return pf::ERROR_ACCESS_DENIED;
                };
            FakeModule& m = fake.add("kescli21.dll", true);
            pf::SetLastError(pf::ERROR_PROC_NOT_FOUND);
            kvb::reportMissingEntryPoint("NUVStmtFetch", FakeSystem::handleOf(&m));
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_FALSE(sourceKeyExists());
}

INSTANTIATE_TEST_SUITE_P(Ways, DeniedRegistryTest,
                         ::testing::Values(DeniedCase{"Seam", true}, DeniedCase{"Folder", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReporterTest, KeyWhoseValuesCannotBeSetStaysAndNoEventIsWritten) {
    EXPECT_EXIT(
        {
            FakeSystem fake;
            pf::services().RegSetValueExA = [](pf::HKEY, pf::LPCSTR, pf::DWORD, pf::DWORD,
                                               const pf::BYTE*, pf::DWORD) -> pf::LSTATUS {
                return pf::ERROR_ACCESS_DENIED;
            };
            kvb::reportLibraryLoadFailure("kesnet21.dll", pf::ERROR_MOD_NOT_FOUND);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_TRUE(sourceKeyExists());
    EXPECT_EQ(pf::readRegistryClass(pf::HKEY_LOCAL_MACHINE, kSourceKey), "NUVEVENT");
}

TEST_F(ReporterTest, MissingEntryPointNamesTheBaseNameWhenThePathCannotBeRead) {
    EXPECT_EXIT(
        {
            FakeSystem fake;
            FakeModule& m = fake.add("kesobj21.dll", true);
            m.pathUnreadable = true;
            pf::SetLastError(pf::ERROR_PROC_NOT_FOUND);
            kvb::reportMissingEntryPoint("NUVObjectPin", FakeSystem::handleOf(&m));
        },
        ::testing::ExitedWithCode(1), "");
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].eventId, 0xC0020001u);
    ASSERT_EQ(ev[0].strings.size(), 1u);
    EXPECT_EQ(ev[0].strings[0],
              "A mismatch between /opt/app/bin/libkesvesk21.so and kesobj21.dll has been found. "
              "Function NUVObjectPin cannot be loaded from kesobj21.dll.\n"
              "OS Error message: The entry point could not be found in the module.\n"
              "This application cannot run against the currently installed Kestiv software. "
              "You may need to upgrade your Kestiv software to a newer version.");
    EXPECT_FALSE(sourceKeyExists());
}

TEST_F(ReporterTest, WithoutTheLibraryOwnFileNothingIsReported) {
    EXPECT_EXIT(
        {
            FakeSystem fake;
            fake.ownModuleFound = false;
            FakeModule& m = fake.add("kescli21.dll", true);
            kvb::reportMissingEntryPoint("NUVStmtFetch", FakeSystem::handleOf(&m));
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_THAT(events(), IsEmpty());
    // A component failure returns instead, so that the loader can fail.
    FakeSystem fake;
    fake.ownModuleFound = false;
    kvb::reportLibraryLoadFailure("kesnet21.dll", pf::ERROR_MOD_NOT_FOUND);
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(ReporterTest, UnknownErrorCodeGivesAnEmptySystemText) {
    EXPECT_EXIT(
        {
            FakeSystem fake;
            kvb::reportLibraryLoadFailure("kesnet21.dll", 987654);
        },
        ::testing::ExitedWithCode(1), "");
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_THAT(ev[0].strings, ElementsAre("kesnet21.dll cannot be loaded.\nOS Error message: "));
}

// ---- the 1023-character cut -----------------------------------------------------------------

TEST(ReporterMessageTest, MessagesKeepTheirFirst1023Characters) {
    std::string longText(2000, 'e');
    char out[1024];
    kvb::missingEntryPointMessage(out, "/own", "/module", "NUVX", longText.c_str());
    std::string m = out;
    ASSERT_EQ(m.size(), 1023u);
    EXPECT_THAT(m, StartsWith("A mismatch between /own and /module has been found. Function NUVX "
                              "cannot be loaded from /module.\nOS Error message: eee"));
    // The appended sentence is the first to go.
    EXPECT_EQ(m.find("This application"), std::string::npos);

    kvb::libraryLoadFailureMessage(out, longText.c_str(), "text");
    EXPECT_EQ(std::strlen(out), 1023u);
    EXPECT_EQ(std::string(out), longText.substr(0, 1023));

    // A short one is whole.
    kvb::libraryLoadFailureMessage(out, "kesnet21.dll", "gone");
    EXPECT_STREQ(out, "kesnet21.dll cannot be loaded.\nOS Error message: gone");
}

}  // namespace
}  // namespace kvtest
