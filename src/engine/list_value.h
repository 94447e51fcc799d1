#pragma once
// Reading list parameters: a list value is a float rounded to the nearest integer, halves up. Values far
// outside any list (which the records never store) are bounded first; a NaN reads as 0.

#include <cmath>
#include <cstdint>

// The voices read several list values every chunk, so the floor is done on the integer side: within the
// bounds the truncated value is exact and one below it for negative fractions (the same as floor).
inline int32_t roundList(float value) {
    constexpr float kBound = 1e9f;
    const float biased = value + 0.5f;
    if (biased >= kBound) return static_cast<int32_t>(kBound);
    if (biased <= -kBound) return -static_cast<int32_t>(kBound);  // floats next to -1e9 are 64 apart
    if (!(biased == biased)) return 0;
    const int32_t truncated = static_cast<int32_t>(biased);
    return static_cast<float>(truncated) > biased ? truncated - 1 : truncated;
}

// A list parameter's index: the value rounded to the nearest whole number (halves upward), limited to
// lo..hi in floating point before it becomes an integer; NaN gives lo.
inline int32_t listIndex(float value, int32_t lo, int32_t hi) {
    const float rounded = std::floor(value + 0.5f);
    if (!(rounded >= static_cast<float>(lo))) return lo;
    if (rounded >= static_cast<float>(hi)) return hi;
    return static_cast<int32_t>(rounded);
}
