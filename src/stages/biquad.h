#pragma once
// Second-order sections of the Std and EQ filter types: the bandwidth forms of the Audio EQ Cookbook
// (low-pass, band-pass with constant skirt gain, high-pass, low shelf, peak, high shelf), realised as
// trapezoidal state-variable filters. Both are the bilinear transform of the same analog prototype with
// the same prewarping, so the responses are the cookbook's; unlike the direct forms, this structure stays
// stable when its coefficients jump every 32 frames at high resonance. Thread: any (pure functions).

#include <cstdint>

enum class BiquadKind : int32_t { LowPass, BandPass, HighPass, LowShelf, Peak, HighShelf };

// State update a1, a2, a3 and output mix m0 (input), m1 (band), m2 (low).
struct SectionCoefficients {
    float a1, a2, a3, m0, m1, m2;
};

// The narrowest bandwidth in octaves. At full resonance the poles stay inside the unit circle: the section
// rings for a long time but never grows.
constexpr float kMinBandwidth = 0.01f;
// The highest frequency relative to the sample rate that a section is tuned to (well below Nyquist).
constexpr float kMaxBiquadRatio = 0.45f;

// Angular frequency of f Hz at fs: (f / fs) x 2 pi with the product taken in double precision. f is first
// limited to kMaxBiquadRatio x fs.
float biquadAngle(float hz, float sampleRate);
// The section of `kind` at angular frequency w (0 < w < pi) with bandwidth b octaves and, for the shelves and
// the peak, the amplitude a = 2^(3 boost) (gain a^2 at the peak and on the shelf).
SectionCoefficients sectionCoefficients(BiquadKind kind, float w, float bandwidth, float shelfGain);

// The five words kept in a voice state (a3 follows from them) and back.
inline void storeSection(const SectionCoefficients& c, float* words) {
    words[0] = c.a1, words[1] = c.a2, words[2] = c.m0, words[3] = c.m1, words[4] = c.m2;
}
inline SectionCoefficients loadSection(const float* words) {
    float a3 = words[0] > 0.0f ? words[1] * words[1] / words[0] : 0.0f;
    return SectionCoefficients{words[0], words[1], a3, words[2], words[3], words[4]};
}

// One sample through the section; ic1, ic2 are its two memories. Returns the output.
inline float runSection(const SectionCoefficients& c, float x, float& ic1, float& ic2) {
    float v3 = x - ic2;
    float v1 = c.a1 * ic1 + c.a2 * v3;
    float v2 = ic2 + c.a2 * ic1 + c.a3 * v3;
    ic1 = 2.0f * v1 - ic1;
    ic2 = 2.0f * v2 - ic2;
    return c.m0 * x + c.m1 * v1 + c.m2 * v2;
}
