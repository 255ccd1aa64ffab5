// Radix-2 real FFT on a packed spectrum: slot 0 holds DC, slots 1 … N/2−1
// the cosine parts of bins 1 … N/2−1, slot N/2 Nyquist and slots
// N/2+1 … N−1 the sine parts (plus sign). Bin k is slot[k] + i·slot[N/2+k],
// the conjugate of the usual e^(−iωn) transform. Never forms complex arrays.
#pragma once

#include <cstdint>
#include <memory>

namespace tesvaro {

class RealFFT {
  public:
    // length must be a power of two; anything below 1 is taken as 1.
    explicit RealFFT(int length);
    virtual ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    // Packed spectrum of frame, unscaled. frame is left untouched; the two
    // arrays must be distinct.
    void forward(float* spectrum, const float* frame);
    // y[n] = slot0 + (−1)^n·slotN/2 + 2·Σ (slot[k]·cos + slot[N/2+k]·sin),
    // unscaled: inverse(forward(x)) = N·x. spectrum is left untouched.
    void inverse(const float* spectrum, float* frame);
    // Multiplies every sample by 1/N.
    void rescale(float* frame) const;

    int getLength() const { return length; }
    int getBitCount() const { return bitCount; }

  private:
    void forwardSmall(float* spectrum, const float* frame) const;
    void inverseSmall(const float* spectrum, float* frame) const;

    std::unique_ptr<std::int32_t[]> bitReverse;
    // Levels 3 … bitCount−1; level L holds cos(jπ/2^L), j < 2^(L−1), from
    // index 2^(L−1) − 4. sinTable mirrors it (entry j = cosTable entry
    // 2^(L−1) − j of the same level) so the butterflies read both forwards.
    std::unique_ptr<float[]> cosTable;
    std::unique_ptr<float[]> sinTable;
    float halfSqrt2 = 0.70710677f;
    std::int32_t length = 1;
    std::int32_t bitCount = 0;
    std::unique_ptr<float[]> scratch;
};

} // namespace tesvaro
