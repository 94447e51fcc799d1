#pragma once
// Filters of several voices in lockstep: two voices' stereo frames share one SSE register (lanes 0 and 1
// left and right of the first voice, 2 and 3 of the second), and up to four registers run side by side.
// Every lane computes exactly what the one-voice form computes; a register whose second voice is missing
// runs silence into a spare buffer. Internal to src/stages.

#include <cstdint>

#include <emmintrin.h>

#include "stages/filter_kit.h"

inline __m128 voiceLanes(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }

// The frame at lo (first voice) and the frame at hi (second voice) as one register, and back.
inline __m128 loadVoicePair(const float* lo, const float* hi) {
    return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(lo)),
                        reinterpret_cast<const __m64*>(hi));
}
inline void storeVoicePair(float* lo, float* hi, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(lo), v);
    _mm_storeh_pi(reinterpret_cast<__m64*>(hi), v);
}

inline float voiceLane(__m128 v, int32_t lane) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[lane];
}

// Lanes of `mask` (all bits set or clear) from a, the others from b.
inline __m128 selectLanes(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// The output gains of two voices (GainRamp order dry L, wet L, dry R, wet R) in their lanes.
struct RampLanes {
    __m128 dry, wet, dryStep, wetStep;

    // The output frame from the input x and the filtered y, then every gain advances one frame.
    __m128 mix(__m128 x, __m128 y) {
        const __m128 out = _mm_add_ps(_mm_mul_ps(dry, x), _mm_mul_ps(wet, y));
        advance();
        return out;
    }
    void advance() {
        dry = _mm_add_ps(dry, dryStep);
        wet = _mm_add_ps(wet, wetStep);
    }
};

inline RampLanes rampLanes(const GainRamp& a, const GainRamp& b) {
    return RampLanes{voiceLanes(a.gain[0], a.gain[2], b.gain[0], b.gain[2]),
                     voiceLanes(a.gain[1], a.gain[3], b.gain[1], b.gain[3]),
                     voiceLanes(a.step[0], a.step[2], b.step[0], b.step[2]),
                     voiceLanes(a.step[1], a.step[3], b.step[1], b.step[3])};
}

// The gains of voice h (0 or 1) back into its state.
inline void storeRampLanes(const RampLanes& lanes, int32_t h, GainRamp& ramp, FilterVoiceState* state) {
    ramp.gain[0] = voiceLane(lanes.dry, 2 * h), ramp.gain[2] = voiceLane(lanes.dry, 2 * h + 1);
    ramp.gain[1] = voiceLane(lanes.wet, 2 * h), ramp.gain[3] = voiceLane(lanes.wet, 2 * h + 1);
    storeGains(state, ramp);
}

// Frame i of `count` for each of the Chains registers in turn: the frames of one register depend on each
// other, the registers do not, so their work overlaps.
template <int32_t Chains, typename Lanes, typename Step>
inline void runChains(Lanes* lanes, int32_t count, Step step) {
    for (int32_t i = 0; i < count; ++i)
        for (int32_t c = 0; c < Chains; ++c) step(lanes[c], i);
}

template <typename Lanes, typename Step>
inline void runChainsFor(int32_t chains, Lanes* lanes, int32_t count, Step step) {
    switch (chains) {
        case 1: runChains<1>(lanes, count, step); break;
        case 2: runChains<2>(lanes, count, step); break;
        case 3: runChains<3>(lanes, count, step); break;
        default: runChains<4>(lanes, count, step); break;
    }
}
