#pragma once
// Low-frequency oscillator: one of 18 forms read from a 4096-value table with a 32-bit phase, scaled by a
// fade (hold, attack, release). The settings block is shared by all voices (or one per global LFO).

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;

constexpr int32_t kLfoTableLength = 4096;
constexpr int32_t kLfoFormCount = 18;

struct LfoParams {
    uint8_t isGlobal{};
    float F{};    // form
    float PH{};   // start phase
    float PHF{};  // phase free
    float PHT{};  // phase trig (global LFOs)
    float TT{};   // time or tempo
    float HS{};   // host sync
    float RAT{};  // tempo rate index
    float PRD{};  // period in seconds
    float HT{};   // hold time
    float AT{};   // attack time
    float RT{};   // release time
    float RO{};   // release target level
    int32_t tableForm = -1;
    // Filled whole for form tableForm (fillLfoTable) before anything reads it, so not written in advance.
    float table[kLfoTableLength];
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
    uint32_t phase = 0xFFFFFFFFu;  // all bits set: never set
    uint32_t increment = 0;
    uint32_t randomIndex = 0;
    float amp = 0.0f;
    float attackCoef = 1.0f;
    float releaseCoef = 1.0f;
    int32_t holdSteps = 0;
    int32_t fadeStage = 0;  // 0 hold, 1 attack, 2 release
    int32_t stepCount = 0;
};

// Fills the table of form k (0..17); the random forms draw from the engine's generator.
void fillLfoTable(LfoParams* params, int32_t form, SynthEngine* engine);

// Declares LFO `index` (0..3 voice LFOs "1".."4", 100..103 global LFOs "G1".."G4").
void registerLfoParameters(LfoParams* params, int32_t index, const char* instanceText, ParameterRegistry* registry,
                           SynthEngine* engine);

// Phase words: a double turned into the low 32 bits of its truncation, with non-finite and huge values
// clamped before the conversion. Thread: any.
uint32_t phaseWord(double value);
