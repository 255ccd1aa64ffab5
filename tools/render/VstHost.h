// A minimal offline VST 2.4 host: loads one plug-in instance from a shared
// library through its entry point and wraps the dispatcher calls the renderer
// needs. Failures to load throw RenderError with ExitCode::kPlugin.
#pragma once

#include "vst/AEffect.h"

#include <string>
#include <vector>

namespace tesvaro {

class VstHost {
  public:
    // Loads the library, calls its entry point and checks the effect record.
    explicit VstHost(const std::string& pluginPath);
    // Switches processing off if it is on, closes the effect, unloads.
    ~VstHost();
    VstHost(const VstHost&) = delete;
    VstHost& operator=(const VstHost&) = delete;

    const std::string& path() const { return pluginPath; }

    int numParams() const { return effect->numParams; }
    int numPrograms() const { return effect->numPrograms; }
    int numInputs() const { return effect->numInputs; }
    int numOutputs() const { return effect->numOutputs; }
    int flags() const { return effect->flags; }
    int uniqueId() const { return effect->uniqueID; }
    int initialDelay() const { return effect->initialDelay; }
    bool canReplacing() const { return (effect->flags & vst::effFlagsCanReplacing) != 0; }

    std::string effectName();
    std::string vendorString();

    void setSampleRate(double rate);
    void setBlockSize(int frames);
    double sampleRate() const { return rate; }
    int blockSize() const { return maxBlock; }

    // The latency as last read: after resume, whenever the plug-in calls
    // audioMasterIOChanged, and whenever readLatency() asks.
    int latency() const { return reportedLatency; }
    void readLatency() { reportedLatency = effect->initialDelay; }

    // effMainsChanged and effStartProcess / effStopProcess together.
    void startProcessing();
    void stopProcessing();

    std::string paramName(int index);
    std::string paramLabel(int index);
    std::string paramDisplay(int index);
    float getParameter(int index);
    void setParameter(int index, float value);

    // The name of program `index`, without switching to it when the
    // plug-in answers effGetProgramNameIndexed.
    std::string programName(int index);
    int currentProgram();
    void setProgram(int index);

    void processReplacing(float** inputs, float** outputs, int frames);
    // Short MIDI messages for the next processReplacing call, at frames of
    // its block, through effProcessEvents.
    void sendMidi(const std::vector<vst::VstMidiEvent>& events);
    bool receivesMidi();

    // What the host callback answers; public so the callback can reach it.
    vst::IntPtr answerHost(vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr,
                           float opt);

  private:
    vst::IntPtr dispatch(vst::Int32 opcode, vst::Int32 index = 0, vst::IntPtr value = 0,
                         void* ptr = nullptr, float opt = 0.0f);
    std::string dispatchString(vst::Int32 opcode, vst::Int32 index = 0);

    std::string pluginPath;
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
