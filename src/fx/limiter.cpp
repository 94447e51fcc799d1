// Placeholder bodies until the limiter lands: the effect passes the mix through.
#include "fx/limiter.h"

void LimiterEffect::init(SynthEngine* engine, LimiterParams* params) {
    this->engine = engine;
    this->params = params;
    gainLeft = 1.0f;
}

void processLimiter(LimiterEffect* unit, float* buffer, int32_t frames) {}

void registerLimiterParameters(LimiterParams* params, ParameterRegistry* registry) {}
