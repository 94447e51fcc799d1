// Placeholder bodies until the equalizer lands: the effect passes the mix through.
#include "fx/equalizer.h"

void clearBiquadSection(BiquadSection* section) { *section = BiquadSection{}; }

void EqualizerEffect::init(SynthEngine* engine, EqualizerParams* params) {
    this->engine = engine;
    this->params = params;
}

void processEqualizer(EqualizerEffect* unit, float* buffer, int32_t frames) {}

void registerEqualizerParameters(EqualizerParams* params, ParameterRegistry* registry) {}
