// Placeholder bodies until the reverb lands: the effect passes the mix through.
#include "fx/reverb.h"

void ReverbEffect::init(SynthEngine* engine, ReverbParams* params) {
    this->engine = engine;
    this->params = params;
}

void processReverb(ReverbEffect* unit, float* buffer, int32_t frames) {}

void registerReverbParameters(ReverbParams* params, ParameterRegistry* registry) {}
