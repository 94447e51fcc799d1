// Std (low-pass, band-pass, high-pass with a dry/wet mix) and EQ (low shelf, peak, high shelf) filter types:
// one second-order section per channel, set every 32-frame sub-block from the smoothed, modulated note and
// resonance (computed again only when they or the boost changed). Std's low-pass crossfades from the previous section over a sub-block when the note or
// the bandwidth moves by more than 0.1 %.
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

}  // namespace

float biquadAngle(float hz, float sampleRate) {
    float f = std::min(hz, kMaxBiquadRatio * sampleRate);
    return static_cast<float>(static_cast<double>(f / sampleRate) * kTwoPi);
}

SectionCoefficients sectionCoefficients(BiquadKind kind, float angle, float bandwidth, float shelfGain) {
    double w = angle, a = shelfGain;
    // 1/Q from the bandwidth in octaves, as the cookbook's alpha = sin(w) sinh(ln2 / 2 x B x w / sin(w)).
    double k = 2.0 * std::sinh(static_cast<double>(kHalfLn2) * bandwidth * w / std::sin(w));
    double g = std::tan(0.5 * w);
    double m0 = 0.0, m1 = 0.0, m2 = 0.0;
    switch (kind) {
        case BiquadKind::LowPass: m2 = 1.0; break;
        case BiquadKind::BandPass: m1 = 1.0; break;
        case BiquadKind::HighPass: m0 = 1.0, m1 = -k, m2 = -1.0; break;
        case BiquadKind::Peak:
            k /= a;
            m0 = 1.0, m1 = k * (a * a - 1.0);
            break;
        case BiquadKind::LowShelf:
            g /= std::sqrt(a);
            m0 = 1.0, m1 = k * (a - 1.0), m2 = a * a - 1.0;
            break;
        case BiquadKind::HighShelf:
        default:
            g *= std::sqrt(a);
            m0 = a * a, m1 = k * (1.0 - a) * a, m2 = 1.0 - a * a;
            break;
    }
    double a1 = 1.0 / (1.0 + g * (g + k));
    double a2 = g * a1;
    return SectionCoefficients{static_cast<float>(a1), static_cast<float>(a2), static_cast<float>(g * a2),
                               static_cast<float>(m0), static_cast<float>(m1), static_cast<float>(m2)};
}

namespace {

// The settings of a section, read afresh in every sub-block.
struct SectionSettings {
    BiquadKind kind;
    const float* frequency;
    const float* resonance;
    const float* boost;  // EQ only
    const float* mix;    // Std only
    const float* gain;
    const float* pan;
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

// The section for these inputs: computed only when one of them changed since the last sub-block (a held
// note with steady controls computes it once).
SectionCoefficients cachedSection(SectionCache& cache, const SectionSettings& settings, float note, float bandwidth,
                                  float boost, float sampleRate) {
    const int32_t kind = static_cast<int32_t>(settings.kind);
    if (cache.valid && cache.kind == kind && cache.note == note && cache.bandwidth == bandwidth &&
        cache.boost == boost && cache.sampleRate == sampleRate) {
        const float* w = cache.words;
        return SectionCoefficients{w[0], w[1], w[2], w[3], w[4], w[5]};
    }
    const float shelfGain = settings.boost != nullptr ? std::exp2(kBoostOctaves * boost) : 1.0f;
    const float w = biquadAngle(noteToHz(note), sampleRate);
    const SectionCoefficients c = sectionCoefficients(settings.kind, w, bandwidth, shelfGain);
    cache = SectionCache{1, kind, note, bandwidth, boost, sampleRate, {c.a1, c.a2, c.a3, c.m0, c.m1, c.m2}};
    return c;
}

// Built into each filter routine, so that the settings are constants there: a chunk of one sub-block pays
// for little more than its frames.
inline __attribute__((always_inline)) void runSections(FilterVoiceState* state, const FilterRunContext& context,
                                                       const SectionSettings& settings, const ModBuffer* mod,
                                                       float* buffer, int32_t frames) {
    for (int32_t start = 0, j = 0; start < frames; start += kSubBlockFrames, ++j) {
        int32_t count = std::min(kSubBlockFrames, frames - start);
        const float boost = settings.boost != nullptr ? *settings.boost : 0.0f;
        smoothFrequency(state, *settings.frequency);
        float note = clampOrLow(state->smoothedFreq + mod[ModFreq][j], kNoteMin, kNoteMax);
        const float rawBandwidth = 1.0f - resonanceLaw(*settings.resonance, mod, j);
        float bandwidth = std::max(rawBandwidth, kMinBandwidth);
        bool fade = settings.crossfades && startCrossfade(state, note, bandwidth);
        SectionCoefficients c = cachedSection(state->section, settings, note, bandwidth, boost, context.sampleRate);
        // A peak of no bandwidth (resonance 1 and above) passes the signal unchanged whatever the boost. The
        // memories keep running through the narrowest stable section, so nothing jumps when it opens again.
        if (settings.kind == BiquadKind::Peak && rawBandwidth <= 0.0f) c.m0 = 1.0f, c.m1 = 0.0f, c.m2 = 0.0f;
        storeSection(c, state->coef);
        GainRamp ramp =
            standardGains(state, settings.mix != nullptr ? *settings.mix : 0.0f, *settings.gain, *settings.pan, mod, j,
                          settings.hasMix);
        flushTiny(state->memL, 2);
        flushTiny(state->memR, 2);
        float l1 = state->memL[0], l2 = state->memL[1], r1 = state->memR[0], r2 = state->memR[1];
        float* out = buffer + 2 * start;
        if (fade) {
            flushTiny(state->prevMemL, 2);
            flushTiny(state->prevMemR, 2);
            const SectionCoefficients p = loadSection(state->prevCoef);
            float pl1 = state->prevMemL[0], pl2 = state->prevMemL[1];
            float pr1 = state->prevMemR[0], pr2 = state->prevMemR[1];
            float v = 0.0f;
            for (int32_t i = 0; i < count; ++i, out += 2, v += kCrossfadeStep) {
                float xl = out[0], xr = out[1];
                float newL = runSection(c, xl, l1, l2);
                float oldL = runSection(p, xl, pl1, pl2);
                float newR = runSection(c, xr, r1, r2);
                float oldR = runSection(p, xr, pr1, pr2);
                out[0] = ramp.gain[0] * xl + ramp.gain[1] * (oldL + (newL - oldL) * v);
                out[1] = ramp.gain[2] * xr + ramp.gain[3] * (oldR + (newR - oldR) * v);
                ramp.advance();
            }
            state->prevMemL[0] = pl1, state->prevMemL[1] = pl2, state->prevMemR[0] = pr1, state->prevMemR[1] = pr2;
        } else {
            for (int32_t i = 0; i < count; ++i, out += 2) {
                float xl = out[0], xr = out[1];
                float yl = runSection(c, xl, l1, l2);
                float yr = runSection(c, xr, r1, r2);
                out[0] = ramp.gain[0] * xl + ramp.gain[1] * yl;
                out[1] = ramp.gain[2] * xr + ramp.gain[3] * yr;
                ramp.advance();
            }
        }
        state->memL[0] = l1, state->memL[1] = l2, state->memR[0] = r1, state->memR[1] = r2;
        storeGains(state, ramp);
    }
}

SectionSettings stdSettings(const StdFilterParams& p, BiquadKind kind) {
    return SectionSettings{kind,   &p.frequency, &p.resonance, nullptr, &p.mix, &p.gain,
                           &p.pan, true,         kind == BiquadKind::LowPass};
}

SectionSettings eqSettings(const EqFilterParams& p, BiquadKind kind) {
    return SectionSettings{kind, &p.frequency, &p.resonance, &p.boost, nullptr, &p.gain, &p.pan, false, false};
}

}  // namespace

void filterStdLowPass(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                      const ModBuffer* mod, float* buffer, int32_t frames) {
    runSections(state, context, stdSettings(params->standard, BiquadKind::LowPass), mod, buffer, frames);
}

void filterStdBandPass(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                       const ModBuffer* mod, float* buffer, int32_t frames) {
    runSections(state, context, stdSettings(params->standard, BiquadKind::BandPass), mod, buffer, frames);
}

void filterStdHighPass(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                       const ModBuffer* mod, float* buffer, int32_t frames) {
    runSections(state, context, stdSettings(params->standard, BiquadKind::HighPass), mod, buffer, frames);
}

void filterEqLowShelf(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                      const ModBuffer* mod, float* buffer, int32_t frames) {
    runSections(state, context, eqSettings(params->eq, BiquadKind::LowShelf), mod, buffer, frames);
}

void filterEqPeak(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                  const ModBuffer* mod, float* buffer, int32_t frames) {
    runSections(state, context, eqSettings(params->eq, BiquadKind::Peak), mod, buffer, frames);
}

void filterEqHighShelf(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                       const ModBuffer* mod, float* buffer, int32_t frames) {
    runSections(state, context, eqSettings(params->eq, BiquadKind::HighShelf), mod, buffer, frames);
}
