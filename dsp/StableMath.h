// Float versions of the transcendental functions that give the same result
// with every C library. The float functions of glibc and of the Windows
// runtime differ in the last bit, and a coefficient one bit off makes a
// render drift between platforms; the double functions are close enough to
// exact that their result rounded to float agrees.
#pragma once

#include <cmath>

namespace tesvaro {

inline float stableExp(float x) {
    return static_cast<float>(std::exp(static_cast<double>(x)));
}
inline float stablePow(float base, float exponent) {
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}
inline float stableSin(float x) {
    return static_cast<float>(std::sin(static_cast<double>(x)));
}
inline float stableCos(float x) {
    return static_cast<float>(std::cos(static_cast<double>(x)));
}

} // namespace tesvaro
