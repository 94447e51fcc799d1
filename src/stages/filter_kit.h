#pragma once
// Shared rules of the filter routines: sub-blocks, frequency smoothing, output gains and their ramps,
// flushing, and the note-to-frequency law. Internal to src/stages.

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "stages/filter.h"
#include "stages/float_bits.h"

class ParameterRegistry;

constexpr int32_t kSubBlockFrames = 32;
constexpr float kRampSteps = 32.0f;
constexpr float kFlushLevel = 1e-15f;
constexpr float kFreqSmoothing = 0.05f;
constexpr float kNoteZeroHz = 8.175799f;
constexpr float kSemitoneRatio = 1.0594631f;
constexpr float kTwoPiF = 6.2831855f;
constexpr double kTwoPi = 6.283185307179586;
constexpr float kNoteMin = -24.0f;
constexpr float kNoteMax = 132.0f;
constexpr float kResModScale = 1.0f / 127.0f;
constexpr float kMixModScale = 1.0f / 64.0f;
constexpr float kGainModScale = 1.0f / 32.0f;
constexpr float kPanModScale = 1.0f / 64.0f;
constexpr float kEnvelopeStart = 0.001f;
constexpr float kDynamicsGainStart = 5.0f;

// Modulation rows of a filter slot.
enum FilterModRow : int32_t { ModFreq = 0, ModRes = 1, ModMix = 2, ModGain = 3, ModPan = 4 };

// Values whose magnitude is not above 1e-15 (NaN included) become 0.
inline float flushTiny(float v) { return std::fabs(v) > kFlushLevel ? v : 0.0f; }
inline void flushTiny(float* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) values[i] = flushTiny(values[i]);
}

// Limits v to lo..hi; a NaN becomes lo.
inline float clampOrLow(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

inline float noteToHz(float note) { return kNoteZeroHz * std::pow(kSemitoneRatio, note); }

// Rounds a stepped value to the nearest integer, halves upward; -1 unless the result lies in -999..999
// (NaN included). floor(t) > -1000 exactly when t >= -999, and floor(t) < 1000 exactly when t < 1000.
inline int32_t roundedIndex(float value) {
    const float t = value + 0.5f;
    if (!(t >= -999.0f && t < 1000.0f)) return -1;
    const auto truncated = static_cast<int32_t>(t);
    return static_cast<float>(truncated) > t ? truncated - 1 : truncated;
}

// One step toward the type's base frequency per sub-block; the first after a voice start jumps.
inline void smoothFrequency(FilterVoiceState* state, float target) {
    if (state->smoothedFreq == FLT_MAX) {
        state->smoothedFreq = target;
        return;
    }
    float d = target - state->smoothedFreq;
    if (!(std::fabs(d) > kFlushLevel)) d = 0.0f;
    state->smoothedFreq += kFreqSmoothing * d;
}

// Resonance law: clamp(res + RES / 127, 0, 1).
inline float resonanceLaw(float resonance, const ModBuffer* mod, int32_t j) {
    return clampOrLow(resonance + mod[ModRes][j] * kResModScale, 0.0f, 1.0f);
}

// The four ramped output gains of a sub-block, in the order dry L, wet L, dry R, wet R.
struct GainRamp {
    float gain[4];
    float step[4];

    void advance() {
        for (int32_t i = 0; i < 4; ++i) gain[i] += step[i];
    }
};

// Targets of the mix, gain and pan laws for sub-block j. Without a mix only the wet gains are used.
inline void gainTargets(float mix, float gain, float pan, const ModBuffer* mod, int32_t j, bool hasMix,
                        float* targets) {
    float g = gain + mod[ModGain][j] * kGainModScale;
    float w = clampOrLow(pan + mod[ModPan][j] * kPanModScale, 0.0f, 1.0f);
    float gl = g * (1.0f - w) * (2.0f - std::fabs(1.0f - w));
    float gr = g * w * (2.0f - std::fabs(w));
    if (!hasMix) {
        targets[0] = 0.0f;
        targets[1] = gl;
        targets[2] = 0.0f;
        targets[3] = gr;
        return;
    }
    float t = mix + mod[ModMix][j] * kMixModScale;
    float dry = 1.0f - std::fabs(t);
    targets[0] = gl * dry;
    targets[1] = gl * t;
    targets[2] = gr * dry;
    targets[3] = gr * t;
}

// Starts a sub-block's gain ramp. The first sub-block after a reset or type change sets the gains directly
// (when setDirectly) and clears firstBlock; otherwise each gain moves 1/32 of the way per frame.
inline GainRamp startGainRamp(FilterVoiceState* state, const float* targets, bool setDirectly) {
    float* current[4] = {&state->dryGainL, &state->wetGainL, &state->dryGainR, &state->wetGainR};
    GainRamp ramp;
    bool direct = setDirectly && state->firstBlock;
    for (int32_t i = 0; i < 4; ++i) {
        if (direct) *current[i] = targets[i];
        ramp.gain[i] = *current[i];
        ramp.step[i] = direct ? 0.0f : (targets[i] - *current[i]) / kRampSteps;
    }
    if (setDirectly) state->firstBlock = 0;
    return ramp;
}

inline void storeGains(FilterVoiceState* state, const GainRamp& ramp) {
    state->dryGainL = ramp.gain[0];
    state->wetGainL = ramp.gain[1];
    state->dryGainR = ramp.gain[2];
    state->wetGainR = ramp.gain[3];
}

// Convenience: targets from a mix/gain/pan triple and the ramp start, as conventions 5 and 6 describe.
inline GainRamp standardGains(FilterVoiceState* state, float mix, float gain, float pan, const ModBuffer* mod,
                              int32_t j, bool hasMix = true) {
    float targets[4];
    gainTargets(mix, gain, pan, mod, j, hasMix, targets);
    return startGainRamp(state, targets, true);
}

// The routines of the types. Each processes `frames` interleaved stereo frames in place.
using FilterRoutine = void (*)(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
                               const ModBuffer* mod, float* buffer, int32_t frames);

void filterStdLowPass(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterStdBandPass(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterStdHighPass(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterEqLowShelf(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterEqPeak(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterEqHighShelf(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
// The Std (type 0) or EQ (type 1) routine of the slot's mode for a group of voices (1..8) at once; each
// voice's result equals the routine on that voice alone. Nothing runs for a mode outside the table.
void filterSectionGroup(int32_t type, FilterVoiceState* const* states, const FilterRunContext& context,
                        FilterParams* params, const ModBuffer* const* mods, float* const* buffers, int32_t count,
                        int32_t frames);
void filterLadder4(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterLadder3(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterLadder2(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterLadder1(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
// The four cascade taps for a group of voices (1..8) at once; tap 0 after the fourth stage .. 3 after the
// first. Each voice's result equals filterLadder4..filterLadder1 on that voice alone.
void filterLadderGroup(int32_t tap, FilterVoiceState* const* states, const FilterRunContext& context,
                       FilterParams* params, const ModBuffer* const* mods, float* const* buffers, int32_t count,
                       int32_t frames);
void filterLadder1NoRes(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*,
                        int32_t);
void filterLadder2NoRes(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*,
                        int32_t);
void filterOscAm(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterOscRm(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterOscPm(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterDelay(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterDelayFeedback(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*,
                         int32_t);
void filterPmDelay(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterString(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterPeakLimit(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*, int32_t);
void filterPeakLimitSeparate(FilterVoiceState*, const FilterRunContext&, FilterParams*, const ModBuffer*, float*,
                             int32_t);

// The raised-cosine table of the PMDelay sweep (4096 entries), built once per process.
const float* pmdRaisedCosine();

// Declarations of the types' records, layout pages and older-name aliases.
void registerStdFilterParameters(StdFilterParams* params, int32_t index, const char* instanceText,
                                 ParameterRegistry* registry);
void registerEqFilterParameters(EqFilterParams* params, int32_t index, const char* instanceText,
                                ParameterRegistry* registry);
void registerLadderFilterParameters(LadderFilterParams* params, int32_t index, const char* instanceText,
                                    ParameterRegistry* registry);
void registerOscFilterParameters(OscFilterParams* params, int32_t index, const char* instanceText,
                                 ParameterRegistry* registry);
void registerDelayFilterParameters(DelayFilterParams* params, int32_t index, const char* instanceText,
                                   ParameterRegistry* registry);
void registerPmDelayFilterParameters(PmDelayFilterParams* params, int32_t index, const char* instanceText,
                                     ParameterRegistry* registry);
void registerStringFilterParameters(StringFilterParams* params, int32_t index, const char* instanceText,
                                    ParameterRegistry* registry);
void registerDynamicsFilterParameters(DynamicsFilterParams* params, int32_t index, const char* instanceText,
                                      ParameterRegistry* registry);
