#pragma once
// Envelope generator: eight per voice (EG1 is the amplitude envelope), five moving segments with a held
// sustain, four segment shapes, velocity scaling. One value per 32-frame control step.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;

constexpr int32_t kEnvelopeSegments = 5;

// Stages of an envelope.
enum EnvelopeStage : int32_t {
    EnvelopeAttack = 0,
    EnvelopeDecay1 = 1,
    EnvelopeDecay2 = 2,
    EnvelopeSustain = 3,
    EnvelopeRelease1 = 4,
    EnvelopeRelease2 = 5,
    EnvelopeFinished = 6,
};

// Segment shapes ("/|S|E|L").
enum EnvelopeShape : int32_t {
    ShapeLinear = 0,
    ShapeSmooth = 1,
    ShapeExponential = 2,
    ShapeLogarithmic = 3,
};

// The settings of one envelope, shared by all voices (eight blocks in the VoiceContext).
struct EnvelopeParams {
    float AS, DS1, DS2, RS1, RS2{};  // segment shapes
    float AT, DT1, DT2, RT1, RT2{};  // segment times in seconds
    float AL, DL1, S, RL;          // target levels of attack, decay 1, decay 2 (sustain), release 1
    float endLevel{};                // target of release 2: always 0, no parameter
    float AVS, DVS, LVS{};           // velocity sensitivities of attack time, decay time, levels
    uint8_t changed{};               // set by every shape, time and level record; cleared by the editor's display
};

// The running state of one envelope in one voice.
struct EnvelopeGenerator {
    EnvelopeGenerator();

    // Starts the attack. fresh: from 0; otherwise from the level where the envelope stands. Thread: audio.
    void trigger(float noteNorm, float velocity, EnvelopeParams* params, SynthEngine* engine, bool fresh);
    // Writes controlSteps(frames) values to out and advances as many steps. Thread: audio.
    void render(ModBuffer* out, int32_t frames);
    // Enters release 1 from the current level. Thread: audio.
    void release();
    // Enters release 2 from the current level with a fixed length of 32 steps. Thread: audio.
    void kill();

    float levels[kEnvelopeSegments]{};
    int32_t steps[kEnvelopeSegments]{};
    int32_t stage{};
    int32_t counter{};
    float startLevel{};
    EnvelopeParams* params{};

private:
    float renderOneValue();
};

// Declares envelope `index`'s 17 records and its layout (instance text "1".."8").
void registerEnvelopeParameters(EnvelopeParams* params, int32_t index, const char* instanceText,
                                ParameterRegistry* registry);
