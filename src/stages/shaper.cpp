// Placeholder bodies until the shaper curves land: an inactive stage.
#include "stages/shaper.h"

#include <cfloat>

ShaperParams::ShaperParams() { changed = 0; }

void initShaperVoice(ShaperVoiceState* state) {
    state->curDrive = FLT_MAX;
    state->curGain = FLT_MAX;
    state->voice = nullptr;
    state->params = nullptr;
}

void resetShaperVoice(ShaperVoiceState* state, ShaperParams* params, Voice* voice, bool fresh) {
    state->params = params;
    state->voice = voice;
    if (fresh) {
        state->curDrive = FLT_MAX;
        state->curGain = FLT_MAX;
    }
}

void processShaper(ShaperVoiceState* state, float* buffer, const ModBuffer* mod, int32_t frames) {}

void registerShaperParameters(ShaperParams* params, int32_t index, const char* instanceText,
                              ParameterRegistry* registry) {}
