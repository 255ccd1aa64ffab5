// The editor's UI thread (idle, drawing, mouse gestures, open and close)
// while the host's audio thread processes and automates every parameter.
// Meant for ThreadSanitizer: any shared write without an atomic shows there.
#include "editor/SpectralEditor.h"
#include "gui/CFrame.h"
#include "vst/TesvaroEffect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace tesvaro::test {
namespace {

vst::IntPtr VST_CALLBACK host(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*,
                              float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Presses at the centre of the control, moves dy pixels vertically and releases there. A null
// control is skipped, and dy = 0 gives a click without movement.
void drag(gui::CFrame& frame, gui::CControl* control, int dy) {
    if (!control)
        return;
    const gui::CRect r = control->getViewSize();
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    using Kind = gui::PlatformMouse::Kind;
    frame.platformMouse({Kind::Down, x, y, gui::kPlatformButtonLeft, false, false, false, 0});
    frame.platformMouse({Kind::Move, x, y + dy, gui::kPlatformButtonLeft, false, false, false, 0});
    // The release carries no button flag, and it must follow the press so that no gesture is left
    // open for the next control.
    frame.platformMouse({Kind::Up, x, y + dy, 0, false, false, false, 0});
}

TEST(ConcurrencyStress, EditorDrawsWhileTheAudioThreadAutomates) {
    auto* plugin = new TesvaroEffect(host);
    auto* editor = plugin->getSpectralEditor();
    // A failed ASSERT returns from the test at once. These checks come before the audio thread
    // starts, because destroying a thread that is still joinable ends the process.
    ASSERT_NE(editor, nullptr);
    vst::AEffect* effect = plugin->getAeffect();
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    ASSERT_EQ(effect->dispatcher(effect, vst::effEditOpen, 0, 0, gui::offscreenParent(), 0.0f), 1);

    std::atomic<bool> stop{false};
    std::atomic<long> automations{0};
    std::thread audio([&] {
        constexpr int kBlock = 128;
        std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        std::minstd_rand gen(3);
        std::uniform_int_distribution<int> index(0, kNumParams - 1);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        long n = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            // Writes 0.8 for 64 frames out of every 4096, which is the first half of every 32nd
            // block, and silence otherwise.
            for (int i = 0; i < kBlock; ++i)
                inL[i] = inR[i] = ((n * kBlock + i) % 4096 < 64) ? 0.8f : 0.0f;
            effect->processReplacing(effect, in, out, kBlock);
            // Automation comes from the audio thread itself, between blocks, while the main thread
            // plays the part of the UI.
            for (int k = 0; k < 4; ++k)
                effect->setParameter(effect, index(gen), value(gen));
            automations.fetch_add(4, std::memory_order_relaxed);
            ++n;
        }
    });

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int idles = 0;
    // Runs for at least 1.5 seconds and at least 200 rounds, so a slow sanitizer build still gets
    // through four close and reopen cycles.
    while (std::chrono::steady_clock::now() < until || idles < 200) {
        effect->dispatcher(effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
        // The frame is fetched again each round because the editor is closed and reopened below.
        // Drags step through the parameters with offsets from -3 to 3; round 3 has offset 0.
        if (gui::CFrame* frame = editor->getFrame())
            drag(*frame, editor->getParamControl(idles % kNumParams), (idles % 7) - 3);
        // Each close is followed by an open in the same round, so the editor is open when the loop
        // ends, as the final check needs.
        if (++idles % 50 == 0) {
            effect->dispatcher(effect, vst::effEditClose, 0, 0, nullptr, 0.0f);
            effect->dispatcher(effect, vst::effEditOpen, 0, 0, gui::offscreenParent(), 0.0f);
        }
    }
    stop = true;
    // Joined before the last check, or a random automation could overwrite the value set there.
    audio.join();
    EXPECT_GT(automations.load(), 1000);

    // Quiet now: the last value set from the other thread is what shows.
    std::thread last([&] { effect->setParameter(effect, kDryWet, 0.375f); });
    last.join();
    // The join has made the new value visible to this thread, and one idle call must be enough to
    // bring it to the control.
    effect->dispatcher(effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_FLOAT_EQ(editor->getParamControl(kDryWet)->getValue(), 0.375f);
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

} // namespace
} // namespace tesvaro::test
