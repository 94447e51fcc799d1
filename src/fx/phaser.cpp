#include "fx/phaser.h"

#include <algorithm>

#include "engine/synth_engine.h"
#include "fx/effect_common.h"
#include "params/parameter_registry.h"

namespace {

constexpr float kPhaseHalfCycle = 2.0f;  // the phase runs -2..2
constexpr float kPhaseCycle = 4.0f;
constexpr float kPhasePerDegree = 2.0f / 180.0f;
constexpr float kRateBase = 16.0f;      // control c scales the step by 1 + 16^(c / 127)
constexpr float kRateControlScale = 127.0f;
// The fastest sweep, in phase units per frame (a cycle in 80 frames). Faster, the all-pass coefficients
// jump so far from frame to frame that the chain gains energy, and with strong feedback it grows without
// bound. Unmodulated, the shortest period stays below this at every rate from 20.5 kHz up.
constexpr float kMaxPhaseStep = 0.05f;
// The chain is all-pass, so the feedback knob is the loop gain: at its end stops it stays just below 1, so
// the resonance stays bounded and dies away, and the silence gate can close.
constexpr float kMaxLoopGain = 0.99f;

// Piecewise parabola through -1, 0, 1 following sin(pi p / 2) on -2..2.
inline float phaserShape(float p) { return (2.0f - std::fabs(p)) * p; }

inline float clampSpeedControl(float c) {
    return c > kRateControlScale ? kRateControlScale : c < -kRateControlScale ? -kRateControlScale : (c == c ? c : 0.0f);
}

inline float limitPhase(float p) { return std::min(std::max(p, -kPhaseHalfCycle), kPhaseHalfCycle); }

}  // namespace

void PhaserEffect::init(SynthEngine* owner, PhaserParams* block) {
    engine = owner;
    params = block;
    for (PhaserStage& s : stage) s.stateLeft = s.stateRight = 0.0f;
    feedbackLeft = feedbackRight = phase = 0.0f;
}

void PhaserEffect::restartFrom(const PhaserEffect& from) {
    *this = from;
    for (PhaserStage& s : stage) s.stateLeft = s.stateRight = 0.0f;
    feedbackLeft = feedbackRight = 0.0f;
}

void processPhaser(PhaserEffect* unit, float* buffer, const ModBuffer* rate, int32_t frames) {
    const PhaserParams* p = unit->params;
    if (p->on < kSwitchOn) return;
    const float fs = unit->engine->sampleRate;

    const float lo = onePoleCoefficient(p->freq1, fs);
    const float span = onePoleCoefficient(p->freq2, fs) - lo;
    float feedbackLeft = flushState(unit->feedbackLeft);
    float feedbackRight = flushState(unit->feedbackRight);
    const int32_t n = listIndex(p->stages, 0, kPhaserMaxStages);
    PhaserStage* stage = unit->stage;
    for (int32_t i = 0; i < n; ++i) {
        flushStateInPlace(stage[i].coefLeft);
        flushStateInPlace(stage[i].coefRight);
        flushStateInPlace(stage[i].stateLeft);
        flushStateInPlace(stage[i].stateRight);
    }
    const float inc = 4.0f / (p->period * fs);
    const float spreadFactor = 1.0f + p->spread;
    float phase = isFiniteSample(unit->phase) ? unit->phase : 0.0f;

    for (int32_t start = 0; start < frames; start += kControlStepFrames) {
        const int32_t slot = std::min(start / kControlStepFrames, kModBufferLength - 1);
        // Several matrix rows, controllers and the pressure can add up far beyond one row's full scale; the
        // speed input is held to -127..127 (a step of 1.0625 to 17 times inc) so that the sweep never moves
        // the break frequencies faster than the feedback chain can follow (NaN counts as 0).
        const float control = rate ? clampSpeedControl((*rate)[slot]) : 0.0f;
        const float step = std::min(inc * (1.0f + std::pow(kRateBase, control / kRateControlScale)), kMaxPhaseStep);
        const int32_t end = std::min(start + kControlStepFrames, frames);
        for (int32_t f = start; f < end; ++f) {
            float* frame = buffer + 2 * f;
            const float inL = frame[0];
            const float inR = frame[1];

            phase += step;
            if (phase > kPhaseHalfCycle) phase = limitPhase(phase - kPhaseCycle);
            float bL = lo + span * (0.5f + 0.5f * phaserShape(phase));
            float other = phase + p->wide * kPhasePerDegree;
            if (other > kPhaseHalfCycle)
                other -= kPhaseCycle;
            else if (other < -kPhaseHalfCycle)
                other += kPhaseCycle;
            other = limitPhase(other);
            float bR = lo + span * (0.5f + 0.5f * phaserShape(other));

            const float fb = std::clamp(p->feedback, -kMaxLoopGain, kMaxLoopGain);
            float xL = inL + feedbackLeft * fb;
            float xR = inR + feedbackRight * fb;
            for (int32_t i = 0; i < n; ++i) {
                PhaserStage& s = stage[i];
                s.coefLeft = (1.0f - bL) / (1.0f + bL);
                s.coefRight = (1.0f - bR) / (1.0f + bR);
                const float yL = s.stateLeft - s.coefLeft * xL;
                s.stateLeft = s.coefLeft * yL + xL;
                xL = yL;
                const float yR = s.stateRight - s.coefRight * xR;
                s.stateRight = s.coefRight * yR + xR;
                xR = yR;
                bL *= spreadFactor;
                bR *= spreadFactor;
            }
            feedbackLeft = xL;
            feedbackRight = xR;
            const float m = p->mix;
            frame[0] = inL + (xL - inL) * m;
            frame[1] = inR + (xR - inR) * m;
        }
    }
    unit->feedbackLeft = feedbackLeft;
    unit->feedbackRight = feedbackRight;
    unit->phase = phase;
}

void registerPhaserParameters(PhaserParams* p, ParameterRegistry* registry) {
    p->on = 0.0f;
    p->stages = 8.0f;
    p->freq1 = 5000.0f;
    p->freq2 = 7000.0f;
    p->period = 2.0f;
    p->wide = 0.0f;
    p->feedback = 0.0f;
    p->mix = 0.5f;
    // spread keeps the 0 of the zero-filled block

    ParameterRegistry& r = *registry;
    RowGroup row(r);
    r.add(12, 12, "PhsOn|Phaser On", "", &p->on, Stepped, 0.5f, 0.5f, nullptr);
    r.add(12, 12, "PhsS|Phaser Stages", "", &p->stages, Stepped, 8.0f, 4.0f, nullptr);
    r.add(12, 12, "PhsF|Phaser Freq 1", "", &p->freq1, Exponential, 500.0f, 5.0f, nullptr);
    r.add(12, 12, "PhsF2|Phaser Freq 2", "", &p->freq2, Exponential, 500.0f, 5.0f, nullptr);
    r.add(12, 12, "PhsSp|Phaser Spread", "", &p->spread, Linear, 0.5f, 0.5f, nullptr);
    r.add(12, 12, "PhsP|Phaser Period", "", &p->period, Exponential, 0.5f, 6.0f, nullptr);
    r.add(12, 12, "PhsW|Phaser Wide", "", &p->wide, Linear, 0.0f, 180.0f, nullptr);
    r.add(12, 12, "PhsFb|Phaser Feedback", "", &p->feedback, Linear, 0.0f, 1.0f, nullptr);
    r.add(12, 12, "PhsM|Phaser Mix", "", &p->mix, Linear, 0.5f, 0.5f, nullptr);
}
