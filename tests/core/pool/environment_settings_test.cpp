// Settings an environment keeps with the client, written and read back.
#include "pool_fixture.h"

namespace kvtest {
namespace {

using EnvironmentSettingsTest = PoolTest;

TEST_F(EnvironmentSettingsTest, EverySettingIsWrittenAndReadBack) {
    env_->setCacheMaxSize(250);
    env_->setCacheOptSize(120);
    env_->setCacheSortedFlush(true);
    env_->setLDAPAuthentication(0x1234);
    env_->setLDAPAdminContext("dc=example,dc=test");
    // One call stores host and port together, while two getters read them back; 636 fits in the 16
    // bits a port has.
    env_->setLDAPHostAndPort("ldap.example.test", 636);
    env_->setLDAPLoginNameAndPassword("cn=admin", "secret");
    env_->setNLSLanguage("FRENCH");
    env_->setNLSTerritory("FRANCE");
    EXPECT_EQ(env_->getCacheMaxSize(), 250u);
    EXPECT_EQ(env_->getCacheOptSize(), 120u);
    EXPECT_TRUE(env_->getCacheSortedFlush());
    EXPECT_EQ(env_->getLDAPAuthentication(), 0x1234u);
    EXPECT_EQ(env_->getLDAPAdminContext(), "dc=example,dc=test");
    EXPECT_EQ(env_->getLDAPHost(), "ldap.example.test");
    EXPECT_EQ(env_->getLDAPPort(), 636u);
    EXPECT_EQ(env_->getNLSLanguage(), "FRENCH");
    EXPECT_EQ(env_->getNLSTerritory(), "FRANCE");
    // The flag was true until here, so reading false shows that the setter can also clear it.
    env_->setCacheSortedFlush(false);
    EXPECT_FALSE(env_->getCacheSortedFlush());
    EXPECT_GT(env_->getCurrentHeapSize(), 0u);
    // Each element starts at -1, so a part the call left unwritten could not pass for a version
    // number.
    int v[5] = {-1, -1, -1, -1, -1};
    kv::Environment::getClientVersion(v[0], v[1], v[2], v[3], v[4]);
    EXPECT_EQ(v[0], 21);
}

// The environment is fresh from SetUp, so the first three reads see settings that nothing has
// written.
TEST_F(EnvironmentSettingsTest, UnsetTextsAreEmptyAndOutOfRangeValuesAreRefused) {
    EXPECT_EQ(env_->getLDAPHost(), "");
    EXPECT_EQ(env_->getLDAPAdminContext(), "");
    EXPECT_EQ(env_->getLDAPPort(), 0u);
    // 70000 would become port 4464: refused, nothing written.
    EXPECT_EQ(errorOf([&] { env_->setLDAPHostAndPort("h", 70000); }), 32182);
    // The host passed along with the bad port is not kept either: a refused call does not leave
    // half of the pair behind.
    EXPECT_EQ(env_->getLDAPHost(), "");
    // A name the read-back buffer cannot hold whole.
    EXPECT_EQ(errorOf([&] { env_->setNLSLanguage(std::string(29, 'X')); }), 32183);
    // One character shorter than the name refused above, and it comes back whole.
    env_->setNLSTerritory(std::string(28, 'Y'));
    EXPECT_EQ(env_->getNLSTerritory(), std::string(28, 'Y'));
}

}  // namespace
}  // namespace kvtest
