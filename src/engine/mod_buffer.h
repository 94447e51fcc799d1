#pragma once
// Control-rate buffers: one modulation value per 32 frames of a chunk of at most 512 frames.

#include <cfloat>
#include <cstdint>

constexpr int32_t kMaxChunkFrames = 512;
constexpr int32_t kControlStepFrames = 32;
constexpr int32_t kModBufferLength = kMaxChunkFrames / kControlStepFrames;  // 16
// A source buffer whose first value is this has not been computed in the current chunk.
constexpr float kNotComputed = FLT_MAX;

// Number of control values a chunk of `frames` frames uses.
constexpr int32_t controlSteps(int32_t frames) { return (frames + kControlStepFrames - 1) / kControlStepFrames; }

struct ModBuffer {
    float values[kModBufferLength];

    float& operator[](int32_t index) { return values[index]; }
    float operator[](int32_t index) const { return values[index]; }
    bool isComputed() const { return values[0] != kNotComputed; }
    void markNotComputed() { values[0] = kNotComputed; }
};

// One send bus: 512 interleaved stereo frames (left, right).
struct FxBus {
    float samples[2 * kMaxChunkFrames];
};
