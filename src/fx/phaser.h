#pragma once
// Phaser master effect (EffectId 1): 4 to 12 first-order all-pass stages per channel whose break
// frequencies sweep under a parabolic LFO, with feedback and a dry/wet mix. Its rate is modulated by the
// global destination "PHS-SPD".

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;

constexpr int32_t kPhaserMaxStages = 12;

struct PhaserParams {
    float on{};        // PhsOn: switch, on from 0.5
    float stages{};    // PhsS: 4..12
    float freq1{};     // PhsF: first end of the sweep, Hz
    float freq2{};     // PhsF2: second end, Hz
    float spread{};    // PhsSp: 0..1, factor (1 + spread) between successive stages
    float period{};    // PhsP: LFO period setting, s
    float wide{};      // PhsW: right LFO offset, degrees
    float feedback{};  // PhsFb: -1..1
    float mix{};       // PhsM: wet share 0..1
};

struct PhaserStage {
    float coefLeft{};
    float coefRight{};
    float stateLeft{};
    float stateRight{};
};

struct PhaserEffect {
    SynthEngine* engine{};
    PhaserParams* params{};
    PhaserStage stage[kPhaserMaxStages]{};
    float feedbackLeft{};  // chain output of the previous frame
    float feedbackRight{};
    float phase{};  // LFO phase, -2..2 (one cycle is 4 units)

    // Binds the unit and clears the stage memories, the feedback and the phase. Thread: audio.
    void init(SynthEngine* engine, PhaserParams* params);
    // Takes `from`'s coefficients and phase with cleared stage memories and feedback: the state a restart begins with, in which nothing `from` holds
    // sounds on. Thread: audio.
    void restartFrom(const PhaserEffect& from);
};

// Processes `frames` (0..512) interleaved stereo frames in place while the effect is on. `rate` holds one
// rate-modulation value per 32 frames (null counts as all 0). Thread: audio.
void processPhaser(PhaserEffect* unit, float* buffer, const ModBuffer* rate, int32_t frames);
// Writes the block's defaults and declares the effect's records and layout entries.
void registerPhaserParameters(PhaserParams* params, ParameterRegistry* registry);
