#pragma once
// Shaper slot: parameter block, per-voice state, processing and declarations.
//
// Placeholder interface: the shaper curves fill in the bodies. The names and signatures below are the ones
// the voice engine calls.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
struct Voice;

// The parameter block of one shaper slot (three in the VoiceContext). Construction clears `changed`.
struct ShaperParams {
    ShaperParams();

    float on = 0.0f;  // slot switch, on from 0.5 ("S%dO")
    float shape = 0.0f;
    float drive = 0.0f;
    float mix = 0.0f;
    float gain = 0.0f;
    uint8_t changed = 0;  // set by the layout-changing records; read by isLayoutDirty
};

// The per-voice state of one shaper stage (three in every Voice).
struct ShaperVoiceState {
    float curDrive{};  // FLT_MAX: unset
    float curGain{};   // FLT_MAX: unset
    Voice* voice{};
    ShaperParams* params{};
};

// Constructor of a ShaperVoiceState: unbound, memories cleared.
void initShaperVoice(ShaperVoiceState* state);
// Voice start: binds the state to its block and voice; fresh also clears the curve memories.
void resetShaperVoice(ShaperVoiceState* state, ShaperParams* params, Voice* voice, bool fresh);
// Processes `frames` (1..512) interleaved stereo frames in place; unchanged while the slot is off.
// mod: the slot's two destination buffers DRV, GAIN. Thread: audio.
void processShaper(ShaperVoiceState* state, float* buffer, const ModBuffer* mod, int32_t frames);
// Declares slot `index`'s records and layout entries.
void registerShaperParameters(ShaperParams* params, int32_t index, const char* instanceText,
                              ParameterRegistry* registry);
