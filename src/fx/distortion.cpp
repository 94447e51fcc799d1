// Placeholder bodies until the distortion lands: the effect passes the mix through.
#include "fx/distortion.h"

void DistortionEffect::init(SynthEngine* engine, DistortionParams* params) {
    this->engine = engine;
    this->params = params;
}

void processDistortion(DistortionEffect* unit, float* buffer, int32_t frames) {}

void registerDistortionParameters(DistortionParams* params, ParameterRegistry* registry) {}
