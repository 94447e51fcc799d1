/*
 * Low-frequency oscillators, per voice or global, giving one value per 32-frame control step.
 * trigger must run before render: it stores the settings and engine, sets the 32-bit phase word (a
 * fixed phase, a random one, or one taken from the song position), the hold length, and the attack
 * and release coefficients. Each chunk, render derives the phase increment from the period and
 * reads the waveform table in LfoParams. fillLfoTable refills that table whenever the form
 * changes. render also scales the output by an amplitude that holds, rises toward 1 and, after
 * release, moves toward the release target. registerLfoParameters sets the defaults and declares
 * the records and layout; global LFOs stop before the hold and fade settings.
 */
#include "mod/lfo.h"

#include <cmath>
#include <string>

#include "engine/instance_text.h"
#include "engine/list_value.h"
#include "engine/synth_engine.h"
#include "mod/tempo_rate.h"
#include "params/parameter_registry.h"

namespace {

// One full cycle is the whole range of the 32-bit phase word, so wraparound of the unsigned
// addition is the cycle's end.
constexpr double kPhaseCycle = 4294967296.0;  // 2^32
constexpr double kTwoPi = 6.283185307179586;
constexpr double kControlStepsPerFrame = 0.03125;
// Four beats of 60 seconds each: at tempo 120 a length of one whole note lasts 240 / 120 = 2
// seconds.
constexpr double kSecondsPerWholeNoteAtOneBpm = 240.0;
constexpr int32_t kGlobalIndexBase = 100;
constexpr float kFastestAttackCoef = 0.077f;
constexpr float kDefaultPeriod = 0.1666666f;
constexpr float kDefaultVoiceAttack = 0.125f;
constexpr float kDefaultRelease = 1.5f;
constexpr float kRandomScale = 6.103702e-05f;  // 2 / 32767
// The top 12 bits of the phase index the waveform table.
constexpr int32_t kPhaseToIndexShift = 20;
// The top 23 bits, scaled by 2^-23, give the position within the cycle as a fraction from 0 to 1
// for the smooth random form.
constexpr int32_t kPhaseFractionShift = 9;
constexpr float kPhaseFractionScale = 1.0f / 8388608.0f;  // 2^-23
constexpr int32_t kSpacerSize = 3;

double periodSeconds(const LfoParams& p, const SynthEngine& engine) {
    // In tempo mode the rate list's length is converted to seconds at the engine's tempo;
    // otherwise PRD is already in seconds.
    if (p.TT > 0.5f)
        return kSecondsPerWholeNoteAtOneBpm / static_cast<double>(engine.tempo) *
               tempoRateLength(static_cast<uint32_t>(listIndex(p.RAT, 0, kTempoRateCount - 1)));
    return p.PRD;
}

float uniformRandom(SynthEngine& engine) { return static_cast<float>(engine.rng.next()) / kEngineRandomMax; }

}  // namespace

uint32_t phaseWord(double value) {
    constexpr double kLimit = 4611686018427387904.0;  // 2^62: well inside a 64-bit integer
    // NaN or infinite values give phase 0, and large values are clamped before the conversion. The
    // signed-to-unsigned casts then keep the low 32 bits, so negative values wrap: -1 becomes
    // 0xFFFFFFFF.
    if (!std::isfinite(value)) return 0;
    if (value > kLimit) value = kLimit;
    if (value < -kLimit) value = -kLimit;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

// 0xFFFFFFFF marks a phase not yet set, which a global free-running LFO tests on its first
// trigger.
Lfo::Lfo() : phase(0xFFFFFFFFu) {}

void Lfo::trigger(LfoParams* p, SynthEngine* e) {
    params = p;
    engine = e;
    // Control steps per second: 48000 Hz gives 1500.
    const double srStep = static_cast<double>(e->sampleRate) * kControlStepsPerFrame;
    const double length = tempoRateLength(static_cast<uint32_t>(listIndex(p->RAT, 0, kTempoRateCount - 1)));

    double start;
    // With tempo and host sync the start follows the song: x is the position in whole notes, taken
    // modulo the rate's length as a fraction of the cycle. For example, 6 quarters with a length
    // of 1 give 0.5, and PH 0.25 then starts at 0.75; trunc keeps only the fraction.
    if (p->TT > 0.5f && p->HS > 0.5f) {
        double x = static_cast<double>(e->songPosition) * 0.25;  // whole notes
        x = std::fmod(x, length) / length;
        if (p->PHF > 0.5f) x += uniformRandom(*e);
        start = x + p->PH;
        start -= std::trunc(start);
    } else {
        start = p->PHF > 0.5f ? uniformRandom(*e) : p->PH;
    }
    // A global LFO with free phase keeps running across triggers and takes its phase from PH only
    // the first time.
    if (p->isGlobal && p->PHF > 0.5f) {
        if (phase == 0xFFFFFFFFu) phase = phaseWord(static_cast<double>(p->PH) * kPhaseCycle);
    } else {
        phase = phaseWord(start * kPhaseCycle);
    }

    // The random forms start at a random table cell; only 15 bits are kept, and the index is
    // masked to the table length when read.
    randomIndex = static_cast<uint32_t>(e->rng.next()) & 0x7FFFu;
    fadeStage = 0;
    amp = 0.0f;
    stepCount = 0;
    const double hold = static_cast<double>(p->HT) * srStep;
    // Zero, negative or NaN hold times give no hold; longer ones are capped at 1e9 steps.
    holdSteps = hold > 0.0 ? static_cast<int32_t>(hold < 1e9 ? hold : 1e9) : 0;
    // This coefficient halves the distance to 1 every AT × srStep steps: AT 0.125 at 48000 Hz is
    // 187.5 steps, giving about 0.0037. AT 0 divides to infinity, pow gives 0, and the coefficient
    // is 1.
    const float attack = 1.0f - static_cast<float>(std::pow(0.5, 1.0 / (static_cast<double>(p->AT) * srStep)));
    attackCoef = attack <= kFastestAttackCoef ? attack : 1.0f;
    // Release uses the same half-life formula with no cap, so RT 0 jumps straight to the target.
    releaseCoef = 1.0f - static_cast<float>(std::pow(0.5, 1.0 / (static_cast<double>(p->RT) * srStep)));
}

void Lfo::release() { fadeStage = 2; }

void fillLfoTable(LfoParams* p, int32_t form, SynthEngine* engine) {
    float* t = p->table;
    const int32_t n = kLfoTableLength;
    // The centre of cell i, strictly between 0 and 1.
    auto x = [](int32_t i) { return (static_cast<float>(i) + 0.5f) / static_cast<float>(n); };
    // Splits the table into count runs whose ends are rounded down from (j + 1) × n / count, so
    // every cell is filled even when count does not divide n.
    auto steps = [t](int32_t count, auto level) {
        int32_t i = 0;
        for (int32_t j = 0; j < count; ++j) {
            const int32_t end = static_cast<int32_t>((static_cast<int64_t>(j) + 1) * n / count);
            for (; i < end; ++i) t[i] = level(j, count);
        }
    };
    switch (form) {
        case 0:
            for (int32_t i = 0; i < n; ++i) t[i] = static_cast<float>(std::sin(kTwoPi * i / n));
            break;
        case 1:
            for (int32_t i = 0; i < n; ++i)
                t[i] = 1.0f - 4.0f * std::fabs(0.5f - (static_cast<float>((i + 1024) % n) + 0.5f) / n);
            break;
        case 2:
            for (int32_t i = 0; i < n; ++i) t[i] = i < n / 2 ? 1.0f : -1.0f;
            break;
        case 3:
            for (int32_t i = 0; i < n; ++i) t[i] = 1.0f - 2.0f * x(i);
            break;
        case 4:
        case 5:
            // Random values are scaled by 2 / 32767 and shifted down by 1.
            for (int32_t i = 0; i < n; ++i) t[i] = static_cast<float>(engine->rng.next()) * kRandomScale - 1.0f;
            break;
        case 6:
            for (int32_t i = 0; i < n; ++i) t[i] = x(i);
            break;
        case 7:
            // A curved fall from 1 at x = 0 to 0 at x = 1, steepest at the start; form 8 mirrors
            // it.
            for (int32_t i = 0; i < n; ++i) t[i] = 1.0f - 1.2f * x(i) / (x(i) + 0.2f);
            break;
        case 8:
            for (int32_t i = 0; i < n; ++i) {
                const float u = 1.0f - x(i);
                t[i] = 1.0f - 1.2f * u / (u + 0.2f);
            }
            break;
        case 9:
        case 10:
        case 11:
        case 12:
        case 13: {
            static constexpr int32_t kLevels[] = {3, 4, 6, 8, 16};
            steps(kLevels[form - 9], [](int32_t j, int32_t count) {
                // Evenly spaced levels from -1 to 1: three levels give -1, 0, 1.
                return static_cast<float>(j) / static_cast<float>(count - 1) * 2.0f - 1.0f;
            });
            break;
        }
        case 14:
        case 15:
        case 16:
        case 17: {
            static constexpr int32_t kSteps[] = {4, 8, 12, 16};
            steps(kSteps[form - 14], [](int32_t j, int32_t count) {
                // The levels rise from -1 in the first half and fall in the second: four steps
                // give -1, -0.5, 0, -0.5.
                const float f = static_cast<float>(j) / static_cast<float>(count) * 2.0f;
                return j < count / 2 ? f - 1.0f : 1.0f - f;
            });
            break;
        }
        default:
            break;
    }
}

void Lfo::render(ModBuffer* out, const ModBuffer* speed, int32_t frames) {
    LfoParams& p = *params;
    const int32_t n = controlSteps(frames);
    const double period = periodSeconds(p, *engine);
    // The increment is one cycle divided by the steps per period: a 2-second period at 48000 Hz is
    // 3000 steps, about 1431655 per step.
    increment = phaseWord(kPhaseCycle / (period * static_cast<double>(engine->sampleRate) * kControlStepsPerFrame));

    const int32_t form = listIndex(p.F, 0, kLfoFormCount - 1);
    // The table lives in the shared LfoParams, so it is refilled only when the form changes.
    // tableForm starts at -1, which forces the first fill; the random forms draw new values on
    // each refill.
    if (form != p.tableForm) {
        p.tableForm = form;
        fillLfoTable(&p, form, engine);
    }
    const bool randomForm = form == 4 || form == 5;

    int32_t written = 0;
    // Each pass handles one run of steps in a single fade stage. The hold stage keeps coefficient
    // 0, so the amplitude stays at its triggered 0.
    while (written < n) {
        // The fade stage of the next run of steps.
        int32_t run = n - written;
        float target = 0.0f;
        float coef = 0.0f;
        if (fadeStage == 0) {
            const int32_t left = holdSteps - stepCount;
            // When the hold ends within this chunk, the run is cut to the steps left; with none
            // left, the attack starts at once.
            if (left < run) {
                run = left > 0 ? left : 0;
                if (run == 0) {
                    fadeStage = 1;
                    continue;
                }
            }
        } else if (fadeStage == 1) {
            target = 1.0f;
            coef = attackCoef;
        } else {
            target = p.RO;
            coef = releaseCoef;
        }
        for (int32_t k = 0; k < run; ++k, ++written) {
            uint32_t advance = increment;
            if (speed != nullptr) {
                // The speed input scales the increment by 16^(v / 127): 127 is 16 times faster, 0
                // unchanged, and -127 one sixteenth.
                const double factor = std::pow(16.0, static_cast<double>(speed->values[written]) / 127.0);
                advance = phaseWord(static_cast<double>(increment) * factor);
            }
            const uint32_t old = phase;
            phase += advance;
            amp += coef * (target - amp);
            float value;
            if (randomForm) {
                // Wraparound of the phase ends a cycle and moves the random forms on to their next
                // table value.
                if (phase < old) ++randomIndex;
                const float a = p.table[randomIndex & (kLfoTableLength - 1)];
                if (form == 4) {
                    value = amp * a;
                } else {
                    const float b = p.table[(randomIndex + 1) & (kLfoTableLength - 1)];
                    const float f = static_cast<float>(phase >> kPhaseFractionShift) * kPhaseFractionScale;
                    // The smooth form blends toward the next random value along the smoothstep
                    // curve 3f² − 2f³, so each value starts and ends with zero slope.
                    value = amp * (a + (b - a) * f * f * (3.0f - 2.0f * f));
                }
            } else {
                value = amp * p.table[phase >> kPhaseToIndexShift];
            }
            out->values[written] = value;
        }
        stepCount += run;
        // A hold that ended inside this chunk passes to the attack for the remaining steps.
        if (fadeStage == 0 && written < n) fadeStage = 1;
    }
    // The n steps stand for n × kControlStepFrames frames. The frames beyond frames are taken back
    // from the phase in proportion to the increment: 4 steps for 100 frames take back 28/32 of an
    // increment.
    const uint64_t overshoot = static_cast<uint64_t>(n) * kControlStepFrames - static_cast<uint64_t>(frames);
    phase -= static_cast<uint32_t>(overshoot * increment / kControlStepFrames);
}

void registerLfoParameters(LfoParams* p, int32_t index, const char* instanceText, ParameterRegistry* registry,
                           SynthEngine* engine) {
    ParameterRegistry& r = *registry;
    // Indices from 100 on are global LFOs.
    const bool global = index >= kGlobalIndexBase;
    p->tableForm = -1;
    p->F = p->PH = p->PHF = p->PHT = 0.0f;
    p->TT = 0.0f;
    p->HS = 1.0f;
    p->RAT = 0.0f;
    p->PRD = kDefaultPeriod;
    p->HT = 0.0f;
    // Global LFOs have no attack record (the function returns before it), so their attack stays 0,
    // which is instant.
    p->AT = global ? 0.0f : kDefaultVoiceAttack;
    p->RT = kDefaultRelease;
    p->RO = 0.0f;
    p->isGlobal = global ? 1 : 0;

    auto text = [&](const char* pattern) { return formatInstanceText(pattern, index, instanceText); };

    RowGroup row(r);
    {
        ColumnGroup column(r);
        ParameterRecord& form = r.add(44, 8, text("LF%dF|Low Frequency Oscillator %d Form|Low Frequency Oscillator %s Form"),
                                      "form", &p->F, Stepped, 8.5f, 8.5f, nullptr);
        form.setItems(
            "Sine|Triangle|Square|Saw|Random Step|Random Smooth|Ramp|Attack|Attack Inv.|Step 3|Step 4|Step 6|Step 8|"
            "Step 16|StepUD 4|StepUD 8|StepUD 12|StepUD 16");
        form.setItemAliases("Sine BiP|Triangle BiP|Square BiP|SawXXX|RandXXX|Random BiP|Ramp UnP|Attack UnP");
    }
    {
        ColumnGroup column(r);
        r.add(17, 17, text("LF%dPH|Low Frequency Oscillator %d Phase|Low Frequency Oscillator %s Phase"), "", &p->PH,
              Linear, 0.5f, 0.5f, nullptr);
        r.add(17, 17, text("LF%dPHF|Low Frequency Oscillator %d Phase Free|Low Frequency Oscillator %s Phase Free"), "",
              &p->PHF, Stepped, 0.5f, 0.5f, nullptr);
        if (global)
            r.add(17, 17,
                  text("LF%dPHT|Low Frequency Oscillator %d Phase Trig|Low Frequency Oscillator %s Phase Trig"), "",
                  &p->PHT, Stepped, 0.5f, 0.5f, nullptr);
    }
    // The time-or-tempo switch also passes the engine's layoutDirty flag, since it selects which
    // page below is shown.
    r.add(12, 12, text("LF%dTT|Low Frequency Oscillator %d Time or Tempo|Low Frequency Oscillator %s Time or Tempo"),
          "", &p->TT, Stepped, 0.5f, 0.5f, &engine->layoutDirty);
    {
        // The page switch follows TT: the first column is the period page, and the second holds
        // the tempo rate and host sync.
        PageSwitchGroup pages(r, "rythmOrTime", &p->TT);
        {
            ColumnGroup time(r);
            r.nameLastEntry(text("LF%dTimeTab"));
            r.add(17, 17, text("LF%dPRD|Low Frequency Oscillator %d Period|Low Frequency Oscillator %s Period"), "",
                  &p->PRD, Exponential, 0.5f, 6.0f, nullptr);
        }
        ColumnGroup tempo(r);
        r.nameLastEntry(text("LF%dTempoTab"));
        r.add(48, 8, text("LF%dRAT|Low Frequency Oscillator %d Rate|Low Frequency Oscillator %s Rate"), "", &p->RAT,
              Stepped, 9.5f, 9.5f, nullptr)
            .setItems(kTempoRateItems);
        RowGroup sync(r);
        r.addLayoutEntry(Element, "", kSpacerSize, kSpacerSize, nullptr, "");
        r.add(8, 8, text("LF%dHS|Low Frequency Oscillator %d Host Sync|Low Frequency Oscillator %s Host Sync"), "",
              &p->HS, Stepped, 0.5f, 0.5f, nullptr);
    }
    // Global LFOs end here, without hold, attack, release or release-target records, so those
    // settings keep the defaults set above.
    if (global) return;
    {
        ColumnGroup column(r);
        r.add(17, 17, text("LF%dHT|Low Frequency Oscillator %d Hold Time|Low Frequency Oscillator %s Hold Time"), "s",
              &p->HT, Linear, 2.0f, 2.0f, nullptr);
    }
    {
        ColumnGroup column(r);
        r.add(17, 17,
              text("LF%dAT|Low Frequency Oscillator %d Attack Time|Low Frequency Oscillator %s Attack Time"), "s",
              &p->AT, Exponential, 0.1f, 4.0f, nullptr);
    }
    {
        ColumnGroup column(r);
        r.add(17, 17,
              text("LF%dRT|Low Frequency Oscillator %d Release Time|Low Frequency Oscillator %s Release Time"), "s",
              &p->RT, Exponential, 0.3f, 4.0f, nullptr);
    }
    ColumnGroup column(r);
    // The release target is where the amplitude settles after release; it defaults to 0.
    r.add(8, 17,
          text("LF%dRO|Low Frequency Oscillator %d Release Target|Low Frequency Oscillator %s Release Target"), "",
          &p->RO, Linear, 2.0f, 3.0f, nullptr);
}
