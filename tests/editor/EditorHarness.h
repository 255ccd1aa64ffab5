// A plug-in with its editor opened offscreen, a host callback that records
// gesture and automation messages, and helpers that read the frame's pixels
// and send it mouse events as a window would.
#pragma once

#include "editor/CustomControls.h"
#include "editor/SpectralEditor.h"
#include "gui/CBitmap.h"
#include "gui/CFrame.h"
#include "vst/TesvaroEffect.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tesvaro::test {

struct HostMessage {
    vst::Int32 opcode;
    vst::Int32 index;
    float value;
    bool operator==(const HostMessage&) const = default;
};

inline std::string describe(const std::vector<HostMessage>& messages) {
    std::string s;
    for (const auto& m : messages) {
        const char* name = m.opcode == vst::audioMasterBeginEdit       ? "begin"
                           : m.opcode == vst::audioMasterEndEdit       ? "end"
                           : m.opcode == vst::audioMasterUpdateDisplay ? "update"
                                                                       : "automate";
        s += std::string(name) + "(" + std::to_string(m.index);
        if (m.opcode == vst::audioMasterAutomate)
            s += ", " + std::to_string(m.value);
        s += ") ";
    }
    return s;
}

inline vst::IntPtr VST_CALLBACK recordingHost(vst::AEffect* effect, vst::Int32 opcode,
                                              vst::Int32 index, vst::IntPtr, void*, float opt) {
    if (opcode == vst::audioMasterVersion)
        return 2400;
    if (effect && effect->user &&
        (opcode == vst::audioMasterBeginEdit || opcode == vst::audioMasterEndEdit ||
         opcode == vst::audioMasterAutomate || opcode == vst::audioMasterUpdateDisplay))
        static_cast<std::vector<HostMessage>*>(effect->user)->push_back({opcode, index, opt});
    return 0;
}

// A 0x00RRGGBB bitmap of one resource, released with the holder.
struct BitmapHolder {
    explicit BitmapHolder(int id) : bitmap(new gui::CBitmap(id)) {}
    ~BitmapHolder() { bitmap->forget(); }
    BitmapHolder(const BitmapHolder&) = delete;
    BitmapHolder& operator=(const BitmapHolder&) = delete;
    gui::CBitmap* operator->() const { return bitmap; }
    gui::CBitmap* bitmap;
};

class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plugin = std::make_unique<TesvaroEffect>(recordingHost);
        plugin->getAeffect()->user = &messages;
        editor = plugin->getSpectralEditor();
        ASSERT_NE(editor, nullptr);
    }

    void open() {
        ASSERT_TRUE(editor->open(gui::offscreenParent()));
        ASSERT_NE(editor->getFrame(), nullptr);
    }

    gui::CFrame& frame() { return *editor->getFrame(); }
    std::uint32_t pixel(int x, int y) { return frame().getDrawContext().getPixel(x, y); }

    void mouse(gui::PlatformMouse::Kind kind, int x, int y, int buttons, bool shift = false,
               float wheel = 0.0f) {
        gui::PlatformMouse m{kind, x, y, buttons, shift, false, false, wheel};
        frame().platformMouse(m);
    }
    void press(int x, int y, bool shift = false) {
        mouse(gui::PlatformMouse::Kind::Down, x, y, gui::kPlatformButtonLeft, shift);
    }
    void moveTo(int x, int y, bool shift = false) {
        mouse(gui::PlatformMouse::Kind::Move, x, y, gui::kPlatformButtonLeft, shift);
    }
    void release(int x, int y) {
        mouse(gui::PlatformMouse::Kind::Up, x, y, gui::kPlatformButtonLeft);
    }
    void wheel(int x, int y, float notches, bool shift = false) {
        mouse(gui::PlatformMouse::Kind::Wheel, x, y, 0, shift, notches);
    }

    // How many pixels of rect differ from image `image` of the strip drawn
    // over the panel, where strip pixels of `key` (if given) show the panel.
    int mismatches(const gui::CRect& rect, int bitmapId, int image, const std::uint32_t* key) {
        BitmapHolder strip(bitmapId);
        gui::CBitmap* panel = editor->getBackground();
        int bad = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) {
                const std::uint32_t s =
                    strip->getPixel(x - rect.left, y - rect.top + image * rect.height());
                const std::uint32_t expected = (key && s == *key) ? panel->getPixel(x, y) : s;
                bad += pixel(x, y) != expected;
            }
        return bad;
    }

    std::vector<HostMessage> messages;
    std::unique_ptr<TesvaroEffect> plugin;
    SpectralEditor* editor = nullptr;
};

} // namespace tesvaro::test
