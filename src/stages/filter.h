#pragma once
// Filter slot: parameter block, per-voice state, dispatch and declarations.
//
// Placeholder interface: the filter types fill in the bodies and the sub-blocks. The names and signatures
// below are the ones the voice engine calls.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;

// The parameter block of one filter slot (three in the VoiceContext).
struct FilterParams {
    float on;        // slot switch, on from 0.5 ("F%dO")
    float keyTrack;  // key tracking, 0..127 ("F%dKt")
    float type{};      // filter type index
    // The per-type sub-blocks go here.
    uint8_t changed{};  // set by the layout-changing records; read by isLayoutDirty
};

// The per-voice state of one filter stage (three in every Voice).
struct FilterVoiceState {
    float smoothedFreq{};  // FLT_MAX: unset
};

// Constructor of a FilterParams block: writes every type's defaults.
void initFilterParams(FilterParams* params);
// Constructor of a FilterVoiceState.
void initFilterVoice(FilterVoiceState* state);
// Voice start: the smoothed frequency jumps; fresh also clears the memories.
void resetFilterVoice(FilterVoiceState* state, bool fresh);
// Processes `frames` (1..512) interleaved stereo frames in place; leaves the buffer unchanged while the slot
// is off. mod: the slot's five destination buffers FREQ, RES, MIX, GAIN, PAN. Thread: audio.
void processFilter(FilterVoiceState* state, SynthEngine* engine, FilterParams* params, const ModBuffer* mod,
                   float* buffer, int32_t frames);
// Declares slot `index`'s records, layout entries and older-name aliases.
void registerFilterParameters(FilterParams* params, int32_t index, const char* instanceText,
                              ParameterRegistry* registry);
