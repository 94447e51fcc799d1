// Ladder filter type: a four-stage one-pole cascade with resonance feedback through a piecewise-linear
// clipper, run at twice the sample rate, tapped after the fourth, third, second or first stage; and two
// plain one- and two-pole low-passes without resonance.
#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "fx/effect_common.h"
#include "stages/filter_kit.h"
#include "stages/ladder.h"

float ladderRatio(float hz, float sampleRate) {
    float q = hz / sampleRate;
    if (!(q > kLadderMinRatio)) return kLadderMinRatio;
    return std::min(q, kLadderMaxRatio);
}

float ladderStageCoefficient(float q) {
    float p = (1.873f * q + 0.4955f) * q * q + (0.9988f - 0.649f * q);
    return 1.0f - std::exp(-kTwoPiF * (q * 0.5f) * p);
}

float ladderFeedbackGain(float q, float resonance) {
    return 4.0f * resonance * (-3.9364f * q * q + 1.8409f * q + 0.9968f);
}

namespace {

enum LadderTap : int32_t { TapFour = 0, TapThree = 1, TapTwo = 2, TapOne = 3 };

// ladderClip on every lane: the same operations in the same order, so each lane equals the scalar form.
inline __m128 ladderClipLanes(__m128 v) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 edge = _mm_set1_ps(0.4f);
    const __m128 above = _mm_and_ps(_mm_add_ps(v, edge), absMask);
    const __m128 below = _mm_and_ps(_mm_sub_ps(v, edge), absMask);
    return _mm_mul_ps(_mm_set1_ps(0.34f), _mm_sub_ps(_mm_add_ps(v, above), below));
}

// One frame of the cascade for both channels at once (left in lane 0, right in lane 1): two half-steps
// with the input held; every lane computes exactly what the one-channel form computes. Returns the tap.
template <int32_t Tap>
inline __m128 ladderFrame(__m128 x, __m128* s, __m128& m, __m128 g1, __m128 k1, __m128 g2, __m128 k2) {
    const __m128 half = _mm_set1_ps(0.5f);
    s[0] = _mm_add_ps(s[0], _mm_mul_ps(g1, _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(k1, ladderClipLanes(m))), s[0])));
    s[1] = _mm_add_ps(s[1], _mm_mul_ps(g1, _mm_sub_ps(s[0], s[1])));
    s[2] = _mm_add_ps(s[2], _mm_mul_ps(g1, _mm_sub_ps(s[1], s[2])));
    const __m128 t = _mm_add_ps(s[3], _mm_mul_ps(g1, _mm_sub_ps(s[2], s[3])));
    const __m128 a = _mm_mul_ps(_mm_add_ps(s[3], t), half);
    s[0] = _mm_add_ps(s[0], _mm_mul_ps(g2, _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(k2, ladderClipLanes(a))), s[0])));
    s[1] = _mm_add_ps(s[1], _mm_mul_ps(g2, _mm_sub_ps(s[0], s[1])));
    s[2] = _mm_add_ps(s[2], _mm_mul_ps(g2, _mm_sub_ps(s[1], s[2])));
    s[3] = _mm_add_ps(t, _mm_mul_ps(g2, _mm_sub_ps(s[2], t)));
    m = _mm_mul_ps(_mm_add_ps(t, s[3]), half);
    switch (Tap) {
        case TapFour: return m;
        case TapThree: return s[2];
        case TapTwo: return s[1];
        default: return s[0];
    }
}

inline __m128 channelPair(float left, float right) { return _mm_setr_ps(left, right, 0.0f, 0.0f); }

template <int32_t Tap>
void runCascade(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                const ModBuffer* mod, float* buffer, int32_t frames) {
    const LadderFilterParams& p = params->ladder;
    for (int32_t start = 0, j = 0; start < frames; start += kSubBlockFrames, ++j) {
        int32_t count = std::min(kSubBlockFrames, frames - start);
        flushTiny(state->memL, 4);
        flushTiny(state->memR, 4);
        state->outMemL = flushTiny(state->outMemL);
        state->outMemR = flushTiny(state->outMemR);
        smoothFrequency(state, p.frequency);
        float q = ladderRatio(noteToHz(state->smoothedFreq + mod[ModFreq][j]), context.sampleRate);
        float g = ladderStageCoefficient(q);
        float k = ladderFeedbackGain(q, resonanceLaw(p.resonance, mod, j));
        float dg = 0.0f, dk = 0.0f;
        if (state->firstBlock) {
            state->coef[0] = g;
            state->coef[1] = k;
        } else {
            dg = (g - state->coef[0]) / (2.0f * kRampSteps);
            dk = (k - state->coef[1]) / (2.0f * kRampSteps);
        }
        GainRamp ramp = standardGains(state, p.mix, p.gain, p.pan, mod, j);
        // Both channels in one register, lane 0 left and lane 1 right; the coefficients in every lane.
        __m128 stages[4];
        for (int32_t i = 0; i < 4; ++i) stages[i] = channelPair(state->memL[i], state->memR[i]);
        __m128 m = channelPair(state->outMemL, state->outMemR);
        __m128 gc = _mm_set1_ps(state->coef[0]), kc = _mm_set1_ps(state->coef[1]);
        const __m128 dgv = _mm_set1_ps(dg), dkv = _mm_set1_ps(dk);
        __m128 dry = channelPair(ramp.gain[0], ramp.gain[2]), wet = channelPair(ramp.gain[1], ramp.gain[3]);
        const __m128 dryStep = channelPair(ramp.step[0], ramp.step[2]);
        const __m128 wetStep = channelPair(ramp.step[1], ramp.step[3]);
        float* out = buffer + 2 * start;
        for (int32_t i = 0; i < count; ++i, out += 2) {
            const __m128 g1 = _mm_add_ps(gc, dgv), k1 = _mm_add_ps(kc, dkv);
            const __m128 g2 = _mm_add_ps(g1, dgv), k2 = _mm_add_ps(k1, dkv);
            gc = g2;
            kc = k2;
            const __m128 x = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(out)));
            const __m128 y = ladderFrame<Tap>(x, stages, m, g1, k1, g2, k2);
            _mm_store_sd(reinterpret_cast<double*>(out),
                         _mm_castps_pd(_mm_add_ps(_mm_mul_ps(dry, x), _mm_mul_ps(wet, y))));
            dry = _mm_add_ps(dry, dryStep);
            wet = _mm_add_ps(wet, wetStep);
        }
        alignas(16) float lanes[4];
        for (int32_t i = 0; i < 4; ++i) {
            _mm_store_ps(lanes, stages[i]);
            state->memL[i] = lanes[0];
            state->memR[i] = lanes[1];
        }
        _mm_store_ps(lanes, m);
        state->outMemL = lanes[0];
        state->outMemR = lanes[1];
        _mm_store_ss(&state->coef[0], gc);
        _mm_store_ss(&state->coef[1], kc);
        _mm_store_ps(lanes, dry);
        ramp.gain[0] = lanes[0];
        ramp.gain[2] = lanes[1];
        _mm_store_ps(lanes, wet);
        ramp.gain[1] = lanes[0];
        ramp.gain[3] = lanes[1];
        storeGains(state, ramp);
    }
}

void runOnePole(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                const ModBuffer* mod, float* buffer, int32_t frames, bool twoPoles) {
    const LadderFilterParams& p = params->ladder;
    for (int32_t start = 0, j = 0; start < frames; start += kSubBlockFrames, ++j) {
        int32_t count = std::min(kSubBlockFrames, frames - start);
        flushTiny(state->memL, twoPoles ? 2 : 1);
        flushTiny(state->memR, twoPoles ? 2 : 1);
        smoothFrequency(state, p.frequency);
        float a = onePoleCoefficient(noteToHz(state->smoothedFreq + mod[ModFreq][j]), context.sampleRate);
        state->coef[0] = a;
        GainRamp ramp = standardGains(state, p.mix, p.gain, p.pan, mod, j);
        float* out = buffer + 2 * start;
        float* sl = state->memL;
        float* sr = state->memR;
        for (int32_t i = 0; i < count; ++i, out += 2) {
            float xl = out[0], xr = out[1];
            sl[0] += a * (xl - sl[0]);
            sr[0] += a * (xr - sr[0]);
            float yl = sl[0], yr = sr[0];
            if (twoPoles) {
                sl[1] += a * (sl[0] - sl[1]);
                sr[1] += a * (sr[0] - sr[1]);
                yl = sl[1], yr = sr[1];
            }
            out[0] = ramp.gain[0] * xl + ramp.gain[1] * yl;
            out[1] = ramp.gain[2] * xr + ramp.gain[3] * yr;
            ramp.advance();
        }
        storeGains(state, ramp);
    }
}

}  // namespace

void filterLadder4(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                   const ModBuffer* mod, float* buffer, int32_t frames) {
    runCascade<TapFour>(state, context, params, mod, buffer, frames);
}

void filterLadder3(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                   const ModBuffer* mod, float* buffer, int32_t frames) {
    runCascade<TapThree>(state, context, params, mod, buffer, frames);
}

void filterLadder2(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                   const ModBuffer* mod, float* buffer, int32_t frames) {
    runCascade<TapTwo>(state, context, params, mod, buffer, frames);
}

void filterLadder1(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                   const ModBuffer* mod, float* buffer, int32_t frames) {
    runCascade<TapOne>(state, context, params, mod, buffer, frames);
}

void filterLadder1NoRes(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                        const ModBuffer* mod, float* buffer, int32_t frames) {
    runOnePole(state, context, params, mod, buffer, frames, false);
}

void filterLadder2NoRes(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                        const ModBuffer* mod, float* buffer, int32_t frames) {
    runOnePole(state, context, params, mod, buffer, frames, true);
}
