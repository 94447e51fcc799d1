#pragma once
// The Rompler oscillator type: the sample choice of an oscillator slot and the per-voice region voices.
//
// Placeholder interface: the sample library fills in the bodies and fields. The names and signatures below
// are the ones the oscillator slot and the engine call.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;
class OscillatorSlot;

// The Rompler sample choice held by each oscillator slot ("O%dR-S").
struct RomplerSampleSelection {
    RomplerSampleSelection();

    float value = 0.0f;  // list value: 0 none, k the k-th zone file
    uint8_t changed = 0;
    ParameterRegistry* registry = nullptr;
    int32_t recordIndex = -1;
    uint32_t handle = 0;       // requested sample map, 0 none
    int32_t loadedIndex = -1;  // list index of the loaded choice, -1 none

    // Releases the held map. Thread: audio or editor/host.
    void release();
    // Requests the chosen map when the choice changed. Thread: audio or editor/host.
    void reloadIfChanged();
    // Declares "O%dR-S" as page 4 of the slot's type page switch.
    void registerParameter(int32_t slotIndex, const char* instanceText, ParameterRegistry* registry);
};

// The Rompler part of each oscillator voice.
struct RomplerVoice {
    int32_t activeCount = 0;

    // Starts the region voices of the note. Thread: audio.
    void noteOn(OscillatorSlot* slot, uint8_t retrigger, int32_t note, float velocity, uint8_t isRompler);
    // Adds the active region voices into out (interleaved stereo). Thread: audio.
    void render(SynthEngine* engine, OscillatorSlot* slot, const ModBuffer* mod, float* out, int32_t frames,
                float ampGain);
};
