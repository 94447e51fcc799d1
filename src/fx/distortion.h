#pragma once
// Distortion master effect: parameter block, state record, init, process and declarations.
//
// Placeholder interface: the effect fills in the bodies and fields. The names and signatures below are
// the ones the engine calls.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;

struct DistortionParams {
    float on{};  // effect switch, on from 0.5
};

struct DistortionEffect {
    SynthEngine* engine{};
    DistortionParams* params{};

    // Binds the unit to the engine and its block and clears its memories.
    void init(SynthEngine* engine, DistortionParams* params);
};

// Processes `frames` (0..512) interleaved stereo frames of the mix in place while the effect is on.
// Thread: audio.
void processDistortion(DistortionEffect* unit, float* buffer, int32_t frames);
// Writes the block's defaults and declares the effect's records and layout entries.
void registerDistortionParameters(DistortionParams* params, ParameterRegistry* registry);
