// Our base classes for a VST 2.4 effect: they own the effect record, route
// the host's dispatcher calls to virtual operations and wrap the host
// callback. Everything that knows opcodes and record fields lives here.
#pragma once

#include "vst/AEffect.h"

#include <atomic>

namespace vst {

// Editor interface the dispatcher forwards the editor opcodes to.
class AEffEditor {
  public:
    // Virtual because AudioEffect deletes its editor through this base type.
    virtual ~AEffEditor() = default;
    // On true, *rect must point to a rectangle the editor keeps; false makes the dispatcher answer
    // 0.
    virtual bool getRect(ERect** rect) = 0;
    virtual bool open(void* window) = 0;
    virtual void close() = 0;
    virtual void idle() {}
    virtual bool onKeyDown(Int32, IntPtr, float) { return false; }
    virtual bool onKeyUp(Int32, IntPtr, float) { return false; }
    virtual bool setKnobMode(Int32) { return false; }
};

// Holds the record the host sees and the state behind it. A derived class must supply
// processReplacing; the other operations have defaults that do nothing or give a neutral answer.
class AudioEffect {
  public:
    AudioEffect(HostCallback audioMaster, Int32 numPrograms, Int32 numParams);
    virtual ~AudioEffect();
    // Copying is ruled out because the record's object field points at this very object, and
    // because the editor has one owner.
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // The pointer is to a member, so it is valid only as long as the effect lives.
    AEffect* getAeffect() { return &cEffect; }
    // Takes ownership; the record then claims an editor.
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    // Host -> plug-in.
    virtual IntPtr dispatcher(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt);
    virtual void open() {}
    // Runs just before the deletion on effClose. If it throws, the trampoline answers 0 and the
    // object is not deleted.
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float newRate) { sampleRate = newRate; }
    virtual void setBlockSize(Int32 newSize) { blockSize.store(newSize); }
    virtual void process(float** inputs, float** outputs, Int32 sampleFrames);
    virtual void processReplacing(float** inputs, float** outputs, Int32 sampleFrames) = 0;
    virtual void processDoubleReplacing(double**, double**, Int32) {}

    virtual void setParameter(Int32, float) {}
    virtual float getParameter(Int32) { return 0.0f; }

    virtual Int32 getProgram() { return curProgram.load(std::memory_order_relaxed); }
    // Stores the number unchecked; the dispatcher has already limited it to the program count, but
    // a direct caller must do so itself.
    virtual void setProgram(Int32 program) { curProgram.store(program); }
    virtual void setProgramName(const char*) {}
    // Writes an empty string, so the host's text is cleared. An override that writes nothing
    // leaves the host's buffer unchanged instead.
    virtual void getProgramName(char* name) { *name = 0; }
    virtual void getParameterLabel(Int32, char* label) { *label = 0; }
    virtual void getParameterDisplay(Int32, char* text) { *text = 0; }
    virtual void getParameterName(Int32, char* text) { *text = 0; }
    virtual Int32 getChunk(void**, bool) { return 0; }
    virtual Int32 setChunk(void*, Int32, bool) { return 0; }

    // Plug-in -> host.
    IntPtr callHost(Int32 opcode, Int32 index = 0, IntPtr value = 0, void* ptr = nullptr,
                    float opt = 0.0f);

  protected:
    void setUniqueID(Int32 id) { cEffect.uniqueID = id; }
    void setNumInputs(Int32 count) { cEffect.numInputs = count; }
    void setNumOutputs(Int32 count) { cEffect.numOutputs = count; }
    void setInitialDelay(Int32 delay) { cEffect.initialDelay = delay; }
    // Changes only what the record claims to the host; the matching process method must really be
    // there.
    void canProcessReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state) { setFlag(effFlagsCanDoubleReplacing, state); }
    void setFlag(Int32 flag, bool state);

    // May be null, so go through callHost, which checks it.
    HostCallback audioMaster;
    AEffEditor* editor = nullptr; // owned
    float sampleRate = 44100.0f;
    std::atomic<Int32> blockSize{1024}; // any host thread may set it
    // The dispatcher checks program numbers against this copy, not against the record's field, so
    // the two must stay equal.
    Int32 numPrograms;
    Int32 numParams;
    std::atomic<Int32> curProgram{0};
    AEffect cEffect{};
};

class AudioEffectX : public AudioEffect {
  public:
    AudioEffectX(HostCallback audioMaster, Int32 numPrograms, Int32 numParams);

    IntPtr dispatcher(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) override;

    virtual bool getEffectName(char*) { return false; }
    virtual bool getVendorString(char*) { return false; }
    virtual bool getProductString(char*) { return false; }
    virtual Int32 getVendorVersion() { return 0; }
    virtual Int32 getPlugCategory() { return kPlugCategUnknown; }
    virtual Int32 canDo(const char*) { return 0; }
    virtual Int32 getVstVersion() { return kVstVersion; }
    virtual bool canParameterBeAutomated(Int32) { return true; }
    virtual bool getProgramNameIndexed(Int32, Int32, char*) { return false; }
    virtual bool setBypass(bool) { return false; }
    // Fills the record for parameter `index` (already checked); false: no
    // properties to give.
    virtual bool getParameterProperties(Int32, ParameterProperties*) { return false; }
    virtual Int32 getGetTailSize() { return 0; }
    virtual bool setProcessPrecision(Int32) { return false; }
    // Audio thread, before the process call the events belong to.
    virtual Int32 processEvents(const VstEvents*) { return 0; }

    // Asks the host to read the changed input, output or delay fields again; false means it
    // refused or there is no host.
    virtual bool ioChanged();

  protected:
    void noTail(bool state) { setFlag(effFlagsNoSoundInStop, state); }
};

} // namespace vst
