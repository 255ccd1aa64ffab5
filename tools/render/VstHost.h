// A minimal offline VST 2.4 host: loads one plug-in instance from a shared
// library through its entry point and wraps the dispatcher calls the renderer
// needs. Failures to load throw RenderError with ExitCode::kPlugin.
#pragma once

#include "PluginInstance.h"
#include "vst/AEffect.h"

#include <string>
#include <vector>

namespace tesvaro {

class VstHost final : public PluginInstance {
  public:
    // Loads the library, calls its entry point and checks the effect record.
    explicit VstHost(const std::string& pluginPath);
    // Switches processing off if it is on, closes the effect, unloads.
    ~VstHost() override;
    VstHost(const VstHost&) = delete;
    VstHost& operator=(const VstHost&) = delete;

    const std::string& path() const override { return pluginPath; }

    int numParams() const override { return effect->numParams; }
    int numPrograms() const override { return effect->numPrograms; }
    int numInputs() const override { return effect->numInputs; }
    int numOutputs() const override { return effect->numOutputs; }
    int flags() const { return effect->flags; }
    int uniqueId() const { return effect->uniqueID; }
    int initialDelay() const { return effect->initialDelay; }
    bool canReplacing() const override { return (effect->flags & vst::effFlagsCanReplacing) != 0; }

    std::string effectName() override;
    std::string vendorString();

    void setSampleRate(double rate) override;
    void setBlockSize(int frames) override;
    double sampleRate() const { return rate; }
    int blockSize() const { return maxBlock; }

    // The latency as last read: after resume, whenever the plug-in calls
    // audioMasterIOChanged, and whenever readLatency() asks.
    int latency() const override { return reportedLatency; }
    void readLatency() override { reportedLatency = effect->initialDelay; }

    // effMainsChanged and effStartProcess / effStopProcess together.
    void startProcessing() override;
    void stopProcessing() override;

    std::string paramName(int index) override;
    std::string paramLabel(int index) override;
    std::string paramDisplay(int index) override;
    float getParameter(int index) override;
    void setParameter(int index, float value) override;

    // The name of program `index`, without switching to it when the
    // plug-in answers effGetProgramNameIndexed.
    std::string programName(int index) override;
    int currentProgram() override;
    void setProgram(int index) override;

    const char* formatName() const override { return "VST2"; }
    void processReplacing(float** inputs, float** outputs, int frames,
                          float** sidechain = nullptr) override;
    // Short MIDI messages for the next processReplacing call, at frames of
    // its block, through effProcessEvents.
    void sendMidi(const std::vector<MidiMessage>& messages) override;
    bool receivesMidi() override;

    // What the host callback answers; public so the callback can reach it.
    vst::IntPtr answerHost(vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr,
                           float opt);

  private:
    vst::IntPtr dispatch(vst::Int32 opcode, vst::Int32 index = 0, vst::IntPtr value = 0,
                         void* ptr = nullptr, float opt = 0.0f);
    std::string dispatchString(vst::Int32 opcode, vst::Int32 index = 0);

    std::string pluginPath;
    std::vector<vst::VstMidiEvent> midiEvents;
    std::vector<vst::VstEvent*> eventBlock; // a VstEvents header and its pointers
    void* library = nullptr;
    vst::AEffect* effect = nullptr;
    double rate = 44100.0;
    int maxBlock = 512;
    int reportedLatency = 0;
    bool opened = false;
    bool processing = false;
};

} // namespace tesvaro
