#pragma once
// Delay master effect (EffectId 3): two rings with one write position, five stereo modes, tempo-synced
// or free times, a low-pass/high-pass pair on the reads and an optional key-ducked wet level.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;

// Length of each ring in frames; delay times are limited to 1 .. kDelayRingSize - 1 frames.
constexpr int32_t kDelayRingSize = 65536;
constexpr int32_t kDelayRingMask = kDelayRingSize - 1;
constexpr int32_t kDelayMaxFrames = kDelayRingSize - 1;

// Values of DelayParams::mode.
enum DelayMode : int32_t {
    DelaySX = 0,  // crossed: echoes alternate sides
    DelayLX = 1,  // mono sum, first echo on the left
    DelayRX = 2,  // mono sum, first echo on the right
    DelayS = 3,   // two independent delays
    DelaySS = 4,  // two independent delays, echoes swapped
};

struct DelayParams {
    float on{};            // DlyOn: switch, on from 0.5
    float mode{};          // DlyM: DelayMode 0..4
    float timeOrTempo{};   // DlyTT: above 0.5 times from the tempo
    float syncRateLeft{};  // DlySRL: tempo-rate index 0..14
    float syncRateRight{}; // DlySRR
    float timeLeft{};      // DlyTL: seconds 0..1
    float timeRight{};     // DlyTR
    float feedback{};      // DlyFB: 0..1
    float lowPass{};       // DlyLP: fraction of 22000 Hz
    float highPass{};      // DlyHP: fraction of 3000 Hz
    float keyDucking{};    // DlyMKDk: on above 0.5
    float mix{};           // DlyMx: wet level without ducking, 0..2
    float mixKeyDown{};    // DlyMKD: wet level while a key is held
    float mixKeyUp{};      // DlyMKU: wet level while no key is held
    uint8_t changed{};     // change flag of DlyMKDk (a layout-changed flag)
};

struct DelayEffect {
    // Cleared by init, not by construction: inside an engine they start as zero pages (SynthEngine's
    // operator new), which take no memory until the effect first writes them.
    float ringLeft[kDelayRingSize];
    float ringRight[kDelayRingSize];
    // The rings may hold something besides zeros: from construction, and again from each run; init clears
    // them only then, so an effect that never ran costs nothing to clear.
    uint8_t ringsWritten = 1;
    float lpLeft{};
    float lpRight{};
    float hpLeft{};  // second low-pass of the left path, subtracted to form the high-pass
    float hpRight{};
    int32_t writeIndex{};  // 0..65535, shared by both rings
    float currentMix{};    // smoothed wet level
    SynthEngine* engine{};
    DelayParams* params{};

    // Binds the unit to the engine and its block and clears the rings and memories; the wet level
    // starts at DlyMKU. ringsAreZero: the caller knows that the rings read as zeros (an engine's fresh
    // storage). Thread: audio (the engine serves re-initialisation requests there).
    void init(SynthEngine* engine, DelayParams* params, bool ringsAreZero = false);
    // Takes `from`'s position and wet level with empty rings and memories: the state a restart begins
    // with, in which nothing `from` holds sounds on. Thread: audio.
    void restartFrom(const DelayEffect& from);
    // Zeros in both rings, writing them only when they may hold something else. Thread: audio.
    void clearRings();
};

// Processes `frames` (0..512) interleaved stereo frames of the mix in place while the effect is on.
// Thread: audio.
void processDelay(DelayEffect* unit, float* buffer, int32_t frames);
// The mode kernels; processDelay calls exactly one of them. Thread: audio.
void delaySX(DelayEffect* unit, float* buffer, int32_t frames);
void delayLX(DelayEffect* unit, float* buffer, int32_t frames);
void delayRX(DelayEffect* unit, float* buffer, int32_t frames);
void delayS(DelayEffect* unit, float* buffer, int32_t frames);
void delaySS(DelayEffect* unit, float* buffer, int32_t frames);
// A delay time in frames from seconds and the sample rate: limited to 1..65535 in floating point before
// it becomes an integer (0, negative and NaN give 1; huge and infinite give 65535). Thread: any.
int32_t delayTimeFrames(float seconds, float sampleRate);
// Writes the block's defaults and declares the effect's records and layout entries.
void registerDelayParameters(DelayParams* params, ParameterRegistry* registry, SynthEngine* engine);
