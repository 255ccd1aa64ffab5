/*
 * Checks a real-input FFT, its inverse and its rescaling against references computed here. Spectra
 * are packed into N floats: cosine sums for bins 0 to N/2, then sine sums for bins 1 to N/2-1.
 * Random data is compared with the plain DFT sums, simple waves with known answers, and varied
 * signals with a table-driven DFT at a tighter tolerance. The last suite compares with a scalar
 * version of the passes and demands equal floats, so it also catches changes in rounding that the
 * tolerances would let through.
 */
#include "engine/RealFFT.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace tesvaro {
namespace {

constexpr double kPi = std::numbers::pi;

// The same seed repeats the same values within a build, so a failure can be reproduced; values lie
// between -1 and 1.
std::vector<float> randomSignal(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
        x = dist(gen);
    return v;
}

// Packed spectrum by the definition, in double precision.
std::vector<double> directForward(const std::vector<float>& x) {
    const int n = static_cast<int>(x.size());
    // For N = 8 half is 4: cosine sums fill slots 0 to 4, sine sums slots 5 to 7. For N = 1 half
    // is 0 and slot 0 is the whole spectrum.
    const int half = n / 2;
    std::vector<double> out(x.size(), 0.0);
    for (int k = 0; k <= half; ++k) {
        double c = 0.0;
        double s = 0.0;
        for (int i = 0; i < n; ++i) {
            // Taking k·i modulo N keeps the angle within one turn without changing its sine or
            // cosine, which avoids the precision lost on large angles. The largest product here,
            // 2048·4095 at N = 4096, fits an int.
            const double angle = 2.0 * kPi * static_cast<double>((k * i) % n) / n;
            c += x[static_cast<std::size_t>(i)] * std::cos(angle);
            s += x[static_cast<std::size_t>(i)] * std::sin(angle);
        }
        out[static_cast<std::size_t>(k)] = c;
        // The sine is zero at every sample for bins 0 and N/2, so they have no sine slot. Storing
        // one for bin N/2 would write past the end.
        if (k > 0 && k < half)
            out[static_cast<std::size_t>(half + k)] = s;
    }
    return out;
}

// y[n] = slot0 + (−1)^n·slot[N/2] + 2·Σ (slot[k]·cos + slot[N/2+k]·sin), in double.
std::vector<double> directInverse(const std::vector<float>& f) {
    const int n = static_cast<int>(f.size());
    const int half = n / 2;
    std::vector<double> y(f.size(), 0.0);
    // With one slot, half is 0 and the general formula would count slot 0 twice, as DC and as
    // Nyquist.
    if (n == 1) {
        y[0] = f[0];
        return y;
    }
    for (int i = 0; i < n; ++i) {
        // DC and Nyquist enter once, the bins between them twice, since each of those also stands
        // for its mirror image above N/2. For N = 2 the loop below is empty and the result is slot
        // 0 plus or minus slot 1.
        double sum = f[0] + ((i & 1) ? -1.0 : 1.0) * f[static_cast<std::size_t>(half)];
        for (int k = 1; k < half; ++k) {
            const double angle = 2.0 * kPi * static_cast<double>((k * i) % n) / n;
            sum += 2.0 * (f[static_cast<std::size_t>(k)] * std::cos(angle) +
                          f[static_cast<std::size_t>(half + k)] * std::sin(angle));
        }
        y[static_cast<std::size_t>(i)] = sum;
    }
    return y;
}

// Float rounding grows about with √N·log N for unit-sized random data; a
// wrong twiddle, sign or slot gives errors of the order of the values.
double transformTolerance(int n) {
    // Adding 1 to the logarithm keeps the tolerance above zero at N = 1, where it is about 6e-8.
    // At N = 1024 it is 0.5·1.19e-7·32·11, about 2.1e-5.
    const double logN = std::log2(static_cast<double>(n));
    return 0.5 * std::numeric_limits<float>::epsilon() * std::sqrt(static_cast<double>(n)) *
           (logN + 1.0);
}

class RealFFTAgainstDft : public ::testing::TestWithParam<int> {};

TEST_P(RealFFTAgainstDft, ForwardMatchesDefinitionAndKeepsInput) {
    const int n = GetParam();
    RealFFT fft(n);
    ASSERT_EQ(fft.getLength(), n);
    const std::vector<float> frame = randomSignal(n, 17u + static_cast<unsigned>(n));
    const std::vector<float> frameCopy = frame;
    // Prefilled with 99 so that a slot the transform fails to write stands out instead of passing
    // as a zero.
    std::vector<float> spectrum(static_cast<std::size_t>(n), 99.0f);

    fft.forward(spectrum.data(), frame.data());

    EXPECT_EQ(frame, frameCopy);
    const std::vector<double> expected = directForward(frame);
    const double tol = transformTolerance(n);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(spectrum[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)],
                    tol)
            << "slot " << i << " of " << n;
}

TEST_P(RealFFTAgainstDft, InverseMatchesDefinitionAndKeepsInput) {
    const int n = GetParam();
    RealFFT fft(n);
    // The spectrum is random rather than the result of forward, so an error in one direction can't
    // cancel one in the other.
    const std::vector<float> spectrum = randomSignal(n, 29u + static_cast<unsigned>(n));
    const std::vector<float> spectrumCopy = spectrum;
    std::vector<float> frame(static_cast<std::size_t>(n), 99.0f);

    fft.inverse(spectrum.data(), frame.data());

    EXPECT_EQ(spectrum, spectrumCopy);
    const std::vector<double> expected = directInverse(spectrum);
    const double tol = 2.0 * transformTolerance(n); // twice: the synthesis sums 2·slot
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(frame[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], tol)
            << "sample " << i << " of " << n;
}

// Sizes 1, 2 and 4 are tested in this suite alone, because ScalarPasses needs at least eight
// samples.
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, RealFFTAgainstDft,
                         ::testing::Values(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048,
                                           4096));

// googletest builds a new fixture for each test and size, so in and out start at zero. The tests
// use bin 10 and slot N/2 + 10, so N must be larger than 20.
class RealFFTUnitSignals : public ::testing::TestWithParam<int> {
  protected:
    int n = GetParam();
    int half = GetParam() / 2;
    RealFFT fft{GetParam()};
    std::vector<float> in = std::vector<float>(static_cast<std::size_t>(GetParam()), 0.0f);
    std::vector<float> out = std::vector<float>(static_cast<std::size_t>(GetParam()), 0.0f);
    // Values of the order of N/2 carry float rounding of about N·ε·log N.
    double tol() const { return 1e-5 * n; }
};

TEST_P(RealFFTUnitSignals, ImpulseGivesOneInEveryCosineSlot) {
    // At sample 0 every cosine is 1 and every sine is 0, so slots 0 to N/2 must read 1 and the
    // sine slots 0.
    in[0] = 1.0f;
    fft.forward(out.data(), in.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(out[static_cast<std::size_t>(i)], i <= half ? 1.0 : 0.0, 1e-6) << "slot " << i;
}

TEST_P(RealFFTUnitSignals, SinusoidsAtBinTenLandInTheirSlots) {
    struct Row {
        const char* name;
        double (*wave)(double);
        int slot; // relative: 10 = cosine slot, N/2 + 10 = sine slot
        bool sineSlot;
    };
    // Ten whole cycles fit the frame, so nothing leaks into other bins. The sum of squares of the
    // wave is N/2, which is the peak height: at N = 64, 32 in slot 10 for the cosine and 32 in
    // slot 42 for the sine.
    const Row rows[] = {{"cos", [](double a) { return std::cos(a); }, 10, false},
                        {"sin", [](double a) { return std::sin(a); }, 10, true}};
    for (const Row& row : rows) {
        for (int i = 0; i < n; ++i)
            in[static_cast<std::size_t>(i)] =
                static_cast<float>(row.wave(2.0 * kPi * 10.0 * i / n));
        fft.forward(out.data(), in.data());
        const int peak = row.sineSlot ? half + row.slot : row.slot;
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(out[static_cast<std::size_t>(i)], i == peak ? half : 0.0, tol())
                << row.name << " slot " << i;
    }
}

// The wave multiplied by itself is 1 at every sample, so the Nyquist slot reaches N, twice the
// peak of a paired bin.
TEST_P(RealFFTUnitSignals, AlternatingSignalIsPureNyquist) {
    for (int i = 0; i < n; ++i)
        in[static_cast<std::size_t>(i)] = (i & 1) ? -1.0f : 1.0f;
    fft.forward(out.data(), in.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(out[static_cast<std::size_t>(i)], i == half ? n : 0.0, tol()) << "slot " << i;
}

TEST_P(RealFFTUnitSignals, InverseOfSingleSlots) {
    struct Row {
        int slot;
        int bin;     // frequency of the expected wave
        double amp;  // 1 for DC and Nyquist, 2 for the paired slots
        bool isSine; // sine slot N/2 + k
    };
    // The rows take both ends of the cosine and sine ranges, where an index slip shows first. At N
    // = 64, slot 33 is the sine of bin 1 and slot 63 the sine of bin 31.
    const Row rows[] = {
        {0, 0, 1.0, false},         {half, half, 1.0, false},         {1, 1, 2.0, false},
        {10, 10, 2.0, false},       {half - 1, half - 1, 2.0, false}, {half + 1, 1, 2.0, true},
        {half + 10, 10, 2.0, true}, {n - 1, half - 1, 2.0, true}};
    for (const Row& row : rows) {
        // Clears the slot set by the previous row; otherwise the expected wave would be a sum of
        // several.
        std::fill(in.begin(), in.end(), 0.0f);
        in[static_cast<std::size_t>(row.slot)] = 1.0f;
        fft.inverse(in.data(), out.data());
        for (int i = 0; i < n; ++i) {
            const double angle = 2.0 * kPi * static_cast<double>((row.bin * i) % n) / n;
            const double expected = row.amp * (row.isSine ? std::sin(angle) : std::cos(angle));
            ASSERT_NEAR(out[static_cast<std::size_t>(i)], expected, 1e-5)
                << "slot " << row.slot << " sample " << i;
        }
    }
}

TEST_P(RealFFTUnitSignals, RoundTripReturnsTheInput) {
    in = randomSignal(n, 5u);
    std::vector<float> spectrum(in.size());
    fft.forward(spectrum.data(), in.data());
    fft.inverse(spectrum.data(), out.data());
    // Neither direction scales, so forward followed by inverse returns N times the input; rescale
    // must take that factor out.
    fft.rescale(out.data());
    // The tolerance has no √N factor because the output is back at the size of the input: about
    // 1.2e-6 at N = 1024.
    const double tol = std::numeric_limits<float>::epsilon() * std::log2(n);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(out[static_cast<std::size_t>(i)], in[static_cast<std::size_t>(i)], tol)
            << "sample " << i;
}

TEST_P(RealFFTUnitSignals, TransformsDoNotAllocate) {
    in = randomSignal(n, 3u);
    // The buffers and the transform exist before the counter does, so the check covers the three
    // calls and not the setup.
    std::vector<float> spectrum(in.size());
    test::AllocationCounter counter;
    fft.forward(spectrum.data(), in.data());
    fft.inverse(spectrum.data(), out.data());
    fft.rescale(out.data());
    EXPECT_EQ(counter.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EngineSizes, RealFFTUnitSignals, ::testing::Values(64, 1024, 2048));

// The engine sizes against a double-precision DFT, for signals of very
// different shapes: within a millionth of the peak, and neither transform
// may assume aligned arrays.
class RealFFTAccuracy : public ::testing::TestWithParam<int> {
  protected:
    int n = GetParam();
    int half = GetParam() / 2;
    std::vector<double> cosine; // cos(2πj/N), j < N
    std::vector<double> sine;

    // The double-precision tables replace a sine and cosine call in the inner loops, which run
    // about two million times per transform at N = 2048.
    void SetUp() override {
        for (int j = 0; j < n; ++j) {
            cosine.push_back(std::cos(2.0 * kPi * j / n));
            sine.push_back(std::sin(2.0 * kPi * j / n));
        }
    }

    std::vector<double> referenceForward(const std::vector<float>& x) const {
        std::vector<double> out(x.size(), 0.0);
        for (int k = 0; k <= half; ++k) {
            double c = 0.0;
            double s = 0.0;
            for (int i = 0; i < n; ++i) {
                // Angles repeat after N steps, so the remainder picks the exact table entry: for N
                // = 1024, k = 3 and i = 500, 1500 becomes 476.
                const std::size_t j = static_cast<std::size_t>((k * i) % n);
                c += x[static_cast<std::size_t>(i)] * cosine[j];
                s += x[static_cast<std::size_t>(i)] * sine[j];
            }
            out[static_cast<std::size_t>(k)] = c;
            if (k > 0 && k < half)
                out[static_cast<std::size_t>(half + k)] = s;
        }
        return out;
    }

    // Follows the same formula as directInverse, without its case for N = 1, so it needs N of at
    // least 2.
    std::vector<double> referenceInverse(const std::vector<float>& f) const {
        std::vector<double> y(f.size(), 0.0);
        for (int i = 0; i < n; ++i) {
            double sum = f[0] + ((i & 1) ? -1.0 : 1.0) * f[static_cast<std::size_t>(half)];
            for (int k = 1; k < half; ++k) {
                const std::size_t j = static_cast<std::size_t>((k * i) % n);
                sum += 2.0 * (f[static_cast<std::size_t>(k)] * cosine[j] +
                              f[static_cast<std::size_t>(half + k)] * sine[j]);
            }
            y[static_cast<std::size_t>(i)] = sum;
        }
        return y;
    }
};

struct SignalRow {
    const char* name;
    double (*sample)(int i, int n);
};

const SignalRow kSignals[] = {
    {"three off-bin tones 60 dB apart",
     [](int i, int n) {
         const double t = 2.0 * kPi * i / n;
         // The first two tones make 37.3 and 200.7 cycles per frame, so their energy spreads over
         // many bins. The third makes 0.41 cycles per sample, near bin 420 at N = 1024, and its
         // amplitude of 0.001 puts it 60 dB below the first.
         return std::sin(37.3 * t + 0.4) + 0.1 * std::cos(200.7 * t) +
                0.001 * std::sin(0.41 * n * t + 1.0);
     }},
    {"Hann-windowed tone",
     [](int i, int n) {
         const double t = 2.0 * kPi * i / n;
         // The window is 0 at the first sample and 1 in the middle, so the frame's edges meet
         // without a jump.
         return 0.5 * (1.0 - std::cos(t)) * std::sin(100.25 * t);
     }},
    {"impulse at an odd sample", [](int i, int) { return i == 37 ? 1.0 : 0.0; }},
    {"DC plus Nyquist", [](int i, int) { return 0.5 + ((i & 1) ? -0.25 : 0.25); }},
    {"white noise",
     [](int i, int) {
         // A fixed hash keeps the row a plain function.
         const std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u;
         // Sixteen bits of the hash map to -1 up to just under 1; i = 0 gives -1. The unsigned
         // multiplication before it wraps, which is well defined.
         return static_cast<double>((h >> 8) & 0xffff) / 32768.0 - 1.0;
     }},
};

// Returns 0 for an empty or all-zero vector, which would make the tolerance derived from it zero
// as well.
double peakOf(const std::vector<double>& v) {
    double peak = 0.0;
    for (double x : v)
        peak = std::max(peak, std::abs(x));
    return peak;
}

TEST_P(RealFFTAccuracy, BothDirectionsStayWithinAMillionthOfThePeak) {
    RealFFT fft(n);
    // One float past an aligned start, so neither array is 16-byte aligned.
    std::vector<float> frameStore(static_cast<std::size_t>(n) + 4);
    std::vector<float> spectrumStore(static_cast<std::size_t>(n) + 4);
    float* frame = frameStore.data() + 1;
    float* spectrum = spectrumStore.data() + 1;
    for (const SignalRow& row : kSignals) {
        std::vector<float> x(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            x[static_cast<std::size_t>(i)] = static_cast<float>(row.sample(i, n));
        // The inverse below overwrites frame, so each row fills it again while x keeps the samples
        // for the reference and the aligned run.
        std::copy(x.begin(), x.end(), frame);

        fft.forward(spectrum, frame);
        const std::vector<double> expected = referenceForward(x);
        // The limit follows the spectrum's size. At N = 1024 the DC plus Nyquist row peaks at
        // 0.5·1024 = 512, giving 5.12e-4, while the impulse peaks at 1, giving 1e-6.
        const double tol = 1e-6 * peakOf(expected);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(spectrum[i], expected[static_cast<std::size_t>(i)], tol)
                << row.name << ": slot " << i << " of " << n;
        std::vector<float> aligned(static_cast<std::size_t>(n));
        fft.forward(aligned.data(), x.data());
        // Compared for exact equality: a path chosen by alignment may not round differently.
        ASSERT_TRUE(std::equal(aligned.begin(), aligned.end(), spectrum))
            << row.name << ": alignment changed the result";

        // The inverse is judged on the floats that forward produced, so the forward error isn't
        // counted again. The copy also feeds the same values to the aligned run.
        const std::vector<float> packed(spectrum, spectrum + n);
        fft.inverse(spectrum, frame);
        const std::vector<double> expectedFrame = referenceInverse(packed);
        const double frameTol = 1e-6 * peakOf(expectedFrame);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(frame[i], expectedFrame[static_cast<std::size_t>(i)], frameTol)
                << row.name << ": sample " << i << " of " << n;
        fft.inverse(packed.data(), aligned.data());
        ASSERT_TRUE(std::equal(aligned.begin(), aligned.end(), frame))
            << row.name << ": alignment changed the result";
    }
}

INSTANTIATE_TEST_SUITE_P(EngineSizes, RealFFTAccuracy, ::testing::Values(1024, 2048));

// The radix-2 passes one at a time in scalar float, as the algorithm is
// defined step by step. The transform regroups them for the vector unit; it
// must not change a single rounding: the frozen voices turn their phases by
// measured steps hop after hop, and any other rounding drifts the output far
// more than the transform's own error.
class ScalarPasses {
  public:
    // length must be a power of two and at least 8, because both directions work through whole
    // groups of eight.
    explicit ScalarPasses(int length) : n(length) {
        while ((1 << bits) < n)
            ++bits;
        rev.assign(static_cast<std::size_t>(n), 0);
        // r counts in bit-reversed order: it adds one at the top bit and carries downwards. For n
        // = 8 the table becomes 0, 4, 2, 6, 1, 5, 3, 7.
        int r = 0;
        for (int i = 1; i < n; ++i) {
            int m = n / 2;
            r ^= m;
            // A bit that turned to 0 passes the carry on to the next lower one. The loop ends
            // because i stops at n-1; one step more would clear every bit and let m reach 0.
            while ((r & m) == 0) {
                m >>= 1;
                r ^= m;
            }
            rev[static_cast<std::size_t>(i)] = r;
        }
        const double pi = 4.0 * std::atan2(1.0, 1.0);
        // Level 3 holds the cosines of 0, 22.5, 45 and 67.5 degrees; each further level halves the
        // step and doubles the count. For n = 8 no table is needed.
        for (int level = 3; level < bits; ++level) {
            const int count = 1 << (level - 1);
            std::vector<float> c(static_cast<std::size_t>(count));
            for (int j = 0; j < count; ++j)
                c[static_cast<std::size_t>(j)] =
                    static_cast<float>(std::cos(j * pi / (1 << level)));
            cosines.push_back(c);
        }
    }

    // Works from small groups to large ones. After each pass a group holds the packed spectrum of
    // its own samples, and the next pass joins two neighbours into one.
    std::vector<float> forward(const std::vector<float>& x) const {
        std::vector<float> d(x.size());
        // Joins four bit-reversed samples into a packed spectrum of four: slots 0 to 2 are cosine
        // sums, slot 3 the sine sum of bin 1.
        for (int g = 0; g < n; g += 4) {
            const float x0 = x[idx(rev[idx(g)])];
            const float x1 = x[idx(rev[idx(g + 1)])];
            const float x2 = x[idx(rev[idx(g + 2)])];
            const float x3 = x[idx(rev[idx(g + 3)])];
            d[idx(g + 1)] = x0 - x1;
            d[idx(g + 3)] = x2 - x3;
            const float s0 = x0 + x1;
            const float s2 = x2 + x3;
            d[idx(g)] = s0 + s2;
            d[idx(g + 2)] = s0 - s2;
        }
        std::vector<float> s(x.size());
        for (int g = 0; g < n; g += 8) {
            const float* a = &d[idx(g)];
            float* o = &s[idx(g)];
            o[0] = a[0] + a[4];
            o[4] = a[0] - a[4];
            o[2] = a[2];
            o[6] = a[6];
            // Sine and cosine are equal at 45 degrees, so the difference is taken first and
            // multiplied once. Two separate products, as in the general loop, could round
            // differently and break the exact comparison.
            float v = (a[5] - a[7]) * kHalfSqrt2;
            o[1] = a[1] + v;
            o[3] = a[1] - v;
            v = (a[5] + a[7]) * kHalfSqrt2;
            o[5] = v + a[3];
            o[7] = v - a[3];
        }
        // Pass p builds groups of 4m = 2^(p+1) from two halves of 2m. For n = 1024 bits is 10 and
        // p runs from 3 to 9, the last pass covering the whole array; for n = 8 the loop doesn't
        // run.
        for (int p = 3; p < bits; ++p) {
            const int m = 1 << (p - 1);
            const std::vector<float>& c = cosines[idx(p - 3)];
            for (int g = 0; g < n; g += 4 * m) {
                const float* a = &s[idx(g)];
                const float* b = &s[idx(g + 2 * m)];
                float* pp = &d[idx(g)];
                float* q = &d[idx(g + 2 * m)];
                pp[0] = a[0] + b[0];
                q[0] = a[0] - b[0];
                // The middle bin turns by a quarter circle, so its two values move into place
                // without arithmetic.
                pp[m] = a[m];
                q[m] = b[m];
                for (int i = 1; i < m; ++i) {
                    const float co = c[idx(i)];
                    // The sine comes from the same table read backwards: with m = 4 and i = 1,
                    // c[3] is cos 67.5°, which is sin 22.5°. Calling sin instead could give
                    // another last bit.
                    const float si = c[idx(m - i)];
                    const float v = b[i] * co - b[m + i] * si;
                    const float w = b[i] * si + b[m + i] * co;
                    // Each i fills a bin and its mirror. For m = 4, i = 1 writes slots 1, 7, 9 and
                    // 15 of the group; slots 0, 4, 8 and 12 were set before the loop.
                    pp[i] = a[i] + v;
                    pp[2 * m - i] = a[i] - v;
                    q[i] = w + a[m + i];
                    q[2 * m - i] = w - a[m + i];
                }
            }
            // After the swap s holds the newest pass and d is scratch space, so the return is
            // right for any number of passes.
            std::swap(d, s);
        }
        return s;
    }

    std::vector<float> inverse(const std::vector<float>& f) const {
        // A working copy, because the passes overwrite both arrays in turn and f must stay as it
        // was.
        std::vector<float> s = f;
        std::vector<float> d(f.size());
        // Undoes the forward passes from the largest group down. No pass halves its sums, so each
        // one doubles the values and the result ends up N times the samples.
        for (int p = bits - 1; p >= 3; --p) {
            const int m = 1 << (p - 1);
            const std::vector<float>& c = cosines[idx(p - 3)];
            for (int g = 0; g < n; g += 4 * m) {
                const float* a = &s[idx(g)];
                const float* b = &s[idx(g + 2 * m)];
                float* pp = &d[idx(g)];
                float* q = &d[idx(g + 2 * m)];
                pp[0] = a[0] + b[0];
                q[0] = a[0] - b[0];
                // forward only copied this bin, so it is doubled here to keep the same scale as
                // the sums and differences around it.
                pp[m] = 2.0f * a[m];
                q[m] = 2.0f * b[m];
                for (int i = 1; i < m; ++i) {
                    const float co = c[idx(i)];
                    const float si = c[idx(m - i)];
                    // vr and vi are twice the rotated values v and w of the forward pass. Turning
                    // them back by the same angle gives twice the second half's cosine and sine
                    // values.
                    const float vr = a[i] - a[2 * m - i];
                    const float vi = b[i] + b[2 * m - i];
                    pp[i] = a[i] + a[2 * m - i];
                    pp[m + i] = b[i] - b[2 * m - i];
                    q[i] = vr * co + vi * si;
                    q[m + i] = vi * co - vr * si;
                }
            }
            std::swap(d, s);
        }
        for (int g = 0; g < n; g += 8) {
            const float* a = &s[idx(g)];
            float* w = &d[idx(g)];
            // Read before w is written, though a and w lie in different arrays; the 45-degree turn
            // back then needs one product for each result, as in forward.
            const float vr = a[1] - a[3];
            const float vi = a[5] + a[7];
            w[0] = a[0] + a[4];
            w[4] = a[0] - a[4];
            w[2] = 2.0f * a[2];
            w[6] = 2.0f * a[6];
            w[1] = a[1] + a[3];
            w[3] = a[5] - a[7];
            w[5] = (vr + vi) * kHalfSqrt2;
            w[7] = (vi - vr) * kHalfSqrt2;
        }
        std::vector<float> out(f.size());
        // The last two levels together scale by 4. Results are scattered through rev, the table
        // that gathered the input in forward; bit reversal is its own inverse, so the samples
        // return to their natural order.
        for (int g = 0; g < n; g += 4) {
            const float b0 = d[idx(g)] + d[idx(g + 2)];
            const float b2 = d[idx(g)] - d[idx(g + 2)];
            const float b1 = 2.0f * d[idx(g + 1)];
            const float b3 = 2.0f * d[idx(g + 3)];
            out[idx(rev[idx(g)])] = b0 + b1;
            out[idx(rev[idx(g + 1)])] = b0 - b1;
            out[idx(rev[idx(g + 2)])] = b2 + b3;
            out[idx(rev[idx(g + 3)])] = b2 - b3;
        }
        return out;
    }

  private:
    static constexpr float kHalfSqrt2 = 0.70710677f;
    static std::size_t idx(int i) { return static_cast<std::size_t>(i); }

    int n;
    int bits = 0;
    std::vector<int> rev;
    // Pass p uses entry p-3.
    std::vector<std::vector<float>> cosines; // levels 3 … bits−1
};

class RealFFTRounding : public ::testing::TestWithParam<int> {};

// Equality has no tolerance here, so regrouping additions or changing how a factor is rounded can
// fail the test even where the result is just as accurate. Only the sign of a zero goes unnoticed,
// since 0 and -0 compare equal.
TEST_P(RealFFTRounding, BothDirectionsRoundExactlyLikeTheScalarPasses) {
    const int n = GetParam();
    RealFFT fft(n);
    const ScalarPasses reference(n);
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<float> x = randomSignal(n, seed);
        // Scales the forward input alone; the packed data for the inverse keeps its full size.
        if (seed == 2u) // small values: no rounding hides behind large ones
            for (float& v : x)
                v *= 1e-4f;
        std::vector<float> spectrum(x.size());
        fft.forward(spectrum.data(), x.data());
        const std::vector<float> expected = reference.forward(x);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(spectrum[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)])
                << "seed " << seed << ", slot " << i << " of " << n;

        // New random data with seeds 101 to 103, so the inverse is compared independently of what
        // forward returned.
        const std::vector<float> packed = randomSignal(n, seed + 100u);
        std::vector<float> frame(x.size());
        fft.inverse(packed.data(), frame.data());
        const std::vector<float> expectedFrame = reference.inverse(packed);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(frame[static_cast<std::size_t>(i)],
                      expectedFrame[static_cast<std::size_t>(i)])
                << "seed " << seed << ", sample " << i << " of " << n;
    }
}

// Every tile size and number of paired sweeps the transform uses, and the
// scalar sizes below them.
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, RealFFTRounding,
                         ::testing::Values(8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192));

} // namespace
} // namespace tesvaro
