#include "vst3/Vst3Parameters.h"

#include "format/ValueConversions.h"
#include "plugin/Parameters.h"
#include "plugin/Programs.h"

#include <cmath>
#include <cstdlib>

namespace tesvaro::vst3params {

namespace {

// The unit a VST2 host shows beside the value, without its padding.
void copyUnits(const char* label, vst3::String128 units) {
    char text[8];
    std::size_t n = 0;
    for (; label[n] && n + 1 < sizeof text; ++n)
        text[n] = label[n];
    while (n > 0 && text[n - 1] == ' ')
        --n;
    text[n] = 0;
    vst3::toString16(text, units, 128);
}

constexpr int kLastProgram = kNumPrograms - 1;

} // namespace

bool isKnown(vst3::ParamId id) {
    return id < static_cast<vst3::ParamId>(kParameterCount);
}

bool describe(std::int32_t index, vst3::ParameterInfo& info) {
    if (index < 0 || index >= kParameterCount)
        return false;
    info = vst3::ParameterInfo{};
    info.id = static_cast<vst3::ParamId>(index);
    info.unitId = vst3::kRootUnitId;
    if (index == static_cast<std::int32_t>(kProgramParamId)) {
        vst3::toString16("Program", info.title);
        vst3::toString16("Program", info.shortTitle);
        info.stepCount = kLastProgram;
        info.defaultNormalizedValue = 0.0;
        info.flags = vst3::ParameterInfo::kCanAutomate | vst3::ParameterInfo::kIsList |
                     vst3::ParameterInfo::kIsProgramChange;
        return true;
    }
    const ParameterInfo& row = kParameters[rowOf(info.id)];
    vst3::toString16(row.title, info.title);
    vst3::toString16(row.title, info.shortTitle);
    copyUnits(row.label, info.units);
    info.stepCount = stepCount(rowOf(info.id));
    info.defaultNormalizedValue = row.defaultValue;
    info.flags = vst3::ParameterInfo::kCanAutomate;
    if (row.kind == ParameterKind::Choice)
        info.flags |= vst3::ParameterInfo::kIsList;
    if (row.id == kBypass)
        info.flags |= vst3::ParameterInfo::kIsBypass;
    return true;
}

int programFor(double normalised) {
    return programOfNormalised(normalised);
}

double normalisedProgram(int program) {
    return normalisedOfProgram(program);
}

double clampNormalised(double value) {
    return tesvaro::clampNormalised(value);
}

double toPlain(vst3::ParamId id, double normalised) {
    if (id == kProgramParamId)
        return programFor(normalised);
    if (!isKnown(id))
        return 0.0;
    return plainValue(rowOf(id), normalised);
}

double toNormalised(vst3::ParamId id, double plain) {
    if (!std::isfinite(plain) || !isKnown(id))
        return 0.0;
    if (id == kProgramParamId)
        return clampNormalised(std::round(plain) / kLastProgram);
    return normalisedValue(rowOf(id), plain);
}

bool displayText(vst3::ParamId id, double normalised, char* text, std::size_t size) {
    if (!isKnown(id) || id == kProgramParamId)
        return false;
    return tesvaro::displayText(rowOf(id), normalised, text, size);
}

bool parseDisplay(vst3::ParamId id, const char* text, double& normalised) {
    if (!isKnown(id) || !text)
        return false;
    if (id != kProgramParamId)
        return parseDisplayText(rowOf(id), text, normalised);
    char* end = nullptr;
    const double shown = std::strtod(text, &end);
    if (end == text || !std::isfinite(shown))
        return false;
    normalised = toNormalised(id, shown);
    return true;
}

} // namespace tesvaro::vst3params
