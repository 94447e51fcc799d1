#pragma once
// Helpers shared by the master effects: the one-pole coefficient, the state flush and list rounding.
// Thread: any (pure functions).

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "engine/list_value.h"

// Largest frame count of one process call (the engine's chunk).
constexpr int32_t kEffectMaxFrames = 512;
// Effect memories whose magnitude is not above this are set to 0 at the flush points.
constexpr float kEffectFlushLevel = 1e-15f;
// Single-precision 2 pi as the effects use it.
constexpr float kEffectTwoPi = 6.2831855f;
constexpr float kOnePoleMin = 0.0001f;
constexpr float kOnePoleMax = 0.9999f;
// A switch parameter is on from this value.
constexpr float kSwitchOn = 0.5f;

// True for every finite float (false for NaN and both infinities).
inline bool isFiniteSample(float value) { return std::fabs(value) <= FLT_MAX; }

// A value safe to keep in a delay line or ring: non-finite values become 0.
inline float finiteOrZero(float value) { return isFiniteSample(value) ? value : 0.0f; }

// The flush of an effect memory: tiny values (magnitude not above 1e-15) and non-finite values become 0,
// so neither denormal tails nor one bad block can stay in the state.
inline float flushState(float value) {
    const float magnitude = std::fabs(value);
    return (magnitude > kEffectFlushLevel && magnitude <= FLT_MAX) ? value : 0.0f;
}

inline void flushStateInPlace(float& value) { value = flushState(value); }

// clamp(1 - exp(-2 pi f / fs), 0.0001, 0.9999); a NaN result (f and fs both 0) gives the lower bound.
inline float onePoleCoefficient(float frequency, float sampleRate) {
    const float c = 1.0f - std::exp(-kEffectTwoPi * frequency / sampleRate);
    if (!(c >= kOnePoleMin)) return kOnePoleMin;
    if (c > kOnePoleMax) return kOnePoleMax;
    return c;
}

