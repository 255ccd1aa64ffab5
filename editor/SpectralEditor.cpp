#include "editor/SpectralEditor.h"

#include "editor/CustomControls.h"
#include "editor/EditorLayout.h"
#include "gui/CBitmap.h"
#include "gui/CFrame.h"
#include "plugin/SpectralPlugin.h"

#include <cstdio>

namespace tesvaro {

namespace {

constexpr int kBackgroundId = layout::kPanelBitmap;
constexpr int kPanelWidth = layout::kPanelWidth;
constexpr int kPanelHeight = layout::kPanelHeight;
constexpr int kMeterLeds = 253;
constexpr float kMeterFallPerRedraw = 0.1f;

// The bitmaps loaded at every open, in loading order; the knob strips get
// the key colour right after loading.
struct BitmapRow {
    int id;
    gui::CBitmap* SpectralEditor::*member;
    bool keyed;
};

using layout::Kind;

} // namespace

SpectralEditor::SpectralEditor(SpectralPlugin* owner) : gui::AEffGUIEditor(owner), plugin(owner) {
    background = new (std::nothrow) gui::CBitmap(kBackgroundId);
    const bool loaded = background && background->isLoaded();
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<std::int16_t>(loaded ? background->getHeight() : kPanelHeight);
    rect.right = static_cast<std::int16_t>(loaded ? background->getWidth() : kPanelWidth);
}

SpectralEditor::~SpectralEditor() {
    close();
    if (background)
        background->forget();
    background = nullptr;
}

gui::CControl* SpectralEditor::getParamControl(int index) const {
    return index >= 0 && index < kNumParams ? paramControls[index] : nullptr;
}

bool SpectralEditor::open(void* window) {
    // A second open moves the editor into the window given now.
    if (frame)
        close();
    if (!window)
        return false;
    gui::AEffGUIEditor::open(window);
    setKnobMode(gui::kLinearMode);
    // From here on host changes are kept, so none is lost between reading
    // the parameters below and the first idle.
    pendingMask.store(0, std::memory_order_relaxed);
    accepting.store(true, std::memory_order_release);
    bool ok = false;
    try {
        ok = build(window);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        close();
        return false;
    }
    return true;
}

bool SpectralEditor::build(void* window) {
    using namespace gui;
    // The panel missed at construction (no memory then) is tried again.
    if (background && !background->isLoaded()) {
        background->forget();
        background = nullptr;
    }
    if (!background)
        background = new CBitmap(kBackgroundId);
    if (!background->isLoaded())
        return false;

    static const BitmapRow bitmaps[] = {
        {1025, &SpectralEditor::sliderTrackBitmap, false},
        {1026, &SpectralEditor::sliderHandleBitmap, false},
        {1027, &SpectralEditor::meterOffBitmap, false},
        {1028, &SpectralEditor::meterOnBitmap, false},
        {1041, &SpectralEditor::switchBitmap, false},
        {1037, &SpectralEditor::knobBitmap, true},
        {1039, &SpectralEditor::largeKnobBitmap, true},
        {1038, &SpectralEditor::bipolarKnobBitmap, true},
        {1044, &SpectralEditor::ledBitmap, false},
    };
    for (const BitmapRow& row : bitmaps) {
        CBitmap*& b = this->*row.member;
        if (!b)
            b = new CBitmap(row.id);
        if (!b->isLoaded())
            return false;
        if (row.keyed)
            b->setTransparentColor(kKnobKeyColor);
    }
    auto bitmapOf = [this](int id) -> CBitmap* {
        for (const BitmapRow& row : bitmaps)
            if (row.id == id)
                return this->*row.member;
        return nullptr;
    };

    frame = new CFrame(CRect(0, 0, background->getWidth(), background->getHeight()), window, this);
    if (!frame->isValid())
        return false;
    frame->setBackground(background);

    for (const layout::ControlRow& row : layout::kControls) {
        CBitmap* bitmap = bitmapOf(row.bitmapId);
        const int w = bitmap ? bitmap->getWidth() : row.width;
        const int h = bitmap ? bitmap->getHeight() / row.stripImages : row.height;
        const CRect r = CRect::fromSize(row.left, row.top, w, h);
        const bool showsParameter = row.parameter >= 0 && row.parameter < kNumParams;
        const long tag = showsParameter                                          ? row.parameter
                         : row.kind == Kind::PeakLabel || row.kind == Kind::Lamp ? kPeakResetTag
                                                                                 : -1;
        const float initial = showsParameter ? effect->getParameter(row.parameter) : 0.0f;
        CControl* control = nullptr;
        switch (row.kind) {
        case Kind::Meter: {
            auto* meter =
                new PeakVuMeter(CRect::fromSize(row.left, row.top, meterOffBitmap->getWidth(),
                                                meterOffBitmap->getHeight()),
                                meterOnBitmap, meterOffBitmap, kMeterLeds, kVertical);
            meter->setValue(0.0f);
            meter->setDecreaseStepValue(kMeterFallPerRedraw);
            (meterLeft ? meterRight : meterLeft) = meter;
            control = meter;
            break;
        }
        case Kind::TrimSlider: {
            const int minPos = row.top;
            const int maxPos = row.top + h - sliderHandleBitmap->getHeight();
            auto* slider = new CVerticalSlider(r, this, tag, minPos, maxPos, sliderHandleBitmap,
                                               bitmap, CPoint(0, 0), kBottom);
            slider->setValue(initial);
            slider->setFreeClick(false);
            control = slider;
            break;
        }
        case Kind::Button: {
            auto* button = new CMovieButton(r, this, tag, h, bitmap, CPoint(0, 0));
            button->setValue(initial);
            control = button;
            break;
        }
        case Kind::PeakLabel: {
            auto* label = new ClickableTextLabel(r, nullptr, nullptr, kNoFrame, this, tag);
            label->setTextTransparency(true);
            label->setFontColor(kLabelTextColor);
            label->setTxtFace(kNormalFace);
            label->setBackColor(kLabelBackColor);
            label->setFont(kNormalFontVerySmall);
            label->setText("");
            peakLabel = label;
            control = label;
            break;
        }
        case Kind::Knob: {
            auto* knob = new CAnimKnob(r, this, tag, row.images, h, bitmap, CPoint(0, 0));
            knob->setTransparency(true);
            knob->setValue(initial);
            control = knob;
            break;
        }
        case Kind::CurvedKnob: {
            auto* knob = new CurvedAnimKnob(r, this, tag, row.images, h, bitmap, CPoint(0, 0));
            knob->setTransparency(true);
            knob->setExponent(row.curve);
            knob->setValue(initial);
            control = knob;
            break;
        }
        case Kind::Lamp: {
            auto* lamp = new CMovieBitmap(r, this, tag, row.images, h, bitmap, CPoint(0, 0));
            triggerLed = lamp;
            control = lamp;
            break;
        }
        }
        if (!frame->addView(control)) {
            // The frame deleted it; nothing may point at it.
            if (control == meterLeft)
                meterLeft = nullptr;
            if (control == meterRight)
                meterRight = nullptr;
            if (control == peakLabel)
                peakLabel = nullptr;
            if (control == triggerLed)
                triggerLed = nullptr;
            return false;
        }
        if (showsParameter)
            paramControls[row.parameter] = control;
    }
    return true;
}

void SpectralEditor::close() {
    accepting.store(false, std::memory_order_release);
    release();
    gui::AEffGUIEditor::close();
}

void SpectralEditor::release() {
    meterLeft = nullptr;
    meterRight = nullptr;
    peakLabel = nullptr;
    triggerLed = nullptr;
    for (auto& c : paramControls)
        c = nullptr;
    gui::CBitmap** owned[] = {&sliderTrackBitmap, &sliderHandleBitmap, &meterOffBitmap,
                              &meterOnBitmap,     &switchBitmap,       &knobBitmap,
                              &bipolarKnobBitmap, &largeKnobBitmap,    &ledBitmap};
    for (gui::CBitmap** b : owned) {
        if (*b)
            (*b)->forget();
        *b = nullptr;
    }
}

void SpectralEditor::applyPendingParameters() {
    std::uint32_t mask = pendingMask.exchange(0, std::memory_order_acquire);
    for (int i = 0; mask != 0; ++i, mask >>= 1)
        if ((mask & 1u) && paramControls[i])
            paramControls[i]->setValue(pendingValues[i].load(std::memory_order_relaxed));
}

void SpectralEditor::idle() {
    if (!frame)
        return;
    applyPendingParameters();
    gui::AEffGUIEditor::idle();
    if (!frame)
        return;
    if (meterLeft) {
        meterLeft->setValue(gainToPosition(plugin->getLevelL()));
        meterLeft->setPeak(gainToPosition(plugin->getPeakL()));
    }
    if (meterRight) {
        meterRight->setValue(gainToPosition(plugin->getLevelR()));
        meterRight->setPeak(gainToPosition(plugin->getPeakR()));
    }
    if (peakLabel) {
        char text[64];
        std::snprintf(text, sizeof text, "%2.1f dB %2.1f", double(plugin->getPeakDbL()),
                      double(plugin->getPeakDbR()));
        peakLabel->setText(text);
        peakLabel->setDirty(true);
    }
    if (triggerLed)
        triggerLed->setValue(0.5f * (plugin->takeOnsetFlag() ? 1.0f : 0.0f));
}

void SpectralEditor::setParameter(vst::Int32 index, float value) {
    if (!accepting.load(std::memory_order_acquire))
        return;
    if (index < 0 || index >= kNumParams)
        return;
    pendingValues[index].store(value, std::memory_order_relaxed);
    pendingMask.fetch_or(1u << index, std::memory_order_release);
}

void SpectralEditor::valueChanged(gui::CDrawContext*, gui::CControl* control) {
    if (!control)
        return;
    const long tag = control->getTag();
    if (tag >= 0 && tag < kNumParams)
        effect->setParameterAutomated(vst::Int32(tag), control->getValue());
    else if (tag == kPeakResetTag)
        plugin->resetPeaks();
}

} // namespace tesvaro
