// Opening the editor with the n-th allocation failing, for every n up to a
// successful open: open returns false, the editor stays closed, nothing is
// leaked (the address sanitizer's leak check runs over this executable), and
// the next open works.
#include "AllocationCounter.h"
#include "editor/SpectralEditor.h"
#include "gui/CBitmap.h"
#include "gui/CFrame.h"
#include "vst/TesvaroEffect.h"

#include <gtest/gtest.h>

#include <new>

namespace tesvaro::test {
namespace {

vst::IntPtr VST_CALLBACK host(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*,
                              float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

TEST(EditorAllocationFailure, EveryFailingAllocationLeavesTheEditorClosed) {
    TesvaroEffect plugin(host);
    auto* editor = plugin.getSpectralEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(gui::CBitmap::liveCount(), 1);
    long failures = 0;
    for (long n = 0;; ++n) {
        bool opened = false;
        {
            AllocationLimit limit(n);
            opened = editor->open(gui::offscreenParent());
        }
        if (opened)
            break;
        ++failures;
        EXPECT_FALSE(editor->isOpen()) << "allocation " << n;
        EXPECT_EQ(editor->getFrame(), nullptr) << "allocation " << n;
        EXPECT_EQ(gui::CBitmap::liveCount(), 1) << "allocation " << n;
        editor->idle(); // harmless when closed
        ASSERT_LT(n, 100000) << "open never succeeded";
    }
    // Every bitmap, the frame and its buffers, and each control allocate.
    EXPECT_GT(failures, 40);
    editor->idle();
    EXPECT_NE(editor->getParamControl(kDryWet), nullptr);
    editor->close();
    EXPECT_EQ(gui::CBitmap::liveCount(), 1);
}

// The panel bitmap itself failing at construction: the editor exists,
// answers the panel's size, and opens once memory is back.
TEST(EditorAllocationFailure, PanelBitmapMissingAtConstruction) {
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 100000);
        TesvaroEffect* plugin = nullptr;
        bool last = false;
        {
            AllocationLimit limit(n);
            try {
                plugin = new TesvaroEffect(host);
            } catch (const std::bad_alloc&) {
            }
            last = !limit.reached(); // nothing failed this time
        }
        if (!plugin)
            continue; // the plug-in itself could not be made; the entry point copes
        auto* editor = plugin->getSpectralEditor();
        if (editor) {
            vst::ERect* r = nullptr;
            EXPECT_TRUE(plugin->getEditor()->getRect(&r));
            EXPECT_EQ(r->right, 600);
            EXPECT_EQ(r->bottom, 400);
            EXPECT_EQ(editor->getWidth(), 600);
            EXPECT_EQ(editor->getHeight(), 400);
            EXPECT_TRUE(editor->open(gui::offscreenParent()));
            editor->idle();
        } else {
            EXPECT_FALSE(plugin->isComplete());
        }
        delete plugin;
        EXPECT_EQ(gui::CBitmap::liveCount(), 0);
        if (last)
            break;
    }
}

} // namespace
} // namespace tesvaro::test
