// The audio callbacks must never allocate.
#include "AllocationWatch.h"
#include "TestHost.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace tesvaro::test {
namespace {

// Without this the zero below could mean that the counter is blind.
TEST(AllocationCounting, SeesThePluginsOwnAllocations) {
    // The instance tested below comes from a direct call to the entry point, so that creating it
    // can be wrapped in a counter.
    TestHost loaded; // keeps the library mapped; only its entry point is used
    ASSERT_NE(loaded.entryAddress(), nullptr) << loaded.error();
    // Must come before the counted call: on Windows this is the step that redirects the module's
    // imports, and calls made earlier would go uncounted.
    ASSERT_EQ(watchAllocations(loaded.module()), "");
    auto entry = reinterpret_cast<vst::EntryProc>(loaded.entryAddress());
    // Captures nothing, so it converts to the plain function pointer the entry point takes. It
    // answers the version query and returns 0 to every other opcode.
    vst::HostCallback host = [](vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*,
                                float) -> vst::IntPtr {
        return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
    };
    std::size_t seen = 0;
    vst::AEffect* effect = nullptr;
    {
        // The inner scope keeps the armed period down to the entry call. The count is read while
        // still armed, and the assertions and the close run after disarming.
        AllocationWatch counter;
        effect = entry(host);
        seen = counter.count();
    }
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    EXPECT_GT(seen, 0u);
}

// Runs the signal through the host in blocks of 512 and returns how many allocations happened
// meanwhile. The loudest left-channel magnitude goes to the caller, so that a silent run cannot
// pass for a good one.
template <typename Sample>
std::size_t allocationsWhileProcessing(TestHost& host, const Stereo<float>& signal,
                                       double& loudest) {
    constexpr std::size_t kBlock = 512;
    Stereo<Sample> input(signal.frames());
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < signal.frames(); ++i)
            input.channel(c)[i] = static_cast<Sample>(signal.channel(c)[i]);
    std::vector<Sample> outL(kBlock), outR(kBlock);
    Sample* out[2] = {outL.data(), outR.data()};
    loudest = 0.0;

    // Armed only once the input copy and the output vectors exist, since their own allocations
    // would count as well.
    AllocationWatch counter;
    // Only whole blocks are processed: of 441000 frames, 861 blocks cover 440832 and the last 168
    // are left out.
    for (std::size_t offset = 0; offset + kBlock <= input.frames(); offset += kBlock) {
        Sample* in[2] = {input.left.data() + offset, input.right.data() + offset};
        // Only the branch matching the sample type is compiled; the other would be handed buffers
        // of the wrong pointer type.
        if constexpr (std::is_same_v<Sample, float>)
            host.processReplacing(in, out, static_cast<vst::Int32>(kBlock));
        else
            host.processDoubleReplacing(in, out, static_cast<vst::Int32>(kBlock));
        for (std::size_t i = 0; i < kBlock; ++i)
            loudest = std::max(loudest, std::abs(static_cast<double>(outL[i])));
    }
    return counter.count();
}

TEST(RealTime, TenSecondsOfProcessingAllocateNothing) {
    TestHost host;
    ASSERT_NE(host.effect(), nullptr) << host.error();
    ASSERT_EQ(watchAllocations(host.module()), "");
    host.start(44100.0f, 512);
    ASSERT_GT(host.getParameter(kReverb), 0.5f); // the default program runs the reverb
    const Stereo<float> signal = onsetBursts(10 * 44100);
    double loudest = 0.0;
    EXPECT_EQ(allocationsWhileProcessing<float>(host, signal, loudest), 0u);
    EXPECT_GT(loudest, 0.01); // the run did produce sound
    // The same running host continues with double buffers. The call resets the loudest value to 0,
    // so the check after it cannot pass on the float run's level.
    EXPECT_EQ(allocationsWhileProcessing<double>(host, signal, loudest), 0u);
    EXPECT_GT(loudest, 0.01);
}

} // namespace
} // namespace tesvaro::test
