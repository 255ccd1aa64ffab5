// Tesvaro as a VST 2.4 effect: the record and opcodes on one side, the
// plug-in core it owns on the other, and the editor's gestures forwarded to
// the host callback.
#pragma once

#include "format/FormatAdapter.h"
#include "plugin/PluginCore.h"
#include "vst/AudioEffect.h"

namespace tesvaro {

class SpectralEditor;

constexpr vst::Int32 kUniqueId = vst::fourCharCode('T', 'S', 'V', 'R');
constexpr vst::Int32 kVendorVersion = TESVARO_VENDOR_VERSION; // from the project version

class TesvaroEffect : public vst::AudioEffectX, private EditSink {
  public:
    explicit TesvaroEffect(vst::HostCallback audioMaster);
    ~TesvaroEffect() override;

    // False when the editor could not be created; the entry point then
    // hands the host nothing rather than a plug-in without its editor.
    bool isComplete() const { return editor != nullptr; }
    // The panel inside the editor adapter, for tests and snapshots.
    SpectralEditor* getSpectralEditor() const;
    PluginCore& getCore() { return core; }

    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void setBlockSize(vst::Int32 samples) override;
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
    vst::Int32 processEvents(const vst::VstEvents* events) override;

    void setParameter(vst::Int32 index, float value) override;
    float getParameter(vst::Int32 index) override;
    void getParameterName(vst::Int32 index, char* text) override;
    void getParameterLabel(vst::Int32 index, char* text) override;
    void getParameterDisplay(vst::Int32 index, char* text) override;
    bool getParameterProperties(vst::Int32 index, vst::ParameterProperties* properties) override;

    vst::Int32 getProgram() override;
    void setProgram(vst::Int32 index) override;
    void setProgramName(const char* text) override;
    void getProgramName(char* text) override;
    bool getProgramNameIndexed(vst::Int32 category, vst::Int32 index, char* text) override;

    // The editor's view of the plug-in.
    EditorController& editorController() { return bridge; }

  private:
    // The editor's gestures, as the host callback expects them.
    void beginEdit(int index) override;
    void performEdit(int index, float value) override;
    void endEdit(int index) override;
    void selectProgram(int program) override;

    PluginCore core;
    CoreParameters parameters{core};
    CoreStatus status{core};
    EditorBridge bridge{parameters, status, *this};
};

} // namespace tesvaro
