// String filter type: two plucked-string loops excited by the left and right inputs, tuned to the slot's
// note, spread apart by a fixed detune and a slow random drift, coupled by cross talk, damped by a one-pole
// low-pass and a loss factor, and heard through a pick-up that subtracts a tap at a fraction of the length.
//
// Each line holds 4096 floats; the write counter grows by one per frame (wrapping freely) and the entry at
// counter - k is the value written k frames ago. Loop and pick-up lengths are 16.16 frames and are kept
// where every read stays 1..4095 frames behind the entry written in the current frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "stages/filter_kit.h"

namespace {

constexpr int32_t kFractionBits = 16;
constexpr int32_t kOneFrame = 1 << kFractionBits;
constexpr int32_t kFractionMask = kOneFrame - 1;
constexpr float kFractionScale = 1.0f / static_cast<float>(kOneFrame);
constexpr float kMinPeriod = 2.0f;     // the newest Lagrange point is one frame back
constexpr float kMaxPeriod = 4093.0f;  // the oldest is 4095 frames back
constexpr int32_t kMinPickUp = kOneFrame;
constexpr float kMaxLowPass = 0.999f;
// The loop gain at DC is (1 - a) + a x loss: a loss of 1 (damp 0, the type's default) would integrate any
// offset in the input without bound, so it stays just below 1.
constexpr float kMaxLoss = 0.99f;
constexpr float kDriftDepth = 0.01f;
constexpr float kDriftRate = 0.01f;
constexpr float kRandomScale = 6.103702e-5f;  // 2 / 32767
constexpr float kSpreadScale = 0.01f;
constexpr float kPickUpModScale = 0.007874016f;  // 1 / 127
constexpr float kMinPickUpFraction = 0.01f;
constexpr float kMaxPickUpFraction = 0.99f;

inline float lineAt(const float* line, uint32_t index) { return line[index & kFilterRingMask]; }

// Four-point third-order Lagrange value between x1 and x2 at the fraction q.
inline float lagrange(float x0, float x1, float x2, float x3, float q) {
    constexpr float kThird = 0.33333334f, kHalf = 0.5f, kSixth = 0.16666667f;
    return x1 + q * (x2 - x0 * kThird - x1 * kHalf - x3 * kSixth) + q * q * ((x0 + x2) * kHalf - x1) +
           q * q * q * ((x1 - x2) * kHalf + (x3 - x0) * kSixth);
}

}  // namespace

void filterString(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                  const ModBuffer* mod, float* buffer, int32_t frames) {
    const StringFilterParams& p = params->string;
    FilterTail& tail = state->tail;
    tail.loopLowPass[0] = flushTiny(tail.loopLowPass[0]);
    tail.loopLowPass[1] = flushTiny(tail.loopLowPass[1]);
    float a = clampOrLow(p.lowPass, 0.0f, kMaxLowPass);
    float loss = std::min(1.0f - p.damp, kMaxLoss);
    float c = p.crossTalk;
    float* lines[2] = {state->work, state->work + kFilterRingFrames};
    for (int32_t start = 0, j = 0; start < frames; start += kSubBlockFrames, ++j) {
        int32_t count = std::min(kSubBlockFrames, frames - start);
        bool first = state->firstBlock != 0;
        if (first) {
            tail.writeCounter = 0;
            std::memset(state->work, 0, sizeof state->work);
            tail.detuneSign[0] = 1.0f;
            tail.detuneSign[1] = -1.0f;
            tail.drift[0] = tail.drift[1] = 0.0f;
        }
        int32_t lengthStep[2], pickUpStep[2];
        for (int32_t i = 0; i < 2; ++i) {
            float r = static_cast<float>(context.random->next());
            tail.drift[i] += ((r * kDriftDepth * kRandomScale - kDriftDepth) - tail.drift[i]) * kDriftRate;
            float note = clampOrLow(p.frequency + mod[ModFreq][j] + tail.drift[i] + tail.detuneSign[i] * p.spread *
                                                                                         kSpreadScale,
                                    kNoteMin, kNoteMax);
            float period = clampOrLow(context.sampleRate / noteToHz(note), kMinPeriod, kMaxPeriod);
            int32_t length = static_cast<int32_t>(period * static_cast<float>(kOneFrame));
            float m = clampOrLow(mod[ModRes][j] * kPickUpModScale + p.pickUp, kMinPickUpFraction, kMaxPickUpFraction);
            int32_t pickUp = std::max(static_cast<int32_t>(static_cast<float>(length) * m), kMinPickUp);
            if (first) {
                tail.loopLength[i] = length;
                tail.pickUp[i] = pickUp;
                lengthStep[i] = pickUpStep[i] = 0;
            } else {
                lengthStep[i] = (length - tail.loopLength[i]) / kSubBlockFrames;
                pickUpStep[i] = (pickUp - tail.pickUp[i]) / kSubBlockFrames;
            }
        }
        state->firstBlock = 0;
        float targets[4];
        gainTargets(p.mix, p.gain, p.pan, mod, j, true, targets);
        GainRamp ramp = startGainRamp(state, targets, false);
        float* out = buffer + 2 * start;
        for (int32_t f = 0; f < count; ++f, out += 2) {
            uint32_t w = tail.writeCounter;
            float y[2], pick[2];
            for (int32_t i = 0; i < 2; ++i) {
                tail.loopLength[i] += lengthStep[i];
                tail.pickUp[i] += pickUpStep[i];
                const float* line = lines[i];
                uint32_t n = static_cast<uint32_t>(tail.loopLength[i] >> kFractionBits);
                float q = static_cast<float>(tail.loopLength[i] & kFractionMask) * kFractionScale;
                uint32_t b = w - n + 1;
                y[i] = lagrange(lineAt(line, b), lineAt(line, b - 1), lineAt(line, b - 2), lineAt(line, b - 3), q);
                uint32_t k = w - static_cast<uint32_t>(tail.pickUp[i] >> kFractionBits);
                float frac = static_cast<float>(tail.pickUp[i] & kFractionMask) * kFractionScale;
                float p0 = lineAt(line, k);
                pick[i] = p0 + (lineAt(line, k - 1) - p0) * frac;
            }
            float sum = y[0] + y[1];
            float xl = out[0], xr = out[1];
            float x[2] = {xl, xr};
            for (int32_t i = 0; i < 2; ++i) {
                float& lp = tail.loopLowPass[i];
                lp = lp + ((1.0f - c) * y[i] + 0.5f * c * sum - lp) * a + x[i];
                lines[i][w & kFilterRingMask] = flushTiny(lp * loss);
            }
            tail.writeCounter = w + 1;
            out[0] = (y[0] - pick[0]) * ramp.gain[1] + xl * ramp.gain[0];
            out[1] = (y[1] - pick[1]) * ramp.gain[3] + xr * ramp.gain[2];
            ramp.advance();
        }
        storeGains(state, ramp);
    }
}
