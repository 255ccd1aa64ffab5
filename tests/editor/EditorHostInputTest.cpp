// Editor opcodes as a careless host sends them: out of order, twice, with
// null pointers, or not at all before the plug-in goes.
#include "EditorHarness.h"

namespace tesvaro::test {
namespace {

class EditorHostInputTest : public EditorTest {
  protected:
    vst::IntPtr dispatch(vst::Int32 opcode, void* ptr = nullptr) {
        vst::AEffect* e = plugin->getAeffect();
        return e->dispatcher(e, opcode, 0, 0, ptr, 0.0f);
    }
};

TEST_F(EditorHostInputTest, OpcodesOutOfOrderAreHarmless) {
    EXPECT_TRUE(plugin->getAeffect()->flags & vst::effFlagsHasEditor);
    dispatch(vst::effEditIdle);
    dispatch(vst::effEditClose);
    EXPECT_EQ(dispatch(vst::effEditGetRect, nullptr), 0);
    EXPECT_EQ(dispatch(vst::effEditOpen, nullptr), 0);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(gui::CBitmap::liveCount(), 1);

    // Twice open: the second moves the editor, nothing is left behind.
    EXPECT_EQ(dispatch(vst::effEditOpen, gui::offscreenParent()), 1);
    EXPECT_EQ(dispatch(vst::effEditOpen, gui::offscreenParent()), 1);
    EXPECT_EQ(gui::CBitmap::liveCount(), 10);
    dispatch(vst::effEditIdle);
    // An open with a null window closes the old one and fails.
    EXPECT_EQ(dispatch(vst::effEditOpen, nullptr), 0);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(dispatch(vst::effEditOpen, gui::offscreenParent()), 1);
    dispatch(vst::effEditClose);
    dispatch(vst::effEditClose);
    dispatch(vst::effEditIdle);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(gui::CBitmap::liveCount(), 1);
    // Closed, host changes are dropped; the next open reads the parameters.
    plugin->setParameter(kDryWet, 0.7f);
    EXPECT_EQ(dispatch(vst::effEditOpen, gui::offscreenParent()), 1);
    EXPECT_FLOAT_EQ(editor->getParamControl(kDryWet)->getValue(), 0.7f);
}

// The host's effClose with the window still open: everything goes, the
// bitmaps too (leaks show under the address sanitizer).
TEST_F(EditorHostInputTest, PluginDestroyedWithTheWindowOpen) {
    open();
    editor->idle();
    vst::AEffect* e = plugin.release()->getAeffect();
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(gui::CBitmap::liveCount(), 0);
}

// A window the platform cannot open: the editor stays closed. Without an X
// server (or with a bogus id) the backend refuses; the null backend always.
TEST_F(EditorHostInputTest, WindowThePlatformRefusesLeavesTheEditorClosed) {
    static int bogus = 0;
    for (void* window : {static_cast<void*>(&bogus), reinterpret_cast<void*>(0x7fffffff)}) {
        if (editor->open(window)) {
            // A real X server may accept an id; then it must close cleanly.
            editor->close();
            continue;
        }
        EXPECT_FALSE(editor->isOpen());
        EXPECT_EQ(gui::CBitmap::liveCount(), 1);
    }
}

} // namespace
} // namespace tesvaro::test
