// Std (low-pass, band-pass, high-pass with a dry/wet mix) and EQ (low shelf, peak, high shelf) filter types:
// one second-order section per channel, set every 32-frame sub-block from the smoothed, modulated note and
// resonance (computed again only when they or the boost changed). Std's low-pass crossfades from the previous section over a sub-block when the note or
// the bandwidth moves by more than 0.1 %.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "stages/biquad.h"
#include "stages/filter_kit.h"
#include "stages/voice_lanes.h"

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

// One sub-block's section, previous section and gain ramp of one voice, worked out as the one-voice form
// does, with its memories flushed.
struct SectionStart {
    SectionCoefficients now;
    SectionCoefficients before;  // the crossfade's previous section
    GainRamp ramp;
    bool fade;
};

SectionStart startSection(FilterVoiceState* state, const FilterRunContext& context, const SectionSettings& settings,
                          const ModBuffer* mod, int32_t j) {
    SectionStart start{};
    const float boost = settings.boost != nullptr ? *settings.boost : 0.0f;
    smoothFrequency(state, *settings.frequency);
    const float note = clampOrLow(state->smoothedFreq + mod[ModFreq][j], kNoteMin, kNoteMax);
    const float rawBandwidth = 1.0f - resonanceLaw(*settings.resonance, mod, j);
    const float bandwidth = std::max(rawBandwidth, kMinBandwidth);
    start.fade = settings.crossfades && startCrossfade(state, note, bandwidth);
    SectionCoefficients c = cachedSection(state->section, settings, note, bandwidth, boost, context.sampleRate);
    // A peak of no bandwidth (resonance 1 and above) passes the signal unchanged whatever the boost. The
    // memories keep running through the narrowest stable section, so nothing jumps when it opens again.
    if (settings.kind == BiquadKind::Peak && rawBandwidth <= 0.0f) c.m0 = 1.0f, c.m1 = 0.0f, c.m2 = 0.0f;
    storeSection(c, state->coef);
    start.now = c;
    start.ramp = standardGains(state, settings.mix != nullptr ? *settings.mix : 0.0f, *settings.gain, *settings.pan,
                               mod, j, settings.hasMix);
    flushTiny(state->memL, 2);
    flushTiny(state->memR, 2);
    if (start.fade) {
        flushTiny(state->prevMemL, 2);
        flushTiny(state->prevMemR, 2);
        start.before = loadSection(state->prevCoef);
    }
    return start;
}

// A section's coefficients for two voices, each in both of its lanes.
struct SectionLaneCoefficients {
    __m128 a1, a2, a3, m0, m1, m2;
};

SectionLaneCoefficients sectionLanes(const SectionCoefficients& a, const SectionCoefficients& b) {
    return SectionLaneCoefficients{voiceLanes(a.a1, a.a1, b.a1, b.a1), voiceLanes(a.a2, a.a2, b.a2, b.a2),
                                   voiceLanes(a.a3, a.a3, b.a3, b.a3), voiceLanes(a.m0, a.m0, b.m0, b.m0),
                                   voiceLanes(a.m1, a.m1, b.m1, b.m1), voiceLanes(a.m2, a.m2, b.m2, b.m2)};
}

// runSection on every lane: the same operations in the same order.
inline __m128 runSectionLanes(const SectionLaneCoefficients& c, __m128 x, __m128& ic1, __m128& ic2) {
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 v3 = _mm_sub_ps(x, ic2);
    const __m128 v1 = _mm_add_ps(_mm_mul_ps(c.a1, ic1), _mm_mul_ps(c.a2, v3));
    const __m128 v2 = _mm_add_ps(_mm_add_ps(ic2, _mm_mul_ps(c.a2, ic1)), _mm_mul_ps(c.a3, v3));
    ic1 = _mm_sub_ps(_mm_mul_ps(two, v1), ic1);
    ic2 = _mm_sub_ps(_mm_mul_ps(two, v2), ic2);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(c.m0, x), _mm_mul_ps(c.m1, v1)), _mm_mul_ps(c.m2, v2));
}

// Two voices' sections in one register (lanes as in voice_lanes.h); `fade` marks the lanes of a voice
// that crossfades from its previous section in this sub-block.
struct SectionLanes {
    SectionLaneCoefficients now, before;
    __m128 s1, s2, p1, p2, fade;
    RampLanes ramp;
    float* out[2];
};

void packSectionLanes(SectionLanes& lanes, FilterVoiceState* const* state, const SectionStart* const* start) {
    static const FilterVoiceState kSilentState{};
    static const SectionStart kSilentStart{};
    const FilterVoiceState& a = *state[0];
    const FilterVoiceState& b = state[1] != nullptr ? *state[1] : kSilentState;
    const SectionStart& sa = *start[0];
    const SectionStart& sb = start[1] != nullptr ? *start[1] : kSilentStart;
    lanes.now = sectionLanes(sa.now, sb.now);
    lanes.before = sectionLanes(sa.before, sb.before);
    lanes.s1 = voiceLanes(a.memL[0], a.memR[0], b.memL[0], b.memR[0]);
    lanes.s2 = voiceLanes(a.memL[1], a.memR[1], b.memL[1], b.memR[1]);
    lanes.p1 = voiceLanes(a.prevMemL[0], a.prevMemR[0], b.prevMemL[0], b.prevMemR[0]);
    lanes.p2 = voiceLanes(a.prevMemL[1], a.prevMemR[1], b.prevMemL[1], b.prevMemR[1]);
    const __m128 fadeA = sa.fade ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
    const __m128 fadeB = sb.fade ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
    lanes.fade = _mm_movelh_ps(fadeA, fadeB);
    lanes.ramp = rampLanes(sa.ramp, sb.ramp);
}

void unpackSectionLanes(const SectionLanes& lanes, FilterVoiceState* const* state, SectionStart* const* start) {
    for (int32_t h = 0; h < 2; ++h) {
        FilterVoiceState* f = state[h];
        if (f == nullptr) continue;
        const int32_t l = 2 * h;
        f->memL[0] = voiceLane(lanes.s1, l), f->memR[0] = voiceLane(lanes.s1, l + 1);
        f->memL[1] = voiceLane(lanes.s2, l), f->memR[1] = voiceLane(lanes.s2, l + 1);
        // A voice that does not crossfade leaves its previous section's memories as they are.
        if (start[h]->fade) {
            f->prevMemL[0] = voiceLane(lanes.p1, l), f->prevMemR[0] = voiceLane(lanes.p1, l + 1);
            f->prevMemL[1] = voiceLane(lanes.p2, l), f->prevMemR[1] = voiceLane(lanes.p2, l + 1);
        }
        storeRampLanes(lanes.ramp, h, start[h]->ramp, f);
    }
}

// `count` frames of every register: the section, in a crossfading sub-block also the previous one (its
// result taken on the crossfading lanes only), then the output gains (Std: dry and wet; EQ: wet only).
template <bool HasMix, bool Fade>
void runSectionLanesFor(int32_t chains, SectionLanes* lanes, int32_t count) {
    runChainsFor(chains, lanes, count, [](SectionLanes& r, int32_t i) {
        float* lo = r.out[0] + 2 * i;
        float* hi = r.out[1] + 2 * i;
        const __m128 x = loadVoicePair(lo, hi);
        __m128 y = runSectionLanes(r.now, x, r.s1, r.s2);
        if (Fade) {
            const __m128 v = _mm_set1_ps(static_cast<float>(i) * kCrossfadeStep);
            const __m128 old = runSectionLanes(r.before, x, r.p1, r.p2);
            y = selectLanes(r.fade, _mm_add_ps(old, _mm_mul_ps(_mm_sub_ps(y, old), v)), y);
        }
        if (HasMix) {
            storeVoicePair(lo, hi, r.ramp.mix(x, y));
        } else {
            storeVoicePair(lo, hi, _mm_mul_ps(r.ramp.wet, y));
            r.ramp.advance();
        }
    });
}

// Up to eight voices of one Std or EQ slot, sub-block by sub-block.
void runSectionGroup(FilterVoiceState* const* states, const FilterRunContext& context, const SectionSettings& settings,
                     const ModBuffer* const* mods, float* const* buffers, int32_t voices, int32_t frames) {
    constexpr int32_t kMaxVoices = 8;
    if (voices > kMaxVoices) voices = kMaxVoices;
    const int32_t chains = (voices + 1) / 2;
    // The second half of a lone last voice's register reads silence and writes here.
    alignas(16) float spare[2 * kSubBlockFrames] = {};
    for (int32_t start = 0, j = 0; start < frames; start += kSubBlockFrames, ++j) {
        const int32_t count = std::min(kSubBlockFrames, frames - start);
        SectionStart starts[kMaxVoices];
        bool fade = false;
        for (int32_t v = 0; v < voices; ++v) {
            starts[v] = startSection(states[v], context, settings, mods[v], j);
            fade = fade || starts[v].fade;
        }
        SectionLanes lanes[kMaxVoices / 2]{};
        for (int32_t c = 0; c < chains; ++c) {
            const int32_t a = 2 * c, b = 2 * c + 1;
            FilterVoiceState* pairStates[2] = {states[a], b < voices ? states[b] : nullptr};
            const SectionStart* pairStarts[2] = {&starts[a], b < voices ? &starts[b] : nullptr};
            packSectionLanes(lanes[c], pairStates, pairStarts);
            lanes[c].out[0] = buffers[a] + 2 * start;
            lanes[c].out[1] = b < voices ? buffers[b] + 2 * start : spare;
        }
        std::fill(spare, spare + 2 * kSubBlockFrames, 0.0f);
        if (settings.hasMix) {
            if (fade)
                runSectionLanesFor<true, true>(chains, lanes, count);
            else
                runSectionLanesFor<true, false>(chains, lanes, count);
        } else {
            runSectionLanesFor<false, false>(chains, lanes, count);
        }
        for (int32_t c = 0; c < chains; ++c) {
            const int32_t a = 2 * c, b = 2 * c + 1;
            FilterVoiceState* pairStates[2] = {states[a], b < voices ? states[b] : nullptr};
            SectionStart* pairStarts[2] = {&starts[a], b < voices ? &starts[b] : nullptr};
            unpackSectionLanes(lanes[c], pairStates, pairStarts);
        }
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
    runSectionGroup(&state, context, stdSettings(params->standard, BiquadKind::LowPass), &mod, &buffer, 1, frames);
}

void filterStdBandPass(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                       const ModBuffer* mod, float* buffer, int32_t frames) {
    runSectionGroup(&state, context, stdSettings(params->standard, BiquadKind::BandPass), &mod, &buffer, 1, frames);
}

void filterStdHighPass(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                       const ModBuffer* mod, float* buffer, int32_t frames) {
    runSectionGroup(&state, context, stdSettings(params->standard, BiquadKind::HighPass), &mod, &buffer, 1, frames);
}

void filterEqLowShelf(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                      const ModBuffer* mod, float* buffer, int32_t frames) {
    runSectionGroup(&state, context, eqSettings(params->eq, BiquadKind::LowShelf), &mod, &buffer, 1, frames);
}

void filterEqPeak(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                  const ModBuffer* mod, float* buffer, int32_t frames) {
    runSectionGroup(&state, context, eqSettings(params->eq, BiquadKind::Peak), &mod, &buffer, 1, frames);
}

void filterEqHighShelf(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                       const ModBuffer* mod, float* buffer, int32_t frames) {
    runSectionGroup(&state, context, eqSettings(params->eq, BiquadKind::HighShelf), &mod, &buffer, 1, frames);
}

void filterSectionGroup(int32_t type, FilterVoiceState* const* states, const FilterRunContext& context,
                        FilterParams* params, const ModBuffer* const* mods, float* const* buffers, int32_t count,
                        int32_t frames) {
    static const BiquadKind kStd[] = {BiquadKind::LowPass, BiquadKind::BandPass, BiquadKind::HighPass};
    static const BiquadKind kEq[] = {BiquadKind::LowShelf, BiquadKind::Peak, BiquadKind::HighShelf};
    const bool std = type == FilterStd;
    const int32_t mode = roundedIndex(std ? params->standard.mode : params->eq.mode);
    if (mode < 0 || mode > 2 || (!std && type != FilterEq)) return;
    const SectionSettings settings =
        std ? stdSettings(params->standard, kStd[mode]) : eqSettings(params->eq, kEq[mode]);
    // Groups larger than eight run eight at a time.
    for (int32_t first = 0; first < count; first += 8)
        runSectionGroup(states + first, context, settings, mods + first, buffers + first, std::min(8, count - first),
                        frames);
}
