// Placeholder bodies until the delay lands: the effect passes the mix through.
#include "fx/delay.h"

void DelayEffect::init(SynthEngine* engine, DelayParams* params) {
    this->engine = engine;
    this->params = params;
}

void processDelay(DelayEffect* unit, float* buffer, int32_t frames) {}

void registerDelayParameters(DelayParams* params, ParameterRegistry* registry, SynthEngine* engine) {}
