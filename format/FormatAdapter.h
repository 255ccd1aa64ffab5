// What every format wrapper needs between its binary interface and the core,
// written once. A wrapper builds its editor controller and its host
// notifications from these pieces and keeps only its ABI.
//
// - ChangeTracker: parameters changed behind a consumer's back, one bit set
//   per consumer (the editor; the host). Lock-free: any thread marks, the
//   consumer's own thread takes.
// - ParameterSource: where the editor reads its values and their host
//   changes. CoreParameters reads a PluginCore (VST2, CLAP); ParameterMirror
//   keeps values apart from the core (the VST3 controller, the LV2 UI's port
//   values) and tracks their changes for both consumers.
// - StatusSource: meters, onset lamp, peak reset and program name;
//   CoreStatus reads them from a PluginCore, an LV2 UI from its ports.
// - EditSink: where the editor's gestures and program choices go in a
//   format's host (VST2 host callback, VST3 component handler, LV2 port
//   writes, CLAP events and preset notices).
// - EditorBridge: the one EditorController, over a source, a status and a
//   sink. It drops bad indices and non-finite values, clamps to 0..1, and
//   knows which parameters are in a gesture.
// - ProgramChanges: program selection from any thread (the audio thread
//   included, lock-free) and the notice that the host must re-read every
//   value, taken once on the main thread and once on the audio thread.
// - chooseArtScale: the editor's scale, in one order for every format:
//   TESVARO_UI_SCALE, else the host's factor, else the system's (X resources
//   Xft.dpi or GDK_SCALE, the Windows DPI), rounded to 1 or 2.
// - kVst2Editor, kFullEditor: the panel each wrapper creates its editor with.
#pragma once

#include "editor/EditorController.h"
#include "editor/EditorOptions.h"
#include "plugin/Parameters.h"
#include "plugin/PluginCore.h"
#include "plugin/Programs.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tesvaro {

// ---- host-change tracking -------------------------------------------------

enum class ChangeConsumer : int { Editor = 0, Host = 1 };

class ChangeTracker {
  public:
    static constexpr int kConsumers = 2;

    // Marks for every consumer, or for one; a bad index is ignored.
    void mark(int index);
    void mark(ChangeConsumer consumer, int index);
    void markAll();
    // Takes the lowest marked index of that consumer; false when none is.
    bool take(ChangeConsumer consumer, int& index);
    void clear(ChangeConsumer consumer);

  private:
    static constexpr int kWords = (kNumParams + 31) / 32;
    std::atomic<std::uint32_t> bits[kConsumers][kWords] = {};
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

// ---- what the editor reads and where its gestures go ------------------------

class ParameterSource {
  public:
    virtual ~ParameterSource() = default;
    virtual float value(int index) const = 0;
    // The editor's consumer: a host move, one per call, lowest index first.
    virtual bool takeChange(int& index, float& value) = 0;
    // The editor's own move: the editor shows it already, so it is no change.
    virtual void editorEdit(int index, float value) = 0;
};

class CoreParameters final : public ParameterSource {
  public:
    explicit CoreParameters(PluginCore& core) : core(core) {}
    float value(int index) const override { return core.getParameter(index); }
    bool takeChange(int& index, float& value) override { return core.takeHostChange(index, value); }
    void editorEdit(int index, float value) override { core.setParameterFromEditor(index, value); }

  private:
    PluginCore& core;
};

// Values held apart from the core, in double precision so that a host reads
// back exactly what it set. Any thread may set or read.
class ParameterMirror final : public ParameterSource {
  public:
    ParameterMirror(); // the table's defaults

    float value(int index) const override { return static_cast<float>(normalised(index)); }
    double normalised(int index) const; // 0 for a bad index
    bool takeChange(int& index, float& value) override;
    void editorEdit(int index, float value) override;

    // A move the host made: stored and marked for the editor; the host knows.
    void set(int index, double value);
    // Takes every value of the core, marking those that moved for both.
    void follow(const PluginCore& core);
    ChangeTracker& changes() { return tracker; }

  private:
    std::atomic<double> values[kNumParams];
    ChangeTracker tracker;
    static_assert(std::atomic<double>::is_always_lock_free);
};

class StatusSource {
  public:
    virtual ~StatusSource() = default;
    virtual float getLevel(int channel) const = 0;
    virtual float getPeak(int channel) const = 0;
    virtual float getPeakDb(int channel) const = 0;
    virtual bool takeOnsetFlag() = 0;
    virtual void resetPeaks() = 0;
    virtual void getProgramName(char* text, std::size_t size) const = 0;
    virtual std::uint32_t getProgramGeneration() const = 0;
    virtual int getProgramCount() const = 0;
    // -1 when no program is in use.
    virtual int getProgram() const = 0;
    virtual void getProgramNameAt(int program, char* text, std::size_t size) const = 0;
};

class CoreStatus final : public StatusSource {
  public:
    explicit CoreStatus(PluginCore& core) : core(core) {}
    float getLevel(int channel) const override { return core.getLevel(channel); }
    float getPeak(int channel) const override { return core.getPeak(channel); }
    float getPeakDb(int channel) const override { return core.getPeakDb(channel); }
    bool takeOnsetFlag() override { return core.takeOnsetFlag(); }
    void resetPeaks() override { core.resetPeaks(); }
    void getProgramName(char* text, std::size_t size) const override;
    std::uint32_t getProgramGeneration() const override { return core.getProgramGeneration(); }
    int getProgramCount() const override { return kNumPrograms; }
    int getProgram() const override { return core.getProgram(); }
    void getProgramNameAt(int program, char* text, std::size_t size) const override;

  private:
    PluginCore& core;
};

// Indices reaching a sink are valid and values finite and within 0..1.
class EditSink {
  public:
    virtual ~EditSink() = default;
    virtual void beginEdit(int index) = 0;
    virtual void performEdit(int index, float value) = 0;
    virtual void endEdit(int index) = 0;
    // A program the user chose in the editor, within the status's count:
    // loaded and announced to the host as the format announces the host's own.
    virtual void selectProgram(int program) = 0;
};

class EditorBridge final : public EditorController {
  public:
    EditorBridge(ParameterSource& parameters, StatusSource& status, EditSink& sink)
        : parameters(parameters), status(status), sink(sink) {}

    float getParameter(int index) const override;
    bool takeHostChange(int& index, float& value) override;
    void beginEdit(int index) override;
    void performEdit(int index, float value) override;
    void endEdit(int index) override;
    float getLevel(int channel) const override { return status.getLevel(channel); }
    float getPeak(int channel) const override { return status.getPeak(channel); }
    float getPeakDb(int channel) const override { return status.getPeakDb(channel); }
    bool takeOnsetFlag() override { return status.takeOnsetFlag(); }
    void resetPeaks() override { status.resetPeaks(); }
    void getProgramName(char* text, std::size_t size) const override {
        status.getProgramName(text, size);
    }
    std::uint32_t getProgramGeneration() const override { return status.getProgramGeneration(); }
    int getProgramCount() const override { return status.getProgramCount(); }
    int getProgram() const override { return status.getProgram(); }
    void getProgramNameAt(int program, char* text, std::size_t size) const override;
    void selectProgram(int program) override;

    // Between the editor's begin and end of a gesture on that parameter.
    bool inGesture(int index) const;

  private:
    ParameterSource& parameters;
    StatusSource& status;
    EditSink& sink;
    bool gesture[kNumParams] = {};
};

// ---- program changes and the host's notice ---------------------------------

class ProgramChanges {
  public:
    explicit ProgramChanges(PluginCore& core) : core(core) {}

    // Any thread: loads the program unless it is current already, and then
    // raises the notice. A bad index is ignored. True when it loaded.
    bool select(int program);
    // After the core took a state: every value may have changed.
    void raise() {
        notice.store(true, std::memory_order_release);
        processorNotice.store(true, std::memory_order_release);
    }
    // The main thread, once per raised notice: the host must re-read all.
    bool takeNotice() { return notice.exchange(false, std::memory_order_acq_rel); }
    // The audio thread, once per raised notice: the processor reports every
    // value to the host, for hosts that follow only the processor's reports.
    bool takeProcessorNotice() {
        return processorNotice.exchange(false, std::memory_order_acq_rel);
    }
    bool processorNoticePending() const { return processorNotice.load(std::memory_order_acquire); }

  private:
    PluginCore& core;
    std::atomic<bool> notice{false};
    std::atomic<bool> processorNotice{false};
};

// ---- editor options ----------------------------------------------------------

// VST2 keeps the panel of its 25 parameters; VST3, the LV2 UI and CLAP show
// every parameter and the program browser.
inline constexpr EditorOptions kVst2Editor{PanelSet::Vst2};
inline constexpr EditorOptions kFullEditor{PanelSet::Full};

// ---- display scale -----------------------------------------------------------

// The art scale (1 or 2) for an editor about to open. hostFactor is what the
// host announced, or 0 when it gave none.
int chooseArtScale(double hostFactor);
// The same order on given inputs: forced is the text of TESVARO_UI_SCALE
// (null when unset); systemFactor is asked only when it decides.
int resolveArtScale(const char* forced, double hostFactor, double (*systemFactor)());

} // namespace tesvaro
