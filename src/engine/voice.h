#pragma once
// One of the 24 fixed voice slots with the per-voice state of every component.
//
// Voices live only inside a SynthEngine, whose storage starts as zero pages (SynthEngine::operator new):
// constructing a voice writes nothing, so a voice that no note has touched takes no memory. Its header
// (state, age, note, context, the test source) reads as zeros, which is a free voice. Its parts are
// constructed by makeParts at the voice's first start (startVoice), on the audio thread: that writes the
// few pages their start values lie in (the large string lines and filter memories stay untouched until a
// type that uses them runs), and allocates nothing.

#include <cstdint>

#include "engine/mod_buffer.h"
#include "engine/voice_amp.h"
#include "util/relaxed_atomic.h"
#include "mod/envelope.h"
#include "mod/keyboard.h"
#include "mod/lfo.h"
#include "mod/step_sequencer.h"
#include "osc/oscillator_slot.h"
#include "stages/filter.h"
#include "stages/shaper.h"

struct VoiceContext;

constexpr int32_t kVoiceCount = 24;
constexpr int32_t kOscillatorSlots = 4;
constexpr int32_t kFilterSlots = 3;
constexpr int32_t kShaperSlots = 3;
constexpr int32_t kEnvelopesPerVoice = 8;
constexpr int32_t kLfosPerVoice = 4;

enum VoiceState : int32_t {
    VoiceFree = 0,
    VoiceHeld = 1,
    VoiceReleased = 2,
    VoiceKilled = 3,
};

struct Voice {
    // Writes nothing (see above); the parts own nothing, so nothing is destroyed either.
    Voice() {}
    ~Voice() {}
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Constructs the parts as they are at a voice's first start: the oscillator voices, envelopes, LFOs,
    // sequencer and keyboard part by their constructors, the shapers and the amplitude by their
    // constructor functions; the filter states keep the zeros of the storage (the fresh start that
    // follows sets their other values). Sets partsMade. Thread: audio (startVoice).
    void makeParts();

    // Renders the voice for one chunk into the mix and the send buses (engine/voice_render.cpp), after
    // VoiceContext::planStages for the chunk; `first` for the chunk's first voice. Thread: audio.
    void renderVoice(float* mix, int32_t frames, bool first);
    // Renders `count` (2..kVoiceGroupSize) voices, in this order, with the same result as renderVoice on
    // each in turn; the caller has checked VoiceContext::groupingAllowed after planStages and that no voice
    // has a test source. Thread: audio.
    static void renderGroup(Voice* const* voices, int32_t count, float* mix, int32_t frames, bool first);

    // No member is written by construction: each reads as zero in the engine's fresh storage.
    RelaxedAtomic<int32_t> state{RelaxedAtomic<int32_t>::Unwritten{}};  // VoiceState; the editor reads it
    int32_t age;    // frames since the last start, release or kill
    int32_t note;   // key played; -1 after a note-off under the sustain pedal
    VoiceContext* context;
    uint8_t partsMade;  // makeParts has run (at the voice's first start)
    // The parts: the members of a class type sit in unions, which the constructor leaves unconstructed.
    union {
        OscillatorVoice osc[kOscillatorSlots];
    };
    FilterVoiceState filter[kFilterSlots];
    ShaperVoiceState shaper[kShaperSlots];
    VoiceAmp amp;
    union {
        EnvelopeGenerator eg[kEnvelopesPerVoice];
    };
    union {
        Lfo lfo[kLfosPerVoice];
    };
    union {
        StepSequencer seq;
    };
    union {
        KeyboardVoice keyboard;
    };
    float velocity;  // constant source VEL
    float ampKeyTrack[kOscillatorSlots];  // constant sources O1CKT..O4CKT

    // A test-only sound source: when set, it is called after the oscillators of stage entry `testSourceStage`
    // (0..6 for A..G) and adds into the buffer. Null in the product.
    void (*testSource)(Voice* voice, float* buffer, int32_t frames, void* user);
    void* testSourceUser;
    int32_t testSourceStage;

private:
    // The pieces of a render: mod sources and destinations and cleared stage buffers; each stage's
    // oscillator entry (head), filter or shaper (body) and send; stage G and the voice amplitude.
    void prepare(int32_t frames, bool first);
    float* stageTarget(int32_t stage);
    void stageHead(int32_t stage, int32_t frames);
    void stageBody(int32_t stage, int32_t frames);
    void runStages(int32_t from, int32_t to, int32_t frames);
    void finish(float* mix, int32_t frames);
    void enterOscillators(int32_t stage, float* buffer, int32_t frames);
    void sendStage(int32_t stage, float* buffer, int32_t frames);
};
