#pragma once
// Helpers for engine tests: a heap engine, block rendering and a test-only sound source.

#include <memory>
#include <vector>

#include "engine/synth_engine.h"

inline std::unique_ptr<SynthEngine> makeEngine() { return std::make_unique<SynthEngine>(); }

// A constant stereo source (value on both channels) that tests plug into a voice.
inline void constantTestSource(Voice* voice, float* buffer, int32_t frames, void* user) {
    const float value = *static_cast<const float*>(user);
    for (int32_t i = 0; i < 2 * frames; ++i) buffer[i] += value;
}

struct StereoBlock {
    std::vector<float> left;
    std::vector<float> right;
    explicit StereoBlock(size_t frames, float fill = 0.0f) : left(frames, fill), right(frames, fill) {}
};

inline StereoBlock render(SynthEngine& engine, size_t frames, bool accumulate = false, float fill = 0.0f) {
    StereoBlock block(frames, fill);
    engine.renderBlock(block.left.data(), block.right.data(), static_cast<int32_t>(frames), accumulate);
    return block;
}
