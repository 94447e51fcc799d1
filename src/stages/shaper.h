#pragma once
// Shaper slot: a memoryless or nearly memoryless curve on the voice's stereo signal, with a drive that pushes
// the signal into the curve, a dry/wet mix and an output gain; drive and gain are modulation destinations.
// Three slots per patch; every voice keeps one ShaperVoiceState per slot.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
struct Voice;

enum ShaperShape : int32_t {
    ShapeSoft = 0,
    ShapeHard = 1,
    ShapeHf0 = 2,
    ShapeTanh = 3,
    ShapeHf2 = 4,
    ShapeSine = 5,
    ShapeRct = 6,
    ShapeBit = 7,
    ShapeClip = 8,
    ShapeRate = 9,
};

constexpr int32_t kShaperShapeCount = 10;

// The parameter block of one shaper slot (three in the VoiceContext). Construction clears `changed`.
struct ShaperParams {
    ShaperParams();

    float on = 0.0f;     // slot switch, on from 0.5 ("S%dO")
    float shape = 0.0f;  // ShaperShape
    float drive = 0.0f;  // 0..1
    float mix = 0.0f;    // wet share 0..1
    float gain = 0.0f;   // 0.125..8
    uint8_t changed = 0;  // set when `on` is written through its record; read by isLayoutDirty
};

// The per-voice state of one shaper stage (three in every Voice).
struct ShaperVoiceState {
    float curDrive;   // drive applied now; FLT_MAX: unset
    float curGain;    // output gain applied now; FLT_MAX: unset
    float prevLeft;   // Rate: input of the previous frame
    float prevRight;
    float memLeft;    // Rct envelope or Rate held value
    float memRight;
    float phase;      // Rate phase, 1 after a full reset
    Voice* voice;     // owner; leads to the engine's sample rate
    ShaperParams* params;
};

// Constructor of a ShaperVoiceState: unbound, memories cleared.
void initShaperVoice(ShaperVoiceState* state);
// Voice start: binds the state to its block and voice; fresh also clears the curve memories and unsets
// drive and gain.
void resetShaperVoice(ShaperVoiceState* state, ShaperParams* params, Voice* voice, bool fresh);
// Processes `frames` (0..512) interleaved stereo frames in place; unchanged while the slot is off.
// mod: the slot's two destination buffers DRV, GAIN. Thread: audio.
void processShaper(ShaperVoiceState* state, float* buffer, const ModBuffer* mod, int32_t frames);
// processShaper at a given sample rate (the state need not be bound to a voice). Thread: audio.
void runShaper(ShaperVoiceState* state, float sampleRate, float* buffer, const ModBuffer* mod, int32_t frames);
// Declares slot `index`'s records and layout entries. Thread: engine construction.
void registerShaperParameters(ShaperParams* params, int32_t index, const char* instanceText,
                              ParameterRegistry* registry);
