// One loaded plug-in instance as the renderer drives it, whatever its format:
// a VST 2.4 library (VstHost) or a CLAP one (ClapHost). Parameters are
// addressed by index and set as normalised values, as VST2 does; failures to
// load throw RenderError with ExitCode::kPlugin.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesvaro {

// A short MIDI message at a frame of the next block.
struct MidiMessage {
    int frame;
    std::uint8_t bytes[3];
};

class PluginInstance {
  public:
    virtual ~PluginInstance() = default;

    virtual const std::string& path() const = 0;
    // "VST2" or "CLAP", for messages.
    virtual const char* formatName() const = 0;

    virtual int numParams() const = 0;
    virtual int numPrograms() const = 0;
    virtual int numInputs() const = 0;
    virtual int numOutputs() const = 0;
    // Channels of a sidechain input, 0 where there is none.
    virtual int sidechainChannels() const { return 0; }
    virtual bool canReplacing() const = 0;
    virtual bool receivesMidi() = 0;

    virtual std::string effectName() = 0;

    virtual void setSampleRate(double rate) = 0;
    virtual void setBlockSize(int frames) = 0;
    virtual int latency() const = 0;
    virtual void readLatency() = 0;
    virtual void startProcessing() = 0;
    virtual void stopProcessing() = 0;

    virtual std::string paramName(int index) = 0;
    virtual std::string paramLabel(int index) = 0;
    virtual std::string paramDisplay(int index) = 0;
    virtual float getParameter(int index) = 0;
    virtual void setParameter(int index, float value) = 0;

    virtual std::string programName(int index) = 0;
    virtual int currentProgram() = 0;
    virtual void setProgram(int index) = 0;

    // Notes for the next process call, at frames of its block.
    virtual void sendMidi(const std::vector<MidiMessage>& messages) = 0;
    // `sidechain` holds sidechainChannels() buffers, or is null.
    virtual void processReplacing(float** inputs, float** outputs, int frames,
                                  float** sidechain = nullptr) = 0;
};

// By the file's name: a .clap file is loaded as CLAP, anything else as VST2.
std::unique_ptr<PluginInstance> openPlugin(const std::string& path);
bool isClapPath(const std::string& path);

} // namespace tesvaro
