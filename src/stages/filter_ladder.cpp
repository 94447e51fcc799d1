// Ladder filter type: a four-stage one-pole cascade with resonance feedback through a piecewise-linear
// clipper, run at twice the sample rate, tapped after the fourth, third, second or first stage; and two
// plain one- and two-pole low-passes without resonance.
#include <algorithm>
#include <cmath>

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

// One channel of the cascade for one frame: two half-steps with the input held. Returns the tap.
inline float ladderFrame(float x, float* s, float& m, float g1, float k1, float g2, float k2, int32_t tap) {
    s[0] += g1 * (x - k1 * ladderClip(m) - s[0]);
    s[1] += g1 * (s[0] - s[1]);
    s[2] += g1 * (s[1] - s[2]);
    float t = s[3] + g1 * (s[2] - s[3]);
    float a = (s[3] + t) * 0.5f;
    s[0] += g2 * (x - k2 * ladderClip(a) - s[0]);
    s[1] += g2 * (s[0] - s[1]);
    s[2] += g2 * (s[1] - s[2]);
    s[3] = t + g2 * (s[2] - t);
    m = (t + s[3]) * 0.5f;
    switch (tap) {
        case TapFour: return m;
        case TapThree: return s[2];
        case TapTwo: return s[1];
        default: return s[0];
    }
}

void runCascade(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                const ModBuffer* mod, float* buffer, int32_t frames, int32_t tap) {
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
        // Locals: the stages must not be re-read through the buffer pointer on every frame.
        float sl[4], sr[4];
        std::copy(state->memL, state->memL + 4, sl);
        std::copy(state->memR, state->memR + 4, sr);
        float ml = state->outMemL, mr = state->outMemR;
        float gc = state->coef[0], kc = state->coef[1];
        float* out = buffer + 2 * start;
        for (int32_t i = 0; i < count; ++i, out += 2) {
            float g1 = gc + dg, k1 = kc + dk;
            float g2 = g1 + dg, k2 = k1 + dk;
            gc = g2;
            kc = k2;
            float xl = out[0], xr = out[1];
            float yl = ladderFrame(xl, sl, ml, g1, k1, g2, k2, tap);
            float yr = ladderFrame(xr, sr, mr, g1, k1, g2, k2, tap);
            out[0] = ramp.gain[0] * xl + ramp.gain[1] * yl;
            out[1] = ramp.gain[2] * xr + ramp.gain[3] * yr;
            ramp.advance();
        }
        std::copy(sl, sl + 4, state->memL);
        std::copy(sr, sr + 4, state->memR);
        state->outMemL = ml;
        state->outMemR = mr;
        state->coef[0] = gc;
        state->coef[1] = kc;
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
    runCascade(state, context, params, mod, buffer, frames, TapFour);
}

void filterLadder3(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                   const ModBuffer* mod, float* buffer, int32_t frames) {
    runCascade(state, context, params, mod, buffer, frames, TapThree);
}

void filterLadder2(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                   const ModBuffer* mod, float* buffer, int32_t frames) {
    runCascade(state, context, params, mod, buffer, frames, TapTwo);
}

void filterLadder1(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                   const ModBuffer* mod, float* buffer, int32_t frames) {
    runCascade(state, context, params, mod, buffer, frames, TapOne);
}

void filterLadder1NoRes(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                        const ModBuffer* mod, float* buffer, int32_t frames) {
    runOnePole(state, context, params, mod, buffer, frames, false);
}

void filterLadder2NoRes(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                        const ModBuffer* mod, float* buffer, int32_t frames) {
    runOnePole(state, context, params, mod, buffer, frames, true);
}
