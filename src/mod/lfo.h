#pragma once
// LFO: settings block (shared by the voices, or one per global LFO) and running state.
//
// Placeholder interface: the LFO itself lands with the modulation sources; until then an LFO outputs 0.
// The names and signatures below are the ones the engine calls.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;

constexpr int32_t kLfoTableLength = 4096;

struct LfoParams {
    uint8_t isGlobal{};
    float F{};    // form
    float PH{};   // start phase
    float PHF{};  // phase free
    float PHT;  // phase trig (global LFOs)
    float TT{};   // time or tempo
    float HS{};   // host sync
    float RAT{};  // tempo rate index
    float PRD{};  // period in seconds
    float HT{};   // hold time
    float AT{};   // attack time
    float RT{};   // release time
    float RO{};   // release target level
    int32_t tableForm{};
    float table[kLfoTableLength]{};
};

struct Lfo {
    Lfo();

    // Restarts the fade and sets the phase. Thread: audio (and the engine constructor).
    void trigger(LfoParams* params, SynthEngine* engine);
    // Enters the release fade. Thread: audio.
    void release();
    // Writes controlSteps(frames) values to out; speed: the LFO's speed destination or null. Thread: audio.
    void render(ModBuffer* out, const ModBuffer* speed, int32_t frames);

    LfoParams* params = nullptr;
    SynthEngine* engine = nullptr;
    uint32_t phase = 0xFFFFFFFFu;
};

// Declares LFO `index` (0..3 voice LFOs "1".."4", 100..103 global LFOs "G1".."G4").
void registerLfoParameters(LfoParams* params, int32_t index, const char* instanceText, ParameterRegistry* registry,
                           SynthEngine* engine);
