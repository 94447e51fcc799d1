#pragma once
// Reading list parameters: a list value is a float rounded to the nearest integer, halves up. Values far
// outside any list (which the records never store) are bounded first; a NaN reads as 0.

#include <cmath>
#include <cstdint>

inline int32_t roundList(float value) {
    // floor(t) without a library call: t is truncated toward zero and moved down when that went up. Past
    // 2^24 every float is a whole number, so the conversion back is exact wherever it is compared.
    constexpr float kBound = 1e9f;
    const float t = value + 0.5f;
    if (t >= kBound) return static_cast<int32_t>(kBound);
    if (t <= -kBound) return -static_cast<int32_t>(kBound);
    if (!(t == t)) return 0;
    const auto truncated = static_cast<int32_t>(t);
    return static_cast<float>(truncated) > t ? truncated - 1 : truncated;
}

// A list parameter's index: the value rounded to the nearest whole number (halves upward), limited to
// lo..hi in floating point before it becomes an integer; NaN gives lo.
inline int32_t listIndex(float value, int32_t lo, int32_t hi) {
    const float rounded = std::floor(value + 0.5f);
    if (!(rounded >= static_cast<float>(lo))) return lo;
    if (rounded >= static_cast<float>(hi)) return hi;
    return static_cast<int32_t>(rounded);
}
