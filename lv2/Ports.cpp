#include "lv2/Ports.h"

#include "format/ValueConversions.h"

#include <cmath>

namespace tesvaro::lv2 {

float portValue(int index, float normalised) {
    return exactPlainValue(index, normalised);
}

} // namespace tesvaro::lv2
