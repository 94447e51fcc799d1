// Placeholder bodies until the chorus lands: the effect passes the mix through.
#include "fx/chorus.h"

void ChorusEffect::init(SynthEngine* engine, ChorusParams* params) {
    this->engine = engine;
    this->params = params;
}

void processChorus(ChorusEffect* unit, float* buffer, int32_t frames) {}

void registerChorusParameters(ChorusParams* params, ParameterRegistry* registry) {}
