// A minimal offline CLAP host: loads one plug-in from a .clap library through
// clap_entry and its plug-in factory, and drives it as the renderer drives a
// VST2 one. Parameters are normalised over each one's range as VST2 hosts see
// them; programs are the presets the library lists inside itself; notes go
// in as CLAP note events and a non-main stereo input takes the sidechain.
#pragma once

#include "PluginInstance.h"
#include "clap/ClapAbi.h"

#include <atomic>
#include <string>
#include <vector>

namespace tesvaro {

class ClapHost final : public PluginInstance {
  public:
    explicit ClapHost(const std::string& path);
    ~ClapHost() override;
    ClapHost(const ClapHost&) = delete;
    ClapHost& operator=(const ClapHost&) = delete;

    const std::string& path() const override { return pluginPath; }
    const char* formatName() const override { return "CLAP"; }
    int numParams() const override { return static_cast<int>(infos.size()); }
    int numPrograms() const override { return static_cast<int>(presetNames.size()); }
    int numInputs() const override { return mainIn; }
    int numOutputs() const override { return mainOut; }
    int sidechainChannels() const override { return sideIn; }
    bool canReplacing() const override { return true; }
    bool receivesMidi() override { return takesNotes; }
    std::string effectName() override;

    void setSampleRate(double newRate) override { rate = newRate; }
    void setBlockSize(int frames) override { maxBlock = frames; }
    int latency() const override { return reportedLatency; }
    void readLatency() override;
    void startProcessing() override;
    void stopProcessing() override;

    std::string paramName(int index) override;
    std::string paramLabel(int) override { return ""; } // CLAP puts units in the text
    std::string paramDisplay(int index) override;
    float getParameter(int index) override;
    void setParameter(int index, float value) override;

    std::string programName(int index) override;
    int currentProgram() override { return program; }
    void setProgram(int index) override;

    void sendMidi(const std::vector<MidiMessage>& messages) override;
    void processReplacing(float** inputs, float** outputs, int frames,
                          float** sidechain = nullptr) override;

    // What the host record answers; public for its callbacks.
    std::atomic<bool> callbackRequested{false};
    std::atomic<bool> latencyChanged{false};

  private:
    void runCallbacks();
    double plainValue(int index, double normalised) const;
    double normalisedValue(int index, double plain) const;

    std::string pluginPath;
    void* library = nullptr;
    const clap::PluginEntry* entry = nullptr;
    clap::Host hostRecord{};
    const clap::Plugin* plugin = nullptr;
    const clap::PluginParams* params = nullptr;
    const clap::PluginLatency* latencyExtension = nullptr;
    const clap::PluginPresetLoad* presets = nullptr;
    std::vector<clap::ParamInfo> infos;
    std::vector<std::string> presetNames;
    std::vector<std::string> presetKeys;
    int program = 0;
    int mainIn = 0;
    int mainOut = 0;
    int sideIn = 0;
    std::uint32_t inputPorts = 0;
    std::uint32_t mainInPort = 0;
    std::uint32_t sideInPort = 0;
    bool takesNotes = false;
    double rate = 44100.0;
    int maxBlock = 512;
    int reportedLatency = 0;
    bool active = false;
    bool processing = false;
    std::vector<clap::NoteEvent> notes; // for the next block
    std::vector<float> silence;         // for input ports given nothing
};

} // namespace tesvaro
