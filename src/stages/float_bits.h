#pragma once
// The bit pattern of a single-precision float and back (the shapers' and oscillators' bit tricks, stored
// chunk words). Thread: any.

#include <cstdint>
#include <cstring>

inline float floatFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline uint32_t bitsFromFloat(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
