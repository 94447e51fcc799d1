#pragma once
// Step sequencer: 16 step values played in a loop, with a step length in seconds or from the tempo, a lag
// between the steps and an optional advance of the start step with each key.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;

constexpr int32_t kSequencerSteps = 16;

struct SequencerParams {
    float stepValues[kSequencerSteps]{};
    float RV{};  // reset value
    float KS{};  // key step
    int32_t keyStepCounter{};
    float TT{};   // time or tempo
    float RAT{};  // tempo rate index
    float P{};    // step length in seconds
    float LAG{};
    float LB{};  // loop begin
    float LE{};  // loop end
};

struct StepSequencer {
    StepSequencer();

    // Thread: audio (and the engine constructor).
    void trigger(SequencerParams* params, SynthEngine* engine);
    // Writes controlSteps(frames) values to out. Thread: audio.
    void render(ModBuffer* out, int32_t frames);

    SequencerParams* params = nullptr;
    SynthEngine* engine = nullptr;
    uint32_t phase = 0;  // top 5 bits: the step; 2^27 = one step
    uint32_t increment = 0;
    float value = 0.0f;
};

// Declares sequencer `index` (0 voice "1", 100 global "G1").
void registerSequencerParameters(SequencerParams* params, int32_t index, const char* instanceText,
                                 ParameterRegistry* registry, SynthEngine* engine);
