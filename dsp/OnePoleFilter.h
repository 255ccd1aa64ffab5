// One-pole lowpass smoother: y := x + (y - x) * k, k = exp(-2 pi f / fs).
#pragma once

namespace tesvaro {

class OnePoleFilter {
  public:
    OnePoleFilter() = default;
    virtual ~OnePoleFilter();

    void setCutoff(float frequencyHz, int sampleRate);
    void process(float x) { y = x + (y - x) * k; }
    float output() const { return y; }
    // Forgets the last output.
    void clearState() { y = 0.0f; }
    // process(in[i]) then out[i] = output(), for a block.
    void processBlock(const float* in, float* out, int n) {
        float state = y;
        for (int i = 0; i < n; ++i) {
            const float x = in[i];
            state = x + (state - x) * k;
            out[i] = state;
        }
        y = state;
    }
    // a = first.processBlock(in), b = second.processBlock(a), with the two
    // recursions interleaved one sample apart so that they overlap.
    static void processChain(OnePoleFilter& first, OnePoleFilter& second, const float* in, float* a,
                             float* b, int n) {
        if (n <= 0)
            return;
        const float k1 = first.k;
        const float k2 = second.k;
        float y1 = first.y;
        float y2 = second.y;
        y1 = in[0] + (y1 - in[0]) * k1;
        a[0] = y1;
        for (int i = 1; i < n; ++i) {
            const float x1 = in[i];
            const float x2 = a[i - 1];
            y1 = x1 + (y1 - x1) * k1;
            y2 = x2 + (y2 - x2) * k2;
            a[i] = y1;
            b[i - 1] = y2;
        }
        const float x2 = a[n - 1];
        y2 = x2 + (y2 - x2) * k2;
        b[n - 1] = y2;
        first.y = y1;
        second.y = y2;
    }

    float getCoefficient() const { return k; }
    // For loops that run the recursion on a local copy of the output.
    void setOutput(float value) { y = value; }

  private:
    float k = 0.0f;
    float y = 0.0f;
};

} // namespace tesvaro
