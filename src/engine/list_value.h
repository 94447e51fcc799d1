#pragma once
// Reading list parameters: a list value is a float rounded to the nearest integer, halves up. Values far
// outside any list (which the records never store) are bounded first; a NaN reads as 0.

#include <cmath>
#include <cstdint>

inline int32_t roundList(float value) {
    constexpr float kBound = 1e9f;
    const float rounded = std::floor(value + 0.5f);
    if (rounded >= kBound) return static_cast<int32_t>(kBound);
    if (rounded <= -kBound) return -static_cast<int32_t>(kBound);
    return rounded == rounded ? static_cast<int32_t>(rounded) : 0;
}

// A list parameter's index: the value rounded to the nearest whole number (halves upward), limited to
// lo..hi in floating point before it becomes an integer; NaN gives lo.
inline int32_t listIndex(float value, int32_t lo, int32_t hi) {
    const float rounded = std::floor(value + 0.5f);
    if (!(rounded >= static_cast<float>(lo))) return lo;
    if (rounded >= static_cast<float>(hi)) return hi;
    return static_cast<int32_t>(rounded);
}
