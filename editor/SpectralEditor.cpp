#include "editor/SpectralEditor.h"

#include "editor/CustomControls.h"
#include "editor/EditorLayout.h"
#include "gui/CBitmap.h"
#include "gui/CFrame.h"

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

SpectralEditor::SpectralEditor(EditorController& owner) : controller(owner) {
    background = new (std::nothrow) gui::CBitmap(kBackgroundId);
    const bool loaded = background && background->isLoaded();
    height = loaded ? background->getHeight() : kPanelHeight;
    width = loaded ? background->getWidth() : kPanelWidth;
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
    // The controls start from the values read below; a host change after
    // this drain still reaches them at the next idle.
    int index;
    float value;
    while (controller.takeHostChange(index, value)) {
    }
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

    frame = new CFrame(CRect(0, 0, background->getWidth(), background->getHeight()), window);
    if (!frame->isValid())
        return false;
    frame->setBackground(background);

    for (const layout::ControlRow& row : layout::kControls) {
        CBitmap* bitmap = bitmapOf(row.bitmapId);
        const int w = bitmap ? bitmap->getWidth() : row.width;
        const int h = bitmap ? bitmap->getHeight() / row.stripImages : row.height;
        const CRect r = CRect::fromSize(row.left, row.top, w, h);
        const bool showsParameter = row.parameter >= 0 && row.parameter < kNumParams;
        const long tag = showsParameter                ? row.parameter
                         : row.kind == Kind::PeakLabel ? kPeakResetTag
                         : row.kind == Kind::Lamp      ? kOnsetLampTag
                                                       : -1;
        const float initial = showsParameter ? controller.getParameter(row.parameter) : 0.0f;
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
            auto* button = new SwitchButton(r, this, tag, h, bitmap, CPoint(0, 0));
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
            onsetLamp = lamp;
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
            if (control == onsetLamp)
                onsetLamp = nullptr;
            return false;
        }
        if (showsParameter)
            paramControls[row.parameter] = control;
    }
    return true;
}

void SpectralEditor::close() {
    release();
    deleteFrame();
}

void SpectralEditor::release() {
    meterLeft = nullptr;
    meterRight = nullptr;
    peakLabel = nullptr;
    onsetLamp = nullptr;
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

void SpectralEditor::applyHostChanges() {
    int index;
    float value;
    while (controller.takeHostChange(index, value))
        if (index >= 0 && index < kNumParams && paramControls[index])
            paramControls[index]->setValue(value);
}

void SpectralEditor::idle() {
    if (!frame)
        return;
    applyHostChanges();
    idleFrame();
    if (!frame)
        return;
    if (meterLeft) {
        meterLeft->setValue(gainToPosition(controller.getLevel(0)));
        meterLeft->setPeak(gainToPosition(controller.getPeak(0)));
    }
    if (meterRight) {
        meterRight->setValue(gainToPosition(controller.getLevel(1)));
        meterRight->setPeak(gainToPosition(controller.getPeak(1)));
    }
    if (peakLabel) {
        char text[64];
        std::snprintf(text, sizeof text, "%2.1f dB %2.1f", double(controller.getPeakDb(0)),
                      double(controller.getPeakDb(1)));
        peakLabel->setText(text);
        peakLabel->setDirty(true);
    }
    if (onsetLamp)
        onsetLamp->setValue(0.5f * (controller.takeOnsetFlag() ? 1.0f : 0.0f));
}

void SpectralEditor::beginEdit(gui::CControl* control) {
    const long tag = control ? control->getTag() : -1;
    if (tag >= 0 && tag < kNumParams)
        controller.beginEdit(int(tag));
}

void SpectralEditor::valueChanged(gui::CDrawContext*, gui::CControl* control) {
    if (!control)
        return;
    const long tag = control->getTag();
    if (tag >= 0 && tag < kNumParams)
        controller.performEdit(int(tag), control->getValue());
    else if (tag == kPeakResetTag)
        controller.resetPeaks();
}

void SpectralEditor::endEdit(gui::CControl* control) {
    const long tag = control ? control->getTag() : -1;
    if (tag >= 0 && tag < kNumParams)
        controller.endEdit(int(tag));
}

} // namespace tesvaro
