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
                      std::pair{kExtNotePorts, true}, std::pair{"clap.note-ports/2", false},
                      std::pair{"clap.params/2", false},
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

// What a host reads of each port. Written out here: the port order and ids
// are what hosts and saved routings hold on to.
struct AudioPortRow {
    bool isInput;
    std::uint32_t index;
    Id id;
    const char* name;
    bool isMain;
    Id inPlacePair;
};

void PrintTo(const AudioPortRow& row, std::ostream* out) {
    *out << row.name;
}

class ClapAudioPortsTest : public ::testing::TestWithParam<AudioPortRow> {};

TEST_P(ClapAudioPortsTest, DescribesThePort) {
    ClapModule module;
    ClapTestHost host;
    ClapInstance instance(module, host);
    ASSERT_TRUE(instance.valid()) << module.error();
    const AudioPortRow& row = GetParam();
    AudioPortInfo port{};
    ASSERT_TRUE(instance.ports->get(instance.plugin, row.index, row.isInput, &port));
    EXPECT_EQ(port.id, row.id);
    EXPECT_STREQ(port.name, row.name);
    EXPECT_EQ((port.flags & kAudioPortIsMain) != 0, row.isMain);
    EXPECT_FALSE(port.flags & kAudioPortSupports64Bits);
    EXPECT_EQ(port.channelCount, 2u);
    EXPECT_STREQ(port.portType, kPortStereo);
    EXPECT_EQ(port.inPlacePair, row.inPlacePair);
}

INSTANTIATE_TEST_SUITE_P(Ports, ClapAudioPortsTest,
                         ::testing::Values(AudioPortRow{true, 0, 0, "Stereo In", true, 1},
                                           AudioPortRow{true, 1, 2, "Sidechain", false, kInvalidId},
                                           AudioPortRow{false, 0, 1, "Stereo Out", true, 0}));

TEST(ClapPortsTest, CountsAndRefusalsOfAudioAndNotePorts) {
    ClapModule module;
    ClapTestHost host;
    ClapInstance instance(module, host);
    ASSERT_TRUE(instance.valid()) << module.error();
    const Plugin* p = instance.plugin;
    EXPECT_EQ(instance.ports->count(p, true), 2u);
    EXPECT_EQ(instance.ports->count(p, false), 1u);
    AudioPortInfo audio{};
    EXPECT_FALSE(instance.ports->get(p, 2, true, &audio));
    EXPECT_FALSE(instance.ports->get(p, 1, false, &audio));
    EXPECT_FALSE(instance.ports->get(p, 0, true, nullptr));

    const auto* notes = static_cast<const PluginNotePorts*>(p->getExtension(p, kExtNotePorts));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->count(p, true), 1u);
    EXPECT_EQ(notes->count(p, false), 0u);
    NotePortInfo note{};
    EXPECT_FALSE(notes->get(p, 0, false, &note));
    EXPECT_FALSE(notes->get(p, 1, true, &note));
    EXPECT_FALSE(notes->get(p, 0, true, nullptr));
    ASSERT_TRUE(notes->get(p, 0, true, &note));
    EXPECT_EQ(note.id, 0u);
    EXPECT_EQ(note.supportedDialects, kNoteDialectClap | kNoteDialectMidi);
    EXPECT_EQ(note.preferredDialect, kNoteDialectClap);
    EXPECT_STREQ(note.name, "Trigger notes");
}

} // namespace
} // namespace tesvaro::test
