// The state is the VST3 module's: a blob saved by one loads in the other and
// gives the same values, the same program and the same blob back.
#include "ClapHost.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

namespace tesvaro::test {
namespace {

TEST(ClapVst3StateTest, BlobsPassBetweenTheFormatsBothWays) {
    ClapModule module;
    ClapTestHost host;
    ClapInstance clap(module, host);
    ASSERT_TRUE(clap.valid()) << module.error();
    Vst3Module vst3Module;
    Vst3Instance vst3(vst3Module);
    ASSERT_TRUE(vst3.valid()) << vst3Module.error();

    ASSERT_TRUE(clap.presets->fromLocation(clap.plugin, clap::kPresetLocationPlugin, nullptr, "4"));
    clap.flush({paramEvent(0, kDryWet, 0.3), paramEvent(0, kMono, 1.0)});
    const std::vector<std::uint8_t> fromClap = clap.save();
    ASSERT_EQ(vst3.setState(fromClap), vst3::kResultOk);
    EXPECT_EQ(vst3.state(), fromClap);
    const std::vector<double> values = vst3.controllerValues();
    EXPECT_NEAR(values[kDryWet], 0.3, 1e-7);
    EXPECT_EQ(values[kMono], 1.0);
    EXPECT_NEAR(values[kProgramParam] * 20.0, 4.0, 1e-9);

    ASSERT_EQ(vst3.controller->setParamNormalized(kProgramParam, 9 / 20.0), vst3::kResultOk);
    const std::vector<std::uint8_t> fromVst3 = vst3.state();
    ClapInstance other(module, host);
    ASSERT_TRUE(other.load(fromVst3));
    EXPECT_EQ(other.save(), fromVst3);
}

} // namespace
} // namespace tesvaro::test
