// Radix-2 real FFT on a packed spectrum: slot 0 holds DC, slots 1 … N/2−1
// the cosine parts of bins 1 … N/2−1, slot N/2 Nyquist and slots
// N/2+1 … N−1 the sine parts (plus sign). Bin k is slot[k] + i·slot[N/2+k],
// the conjugate of the usual e^(−iωn) transform. Never forms complex arrays.
//
// From 128 points on the passes run in SSE2 with every value computed by
// the same float operations as the one-pass-at-a-time scalar form, so the
// results are bit for bit those of the scalar code (the frozen voices turn
// their phases by measured steps for many hops, which magnifies any change
// of rounding). The first passes run four independent sub-transforms side
// by side, one per vector lane; the later ones are fused in pairs.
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
    // arrays must be distinct. Neither needs any alignment.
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
    void forwardScalar(float* spectrum, const float* frame);
    void inverseScalar(const float* spectrum, float* frame);
    // Passes 0 … tileBits−1 of 4 sub-transforms at a time, into out.
    void forwardTiles(const float* frame, float* out);
    // The same passes backwards, from in to the output frame.
    void inverseTiles(const float* in, float* frame);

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

    // The vector path (bitCount ≥ 7): sub-transforms of 2^tileBits points,
    // tileBits 5, 6 or 7 so that the remaining passes pair up.
    std::int32_t tileBits = 0;
    // Where element e of a sub-transform is read from (or written to in
    // the inverse), relative to its lane's first sample: the bit reversal
    // of e, times the number of sub-transforms.
    std::unique_ptr<std::int32_t[]> tileInput;
    // Start of sub-transform number bitReverse(r) in the packed work array,
    // for the sub-transform whose samples start at r.
    std::unique_ptr<std::int32_t[]> tileBlock;
    // Two work tiles of 4 × 2^tileBits floats and the twiddles of levels 3
    // … 6 with every entry four times, all 16-byte aligned.
    static constexpr int kTileTwiddleFloats = 4 * 2 * (4 + 8 + 16 + 32);
    const float* splatLevel(int level) const { return tileTwiddles + (4 << level) - 32; }
    std::unique_ptr<float[]> tileStorage;
    float* tileA = nullptr;
    float* tileB = nullptr;
    float* tileTwiddles = nullptr;
};

} // namespace tesvaro
