// Std (low-pass, band-pass, high-pass with a dry/wet mix) and EQ (low shelf, peak, high shelf) filter types:
// one second-order section per channel, recomputed every 32-frame sub-block from the smoothed, modulated
// note and resonance.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "stages/biquad.h"
#include "stages/filter_kit.h"

namespace {

constexpr float kHalfLn2 = 0.3465736f;
constexpr float kCrossfadeThreshold = 0.001f;
constexpr float kCrossfadeStep = 1.0f / 32.0f;
constexpr float kBoostOctaves = 3.0f;
constexpr float kMaxPoleProduct = 1.0f - 1.0f / 8388608.0f;  // the largest float below 1

}  // namespace

float biquadAngle(float hz, float sampleRate) {
    float f = std::min(hz, kMaxBiquadRatio * sampleRate);
    return static_cast<float>(static_cast<double>(f / sampleRate) * kTwoPi);
}

BiquadCoefficients biquadCoefficients(BiquadKind kind, float angle, float bandwidth, float shelfGain) {
    // Computed in double precision: near 0 Hz the poles approach z = 1 closer than single precision resolves.
    double w = angle, a = shelfGain;
    double s = std::sin(w);
    double c = std::cos(w);
    double alpha = s * std::sinh(static_cast<double>(kHalfLn2) * bandwidth * w / s);
    double b0, b1, b2, a0, a1, a2;
    switch (kind) {
        case BiquadKind::LowPass:
            b0 = (1.0 - c) * 0.5, b1 = 1.0 - c, b2 = (1.0 - c) * 0.5;
            a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
            break;
        case BiquadKind::BandPass:
            b0 = s * 0.5, b1 = 0.0, b2 = -s * 0.5;
            a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
            break;
        case BiquadKind::HighPass:
            b0 = (1.0 + c) * 0.5, b1 = -(1.0 + c), b2 = (1.0 + c) * 0.5;
            a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
            break;
        case BiquadKind::Peak:
            b0 = 1.0 + alpha * a, b1 = -2.0 * c, b2 = 1.0 - alpha * a;
            a0 = 1.0 + alpha / a, a1 = -2.0 * c, a2 = 1.0 - alpha / a;
            break;
        case BiquadKind::LowShelf: {
            double beta = 2.0 * std::sqrt(a) * alpha;
            b0 = a * ((a + 1.0) - (a - 1.0) * c + beta);
            b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c);
            b2 = a * ((a + 1.0) - (a - 1.0) * c - beta);
            a0 = (a + 1.0) + (a - 1.0) * c + beta;
            a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c);
            a2 = (a + 1.0) + (a - 1.0) * c - beta;
            break;
        }
        case BiquadKind::HighShelf:
        default: {
            double beta = 2.0 * std::sqrt(a) * alpha;
            b0 = a * ((a + 1.0) + (a - 1.0) * c + beta);
            b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c);
            b2 = a * ((a + 1.0) + (a - 1.0) * c - beta);
            a0 = (a + 1.0) - (a - 1.0) * c + beta;
            a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c);
            a2 = (a + 1.0) - (a - 1.0) * c - beta;
            break;
        }
    }
    BiquadCoefficients k{static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b2 / a0),
                         static_cast<float>(a1 / a0), static_cast<float>(a2 / a0)};
    // Rounding must not move a pole onto or outside the unit circle: keep |a2| < 1 and |a1| < 1 + a2.
    k.a2 = std::min(std::max(k.a2, -kMaxPoleProduct), kMaxPoleProduct);
    float edge = std::nextafter(1.0f + k.a2, 0.0f);
    if (std::fabs(k.a1) > edge) k.a1 = std::copysign(edge, k.a1);
    return k;
}

namespace {

struct SectionSettings {
    BiquadKind kind;
    float frequency;
    float resonance;
    float boost;  // EQ only
    float mix;    // Std only
    float gain;
    float pan;
    bool hasMix;
    bool crossfades;  // Std low-pass
};

// Decides whether this sub-block crossfades from the previous section; updates the test values.
bool startCrossfade(FilterVoiceState* state, float note, float bandwidth) {
    bool fade = false;
    if (!state->firstBlock) {
        float dB = std::fabs((state->lastBandwidth - bandwidth) / state->lastBandwidth);
        float dN = std::fabs((state->lastNote - note) / state->lastNote);
        float test = (dB + dN + std::fabs(dN - dB)) * 0.5f;
        if (test > kCrossfadeThreshold) {  // false for NaN
            std::memcpy(state->prevCoef, state->coef, sizeof state->coef);
            std::memcpy(state->prevMemL, state->memL, sizeof state->memL);
            std::memcpy(state->prevMemR, state->memR, sizeof state->memR);
            fade = true;
        }
    }
    state->lastNote = note;
    state->lastBandwidth = bandwidth;
    return fade;
}

void runSection(FilterVoiceState* state, const FilterRunContext& context, const SectionSettings& settings,
                const ModBuffer* mod, float* buffer, int32_t frames) {
    float shelfGain = std::exp2(kBoostOctaves * settings.boost);
    for (int32_t start = 0, j = 0; start < frames; start += kSubBlockFrames, ++j) {
        int32_t count = std::min(kSubBlockFrames, frames - start);
        smoothFrequency(state, settings.frequency);
        float note = clampOrLow(state->smoothedFreq + mod[ModFreq][j], kNoteMin, kNoteMax);
        float w = biquadAngle(noteToHz(note), context.sampleRate);
        float bandwidth = std::max(1.0f - resonanceLaw(settings.resonance, mod, j), kMinBandwidth);
        bool fade = settings.crossfades && startCrossfade(state, note, bandwidth);
        BiquadCoefficients k = biquadCoefficients(settings.kind, w, bandwidth, shelfGain);
        float* c = state->coef;
        c[0] = k.b0, c[1] = k.b1, c[2] = k.b2, c[3] = k.a1, c[4] = k.a2;
        GainRamp ramp =
            standardGains(state, settings.mix, settings.gain, settings.pan, mod, j, settings.hasMix);
        flushTiny(state->memL, 2);
        flushTiny(state->memR, 2);
        float* out = buffer + 2 * start;
        if (fade) {
            flushTiny(state->prevMemL, 2);
            flushTiny(state->prevMemR, 2);
            const float* p = state->prevCoef;
            float v = 0.0f;
            for (int32_t i = 0; i < count; ++i, out += 2, v += kCrossfadeStep) {
                float xl = out[0], xr = out[1];
                float newL = runBiquad(c, xl, state->memL[0], state->memL[1]);
                float oldL = runBiquad(p, xl, state->prevMemL[0], state->prevMemL[1]);
                float newR = runBiquad(c, xr, state->memR[0], state->memR[1]);
                float oldR = runBiquad(p, xr, state->prevMemR[0], state->prevMemR[1]);
                out[0] = ramp.gain[0] * xl + ramp.gain[1] * (oldL + (newL - oldL) * v);
                out[1] = ramp.gain[2] * xr + ramp.gain[3] * (oldR + (newR - oldR) * v);
                ramp.advance();
            }
        } else {
            const float k0[5] = {c[0], c[1], c[2], c[3], c[4]};
            float l1 = state->memL[0], l2 = state->memL[1], r1 = state->memR[0], r2 = state->memR[1];
            for (int32_t i = 0; i < count; ++i, out += 2) {
                float xl = out[0], xr = out[1];
                float yl = runBiquad(k0, xl, l1, l2);
                float yr = runBiquad(k0, xr, r1, r2);
                out[0] = ramp.gain[0] * xl + ramp.gain[1] * yl;
                out[1] = ramp.gain[2] * xr + ramp.gain[3] * yr;
                ramp.advance();
            }
            state->memL[0] = l1, state->memL[1] = l2, state->memR[0] = r1, state->memR[1] = r2;
        }
        storeGains(state, ramp);
    }
}

SectionSettings stdSettings(const StdFilterParams& p, BiquadKind kind) {
    return SectionSettings{kind,  p.frequency, p.resonance, 0.0f, p.mix, p.gain, p.pan,
                           true,  kind == BiquadKind::LowPass};
}

SectionSettings eqSettings(const EqFilterParams& p, BiquadKind kind) {
    return SectionSettings{kind, p.frequency, p.resonance, p.boost, 0.0f, p.gain, p.pan, false, false};
}

}  // namespace

void filterStdLowPass(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                      const ModBuffer* mod, float* buffer, int32_t frames) {
    runSection(state, context, stdSettings(params->standard, BiquadKind::LowPass), mod, buffer, frames);
}

void filterStdBandPass(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                       const ModBuffer* mod, float* buffer, int32_t frames) {
    runSection(state, context, stdSettings(params->standard, BiquadKind::BandPass), mod, buffer, frames);
}

void filterStdHighPass(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                       const ModBuffer* mod, float* buffer, int32_t frames) {
    runSection(state, context, stdSettings(params->standard, BiquadKind::HighPass), mod, buffer, frames);
}

void filterEqLowShelf(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                      const ModBuffer* mod, float* buffer, int32_t frames) {
    runSection(state, context, eqSettings(params->eq, BiquadKind::LowShelf), mod, buffer, frames);
}

void filterEqPeak(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                  const ModBuffer* mod, float* buffer, int32_t frames) {
    runSection(state, context, eqSettings(params->eq, BiquadKind::Peak), mod, buffer, frames);
}

void filterEqHighShelf(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                       const ModBuffer* mod, float* buffer, int32_t frames) {
    runSection(state, context, eqSettings(params->eq, BiquadKind::HighShelf), mod, buffer, frames);
}
