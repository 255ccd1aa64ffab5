// Parameters, flush, state and presets as a CLAP host reaches them, held
// against what the VST2 binary shows for the same values and programs.
#include "ClapHost.h"
#include "plugin/Parameters.h"
#include "plugin/Programs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace tesvaro::test {
namespace {

using namespace clap;

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    return text;
}

class ClapParamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(instance.valid()) << module.error();
        ASSERT_NE(vst2.effect(), nullptr) << vst2.error();
        vst2.start();
    }
    std::string text(Id id, double value) {
        char buffer[256];
        std::memset(buffer, 0x5a, sizeof buffer);
        if (!instance.params->valueToText(instance.plugin, id, value, buffer, sizeof buffer))
            return "(refused)";
        return buffer;
    }
    ClapModule module;
    ClapTestHost host;
    ClapInstance instance{module, host};
    TestHost vst2;
};

TEST_F(ClapParamTest, EveryRowWithItsFlagsNameAndDefault) {
    const Plugin* p = instance.plugin;
    ASSERT_EQ(instance.params->count(p), static_cast<std::uint32_t>(kNumParams));
    for (std::uint32_t i = 0; i < kNumParams; ++i) {
        ParamInfo info{};
        ASSERT_TRUE(instance.params->getInfo(p, i, &info));
        SCOPED_TRACE(info.name);
        EXPECT_EQ(info.id, i);
        // A stepped value is whole numbers: a choice counts its steps.
        const bool choice = kParameters[i].kind == ParameterKind::Choice;
        EXPECT_EQ(info.minValue, 0.0);
        EXPECT_EQ(info.maxValue, choice ? stepCount(static_cast<int>(i)) : 1.0);
        EXPECT_TRUE(info.flags & kParamIsAutomatable);
        // The VST2 name is the same title, padded; VST2 has only the first
        // release's rows.
        const bool inVst2 = i < static_cast<std::uint32_t>(kNumVst2Params);
        if (inVst2)
            EXPECT_EQ(trimmed(vst2.paramName(static_cast<vst::Int32>(i)).text()).substr(0, 8),
                      std::string(info.name).substr(0, 8));
        else
            EXPECT_STREQ(info.name, kParameters[i].title);
        const bool isSwitch = i == kBypass || i == kAnalog || i == kMono || i == kReverb ||
                              i == kFreeze || i == kHold;
        EXPECT_EQ((info.flags & kParamIsStepped) != 0, isSwitch || i == kTrigger);
        EXPECT_EQ((info.flags & kParamIsBypass) != 0, i == kBypass);
        const float program0 =
            inVst2 ? vst2.getParameter(static_cast<vst::Int32>(i)) : factoryProgramValues(0)[i];
        EXPECT_EQ(static_cast<float>(info.defaultValue),
                  choice ? static_cast<float>(choiceIndex(static_cast<int>(i), program0))
                         : program0)
            << "program 0's value";
        EXPECT_EQ(instance.value(info.id), info.defaultValue);
    }
    ParamInfo info{};
    EXPECT_FALSE(instance.params->getInfo(p, kNumParams, &info));
    EXPECT_FALSE(instance.params->getInfo(p, 0, nullptr));
    double v = 0;
    EXPECT_FALSE(instance.params->getValue(p, kNumParams, &v));
    EXPECT_FALSE(instance.params->getValue(p, 0, nullptr));
}

// The text is the VST2 display with its unit; a text read back gives the
// value again, to the display's precision.
TEST_F(ClapParamTest, TextsAreTheVst2DisplaysAndReadBack) {
    for (Id id = 0; id < kNumParams; ++id)
        for (double v : {0.0, 0.137, 0.5, 1.0}) {
            if (kParameters[id].kind == ParameterKind::Choice)
                continue; // shown by name, below
            // Rows after VST2's show the same display the VST2 rows do.
            std::string expected;
            std::string unit;
            if (id < static_cast<Id>(kNumVst2Params)) {
                vst2.setParameter(static_cast<vst::Int32>(id), static_cast<float>(v));
                expected = trimmed(vst2.paramDisplay(static_cast<vst::Int32>(id)).text());
                unit = trimmed(vst2.paramLabel(static_cast<vst::Int32>(id)).text());
            } else {
                char display[16];
                formatParameterDisplay(static_cast<int>(id), static_cast<float>(v), display,
                                       sizeof display);
                expected = display;
                unit = trimmed(kParameters[id].label);
            }
            if (!unit.empty())
                expected += " " + unit;
            const std::string shown = text(id, v);
            EXPECT_EQ(shown, expected) << id << " at " << v;
            double back = -1.0;
            ASSERT_TRUE(instance.params->textToValue(instance.plugin, id, shown.c_str(), &back));
            char again[256];
            ASSERT_TRUE(
                instance.params->valueToText(instance.plugin, id, back, again, sizeof again));
            EXPECT_EQ(again, shown) << id << " at " << v;
        }
}

// Trigger's value is its step; the host shows the step's name, reads names
// and numbers back as steps, and a step sent reaches the core as that step.
TEST_F(ClapParamTest, ChoiceIsItsStepsByName) {
    struct ChoiceRow {
        double value;
        const char* shown;
        const char* typed;
        double readBack;
    };
    const ChoiceRow rows[] = {
        {0.0, "Input", "input", 0.0},
        {1.0, "Sidechain", " SIDECHAIN ", 1.0},
        {2.0, "MIDI", "2", 2.0},
        {1.4, "Sidechain", "1", 1.0}, // between steps: the nearest
    };
    const Plugin* p = instance.plugin;
    for (const ChoiceRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.value << ", typed " << row.typed);
        EXPECT_EQ(text(kTrigger, row.value), row.shown);
        double back = -1.0;
        ASSERT_TRUE(instance.params->textToValue(p, kTrigger, row.typed, &back));
        EXPECT_EQ(back, row.readBack);
        const std::vector<ParamValueEvent> events = {paramEvent(0, kTrigger, row.value)};
        instance.flush(events);
        EXPECT_EQ(instance.value(kTrigger), std::round(row.value)) << "the core's choice";
    }
    double v = -1.0;
    EXPECT_FALSE(instance.params->textToValue(p, kTrigger, "Side", &v));
}

TEST_F(ClapParamTest, BadTextsIdsAndBuffersAreRefused) {
    const Plugin* p = instance.plugin;
    double v = 0.5;
    for (const char* bad : {"", "loud", "nan", "inf", "-"})
        EXPECT_FALSE(instance.params->textToValue(p, kDryWet, bad, &v)) << bad;
    EXPECT_EQ(v, 0.5);
    EXPECT_FALSE(instance.params->textToValue(p, kNumParams, "1", &v));
    EXPECT_FALSE(instance.params->textToValue(p, kDryWet, nullptr, &v));
    EXPECT_FALSE(instance.params->textToValue(p, kDryWet, "1", nullptr));
    EXPECT_EQ(text(kNumParams, 0.5), "(refused)");
    EXPECT_EQ(text(kDryWet, std::nan("")), "(refused)");
    char small[4];
    std::memset(small, 'x', sizeof small);
    char guard[8];
    std::memset(guard, 'g', sizeof guard);
    ASSERT_TRUE(instance.params->valueToText(p, kOutputTrim, 0.1, small, sizeof small));
    EXPECT_EQ(std::strlen(small), sizeof small - 1) << "cut to the capacity, terminated";
    EXPECT_FALSE(instance.params->valueToText(p, kOutputTrim, 0.1, guard, 0));
    EXPECT_EQ(guard[0], 'g');
}

// Inactive, the host sends values through flush; they apply at once.
TEST_F(ClapParamTest, FlushAppliesEventsWhileInactive) {
    ParamInfo reverb{};
    ASSERT_TRUE(instance.params->getInfo(instance.plugin, kReverb, &reverb));
    std::vector<std::vector<std::uint8_t>> sent;
    instance.flush({paramEvent(0, kDryWet, 0.25), paramEvent(5, kMono, 1.0),
                    paramEvent(0, kNumParams, 1.0), paramEvent(0, kReverb, std::nan(""))},
                   &sent);
    EXPECT_NEAR(instance.value(kDryWet), 0.25, 1e-7);
    EXPECT_EQ(instance.value(kMono), 1.0);
    EXPECT_EQ(instance.value(kReverb), reverb.defaultValue);
    EXPECT_TRUE(sent.empty()) << "nothing of the plug-in's own to report";
    instance.params->flush(instance.plugin, nullptr, nullptr); // a host with no lists
    EXPECT_TRUE(host.violations.empty());
}

// ---- state -----------------------------------------------------------------

class ClapStateTest : public ClapParamTest {};

TEST_F(ClapStateTest, RoundTripsInPiecesAndTellsTheHost) {
    instance.flush({paramEvent(0, kDryWet, 0.3), paramEvent(0, kMono, 1.0)});
    const std::vector<std::uint8_t> saved = instance.save();
    ASSERT_FALSE(saved.empty());
    ClapInstance other(module, host);
    ASSERT_TRUE(other.load(saved, 7)) << "in pieces";
    EXPECT_EQ(other.save(), saved);
    EXPECT_NEAR(other.value(kDryWet), 0.3, 1e-7);
    EXPECT_EQ(other.value(kMono), 1.0);
    EXPECT_EQ(host.rescans, 1) << "the host rereads the values after a load";
    EXPECT_EQ(host.dirtyMarks, 0) << "a load is the host's own change";
}

// A host may hand over more than the state; what follows it is not read as
// part of it.
TEST_F(ClapStateTest, BytesAfterAWholeStateAreIgnored) {
    instance.flush({paramEvent(0, kDryWet, 0.3)});
    const std::vector<std::uint8_t> saved = instance.save();
    std::vector<std::uint8_t> longer = saved;
    longer.insert(longer.end(), 16, 0xAB);
    ClapInstance other(module, host);
    ASSERT_TRUE(other.load(longer, 5));
    EXPECT_EQ(other.save(), saved);
}

struct BadStateRow {
    const char* name;
    std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> damage;
    std::size_t failAfter;
};

void PrintTo(const BadStateRow& row, std::ostream* out) {
    *out << row.name;
}

class ClapBadStateTest : public ClapParamTest, public ::testing::WithParamInterface<BadStateRow> {};

TEST_P(ClapBadStateTest, IsRefusedWithNothingChanged) {
    const std::vector<std::uint8_t> good = instance.save();
    ASSERT_FALSE(good.empty());
    instance.flush({paramEvent(0, kDryWet, 0.9)});
    const std::vector<std::uint8_t> now = instance.save();
    EXPECT_FALSE(instance.load(GetParam().damage(good), SIZE_MAX, GetParam().failAfter));
    EXPECT_EQ(instance.save(), now);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ClapBadStateTest,
    ::testing::Values(BadStateRow{"empty", [](auto) { return std::vector<std::uint8_t>{}; },
                                  SIZE_MAX},
                      BadStateRow{"short",
                                  [](auto s) {
                                      s.resize(s.size() / 2);
                                      return s;
                                  },
                                  SIZE_MAX},
                      BadStateRow{"one byte short",
                                  [](auto s) {
                                      s.pop_back();
                                      return s;
                                  },
                                  SIZE_MAX},
                      BadStateRow{"bad magic",
                                  [](auto s) {
                                      s[0] ^= 0xff;
                                      return s;
                                  },
                                  SIZE_MAX},
                      BadStateRow{"other version",
                                  [](auto s) {
                                      s[4] += 1;
                                      return s;
                                  },
                                  SIZE_MAX},
                      BadStateRow{"failing stream", [](auto s) { return s; }, 40}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

TEST_F(ClapStateTest, NullStreamsAndAFailingWriterAreRefused) {
    EXPECT_FALSE(instance.state->load(instance.plugin, nullptr));
    EXPECT_FALSE(instance.state->save(instance.plugin, nullptr));
    const InputStream noRead{nullptr, nullptr};
    EXPECT_FALSE(instance.state->load(instance.plugin, &noRead));
    const OutputStream failing{
        nullptr,
        [](const OutputStream*, const void*, std::uint64_t) -> std::int64_t { return -1; }};
    EXPECT_FALSE(instance.state->save(instance.plugin, &failing));
}

// A first release's session may hold values past the ends (VST2 kept what
// the host set); CLAP reports them within the declared range. The state of
// that release: magic, version 1, the values in row order, the program and
// the program names.
TEST_F(ClapStateTest, ValuesPastTheEndsOfAnOldStateAreReportedWithinTheRange) {
    std::vector<std::uint8_t> blob = {'T', 'S', 'V', 'S', 1, 0, 0, 0};
    auto put = [&blob](const void* bytes, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(bytes);
        blob.insert(blob.end(), b, b + n);
    };
    for (int row = 0; row < kNumVst2Params; ++row) {
        const float value = row == kDryWet ? 1.5f : row == kThreshold ? -0.25f : 0.5f;
        put(&value, 4);
    }
    const std::int32_t program = 0;
    put(&program, 4);
    for (int p = 0; p < kNumPrograms; ++p) {
        char name[24] = "Old session";
        put(name, sizeof name);
    }
    ASSERT_TRUE(instance.load(blob));
    EXPECT_EQ(instance.value(kDryWet), 1.0);
    EXPECT_EQ(instance.value(kThreshold), 0.0);
    EXPECT_EQ(instance.value(kMono), 0.5);
}

// ---- presets ---------------------------------------------------------------

struct Indexer {
    std::vector<PresetLocation> locations;
    std::vector<std::pair<std::string, std::string>> presets; // name, key
    std::vector<std::string> pluginIds;
    std::vector<std::uint32_t> flags;
    PresetIndexer record{kVersion,
                         "test",
                         "Ondria",
                         "",
                         "1",
                         this,
                         [](const PresetIndexer*, const PresetFiletype*) { return true; },
                         [](const PresetIndexer* i, const PresetLocation* l) {
                             static_cast<Indexer*>(i->indexerData)->locations.push_back(*l);
                             return true;
                         },
                         [](const PresetIndexer*, const PresetSoundpack*) { return true; },
                         [](const PresetIndexer*, const char*) -> const void* { return nullptr; }};
    PresetMetadataReceiver receiver{
        this,
        [](const PresetMetadataReceiver*, std::int32_t, const char*) {},
        [](const PresetMetadataReceiver* r, const char* name, const char* key) {
            static_cast<Indexer*>(r->receiverData)->presets.emplace_back(name, key);
            return true;
        },
        [](const PresetMetadataReceiver* r, const UniversalPluginId* id) {
            static_cast<Indexer*>(r->receiverData)
                ->pluginIds.push_back(std::string(id->abi) + ":" + id->id);
        },
        [](const PresetMetadataReceiver*, const char*) {},
        [](const PresetMetadataReceiver* r, std::uint32_t f) {
            static_cast<Indexer*>(r->receiverData)->flags.push_back(f);
        },
        [](const PresetMetadataReceiver*, const char*) {},
        [](const PresetMetadataReceiver*, const char*) {},
        [](const PresetMetadataReceiver*, Timestamp, Timestamp) {},
        [](const PresetMetadataReceiver*, const char*) {},
        [](const PresetMetadataReceiver*, const char*, const char*) {}};
};

class ClapPresetTest : public ClapParamTest {
  protected:
    const PresetDiscoveryFactory* factory() {
        return static_cast<const PresetDiscoveryFactory*>(
            module.entry()->getFactory(kPresetDiscoveryFactoryId));
    }
};

TEST_F(ClapPresetTest, DiscoveryListsTheProgramsInsideThePlugin) {
    const PresetDiscoveryFactory* f = factory();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->count(f), 1u);
    EXPECT_EQ(f->getDescriptor(f, 1), nullptr);
    const PresetProviderDescriptor* d = f->getDescriptor(f, 0);
    ASSERT_NE(d, nullptr);
    Indexer indexer;
    EXPECT_EQ(f->create(f, &indexer.record, "no.such.provider"), nullptr);
    EXPECT_EQ(f->create(f, nullptr, d->id), nullptr);
    const PresetProvider* provider = f->create(f, &indexer.record, d->id);
    ASSERT_NE(provider, nullptr);
    EXPECT_TRUE(indexer.locations.empty()) << "nothing before init";
    ASSERT_TRUE(provider->init(provider));
    ASSERT_EQ(indexer.locations.size(), 1u);
    EXPECT_EQ(indexer.locations[0].kind, kPresetLocationPlugin);
    EXPECT_EQ(indexer.locations[0].location, nullptr);
    EXPECT_TRUE(indexer.locations[0].flags & kPresetIsFactoryContent);
    EXPECT_FALSE(provider->getMetadata(provider, kPresetLocationFile, "/tmp", &indexer.receiver));
    ASSERT_TRUE(provider->getMetadata(provider, kPresetLocationPlugin, nullptr, &indexer.receiver));
    ASSERT_EQ(indexer.presets.size(), static_cast<std::size_t>(kNumPrograms));
    for (int i = 0; i < kNumPrograms; ++i) {
        const std::string vst2Name = vst2.programNameIndexed(i).text();
        EXPECT_EQ(indexer.presets[i].first, trimmed(vst2Name)) << "without the padding";
        EXPECT_NE(indexer.presets[i].first.back(), ' ');
    }
    EXPECT_EQ(indexer.pluginIds,
              std::vector<std::string>(kNumPrograms, std::string("clap:") + kTesvaroClapId));
    provider->destroy(provider);
}

// A preset by its discovered key gives the values VST2 has for that program.
TEST_F(ClapPresetTest, LoadByKeyEqualsTheVst2ProgramAndBadKeysAreRefused) {
    const PresetDiscoveryFactory* f = factory();
    Indexer indexer;
    const PresetProvider* provider = f->create(f, &indexer.record, f->getDescriptor(f, 0)->id);
    ASSERT_TRUE(provider->init(provider));
    ASSERT_TRUE(provider->getMetadata(provider, kPresetLocationPlugin, nullptr, &indexer.receiver));
    provider->destroy(provider);
    ASSERT_NE(instance.presets, nullptr);
    for (int program : {7, 3, 0}) {
        const std::string& key = indexer.presets[program].second;
        ASSERT_TRUE(instance.presets->fromLocation(instance.plugin, kPresetLocationPlugin, nullptr,
                                                   key.c_str()));
        vst2.setProgram(program);
        for (Id id = 0; id < kNumParams; ++id)
            EXPECT_EQ(static_cast<float>(instance.value(id)),
                      vst2.getParameter(static_cast<vst::Int32>(id)))
                << "program " << program << " parameter " << id;
    }
    EXPECT_EQ(host.presetsLoaded.size(), 3u);
    EXPECT_EQ(host.dirtyMarks, 3);
    const std::vector<std::uint8_t> before = instance.save();
    for (const char* bad : {"21", "-1", "", "3x", "99999999999999999999"})
        EXPECT_FALSE(
            instance.presets->fromLocation(instance.plugin, kPresetLocationPlugin, nullptr, bad))
            << bad;
    EXPECT_FALSE(
        instance.presets->fromLocation(instance.plugin, kPresetLocationPlugin, nullptr, nullptr));
    EXPECT_FALSE(
        instance.presets->fromLocation(instance.plugin, kPresetLocationFile, "/tmp/x", "1"));
    EXPECT_EQ(host.presetErrors.size(), 7u);
    EXPECT_EQ(instance.save(), before);
}

// ---- threads ----------------------------------------------------------------

// The host's thread-check catches what the plug-in does on the wrong
// thread; the plug-in refuses main-thread calls made on the audio thread.
TEST_F(ClapParamTest, ThreadRulesHoldBothWays) {
    ASSERT_TRUE(instance.activate());
    Stereo<float> in = onsetBursts(2048), out(2048);
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    instance.process(inputs, outputs, 2048, {paramEvent(3, kDryWet, 0.4)});
    instance.save();
    EXPECT_TRUE(host.violations.empty()) << host.violations.front();
    const std::vector<std::uint8_t> state = instance.save();
    {
        AudioThreadScope audio;
        EXPECT_FALSE(instance.load(state)) << "state on the audio thread";
        EXPECT_TRUE(instance.save().empty());
        EXPECT_FALSE(
            instance.presets->fromLocation(instance.plugin, kPresetLocationPlugin, nullptr, "2"));
#if defined(_WIN32)
        EXPECT_FALSE(instance.gui->create(instance.plugin, kWindowApiWin32, false));
#else
        EXPECT_FALSE(instance.gui->create(instance.plugin, kWindowApiX11, false));
#endif
    }
    EXPECT_TRUE(host.violations.empty()) << "the refusals call nothing main-thread-only";
    EXPECT_GE(host.logs.size(), 4u);
    for (const auto& [severity, message] : host.logs)
        EXPECT_EQ(severity, kLogHostMisbehaving) << message;
}

} // namespace
} // namespace tesvaro::test
