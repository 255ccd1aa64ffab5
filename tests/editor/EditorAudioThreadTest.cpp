// What the host's audio thread reaches while the editor is open: processing
// and parameter changes allocate nothing, and changes wait for the UI thread.
#include "AllocationCounter.h"
#include "EditorHarness.h"

namespace tesvaro::test {
namespace {

TEST_F(EditorTest, AudioThreadCallsAllocateNothingWhileTheEditorIsOpen) {
    open();
    editor->idle();
    plugin->resume();
    std::vector<float> left(256, 0.25f), right(256, -0.25f), outL(256), outR(256);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    const float shown = editor->getParamControl(kDryWet)->getValue();
    std::size_t allocations = 0;
    {
        AllocationCounter counter;
        for (int block = 0; block < 8; ++block) {
            plugin->processReplacing(in, out, 256);
            for (int i = 0; i < kNumParams; ++i)
                plugin->setParameter(i, float(block) / 8.0f);
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    // Nothing was drawn or moved on this thread: the controls move at idle.
    EXPECT_FLOAT_EQ(editor->getParamControl(kDryWet)->getValue(), shown);
    editor->idle();
    EXPECT_FLOAT_EQ(editor->getParamControl(kDryWet)->getValue(), 7.0f / 8.0f);
}

} // namespace
} // namespace tesvaro::test
