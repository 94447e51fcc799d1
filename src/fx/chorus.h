#pragma once
// Chorus master effect (EffectId 0): a stereo delay swept between two times by a sine LFO, the input
// band-limited before the line, with feedback, a dry/wet mix and a Flip that crosses the outputs.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;

constexpr int32_t kChorusRingFrames = 65536;
constexpr int32_t kChorusRingMask = kChorusRingFrames - 1;

struct ChorusParams {
    float on{};          // ChFOn: switch, on from 0.5
    float flip{};        // ChFFlp: above 0.5 the delayed signals cross to the other output
    float delayMs{};     // ChFDl: first end of the sweep, ms
    float delay2Ms{};    // ChFD2: second end of the sweep, ms
    float highPassHz{};  // ChFHP
    float lowPassHz{};   // ChFLP
    float period{};      // ChFP: LFO period, s
    float wide{};        // ChFW: right LFO phase offset, degrees
    float feedback{};    // ChFFb: -1..1
    float mix{};         // ChFM: wet share 0..1
};

struct ChorusFrame {
    float left;
    float right;
};

struct ChorusEffect {
    SynthEngine* engine{};
    ChorusParams* params{};
    // Cleared by init, not by construction: inside an engine it starts as zero pages (SynthEngine's
    // operator new), which take no memory until the effect first writes them.
    ChorusFrame ring[kChorusRingFrames];
    // The ring may hold something besides zeros: from construction, and again from each run; init clears
    // it only then, so an effect that never ran costs nothing to clear.
    uint8_t ringWritten = 1;
    float lpLeft{};
    float lpRight{};
    float hpLeft{};  // second one-pole memory, subtracted to form the high-pass
    float hpRight{};
    float lastLeft{};   // last interpolated left read (left feedback source)
    float lastRight{};
    float phase{};        // LFO phase in radians, 0..2 pi
    uint32_t writeIndex{};  // frame counter; the ring position is its value modulo 65536

    // Binds the unit and clears the ring, the phase and the memories. ringIsZero: the caller knows that
    // the ring reads as zeros (an engine's fresh storage). Thread: audio.
    void init(SynthEngine* engine, ChorusParams* params, bool ringIsZero = false);
    // Takes `from`'s phase and position with an empty ring and cleared memories: the state a restart
    // begins with, in which nothing `from` holds sounds on. Thread: audio.
    void restartFrom(const ChorusEffect& from);
    // Zeros in the ring, writing it only when it may hold something else. Thread: audio.
    void clearRing();
};

// Processes `frames` (0..512) interleaved stereo frames of the mix in place while the effect is on.
// Thread: audio.
void processChorus(ChorusEffect* unit, float* buffer, int32_t frames);
// Writes the block's defaults and declares the effect's records and layout entries.
void registerChorusParameters(ChorusParams* params, ParameterRegistry* registry);
