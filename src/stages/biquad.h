#pragma once
// Second-order sections in the bandwidth forms of the Audio EQ Cookbook, as the Std and EQ filter types
// use them. Thread: any (pure functions).

#include <cstdint>

enum class BiquadKind : int32_t { LowPass, BandPass, HighPass, LowShelf, Peak, HighShelf };

// b0 b1 b2 a1 a2, normalised by a0.
struct BiquadCoefficients {
    float b0, b1, b2, a1, a2;
};

// The narrowest bandwidth in octaves. At full resonance the poles stay inside the unit circle: the section
// rings for a long time but never grows.
constexpr float kMinBandwidth = 0.01f;
// The highest frequency relative to the sample rate that a section is tuned to (well below Nyquist).
constexpr float kMaxBiquadRatio = 0.45f;

// Angular frequency of f Hz at fs: (f / fs) x 2 pi with the product taken in double precision. f is first
// limited to kMaxBiquadRatio x fs.
float biquadAngle(float hz, float sampleRate);
// The section of `kind` at angular frequency w (0 < w < pi) with bandwidth b octaves (at least
// kMinBandwidth) and, for the shelves and the peak, the linear gain a = 2^(3 boost).
BiquadCoefficients biquadCoefficients(BiquadKind kind, float w, float bandwidth, float shelfGain);

// Transposed direct form II; s1, s2 the memories. Returns the output.
inline float runBiquad(const float* c, float x, float& s1, float& s2) {
    float y = c[0] * x + s1;
    s1 = c[1] * x - c[3] * y + s2;
    s2 = c[2] * x - c[4] * y;
    return y;
}
