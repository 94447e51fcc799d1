// Placeholder bodies until the filter types land: an inactive stage.
#include "stages/filter.h"

#include <cfloat>

// Value-initialises the whole block, so every setting, including `on`, `type` and `changed`, is
// zero.
void initFilterParams(FilterParams* params) { *params = FilterParams{}; }

// FLT_MAX marks the smoothed frequency as unset.
void initFilterVoice(FilterVoiceState* state) { state->smoothedFreq = FLT_MAX; }

void resetFilterVoice(FilterVoiceState* state, bool fresh) { state->smoothedFreq = FLT_MAX; }

// Leaves the buffer and the state untouched for any slot, as the header describes for a slot that
// is off.
void processFilter(FilterVoiceState* state, SynthEngine* engine, FilterParams* params, const ModBuffer* mod,
                   float* buffer, int32_t frames) {}

void registerFilterParameters(FilterParams* params, int32_t index, const char* instanceText,
                              ParameterRegistry* registry) {}
