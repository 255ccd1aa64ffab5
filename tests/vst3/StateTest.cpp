// The component state: the core's versioned blob. Another instance restores
// the program and every value from it; a damaged, short, long or failing
// stream is refused and leaves the settings as they were.
#include "plugin/State.h"
#include "Vst3Host.h"
#include "tests/fixtures/ExpectedState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>

namespace tesvaro::test {
namespace {

using namespace vst3;

constexpr std::size_t kVersionAt = 4;

StateData decoded(const std::vector<std::uint8_t>& blob) {
    StateData s;
    EXPECT_TRUE(decodeState(blob.data(), blob.size(), s));
    return s;
}

// The blob with one part of its content changed, validly encoded.
void reencode(std::vector<std::uint8_t>& blob, const std::function<void(StateData&)>& change) {
    StateData s = decoded(blob);
    change(s);
    blob.assign(encodedStateSize(), 0);
    encodeState(s, blob.data(), blob.size());
}

class Vst3StateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(source.valid()) << module.error();
        ASSERT_TRUE(target.valid());
        // A program other than the first, with values moved away from it
        // through the processor as a host's automation would.
        source.start();
        ASSERT_EQ(source.controller->setParamNormalized(kProgramParam, programValue(7)), kResultOk);
        Stereo<float> silence(256);
        source.render(silence, 256,
                      {{0, kDryWet, 0.3125}, {10, kFilterFreq, 0.8}, {200, kMono, 1.0}});
        blob = source.state();
    }

    Vst3Module module;
    Vst3Instance source{module};
    Vst3Instance target{module};
    std::vector<std::uint8_t> blob;
};

TEST_F(Vst3StateTest, AnotherInstanceRestoresProgramAndValues) {
    ASSERT_EQ(blob.size(), encodedStateSize());
    ASSERT_EQ(target.setState(blob), kResultOk);
    EXPECT_EQ(target.state(), blob);
    std::vector<double> restored = target.controllerValues();
    EXPECT_DOUBLE_EQ(restored[kProgramParam], programValue(7));
    EXPECT_EQ(restored[kDryWet], static_cast<double>(0.3125f));
    EXPECT_EQ(restored[kFilterFreq], static_cast<double>(0.8f));
    EXPECT_EQ(restored[kMono], 1.0);
    // Every value the processor had, including those the source's
    // controller never heard of.
    const StateData saved = decoded(blob);
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(restored[paramIdOf(i)], static_cast<double>(saved.values[i])) << i;
    // Both render the same from here on.
    source.stop();
    source.start();
    target.start();
    Stereo<float> input = onsetBursts(8192);
    EXPECT_TRUE(sameBits(source.render(input, 512), target.render(input, 512)));
}

// A host restoring only the controller (setComponentState) finds it there.
TEST_F(Vst3StateTest, ControllerFollowsTheComponentState) {
    MemoryStream stream(blob);
    ASSERT_EQ(target.controller->setComponentState(&stream), kResultOk);
    EXPECT_EQ(target.controllerValues(), [&] {
        Vst3Instance other(module);
        other.setState(blob);
        return other.controllerValues();
    }());
    EXPECT_DOUBLE_EQ(target.controllerValues()[kProgramParam], programValue(7));
    // The controller keeps no state of its own.
    MemoryStream own;
    EXPECT_EQ(target.controller->getState(&own), kResultOk);
    EXPECT_TRUE(own.bytes.empty());
    EXPECT_EQ(target.controller->setState(&own), kResultOk);
}

// Streams may hand out and take a byte at a time.
TEST_F(Vst3StateTest, StreamsInSmallPieces) {
    MemoryStream out;
    out.chunk = 1;
    ASSERT_EQ(source.component->getState(&out), kResultOk);
    EXPECT_EQ(out.bytes, blob);
    MemoryStream in(blob);
    in.chunk = 3;
    ASSERT_EQ(target.component->setState(&in), kResultOk);
    EXPECT_EQ(target.state(), blob);
}

struct DamageRow {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&, MemoryStream&)> damage;
};

// Rows print as their names in test output.
void PrintTo(const DamageRow& row, std::ostream* out) {
    *out << row.name;
}

void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

const DamageRow kDamage[] = {
    {"empty", [](auto& b, auto&) { b.clear(); }},
    {"short_by_one", [](auto& b, auto&) { b.pop_back(); }},
    {"header_only", [](auto& b, auto&) { b.resize(8); }},
    {"magic", [](auto& b, auto&) { b[0] ^= 0x20; }},
    {"next_version", [](auto& b, auto&) { putU32(b, kVersionAt, kStateVersion + 1); }},
    {"bit_flipped", [](auto& b, auto&) { b[b.size() / 2] ^= 0x04; }},
    {"version_zero", [](auto& b, auto&) { putU32(b, kVersionAt, 0); }},
    {"nan_value",
     [](auto& b, auto&) {
         reencode(
             b, [](StateData& s) { s.values[kDryWet] = std::numeric_limits<float>::quiet_NaN(); });
     }},
    {"program_past_the_end",
     [](auto& b, auto&) { reencode(b, [](StateData& s) { s.program = kNumPrograms; }); }},
    {"program_negative", [](auto& b, auto&) { reencode(b, [](StateData& s) { s.program = -1; }); }},
    {"unterminated_name",
     [](auto& b, auto&) {
         reencode(b, [](StateData& s) { std::memset(s.names[5], 'x', kProgramNameSize); });
     }},
    {"stream_fails_midway", [](auto&, auto& s) { s.failAt = 100; }},
    {"stream_fails_at_once", [](auto&, auto& s) { s.failAt = 0; }},
};

class Vst3DamagedStateTest : public Vst3StateTest,
                             public ::testing::WithParamInterface<DamageRow> {};

TEST_P(Vst3DamagedStateTest, IsRefusedAndChangesNothing) {
    // The target has settings of its own that must survive.
    ASSERT_EQ(target.controller->setParamNormalized(kProgramParam, programValue(2)), kResultOk);
    const std::vector<std::uint8_t> before = target.state();
    const std::vector<double> valuesBefore = target.controllerValues();

    std::vector<std::uint8_t> bytes = blob;
    MemoryStream stream;
    GetParam().damage(bytes, stream);
    stream.bytes = bytes;
    EXPECT_NE(target.component->setState(&stream), kResultOk);
    MemoryStream again(bytes);
    again.failAt = stream.failAt;
    EXPECT_NE(target.controller->setComponentState(&again), kResultOk);

    EXPECT_EQ(target.state(), before);
    EXPECT_EQ(target.controllerValues(), valuesBefore);
}

INSTANTIATE_TEST_SUITE_P(Blobs, Vst3DamagedStateTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// A host may hand over a longer stream than the state; what follows the
// state is not part of it.
TEST_F(Vst3StateTest, BytesAfterTheStateAreIgnored) {
    std::vector<std::uint8_t> longer = blob;
    longer.insert(longer.end(), 16, 0);
    ASSERT_EQ(target.setState(longer), kResultOk);
    EXPECT_EQ(target.state(), blob);
    MemoryStream stream(longer);
    Vst3Instance other(module);
    ASSERT_EQ(other.controller->setComponentState(&stream), kResultOk);
    EXPECT_EQ(other.controllerValues(), target.controllerValues());
}

// A component state of each version, saved by the build that wrote it at a
// program other than the first with values moved, loads whole into this
// build; rows it did not have take their defaults.
TEST_F(Vst3StateTest, ComponentStatesOfEveryVersionLoad) {
    for (const std::string name : {"vst3-component-v1", "vst3-component-v2"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> old = fixtures::readFixture(name + ".bin");
        const fixtures::ExpectedState expected = fixtures::readExpected(name + ".expected");
        ASSERT_FALSE(old.empty());
        ASSERT_GE(expected.program, 0);
        for (const bool toController : {false, true}) {
            Vst3Instance fresh(module);
            MemoryStream stream(old);
            ASSERT_EQ(toController ? fresh.controller->setComponentState(&stream)
                                   : fresh.component->setState(&stream),
                      kResultOk);
            const std::vector<double> values = fresh.controllerValues();
            EXPECT_DOUBLE_EQ(values[kProgramParam], programValue(expected.program));
            for (int p = 0; p < kNumParams; ++p) {
                const auto it = expected.values.find(kParameters[p].symbol);
                const float want =
                    it != expected.values.end() ? it->second : kParameters[p].defaultValue;
                EXPECT_EQ(values[paramIdOf(p)], static_cast<double>(want))
                    << kParameters[p].symbol << (toController ? " (controller)" : "");
            }
            const StateData now = decoded(fresh.state());
            EXPECT_EQ(now.program, expected.program);
            for (const auto& [index, programName] : expected.names)
                EXPECT_EQ(std::string(now.names[index]), programName) << "program " << index;
        }
    }
}

TEST_F(Vst3StateTest, NullStreamsAreRefused) {
    EXPECT_EQ(target.component->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(target.component->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(target.controller->setComponentState(nullptr), kInvalidArgument);
    EXPECT_NE(target.controller->setState(nullptr), kResultOk);
    EXPECT_NE(target.controller->getState(nullptr), kResultOk);
}

TEST_F(Vst3StateTest, WritingToAFailingStreamIsReported) {
    MemoryStream stream;
    stream.failAt = 10;
    EXPECT_NE(source.component->getState(&stream), kResultOk);
}

} // namespace
} // namespace tesvaro::test
