// Placeholder bodies until the oscillators land: a slot that never sounds.
#include "osc/oscillator_slot.h"

OscillatorSlot::OscillatorSlot() {}

OscillatorSlot::~OscillatorSlot() { romplerSample.release(); }

void OscillatorSlot::refreshRomplerSample() {
    if (static_cast<int32_t>(Type + 0.5f) == 4) romplerSample.reloadIfChanged();
}

OscillatorVoice::OscillatorVoice() {}

void OscillatorVoice::start(OscillatorSlot* slot, bool retrigger, int32_t note, float velocity) {
    this->slot = slot;
    this->note = note;
}

void OscillatorVoice::render(SynthEngine* engine, const ModBuffer* mod, float* out, int32_t frames) {}

float OscillatorVoice::ampKeyTrackPosition() const {
    if (slot == nullptr) return 0.0f;
    const float low = slot->AmpKTL;
    const float high = slot->AmpKTH;
    const float key = static_cast<float>(note);
    if (low >= key) return 0.0f;
    if (key >= high) return 1.0f;
    const float p = (key - low) / (high - low);
    return p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
}

void registerOscillatorParameters(OscillatorSlot* slot, int32_t index, const char* instanceText,
                                  ParameterRegistry* registry) {}
