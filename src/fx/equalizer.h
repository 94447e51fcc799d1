#pragma once
// Equalizer master effect (EffectId 6): a low shelf, a peaking band and a high shelf in series, each with
// its own switch, frequency, amount (A = 2^(amount / 3)) and bandwidth in octaves.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;

struct EqualizerParams {
    float lowShelfOn{};     // EqLSOn
    float lowShelfFreq{};   // EqLSF, Hz
    float lowShelfAmp{};    // EqLSA, -36..36
    float lowShelfQ{};      // EqLSQ, octaves
    float peakOn{};         // EqPeqOn
    float peakFreq{};       // EqPeqF
    float peakAmp{};        // EqPeqA
    float peakQ{};          // EqPeqQ
    float highShelfOn{};    // EqHSOn
    float highShelfFreq{};  // EqHSF
    float highShelfAmp{};   // EqHSA
    float highShelfQ{};     // EqHSQ
};

// One biquad section: normalised coefficients, then two state words per channel (transposed direct
// form II). Double precision: at corners of a few ten Hz the poles sit within about 1e-5 of z = 1, and
// single-precision coefficients can land on or outside the unit circle, where the band grows without
// bound.
struct BiquadSection {
    double b0{}, b1{}, b2{}, a1{}, a2{};
    double left[2]{};
    double right[2]{};
};

enum EqualizerBand : int32_t {
    EqualizerLowShelf = 0,
    EqualizerPeaking = 1,
    EqualizerHighShelf = 2,
    EqualizerBandCount = 3,
};

// The energy the states (s1, s2) of a section with the denominator a1, a2 ring out with when no more
// input comes: the sum of the squares of every later output. Infinite when the section is not stable.
// Thread: any.
double biquadRingingEnergy(double a1, double a2, double s1, double s2);
// A channel's two states when its section's denominator changes from (oldA1, oldA2) to (newA1, newA2):
// scaled down, where needed, so that they ring out with no more energy under the new section than under
// the old one. This bounds the states under any sequence of settings. Thread: any.
void keepBiquadEnergy(double oldA1, double oldA2, double newA1, double newA2, double* states);

// Sets the section's coefficients and both channels' states to 0. Thread: audio (or construction).
void clearBiquadSection(BiquadSection* section);

struct EqualizerEffect {
    EqualizerParams* params{};
    SynthEngine* engine{};
    BiquadSection sections[EqualizerBandCount]{};  // low shelf, peaking, high shelf

    // Binds the unit and clears the three sections. Thread: audio.
    void init(SynthEngine* engine, EqualizerParams* params);
    // Takes `from`'s coefficients with every section's states cleared: the state a restart begins with, in which nothing `from` holds
    // sounds on. Thread: audio.
    void restartFrom(const EqualizerEffect& from);
};

// Computes a band's coefficients into the section (its states are kept). Thread: any.
void computeEqualizerBand(BiquadSection* section, int32_t band, float frequency, float amount, float bandwidth,
                          float sampleRate);
// Processes `frames` (0..512) interleaved stereo frames of the mix in place, band by band; a band whose
// switch is off is skipped. Thread: audio.
void processEqualizer(EqualizerEffect* unit, float* buffer, int32_t frames);
// Writes the block's defaults and declares the effect's records and layout entries.
void registerEqualizerParameters(EqualizerParams* params, ParameterRegistry* registry);
