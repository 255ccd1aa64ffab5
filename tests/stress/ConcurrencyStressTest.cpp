// Audio on one thread while others automate every parameter, change the
// sample rate, select programs and read the meters, as a busy host does.
// Meant to run under ThreadSanitizer as well as in the normal build.
#include "vst/TesvaroEffect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tesvaro::test {
namespace {

vst::IntPtr VST_CALLBACK host(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*,
                              float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

TEST(ConcurrencyStress, AudioStaysFiniteWhileEverythingElseChanges) {
    auto* plugin = new TesvaroEffect(host);
    vst::AEffect* effect = plugin->getAeffect();
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);

    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::atomic<long> blocks{0};

    std::thread audio([&] {
        constexpr int kBlock = 256;
        std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        std::minstd_rand gen(1);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        long n = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            for (int i = 0; i < kBlock; ++i) {
                // A hit every 8192 frames keeps the onset path and voices busy.
                const long frame = n * kBlock + i;
                const float env = std::exp(-float(frame % 8192) / 600.0f);
                inL[i] = env * noise(gen);
                inR[i] = env * noise(gen);
            }
            effect->processReplacing(effect, in, out, kBlock);
            for (int i = 0; i < kBlock; ++i)
                if (!std::isfinite(outL[i]) || !std::isfinite(outR[i]))
                    finite = false;
            ++n;
            blocks.store(n, std::memory_order_relaxed);
        }
    });

    std::thread automation([&] {
        std::minstd_rand gen(2);
        std::uniform_int_distribution<int> index(0, kNumParams - 1);
        std::uniform_real_distribution<float> value(-0.2f, 1.2f);
        while (!stop.load(std::memory_order_relaxed))
            effect->setParameter(effect, index(gen), value(gen));
    });

    std::thread rates([&] {
        const float list[] = {22050.0f, 44100.0f, 48000.0f};
        int i = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, list[i++ % 3]);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });

    std::thread programs([&] {
        int p = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            effect->dispatcher(effect, vst::effSetProgram, 0, p++ % kNumPrograms, nullptr, 0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });

    std::thread meters([&] {
        float sink = 0.0f;
        while (!stop.load(std::memory_order_relaxed)) {
            sink +=
                plugin->editorController().getLevel(0) + plugin->editorController().getLevel(1) +
                plugin->editorController().getPeakDb(0) + plugin->editorController().getPeakDb(1) +
                (plugin->editorController().takeOnsetFlag() ? 1.0f : 0.0f);
            if (plugin->editorController().getPeak(0) > 10.0f)
                plugin->editorController().resetPeaks();
            float p = effect->getParameter(effect, kDryWet);
            sink += p;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        volatile float keep = sink; // the reads must not be optimised away
        (void)keep;
    });

    std::this_thread::sleep_for(std::chrono::seconds(3));
    stop = true;
    for (std::thread* t : {&audio, &automation, &rates, &programs, &meters})
        t->join();

    EXPECT_TRUE(finite.load());
    EXPECT_GT(blocks.load(), 100); // audio really ran alongside
    effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

// A user-interface thread and a worker both talk to the plug-in while audio
// runs: one renames the program and sets the block size while the other reads
// the names back. Every name read must be one that was written whole.
TEST(ConcurrencyStress, TwoHostThreadsShareProgramNames) {
    auto* plugin = new TesvaroEffect(host);
    vst::AEffect* effect = plugin->getAeffect();
    auto dispatch = [effect](vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr) {
        return effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
    };
    const std::string names[] = {std::string(23, 'a'), std::string(23, 'b'), std::string(23, 'c')};
    dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>(names[0].c_str()));
    dispatch(vst::effMainsChanged, 0, 1, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<long> torn{0};
    std::atomic<long> reads{0};
    auto wholeName = [&](const char* text) {
        const std::string got(text);
        for (const std::string& name : names)
            if (got == name)
                return true;
        return false;
    };

    std::thread audio([&] {
        std::vector<float> inL(128, 0.1f), inR(128, -0.1f), outL(128), outR(128);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        while (!stop.load(std::memory_order_relaxed))
            effect->processReplacing(effect, in, out, 128);
    });
    auto writer = [&](int first) {
        for (int i = first; !stop.load(std::memory_order_relaxed); ++i) {
            dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>(names[i % 3].c_str()));
            dispatch(vst::effSetBlockSize, 0, 64 + i % 512, nullptr);
        }
    };
    std::thread gui(writer, 0);
    std::thread worker([&] {
        char text[64];
        while (!stop.load(std::memory_order_relaxed)) {
            dispatch(vst::effGetProgramName, 0, 0, text);
            if (!wholeName(text))
                ++torn;
            dispatch(vst::effGetProgramNameIndexed, 0, 0, text);
            if (!wholeName(text))
                ++torn;
            dispatch(vst::effSetBlockSize, 0, 1024, nullptr);
            reads.fetch_add(2, std::memory_order_relaxed);
        }
    });
    std::thread second(writer, 1);

    std::this_thread::sleep_for(std::chrono::seconds(1));
    stop = true;
    for (std::thread* t : {&audio, &gui, &worker, &second})
        t->join();

    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_GT(reads.load(), 1000);
    dispatch(vst::effMainsChanged, 0, 0, nullptr);
    dispatch(vst::effClose, 0, 0, nullptr);
}

} // namespace
} // namespace tesvaro::test
