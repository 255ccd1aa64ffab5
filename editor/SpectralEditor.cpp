#include "editor/SpectralEditor.h"

#include "editor/CustomControls.h"
#include "gui/CBitmap.h"
#include "gui/CFrame.h"

#include <cstdio>

namespace tesvaro {

namespace {

constexpr int kBackgroundId = 1024;
constexpr int kPanelWidth = 600;
constexpr int kPanelHeight = 400;
constexpr int kMeterLeds = 253;
constexpr float kMeterFallPerRedraw = 0.1f;
constexpr float kCurvedExponent = 0.5f;

// The bitmaps loaded at every open, in loading order; the knob strips get
// the key colour right after loading.
struct BitmapRow {
    int id;
    gui::CBitmap* SpectralEditor::*member;
    bool keyed;
};

enum class Kind { Meter, TrimSlider, Button, PeakLabel, Knob, CurvedKnob, Lamp };

constexpr int kNoTag = -1;

// One row per control, in creation order. The rectangle is left, top and
// the bitmap's width by its height over stripImages; `images` is the image
// count the control is declared with. The label has no bitmap and gives
// its size instead.
struct ControlRow {
    Kind kind;
    int tag;
    int left;
    int top;
    int bitmapId;
    int stripImages;
    int images;
    int width;
    int height;
};

// clang-format off
constexpr ControlRow kControlTable[] = {
    {Kind::Meter,      kNoTag,           476,  71, 1028,  1,  1,  0,  0},
    {Kind::Meter,      kNoTag,           507,  71, 1028,  1,  1,  0,  0},
    {Kind::TrimSlider, kOutputTrim,      547,  55, 1025,  1,  1,  0,  0},
    {Kind::Button,     kBypass,          411,  62, 1041,  2,  2,  0,  0},
    {Kind::PeakLabel,  kPeakResetTag,    465, 346,    0,  1,  1, 64, 10},
    // Parameter 17 has its knob where the panel paints it, like the others.
    {Kind::Knob,       kStereoWidth,      28, 125, 1037, 65, 65,  0,  0},
    {Kind::Knob,       kDryWet,           92, 125, 1037, 65, 65,  0,  0},
    {Kind::Knob,       kRandomize,       156, 125, 1037, 65, 65,  0,  0},
    {Kind::Knob,       kFilterResonance, 220, 125, 1037, 65, 65,  0,  0},
    {Kind::Knob,       kFEnvelope,       284, 125, 1038, 65, 65,  0,  0},
    {Kind::CurvedKnob, kEnvAttack,        28, 217, 1037, 65, 65,  0,  0},
    {Kind::CurvedKnob, kEnvDecay,         92, 217, 1037, 65, 65,  0,  0},
    {Kind::Knob,       kEnvSusLevel,     156, 217, 1037, 65, 65,  0,  0},
    {Kind::CurvedKnob, kEnvSustain,      220, 217, 1037, 65, 65,  0,  0},
    {Kind::CurvedKnob, kEnvRelease,      284, 217, 1037, 65, 65,  0,  0},
    {Kind::CurvedKnob, kFEnvAttack,       28, 309, 1037, 65, 65,  0,  0},
    {Kind::CurvedKnob, kFEnvDecay,        92, 309, 1037, 65, 65,  0,  0},
    {Kind::CurvedKnob, kFEnvSusLevel,    156, 309, 1037, 65, 65,  0,  0},
    {Kind::CurvedKnob, kFEnvSustain,     220, 309, 1037, 65, 65,  0,  0},
    {Kind::CurvedKnob, kFEnvRelease,     284, 309, 1037, 65, 65,  0,  0},
    {Kind::CurvedKnob, kFilterFreq,      357, 253, 1039, 65, 65,  0,  0},
    {Kind::Knob,       kThreshold,       357, 161, 1039, 65, 65,  0,  0},
    // The lamp's strip has two images; declared with three, 0.5 lights it.
    {Kind::Lamp,       kOnsetLampTag,    421, 146, 1044,  2,  3,  0,  0},
    {Kind::Button,     kAnalog,          323,  62, 1041,  2,  2,  0,  0},
    {Kind::Button,     kMono,            367,  62, 1041,  2,  2,  0,  0},
    {Kind::Button,     kReverb,          279,  62, 1041,  2,  2,  0,  0},
    {Kind::Knob,       kReverbLevel,      28,  54, 1037, 65, 65,  0,  0},
    {Kind::Knob,       kReverbTime,       92,  54, 1037, 65, 65,  0,  0},
    {Kind::Knob,       kReverbRoomSize,  156,  54, 1037, 65, 65,  0,  0},
};
// clang-format on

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
        {1044, &SpectralEditor::lampBitmap, false},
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

    for (const ControlRow& row : kControlTable) {
        CBitmap* bitmap = bitmapOf(row.bitmapId);
        const int w = bitmap ? bitmap->getWidth() : row.width;
        const int h = bitmap ? bitmap->getHeight() / row.stripImages : row.height;
        const CRect r = CRect::fromSize(row.left, row.top, w, h);
        const bool showsParameter = row.tag >= 0 && row.tag < kNumParams;
        const float initial = showsParameter ? controller.getParameter(row.tag) : 0.0f;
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
            auto* slider = new CVerticalSlider(r, this, row.tag, minPos, maxPos, sliderHandleBitmap,
                                               bitmap, CPoint(0, 0), kBottom);
            slider->setValue(initial);
            slider->setFreeClick(false);
            control = slider;
            break;
        }
        case Kind::Button: {
            auto* button = new SwitchButton(r, this, row.tag, h, bitmap, CPoint(0, 0));
            button->setValue(initial);
            control = button;
            break;
        }
        case Kind::PeakLabel: {
            auto* label = new ClickableTextLabel(r, nullptr, nullptr, kNoFrame, this, row.tag);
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
            auto* knob = new CAnimKnob(r, this, row.tag, row.images, h, bitmap, CPoint(0, 0));
            knob->setTransparency(true);
            knob->setValue(initial);
            control = knob;
            break;
        }
        case Kind::CurvedKnob: {
            auto* knob = new CurvedAnimKnob(r, this, row.tag, row.images, h, bitmap, CPoint(0, 0));
            knob->setTransparency(true);
            knob->setExponent(kCurvedExponent);
            knob->setValue(initial);
            control = knob;
            break;
        }
        case Kind::Lamp: {
            auto* lamp = new CMovieBitmap(r, this, row.tag, row.images, h, bitmap, CPoint(0, 0));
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
            paramControls[row.tag] = control;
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
                              &bipolarKnobBitmap, &largeKnobBitmap,    &lampBitmap};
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
