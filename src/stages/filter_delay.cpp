// Delay filter type (a comb whose delay is one period of the note, with or without feedback) and PMDelay
// (the integrated signal read back through a delay swept by a raised cosine at the note's frequency, then
// differentiated: a phase modulation by a pitched oscillator).
//
// The ring holds 4096 stereo frames in the voice's work area; the write position moves down one entry per
// frame, so the entry at writeIndex + k is the frame written k frames ago. Lengths carry 20 fraction bits in
// a 64-bit word; every read stays at least one frame behind the write and inside the ring.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "stages/filter_kit.h"

namespace {

constexpr int32_t kFractionBits = 20;
constexpr int64_t kOneFrame = int64_t{1} << kFractionBits;
constexpr int64_t kFractionMask = kOneFrame - 1;
constexpr float kFractionScale = 1.0f / static_cast<float>(kOneFrame);
// Delay: the read and the following interpolation point lie 1..4095 frames back.
constexpr float kDelayMinFrames = 1.0f;
constexpr float kDelayMaxFrames = 4094.0f;
// Just below 1 at the end stop: a tuned comb with a gain of 1 would ring (and build up) for minutes.
constexpr float kMaxFeedback = 0.99f;
// PMDelay: the four Lagrange points lie d..d+3 frames back with d from 1 to 4092.
constexpr float kSweepMinFrames = 0.5f;
constexpr float kSweepMaxFrames = 4091.0f;
constexpr float kSweepPerUnit = 1.0f / 32.0f;
constexpr float kIntegratorLeak = 0.99999f;
constexpr double kPhaseUnits = 4294967296.0;
constexpr int32_t kCosineShift = 20;
constexpr uint32_t kPhaseFractionMask = 0xFFFFF;

inline float* ringFrame(float* ring, uint32_t index) { return ring + 2 * (index & kFilterRingMask); }

void runDelay(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
              const ModBuffer* mod, float* buffer, int32_t frames, bool feedback) {
    const DelayFilterParams& p = params->delay;
    float* ring = state->work;
    for (int32_t start = 0, j = 0; start < frames; start += kSubBlockFrames, ++j) {
        int32_t count = std::min(kSubBlockFrames, frames - start);
        smoothFrequency(state, p.frequency);
        float hz = noteToHz(clampOrLow(state->smoothedFreq + mod[ModFreq][j], kNoteMin, kNoteMax));
        float length = clampOrLow(context.sampleRate / hz, kDelayMinFrames, kDelayMaxFrames);
        int64_t target = static_cast<int64_t>(length * static_cast<float>(kOneFrame));
        float g = feedback ? clampOrLow(p.feedback + mod[ModRes][j] * kResModScale, 0.0f, kMaxFeedback) : 0.0f;
        if (state->firstBlock) {
            state->writeIndex = 0;
            state->delayLength = target;
            std::memset(state->work, 0, sizeof state->work);
        }
        int64_t lengthStep = (target - state->delayLength) / kSubBlockFrames;
        GainRamp ramp = standardGains(state, p.mix, p.gain, p.pan, mod, j);
        float* out = buffer + 2 * start;
        for (int32_t i = 0; i < count; ++i, out += 2) {
            uint32_t back = static_cast<uint32_t>(state->delayLength >> kFractionBits);
            float f = static_cast<float>(state->delayLength & kFractionMask) * kFractionScale;
            const float* a = ringFrame(ring, state->writeIndex + back);
            const float* b = ringFrame(ring, state->writeIndex + back + 1);
            float rl = a[0] + (b[0] - a[0]) * f;
            float rr = a[1] + (b[1] - a[1]) * f;
            float xl = out[0], xr = out[1];
            float* w = ringFrame(ring, state->writeIndex);
            w[0] = g * rl + xl;
            w[1] = g * rr + xr;
            out[0] = ramp.gain[1] * rl + ramp.gain[0] * xl;
            out[1] = ramp.gain[3] * rr + ramp.gain[2] * xr;
            ramp.advance();
            state->writeIndex = (state->writeIndex - 1) & kFilterRingMask;
            state->delayLength += lengthStep;
        }
        storeGains(state, ramp);
    }
}

// Four-point third-order Lagrange value between x1 and x2 at the fraction n.
inline float lagrange(float x0, float x1, float x2, float x3, float n) {
    constexpr float kThird = 0.33333334f, kHalf = 0.5f, kSixth = 0.16666667f;
    return x1 + n * (x2 - x0 * kThird - x1 * kHalf - x3 * kSixth) + n * n * ((x0 + x2) * kHalf - x1) +
           n * n * n * ((x1 - x2) * kHalf + (x3 - x0) * kSixth);
}

}  // namespace

const float* pmdRaisedCosine() {
    struct Table {
        float values[kFilterRingFrames];
        Table() {
            for (int32_t i = 0; i < kFilterRingFrames; ++i)
                values[i] = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * i / kFilterRingFrames));
        }
    };
    static const Table table;  // built once, thread-safely, on first use
    return table.values;
}

void filterDelay(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                 const ModBuffer* mod, float* buffer, int32_t frames) {
    runDelay(state, context, params, mod, buffer, frames, false);
}

void filterDelayFeedback(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                         const ModBuffer* mod, float* buffer, int32_t frames) {
    runDelay(state, context, params, mod, buffer, frames, true);
}

void filterPmDelay(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                   const ModBuffer* mod, float* buffer, int32_t frames) {
    const PmDelayFilterParams& p = params->pmDelay;
    const float* cosine = pmdRaisedCosine();
    float* ring = state->work;
    FilterTail& tail = state->tail;
    for (int32_t start = 0, j = 0; start < frames; start += kSubBlockFrames, ++j) {
        int32_t count = std::min(kSubBlockFrames, frames - start);
        smoothFrequency(state, p.frequency);
        float hz = noteToHz(clampOrLow(state->smoothedFreq + mod[ModFreq][j], kNoteMin, kNoteMax));
        float period = context.sampleRate / hz;
        float depth = clampOrLow((p.modMagnitude + mod[ModRes][j]) * kSweepPerUnit * period, kSweepMinFrames,
                                 kSweepMaxFrames);
        int64_t targetDepth = static_cast<int64_t>(depth * static_cast<float>(kOneFrame));
        uint32_t targetInc = static_cast<uint32_t>(static_cast<int64_t>(hz / context.sampleRate * kPhaseUnits));
        if (state->firstBlock) {
            state->phase = 0;
            tail.prevDelayedL = tail.prevDelayedR = 0.0f;
            tail.integratorL = tail.integratorR = 0.0f;
            state->writeIndex = 0;
            state->delayLength = targetDepth;
            state->phaseInc = targetInc;
            std::memset(state->work, 0, sizeof state->work);
        }
        int64_t depthStep = (targetDepth - state->delayLength) / kSubBlockFrames;
        int32_t incStep = static_cast<int32_t>(targetInc - state->phaseInc) / kSubBlockFrames;
        GainRamp ramp = standardGains(state, p.mix, p.gain, p.pan, mod, j);
        float* out = buffer + 2 * start;
        for (int32_t i = 0; i < count; ++i, out += 2) {
            uint32_t ci = state->phase >> kCosineShift;
            float wf = static_cast<float>(state->phase & kPhaseFractionMask) * kFractionScale;
            float w = cosine[ci] + (cosine[(ci + 1) & kFilterRingMask] - cosine[ci]) * wf;
            int64_t delay = static_cast<int64_t>(w * static_cast<float>(state->delayLength)) + kOneFrame;
            float slope = 1.0f / (static_cast<float>(std::llabs(delay - tail.prevDelay)) * kFractionScale + 1.0f);
            tail.prevDelay = delay;
            uint32_t back = static_cast<uint32_t>(delay >> kFractionBits);
            float n = static_cast<float>(delay & kFractionMask) * kFractionScale;
            const float* x0 = ringFrame(ring, state->writeIndex + back);
            const float* x1 = ringFrame(ring, state->writeIndex + back + 1);
            const float* x2 = ringFrame(ring, state->writeIndex + back + 2);
            const float* x3 = ringFrame(ring, state->writeIndex + back + 3);
            float yl = lagrange(x0[0], x1[0], x2[0], x3[0], n);
            float yr = lagrange(x0[1], x1[1], x2[1], x3[1], n);
            float wetL = (yl - tail.prevDelayedL) * slope;
            float wetR = (yr - tail.prevDelayedR) * slope;
            tail.prevDelayedL = yl;
            tail.prevDelayedR = yr;
            float xl = out[0], xr = out[1];
            tail.integratorL = tail.integratorL * kIntegratorLeak + xl;
            tail.integratorR = tail.integratorR * kIntegratorLeak + xr;
            float* wr = ringFrame(ring, state->writeIndex);
            wr[0] = tail.integratorL;
            wr[1] = tail.integratorR;
            out[0] = ramp.gain[1] * wetL + ramp.gain[0] * xl;
            out[1] = ramp.gain[3] * wetR + ramp.gain[2] * xr;
            ramp.advance();
            state->writeIndex = (state->writeIndex - 1) & kFilterRingMask;
            state->delayLength += depthStep;
            state->phaseInc += static_cast<uint32_t>(incStep);
            state->phase += state->phaseInc;
        }
        storeGains(state, ramp);
    }
}
