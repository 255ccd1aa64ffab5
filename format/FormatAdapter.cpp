#include "format/FormatAdapter.h"

#include "gui/DisplayScale.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace tesvaro {

namespace {

bool validIndex(int index) {
    return index >= 0 && index < kNumParams;
}

} // namespace

// ---- ChangeTracker -------------------------------------------------------

void ChangeTracker::mark(int index) {
    for (int c = 0; c < kConsumers; ++c)
        mark(static_cast<ChangeConsumer>(c), index);
}

void ChangeTracker::mark(ChangeConsumer consumer, int index) {
    if (!validIndex(index))
        return;
    bits[static_cast<int>(consumer)][index / 32].fetch_or(1u << (index % 32),
                                                          std::memory_order_release);
}

void ChangeTracker::markAll() {
    for (int i = 0; i < kNumParams; ++i)
        mark(i);
}

bool ChangeTracker::take(ChangeConsumer consumer, int& index) {
    auto& words = bits[static_cast<int>(consumer)];
    for (int w = 0; w < kWords; ++w) {
        std::uint32_t pending = words[w].load(std::memory_order_acquire);
        while (pending != 0) {
            const int bit = std::countr_zero(pending);
            const std::uint32_t mask = 1u << bit;
            // Another thread may have marked it again since: that mark stays.
            if (words[w].fetch_and(~mask, std::memory_order_acq_rel) & mask) {
                index = w * 32 + bit;
                return true;
            }
            pending &= ~mask;
        }
    }
    return false;
}

void ChangeTracker::clear(ChangeConsumer consumer) {
    for (auto& word : bits[static_cast<int>(consumer)])
        word.store(0, std::memory_order_release);
}

// ---- ParameterMirror -----------------------------------------------------

ParameterMirror::ParameterMirror() {
    for (int i = 0; i < kNumParams; ++i)
        values[i].store(kParameters[i].defaultValue, std::memory_order_relaxed);
}

double ParameterMirror::normalised(int index) const {
    return validIndex(index) ? values[index].load(std::memory_order_relaxed) : 0.0;
}

bool ParameterMirror::takeChange(int& index, float& value) {
    if (!tracker.take(ChangeConsumer::Editor, index))
        return false;
    value = this->value(index);
    return true;
}

void ParameterMirror::editorEdit(int index, float value) {
    if (validIndex(index))
        values[index].store(value, std::memory_order_relaxed);
}

void ParameterMirror::set(int index, double value) {
    if (!validIndex(index) || !std::isfinite(value))
        return;
    values[index].store(value, std::memory_order_relaxed);
    tracker.mark(ChangeConsumer::Editor, index);
}

// ---- EditorBridge --------------------------------------------------------

float EditorBridge::getParameter(int index) const {
    return validIndex(index) ? parameters.value(index) : 0.0f;
}

bool EditorBridge::takeHostChange(int& index, float& value) {
    return parameters.takeChange(index, value);
}

void EditorBridge::beginEdit(int index) {
    if (!validIndex(index))
        return;
    gesture[index] = true;
    sink.beginEdit(index);
}

void EditorBridge::performEdit(int index, float value) {
    if (!validIndex(index) || !std::isfinite(value))
        return;
    value = std::clamp(value, 0.0f, 1.0f);
    parameters.editorEdit(index, value);
    sink.performEdit(index, value);
}

void EditorBridge::endEdit(int index) {
    if (!validIndex(index))
        return;
    gesture[index] = false;
    sink.endEdit(index);
}

void EditorBridge::getProgramNameAt(int program, char* text, std::size_t size) const {
    if (!text || size == 0)
        return;
    text[0] = 0;
    if (program >= 0 && program < status.getProgramCount())
        status.getProgramNameAt(program, text, size);
}

void EditorBridge::selectProgram(int program) {
    if (program >= 0 && program < status.getProgramCount())
        sink.selectProgram(program);
}

bool EditorBridge::inGesture(int index) const {
    return validIndex(index) && gesture[index];
}

// ---- display scale -------------------------------------------------------

int resolveArtScale(const char* forced, double hostFactor, double (*systemFactor)()) {
    if (const double factor = gui::parseScaleFactor(forced); factor > 0.0)
        return gui::nearestArtScale(factor);
    if (std::isfinite(hostFactor) && hostFactor > 0.0)
        return gui::nearestArtScale(hostFactor);
    return gui::nearestArtScale(systemFactor ? systemFactor() : 1.0);
}

int chooseArtScale(double hostFactor) {
    return resolveArtScale(std::getenv("TESVARO_UI_SCALE"), hostFactor, &gui::systemScaleFactor);
}

} // namespace tesvaro
