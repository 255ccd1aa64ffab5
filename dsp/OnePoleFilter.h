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

    float getCoefficient() const { return k; }

  private:
    float k = 0.0f;
    float y = 0.0f;
};

} // namespace tesvaro
