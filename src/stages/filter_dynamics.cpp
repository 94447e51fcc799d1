// Dynamics filter type: a per-voice peak limiter and leveller. A peak envelope with a floor set by the
// threshold drives a smoothed gain that holds the peaks near 0.75, with one envelope for both channels
// (PK_LIM) or one per channel (PKLIMS). Envelope decay and gain smoothing run once per period of the speed.
#include <algorithm>
#include <cmath>

#include "stages/filter_kit.h"

namespace {

// The floor is 1 - 0.999 x threshold, so threshold 0 gives 1 and threshold 1 gives 0.001; the gain
// can never rise above 0.75 / floor.
constexpr float kThresholdRange = 0.999f;
constexpr float kTargetTimesFour = 3.0f;  // 4 x 0.75: the gain moves toward 0.75 / peak
// 0.25 x decay x n leaves the envelope at decay times the peak.
constexpr float kQuarter = 0.25f;

// 2 max(a, b) without a branch.
inline float twiceMax(float a, float b) { return a + b + std::fabs(a - b); }

struct DynamicsBlock {
    float decay;
    float floor;
};

// Flushes the running values once per sub-block (tiny or NaN become 0), then picks a decay that
// halves the envelope over one period of the speed: at 48000 Hz and 480 Hz that is 100 frames,
// decay 0.5^(1/100), about 0.9931.
DynamicsBlock startBlock(FilterVoiceState* state, const FilterRunContext& context, const DynamicsFilterParams& p,
                         const ModBuffer* mod, int32_t j) {
    state->envL = flushTiny(state->envL);
    state->dynGainL = flushTiny(state->dynGainL);
    state->envR = flushTiny(state->envR);
    state->dynGainR = flushTiny(state->dynGainR);
    float hz = noteToHz(clampOrLow(p.speed + mod[ModFreq][j], kNoteMin, kNoteMax));
    float decay = std::pow(0.5f, 1.0f / (context.sampleRate / hz));
    return DynamicsBlock{decay, 1.0f - kThresholdRange * p.threshold};
}

// In combined mode the right envelope is carried through unchanged and only dynGainL is used.
void runDynamics(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                 const ModBuffer* mod, float* buffer, int32_t frames, bool separate) {
    const DynamicsFilterParams& p = params->dynamics;
    for (int32_t start = 0, j = 0; start < frames; start += kSubBlockFrames, ++j) {
        int32_t count = std::min(kSubBlockFrames, frames - start);
        DynamicsBlock block = startBlock(state, context, p, mod, j);
        // The gain closes on its target by the fraction the envelope loses per frame.
        float rise = 1.0f - block.decay;
        GainRamp ramp = standardGains(state, p.mix, p.gain, p.pan, mod, j);
        float* out = buffer + 2 * start;
        float eL = state->envL, eR = state->envR;
        for (int32_t i = 0; i < count; ++i, out += 2) {
            float xl = out[0], xr = out[1];
            if (separate) {
                // Nested twiceMax gives 4 x max(envelope, floor, |x|), so the envelope jumps to a
                // new peak at once.
                float nL = twiceMax(twiceMax(eL, block.floor), 2.0f * std::fabs(xl));
                float nR = twiceMax(twiceMax(eR, block.floor), 2.0f * std::fabs(xr));
                // 3 / n equals 0.75 / peak: a steady peak of 1.5 draws the gain toward 0.5.
                state->dynGainL += (kTargetTimesFour / nL - state->dynGainL) * rise;
                state->dynGainR += (kTargetTimesFour / nR - state->dynGainR) * rise;
                // Only the wet part is levelled; the dry gain passes the input unscaled.
                out[0] = xl * (ramp.gain[1] * state->dynGainL + ramp.gain[0]);
                out[1] = xr * (ramp.gain[3] * state->dynGainR + ramp.gain[2]);
                eL = kQuarter * block.decay * nL;
                eR = kQuarter * block.decay * nR;
            } else {
                // One peak over both channels gives both the same gain, keeping the stereo
                // balance.
                float n = twiceMax(twiceMax(eL, block.floor), twiceMax(std::fabs(xl), std::fabs(xr)));
                state->dynGainL += (kTargetTimesFour / n - state->dynGainL) * rise;
                out[0] = xl * (ramp.gain[1] * state->dynGainL + ramp.gain[0]);
                out[1] = xr * (ramp.gain[3] * state->dynGainL + ramp.gain[2]);
                eL = kQuarter * block.decay * n;
            }
            ramp.advance();
        }
        state->envL = eL;
        state->envR = eR;
        storeGains(state, ramp);
    }
}

}  // namespace

void filterPeakLimit(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                     const ModBuffer* mod, float* buffer, int32_t frames) {
    runDynamics(state, context, params, mod, buffer, frames, false);
}

void filterPeakLimitSeparate(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                             const ModBuffer* mod, float* buffer, int32_t frames) {
    runDynamics(state, context, params, mod, buffer, frames, true);
}
