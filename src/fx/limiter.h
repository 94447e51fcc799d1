#pragma once
// Limiter master effect (EffectId 5): an automatic gain per channel that brings the peaks (PEAK SEP) or
// a smoothed mean magnitude (RMS SEP) toward a fixed level, never amplifying by more than the inverse of
// the threshold. The gain follows its target at the attack rate, so it is not a brick wall.

#include <cstdint>

#include "engine/mod_buffer.h"
#include "util/relaxed_atomic.h"

class ParameterRegistry;
class SynthEngine;

// Values of LimiterParams::type.
enum LimiterType : int32_t {
    LimiterPeakSeparate = 0,  // "PEAK SEP"
    LimiterRmsSeparate = 1,   // "RMS SEP"
};

struct LimiterParams {
    float on{};         // LimOn: switch, on from 0.5
    float type{};       // LimTp: LimiterType
    float attackMs{};   // LimA: time for the gain to cover half the way to its target
    float releaseS{};   // LimR: time for the held level to fall to half
    float threshold{};  // LimT: 0.00390625..1, linear
    float mix{};        // LimM: share of the limited signal, -1..1
    float gain{};       // LimG: output gain
};

struct LimiterEffect {
    float followerLeft{};  // twice the smoothed mean of |x| (RMS SEP only)
    float envLeft{};       // held level
    RelaxedAtomic<float> gainLeft{};  // current gain; polled by the editor's limiter display
    float followerRight{};
    float envRight{};
    float gainRight{};
    LimiterParams* params{};
    SynthEngine* engine{};

    // Binds the unit, clears the levels and sets both gains to 1. Thread: audio.
    void init(SynthEngine* engine, LimiterParams* params);
    // Takes `from`'s gains with its held and smoothed levels cleared (the gains go on from where they are and
    // follow the new levels at the attack rate): the state a restart begins with, in which nothing `from` holds
    // sounds on. Thread: audio.
    void restartFrom(const LimiterEffect& from);
};

// Processes `frames` (0..512) interleaved stereo frames of the mix in place while the effect is on.
// Thread: audio.
void processLimiter(LimiterEffect* unit, float* buffer, int32_t frames);
// Writes the block's defaults and declares the effect's records and layout entries (with "LIM_DISP").
void registerLimiterParameters(LimiterParams* params, ParameterRegistry* registry);
