// tesvaro-snapshot: draws the plug-in's editor panel without a display, for a
// program and parameter settings given as tesvaro-render takes them, and
// writes it as a PNG.
#include "PngWriter.h"

#include "DemoSynth.h"
#include "ParameterLookup.h"
#include "editor/SpectralEditor.h"
#include "format/FormatAdapter.h"
#include "gui/CFrame.h"
#include "gui/CPopupList.h"
#include "plugin/Parameters.h"
#include "plugin/PluginCore.h"
#include "vst/TesvaroEffect.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using tesvaro::kNumParams;

// Stands in for a host. The version query gets 2400 and every other opcode gets 0, so the plug-in
// can be created and run with no real host behind it.
vst::IntPtr VST_CALLBACK host(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*,
                              float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Accepts only text that is a number from end to end once trimmed: " 12 " gives 12, while "12x"
// stops at the x and fails, as do empty text and a number too large for a long. `out` may already
// hold 12 when "12x" is refused, so read it only after a true result. Negative numbers pass, and
// callers check the range themselves.
bool parseInt(const std::string& text, long& out) {
    const std::string t = tesvaro::trimmed(text);
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size() && !t.empty();
}

// Shared by the usage text and the range check on --play. The usage prints it through int, so a
// fractional limit would show there without its fraction, and the error text for --play spells out
// the 8 itself.
constexpr double kMaxPlaySeconds = 8.0;

// Goes to standard output for --help and to standard error after a bad command line. The exit
// codes it lists are the ones the Failure throws below use, so a new code belongs here as well.
std::string usage() {
    return "usage: tesvaro-snapshot [--program N|NAME] [--set NAME=VALUE]... "
           "[--set-normalized INDEX=V]... [--play SECONDS] [--scale 1|2]\n"
           "                        [--panel vst2|full] [--browse] -o FILE.png\n"
           "       tesvaro-snapshot --help | --version\n"
           "Draws the editor panel as a host would show it and writes it as a PNG.\n"
           "  --program N|NAME        program by number (0 to " +
           std::to_string(tesvaro::kNumPrograms - 1) +
           ") or name\n"
           "  --set NAME=VALUE        parameter in the units its display shows, or a\n"
           "                          choice by name (Trigger=MIDI)\n"
           "  --set-normalized INDEX=V  parameter INDEX (0 to " +
           std::to_string(kNumParams - 1) +
           ") at V (0 to 1)\n"
           "  --play SECONDS          0 to " +
           std::to_string(int(kMaxPlaySeconds)) +
           ": runs the first SECONDS of the built-in\n"
           "                          demo drum loop through the plug-in first, with 30\n"
           "                          editor idle calls a second, so the meters, the\n"
           "                          readout and the onset lamp show it\n"
           "  --scale 1|2             2 draws the panel a high-density display gets,\n"
           "                          at 1200 x 800\n"
           "  --panel vst2|full       vst2 (the default): the VST2 panel; full: the panel\n"
           "                          VST3, LV2 and CLAP show, with every parameter\n"
           "  --browse                the full panel with its program list opened by a\n"
           "                          click on the program name\n"
           "  -o, --output FILE.png   the picture; PNG is the only format written\n"
           "Names match as in tesvaro-render: ignoring case and padding, with the\n"
           "closest names offered for a misspelt one. Exit codes: 0 success, 1\n"
           "unexpected failure, 2 bad command line, 5 unknown program or parameter, 6\n"
           "value outside the parameter's range, 8 output could not be written.\n";
}

// Thrown from any depth and caught in main, where `code` becomes the exit status and `message` the
// line on standard error. It doesn't derive from std::exception, so a handler for that type lets
// it pass through.
struct Failure {
    int code;
    std::string message;
};

// What the command line asks for, checked as far as it can be without the
// plug-in.
struct Options {
    // Empty leaves the plug-in on the program it starts with.
    std::string program;
    std::string output;
    double playSeconds = 0.0;
    int scale = 1;
    tesvaro::PanelSet panel = tesvaro::PanelSet::Vst2;
    bool browse = false;
    // Kept in command-line order with both kinds in one list, because run applies them one after
    // another and the last setting of a parameter wins.
    std::vector<std::pair<std::string, bool>> settings; // text, normalised
    bool help = false;
    bool version = false;
};

// The picture is a PNG, and its name says so.
void checkOutputName(const std::string& output) {
    if (output.empty())
        throw Failure{2, "no output file (-o FILE.png)"};
    // Tested before the extension, so that "-" gets an answer about standard output and not the
    // one about PNG.
    if (output == "-")
        throw Failure{2, "-o -: tesvaro-snapshot writes a file, not standard output; give a "
                         "name ending in .png"};
    // The extension runs from the last dot, so "a.b.PNG" gives ".PNG" and passes once lowered. A
    // file called just ".png" has no extension by this rule and is refused.
    std::string ext = std::filesystem::path(output).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext != ".png")
        throw Failure{2, "-o " + output +
                             ": tesvaro-snapshot writes PNG only; give a name ending "
                             "in .png"};
}

// Reads left to right and throws code 2 at the first bad argument. An option given twice keeps its
// later value, apart from the settings, which add up.
Options parseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves `i` on to the value, so the loop's own step then goes past it. The value is taken
        // as it stands, even with a leading dash: "--program --help" asks for a program called
        // "--help".
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                throw Failure{2, arg + " needs a value"};
            return argv[++i];
        };
        // Returns at once, so the output name isn't checked and --help works alone. A bad argument
        // standing before it is still reported first.
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            return options;
        } else if (arg == "--version") {
            options.version = true;
            return options;
        } else if (arg == "--program") {
            options.program = next();
        } else if (arg == "--set") {
            options.settings.emplace_back(next(), false);
        } else if (arg == "--set-normalized") {
            options.settings.emplace_back(next(), true);
        } else if (arg == "--play") {
            const std::string text = next();
            char* end = nullptr;
            options.playSeconds = std::strtod(text.c_str(), &end);
            // The range test is written as a negation so that "nan", which strtod accepts, fails
            // it: both comparisons are false for NaN. The other two tests refuse text with no
            // number and text with a tail, such as "2s".
            if (end == text.c_str() || *end != 0 ||
                !(options.playSeconds >= 0.0 && options.playSeconds <= kMaxPlaySeconds))
                throw Failure{2, "--play takes 0 to 8 seconds, got \"" + text + "\""};
        } else if (arg == "--scale") {
            const std::string text = next();
            if (text != "1" && text != "2")
                throw Failure{2, "--scale takes 1 or 2, got \"" + text + "\""};
            options.scale = text[0] - '0';
        } else if (arg == "--panel") {
            const std::string text = next();
            if (text != "vst2" && text != "full")
                throw Failure{2, "--panel takes vst2 or full, got \"" + text + "\""};
            options.panel = text == "full" ? tesvaro::PanelSet::Full : tesvaro::PanelSet::Vst2;
        } else if (arg == "--browse") {
            // Also picks the full panel, so --browse needs no --panel full beside it.
            options.browse = true;
            options.panel = tesvaro::PanelSet::Full;
        } else if (arg == "-o" || arg == "--output") {
            options.output = next();
        } else {
            throw Failure{2, "unknown argument \"" + arg + "\""};
        }
    }
    checkOutputName(options.output);
    return options;
}

// `choice` is a number or a name among `names`; unknown ones are answered
// with the closest names.
int findProgram(const std::vector<std::string>& names, const std::string& choice) {
    long number = 0;
    // A number takes precedence: "3" means program 3 even if a program had that name. The range is
    // checked while the value is still a long, before it is narrowed to int.
    if (parseInt(choice, number)) {
        if (number < 0 || number >= long(names.size()))
            throw Failure{5, "no program " + choice + ": the plug-in has " +
                                 std::to_string(names.size()) + " (0 to " +
                                 std::to_string(names.size() - 1) + ")"};
        return int(number);
    }
    if (auto found = tesvaro::findName(names, choice))
        return *found;
    throw Failure{5,
                  "unknown program \"" + choice + "\"" +
                      tesvaro::didYouMean(names, choice, " (see tesvaro-render --list-programs)")};
}

int findParameter(const std::vector<std::string>& names, const std::string& key) {
    if (auto found = tesvaro::findName(names, key))
        return *found;
    throw Failure{5, "unknown parameter \"" + key + "\"" +
                         tesvaro::didYouMean(names, key, " (see tesvaro-render --list-params)")};
}

int selectProgram(tesvaro::TesvaroEffect& plugin, const std::string& choice) {
    // Filled in program order, so a position in this list is the program number that findProgram
    // returns.
    std::vector<std::string> names;
    for (int i = 0; i < tesvaro::kNumPrograms; ++i) {
        char name[256] = {};
        plugin.getProgramNameIndexed(0, i, name);
        names.push_back(name);
    }
    return findProgram(names, choice);
}

void applySetting(tesvaro::TesvaroEffect& plugin, const std::string& text, bool normalized) {
    // Splits at the first equals sign: "Trigger=MIDI" gives "Trigger" and "MIDI", and a further
    // sign would stay in the value. An empty name is refused here, an empty value by the code that
    // reads it.
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw Failure{2, "expected " + std::string(normalized ? "INDEX=V" : "NAME=VALUE") +
                             ", got \"" + text + "\""};
    const std::string key = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    if (normalized) {
        long index = 0;
        if (!parseInt(key, index) || index < 0 || index >= kNumParams)
            throw Failure{5, "no parameter index " + key + ": the plug-in has " +
                                 std::to_string(kNumParams) + " (0 to " +
                                 std::to_string(kNumParams - 1) + ")"};
        char* end = nullptr;
        const float v = std::strtof(value.c_str(), &end);
        // Written as a negation so that NaN is refused along with values outside 0 to 1.
        if (end == value.c_str() || *end != 0 || !(v >= 0.0f && v <= 1.0f))
            throw Failure{6, "normalised value must be 0 to 1, got \"" + value + "\""};
        // Through the core: the rows after VST2's are set for the full panel.
        plugin.getCore().setParameter(int(index), v);
        return;
    }
    // Every row of the table, by the name a VST2 host shows or, failing
    // that, by its title: the full panel shows the rows after VST2's too.
    tesvaro::PluginCore& core = plugin.getCore();
    // Both lists follow the order of kParameters, so an index found in either one also picks the
    // row and the core's parameter.
    std::vector<std::string> names, titles;
    for (const tesvaro::ParameterInfo& row : tesvaro::kParameters) {
        names.push_back(row.hostName);
        titles.push_back(row.title);
    }
    std::optional<int> found = tesvaro::findName(names, key);
    if (!found)
        found = tesvaro::findName(titles, key);
    const int i = found ? *found : findParameter(names, key);
    const tesvaro::ParameterInfo& row = tesvaro::kParameters[i];
    // A choice is named ("MIDI") or numbered by its step ("2").
    const bool byName =
        row.kind == tesvaro::ParameterKind::Choice && !tesvaro::displayNumber(value);
    // Kept because the probe below writes trial values into the live parameter.
    const float saved = core.getParameter(i);
    // Gives the text that belongs to a normalised value. The display text is read from the core's
    // current state, so the value has to be set first.
    auto probe = [&](float v) -> std::string {
        core.setParameter(i, v);
        if (byName)
            return tesvaro::choiceName(i, tesvaro::choiceIndex(i, v));
        char text[64] = {};
        core.getParameterDisplay(i, text, sizeof text);
        return text;
    };
    float v = saved;
    try {
        v = tesvaro::displayToNormalized(probe, value, row.label, row.title);
    } catch (const std::exception& e) {
        // Puts back the value from before the trials, then reports the refusal as code 6.
        core.setParameter(i, saved);
        throw Failure{6, e.what()};
    }
    // Set once more, since the last value the probe tried need not be the result.
    core.setParameter(i, v);
}

// The order matters: the program comes first, with the settings on top of it, then the editor
// opens, the loop plays, the browser is clicked open and the finished frame is written.
int run(int argc, char** argv) {
    const Options options = parseArguments(argc, argv);
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("tesvaro-snapshot " TESVARO_VERSION);
        return 0;
    }
    const std::string& program = options.program;
    const std::string& output = options.output;
    const double playSeconds = options.playSeconds;
    const auto& settings = options.settings;
    const int scale = options.scale;

    auto plugin = std::make_unique<tesvaro::TesvaroEffect>(host);
    if (!program.empty())
        plugin->setProgram(selectProgram(*plugin, program));
    for (const auto& [text, normalized] : settings)
        applySetting(*plugin, text, normalized);

    // The full panel over the same plug-in, as the other formats create it.
    std::unique_ptr<tesvaro::SpectralEditor> fullPanel;
    // Doesn't own the editor: it points at the plug-in's own one or at the one held by fullPanel.
    // That one is declared after the plug-in whose controller it uses, and so is destroyed before
    // it.
    tesvaro::SpectralEditor* editor = plugin->getSpectralEditor();
    if (options.panel == tesvaro::PanelSet::Full) {
        fullPanel = std::make_unique<tesvaro::SpectralEditor>(plugin->editorController(),
                                                              tesvaro::kFullEditor);
        editor = fullPanel.get();
    }
    if (editor)
        editor->setScale(scale);
    if (!editor || !editor->open(gui::offscreenParent()))
        throw Failure{1, "the editor could not be opened"};
    // New meters fall from full scale by a tenth per redraw; the readout
    // shows its text from the second redraw on.
    for (int i = 0; i < 12; ++i)
        editor->idle();
    if (playSeconds > 0.0) {
        const std::vector<float> loop = tesvaro::synthesizeDrumLoop();
        // One block lasts a thirtieth of a second, so one idle call per block gives the 30 a
        // second the usage promises. A rate of 48000, for example, would make it 1600 frames.
        constexpr int kBlock = tesvaro::kDemoSampleRate / 30;
        std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        plugin->setSampleRate(float(tesvaro::kDemoSampleRate));
        plugin->resume();
        // The loop holds left and right samples in turn, hence half its size in frames. A loop
        // shorter than the requested time ends the run early.
        const std::size_t frames =
            std::min(loop.size() / 2, std::size_t(playSeconds * tesvaro::kDemoSampleRate));
        // Runs whole blocks only and drops a remainder, so a time below one block plays nothing.
        for (std::size_t start = 0; start + kBlock <= frames; start += kBlock) {
            for (int i = 0; i < kBlock; ++i) {
                // Frame n has its left sample at 2n and its right one at 2n + 1.
                inL[std::size_t(i)] = loop[(start + std::size_t(i)) * 2];
                inR[std::size_t(i)] = loop[(start + std::size_t(i)) * 2 + 1];
            }
            plugin->processReplacing(in, out, kBlock);
            editor->idle();
        }
        editor->idle(); // draws what the last call read
    }
    if (options.browse) {
        const gui::CClickArea* name = editor->getProgramNameArea();
        if (!name)
            throw Failure{1, "the panel has no program browser"};
        const gui::CRect& r = name->getViewSize();
        // Aims at the middle of the name's area: edges at 100 and 180 give 140.
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        // Press and release at the same point make up one click.
        for (auto kind : {gui::PlatformMouse::Kind::Down, gui::PlatformMouse::Kind::Up})
            editor->getFrame()->platformMouse(
                {kind, x, y, gui::kPlatformButtonLeft, false, false, false, 0.0f});
        editor->idle();
    }
    const gui::CFrame* frame = editor->getFrame();
    std::string error;
    // The pixels and the sizes all come from the editor's frame, so the file is written before the
    // editor closes. The result is tested after that, which closes the editor on failure too.
    const bool ok = tesvaro::writePng(output, frame->getPixels(), frame->getViewSize().width(),
                                      frame->getViewSize().height(), frame->getStride(), error);
    editor->close();
    if (!ok)
        throw Failure{8, error};
    return 0;
}

} // namespace

// Turns each outcome into an exit status. Standard exceptions, from the plug-in or the library,
// end as code 1.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        std::fprintf(stderr, "tesvaro-snapshot: %s\n", f.message.c_str());
        // Only a bad command line brings up the usage text. Other failures print their message
        // alone.
        if (f.code == 2)
            std::fputs(usage().c_str(), stderr);
        return f.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tesvaro-snapshot: %s\n", e.what());
        return 1;
    }
}
