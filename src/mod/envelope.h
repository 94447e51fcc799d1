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
    // Segment shapes.
    float AS = 0.0f, DS1 = 0.0f, DS2 = 0.0f, RS1 = 0.0f, RS2 = 0.0f;
    // Segment times in seconds.
    float AT = 0.0f, DT1 = 0.0f, DT2 = 0.0f, RT1 = 0.0f, RT2 = 0.0f;
    // Target levels of attack, decay 1, decay 2 (the sustain level) and release 1.
    float AL = 0.0f, DL1 = 0.0f, S = 0.0f, RL = 0.0f;
    float endLevel = 0.0f;  // target of release 2: always 0, no parameter
    // Velocity sensitivities of the attack time, the decay time and the levels.
    float AVS = 0.0f, DVS = 0.0f, LVS = 0.0f;
    uint8_t changed = 0;  // set by every shape, time and level record; cleared by the editor's display
};

// The running state of one envelope in one voice.
struct EnvelopeGenerator {
    EnvelopeGenerator();

    // Starts the attack. fresh: from 0; otherwise from the level where the envelope stands. Thread: audio.
    void trigger(float noteNorm, float velocity, EnvelopeParams* params, SynthEngine* engine, bool fresh);
    // Writes controlSteps(frames) values to out and advances as many steps. Thread: audio.
    void render(ModBuffer* out, int32_t frames) {
        const int32_t n = controlSteps(frames);
        // A held note spends most chunks in the sustain (inline, as every voice asks every chunk).
        if (stage == EnvelopeSustain) {
            for (int32_t j = 0; j < n; ++j) (*out)[j] = startLevel;
            return;
        }
        renderSegments(out, n);
    }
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
    void renderSegments(ModBuffer* out, int32_t n);
};

// Declares envelope `index`'s 17 records and its layout (instance text "1".."8").
void registerEnvelopeParameters(EnvelopeParams* params, int32_t index, const char* instanceText,
                                ParameterRegistry* registry);
