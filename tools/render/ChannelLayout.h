// How a file's channels reach a plug-in's inputs, which of its outputs the
// output file holds, and how the tool says so when that is not plain stereo.
#pragma once

#include <string>
#include <vector>

namespace tesvaro {

// What a plug-in input receives: a file channel (0 or 1) or one of these.
constexpr int kAverageOfChannels = -1;
constexpr int kSilence = -2;

struct ChannelLayout {
    std::vector<int> inputSource; // one entry per plug-in input
    int outputChannels = 2;       // the plug-in's first one or two outputs
    // What each input receives and what the output holds, for a note on
    // standard error; empty for a plug-in with two inputs and two outputs.
    std::string note;
};

// A mono file feeds the first two inputs; a stereo file's channels go to
// inputs 1 and 2 (their average to a plug-in with one input); further inputs
// get silence. The output file has the first one or two outputs.
ChannelLayout channelLayout(int pluginInputs, int pluginOutputs, int fileChannels);

} // namespace tesvaro
