/*
 * Decides which file channel feeds each plug-in input and how many channels the output has, and
 * words a note about it. channelLayout() fills in the routing and then builds the note from
 * helpers that return clauses without a final stop, so that they can be joined with semicolons.
 * The helpers only describe the routing, so a change to the rule in channelLayout() needs the same
 * change in their wording.
 */
#include "ChannelLayout.h"

#include <algorithm>

namespace tesvaro {
namespace {

std::string counted(int n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// "inputs 3 to 6", "input 3"
std::string range(const char* what, int first, int last) {
    return first == last
               ? std::string(what) + " " + std::to_string(first)
               : std::string(what) + "s " + std::to_string(first) + " to " + std::to_string(last);
}

std::string inputsPart(int inputs, int fileChannels) {
    const bool stereo = fileChannels == 2;
    std::string text;
    if (inputs == 0)
        return "it takes no audio input, so the file only sets how long the output is";
    if (inputs == 1)
        text = stereo ? "a stereo file reaches input 1 as the average of its two channels"
                      : "a mono file goes to input 1";
    else
        text = stereo ? "a stereo file's left channel goes to input 1 and its right channel to "
                        "input 2"
                      : "a mono file goes to inputs 1 and 2";
    if (inputs == 2)
        text += stereo ? " (on a plug-in whose input 2 is a sidechain, such as a compressor's key "
                         "input, the right channel is the key)"
                       : " (a sidechain there hears the same signal)";
    // Three inputs read ", and input 3 gets silence", six read ", and inputs 3 to 6 get silence".
    if (inputs > 2)
        text +=
            ", and " + range("input", 3, inputs) + " get" + (inputs == 3 ? "s" : "") + " silence";
    return text;
}

std::string outputsPart(int outputs) {
    if (outputs == 1)
        return "the output is mono: the plug-in's one output";
    std::string text = "the output is stereo: outputs 1 and 2";
    if (outputs > 2)
        text += "; " + range("output", 3, outputs) + " " + (outputs == 3 ? "is" : "are") +
                " not written";
    return text;
}

} // namespace

ChannelLayout channelLayout(int pluginInputs, int pluginOutputs, int fileChannels) {
    ChannelLayout layout;
    // A negative count is treated as no inputs, which leaves inputSource empty.
    const int inputs = std::max(pluginInputs, 0);
    for (int c = 0; c < inputs; ++c) {
        int source = kSilence;
        // A mono file sends channel 0 to both of the first two inputs; from the third input on,
        // the source stays kSilence.
        if (c < 2)
            source = fileChannels == 1 ? 0 : inputs == 1 ? kAverageOfChannels : c;
        layout.inputSource.push_back(source);
    }
    layout.outputChannels = std::clamp(pluginOutputs, 1, 2);
    if (inputs != 2 || pluginOutputs != 2)
        layout.note = "the plug-in has " + counted(inputs, "input") + " and " +
                      counted(pluginOutputs, "output") + ": " + inputsPart(inputs, fileChannels) +
                      "; " + outputsPart(pluginOutputs);
    return layout;
}

} // namespace tesvaro
