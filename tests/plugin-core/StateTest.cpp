// The state format apart from any host: its layout, how a build with other
// rows reads it, what it refuses, and the first release's blob.
#include "plugin/State.h"
#include "plugin/PluginCore.h"
#include "tests/fixtures/ExpectedState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tesvaro::test {
namespace {

using Blob = std::vector<std::uint8_t>;

// A version 2 writer written from the documented layout alone, so that a
// change to the encoder's layout shows here.
struct V2Writer {
    int program = 0;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, float>> values;

    static void u32(Blob& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    }
    static std::uint32_t crc(const Blob& b, std::size_t from) {
        std::uint32_t c = 0xffffffffu;
        for (std::size_t i = from; i < b.size(); ++i) {
            c ^= b[i];
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? (c >> 1) ^ 0xedb88320u : c >> 1;
        }
        return ~c;
    }
    Blob bytes() const {
        Blob body;
        u32(body, std::uint32_t(program));
        u32(body, std::uint32_t(names.size()));
        for (const std::string& n : names) {
            std::string padded = n;
            padded.resize(kProgramNameSize, '\0');
            body.insert(body.end(), padded.begin(), padded.end());
        }
        u32(body, std::uint32_t(values.size()));
        for (const auto& [symbol, value] : values) {
            body.push_back(std::uint8_t(symbol.size()));
            body.insert(body.end(), symbol.begin(), symbol.end());
            std::uint32_t bits;
            std::memcpy(&bits, &value, 4);
            u32(body, bits);
        }
        Blob b = {'T', 'S', 'V', 'S'};
        u32(b, 2);
        u32(b, std::uint32_t(body.size()));
        b.insert(b.end(), body.begin(), body.end());
        u32(b, crc(b, 12));
        return b;
    }
};

std::string nameOf(const StateData& s, int p) {
    return s.names[p];
}

// Every row and program, moved away from the defaults.
StateData moved() {
    StateData s;
    s.program = 7;
    for (int p = 0; p < kNumParams; ++p)
        s.values[p] = 0.01f * float(p + 2);
    for (int p = 0; p < kNumPrograms; ++p)
        std::snprintf(s.names[p], kProgramNameSize, "Program %d", p);
    return s;
}

V2Writer writerOf(const StateData& s) {
    V2Writer w;
    w.program = s.program;
    for (int p = 0; p < kNumPrograms; ++p)
        w.names.push_back(s.names[p]);
    for (int p = 0; p < kNumParams; ++p)
        w.values.emplace_back(kParameters[p].symbol, s.values[p]);
    return w;
}

Blob encoded(const StateData& s) {
    Blob b(encodedStateSize());
    EXPECT_EQ(encodeState(s, b.data(), b.size()), b.size());
    return b;
}

void expectSame(const StateData& a, const StateData& b) {
    EXPECT_EQ(a.program, b.program);
    for (int p = 0; p < kNumParams; ++p)
        EXPECT_EQ(a.values[p], b.values[p]) << kParameters[p].symbol;
    for (int p = 0; p < kNumPrograms; ++p)
        EXPECT_EQ(nameOf(a, p), nameOf(b, p)) << "program " << p;
}

TEST(StateFormat, TheEncoderWritesTheDocumentedLayoutAndReadsItBack) {
    const StateData s = moved();
    const Blob blob = encoded(s);
    EXPECT_EQ(blob, writerOf(s).bytes());
    StateData back;
    ASSERT_TRUE(decodeState(blob.data(), blob.size(), back));
    expectSame(back, s);
}

// A state from a build with other rows: values are found by symbol,
// whatever their order, unknown ones skipped, missing ones at their default.
TEST(StateFormat, ValuesAreKeyedBySymbol) {
    const StateData s = moved();
    V2Writer w = writerOf(s);
    std::reverse(w.values.begin(), w.values.end());
    w.values.insert(w.values.begin() + 3, {"from_a_newer_build", 0.5f});
    w.values.emplace_back("another_newer_one", 1.0f);
    // An older build knew neither of these.
    std::erase_if(w.values, [](const auto& v) {
        return v.first == kParameters[kDryWet].symbol || v.first == kParameters[kReverb].symbol;
    });
    const Blob blob = w.bytes();
    StateData back;
    ASSERT_TRUE(decodeState(blob.data(), blob.size(), back));
    for (int p = 0; p < kNumParams; ++p) {
        const bool missing = p == kDryWet || p == kReverb;
        EXPECT_EQ(back.values[p], missing ? kParameters[p].defaultValue : s.values[p])
            << kParameters[p].symbol;
    }
    EXPECT_EQ(back.program, s.program);
}

// Fewer programs: the others keep their factory names. More: ignored.
TEST(StateFormat, ProgramNamesBeyondEitherBuildsCount) {
    const StateData s = moved();
    V2Writer fewer = writerOf(s);
    fewer.names.resize(3);
    V2Writer more = writerOf(s);
    more.names.push_back("Not in this build");
    for (const V2Writer& w : {fewer, more}) {
        const Blob blob = w.bytes();
        StateData back;
        ASSERT_TRUE(decodeState(blob.data(), blob.size(), back)) << w.names.size() << " names";
        for (int p = 0; p < kNumPrograms; ++p)
            EXPECT_EQ(nameOf(back, p),
                      p < int(w.names.size()) ? nameOf(s, p) : std::string(factoryProgramName(p)))
                << w.names.size() << " names, program " << p;
    }
}

TEST(StateFormat, BytesAfterAWholeStateAreIgnored) {
    const StateData s = moved();
    const Blob v1 = fixtures::readFixture("core-v1.bin");
    StateData fromV1;
    ASSERT_TRUE(decodeState(v1.data(), v1.size(), fromV1));
    for (Blob blob : {encoded(s), v1}) {
        StateData plain;
        ASSERT_TRUE(decodeState(blob.data(), blob.size(), plain));
        for (std::uint8_t fill : {0x00, 0xff}) {
            Blob longer = blob;
            longer.insert(longer.end(), 16, fill);
            StateData back;
            ASSERT_TRUE(decodeState(longer.data(), longer.size(), back)) << int(fill);
            expectSame(back, plain);
        }
    }
}

struct Damage {
    const char* name;
    std::function<Blob()> make;
};

Blob encodedWith(const std::function<void(StateData&)>& change) {
    StateData s = moved();
    change(s);
    return encoded(s);
}

Blob rawWith(const std::function<void(Blob&)>& change) {
    Blob b = encoded(moved());
    change(b);
    return b;
}

Blob writtenWith(const std::function<void(V2Writer&)>& change) {
    V2Writer w = writerOf(moved());
    change(w);
    return w.bytes();
}

const Damage kDamage[] = {
    {"Empty", [] { return Blob{}; }},
    {"MagicOnly", [] { return rawWith([](Blob& b) { b.resize(4); }); }},
    {"HeaderOnly", [] { return rawWith([](Blob& b) { b.resize(12); }); }},
    {"OneByteShort", [] { return rawWith([](Blob& b) { b.pop_back(); }); }},
    {"OtherMagic", [] { return rawWith([](Blob& b) { b[0] = 'X'; }); }},
    {"VersionZero", [] { return rawWith([](Blob& b) { b[4] = 0; }); }},
    {"FutureVersion", [] { return rawWith([](Blob& b) { b[4] = kStateVersion + 1; }); }},
    {"BodyLongerThanTheData", [] { return rawWith([](Blob& b) { b[9] += 1; }); }},
    {"OneBitFlipped", [] { return rawWith([](Blob& b) { b[b.size() / 2] ^= 0x10; }); }},
    {"NotANumber", [] { return encodedWith([](StateData& s) { s.values[kDryWet] = NAN; }); }},
    {"Infinity", [] { return encodedWith([](StateData& s) { s.values[kReverb] = INFINITY; }); }},
    {"NegativeProgram", [] { return encodedWith([](StateData& s) { s.program = -1; }); }},
    {"ProgramPastTheEnd",
     [] { return encodedWith([](StateData& s) { s.program = kNumPrograms; }); }},
    {"UnterminatedName",
     [] {
         return encodedWith([](StateData& s) { std::memset(s.names[3], 'x', kProgramNameSize); });
     }},
    {"EmptySymbol", [] { return writtenWith([](V2Writer& w) { w.values[2].first.clear(); }); }},
    {"SymbolTwice",
     [] { return writtenWith([](V2Writer& w) { w.values.push_back(w.values.front()); }); }},
    {"UnknownSymbolNotANumber",
     [] { return writtenWith([](V2Writer& w) { w.values.emplace_back("newer", NAN); }); }},
    {"V1OneByteShort",
     [] {
         Blob b = fixtures::readFixture("core-v1.bin");
         b.pop_back();
         return b;
     }},
};

class RefusedState : public ::testing::TestWithParam<Damage> {};

// Refused by the codec, and by a core, which keeps every setting it had.
TEST_P(RefusedState, KeepsTheCurrentSettings) {
    const Blob blob = GetParam().make();
    StateData untouched = moved();
    EXPECT_FALSE(decodeState(blob.data(), blob.size(), untouched));
    expectSame(untouched, moved());

    PluginCore core;
    core.setProgram(2);
    core.setParameter(kDryWet, 0.25f);
    core.setProgramName(4, "Mine");
    Blob before(core.getStateSize());
    core.getState(before.data(), before.size());
    const std::uint32_t generation = core.getProgramGeneration();
    int index;
    float value;
    while (core.takeHostChange(index, value)) {
    }
    EXPECT_FALSE(core.setState(blob.data(), blob.size()));
    Blob after(core.getStateSize());
    core.getState(after.data(), after.size());
    EXPECT_EQ(after, before);
    EXPECT_EQ(core.getProgramGeneration(), generation);
    EXPECT_FALSE(core.takeHostChange(index, value));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedState, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

class OldStateFixture : public ::testing::TestWithParam<const char*> {};

// A blob an earlier build saved loads into this one whole: every value it
// held, the program and the renamed program; rows it did not have take
// their defaults.
TEST_P(OldStateFixture, LoadsEveryValueAndTheProgram) {
    const std::string name = GetParam();
    const Blob blob = fixtures::readFixture(name + ".bin");
    const fixtures::ExpectedState expected = fixtures::readExpected(name + ".expected");
    ASSERT_FALSE(blob.empty());
    ASSERT_FALSE(expected.values.empty());
    PluginCore core;
    ASSERT_TRUE(core.setState(blob.data(), blob.size()));
    EXPECT_EQ(core.getProgram(), expected.program);
    for (int p = 0; p < kNumParams; ++p) {
        const auto it = expected.values.find(kParameters[p].symbol);
        EXPECT_EQ(core.getParameter(p),
                  it != expected.values.end() ? it->second : kParameters[p].defaultValue)
            << kParameters[p].symbol;
    }
    ASSERT_EQ(expected.names.size(), std::size_t(kNumPrograms));
    for (const auto& [index, programName] : expected.names) {
        char text[kProgramNameSize];
        core.getProgramName(index, text, sizeof text);
        EXPECT_EQ(std::string(text), programName) << "program " << index;
    }
    // What it saves now reads back the same.
    Blob again(core.getStateSize());
    ASSERT_EQ(core.getState(again.data(), again.size()), again.size());
    PluginCore second;
    ASSERT_TRUE(second.setState(again.data(), again.size()));
    EXPECT_EQ(second.getProgram(), expected.program);
    for (int p = 0; p < kNumParams; ++p)
        EXPECT_EQ(second.getParameter(p), core.getParameter(p)) << kParameters[p].symbol;
}

// Every version ever written, each saved by the build that wrote it.
INSTANTIATE_TEST_SUITE_P(Saved, OldStateFixture, ::testing::Values("core-v1", "core-v2"),
                         [](const auto& info) { return std::string(info.param).substr(5); });

} // namespace
} // namespace tesvaro::test
