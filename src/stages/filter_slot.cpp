// The filter slot: defaults, voice states, the type-change rule and the dispatch to the types' routines.
#include <cfloat>
#include <cstring>

#include "engine/synth_engine.h"
#include "stages/filter.h"
#include "stages/filter_kit.h"

// Zeroing the whole struct first leaves every field not set below at 0, including on and type, so
// a fresh slot stays off until on reaches 0.5.
void initFilterParams(FilterParams* params) {
    std::memset(params, 0, sizeof *params);
    // Each per-type default is brace-initialized in member order, so these value lists must follow
    // the order of the fields in the matching struct declaration.
    params->standard = StdFilterParams{0.0f, 60.0f, 0.5f, 1.0f, 1.0f, 0.5f};
    params->eq = EqFilterParams{0.0f, 60.0f, 0.5f, 1.0f, 1.0f, 0.5f};
    params->ladder = LadderFilterParams{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f};
    params->osc = OscFilterParams{0.0f, 0.0f, 1.0f, 1.0f, 0.5f};
    params->delay = DelayFilterParams{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f};
    params->pmDelay = PmDelayFilterParams{0.0f, 0.0f, 1.0f, 1.0f, 0.5f};
    params->string = StringFilterParams{0.0f, 0.1f, 0.8f, 0.0f, 0.05f, 0.3f, 1.0f, 1.0f, 0.5f};
    params->dynamics = DynamicsFilterParams{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f};
    // The first PMDelay voice must not build the process-wide table on the audio thread.
    pmdRaisedCosine();
}

// What both a full reset and a type change clear: coefficients, memories, dynamics and delay positions.
static void clearFilterMemories(FilterVoiceState* state) {
    std::memset(state->coef, 0, sizeof state->coef);
    std::memset(state->memL, 0, sizeof state->memL);
    std::memset(state->memR, 0, sizeof state->memR);
    std::memset(state->prevCoef, 0, sizeof state->prevCoef);
    std::memset(state->prevMemL, 0, sizeof state->prevMemL);
    std::memset(state->prevMemR, 0, sizeof state->prevMemR);
    state->envL = state->envR = kEnvelopeStart;
    state->dynGainL = state->dynGainR = kDynamicsGainStart;
    state->writeIndex = 0;
    state->delayLength = 0;
    // firstBlock makes the next routine call rebuild its type-specific state; filterString, for
    // example, then zeroes both loop lines, the write counter, the drift and the detune signs.
    state->firstBlock = 1;
    state->section.valid = 0;
}

void initFilterVoice(FilterVoiceState* state) {
    // Zeroing the whole state also clears fields that resetFilterVoice never touches, such as
    // phase; the call below then repeats the smoothedFreq and type settings.
    std::memset(state, 0, sizeof *state);
    state->smoothedFreq = FLT_MAX;
    state->type = -1;
    resetFilterVoice(state, true);
}

// With fresh false, only smoothedFreq is set again, so the memories, gains and stored type of a
// sounding voice carry on. With fresh true, everything is cleared and the type is dropped.
void resetFilterVoice(FilterVoiceState* state, bool fresh) {
    state->smoothedFreq = FLT_MAX;
    if (!fresh) return;
    clearFilterMemories(state);
    state->outMemL = state->outMemR = 0.0f;
    state->lastNote = state->lastBandwidth = 0.0f;
    state->phaseInc = 0;
    state->dryGainL = state->wetGainL = state->dryGainR = state->wetGainR = 0.0f;
    // -1 matches no dispatch case, so the next runFilter or runFilterGroup sees a different type
    // and calls enterType before running any routine.
    state->type = -1;
}

// A new type starts from cleared memories with its gains and ramped coefficients set directly.
static void enterType(FilterVoiceState* state, int32_t type) {
    // Unlike a fresh reset, this leaves outMemL/R, lastNote, lastBandwidth, phaseInc and the dry
    // and wet gains as they were. It also zeroes phase, which resetFilterVoice does not.
    clearFilterMemories(state);
    state->type = type;
    state->phase = 0;
}

// A mode that roundedIndex maps outside its table gives nullptr, and the callers then skip
// processing. For example, ladder.poles at 6 has no table entry.
static FilterRoutine routineFor(int32_t type, const FilterParams* params) {
    static const FilterRoutine standard[] = {filterStdLowPass, filterStdBandPass, filterStdHighPass};
    static const FilterRoutine eq[] = {filterEqLowShelf, filterEqPeak, filterEqHighShelf};
    static const FilterRoutine ladder[] = {filterLadder4, filterLadder3,      filterLadder2,
                                           filterLadder1, filterLadder1NoRes, filterLadder2NoRes};
    static const FilterRoutine osc[] = {filterOscAm, filterOscRm, filterOscPm};
    static const FilterRoutine delay[] = {filterDelay, filterDelayFeedback};
    static const FilterRoutine dynamics[] = {filterPeakLimit, filterPeakLimitSeparate};
    auto pick = [](const FilterRoutine* table, int32_t count, float mode) -> FilterRoutine {
        int32_t index = roundedIndex(mode);
        return index >= 0 && index < count ? table[index] : nullptr;
    };
    switch (type) {
        case FilterStd: return pick(standard, 3, params->standard.mode);
        case FilterEq: return pick(eq, 3, params->eq.mode);
        // poles indexes the table rather than counting poles: 0 picks filterLadder4, 3 picks
        // filterLadder1, and 4 and 5 pick the NoRes variants.
        case FilterLadder: return pick(ladder, 6, params->ladder.poles);
        case FilterOsc: return pick(osc, 3, params->osc.mode);
        case FilterDelay: return pick(delay, 2, params->delay.mode);
        // PmDelay and String have a single routine each, so no mode value is read for them.
        case FilterPmDelay: return filterPmDelay;
        case FilterString: return filterString;
        case FilterDynamics: return pick(dynamics, 2, params->dynamics.mode);
        default: return nullptr;
    }
}

void runFilter(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
               const ModBuffer* mod, float* buffer, int32_t frames) {
    // Written as a negated comparison so that a NaN on value also counts as off.
    if (!(params->on >= 0.5f)) return;
    int32_t type = roundedIndex(params->type);
    // The memories are cleared on a type change even when the new type has no routine.
    if (type != state->type) enterType(state, type);
    FilterRoutine routine = routineFor(type, params);
    if (routine != nullptr && frames > 0) routine(state, context, params, mod, buffer, frames);
}

// Reports true for the Osc, Delay, PmDelay and String types while the slot is on. The String
// routine writes its two loop lines into state->work.
bool writesWorkLines(const FilterParams* params) {
    if (!(params->on >= 0.5f)) return false;
    const int32_t type = roundedIndex(params->type);
    return type == FilterOsc || type == FilterDelay || type == FilterPmDelay || type == FilterString;
}

// These cases match the ones where runFilterGroup hands all voices to a group routine: Std and Eq
// modes 0..2 and ladder indexes 0..3. Ladder indexes 4 and 5 (the NoRes variants) run voice by
// voice.
bool runsGrouped(const FilterParams* params) {
    if (!(params->on >= 0.5f)) return false;
    switch (roundedIndex(params->type)) {
        case FilterStd: {
            const int32_t mode = roundedIndex(params->standard.mode);
            return mode >= 0 && mode <= 2;
        }
        case FilterEq: {
            const int32_t mode = roundedIndex(params->eq.mode);
            return mode >= 0 && mode <= 2;
        }
        case FilterLadder: {
            const int32_t tap = roundedIndex(params->ladder.poles);
            return tap >= 0 && tap <= 3;
        }
        default: return false;
    }
}

// Only the String type draws from context.random: two draws per sub-block, one for each loop's
// drift.
bool filterDrawsRandom(const FilterParams* params) {
    return params->on >= 0.5f && roundedIndex(params->type) == FilterString;
}

void runFilterGroup(FilterVoiceState* const* states, const FilterRunContext& context, FilterParams* params,
                    const ModBuffer* const* mods, float* const* buffers, int32_t count, int32_t frames) {
    if (!(params->on >= 0.5f)) return;
    const int32_t type = roundedIndex(params->type);
    for (int32_t v = 0; v < count; ++v)
        if (type != states[v]->type) enterType(states[v], type);
    FilterRoutine routine = routineFor(type, params);
    if (routine == nullptr || frames <= 0) return;
    // Std and Eq go to the group routine for any mode; routineFor has already returned nullptr for
    // modes outside 0..2.
    if (type == FilterStd || type == FilterEq) {
        filterSectionGroup(type, states, context, params, mods, buffers, count, frames);
        return;
    }
    // A tap of -1 for non-ladder types fails the test below and falls through to the per-voice
    // loop.
    const int32_t tap = type == FilterLadder ? roundedIndex(params->ladder.poles) : -1;
    if (tap >= 0 && tap <= 3) {
        filterLadderGroup(tap, states, context, params, mods, buffers, count, frames);
        return;
    }
    for (int32_t v = 0; v < count; ++v) routine(states[v], context, params, mods[v], buffers[v], frames);
}

void processFilterGroup(FilterVoiceState* const* states, SynthEngine* engine, FilterParams* params,
                        const ModBuffer* const* mods, float* const* buffers, int32_t count, int32_t frames) {
    // Builds the run context from the engine's sample rate and a pointer to its random generator.
    runFilterGroup(states, FilterRunContext{engine->sampleRate, &engine->rng}, params, mods, buffers, count, frames);
}

void processFilter(FilterVoiceState* state, SynthEngine* engine, FilterParams* params, const ModBuffer* mod,
                   float* buffer, int32_t frames) {
    runFilter(state, FilterRunContext{engine->sampleRate, &engine->rng}, params, mod, buffer, frames);
}
