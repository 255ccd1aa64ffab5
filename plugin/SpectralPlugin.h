// The effect as the host drives it: identity, parameters, programs and the
// block callbacks, which hand the engine one stereo frame at a time.
#pragma once

#include "engine/SpectralEngine.h"
#include "plugin/PluginProgram.h"
#include "vst/AudioEffect.h"

#include <mutex>

namespace tesvaro {

constexpr vst::Int32 kUniqueId = vst::fourCharCode('T', 'S', 'V', 'R');
constexpr vst::Int32 kVendorVersion = 102;
// Dry and wet paths are both this late at every sample rate.
constexpr vst::Int32 kReportedLatency = 2048;

class SpectralPlugin : public SpectralEngine, public vst::AudioEffectX {
  public:
    explicit SpectralPlugin(vst::HostCallback audioMaster);
    ~SpectralPlugin() override;

    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void process(float** inputs, float** outputs, vst::Int32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, vst::Int32 sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs,
                                vst::Int32 sampleFrames) override;
    bool setBypass(bool onOff) override;

    bool getEffectName(char* text) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    vst::Int32 getVendorVersion() override { return kVendorVersion; }
    vst::Int32 getPlugCategory() override { return vst::kPlugCategEffect; }
    vst::Int32 canDo(const char* text) override;

    void setParameter(vst::Int32 index, float value) override;
    float getParameter(vst::Int32 index) override;
    void getParameterName(vst::Int32 index, char* text) override;
    void getParameterLabel(vst::Int32 index, char* text) override;
    void getParameterDisplay(vst::Int32 index, char* text) override;

    void setProgram(vst::Int32 index) override;
    void setProgramName(const char* text) override;
    void getProgramName(char* text) override;
    bool getProgramNameIndexed(vst::Int32 category, vst::Int32 index, char* text) override;

  protected:
    PluginProgram& currentProgram();

    PluginProgram programs[kNumPrograms];

  private:
    // Two host threads may rename and read programs at once; the audio path
    // never touches the names, so it never takes this lock.
    std::mutex nameMutex;

    void applyParameter(int index, float value);
};

} // namespace tesvaro
