// The editor as an LV2 X11 UI. The panel is the format-neutral editor; this
// file is its EditorController: port events from the host become parameter
// moves, meter readings and onsets, and the panel's gestures become port
// writes wrapped in ui:touch when the host offers it. Everything here runs
// on the host's UI thread.
#include "editor/EditorController.h"
#include "editor/SpectralEditor.h"
#include "lv2/Ports.h"
#include "plugin/Parameters.h"
#include "plugin/Programs.h"

#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bitset>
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

class Lv2Ui final : public EditorController {
  public:
    Lv2Ui(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch)
        : write(write), controller(controller), touch(touch) {
        for (int p = 0; p < kNumParams; ++p)
            values[p] = kParameters[p].defaultValue;
        std::fill(std::begin(written), std::end(written), std::numeric_limits<float>::quiet_NaN());
    }

    ~Lv2Ui() override { editor.close(); }

    // Opens the panel in the host's window; the window it made is the
    // widget the host embeds. False, with nothing left open, on failure.
    bool open(Window parent, Window& widget) {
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
            if (gesture[p] || value == written[p])
                return;
            values[p] = fromDisplayValue(p, value);
            hostChanges.set(static_cast<std::size_t>(p));
            return;
        }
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

    int idle() {
        if (!editor.isOpen())
            return 1;
        editor.idle();
        return 0;
    }

    // EditorController
    float getParameter(int index) const override {
        return index >= 0 && index < kNumParams ? values[index] : 0.0f;
    }

    bool takeHostChange(int& index, float& value) override {
        for (int p = 0; p < kNumParams; ++p) {
            if (hostChanges.test(static_cast<std::size_t>(p))) {
                hostChanges.reset(static_cast<std::size_t>(p));
                index = p;
                value = values[p];
                return true;
            }
        }
        return false;
    }

    void beginEdit(int index) override {
        if (index < 0 || index >= kNumParams)
            return;
        gesture[index] = true;
        if (touch)
            touch->touch(touch->handle, parameterPort(index), true);
    }

    void performEdit(int index, float value) override {
        if (index < 0 || index >= kNumParams || !std::isfinite(value))
            return;
        values[index] = value;
        written[index] = portValue(index, value);
        write(controller, parameterPort(index), sizeof(float), 0, &written[index]);
    }

    void endEdit(int index) override {
        if (index < 0 || index >= kNumParams)
            return;
        gesture[index] = false;
        if (touch)
            touch->touch(touch->handle, parameterPort(index), false);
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
        write(controller, kPeakResetPort, sizeof(float), 0, &peakResetCount);
    }

    // LV2 keeps no current program: the readout names the factory preset
    // that the controls hold, as the host's preset menu loaded it.
    void getProgramName(char* text, std::size_t size) const override {
        if (!text || size == 0)
            return;
        const int preset = matchingPreset();
        const char* name = preset >= 0 ? factoryProgramName(preset) : "";
        const std::size_t n = strnlen(name, size - 1);
        std::memcpy(text, name, n);
        text[n] = 0;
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
    // Ports carry display units, so a preset's value may come back one
    // float step away from the table's.
    int matchingPreset() const {
        for (int i = 0; i < kNumFactoryPresets; ++i) {
            bool same = true;
            for (int p = 0; p < kNumParams && same; ++p)
                same = std::fabs(values[p] - kFactoryPresets[i].values[p]) <= 1e-5f;
            if (same)
                return i;
        }
        return -1;
    }

    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;

    float values[kNumParams];
    float written[kNumParams];
    mutable int shownPreset = -2;
    mutable std::uint32_t programGeneration = 0;

    bool gesture[kNumParams] = {};
    std::bitset<kNumParams> hostChanges;
    float levels[2] = {kMeterFloor, kMeterFloor};
    float peaks[2] = {kMeterFloor, kMeterFloor};
    float onsetCount = 0.0f;
    float onsetShown = 0.0f;
    float peakResetCount = 0.0f;
    SpectralEditor editor{*this};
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
    try {
        std::unique_ptr<Lv2Ui> ui(new (std::nothrow) Lv2Ui(write, controller, touch));
        if (!ui)
            return nullptr;
        Window window = 0;
        if (!ui->open(static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent)), window))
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
