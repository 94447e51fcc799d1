/*
 * Runs the stereo delay on the mix. processDelay rounds the mode, marks the rings as written and
 * dispatches to one of five kernels, each an instance of runDelay. That template first derives the
 * wet target, both delay lengths in frames and the filter coefficients through setupDelay, then
 * walks the block in runs that stop at the ring end. Both rings share one write index, and the
 * modes differ only in what enters each ring and which read reaches which output. Filter memories,
 * write index and the glided wet level persist in DelayEffect between calls, and init or
 * restartFrom must bind engine and params first.
 */
#include "fx/delay.h"

#include <algorithm>
#include <cstring>

#include "engine/synth_engine.h"
#include "fx/effect_common.h"
#include "mod/tempo_rate.h"
#include "params/parameter_registry.h"

namespace {

// Moving from 0 toward 1, the level reaches about 0.63 after 100 frames (1 - 0.99^100), so a level
// change ramps instead of stepping.
constexpr float kMixGlide = 0.01f;            // share of the way to the wet target per frame
constexpr float kLowPassRangeHz = 22000.0f;   // DlyLP 1 is this corner
constexpr float kHighPassRangeHz = 3000.0f;   // DlyHP 1 is this corner
// Example: at 120 BPM a whole note lasts 240 / 120 = 2 s.
constexpr float kWholeNoteBeats = 240.0f;     // 240 / tempo = seconds of a whole note
constexpr int32_t kLastSyncRate = 14;         // "1/1"
constexpr int32_t kLastMode = DelaySS;
// The feedback knob is the loop gain (the read filters pass up to 1); at its end stop it stays just below
// 1. At 1 the loop keeps nearly all of its energy: a note whose period fits the delay builds up in the
// rings by thousands over a few seconds, and whatever the rings hold rings on for minutes, there to be
// heard again when the delay is switched on. Below 0.99 the knob is the loop gain itself.
constexpr float kMaxLoopGain = 0.99f;

// Computed once per block by setupDelay and held constant through the kernel.
struct DelaySetup {
    float target;  // wet level the glide moves toward
    int32_t frameLeft;
    int32_t frameRight;
    float lowPass;
    float highPass;
};

DelaySetup setupDelay(const DelayEffect* unit) {
    const DelayParams* p = unit->params;
    const SynthEngine* engine = unit->engine;
    const float fs = engine->sampleRate;
    DelaySetup setup;
    // With ducking on, the target is the Key Down level while the engine counts any held key,
    // otherwise the Key Up level.
    if (p->keyDucking > kSwitchOn)
        setup.target = engine->heldKeyCount != 0 ? p->mixKeyDown : p->mixKeyUp;
    else
        setup.target = p->mix;
    // Synced times are the whole-note length times tempoRateLength of the rate index, which
    // listIndex limits to 0..14.
    if (p->timeOrTempo > kSwitchOn) {
        const float wholeNote = kWholeNoteBeats / engine->tempo;
        const auto rate = [](float value) {
            return static_cast<float>(tempoRateLength(static_cast<uint32_t>(listIndex(value, 0, kLastSyncRate))));
        };
        setup.frameLeft = delayTimeFrames(wholeNote * rate(p->syncRateLeft), fs);
        setup.frameRight = delayTimeFrames(wholeNote * rate(p->syncRateRight), fs);
    } else {
        setup.frameLeft = delayTimeFrames(p->timeLeft, fs);
        setup.frameRight = delayTimeFrames(p->timeRight, fs);
    }
    // The knobs scale the corners: the default 0.7 gives a 15400 Hz low-pass and 0.2 a 600 Hz
    // high-pass.
    setup.lowPass = onePoleCoefficient(p->lowPass * kLowPassRangeHz, fs);
    setup.highPass = onePoleCoefficient(p->highPass * kHighPassRangeHz, fs);
    return setup;
}

// One kernel for all five modes; the mode is a compile-time constant so each loop stays branch-free.
template <int32_t Mode>
void runDelay(DelayEffect* unit, float* buffer, int32_t frames) {
    const DelaySetup setup = setupDelay(unit);
    const DelayParams* p = unit->params;
    float* ringLeft = unit->ringLeft;
    float* ringRight = unit->ringRight;
    float lpLeft = unit->lpLeft, lpRight = unit->lpRight;
    float hpLeft = unit->hpLeft, hpRight = unit->hpRight;
    // A non-finite stored level jumps straight to the target instead of gliding.
    float m = isFiniteSample(unit->currentMix) ? unit->currentMix : setup.target;
    const float t = setup.target;
    const float cLP = setup.lowPass;
    const float cHP = setup.highPass;

    int32_t done = 0;
    while (done < frames) {
        // A run ends before any of the three positions wraps, so the inner loop needs no masking.
        int32_t w = unit->writeIndex;
        // Delay lengths are 1..65535 frames, so a read slot never equals the slot written in the
        // same frame, and it holds the sample written that many frames earlier.
        int32_t rL = (w - setup.frameLeft) & kDelayRingMask;
        int32_t rR = (w - setup.frameRight) & kDelayRingMask;
        // Example: w = 65530, rL = 65000, rR = 3 gives a run of at most 6 frames, after which the
        // next pass starts at 0. Because the largest index is at most 65535, each run is at least
        // one frame and the loop ends.
        const int32_t run = std::min(frames - done, kDelayRingSize - std::max({w, rL, rR}));
        // Stored before the inner loop advances its local copy of w.
        unit->writeIndex = (w + run) & kDelayRingMask;
        lpLeft = flushState(lpLeft);
        lpRight = flushState(lpRight);
        hpLeft = flushState(hpLeft);
        hpRight = flushState(hpRight);

        float* frame = buffer + 2 * done;
        for (int32_t i = 0; i < run; ++i, ++w, ++rL, ++rR, frame += 2) {
            const float inL = frame[0];
            const float inR = frame[1];
            const float aL = ringLeft[rL];
            const float aR = ringRight[rR];
            // Negative knob values give no feedback; the value is read each frame.
            const float fb = std::clamp(p->feedback, 0.0f, kMaxLoopGain);
            float wetL, wetR;
            // The input enters the left ring, its read is filtered, heard on the left and written
            // to the right ring. That read is heard on the right frameRight frames later and fed
            // back unfiltered into the left ring.
            if constexpr (Mode == DelayLX) {
                lpLeft += (aL - lpLeft) * cLP;
                hpLeft += (lpLeft - hpLeft) * cHP;
                const float fL = lpLeft - hpLeft;
                ringLeft[w] = finiteOrZero((inL + inR) * 0.5f - fb * aR);
                ringRight[w] = finiteOrZero(fL);
                wetL = fL;
                wetR = aR;
            } else if constexpr (Mode == DelayRX) {
                lpRight += (aR - lpRight) * cLP;
                hpRight += (lpRight - hpRight) * cHP;
                const float fR = lpRight - hpRight;
                ringLeft[w] = finiteOrZero(fR);
                ringRight[w] = finiteOrZero((inL + inR) * 0.5f - fb * aL);
                wetL = aL;
                wetR = fR;
            } else {
                lpLeft += (aL - lpLeft) * cLP;
                hpLeft += (lpLeft - hpLeft) * cHP;
                lpRight += (aR - lpRight) * cLP;
                hpRight += (lpRight - hpRight) * cHP;
                const float fL = lpLeft - hpLeft;
                const float fR = lpRight - hpRight;
                // Each input enters the opposite ring and each filtered read feeds the other ring,
                // so the right input is first heard on the left and the echoes alternate sides.
                if constexpr (Mode == DelaySX) {
                    ringLeft[w] = finiteOrZero(inR - fb * fR);
                    ringRight[w] = finiteOrZero(inL - fb * fL);
                } else {
                    ringLeft[w] = finiteOrZero(inL - fb * fL);
                    ringRight[w] = finiteOrZero(inR - fb * fR);
                }
                // Same rings as S, with the filtered reads sent to the opposite outputs.
                if constexpr (Mode == DelaySS) {
                    wetL = fR;
                    wetR = fL;
                } else {
                    wetL = fL;
                    wetR = fR;
                }
            }
            m += (t - m) * kMixGlide;
            // The dry signal stays at full level and the wet signal is added on top. Because
            // feedback is subtracted, each recirculation inverts the echo.
            frame[0] = inL + wetL * m;
            frame[1] = inR + wetR * m;
        }
        done += run;
    }
    // Stored back so the next block continues the filters and the glide.
    unit->lpLeft = lpLeft;
    unit->lpRight = lpRight;
    unit->hpLeft = hpLeft;
    unit->hpRight = hpRight;
    unit->currentMix = m;
}

}  // namespace

int32_t delayTimeFrames(float seconds, float sampleRate) {
    const float frames = seconds * sampleRate;
    // The negated comparison maps 0, negative and NaN to 1. Example: 0.25 s at 48000 Hz gives
    // 12000 frames.
    if (!(frames >= 1.0f)) return 1;
    // Limited in floating point so huge or infinite values never reach the integer conversion.
    if (frames >= static_cast<float>(kDelayMaxFrames)) return kDelayMaxFrames;
    return static_cast<int32_t>(frames);
}

void DelayEffect::init(SynthEngine* owner, DelayParams* block, bool ringsAreZero) {
    engine = owner;
    params = block;
    // The wet level starts at the Key Up setting.
    currentMix = block->mixKeyUp;
    if (ringsAreZero) ringsWritten = 0;
    clearRings();
    writeIndex = 0;
    lpLeft = lpRight = hpLeft = hpRight = 0.0f;
}

void DelayEffect::restartFrom(const DelayEffect& from) {
    // Only this unit's own rings are emptied; position and wet level continue from `from`.
    clearRings();
    lpLeft = lpRight = hpLeft = hpRight = 0.0f;
    writeIndex = from.writeIndex;
    currentMix = from.currentMix;
    engine = from.engine;
    params = from.params;
}

void DelayEffect::clearRings() {
    // The flag is dropped afterwards, so another clear writes nothing until processDelay sets it
    // again.
    if (ringsWritten) {
        std::memset(ringLeft, 0, sizeof(ringLeft));
        std::memset(ringRight, 0, sizeof(ringRight));
    }
    ringsWritten = 0;
}

void delaySX(DelayEffect* unit, float* buffer, int32_t frames) { runDelay<DelaySX>(unit, buffer, frames); }
void delayLX(DelayEffect* unit, float* buffer, int32_t frames) { runDelay<DelayLX>(unit, buffer, frames); }
void delayRX(DelayEffect* unit, float* buffer, int32_t frames) { runDelay<DelayRX>(unit, buffer, frames); }
void delayS(DelayEffect* unit, float* buffer, int32_t frames) { runDelay<DelayS>(unit, buffer, frames); }
void delaySS(DelayEffect* unit, float* buffer, int32_t frames) { runDelay<DelaySS>(unit, buffer, frames); }

void processDelay(DelayEffect* unit, float* buffer, int32_t frames) {
    const DelayParams* p = unit->params;
    if (p->on < kSwitchOn) return;
    // Rounds to nearest: 3.4 selects S and 3.6 selects SS; NaN or values outside 0..4 return
    // without processing or marking the rings.
    const float mode = std::floor(p->mode + 0.5f);
    if (!(mode >= 0.0f && mode <= static_cast<float>(kLastMode))) return;
    // Set before the kernel writes, so a later init or clearRings zeros the rings.
    unit->ringsWritten = 1;
    switch (static_cast<int32_t>(mode)) {
        case DelaySX: delaySX(unit, buffer, frames); break;
        case DelayLX: delayLX(unit, buffer, frames); break;
        case DelayRX: delayRX(unit, buffer, frames); break;
        case DelayS: delayS(unit, buffer, frames); break;
        case DelaySS: delaySS(unit, buffer, frames); break;
        default: break;
    }
}

void registerDelayParameters(DelayParams* p, ParameterRegistry* registry, SynthEngine* engine) {
    // Item order matches DelayMode values 0..4.
    static const char* const kModeItems = "SX|LX|RX|S|SS";
    constexpr int32_t kSpacer = 3;

    // keyDucking, timeOrTempo, both sync rates and mix are assigned further down among the
    // records; those later assignments are the defaults that remain.
    p->on = 0.0f;
    p->mode = DelaySX;
    p->timeLeft = 0.25f;
    p->timeRight = 0.501f;
    p->feedback = 0.3f;
    p->lowPass = 0.7f;
    p->highPass = 0.2f;
    p->mixKeyDown = 0.25f;
    p->mixKeyUp = 0.5f;

    ParameterRegistry& r = *registry;
    // Adds an empty Element layout entry of the given size.
    const auto spacer = [&r](int32_t size) { r.addLayoutEntry(Element, "", size, size, nullptr, ""); };
    {
        ColumnGroup column(r);
        spacer(kSpacer);
        r.add(12, 12, "DlyOn|Delay On", "on", &p->on, Stepped, 0.5f, 0.5f, nullptr);
    }
    {
        ColumnGroup column(r);
        spacer(kSpacer);
        ParameterRecord& mode = r.add(17, 8, "DlyM|Delay Mode", "mode", &p->mode, Stepped, 2.0f, 2.0f, nullptr);
        mode.setItems(kModeItems);
        mode.choiceFlag = 1;
    }
    spacer(kSpacer);
    {
        ColumnGroup outer(r);
        RowGroup row(r);
        {
            ColumnGroup column(r);
            p->keyDucking = 1.0f;
            // Its change flag is the engine's layoutDirty, whereas DlyMKDk's is p->changed.
            r.add(12, 12, "DlyTT|Delay Time or Tempo", "", &p->timeOrTempo, Stepped, 0.5f, 0.5f,
                  &engine->layoutDirty);
        }
        // Left at 1, so times come from the tempo by default.
        p->timeOrTempo = 1.0f;
        // Switches between the pages declared next, the time page first and the tempo page second,
        // keyed on timeOrTempo.
        PageSwitchGroup pages(r, "rythmOrTime", &p->timeOrTempo);
        {
            RowGroup timePage(r);
            r.nameLastEntry("DlyTimeTab");
            {
                ColumnGroup column(r);
                r.add(9, 24, "DlyTL|Delay Time Left", "s", &p->timeLeft, Linear, 0.5f, 0.5f, nullptr);
            }
            {
                ColumnGroup column(r);
                r.add(9, 24, "DlyTR|Delay Time Right", "s", &p->timeRight, Linear, 0.5f, 0.5f, nullptr);
            }
        }
        // Default indices into kTempoRateItemsShort.
        p->syncRateLeft = 7.0f;
        p->syncRateRight = 8.0f;
        {
            ColumnGroup tempoPage(r);
            r.nameLastEntry("DlyTempoTab");
            ParameterRecord& left =
                r.add(40, 8, "DlySRL|Delay Synced Rate Left", "", &p->syncRateLeft, Stepped, 7.0f, 7.0f, nullptr);
            left.setItems(kTempoRateItemsShort);
            left.choiceFlag = 1;
            spacer(1);
            ParameterRecord& right = r.add(40, 8, "DlySRR|Delay Synced Rate Right", "", &p->syncRateRight, Stepped,
                                           7.0f, 7.0f, nullptr);
            right.setItems(kTempoRateItemsShort);
            right.choiceFlag = 1;
        }
    }
    spacer(kSpacer);
    {
        ColumnGroup outer(r);
        RowGroup row(r);
        {
            ColumnGroup column(r);
            r.add(17, 17, "DlyFB|Delay Feedback", "fb", &p->feedback, Linear, 0.5f, 0.5f, nullptr);
        }
        {
            ColumnGroup column(r);
            r.add(17, 17, "DlyLP|Delay LP", "lopass", &p->lowPass, Linear, 0.5f, 0.5f, nullptr);
        }
        {
            ColumnGroup column(r);
            r.add(17, 17, "DlyHP|Delay HP", "highpass", &p->highPass, Linear, 0.5f, 0.5f, nullptr);
        }
    }
    spacer(kSpacer);
    {
        ColumnGroup outer(r);
        RowGroup row(r);
        {
            ColumnGroup column(r);
            p->keyDucking = 1.0f;
            r.add(12, 12, "DlyMKDk|Delay Mix Key Ducking", "", &p->keyDucking, Stepped, 0.5f, 0.5f, &p->changed);
        }
        // Switches between the no-ducking page and the ducking page, keyed on keyDucking.
        PageSwitchGroup pages(r, "Delay", &p->keyDucking);
        {
            ColumnGroup noDuckPage(r);
            r.nameLastEntry("DlyNoDuckTab");
            p->mix = 1.0f;
            r.add(11, 24, "DlyMx|Delay Mix", "mix", &p->mix, Linear, 1.0f, 1.0f, nullptr);
        }
        {
            RowGroup duckPage(r);
            r.nameLastEntry("DlyDuckTab");
            {
                ColumnGroup column(r);
                r.add(11, 24, "DlyMKD|Delay Mix Key Down", "mix", &p->mixKeyDown, Linear, 1.0f, 1.0f, nullptr);
            }
            {
                ColumnGroup column(r);
                r.add(11, 24, "DlyMKU|Delay Mix Key Up", "mix", &p->mixKeyUp, Linear, 1.0f, 1.0f, nullptr);
            }
        }
    }
}
