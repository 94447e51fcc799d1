#pragma once
// The engine's own pseudo-random generator: integers 0..32767 from the linear congruence
// x = x * 214013 + 2531011, output (x >> 16) & 0x7FFF. One per engine, so two instances and the tests
// never disturb each other's sequences. Thread: audio (and the constructing thread).

#include <cstdint>

constexpr int32_t kEngineRandomMax = 32767;

struct EngineRandom {
    uint32_t state = 1;

    void seed(uint32_t value) { state = value; }
    int32_t next() {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7FFFu);
    }
    // next() mapped to -1..+1 as r * 2 / 32767 - 1.
    float nextBipolar() { return static_cast<float>(next()) * (2.0f / kEngineRandomMax) - 1.0f; }
};
