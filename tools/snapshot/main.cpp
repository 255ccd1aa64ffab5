// tesvaro-snapshot: draws the plug-in's editor panel without a display, for a
// program and parameter settings given as tesvaro-render takes them, and
// writes it as a PNG.
#include "PngWriter.h"

#include "DemoSynth.h"
#include "ParameterLookup.h"
#include "editor/SpectralEditor.h"
#include "gui/CFrame.h"
#include "vst/TesvaroEffect.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

using tesvaro::kNumParams;

vst::IntPtr VST_CALLBACK host(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*,
                              float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

constexpr const char* kUsage =
    "usage: tesvaro-snapshot [--program N|NAME] [--set NAME=VALUE]... "
    "[--set-normalized INDEX=V]... [--play SECONDS] -o FILE.png\n"
    "Draws the editor panel as a host would show it and writes it as a PNG.\n"
    "--play runs the first SECONDS of the built-in demo drum loop through the\n"
    "plug-in first, with 30 editor idle calls a second, so the meters, the\n"
    "readout and the onset lamp show it.\n";

struct Failure {
    int code;
    std::string message;
};

bool parseInt(const std::string& text, long& out) {
    const std::string t = tesvaro::trimmed(text);
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size() && !t.empty();
}

std::string parameterText(tesvaro::TesvaroEffect& plugin, int index,
                          void (tesvaro::TesvaroEffect::*getter)(vst::Int32, char*)) {
    char text[256] = {};
    (plugin.*getter)(index, text);
    return text;
}

int selectProgram(tesvaro::TesvaroEffect& plugin, const std::string& choice) {
    long number = 0;
    if (parseInt(choice, number)) {
        if (number < 0 || number >= tesvaro::kNumPrograms)
            throw Failure{5, "no program " + choice};
        return int(number);
    }
    std::vector<std::string> names;
    for (int i = 0; i < tesvaro::kNumPrograms; ++i) {
        char name[256] = {};
        plugin.getProgramNameIndexed(0, i, name);
        names.push_back(name);
    }
    if (auto found = tesvaro::findName(names, choice))
        return *found;
    throw Failure{5, "unknown program \"" + choice + "\""};
}

void applySetting(tesvaro::TesvaroEffect& plugin, const std::string& text, bool normalized) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw Failure{2, "expected " + std::string(normalized ? "INDEX=V" : "NAME=VALUE") +
                             ", got \"" + text + "\""};
    const std::string key = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    if (normalized) {
        long index = 0;
        if (!parseInt(key, index) || index < 0 || index >= kNumParams)
            throw Failure{5, "no parameter index " + key};
        char* end = nullptr;
        const float v = std::strtof(value.c_str(), &end);
        if (end == value.c_str() || *end != 0 || !(v >= 0.0f && v <= 1.0f))
            throw Failure{6, "normalised value must be 0 to 1, got \"" + value + "\""};
        plugin.setParameter(vst::Int32(index), v);
        return;
    }
    std::vector<std::string> names;
    for (int i = 0; i < kNumParams; ++i)
        names.push_back(parameterText(plugin, i, &tesvaro::TesvaroEffect::getParameterName));
    const auto index = tesvaro::findName(names, key);
    if (!index)
        throw Failure{5, "unknown parameter \"" + key + "\""};
    const int i = *index;
    const float saved = plugin.getParameter(i);
    auto probe = [&](float v) {
        plugin.setParameter(i, v);
        return parameterText(plugin, i, &tesvaro::TesvaroEffect::getParameterDisplay);
    };
    const std::string label = parameterText(plugin, i, &tesvaro::TesvaroEffect::getParameterLabel);
    float v = saved;
    try {
        v = tesvaro::displayToNormalized(probe, value, label, tesvaro::trimmed(names[size_t(i)]));
    } catch (const std::exception& e) {
        plugin.setParameter(i, saved);
        throw Failure{6, e.what()};
    }
    plugin.setParameter(i, v);
}

int run(int argc, char** argv) {
    std::string program;
    std::string output;
    double playSeconds = 0.0;
    std::vector<std::pair<std::string, bool>> settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                throw Failure{2, arg + " needs a value"};
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--program") {
            program = next();
        } else if (arg == "--set") {
            settings.emplace_back(next(), false);
        } else if (arg == "--set-normalized") {
            settings.emplace_back(next(), true);
        } else if (arg == "--play") {
            const std::string text = next();
            char* end = nullptr;
            playSeconds = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != 0 || !(playSeconds >= 0.0 && playSeconds <= 8.0))
                throw Failure{2, "--play takes 0 to 8 seconds, got \"" + text + "\""};
        } else if (arg == "-o" || arg == "--output") {
            output = next();
        } else {
            throw Failure{2, "unknown argument \"" + arg + "\""};
        }
    }
    if (output.empty())
        throw Failure{2, "no output file (-o FILE.png)"};

    auto plugin = std::make_unique<tesvaro::TesvaroEffect>(host);
    if (!program.empty())
        plugin->setProgram(selectProgram(*plugin, program));
    for (const auto& [text, normalized] : settings)
        applySetting(*plugin, text, normalized);

    auto* editor = plugin->getSpectralEditor();
    if (!editor || !editor->open(gui::offscreenParent()))
        throw Failure{1, "the editor could not be opened"};
    // New meters fall from full scale by a tenth per redraw; the readout
    // shows its text from the second redraw on.
    for (int i = 0; i < 12; ++i)
        editor->idle();
    if (playSeconds > 0.0) {
        const std::vector<float> loop = tesvaro::synthesizeDrumLoop();
        constexpr int kBlock = tesvaro::kDemoSampleRate / 30;
        std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        plugin->setSampleRate(float(tesvaro::kDemoSampleRate));
        plugin->resume();
        const std::size_t frames =
            std::min(loop.size() / 2, std::size_t(playSeconds * tesvaro::kDemoSampleRate));
        for (std::size_t start = 0; start + kBlock <= frames; start += kBlock) {
            for (int i = 0; i < kBlock; ++i) {
                inL[std::size_t(i)] = loop[(start + std::size_t(i)) * 2];
                inR[std::size_t(i)] = loop[(start + std::size_t(i)) * 2 + 1];
            }
            plugin->processReplacing(in, out, kBlock);
            editor->idle();
        }
        editor->idle(); // draws what the last call read
    }
    const gui::CFrame* frame = editor->getFrame();
    std::string error;
    const bool ok = tesvaro::writePng(output, frame->getPixels(), frame->getViewSize().width(),
                                      frame->getViewSize().height(), frame->getStride(), error);
    editor->close();
    if (!ok)
        throw Failure{8, error};
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        std::fprintf(stderr, "tesvaro-snapshot: %s\n", f.message.c_str());
        if (f.code == 2)
            std::fputs(kUsage, stderr);
        return f.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tesvaro-snapshot: %s\n", e.what());
        return 1;
    }
}
