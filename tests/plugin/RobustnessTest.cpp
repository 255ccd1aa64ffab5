// Hostile but legal host behaviour: huge and non-finite samples, finite
// parameter values far outside 0..1 and absurd sample rates. None of it may
// make the output non-finite, and none may leave the instance broken: once
// the host is sane again the output is normal again, at once after resume.
#include "TestHost.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tesvaro::test {
namespace {

constexpr float kMaxFloat = std::numeric_limits<float>::max();
constexpr double kRate = 44100.0;
// What the engine bounds its input to (+120 dBFS).
constexpr double kInputLimit = 1.0e6;

template <typename Sample> bool allFinite(const Stereo<Sample>& s) {
    return peak(s.left) < std::numeric_limits<double>::infinity() &&
           peak(s.right) < std::numeric_limits<double>::infinity();
}

template <typename Sample> double stereoPeak(const Stereo<Sample>& s) {
    return std::max(peak(s.left), peak(s.right));
}

template <typename Sample> double lastSecondPeak(const Stereo<Sample>& s) {
    double last = 0.0;
    for (std::size_t i = s.frames() - 44100; i < s.frames(); ++i)
        last = std::max({last, std::abs(static_cast<double>(s.left[i])),
                         std::abs(static_cast<double>(s.right[i]))});
    return last;
}

// Randomize 0 keeps two instances alike to the noise floor.
void prepare(TestHost& host) {
    host.start();
    host.setParameter(kRandomize, 0.0f);
}

// Whole frames, so that a resumed instance's hops fall where a fresh one's do.
Stereo<float> seconds(double s, float gain = 1.0f) {
    const auto frames = static_cast<std::size_t>(s * kRate / kLatency) + 1;
    Stereo<float> signal = onsetBursts(frames * kLatency);
    for (int c = 0; c < 2; ++c)
        for (float& x : signal.channel(c))
            x *= gain;
    return signal;
}

// What a fresh instance makes of the probe signal: every later comparison
// is against this.
const Stereo<float>& freshProbeOutput() {
    static const Stereo<float> output = [] {
        TestHost fresh;
        prepare(fresh);
        return fresh.process(seconds(1.5));
    }();
    return output;
}

// After resume the instance must sound exactly like a fresh one.
void expectFreshAfterResume(TestHost& host) {
    host.suspend();
    host.resume();
    Stereo<float> got = host.process(seconds(1.5));
    const Stereo<float>& expected = freshProbeOutput();
    EXPECT_LT(maxAbsDiff(got.left, expected.left), 1e-5);
    EXPECT_LT(maxAbsDiff(got.right, expected.right), 1e-5);
}

// --- Huge and non-finite input --------------------------------------------

struct InputRow {
    const char* name;
    double value;
    bool doublePath;
};

std::ostream& operator<<(std::ostream& os, const InputRow& row) {
    return os << row.name;
}

class HostileInput : public ::testing::TestWithParam<InputRow> {};

// Six seconds of onsets with a 512-sample burst of the value after half a
// second, as from an unstable upstream plug-in. Returns whether all output
// was finite and the peak of the last second.
template <typename Sample> std::pair<bool, double> runBurst(TestHost& host, double value) {
    Stereo<Sample> in = converted<Sample>(seconds(6.0));
    for (std::size_t i = 0; i < 512; ++i) {
        const double v = i % 3 == 2 ? -value : value;
        in.left[22050 + i] = static_cast<Sample>(v);
        in.right[22050 + i] = static_cast<Sample>(v);
    }
    Stereo<Sample> out = host.process(in);
    return {allFinite(out), lastSecondPeak(out)};
}

TEST_P(HostileInput, NeverBreaksTheOutput) {
    const InputRow& row = GetParam();
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    prepare(host);
    auto [finite, lastSecond] =
        row.doublePath ? runBurst<double>(host, row.value) : runBurst<float>(host, row.value);
    EXPECT_TRUE(finite);
    // The burst has died away: the voices ended, the reverb decayed.
    EXPECT_LT(lastSecond, 4.0);
    expectFreshAfterResume(host);
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, HostileInput,
    ::testing::Values(InputRow{"float_1e17", 1e17, false}, InputRow{"float_1e20", 1e20, false},
                      InputRow{"float_max", kMaxFloat, false},
                      InputRow{"float_nan", std::numeric_limits<double>::quiet_NaN(), false},
                      InputRow{"float_inf", std::numeric_limits<double>::infinity(), false},
                      InputRow{"double_float_max", kMaxFloat, true},
                      InputRow{"double_1e30", 1e30, true}, InputRow{"double_1e300", 1e300, true},
                      InputRow{"double_max", std::numeric_limits<double>::max(), true},
                      InputRow{"double_inf", std::numeric_limits<double>::infinity(), true}),
    [](const ::testing::TestParamInfo<InputRow>& info) { return std::string(info.param.name); });

// The dry path shows what enters the engine: hot signals unchanged, beyond
// the limit the limit itself.
template <typename Sample> double dryLevel(double in) {
    TestHost host;
    EXPECT_NE(host.effect(), nullptr) << host.error();
    host.start();
    host.setParameter(kDryWet, 0.0f);
    Stereo<Sample> out = host.process(Stereo<Sample>(kLatency + 64, static_cast<Sample>(in)));
    return static_cast<double>(out.left.back());
}

TEST(HotInput, PassesUnchangedUpToTheLimitAndIsHeldThere) {
    struct Row {
        double in;
        double out;
    };
    for (Row row : {Row{1e3, 1e3}, Row{-1e5, -1e5}, Row{kInputLimit, kInputLimit},
                    Row{3e7, kInputLimit}, Row{-1e20, -kInputLimit}, Row{kMaxFloat, kInputLimit}}) {
        // The 0 dB trim is 0.99999994, one step below 1.
        EXPECT_NEAR(dryLevel<float>(row.in), row.out, 2e-7 * std::abs(row.out)) << row.in;
        EXPECT_NEAR(dryLevel<double>(row.in), row.out, 2e-7 * std::abs(row.out)) << row.in;
    }
    EXPECT_NEAR(dryLevel<double>(-1e300), -kInputLimit, 0.2);
}

// Resume empties everything that remembers earlier audio: the latency lines,
// the widening stage and the reverb, not only the spectral state.
TEST(MainsSwitch, ResumeForgetsEverythingHeardBefore) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    prepare(host);
    host.setParameter(kReverbTime, 1.0f); // a long tail
    host.setParameter(kReverbLevel, 1.0f);
    host.process(seconds(2.0));
    host.suspend();
    host.resume();
    Stereo<float> out = host.process(Stereo<float>(4096));
    EXPECT_LT(stereoPeak(out), 1e-6);
}

// --- Finite parameter values far outside 0..1 -----------------------------

struct ParamRow {
    ParamIndex index;
    float value;
};

std::ostream& operator<<(std::ostream& os, const ParamRow& row) {
    return os << "parameter " << row.index << " = " << row.value;
}

std::vector<ParamRow> hostileParameterRows() {
    // The values a fuzzing host found first, then every parameter at the ends
    // of the float range.
    std::vector<ParamRow> rows = {
        {kOutputTrim, 19.35f},  {kDryWet, 2.9e38f},      {kDryWet, -2.9e38f},
        {kEnvSusLevel, 38.2f},  {kRandomize, 2.7e36f},   {kFEnvelope, 1.7e36f},
        {kFEnvelope, -1.7e36f}, {kReverbLevel, 1.7e38f},
    };
    for (int i = 0; i < kNumVst2Params; ++i)
        for (float v : {kMaxFloat, -kMaxFloat, 1e-30f})
            rows.push_back({static_cast<ParamIndex>(i), v});
    return rows;
}

class HostileParameter : public ::testing::TestWithParam<ParamRow> {};

TEST_P(HostileParameter, GivesFiniteOutputAndRecoversWhenSetBack) {
    const ParamRow& row = GetParam();
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    prepare(host);
    const float normal = host.getParameter(row.index);

    host.setParameter(row.index, row.value);
    EXPECT_EQ(host.getParameter(row.index), row.value); // stored as sent
    // A hot signal (peaks at +6 dBFS) shows overflows that quieter ones hide.
    EXPECT_TRUE(allFinite(host.process(seconds(1.0, 4.0f))));

    host.setParameter(row.index, normal);
    Stereo<float> after = host.process(seconds(3.0));
    EXPECT_TRUE(allFinite(after));
    EXPECT_LT(lastSecondPeak(after), 4.0); // normal again once the tails decayed
    expectFreshAfterResume(host);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileParameter, ::testing::ValuesIn(hostileParameterRows()));

// --- Absurd sample rates ----------------------------------------------------

class AbsurdRate : public ::testing::TestWithParam<float> {};

TEST_P(AbsurdRate, GivesFiniteOutputAndRecoversAtANormalRate) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    prepare(host);
    host.setSampleRate(GetParam());
    EXPECT_TRUE(allFinite(host.process(seconds(0.5))));
    host.setSampleRate(44100.0f);
    EXPECT_TRUE(allFinite(host.process(seconds(0.5))));
    expectFreshAfterResume(host);
}

INSTANTIATE_TEST_SUITE_P(Rates, AbsurdRate,
                         ::testing::Values(std::numeric_limits<float>::min(), 1e-30f, 1.0f, 7.0f,
                                           1e9f, 1e30f, kMaxFloat));

// The sequence under which a digital-filter cutoff became NaN before its
// conversion to a bin index (reported by UndefinedBehaviorSanitizer).
TEST(AbsurdRate, DigitalFilterCutoffStaysAnIndex) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    host.start();
    host.setSampleRate(1.17549435e-38f);
    host.setParameter(kAnalog, 0.0f);
    host.setParameter(kFEnvRelease, 3.4e38f);
    host.setParameter(kEnvSusLevel, 3406.5f);
    for (std::size_t frames : {2048u, 8192u})
        EXPECT_TRUE(allFinite(host.process(onsetBursts(frames))));
}

} // namespace
} // namespace tesvaro::test
