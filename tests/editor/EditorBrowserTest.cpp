// The program browser of the full panel, played with the mouse on the VST2
// effect's controller: the arrows step and wrap, a click on the name opens
// the list with the current program marked, a choice loads the program and
// tells the host, and a press outside or Escape closes the list and changes
// nothing.
// The VST2 panel has none of it.
#include "EditorHarness.h"

#include "format/FormatAdapter.h"
#include "gui/CPopupList.h"
#include "plugin/Programs.h"

#include <cstring>

namespace tesvaro::test {
namespace {

const HostMessage kUpdate{vst::audioMasterUpdateDisplay, 0, 0.0f};

std::string trimmedName(int program) {
    std::string name = factoryProgramName(program);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

// New meters fall from full scale by a tenth per redraw.
void settle(SpectralEditor& editor) {
    for (int i = 0; i < 15; ++i)
        editor.idle();
}

gui::CPoint centreOf(const gui::CRect& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The rectangle around every pixel that differs, for a failure message.
std::string differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                      int stride) {
    gui::CRect box;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) {
            const int x = int(i % std::size_t(stride)), y = int(i / std::size_t(stride));
            box = box.united({x, y, x + 1, y + 1});
        }
    return std::to_string(box.left) + "," + std::to_string(box.top) + " to " +
           std::to_string(box.right) + "," + std::to_string(box.bottom);
}

class BrowserTest : public EditorTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        full = std::make_unique<SpectralEditor>(plugin->editorController(), kFullEditor);
        full->setScale(GetParam());
        ASSERT_TRUE(full->open(gui::offscreenParent()));
        settle(*full);
        ASSERT_NE(full->getProgramList(), nullptr);
    }
    void TearDown() override { full.reset(); }

    std::vector<std::uint32_t> pixels() const {
        const gui::CFrame& f = *full->getFrame();
        return {f.getPixels(), f.getPixels() + f.getStride() * f.getViewSize().height()};
    }
    // A press and its release, as a window reports them to the frame.
    void clickAt(gui::CPoint at) {
        gui::CFrame& f = *full->getFrame();
        f.platformMouse({gui::PlatformMouse::Kind::Down, at.x, at.y, gui::kPlatformButtonLeft,
                         false, false, false, 0.0f});
        f.platformMouse({gui::PlatformMouse::Kind::Up, at.x, at.y, gui::kPlatformButtonLeft, false,
                         false, false, 0.0f});
        full->idle();
    }
    // What a newly opened full panel draws for the plug-in as it stands.
    std::vector<std::uint32_t> freshRendering() {
        SpectralEditor fresh(plugin->editorController(), kFullEditor);
        fresh.setScale(GetParam());
        EXPECT_TRUE(fresh.open(gui::offscreenParent()));
        settle(fresh);
        const gui::CFrame& f = *fresh.getFrame();
        return {f.getPixels(), f.getPixels() + f.getStride() * f.getViewSize().height()};
    }
    std::string readout() const { return full->getValueReadout()->getText(); }
    gui::CPopupList& list() const { return *full->getProgramList(); }

    std::unique_ptr<SpectralEditor> full;
};

// The arrows wrap around the ends of the list, as a host's program
// stepping does.
TEST_P(BrowserTest, TheArrowsStepThroughThePrograms) {
    struct Row {
        int from;
        bool next;
        int to;
    };
    const Row rows[] = {{0, true, 1},
                        {5, false, 4},
                        {0, false, kNumPrograms - 1},
                        {kNumPrograms - 1, true, 0},
                        {10, true, 11}};
    for (const Row& row : rows) {
        plugin->setProgram(row.from);
        full->idle();
        messages.clear();
        auto* arrow = row.next ? full->getNextProgramArrow() : full->getPreviousProgramArrow();
        clickAt(centreOf(arrow->getViewSize()));
        const std::string what = std::to_string(row.from) + (row.next ? " next" : " previous");
        EXPECT_EQ(plugin->getProgram(), row.to) << what;
        EXPECT_EQ(messages, std::vector<HostMessage>{kUpdate})
            << what << ": " << describe(messages);
        EXPECT_EQ(readout(), trimmedName(row.to)) << what;
        for (int p = 0; p < kNumParams; ++p)
            ASSERT_EQ(plugin->getParameter(p), factoryProgramValues(row.to)[p]) << what << " " << p;
    }
}

TEST_P(BrowserTest, AChoiceInTheListLoadsTheProgramAndTellsTheHost) {
    plugin->setProgram(8);
    settle(*full);
    EXPECT_EQ(readout(), "Drumloop mangler");
    const auto before = pixels();
    messages.clear();
    clickAt(centreOf(full->getProgramNameArea()->getViewSize()));
    ASSERT_TRUE(list().isOpen());
    EXPECT_EQ(list().getMarked(), 8) << "the current program is marked";
    EXPECT_EQ(list().getItemCount(), kNumPrograms);
    for (int i = 0; i < kNumPrograms; ++i)
        EXPECT_EQ(list().getItem(i), trimmedName(i)) << i;
    const auto open = pixels();
    int changed = 0;
    for (std::size_t i = 0; i < open.size(); ++i)
        changed += open[i] != before[i];
    EXPECT_GT(changed, 1000 * GetParam() * GetParam()) << "the list shows";
    EXPECT_TRUE(messages.empty()) << "opening is no change: " << describe(messages);

    // The host moves to another program while the list is open.
    plugin->setProgram(6);
    full->idle();
    EXPECT_EQ(list().getMarked(), 6);
    EXPECT_TRUE(list().isOpen());
    messages.clear();

    clickAt(centreOf(list().rowRect(3)));
    EXPECT_FALSE(list().isOpen());
    EXPECT_EQ(plugin->getProgram(), 3);
    EXPECT_EQ(messages, std::vector<HostMessage>{kUpdate}) << describe(messages);
    EXPECT_EQ(readout(), trimmedName(3));
    full->idle();
    const auto fresh = freshRendering();
    EXPECT_EQ(pixels(), fresh) << "the panel shows program 3 and no list: "
                               << differing(pixels(), fresh, 600 * GetParam());
}

TEST_P(BrowserTest, APressOutsideTheListClosesItWithoutAChange) {
    plugin->setProgram(4);
    settle(*full);
    const auto before = pixels();
    const float dryWet = plugin->getParameter(kDryWet);
    messages.clear();
    clickAt(centreOf(full->getProgramNameArea()->getViewSize()));
    ASSERT_TRUE(list().isOpen());
    // On the DRY/WET knob, which the press must not reach.
    clickAt({117 * GetParam(), 150 * GetParam()});
    EXPECT_FALSE(list().isOpen());
    EXPECT_EQ(plugin->getProgram(), 4);
    EXPECT_EQ(plugin->getParameter(kDryWet), dryWet);
    EXPECT_TRUE(messages.empty()) << describe(messages);
    // Off the knob, whose value the readout shows while the pointer is on it.
    full->getFrame()->platformMouse(
        {gui::PlatformMouse::Kind::Leave, 0, 0, 0, false, false, false, 0.0f});
    settle(*full);
    EXPECT_EQ(pixels(), before) << differing(pixels(), before, 600 * GetParam());
    // The next press is the knob's again.
    clickAt({117 * GetParam(), 150 * GetParam()});
    EXPECT_FALSE(messages.empty()) << "the knob hears a click once the list is closed";
}

// The keys a window delivers while the list is open: Escape closes it as a
// press outside does, and the arrow keys with Return choose as a click does.
TEST_P(BrowserTest, EscapeClosesTheListWithoutAChangeAndReturnChooses) {
    plugin->setProgram(4);
    settle(*full);
    const auto before = pixels();
    messages.clear();
    auto key = [this](gui::PlatformKey::Code code) {
        full->getFrame()->platformKey({code});
        full->idle();
    };
    clickAt(centreOf(full->getProgramNameArea()->getViewSize()));
    ASSERT_TRUE(list().isOpen());
    key(gui::PlatformKey::Code::Escape);
    EXPECT_FALSE(list().isOpen());
    EXPECT_EQ(plugin->getProgram(), 4);
    EXPECT_TRUE(messages.empty()) << describe(messages);
    settle(*full);
    EXPECT_EQ(pixels(), before) << differing(pixels(), before, 600 * GetParam());

    clickAt(centreOf(full->getProgramNameArea()->getViewSize()));
    ASSERT_TRUE(list().isOpen());
    for (auto code :
         {gui::PlatformKey::Code::Down, gui::PlatformKey::Code::Down, gui::PlatformKey::Code::Up,
          gui::PlatformKey::Code::Down, gui::PlatformKey::Code::Return})
        key(code);
    EXPECT_FALSE(list().isOpen());
    EXPECT_EQ(plugin->getProgram(), 6);
    EXPECT_EQ(messages, std::vector<HostMessage>{kUpdate}) << describe(messages);
    EXPECT_EQ(readout(), trimmedName(6));
    // Closed, the list takes no keys: Return again changes nothing.
    messages.clear();
    key(gui::PlatformKey::Code::Return);
    EXPECT_EQ(plugin->getProgram(), 6);
    EXPECT_TRUE(messages.empty()) << describe(messages);
}

// At 2x every piece is twice its 1x rectangle, and the list's rows take
// the 2x pointer where the 1x rows take the 1x one.
TEST_P(BrowserTest, TheBrowserScalesWithThePanel) {
    SpectralEditor single(plugin->editorController(), kFullEditor);
    ASSERT_TRUE(single.open(gui::offscreenParent()));
    const int s = GetParam();
    auto times = [s](const gui::CRect& r) {
        return gui::CRect(r.left * s, r.top * s, r.right * s, r.bottom * s);
    };
    EXPECT_EQ(full->getPreviousProgramArrow()->getViewSize(),
              times(single.getPreviousProgramArrow()->getViewSize()));
    EXPECT_EQ(full->getNextProgramArrow()->getViewSize(),
              times(single.getNextProgramArrow()->getViewSize()));
    EXPECT_EQ(full->getProgramNameArea()->getViewSize(),
              times(single.getProgramNameArea()->getViewSize()));
    EXPECT_EQ(list().getViewSize(), times(single.getProgramList()->getViewSize()));
    EXPECT_EQ(list().rowRect(20), times(single.getProgramList()->rowRect(20)));
    // The arrows draw in their own colour on the header, with no blend
    // between: each pixel of the rectangle is the arrow or the panel.
    const gui::CRect r = full->getNextProgramArrow()->getViewSize();
    gui::CBitmap* panel = full->getBackground();
    int lit = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const std::uint32_t p = full->getFrame()->getDrawContext().getPixel(x, y);
            const bool arrow = p == 0x96928Au; // the arrow colour
            ASSERT_TRUE(arrow || p == panel->getPixel(x, y)) << x << "," << y;
            lit += arrow;
        }
    EXPECT_GT(lit, 30 * s * s);
}

INSTANTIATE_TEST_SUITE_P(Scale, BrowserTest, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param) + "x"; });

// The VST2 panel stays the first release's: no browser, and clicks where
// the full panel has one change nothing and draw nothing.
TEST_F(EditorTest, TheVst2PanelHasNoBrowser) {
    open();
    settle(*editor);
    EXPECT_EQ(editor->getPreviousProgramArrow(), nullptr);
    EXPECT_EQ(editor->getNextProgramArrow(), nullptr);
    EXPECT_EQ(editor->getProgramNameArea(), nullptr);
    EXPECT_EQ(editor->getProgramList(), nullptr);
    SpectralEditor withBrowser(plugin->editorController(), kFullEditor);
    ASSERT_TRUE(withBrowser.open(gui::offscreenParent()));
    const gui::CFrame& f = frame();
    const std::size_t n = std::size_t(f.getStride() * f.getViewSize().height());
    plugin->setProgram(2);
    settle(*editor);
    const std::vector<std::uint32_t> before(f.getPixels(), f.getPixels() + n);
    messages.clear();
    for (const gui::CView* v :
         {static_cast<const gui::CView*>(withBrowser.getPreviousProgramArrow()),
          static_cast<const gui::CView*>(withBrowser.getNextProgramArrow()),
          static_cast<const gui::CView*>(withBrowser.getProgramNameArea())}) {
        const gui::CPoint at = centreOf(v->getViewSize());
        press(at.x, at.y);
        release(at.x, at.y);
        editor->idle();
    }
    EXPECT_EQ(plugin->getProgram(), 2);
    EXPECT_TRUE(messages.empty()) << describe(messages);
    const std::vector<std::uint32_t> after(f.getPixels(), f.getPixels() + n);
    EXPECT_EQ(after, before) << differing(after, before, f.getStride());
}

} // namespace
} // namespace tesvaro::test
