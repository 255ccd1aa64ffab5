// The module as a host first meets it: its one export, the entry, the
// factories, the descriptor, and the extensions it answers and refuses.
#include "ClapHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tesvaro::test {
namespace {

using namespace clap;

TEST(ClapModuleTest, ExportsOnlyTheEntryAtVersionOne) {
    ClapModule module;
    ASSERT_NE(module.factory(), nullptr) << module.error();
    const std::string missing = exportReaderMissing();
    if (missing.empty()) {
        std::string problem;
        const auto names = exportedNames(module.module(), problem);
        ASSERT_TRUE(problem.empty()) << problem;
        EXPECT_EQ(names, std::set<std::string>{"clap_entry"});
    }
    const Version v = module.entry()->clapVersion;
    EXPECT_EQ(v.major, 1u);
    EXPECT_GE(v.minor, 2u);
}

TEST(ClapModuleTest, FactoriesByTheirIdsOnly) {
    ClapModule module;
    ASSERT_NE(module.factory(), nullptr) << module.error();
    const PluginEntry* entry = module.entry();
    EXPECT_NE(entry->getFactory(kPresetDiscoveryFactoryId), nullptr);
    EXPECT_EQ(entry->getFactory(kPresetDiscoveryFactoryIdCompat),
              entry->getFactory(kPresetDiscoveryFactoryId));
    for (const char* id : {"", "clap.plugin-factory/2", "CLAP.PLUGIN-FACTORY", "clap.plugin"})
        EXPECT_EQ(entry->getFactory(id), nullptr) << id;
    EXPECT_EQ(entry->getFactory(nullptr), nullptr);
}

TEST(ClapModuleTest, OneEffectDescribedAsOndriasStereoEffect) {
    ClapModule module;
    const PluginFactory* factory = module.factory();
    ASSERT_NE(factory, nullptr) << module.error();
    ASSERT_EQ(factory->getPluginCount(factory), 1u);
    EXPECT_EQ(factory->getPluginDescriptor(factory, 1), nullptr);
    const PluginDescriptor* d = factory->getPluginDescriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clapVersion.major, 1u);
    EXPECT_STREQ(d->id, kTesvaroClapId);
    EXPECT_STREQ(d->name, "Tesvaro");
    EXPECT_STREQ(d->vendor, "Ondria");
    EXPECT_STREQ(d->version, TESVARO_VERSION);
    std::vector<std::string> features;
    for (const char* const* f = d->features; f && *f; ++f)
        features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "stereo"}));
}

TEST(ClapModuleTest, CreatesOnlyItsOwnIdForACompatibleHost) {
    ClapModule module;
    const PluginFactory* factory = module.factory();
    ASSERT_NE(factory, nullptr) << module.error();
    ClapTestHost host;
    for (const char* id : {"", "com.ondria.tesvaro2", "COM.ONDRIA.TESVARO"})
        EXPECT_EQ(factory->createPlugin(factory, host.record(), id), nullptr) << id;
    EXPECT_EQ(factory->createPlugin(factory, host.record(), nullptr), nullptr);
    EXPECT_EQ(factory->createPlugin(factory, nullptr, kTesvaroClapId), nullptr);
    Host old = *host.record();
    old.clapVersion = Version{0, 9, 0};
    EXPECT_EQ(factory->createPlugin(factory, &old, kTesvaroClapId), nullptr);
    const Plugin* plugin = factory->createPlugin(factory, host.record(), kTesvaroClapId);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->descriptor, factory->getPluginDescriptor(factory, 0));
    plugin->destroy(plugin); // never initialised
}

class ClapExtensionTest : public ::testing::TestWithParam<std::pair<const char*, bool>> {};

TEST_P(ClapExtensionTest, AnsweredOrRefused) {
    ClapModule module;
    ClapTestHost host;
    ClapInstance instance(module, host);
    ASSERT_TRUE(instance.valid()) << module.error();
    const auto [id, known] = GetParam();
    const void* ext = instance.plugin->getExtension(instance.plugin, id);
    EXPECT_EQ(ext != nullptr, known) << id;
}

INSTANTIATE_TEST_SUITE_P(
    Ids, ClapExtensionTest,
    ::testing::Values(std::pair{kExtAudioPorts, true}, std::pair{kExtParams, true},
                      std::pair{kExtState, true}, std::pair{kExtLatency, true},
                      std::pair{kExtTail, true}, std::pair{kExtRender, true},
                      std::pair{kExtGui, true}, std::pair{kExtPresetLoad, true},
                      std::pair{kExtPresetLoadCompat, true},
#if !defined(_WIN32)
                      std::pair{kExtTimerSupport, true}, std::pair{kExtPosixFdSupport, true},
#endif
                      std::pair{"clap.note-ports", false}, std::pair{"clap.params/2", false},
                      std::pair{"clap.audio-ports-config", false}, std::pair{"", false},
                      std::pair{"clap.thread-check", false}, std::pair{"clap.STATE", false}));

TEST(ClapExtensionTest, NullIdAndTheHostsExtensionsAskedAtInit) {
    ClapModule module;
    ClapTestHost host;
    ClapInstance instance(module, host);
    ASSERT_TRUE(instance.valid()) << module.error();
    EXPECT_EQ(instance.plugin->getExtension(instance.plugin, nullptr), nullptr);
    for (const char* id : {kExtThreadCheck, kExtLog, kExtParams, kExtTimerSupport})
        EXPECT_NE(std::find(host.extensionQueries.begin(), host.extensionQueries.end(), id),
                  host.extensionQueries.end())
            << id;
}

TEST(ClapAudioPortsTest, OneMainStereoPortEachWayInPlace) {
    ClapModule module;
    ClapTestHost host;
    ClapInstance instance(module, host);
    ASSERT_TRUE(instance.valid()) << module.error();
    const Plugin* p = instance.plugin;
    AudioPortInfo in{}, out{};
    for (bool isInput : {true, false}) {
        EXPECT_EQ(instance.ports->count(p, isInput), 1u);
        AudioPortInfo other{};
        EXPECT_FALSE(instance.ports->get(p, 1, isInput, &other));
        EXPECT_FALSE(instance.ports->get(p, 0, isInput, nullptr));
    }
    ASSERT_TRUE(instance.ports->get(p, 0, true, &in));
    ASSERT_TRUE(instance.ports->get(p, 0, false, &out));
    for (const AudioPortInfo* port : {&in, &out}) {
        EXPECT_EQ(port->channelCount, 2u);
        EXPECT_TRUE(port->flags & kAudioPortIsMain);
        EXPECT_FALSE(port->flags & kAudioPortSupports64Bits);
        EXPECT_STREQ(port->portType, kPortStereo);
        EXPECT_GT(std::strlen(port->name), 0u);
    }
    EXPECT_NE(in.id, out.id);
    EXPECT_EQ(in.inPlacePair, out.id);
    EXPECT_EQ(out.inPlacePair, in.id);
}

} // namespace
} // namespace tesvaro::test
