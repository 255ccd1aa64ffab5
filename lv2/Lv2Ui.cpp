// The editor as an LV2 X11 UI. The panel is the format-neutral editor on the
// format layer's bridge; this file is its port-backed side: port events from
// the host become parameter moves, meter readings and onsets, and the
// panel's gestures become port writes wrapped in ui:touch when the host
// offers it. The host's ui:scaleFactor option, where it gives one, is the
// host's factor. Everything here runs on the host's UI thread.
#include "editor/SpectralEditor.h"
#include "format/FormatAdapter.h"
#include "format/ValueConversions.h"
#include "lv2/Ports.h"
#include "plugin/Parameters.h"
#include "plugin/Programs.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace tesvaro::lv2 {
namespace {

// The core's meters start at this floor and compute the peak readout from
// it; a UI that has seen no meter port yet shows what a fresh core shows.
constexpr float kMeterFloor = 1e-8f;

std::vector<Window> childrenOf(Display* display, Window parent) {
    std::vector<Window> list;
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count)) {
        list.assign(children, children + count);
        if (children)
            XFree(children);
    }
    return list;
}

// The panel's gestures as port writes. The last value written for each
// parameter is kept, so that its echo from the host can be told apart.
class PortSink final : public EditSink {
  public:
    PortSink(ParameterMirror& values, LV2UI_Write_Function write, LV2UI_Controller controller,
             const LV2UI_Touch* touch)
        : values(values), write(write), controller(controller), touch(touch) {
        std::fill(std::begin(written), std::end(written), std::numeric_limits<float>::quiet_NaN());
    }

    void beginEdit(int index) override {
        if (touch)
            touch->touch(touch->handle, parameterPort(index), true);
    }
    void performEdit(int index, float value) override {
        written[index] = portValue(index, value);
        write(controller, parameterPort(index), sizeof(float), 0, &written[index]);
    }
    void endEdit(int index) override {
        if (touch)
            touch->touch(touch->handle, parameterPort(index), false);
    }
    // LV2 has no program for a UI to select: the preset's values go to the
    // ports as the host's preset menu would set them, and the panel shows
    // them at once.
    void selectProgram(int program) override {
        const float* preset = factoryProgramValues(program);
        if (!preset)
            return;
        for (int p = 0; p < kNumParams; ++p) {
            performEdit(p, preset[p]);
            values.set(p, preset[p]);
        }
    }
    void writePort(std::uint32_t port, const float& value) {
        write(controller, port, sizeof(float), 0, &value);
    }
    bool isEcho(int index, float value) const { return value == written[index]; }

  private:
    ParameterMirror& values;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;
    float written[kNumParams];
};

// Meters, onsets and the program as the ports tell them.
class PortStatus final : public StatusSource {
  public:
    PortStatus(const ParameterMirror& values, PortSink& sink) : values(values), sink(sink) {}

    void portEvent(std::uint32_t port, float value) {
        switch (port) {
        case kPeakResetPort:
            peakResetCount = value;
            break;
        case kLevelLeftPort:
        case kLevelRightPort:
            levels[port - kLevelLeftPort] = value;
            break;
        case kPeakLeftPort:
        case kPeakRightPort:
            peaks[port - kPeakLeftPort] = value;
            break;
        case kOnsetPort:
            onsetCount = value;
            break;
        default:
            break;
        }
    }

    float getLevel(int channel) const override { return levels[channel == 0 ? 0 : 1]; }
    float getPeak(int channel) const override { return peaks[channel == 0 ? 0 : 1]; }
    float getPeakDb(int channel) const override {
        return 20.0f * std::log10(getPeak(channel) + kMeterFloor);
    }

    bool takeOnsetFlag() override {
        const bool moved = onsetCount != onsetShown;
        onsetShown = onsetCount;
        return moved;
    }

    // The DSP drops its peaks when the reset port changes.
    void resetPeaks() override {
        peakResetCount = std::fmod(peakResetCount + 1.0f, kCounterWrap);
        sink.writePort(kPeakResetPort, peakResetCount);
    }

    // The presets the bundle describes, as the host's preset menu lists them.
    int getProgramCount() const override { return kNumFactoryPresets; }
    int getProgram() const override { return matchingPreset(); }
    void getProgramNameAt(int program, char* text, std::size_t size) const override {
        copyName(program >= 0 && program < kNumFactoryPresets ? factoryProgramName(program) : "",
                 text, size);
    }

    // LV2 keeps no current program: the readout names the factory preset
    // that the controls hold, as the host's preset menu loaded it.
    void getProgramName(char* text, std::size_t size) const override {
        if (!text || size == 0)
            return;
        const int preset = matchingPreset();
        copyName(preset >= 0 ? factoryProgramName(preset) : "", text, size);
    }

    std::uint32_t getProgramGeneration() const override {
        const int preset = matchingPreset();
        if (preset != shownPreset) {
            shownPreset = preset;
            ++programGeneration;
        }
        return programGeneration;
    }

  private:
    static void copyName(const char* name, char* text, std::size_t size) {
        if (!text || size == 0)
            return;
        const std::size_t n = strnlen(name, size - 1);
        std::memcpy(text, name, n);
        text[n] = 0;
    }

    // Ports carry display units, so a preset's value may come back one
    // float step away from the table's.
    int matchingPreset() const {
        for (int i = 0; i < kNumFactoryPresets; ++i) {
            bool same = true;
            for (int p = 0; p < kNumParams && same; ++p)
                same = std::fabs(values.value(p) - kFactoryPresets[i].values[p]) <= 1e-5f;
            if (same)
                return i;
        }
        return -1;
    }

    const ParameterMirror& values;
    PortSink& sink;
    mutable int shownPreset = -2;
    mutable std::uint32_t programGeneration = 0;
    float levels[2] = {kMeterFloor, kMeterFloor};
    float peaks[2] = {kMeterFloor, kMeterFloor};
    float onsetCount = 0.0f;
    float onsetShown = 0.0f;
    float peakResetCount = 0.0f;
};

class Lv2Ui {
  public:
    Lv2Ui(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch)
        : sink(values, write, controller, touch) {}

    ~Lv2Ui() { editor.close(); }

    // Opens the panel in the host's window at the scale the common order
    // gives; the window it made is the widget the host embeds. False, with
    // nothing left open, on failure.
    bool open(Window parent, double hostFactor, Window& widget) {
        editor.setScale(chooseArtScale(hostFactor));
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        const std::vector<Window> before = childrenOf(display, parent);
        widget = 0;
        if (editor.open(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)))) {
            for (Window child : childrenOf(display, parent))
                if (std::find(before.begin(), before.end(), child) == before.end())
                    widget = child;
        }
        if (widget) {
            // Fixed size: a host that fits the widget into its allocation
            // (suil) reads these hints and leaves the panel as it is.
            XSizeHints* hints = XAllocSizeHints();
            if (hints) {
                hints->flags = PMinSize | PMaxSize | PBaseSize;
                hints->min_width = hints->max_width = hints->base_width = editor.getWidth();
                hints->min_height = hints->max_height = hints->base_height = editor.getHeight();
                XSetWMNormalHints(display, widget, hints);
                XFree(hints);
            }
            XSync(display, False);
        }
        XCloseDisplay(display);
        if (!widget)
            editor.close();
        return widget != 0;
    }

    int width() const { return editor.getWidth(); }
    int height() const { return editor.getHeight(); }

    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                   const void* buffer) {
        if (format != 0 || size != sizeof(float) || !buffer)
            return;
        float value;
        std::memcpy(&value, buffer, sizeof value);
        if (!std::isfinite(value))
            return;
        if (const int p = parameterOfPort(port); p >= 0) {
            // The host echoes our own writes back; they are on the panel
            // already, and during a drag an old echo would pull it back.
            if (!bridge.inGesture(p) && !sink.isEcho(p, value))
                values.set(p, normalisedValue(p, value));
            return;
        }
        status.portEvent(port, value);
    }

    int idle() {
        if (!editor.isOpen())
            return 1;
        editor.idle();
        return 0;
    }

  private:
    ParameterMirror values;
    PortSink sink;
    PortStatus status{values, sink};
    EditorBridge bridge{values, status, sink};
    SpectralEditor editor{bridge, kFullEditor};
};

Lv2Ui* self(LV2UI_Handle handle) {
    return static_cast<Lv2Ui*>(handle);
}

const void* findFeature(const LV2_Feature* const* features, const char* uri, bool& found) {
    found = false;
    for (int i = 0; features && features[i]; ++i) {
        if (features[i]->URI && std::strcmp(features[i]->URI, uri) == 0) {
            found = true;
            return features[i]->data;
        }
    }
    return nullptr;
}

// ui:scaleFactor among the host's options, a float or a double; 0 when the
// host gives none (or no URID map to name it by).
double hostScaleFactor(const LV2_Feature* const* features) {
    bool found = false;
    auto* map = static_cast<const LV2_URID_Map*>(findFeature(features, LV2_URID__map, found));
    auto* options =
        static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options, found));
    if (!map || !map->map || !options)
        return 0.0;
    const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
    const LV2_URID doubleType = map->map(map->handle, LV2_ATOM__Double);
    for (const LV2_Options_Option* o = options; o->key || o->value; ++o) {
        if (o->key != key || !o->value)
            continue;
        if (o->type == floatType && o->size == sizeof(float))
            return *static_cast<const float*>(o->value);
        if (o->type == doubleType && o->size == sizeof(double))
            return *static_cast<const double*>(o->value);
    }
    return 0.0;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (!write || !widget || (pluginUri && std::strcmp(pluginUri, kPluginUri) != 0))
        return nullptr;
    bool hasParent = false, hasIdle = false, hasTouch = false, hasResize = false;
    void* parent = const_cast<void*>(findFeature(features, LV2_UI__parent, hasParent));
    findFeature(features, LV2_UI__idleInterface, hasIdle);
    auto* touch = static_cast<const LV2UI_Touch*>(findFeature(features, LV2_UI__touch, hasTouch));
    auto* resize =
        static_cast<const LV2UI_Resize*>(findFeature(features, LV2_UI__resize, hasResize));
    // Without a window to live in, or idle calls to draw and read the mouse
    // in, the panel cannot work: refuse rather than show a dead window.
    if (!hasParent || !parent || !hasIdle)
        return nullptr;
    if (touch && !touch->touch)
        touch = nullptr;
    const double hostFactor = hostScaleFactor(features);
    try {
        std::unique_ptr<Lv2Ui> ui(new (std::nothrow) Lv2Ui(write, controller, touch));
        if (!ui)
            return nullptr;
        Window window = 0;
        if (!ui->open(static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent)), hostFactor,
                      window))
            return nullptr;
        *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(window));
        if (resize && resize->ui_resize)
            resize->ui_resize(resize->handle, ui->width(), ui->height());
        return ui.release();
    } catch (...) {
        // No exception may cross into the host.
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle) {
    delete self(handle);
}

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
    self(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) {
    try {
        return self(handle)->idle();
    } catch (...) {
        return 0;
    }
}

const LV2UI_Idle_Interface kIdleInterface = {idle};

const void* extensionData(const char* uri) {
    if (uri && std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &kIdleInterface;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

} // namespace
} // namespace tesvaro::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &tesvaro::lv2::kDescriptor : nullptr;
}
