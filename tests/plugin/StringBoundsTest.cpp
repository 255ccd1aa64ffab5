// Host text buffers: every string the plug-in writes stays within the size
// the host grants, terminator included; null buffers are ignored.
#include "TestHost.h"

#include <cfloat>
#include <cstdlib>
#include <limits>
#include <string>

namespace tesvaro::test {
namespace {

TEST(StringBounds, IdentityStrings) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    EXPECT_TRUE(isBounded(host.effectName(), vst::kMaxEffectNameLen));
    EXPECT_TRUE(isBounded(host.vendorString(), vst::kMaxVendorStrLen));
    EXPECT_TRUE(isBounded(host.productString(), vst::kMaxProductStrLen));
}

TEST(StringBounds, ProgramNamesOfEveryProgramAndAfterALongRename) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    const std::string longName(200, 'x');
    for (vst::Int32 p = 0; p < kNumPrograms; ++p) {
        host.setProgram(p);
        EXPECT_TRUE(isBounded(host.programName(), vst::kMaxProgNameLen)) << "program " << p;
        if (p % 2 == 1)
            host.setProgramName(longName.c_str());
        EXPECT_TRUE(isBounded(host.programName(), vst::kMaxProgNameLen)) << "program " << p;
        EXPECT_TRUE(isBounded(host.programNameIndexed(p), vst::kMaxProgNameLen)) << "program " << p;
    }
}

// Displays of extreme values would run far past ten bytes if printed whole.
TEST(StringBounds, ParameterTextsForAnyValue) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    const float values[] = {0.0f,     0.5f,    1.0f,     1000.0f,  -1000.0f, 1.0e30f,
                            -1.0e30f, FLT_MAX, -FLT_MAX, 1.0e-30f, -1.0e-30f};
    for (vst::Int32 i = 0; i < kNumVst2Params; ++i) {
        EXPECT_TRUE(isBounded(host.paramName(i), vst::kMaxParamNameLen)) << "parameter " << i;
        EXPECT_TRUE(isBounded(host.paramLabel(i), vst::kMaxParamLabelLen)) << "parameter " << i;
        for (float value : values) {
            host.setParameter(i, value);
            EXPECT_TRUE(isBounded(host.paramDisplay(i), vst::kMaxParamDisplayLen))
                << "parameter " << i << " at " << value;
        }
    }
}

// A crash must fail only the case, not end the run: each call goes to a
// child process.
struct NullRow {
    const char* name;
    vst::Int32 opcode;
    vst::Int32 index;
};

std::ostream& operator<<(std::ostream& os, const NullRow& row) {
    return os << row.name;
}

class NullBuffer : public ::testing::TestWithParam<NullRow> {};

TEST_P(NullBuffer, IsIgnored) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    const std::string nameBefore = host.programName().text();
    EXPECT_EXIT(
        {
            host.dispatch(GetParam().opcode, GetParam().index, 0, nullptr);
            // Still a working plug-in afterwards, program name unchanged.
            bool sane =
                host.programName().text() == nameBefore && host.effectName().text() == "Tesvaro";
            std::_Exit(sane ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "")
        << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    TextOpcodes, NullBuffer,
    ::testing::Values(NullRow{"effGetEffectName", vst::effGetEffectName, 0},
                      NullRow{"effGetVendorString", vst::effGetVendorString, 0},
                      NullRow{"effGetProductString", vst::effGetProductString, 0},
                      NullRow{"effGetProgramName", vst::effGetProgramName, 0},
                      NullRow{"effSetProgramName", vst::effSetProgramName, 0},
                      NullRow{"effGetProgramNameIndexed", vst::effGetProgramNameIndexed, 3},
                      NullRow{"effGetParamName", vst::effGetParamName, kFilterFreq},
                      NullRow{"effGetParamLabel", vst::effGetParamLabel, kFilterFreq},
                      NullRow{"effGetParamDisplay", vst::effGetParamDisplay, kFilterFreq}),
    [](const ::testing::TestParamInfo<NullRow>& info) { return std::string(info.param.name); });

TEST(NullBuffer, CanDoOfNothingAnswersMinusOne) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    EXPECT_EXIT(std::_Exit(host.canDo(nullptr) == -1 ? 0 : 2), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tesvaro::test
