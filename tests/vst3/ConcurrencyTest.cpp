// The processor on an audio thread of its own, with parameter queues, while
// the host's other thread sets values and programs, reads and restores the
// state, or switches buses: no output goes bad, and the ThreadSanitizer build
// finds no race.
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace tesvaro::test {
namespace {

using namespace vst3;

TEST(Vst3ConcurrencyStress, AudioThreadBesideControllerCalls) {
    Vst3Module module;
    Vst3Instance instance(module);
    ASSERT_TRUE(instance.valid()) << module.error();
    instance.start(44100.0, 256);
    const std::vector<std::uint8_t> saved = instance.state();

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> badOutput{false};
    std::thread audio([&] {
        Stereo<float> input = onsetBursts(256);
        Stereo<float> output(256);
        float* ins[2] = {input.left.data(), input.right.data()};
        float* outs[2] = {output.left.data(), output.right.data()};
        // Built before the loop: the audio thread only reads them.
        HostParameterChanges moves;
        moves.add(kDryWet, 17, 0.4);
        moves.add(kFilterFreq, 100, 0.7);
        moves.add(kProgramParam, 200, programValue(3));
        HostParameterChanges none;
        while (!stop.load()) {
            const long n = blocks.load();
            instance.processBlock(ins, outs, 256, n % 3 == 0 ? &moves : &none);
            for (int c = 0; c < 2; ++c)
                for (float s : output.channel(c))
                    if (!std::isfinite(s))
                        badOutput.store(true);
            blocks.store(n + 1);
        }
    });

    // At least a few hundred blocks go by under the calls.
    for (int i = 0; i < 3000 || blocks.load() < 300; ++i) {
        const auto id = static_cast<ParamId>(i % kVst3ParameterCount);
        instance.controller->setParamNormalized(id, (i % 17) / 16.0);
        instance.controller->getParamNormalized(static_cast<ParamId>((i * 7) % kNumParams));
        if (i % 100 == 0) {
            MemoryStream stream(i % 200 == 0 ? saved : instance.state());
            instance.component->setState(&stream);
        }
        if (i % 150 == 0) {
            MemoryStream stream(saved);
            instance.controller->setComponentState(&stream);
        }
    }
    // Let the audio thread run past the last call.
    const long seen = blocks.load();
    while (blocks.load() < seen + 10)
        std::this_thread::yield();
    stop.store(true);
    audio.join();
    EXPECT_FALSE(badOutput.load());
    EXPECT_GE(blocks.load(), 300);
}

// Notes and a sidechain on the audio thread while the host's thread switches
// the sidechain and note buses and rearranges the sidechain, as a host does
// when a track is routed to it during playback.
TEST(Vst3ConcurrencyStress, BusesSwitchedWhileProcessing) {
    Vst3Module module;
    Vst3Instance instance(module);
    ASSERT_TRUE(instance.valid()) << module.error();
    instance.start(44100.0, 256);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> badOutput{false};
    std::thread audio([&] {
        Stereo<float> input = onsetBursts(256);
        Stereo<float> side = onsetBursts(512);
        Stereo<float> output(256);
        float* ins[2] = {input.left.data(), input.right.data()};
        float* outs[2] = {output.left.data(), output.right.data()};
        float* sides[2] = {side.left.data() + 100, side.right.data() + 100};
        AudioBusBuffers sideBus{};
        sideBus.channelBuffers32 = sides;
        HostEventList notes;
        for (int i = 0; i < 40; ++i)
            notes.note((i * 37) % 256, i % 16, 60 + i % 3, i % 2 == 0);
        HostParameterChanges keyed;
        keyed.add(paramIdOf(kTrigger), 0, 0.5);
        keyed.add(paramIdOf(kHold), 3, 1.0);
        HostParameterChanges none;
        instance.events = &notes;
        while (!stop.load()) {
            const long n = blocks.load();
            sideBus.numChannels = static_cast<std::int32_t>(n % 4);
            instance.sidechain = n % 5 ? &sideBus : nullptr;
            instance.processBlock(ins, outs, 256, n == 0 ? &keyed : &none);
            for (int c = 0; c < 2; ++c)
                for (float s : output.channel(c))
                    if (!std::isfinite(s))
                        badOutput.store(true);
            blocks.store(n + 1);
        }
        instance.events = nullptr;
        instance.sidechain = nullptr;
    });

    SpeakerArrangement mono[2] = {kStereo, vst3::kMono};
    SpeakerArrangement stereo[2] = {kStereo, kStereo};
    SpeakerArrangement out[1] = {kStereo};
    for (int i = 0; i < 3000 || blocks.load() < 300; ++i) {
        instance.component->activateBus(kAudio, kInput, 1, i % 2);
        instance.component->activateBus(kEvent, kInput, 0, i % 3 != 0);
        instance.processor->setBusArrangements(i % 4 < 2 ? mono : stereo, 2, out, 1);
        BusInfo bus{};
        instance.component->getBusInfo(kAudio, kInput, 1, &bus);
    }
    const long seen = blocks.load();
    while (blocks.load() < seen + 10)
        std::this_thread::yield();
    stop.store(true);
    audio.join();
    EXPECT_FALSE(badOutput.load());
    EXPECT_GE(blocks.load(), 300);
}

} // namespace
} // namespace tesvaro::test
