// Placeholder bodies until the sample library lands: no sample is ever loaded.
#include "samples/rompler.h"

#include "samples/sample_pool.h"

RomplerSampleSelection::RomplerSampleSelection() {
    handle = 0;
    loadedIndex = -1;
}

void RomplerSampleSelection::release() {
    handle = 0;
    loadedIndex = -1;
}

void RomplerSampleSelection::reloadIfChanged() {}

void RomplerSampleSelection::registerParameter(int32_t slotIndex, const char* instanceText,
                                               ParameterRegistry* registry) {
    this->registry = registry;
}

void RomplerVoice::noteOn(OscillatorSlot* slot, uint8_t retrigger, int32_t note, float velocity,
                          uint8_t isRompler) {
    activeCount = 0;
}

void RomplerVoice::render(SynthEngine* engine, OscillatorSlot* slot, const ModBuffer* mod, float* out,
                          int32_t frames, float ampGain) {}

void acquireSamplePool() {}
void releaseSamplePool() {}
