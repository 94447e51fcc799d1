#pragma once
// Equalizer master effect: parameter block, state record, init, process and declarations.
//
// Placeholder interface: the effect fills in the bodies and fields. The names and signatures below are
// the ones the engine calls.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;

struct EqualizerParams {
    float lowShelfOn{};  // the equalizer has one switch per band
};

// One biquad section: normalised coefficients, then two state words per channel.
struct BiquadSection {
    float b0, b1, b2, a1, a2{};
    float left[2]{};
    float right[2]{};
};

// Sets the section's coefficients and both channels' states to 0.
void clearBiquadSection(BiquadSection* section);

struct EqualizerEffect {
    SynthEngine* engine{};
    EqualizerParams* params{};
    BiquadSection sections[3]{};  // low shelf, peaking, high shelf

    // Binds the unit to the engine and its block and clears its memories.
    void init(SynthEngine* engine, EqualizerParams* params);
};

// Processes `frames` (0..512) interleaved stereo frames of the mix in place band by band.
// Thread: audio.
void processEqualizer(EqualizerEffect* unit, float* buffer, int32_t frames);
// Writes the block's defaults and declares the effect's records and layout entries.
void registerEqualizerParameters(EqualizerParams* params, ParameterRegistry* registry);
