// Placeholder bodies until the phaser lands: the effect passes the mix through.
#include "fx/phaser.h"

void PhaserEffect::init(SynthEngine* engine, PhaserParams* params) {
    this->engine = engine;
    this->params = params;
}

void processPhaser(PhaserEffect* unit, float* buffer, const ModBuffer* rate, int32_t frames) {}

void registerPhaserParameters(PhaserParams* params, ParameterRegistry* registry) {}
