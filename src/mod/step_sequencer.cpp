/*
 * Runs a 16-step sequence as a control-rate signal. trigger stores the settings and engine
 * pointers that render dereferences, so it must run first. It picks the start step, from a
 * key-step counter kept in the shared settings block when KS is on, and may reset the held value.
 * render derives a step length and a per-control-step phase increment, then reads the steps from
 * the top bits of a 32-bit phase. It wraps from loop end back to loop begin and glides toward each
 * step value through a one-pole lag.
 */
#include "mod/step_sequencer.h"

#include <cmath>
#include <string>

#include "engine/instance_text.h"
#include "engine/list_value.h"
#include "engine/synth_engine.h"
#include "mod/lfo.h"
#include "mod/tempo_rate.h"
#include "params/parameter_registry.h"

namespace {

// phase >> 27 is the step number, 0..31 in 32 bits.
constexpr int32_t kStepShift = 27;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kStepPhase = 134217728.0;  // 2^27
constexpr double kControlStepsPerFrame = 0.03125;
// Four beats of 60 s each: at tempo 120 and rate index 6 (0.0625 whole notes) a step lasts 240 /
// 120 x 0.0625 = 0.125 s.
constexpr double kSecondsPerWholeNoteAtOneBpm = 240.0;
constexpr int32_t kGlobalIndexBase = 100;
// Rate indices 0..14, one per entry of kTempoRateItemsShort.
constexpr int32_t kShortRateCount = 15;
// Values this close to zero are set to 0, so the lag's decay ends at exact zero.
constexpr float kFlushLevel = 1e-15f;
constexpr int32_t kStepMask = kSequencerSteps - 1;

}  // namespace

StepSequencer::StepSequencer() : value(0.0f) {}

void StepSequencer::trigger(SequencerParams* p, SynthEngine* e) {
    params = p;
    engine = e;
    if (p->KS > 0.5f) {
        // The counter, masked to 0..15, becomes the step bits: counter 5 gives phase 5 << 27.
        phase = static_cast<uint32_t>(p->keyStepCounter & kStepMask) << kStepShift;
        p->keyStepCounter += 1;
        // The counter lives in the shared block, so each trigger starts one step later. It wraps
        // to 0 at LE + 1, not to LB, so LE 3 gives start steps 0, 1, 2, 3, 0.
        if (p->keyStepCounter >= listIndex(p->LE + 1.0f, 0, kSequencerSteps)) p->keyStepCounter = 0;
    } else {
        phase = 0;
    }
    // A loop that starts above its end can move the phase to step numbers 16..31: only the 16 steps are read.
    if (p->RV > 0.5f) value = p->stepValues[(phase >> kStepShift) & kStepMask];
}

void StepSequencer::render(ModBuffer* out, int32_t frames) {
    const SequencerParams& p = *params;
    const int32_t n = controlSteps(frames);
    const double sampleRate = engine->sampleRate;
    const double srStep = sampleRate * kControlStepsPerFrame;
    // The remaining distance halves every LAG x P seconds (32 frames per control step), and P is
    // used here in tempo mode too. LAG or P at 0 makes the exponent infinite, pow gives 0 and lag
    // is 1, so values jump.
    const float lag = 1.0f - static_cast<float>(std::pow(0.5, 32.0 / (static_cast<double>(p.LAG) * p.P * sampleRate)));
    double stepSeconds = p.P;
    if (p.TT > 0.5f)
        stepSeconds = kSecondsPerWholeNoteAtOneBpm / static_cast<double>(engine->tempo) *
                      tempoRateLength(static_cast<uint32_t>(listIndex(p.RAT, 0, kShortRateCount - 1)));
    // One step is 2^27. At 48000 Hz there are 1500 control steps per second, a 0.125 s step spans
    // 187.5 of them and the increment is 715827.
    increment = phaseWord(kStepPhase / (srStep * stepSeconds));
    const int32_t loopBegin = listIndex(p.LB, 0, kSequencerSteps - 1);
    // One past the last looped step, 0..16.
    const int32_t loopEnd1 = listIndex(p.LE + 1.0f, 0, kSequencerSteps);

    for (int32_t j = 0; j < n; ++j) {
        int32_t step = static_cast<int32_t>(phase >> kStepShift);
        // Checked once per control step. Reaching loopEnd1 moves back by loopEnd1 - loopBegin
        // steps and keeps the fraction; the negative difference wraps as uint32, so the add
        // subtracts. With LB 2 and LE 5, step 6.3 becomes 2.3.
        if (step >= loopEnd1) {
            phase += static_cast<uint32_t>(loopBegin - loopEnd1) << kStepShift;
            step = static_cast<int32_t>(phase >> kStepShift);
        }
        value += (p.stepValues[step & kStepMask] - value) * lag;
        if (std::fabs(value) <= kFlushLevel) value = 0.0f;
        out->values[j] = value;
        phase += increment;
    }
    // The n control steps span n x kControlStepFrames frames. The phase advanced for frames past
    // `frames` is taken back, in 64 bits so that overshoot x increment cannot overflow, and the
    // next call starts where this one ended.
    const uint64_t overshoot = static_cast<uint64_t>(n) * kControlStepFrames - static_cast<uint64_t>(frames);
    phase -= static_cast<uint32_t>(overshoot * increment / kControlStepFrames);
}

void registerSequencerParameters(SequencerParams* p, int32_t index, const char* instanceText,
                                 ParameterRegistry* registry, SynthEngine* engine) {
    ParameterRegistry& r = *registry;
    const bool global = index >= kGlobalIndexBase;
    // The default steps are one sine cycle: step 4 is 1 and step 12 is -1.
    for (int32_t i = 0; i < kSequencerSteps; ++i)
        p->stepValues[i] = static_cast<float>(std::sin(kTwoPi * i / kSequencerSteps));
    p->LB = 0.0f;
    p->LE = 16.0f;
    p->keyStepCounter = 0;
    p->TT = 0.0f;
    p->RV = 1.0f;
    p->KS = p->RAT = p->P = p->LAG = 0.0f;

    auto text = [&](const char* pattern) { return formatInstanceText(pattern, index, instanceText); };
    const char* const kStepNames = "0|1|2|3|4|5|6|7|8|9|A|B|C|D|E|F";

    // A TT change sets engine->layoutDirty, since TT also selects one of the two pages below.
    r.add(12, 12, text("SQ%dTT|Sequencer %d Time or Tempo|Sequencer %s Time or Tempo"), "", &p->TT, Stepped, 0.5f,
          0.5f, &engine->layoutDirty);
    {
        // The first page holds the period column and the second the rate column.
        PageSwitchGroup pages(r, "rythmOrTime", &p->TT);
        {
            ColumnGroup time(r);
            r.nameLastEntry(text("SQ%dtimeTab"));
            r.add(17, 17, text("SQ%dP|Sequencer %d Period|Sequencer %s Period"), "", &p->P, Exponential, 0.2f, 4.0f,
                  nullptr);
        }
        ColumnGroup tempo(r);
        r.nameLastEntry(text("SQ%dtempoTab"));
        // RAT spans 0..14 (centre 7, half range 7), one value per short rate label.
        r.add(48, 8, text("AQ%dRAT|Sequencer %d Rate|Sequencer %s Rate"), "", &p->RAT, Stepped, 7.0f, 7.0f, nullptr)
            .setItems(kTempoRateItemsShort);
    }
    r.add(11, 24, text("SQ%dLAG|Sequencer %d Lag|Sequencer %s Lag"), "", &p->LAG, Linear, 1.0f, 1.0f, nullptr);
    r.add(11, 11, text("SQ%dKS|Sequencer %d Key Step|Sequencer %s Key Step"), "", &p->KS, Stepped, 0.5f, 0.5f,
          nullptr);
    // Only global sequencers get an RV record.
    if (global)
        r.add(11, 11, text("SQ%dRV|Sequencer %d Reset Value|Sequencer %s Reset Value"), "", &p->RV, Stepped, 0.5f,
              0.5f, nullptr);
    {
        ColumnGroup column(r);
        RowGroup loop(r);
        // LB and LE span 0..15 and are labelled with hex digits.
        r.add(11, 8, text("SQ%dLB|Sequencer %d Loop Begin|Sequencer %s Loop Begin"), "", &p->LB, Stepped, 7.5f, 7.5f,
              nullptr)
            .setItems(kStepNames);
        r.add(11, 8, text("SQ%dLE|Sequencer %d Loop End|Sequencer %s Loop End"), "", &p->LE, Stepped, 7.5f, 7.5f,
              nullptr)
            .setItems(kStepNames);
    }
    r.addLayoutEntry(Element, "", 4, 8, nullptr, "");
    // One record per step, with X replaced by the step's hex digit: step 10 gives "SQ%dA|Sequencer
    // %d Step A|Sequencer %s Step A", range -1..1.
    for (int32_t i = 0; i < kSequencerSteps; ++i) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string pattern = "SQ%dX|Sequencer %d Step X|Sequencer %s Step X";
        for (char& c : pattern)
            if (c == 'X') c = kHex[i];
        r.add(9, 32, text(pattern.c_str()), "", &p->stepValues[i], Linear, 0.0f, 1.0f, nullptr);
    }
}
