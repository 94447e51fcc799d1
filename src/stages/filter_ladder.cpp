// Ladder filter type: a four-stage one-pole cascade with resonance feedback through a piecewise-linear
// clipper, run at twice the sample rate, tapped after the fourth, third, second or first stage; and two
// plain one- and two-pole low-passes without resonance.
#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "fx/effect_common.h"
#include "stages/filter_kit.h"
#include "stages/ladder.h"
#include "stages/voice_lanes.h"

// Returns the cutoff as a fraction of the sample rate, clamped to [kLadderMinRatio,
// kLadderMaxRatio]. The test is written as !(q > min) so that a NaN ratio also fails the
// comparison and yields the minimum instead of passing through std::min.
float ladderRatio(float hz, float sampleRate) {
    float q = hz / sampleRate;
    if (!(q > kLadderMinRatio)) return kLadderMinRatio;
    return std::min(q, kLadderMaxRatio);
}

float ladderStageCoefficient(float q) {
    // p is a polynomial correction in q; at q = 0 it is 0.9988. The exponent uses q * 0.5 because
    // ladderFrame advances the cascade in two half-steps per input frame, so each step sees half
    // the ratio.
    float p = (1.873f * q + 0.4955f) * q * q + (0.9988f - 0.649f * q);
    return 1.0f - std::exp(-kTwoPiF * (q * 0.5f) * p);
}

float ladderFeedbackGain(float q, float resonance) {
    // Scales resonance by 4 and a quadratic in q. At q = 0 the quadratic is 0.9968, so resonance 1
    // gives about 3.99. At q = 0.25 it is -0.246 + 0.460 + 0.997 = 1.211, so resonance 1 gives
    // about 4.84.
    return 4.0f * resonance * (-3.9364f * q * q + 1.8409f * q + 0.9968f);
}

namespace {

// The values follow the order of the first four Ladder Poles choice items, "4|3|2|1".
// filterLadderGroup sends any other tap value to the TapOne case.
enum LadderTap : int32_t { TapFour = 0, TapThree = 1, TapTwo = 2, TapOne = 3 };

// ladderClip on every lane: the same operations in the same order, so each lane equals the scalar form.
inline __m128 ladderClipLanes(__m128 v) {
    // Clearing the sign bit turns the two sums into absolute values. The result is 0.34 * (v + |v
    // + 0.4| - |v - 0.4|): inside ±0.4 that is 1.02 v; above it, 0.34 (v + 0.8); below it, 0.34 (v
    // - 0.8). Both branches meet at v = 0.4, where each gives 0.408.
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
    // First half-step. The input minus k1 times the clipped previous output m drives stage 0, and
    // each later stage follows the one before it.
    s[0] = _mm_add_ps(s[0], _mm_mul_ps(g1, _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(k1, ladderClipLanes(m))), s[0])));
    s[1] = _mm_add_ps(s[1], _mm_mul_ps(g1, _mm_sub_ps(s[0], s[1])));
    s[2] = _mm_add_ps(s[2], _mm_mul_ps(g1, _mm_sub_ps(s[1], s[2])));
    // The fourth stage's first half-step goes into t rather than s[3], because the old s[3] is
    // still needed to form the feedback midpoint a.
    const __m128 t = _mm_add_ps(s[3], _mm_mul_ps(g1, _mm_sub_ps(s[2], s[3])));
    // The second half-step's feedback is the clipped midpoint of the old and the new fourth-stage
    // values, not t itself.
    const __m128 a = _mm_mul_ps(_mm_add_ps(s[3], t), half);
    s[0] = _mm_add_ps(s[0], _mm_mul_ps(g2, _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(k2, ladderClipLanes(a))), s[0])));
    s[1] = _mm_add_ps(s[1], _mm_mul_ps(g2, _mm_sub_ps(s[0], s[1])));
    s[2] = _mm_add_ps(s[2], _mm_mul_ps(g2, _mm_sub_ps(s[1], s[2])));
    s[3] = _mm_add_ps(t, _mm_mul_ps(g2, _mm_sub_ps(s[2], t)));
    // m averages the two half-step fourth-stage values. It is both the TapFour output and the
    // feedback source for the next frame's first half-step.
    m = _mm_mul_ps(_mm_add_ps(t, s[3]), half);
    // Tap is a template argument, so each instantiation returns one fixed stage.
    switch (Tap) {
        case TapFour: return m;
        case TapThree: return s[2];
        case TapTwo: return s[1];
        default: return s[0];
    }
}

// One sub-block's coefficients and gain ramp of one voice, worked out as the one-voice form does.
struct CascadeStart {
    // g and k are the targets for this sub-block. dg and dk are per-half-step increments; they
    // stay zero from the `{}` initialisation on the first block, when the coefficients jump
    // straight to the target.
    float g, k, dg, dk;
    GainRamp ramp;
};

CascadeStart startCascade(FilterVoiceState* state, const FilterRunContext& context, const LadderFilterParams& p,
                          const ModBuffer* mod, int32_t j) {
    flushTiny(state->memL, 4);
    flushTiny(state->memR, 4);
    state->outMemL = flushTiny(state->outMemL);
    state->outMemR = flushTiny(state->outMemR);
    smoothFrequency(state, p.frequency);
    // j selects this sub-block's modulation value, which is added to the smoothed frequency note
    // before conversion to a ratio.
    const float q = ladderRatio(noteToHz(state->smoothedFreq + mod[ModFreq][j]), context.sampleRate);
    CascadeStart start{};
    start.g = ladderStageCoefficient(q);
    start.k = ladderFeedbackGain(q, resonanceLaw(p.resonance, mod, j));
    if (state->firstBlock) {
        state->coef[0] = start.g;
        state->coef[1] = start.k;
    } else {
        // The difference is spread over 2 * kRampSteps half-steps because every frame applies the
        // increment twice.
        start.dg = (start.g - state->coef[0]) / (2.0f * kRampSteps);
        start.dk = (start.k - state->coef[1]) / (2.0f * kRampSteps);
    }
    start.ramp = standardGains(state, p.mix, p.gain, p.pan, mod, j);
    return start;
}

// Two voices in one register: lanes 0 and 1 left and right of the first, lanes 2 and 3 of the second (or
// of nothing: zero coefficients and gains on silence). Every lane computes what the one-voice form computes.
struct CascadeLanes {
    // s holds the four stages and m the last fourth-stage average. gc and kc are the running
    // coefficients; dg and dk are their per-half-step steps. out points to the two voices'
    // interleaved buffers.
    __m128 s[4], m, gc, kc, dg, dk;
    RampLanes ramp;
    float* out[2];
};

void packLanes(CascadeLanes& lanes, FilterVoiceState* const* state, const CascadeStart* const* start) {
    // The static defaults are value-initialised, so a missing second voice gets zero state, zero
    // coefficients, zero increments and its zero ramp in lanes 2 and 3.
    static const FilterVoiceState kSilentState{};
    static const CascadeStart kSilentStart{};
    const FilterVoiceState& a = *state[0];
    const FilterVoiceState& b = state[1] != nullptr ? *state[1] : kSilentState;
    const CascadeStart& sa = *start[0];
    const CascadeStart& sb = start[1] != nullptr ? *start[1] : kSilentStart;
    // The argument order is lane 0 to lane 3: first voice left and right, then second voice left
    // and right.
    for (int32_t i = 0; i < 4; ++i) lanes.s[i] = voiceLanes(a.memL[i], a.memR[i], b.memL[i], b.memR[i]);
    lanes.m = voiceLanes(a.outMemL, a.outMemR, b.outMemL, b.outMemR);
    // Both channels of a voice share one coefficient, so the same value fills both of its lanes.
    lanes.gc = voiceLanes(a.coef[0], a.coef[0], b.coef[0], b.coef[0]);
    lanes.kc = voiceLanes(a.coef[1], a.coef[1], b.coef[1], b.coef[1]);
    lanes.dg = voiceLanes(sa.dg, sa.dg, sb.dg, sb.dg);
    lanes.dk = voiceLanes(sa.dk, sa.dk, sb.dk, sb.dk);
    lanes.ramp = rampLanes(sa.ramp, sb.ramp);
}

void unpackLanes(const CascadeLanes& lanes, FilterVoiceState* const* state, CascadeStart* const* start) {
    // Each register is stored to an aligned array and lanes 2h and 2h+1 are copied back.
    // Coefficients are read from one lane because both channels hold the same value. An absent
    // voice is skipped, so the silent lanes are discarded.
    alignas(16) float v[4];
    for (int32_t h = 0; h < 2; ++h) {
        FilterVoiceState* f = state[h];
        if (f == nullptr) continue;
        const int32_t l = 2 * h;
        for (int32_t i = 0; i < 4; ++i) {
            _mm_store_ps(v, lanes.s[i]);
            f->memL[i] = v[l];
            f->memR[i] = v[l + 1];
        }
        _mm_store_ps(v, lanes.m);
        f->outMemL = v[l];
        f->outMemR = v[l + 1];
        _mm_store_ps(v, lanes.gc);
        f->coef[0] = v[l];
        _mm_store_ps(v, lanes.kc);
        f->coef[1] = v[l];
        storeRampLanes(lanes.ramp, h, start[h]->ramp, f);
    }
}

// `count` frames of every register of the group.
template <int32_t Tap>
void runLanesFor(int32_t chains, CascadeLanes* lanes, int32_t count) {
    runChainsFor(chains, lanes, count, [](CascadeLanes& r, int32_t i) {
        // The coefficients advance twice per frame: g1 = gc + dg and g2 = gc + 2 dg. Storing g2
        // back continues the ramp, so with gc 0.05 and dg 0.001 the first frame uses 0.051 and
        // 0.052, and the next frame uses 0.053 and 0.054.
        const __m128 g1 = _mm_add_ps(r.gc, r.dg), k1 = _mm_add_ps(r.kc, r.dk);
        const __m128 g2 = _mm_add_ps(g1, r.dg), k2 = _mm_add_ps(k1, r.dk);
        r.gc = g2;
        r.kc = k2;
        // The buffers are interleaved stereo, so frame i starts at float 2i.
        float* lo = r.out[0] + 2 * i;
        float* hi = r.out[1] + 2 * i;
        const __m128 x = loadVoicePair(lo, hi);
        const __m128 y = ladderFrame<Tap>(x, r.s, r.m, g1, k1, g2, k2);
        // The gain ramp blends the dry input x with the filtered tap y before writing over the
        // input.
        storeVoicePair(lo, hi, r.ramp.mix(x, y));
    });
}

template <int32_t Tap>
void runCascadeGroup(FilterVoiceState* const* states, const FilterRunContext& context, FilterParams* params,
                     const ModBuffer* const* mods, float* const* buffers, int32_t voices, int32_t frames) {
    constexpr int32_t kMaxVoices = 8;
    const LadderFilterParams& p = params->ladder;
    // Extra voices are dropped here. filterLadderGroup never passes more than eight.
    if (voices > kMaxVoices) voices = kMaxVoices;
    // Two voices per register, rounded up: 5 voices need 3 registers, and the last one carries a
    // single voice.
    const int32_t chains = (voices + 1) / 2;
    // The second half of a lone last voice's register reads silence and writes here.
    alignas(16) float spare[2 * kSubBlockFrames] = {};
    // j counts sub-blocks and indexes the per-sub-block modulation. The last sub-block may be
    // shorter than kSubBlockFrames.
    for (int32_t start = 0, j = 0; start < frames; start += kSubBlockFrames, ++j) {
        const int32_t count = std::min(kSubBlockFrames, frames - start);
        CascadeStart starts[kMaxVoices];
        // Every voice's coefficients and ramp are computed before packing, because packLanes reads
        // two CascadeStart records at a time.
        for (int32_t v = 0; v < voices; ++v) starts[v] = startCascade(states[v], context, p, mods[v], j);
        CascadeLanes lanes[kMaxVoices / 2];
        for (int32_t c = 0; c < chains; ++c) {
            const int32_t a = 2 * c, b = 2 * c + 1;
            FilterVoiceState* pairStates[2] = {states[a], b < voices ? states[b] : nullptr};
            CascadeStart* pairStarts[2] = {&starts[a], b < voices ? &starts[b] : nullptr};
            packLanes(lanes[c], pairStates, pairStarts);
            lanes[c].out[0] = buffers[a] + 2 * start;
            lanes[c].out[1] = b < voices ? buffers[b] + 2 * start : spare;
        }
        // The spare buffer is cleared before every run because the previous sub-block wrote output
        // into it. Without this, the silent lanes would read that output as input.
        std::fill(spare, spare + 2 * kSubBlockFrames, 0.0f);
        runLanesFor<Tap>(chains, lanes, count);
        for (int32_t c = 0; c < chains; ++c) {
            const int32_t a = 2 * c, b = 2 * c + 1;
            FilterVoiceState* pairStates[2] = {states[a], b < voices ? states[b] : nullptr};
            CascadeStart* pairStarts[2] = {&starts[a], b < voices ? &starts[b] : nullptr};
            // State, coefficients and gains are written back after each sub-block so the next
            // startCascade sees where the ramp ended.
            unpackLanes(lanes[c], pairStates, pairStarts);
        }
    }
}

template <int32_t Tap>
void runCascade(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                const ModBuffer* mod, float* buffer, int32_t frames) {
    // A single voice goes through the group path with voices = 1, leaving lanes 2 and 3 silent.
    runCascadeGroup<Tap>(&state, context, params, &mod, &buffer, 1, frames);
}

// Unlike the cascade, there is no feedback and no coefficient ramp; the coefficient changes in a
// step at each sub-block. With twoPoles, a second stage follows the first using the same
// coefficient.
void runOnePole(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                const ModBuffer* mod, float* buffer, int32_t frames, bool twoPoles) {
    const LadderFilterParams& p = params->ladder;
    for (int32_t start = 0, j = 0; start < frames; start += kSubBlockFrames, ++j) {
        int32_t count = std::min(kSubBlockFrames, frames - start);
        // Only the stages that are used (one or two) are passed to flushTiny.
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
            // Per channel, gain[0] or gain[2] weights the dry input and gain[1] or gain[3] weights
            // the filtered value.
            out[0] = ramp.gain[0] * xl + ramp.gain[1] * yl;
            out[1] = ramp.gain[2] * xr + ramp.gain[3] * yr;
            ramp.advance();
        }
        // The ramp's gains are saved so the next sub-block starts where this one ended.
        storeGains(state, ramp);
    }
}

}  // namespace

// Each fixed-tap entry point runs one voice through the group code.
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

void filterLadderGroup(int32_t tap, FilterVoiceState* const* states, const FilterRunContext& context,
                       FilterParams* params, const ModBuffer* const* mods, float* const* buffers, int32_t count,
                       int32_t frames) {
    // Groups larger than eight run eight at a time.
    for (int32_t first = 0; first < count; first += 8) {
        // A count of 19 runs as groups of 8, 8 and 3.
        const int32_t n = std::min(8, count - first);
        FilterVoiceState* const* s = states + first;
        const ModBuffer* const* m = mods + first;
        float* const* b = buffers + first;
        // The tap is a run-time value here, so it is dispatched to the matching compile-time
        // instantiation.
        switch (tap) {
            case TapFour: runCascadeGroup<TapFour>(s, context, params, m, b, n, frames); break;
            case TapThree: runCascadeGroup<TapThree>(s, context, params, m, b, n, frames); break;
            case TapTwo: runCascadeGroup<TapTwo>(s, context, params, m, b, n, frames); break;
            default: runCascadeGroup<TapOne>(s, context, params, m, b, n, frames); break;
        }
    }
}

void filterLadder1NoRes(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                        const ModBuffer* mod, float* buffer, int32_t frames) {
    runOnePole(state, context, params, mod, buffer, frames, false);
}

void filterLadder2NoRes(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                        const ModBuffer* mod, float* buffer, int32_t frames) {
    runOnePole(state, context, params, mod, buffer, frames, true);
}
