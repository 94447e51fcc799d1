// Placeholder bodies until the step sequencer lands: a sequencer that outputs 0.
#include "mod/step_sequencer.h"

StepSequencer::StepSequencer() { value = 0.0f; }

void StepSequencer::trigger(SequencerParams* params, SynthEngine* engine) {
    this->params = params;
    this->engine = engine;
}

void StepSequencer::render(ModBuffer* out, int32_t frames) {
    const int32_t steps = controlSteps(frames);
    for (int32_t j = 0; j < steps; ++j) (*out)[j] = 0.0f;
}

void registerSequencerParameters(SequencerParams* params, int32_t index, const char* instanceText,
                                 ParameterRegistry* registry, SynthEngine* engine) {}
