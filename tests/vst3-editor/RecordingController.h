// The editor's values and edits as the plug view tests see them (what a
// format wrapper does for the editor, minus the host), and what the same
// editor draws offscreen for those values. Shared by the X11 view tests and
// the Windows view host.
#pragma once

#include "editor/EditorController.h"
#include "editor/SpectralEditor.h"
#include "format/FormatAdapter.h"
#include "gui/CFrame.h"
#include "gui/PlatformWindow.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tesvaro::test {

constexpr int kWidth = 600;
constexpr int kHeight = 400;

struct Edit {
    enum Kind { Begin, Perform, End } kind;
    int index;
    float value;
};

inline std::string describe(const std::vector<Edit>& edits) {
    std::string text;
    for (const Edit& e : edits) {
        text += e.kind == Edit::Begin ? "begin(" : e.kind == Edit::End ? "end(" : "perform(";
        text += std::to_string(e.index);
        if (e.kind == Edit::Perform)
            text += ", " + std::to_string(e.value);
        text += ") ";
    }
    return text;
}

// What a format wrapper does for the editor, minus the host: values kept,
// edits recorded in order, quiet meters.
class RecordingController final : public tesvaro::EditorController {
  public:
    RecordingController() {
        for (int i = 0; i < kNumParams; ++i)
            values[i] = 0.25f + 0.02f * float(i);
        values[kAnalog] = 0.0f;
    }
    float getParameter(int index) const override {
        return index >= 0 && index < kNumParams ? values[index] : 0.0f;
    }
    bool takeHostChange(int&, float&) override { return false; }
    void beginEdit(int index) override { edits.push_back({Edit::Begin, index, 0.0f}); }
    void performEdit(int index, float value) override {
        edits.push_back({Edit::Perform, index, value});
        if (index >= 0 && index < kNumParams)
            values[index] = value;
        if (onPerform)
            onPerform();
    }
    void endEdit(int index) override { edits.push_back({Edit::End, index, 0.0f}); }
    float getLevel(int) const override { return 0.0f; }
    float getPeak(int) const override { return 1e-8f; }
    float getPeakDb(int) const override { return -154.0f; }
    bool takeOnsetFlag() override { return false; }
    void resetPeaks() override {}
    void getProgramName(char* text, std::size_t size) const override {
        if (text && size > 0)
            std::snprintf(text, size, "%s", programName.c_str());
    }
    std::uint32_t getProgramGeneration() const override { return 1; }
    int getProgramCount() const override { return 21; }
    int getProgram() const override { return 0; }
    void getProgramNameAt(int program, char* text, std::size_t size) const override {
        if (text && size > 0)
            std::snprintf(text, size, "Program %d", program);
    }
    void selectProgram(int program) override { chosenPrograms.push_back(program); }

    std::array<float, kNumParams> values{};
    std::vector<int> chosenPrograms;
    std::string programName = "Test program";
    std::vector<Edit> edits;
    std::function<void()> onPerform;
};

// What the same editor draws offscreen for the same parameter values.
inline std::vector<std::uint32_t>
offscreenRendering(const std::array<float, kNumParams>& values, int scale = 1,
                   const std::string& programName = "Test program") {
    RecordingController same;
    same.values = values;
    same.programName = programName;
    tesvaro::SpectralEditor offscreen(same, tesvaro::kFullEditor);
    offscreen.setScale(scale);
    std::vector<std::uint32_t> pixels;
    if (!offscreen.open(gui::offscreenParent()))
        return pixels;
    for (int i = 0; i < 30; ++i)
        offscreen.idle();
    const gui::CFrame* panel = offscreen.getFrame();
    const int width = kWidth * scale, height = kHeight * scale;
    if (panel && panel->getStride() == width)
        pixels.assign(panel->getPixels(), panel->getPixels() + width * height);
    offscreen.close();
    return pixels;
}

} // namespace tesvaro::test
