// Osc filter type: a per-voice sine oscillator tuned like a cutoff that multiplies the signal (AM, RM) or is
// phase-modulated by it (PM).
#include <algorithm>
#include <cmath>

#include "stages/filter_kit.h"

namespace {

// The table has 4096 entries, which matches the 12 bits left after shifting a 32-bit phase right
// by 20.
constexpr int32_t kOscTableSize = 4096;
constexpr int32_t kOscTableShift = 20;  // top 12 bits of the phase index the table
constexpr float kOscMinRatio = 1.1920929e-7f;
constexpr float kOscMaxRatio = 0.499f;
// One full cycle is 2^32 phase units, so an increment is the cycle fraction times 2^32. A ratio of
// 0.01 gives 42949672.
constexpr float kPhaseUnits = 4294967296.0f;
constexpr float kPmSmoothing1 = 0.25f;
constexpr float kPmSmoothing2 = 0.33f;
constexpr float kPmOffsetScale = 4194304.0f;   // 2^22
constexpr float kPmOffsetBias = 12582911.0f;   // 1.5 x 2^23 - 1
constexpr int32_t kPmOffsetShift = 12;

enum OscMode : int32_t { OscAm = 0, OscRm = 1, OscPm = 2 };

uint32_t targetIncrement(float note, float sampleRate) {
    float c = noteToHz(note) / sampleRate;
    // NaN fails the comparison and becomes the minimum. The product is cast through int64 because
    // 0.499 * 2^32 exceeds the int32 range.
    if (!(c > kOscMinRatio)) c = kOscMinRatio;
    c = std::min(c, kOscMaxRatio);
    return static_cast<uint32_t>(static_cast<int64_t>(c * kPhaseUnits));
}

void buildTable(float* table, int32_t mode) {
    for (int32_t i = 0; i < kOscTableSize; ++i) {
        float a = static_cast<float>(i) * 2.0f * 3.14159265f / static_cast<float>(kOscTableSize);
        float s = std::sin(a);
        // The AM table is raised to [0, 1]; RM and PM use the plain sine in [-1, 1].
        table[i] = mode == OscAm ? 0.5f + 0.5f * s : s;
    }
}

// The phase offset of the PM mode for the smoothed input a2: about 4 a2 cycles.
inline uint32_t pmOffset(float a2) { return bitsFromFloat(a2 * kPmOffsetScale + kPmOffsetBias) << kPmOffsetShift; }

void runOsc(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params, const ModBuffer* mod,
            float* buffer, int32_t frames, int32_t mode) {
    const OscFilterParams& p = params->osc;
    float* table = state->work;
    for (int32_t start = 0, j = 0; start < frames; start += kSubBlockFrames, ++j) {
        int32_t count = std::min(kSubBlockFrames, frames - start);
        smoothFrequency(state, p.frequency);
        uint32_t target = targetIncrement(state->smoothedFreq + mod[ModFreq][j], context.sampleRate);
        // On the first block the increment jumps straight to the target, and the PM smoothing
        // coefficients and memories are reset.
        if (state->firstBlock) {
            buildTable(table, mode);
            state->phaseInc = target;
            if (mode == OscPm) {
                state->coef[0] = kPmSmoothing1;
                state->coef[1] = kPmSmoothing2;
                state->memL[0] = state->memL[1] = state->memR[0] = state->memR[1] = 0.0f;
            }
        }
        // The signed difference lets the increment fall as well as rise. Integer division
        // truncates, so inc may stop a few units short of the target and continue from there in
        // the next sub-block.
        int32_t incStep = static_cast<int32_t>(target - state->phaseInc) / kSubBlockFrames;
        GainRamp ramp = standardGains(state, p.mix, p.gain, p.pan, mod, j);
        float* out = buffer + 2 * start;
        uint32_t phase = state->phase;
        uint32_t inc = state->phaseInc;
        if (mode == OscPm) {
            float c1 = state->coef[0], c2 = state->coef[1];
            float* ml = state->memL;
            float* mr = state->memR;
            for (int32_t i = 0; i < count; ++i, out += 2) {
                // x / (|x| + 1) maps any input into (-1, 1); an input of 10 becomes about 0.909.
                float sl = out[0] / (std::fabs(out[0]) + 1.0f);
                float sr = out[1] / (std::fabs(out[1]) + 1.0f);
                // There are two cascaded one-pole smoothers, with coefficient 0.25 and then 0.33,
                // before the phase offset is formed.
                ml[0] += (sl - ml[0]) * c1;
                ml[1] += (ml[0] - ml[1]) * c2;
                mr[0] += (sr - mr[0]) * c1;
                mr[1] += (mr[0] - mr[1]) * c2;
                // The offset is added to the phase with unsigned wraparound, and the top 12 bits
                // of the sum pick the table entry.
                float tl = table[(phase + pmOffset(ml[1])) >> kOscTableShift];
                float tr = table[(phase + pmOffset(mr[1])) >> kOscTableShift];
                // In PM mode the wet signal is the oscillator alone, and the dry term is the
                // saturated input, not the raw sample.
                out[0] = ramp.gain[1] * tl + ramp.gain[0] * sl;
                out[1] = ramp.gain[3] * tr + ramp.gain[2] * sr;
                phase += inc;
                inc += static_cast<uint32_t>(incStep);
                ramp.advance();
            }
        } else {
            for (int32_t i = 0; i < count; ++i, out += 2) {
                float t = table[phase >> kOscTableShift];
                float xl = out[0], xr = out[1];
                out[0] = ramp.gain[1] * (xl * t) + ramp.gain[0] * xl;
                out[1] = ramp.gain[3] * (xr * t) + ramp.gain[2] * xr;
                phase += inc;
                inc += static_cast<uint32_t>(incStep);
                ramp.advance();
            }
        }
        // Phase and the current increment persist, so the glide and the waveform continue across
        // sub-blocks.
        state->phase = phase;
        state->phaseInc = inc;
        storeGains(state, ramp);
    }
}

}  // namespace

void filterOscAm(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                 const ModBuffer* mod, float* buffer, int32_t frames) {
    runOsc(state, context, params, mod, buffer, frames, OscAm);
}

void filterOscRm(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                 const ModBuffer* mod, float* buffer, int32_t frames) {
    runOsc(state, context, params, mod, buffer, frames, OscRm);
}

void filterOscPm(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                 const ModBuffer* mod, float* buffer, int32_t frames) {
    runOsc(state, context, params, mod, buffer, frames, OscPm);
}
