#pragma once
// Small numeric helpers shared by the oscillator renderers: pitch law, phase increments, rounding,
// pan law and the unstable walk. Internal to src/osc.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/engine_random.h"
#include "engine/mod_buffer.h"
#include "osc/oscillator_slot.h"

constexpr float kMidiKeyZeroHz = 8.175799f;
constexpr float kSemitoneRatio = 1.0594631f;  // single-precision 2^(1/12)
constexpr float kOscTopHz = 18000.0f;         // Noise and Analog stop above it; the wave shaper's band limit
constexpr float kFloatEps = 1.1920929e-7f;    // 2^-23
constexpr float kPhaseScale = 4294967296.0f;  // 2^32, one cycle
constexpr float kStepFramesInverse = 1.0f / 32.0f;
constexpr int32_t kStepFrames = 32;

// Hz of a pitch in semitones (key 0 = 8.175799 Hz), as a single-precision power.
inline float pitchToHz(float semitones) { return kMidiKeyZeroHz * std::pow(kSemitoneRatio, semitones); }

// A value of cycles (or 2^32 units) converted to a 32-bit phase quantity: 64-bit truncation, low 32 bits.
// Non-finite or huge sums from unbounded modulation are clamped before the conversion.
inline uint32_t truncToPhase(float units) {
    constexpr float kLimit = 4.611686e18f;  // 2^62, well inside int64
    if (!(units > -kLimit)) return 0;       // also NaN
    if (units > kLimit) units = kLimit;
    return static_cast<uint32_t>(static_cast<int64_t>(units));
}
inline uint32_t phaseIncrement(float cyclesPerFrame) { return truncToPhase(cyclesPerFrame * kPhaseScale); }

// Round to nearest with halves up for -0.5 <= x < 1023.5 (mantissa bits 13..22 of x + 1024.5); any
// other input gives some value in 0..1023.
inline int32_t roundSmall(float x) {
    const float biased = x + 1024.5f;
    uint32_t bits;
    std::memcpy(&bits, &biased, sizeof bits);
    return static_cast<int32_t>((bits >> 13) & 0x3FFu);
}

// floor(level + 0.99) for 0 <= level <= 255, as mantissa bits 13..22 of level + 1024.99.
inline int32_t levelCeil(float level) {
    const float biased = level + 1024.99f;
    uint32_t bits;
    std::memcpy(&bits, &biased, sizeof bits);
    return static_cast<int32_t>((bits >> 13) & 0x3FFu);
}

// Rounding half away from zero.
inline float roundHalfAway(float x) { return x > 0.0f ? std::trunc(x + 0.5f) : -std::trunc(0.5f - x); }

// Clamp to 0..1; NaN gives 0.
inline float clampUnit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }
// Clamp written as (|x - lo| + lo + hi - |x - hi|) / 2.
inline float clampAbs(float x, float lo, float hi) { return (std::fabs(x - lo) + lo + hi - std::fabs(x - hi)) * 0.5f; }

// Pan law: position x (clamped to 0..1) and gain g to left and right gains.
inline void panGains(float x, float g, float& left, float& right) {
    x = clampUnit(x);
    left = g * (1.0f - x) * (2.0f - std::fabs(1.0f - x));
    right = g * x * (2.0f - std::fabs(x));
}

// The gains of a slot's single voice at a control step: position PAN x 0.01 + Pan, gain
// (AMP x 0.01 + Amp) x the voice's amp key-track gain.
inline void slotPanGains(const OscillatorSlot& slot, const ModBuffer* mod, int32_t step, float ampGain, float& left,
                         float& right) {
    panGains(mod[OscModPan][step] * 0.01f + slot.Pan, (mod[OscModAmp][step] * 0.01f + slot.Amp) * ampGain, left,
             right);
}

// One step of a random pitch walk, in semitones.
inline float unstableStep(float walk, float unstableMod, float range, float speed, EngineRandom& rng) {
    const float k = unstableMod * 12.0f / 64.0f + range;
    return walk + (k * rng.nextBipolar() - walk) * speed;
}
