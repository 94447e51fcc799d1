#pragma once
// Distortion master effect (EffectId 2): a crossover splits each channel, the low band is driven into a
// saturating curve evaluated at twice the rate and folded back by four taps, the high band is added back
// and the result is mixed with the dry signal under an output gain.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;

struct DistortionParams {
    float on{};         // DstOn: switch, on from 0.5
    float crossFreq{};  // DstXF: crossover, Hz
    float drive{};      // DstLFD: factor on the low band before the curve
    float boost{};      // DstLFB: factor on the curve's output
    float mix{};        // DstM: wet share -1..1
    float gain{};       // DstG: output gain
};

struct DistortionEffect {
    float lp1Left{};      // first one-pole memory of the left split
    float lowLeft{};      // left low band of the previous frame (the raw input in full-band mode)
    float lp1Right{};
    float lowRight{};
    float shapedLeft{};   // curve output of the previous left frame
    float midLeft{};      // curve output of the previous left midpoint
    float shapedRight{};
    float midRight{};
    DistortionParams* params{};
    SynthEngine* engine{};

    // Binds the unit and clears the eight memories. Thread: audio.
    void init(SynthEngine* engine, DistortionParams* params);
    // Takes `from`'s bindings with its eight memories cleared: the state a restart begins with, in which nothing `from` holds
    // sounds on. Thread: audio.
    void restartFrom(const DistortionEffect& from);
};

// The saturating curve u (a^2 + 3a + 6) / (a^3 + 3a^2 + 6a + 12), a = |u|, close to tanh(u / 2); bounded
// by 1 in magnitude for every input (very large magnitudes give exactly +-1 instead of overflowing).
// Thread: any.
float saturate(float u);
// Processes `frames` (0..512) interleaved stereo frames of the mix in place while the effect is on.
// Thread: audio.
void processDistortion(DistortionEffect* unit, float* buffer, int32_t frames);
// Writes the block's defaults and declares the effect's records and layout entries.
void registerDistortionParameters(DistortionParams* params, ParameterRegistry* registry);
