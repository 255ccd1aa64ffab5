/*
 * Renders each golden case under each host block pattern through the plug-in and checks the result
 * against the stored reference summaries. The case and pattern pairs come from rows(), and a test
 * instance looks both up again by index, renders them through a host of its own, summarises the
 * audio and compares it. Cases and fixtures are matched by position, so the two tables have to
 * keep the same order.
 */
#include "GoldenCases.h"
#include "GoldenData.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <iterator>

namespace tesvaro::test {
namespace {

struct Row {
    std::size_t caseIndex;
    std::size_t patternIndex;
};

std::vector<Row> rows() {
    std::vector<Row> all;
    for (std::size_t c = 0; c < golden::cases().size(); ++c)
        for (std::size_t p = 0; p < golden::patterns().size(); ++p)
            all.push_back({c, p});
    return all;
}

class GoldenRender : public ::testing::TestWithParam<Row> {};

// Whatever the host's blocks, the precision or in-place buffers, a render
// matches the stored reference within 1e-5 of its peak.
TEST_P(GoldenRender, MatchesTheReferenceWithinATinyFractionOfThePeak) {
    const golden::Case c = golden::cases()[GetParam().caseIndex];
    const golden::Pattern p = golden::patterns()[GetParam().patternIndex];
    ASSERT_EQ(std::size(golden::kStored), golden::cases().size()) << "fixtures out of date";
    const golden::StoredSummary& stored = golden::kStored[GetParam().caseIndex];
    // The lookup is by position, so a reordered or renamed case with an unchanged count would
    // otherwise be compared with another case's audio.
    ASSERT_STREQ(stored.name, c.name);
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    const golden::Summary actual = golden::summarise(golden::render(host.effect(), c, p));
    const golden::Comparison cmp = golden::compare(golden::unpack(stored), actual);
    ASSERT_TRUE(cmp.sameShape);
    EXPECT_GT(stored.peak, 0.005f); // something to compare
    EXPECT_TRUE(cmp.ok()) << c.name << ", " << p.name << ": difference " << cmp.worst
                          << " at stored value " << cmp.worstAt << ", tolerance " << cmp.tolerance;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRender, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return "case" + std::to_string(info.param.caseIndex) + "_pattern" +
                                    std::to_string(info.param.patternIndex);
                         });

} // namespace
} // namespace tesvaro::test
