// Placeholder bodies until the LFO lands: an LFO that outputs 0.
#include "mod/lfo.h"

Lfo::Lfo() {}

void Lfo::trigger(LfoParams* params, SynthEngine* engine) {
    this->params = params;
    this->engine = engine;
}

void Lfo::release() {}

void Lfo::render(ModBuffer* out, const ModBuffer* speed, int32_t frames) {
    const int32_t steps = controlSteps(frames);
    for (int32_t j = 0; j < steps; ++j) (*out)[j] = 0.0f;
}

void registerLfoParameters(LfoParams* params, int32_t index, const char* instanceText, ParameterRegistry* registry,
                           SynthEngine* engine) {
    params->isGlobal = index >= 100 ? 1 : 0;
    params->tableForm = -1;
}
