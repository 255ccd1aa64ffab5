#include "editor/SpectralEditor.h"

#include "editor/CustomControls.h"
#include "editor/EditorLayout.h"
#include "gui/CBitmap.h"
#include "gui/CFrame.h"
#include "gui/CPopupList.h"

#include "gui/DisplayScale.h"
#include "plugin/Programs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace tesvaro {

namespace {

constexpr int kMeterLeds = 253;
constexpr float kMeterFallPerRedraw = 0.1f;

constexpr int kNumBitmaps = int(std::size(layout::kBitmaps));
// The bitmaps the panel's members hold, by 1x resource id.
constexpr int kSliderTrackId = 1025;
constexpr int kSliderHandleId = 1026;
constexpr int kMeterOffId = 1027;
constexpr int kMeterOnId = 1028;
// Light caption colour on the dark header band.
constexpr gui::CColor kReadoutColor{200, 196, 186, 0};

// The program browser's colours; its rectangles are layout::kBrowser.
constexpr gui::CColor kArrowColor{150, 146, 138, 0};
constexpr gui::CColor kArrowPressedColor{236, 232, 222, 0};
constexpr gui::CPopupList::Style kListStyle{{48, 48, 52, 0},
                                            {118, 116, 110, 0},
                                            kReadoutColor,
                                            {62, 128, 170, 0},
                                            {250, 250, 250, 0},
                                            {110, 190, 235, 0},
                                            layout::kBrowser.list.rowHeight,
                                            layout::kBrowser.list.padding,
                                            layout::kBrowser.list.textIndent};

gui::CRect scaled(const layout::LayoutRect& r, int scale) {
    return gui::CRect::fromSize(r.left * scale, r.top * scale, r.width * scale, r.height * scale);
}

int bitmapIdAt(int row, int scale) {
    return scale == 2 ? layout::kBitmaps[row].id2x : layout::kBitmaps[row].id;
}

bool isPanelBitmap(int id) {
    return id == layout::kPanelBitmap || id == layout::kFullPanelBitmap;
}

// The panel's resource id at a scale: the VST2 panel or the full one.
int panelBitmapId(PanelSet panel, int scale) {
    const int id = panel == PanelSet::Full ? layout::kFullPanelBitmap : layout::kPanelBitmap;
    for (int i = 0; i < kNumBitmaps; ++i)
        if (layout::kBitmaps[i].id == id)
            return bitmapIdAt(i, scale);
    return id;
}

bool isShownOn(const layout::ControlRow& row, PanelSet panel) {
    return !row.fullOnly || panel == PanelSet::Full;
}

using layout::Kind;

} // namespace

SpectralEditor::SpectralEditor(EditorController& owner, const EditorOptions& options)
    : controller(owner), options(options) {
    background = new (std::nothrow) gui::CBitmap(panelBitmapId(options.panel, 1));
}

void SpectralEditor::setScale(int factor) {
    const int next = factor == 2 ? 2 : 1;
    // An open window keeps the size it was opened at.
    if (frame || next == scale)
        return;
    scale = next;
    if (background)
        background->forget();
    background = new (std::nothrow) gui::CBitmap(panelBitmapId(options.panel, scale));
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
        background = new CBitmap(panelBitmapId(options.panel, scale));
    if (!background->isLoaded())
        return false;

    // The controls' bitmaps load at every open, in table order: those the
    // controls of this panel name and those the editor itself draws with.
    auto needed = [this](int id) {
        if (isPanelBitmap(id))
            return false;
        bool named = false;
        for (const layout::ControlRow& row : layout::kControls) {
            if (row.bitmapId != id)
                continue;
            if (isShownOn(row, options.panel))
                return true;
            named = true;
        }
        return !named;
    };
    for (int i = 0; i < kNumBitmaps; ++i) {
        if (!needed(layout::kBitmaps[i].id))
            continue;
        CBitmap*& b = bitmaps[i];
        if (!b)
            b = new CBitmap(bitmapIdAt(i, scale));
        if (!b->isLoaded())
            return false;
        if (layout::kBitmaps[i].keyed)
            b->setTransparentColor(kKnobKeyColor);
    }
    auto bitmapOf = [this](int id) -> CBitmap* {
        for (int i = 0; i < kNumBitmaps; ++i)
            if (layout::kBitmaps[i].id == id)
                return bitmaps[i];
        return nullptr;
    };
    CBitmap* const sliderHandleBitmap = bitmapOf(kSliderHandleId);
    CBitmap* const meterOffBitmap = bitmapOf(kMeterOffId);
    CBitmap* const meterOnBitmap = bitmapOf(kMeterOnId);
    static_assert(kSliderTrackId > 0);

    frame = new CFrame(CRect(0, 0, background->getWidth(), background->getHeight()), window);
    if (!frame->isValid())
        return false;
    frame->setBackground(background);

    for (const layout::ControlRow& row : layout::kControls) {
        if (!isShownOn(row, options.panel))
            continue;
        CBitmap* bitmap = bitmapOf(row.bitmapId);
        // The layout is given at 1x; a 2x bitmap is already twice the size.
        const int w = bitmap ? bitmap->getWidth() : row.width * scale;
        const int h = bitmap ? bitmap->getHeight() / row.stripImages : row.height * scale;
        const int left = row.left * scale;
        const int top = row.top * scale;
        const CRect r = CRect::fromSize(left, top, w, h);
        const bool showsParameter = row.parameter >= 0 && row.parameter < kNumParams;
        const long tag = showsParameter                ? row.parameter
                         : row.kind == Kind::PeakLabel ? kPeakResetTag
                         : row.kind == Kind::Lamp      ? kOnsetLampTag
                                                       : -1;
        const float initial = showsParameter ? controller.getParameter(row.parameter) : 0.0f;
        CControl* control = nullptr;
        switch (row.kind) {
        case Kind::Meter: {
            auto* meter = new PeakVuMeter(
                CRect::fromSize(left, top, meterOffBitmap->getWidth(), meterOffBitmap->getHeight()),
                meterOnBitmap, meterOffBitmap, kMeterLeds, kVertical);
            meter->setValue(0.0f);
            meter->setDecreaseStepValue(kMeterFallPerRedraw);
            (meterLeft ? meterRight : meterLeft) = meter;
            control = meter;
            break;
        }
        case Kind::TrimSlider: {
            const int minPos = top;
            const int maxPos = top + h - sliderHandleBitmap->getHeight();
            auto* slider = new CVerticalSlider(r, this, tag, minPos, maxPos, sliderHandleBitmap,
                                               bitmap, CPoint(0, 0), kBottom);
            slider->setValue(initial);
            slider->setDefaultValue(kParameters[row.parameter].defaultValue);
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
        case Kind::KickButton: {
            auto* button = new MomentaryButton(r, this, tag, h, bitmap, CPoint(0, 0));
            button->setValue(initial);
            control = button;
            break;
        }
        case Kind::ChoiceSwitch: {
            auto* choices =
                new ChoiceSwitch(r, this, tag, row.images, h, bitmap, CPoint(0, 0), kVertical);
            choices->setValue(initial);
            choices->setDefaultValue(kParameters[row.parameter].defaultValue);
            control = choices;
            break;
        }
        case Kind::PeakLabel: {
            auto* label = new ClickableTextLabel(r, nullptr, nullptr, kNoFrame, this, tag);
            label->setTextTransparency(true);
            label->setFontColor(kLabelTextColor);
            label->setTxtFace(kNormalFace);
            label->setBackColor(kLabelBackColor);
            label->setFont(kNormalFontVerySmall);
            label->setFontScale(scale);
            label->setText("");
            peakLabel = label;
            control = label;
            break;
        }
        case Kind::Knob: {
            auto* knob = new CAnimKnob(r, this, tag, row.images, h, bitmap, CPoint(0, 0));
            knob->setTransparency(true);
            knob->setDragPixels(CAnimKnob::kDragPixels * scale);
            knob->setValue(initial);
            knob->setDefaultValue(kParameters[row.parameter].defaultValue);
            control = knob;
            break;
        }
        case Kind::CurvedKnob: {
            auto* knob = new CurvedAnimKnob(r, this, tag, row.images, h, bitmap, CPoint(0, 0));
            knob->setTransparency(true);
            knob->setExponent(row.curve);
            knob->setDragPixels(CAnimKnob::kDragPixels * scale);
            knob->setValue(initial);
            knob->setDefaultValue(kParameters[row.parameter].defaultValue);
            control = knob;
            break;
        }
        case Kind::Lamp: {
            auto* lamp = new CMovieBitmap(r, this, tag, row.images, h, bitmap, CPoint(0, 0));
            onsetLamp = lamp;
            control = lamp;
            break;
        }
        case Kind::ValueReadout: {
            // A view, not a control: the pointer passes through it.
            const CRect name =
                options.panel == PanelSet::Full ? scaled(layout::kBrowser.name, scale) : r;
            valueReadout = new ValueReadout(name, kReadoutColor, scale);
            if (!frame->addView(valueReadout)) {
                valueReadout = nullptr;
                return false;
            }
            continue;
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
        if (showsParameter) {
            paramControls[row.parameter] = control;
            controlRows[row.parameter] = &row;
        }
    }
    if (options.panel == PanelSet::Full && !buildBrowser())
        return false;
    // The first drawing already shows the program's name.
    updateReadout();
    return true;
}

bool SpectralEditor::buildBrowser() {
    using namespace gui;
    if (!valueReadout)
        return true;
    const layout::BrowserLayout& browser = layout::kBrowser;
    previousArrow =
        new CArrowButton(scaled(browser.previous, scale), this, kPreviousProgramTag,
                         CArrowButton::Direction::Left, kArrowColor, kArrowPressedColor);
    if (!frame->addView(previousArrow)) {
        previousArrow = nullptr;
        return false;
    }
    nextArrow = new CArrowButton(scaled(browser.next, scale), this, kNextProgramTag,
                                 CArrowButton::Direction::Right, kArrowColor, kArrowPressedColor);
    if (!frame->addView(nextArrow)) {
        nextArrow = nullptr;
        return false;
    }
    programNameArea = new CClickArea(valueReadout->getViewSize(), this, kProgramNameTag);
    if (!frame->addView(programNameArea)) {
        programNameArea = nullptr;
        return false;
    }
    // Last, so that it lies over every other view.
    const int count = controller.getProgramCount();
    programList = new CPopupList(CPopupList::sizeFor(browser.list.left, browser.list.top,
                                                     browser.list.width, count, kListStyle, scale),
                                 this, kProgramListTag, kListStyle, scale);
    if (!frame->addView(programList)) {
        programList = nullptr;
        return false;
    }
    programList->setItemCount(count);
    return true;
}

// The arrows wrap around: next from the last program is the first. With no
// program in use, next goes to the first and previous to the last.
void SpectralEditor::stepProgram(int step) {
    const int count = controller.getProgramCount();
    if (count <= 0)
        return;
    const int current = controller.getProgram();
    const int next = current < 0 ? (step > 0 ? 0 : count - 1) : (current + step + count) % count;
    controller.selectProgram(next);
    updateReadout();
}

// Names are read at every opening: a host may have renamed a program.
void SpectralEditor::openProgramList() {
    if (!programList)
        return;
    const int count = programList->getItemCount();
    for (int i = 0; i < count; ++i) {
        char name[kProgramNameSize + 1] = {};
        controller.getProgramNameAt(i, name, sizeof name);
        for (std::size_t n = std::strlen(name); n > 0 && name[n - 1] == ' ';)
            name[--n] = 0;
        programList->setItem(i, name);
    }
    programList->open(controller.getProgram());
}

void SpectralEditor::close() {
    // A button held while the window goes would leave its parameter on.
    for (gui::CControl* control : paramControls)
        if (auto* held = dynamic_cast<gui::CKickButton*>(control))
            held->letGo(nullptr);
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
    valueReadout = nullptr;
    previousArrow = nullptr;
    nextArrow = nullptr;
    programNameArea = nullptr;
    programList = nullptr;
    shownControl = nullptr;
    shownGeneration = 0;
    for (gui::CBitmap*& b : bitmaps) {
        if (b)
            b->forget();
        b = nullptr;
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
    updateReadout();
}

// The control being dragged, else the one under the pointer; its caption
// and value as the host shows it, read anew each idle so that host and
// automation moves show too. Otherwise the program's name, read again only
// when the program changed or was renamed.
void SpectralEditor::updateReadout() {
    if (!valueReadout || !frame)
        return;
    const layout::ControlRow* row = nullptr;
    for (gui::CView* view : {frame->getMouseView(), frame->getHoverView()}) {
        for (int i = 0; view && !row && i < kNumParams; ++i)
            if (paramControls[i] == view)
                row = controlRows[i];
        if (row)
            break;
    }
    char text[ValueReadout::kMaxText];
    if (row && row->caption) {
        const int index = row->parameter;
        char display[32] = {};
        const float value = controller.getParameter(index);
        if (const char* name = choiceName(index, choiceIndex(index, value)))
            std::snprintf(display, sizeof display, "%s", name);
        else
            formatParameterDisplay(index, value, display, sizeof display);
        // Labels are padded to two characters for the host ("s ", "  ").
        char unit[8] = {};
        std::snprintf(unit, sizeof unit, "%s", kParameters[index].label);
        for (std::size_t n = std::strlen(unit); n > 0 && unit[n - 1] == ' ';)
            unit[--n] = 0;
        std::snprintf(text, sizeof text, "%s %s%s%s", row->caption, display, unit[0] ? " " : "",
                      unit);
        valueReadout->setText(text);
        shownControl = row;
        return;
    }
    const std::uint32_t generation = controller.getProgramGeneration();
    if (shownControl || generation != shownGeneration || !valueReadout->getText()[0]) {
        char name[kProgramNameSize + 1] = {};
        controller.getProgramName(name, sizeof name);
        // VST2 programs carry names padded with spaces.
        for (std::size_t n = std::strlen(name); n > 0 && name[n - 1] == ' ';)
            name[--n] = 0;
        valueReadout->setText(name);
        shownControl = nullptr;
        shownGeneration = generation;
        // The host may change the program while the list is open.
        if (programList)
            programList->setMarked(controller.getProgram());
    }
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
    else if (tag == kPreviousProgramTag || tag == kNextProgramTag)
        stepProgram(tag == kNextProgramTag ? 1 : -1);
    else if (tag == kProgramNameTag)
        openProgramList();
    else if (tag == kProgramListTag && programList)
        controller.selectProgram(programList->getChoice());
}

void SpectralEditor::endEdit(gui::CControl* control) {
    const long tag = control ? control->getTag() : -1;
    if (tag >= 0 && tag < kNumParams)
        controller.endEdit(int(tag));
}

} // namespace tesvaro
