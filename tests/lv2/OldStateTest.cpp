// An LV2 state the first release saved, at a factory program with values
// moved, restored as a lilv host restores a session: every port it holds
// lands on this build's port of that symbol, and rows it did not have keep
// their defaults.
#include "Lv2Host.h"
#include "plugin/Parameters.h"
#include "tests/fixtures/ExpectedState.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tesvaro::test {
namespace {

struct Urids {
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    static LV2_URID map(LV2_URID_Map_Handle h, const char* uri) {
        auto* self = static_cast<Urids*>(h);
        auto [it, added] = self->ids.emplace(uri, static_cast<LV2_URID>(self->uris.size() + 1));
        if (added)
            self->uris.push_back(uri);
        return it->second;
    }
};

struct Restored {
    const Lv2World* world;
    Lv2Instance* instance;
    LV2_URID floatType;
    std::vector<std::string> unknown;
    std::map<std::string, float> set;
};

void setValue(const char* symbol, void* data, const void* value, std::uint32_t size,
              std::uint32_t type) {
    auto* r = static_cast<Restored*>(data);
    if (r->world->portIndex(symbol) < 0 || type != r->floatType || size != sizeof(float)) {
        r->unknown.push_back(symbol);
        return;
    }
    const float v = *static_cast<const float*>(value);
    r->instance->control(symbol) = v;
    r->set[symbol] = v;
}

TEST(Lv2OldState, FirstReleaseStateRestoresEveryPort) {
    Lv2World world;
    ASSERT_NE(world.plugin(), nullptr);
    const fixtures::ExpectedState expected = fixtures::readExpected("lv2-v1.expected");
    ASSERT_FALSE(expected.values.empty());

    Urids urids;
    LV2_URID_Map map{&urids, &Urids::map};
    const std::string file = fixtures::fixturePath("lv2-v1.lv2/state.ttl");
    LilvState* state = lilv_state_new_from_file(world.world(), &map, nullptr, file.c_str());
    ASSERT_NE(state, nullptr) << file;
    EXPECT_EQ(std::string(lilv_state_get_label(state)), "Old session");

    Lv2Instance instance(world, 44100.0);
    ASSERT_TRUE(instance.ok());
    Restored restored{&world, &instance, Urids::map(&urids, LV2_ATOM__Float), {}, {}};
    lilv_state_restore(state, nullptr, setValue, &restored, 0, nullptr);
    lilv_state_free(state);

    EXPECT_TRUE(restored.unknown.empty()) << "first unknown: " << restored.unknown.front();
    EXPECT_EQ(restored.set.size(), expected.values.size());
    for (int p = 0; p < kNumParams; ++p) {
        const ParameterInfo& row = kParameters[p];
        const auto it = expected.values.find(row.symbol);
        EXPECT_EQ(fromDisplayValue(p, instance.control(row.symbol)),
                  it != expected.values.end() ? it->second : row.defaultValue)
            << row.symbol;
    }
    // And it renders what the VST2 library renders with the session's values.
    TestHost vst2;
    ASSERT_NE(vst2.effect(), nullptr) << vst2.error();
    vst2.start(44100.0f);
    for (int p = 0; p < kNumVst2Params; ++p)
        vst2.setParameter(p, fromDisplayValue(p, instance.control(kParameters[p].symbol)));
    const Stereo<float> input = onsetBursts(30000);
    const Stereo<float> expectedRender = vst2.process(input);
    EXPECT_TRUE(sameBits(instance.process(input, Blocks{}), expectedRender));
}

} // namespace
} // namespace tesvaro::test
