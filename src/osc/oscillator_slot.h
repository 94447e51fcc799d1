#pragma once
// Oscillator slot (the patch's settings of one sound source) and oscillator voice (its per-voice state).
//
// Placeholder interface: the oscillators fill in the fields, frames and renderers. The names and
// signatures below are the ones the voice engine calls.

#include <cstdint>

#include "engine/mod_buffer.h"
#include "samples/rompler.h"

class ParameterRegistry;
class SynthEngine;

class OscillatorSlot {
public:
    OscillatorSlot();
    ~OscillatorSlot();
    OscillatorSlot(const OscillatorSlot&) = delete;
    OscillatorSlot& operator=(const OscillatorSlot&) = delete;

    // Requests the Rompler sample map again when the slot plays Rompler and its choice changed.
    // Thread: editor/host (after a program load or a control change).
    void refreshRomplerSample();

    float On = 0.0f;    // slot sounds from 0.5
    float Type = 0.0f;  // 0 Wave, 1 Noise, 2 Analog, 3 String, 4 Rompler
    float Kt = 0.0f;    // key-track amount
    float Lo = 0.0f;    // lowest key, exclusive
    float Hi = 127.0f;  // highest key, inclusive
    float AmpKTL = 32.0f;
    float AmpKTH = 88.0f;
    float AmpKT = 0.0f;
    float STG = 0.0f;  // stage entry point A..G as 0..6
    RomplerSampleSelection romplerSample;
    uint8_t typeChanged = 0;  // set by On and Type; read by isLayoutDirty
};

class OscillatorVoice {
public:
    OscillatorVoice();

    // Starts (retrigger) or moves (legato) the voice to `note`. Thread: audio.
    void start(OscillatorSlot* slot, bool retrigger, int32_t note, float velocity);
    // Adds the slot's sound for `frames` (<= 512) interleaved stereo frames into out. mod: the slot's eight
    // destination buffers AMP, PAN, HARM, MORPH, PITCH, SPREAD, WIDE, UNSTABLE. Thread: audio.
    void render(SynthEngine* engine, const ModBuffer* mod, float* out, int32_t frames);
    // Position of the note between AmpKTL and AmpKTH, 0..1.
    float ampKeyTrackPosition() const;

    int32_t note = 0;
    float ampGain = 1.0f;
    RomplerVoice rompler;
    OscillatorSlot* slot = nullptr;
};

// Declares slot `index`'s records and layout (instance text "1".."4").
void registerOscillatorParameters(OscillatorSlot* slot, int32_t index, const char* instanceText,
                                  ParameterRegistry* registry);
