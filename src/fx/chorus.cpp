/*
 * Runs the chorus on the mix. Each frame is band-limited by two one-pole stages and written, with
 * feedback, into a 65536-frame stereo ring. It is then read back at a delay that a sine LFO sweeps
 * between the two delay settings, with the right read offset in phase by the width setting.
 * processChorus holds its filter memories, last reads, phase and write counter in locals for the
 * block and stores them back at the end, so consecutive calls continue one another. init or
 * restartFrom must bind the engine and parameter block before the first call, and ringWritten
 * tells clearRing whether there is anything to zero.
 */
#include "fx/chorus.h"

#include <algorithm>
#include <iterator>

#include "engine/synth_engine.h"
#include "fx/effect_common.h"
#include "params/parameter_registry.h"

namespace {

constexpr double kTwoPiDouble = 6.283185307179586;
constexpr float kPi = 3.14159265f;
constexpr float kDegreesPerHalfTurn = 180.0f;
constexpr float kMsToSeconds = 0.001f;
constexpr float kMaxDelayFrames = static_cast<float>(kChorusRingMask);
// The feedback loop's gain stays just below 1 at the knob's end stops, so the echoes always die away and the
// silence gate can close; below 0.99 the knob is the loop gain itself.
constexpr float kMaxLoopGain = 0.99f;

// One interpolated read `delay` frames behind position w (0 <= delay <= 65535).
template <bool Right>
float readRing(const ChorusFrame* ring, uint32_t w, float delay) {
    // The negated comparison also catches NaN, which would pass both tests and reach the integer
    // conversion.
    float clamped = delay;
    if (!(clamped >= 0.0f)) clamped = 0.0f;  // NaN included
    if (clamped > kMaxDelayFrames) clamped = kMaxDelayFrames;
    const uint32_t whole = static_cast<uint32_t>(clamped);
    const float fraction = clamped - static_cast<float>(whole);
    // Example: w = 5, delay 10.25 gives whole 10 and fraction 0.25; i = 5 - 10 wraps to 65531 and
    // older is 65530, so the result is 0.75 of ring[65531] plus 0.25 of ring[65530].
    const uint32_t i = (w - whole) & kChorusRingMask;
    const uint32_t older = (i - 1u) & kChorusRingMask;
    const float a = Right ? ring[i].right : ring[i].left;
    const float b = Right ? ring[older].right : ring[older].left;
    return a + fraction * (b - a);
}

}  // namespace

void ChorusEffect::init(SynthEngine* owner, ChorusParams* block, bool ringIsZero) {
    engine = owner;
    params = block;
    // When the caller vouches for zeroed storage, dropping the flag first lets clearRing skip the
    // 512 KiB fill.
    if (ringIsZero) ringWritten = 0;
    clearRing();
    phase = 0.0f;
    writeIndex = 0;
    lpLeft = lpRight = hpLeft = hpRight = lastLeft = lastRight = 0.0f;
}

void ChorusEffect::restartFrom(const ChorusEffect& from) {
    // Only this unit's own ring is emptied, so the LFO and write position carry on without a jump
    // while nothing from `from` is heard.
    clearRing();
    engine = from.engine;
    params = from.params;
    lpLeft = lpRight = hpLeft = hpRight = lastLeft = lastRight = 0.0f;
    phase = from.phase;
    writeIndex = from.writeIndex;
}

void ChorusEffect::clearRing() {
    // The flag is dropped afterwards, so a second clear costs nothing until processChorus sets it
    // again.
    if (ringWritten) std::fill(std::begin(ring), std::end(ring), ChorusFrame{});
    ringWritten = 0;
}

void processChorus(ChorusEffect* unit, float* buffer, int32_t frames) {
    const ChorusParams* p = unit->params;
    // Below kSwitchOn the buffer passes untouched and the ring flag is left as it was.
    if (p->on < kSwitchOn) return;
    // Set before any write, so a later init or clearRing knows the ring must be zeroed.
    unit->ringWritten = 1;
    const float fs = unit->engine->sampleRate;

    float lpLeft = flushState(unit->lpLeft), lpRight = flushState(unit->lpRight);
    float hpLeft = flushState(unit->hpLeft), hpRight = flushState(unit->hpRight);
    float lastLeft = flushState(unit->lastLeft), lastRight = flushState(unit->lastRight);
    // A non-finite stored phase restarts at 0 rather than keeping every sine value NaN.
    float phase = isFiniteSample(unit->phase) ? unit->phase : 0.0f;

    const float cLP = onePoleCoefficient(p->lowPassHz, fs);
    const float cHP = onePoleCoefficient(p->highPassHz, fs);
    // Example at 48000 Hz with the defaults 40 and 60 ms: d1 = 1920 frames and span = 2880 - 1920
    // = 960; if Delay 2 is shorter, span is negative and the sweep runs downward from d1.
    const float d1 = std::min(fs * p->delayMs * kMsToSeconds, kMaxDelayFrames);
    const float span = std::min(fs * p->delay2Ms * kMsToSeconds, kMaxDelayFrames) - d1;
    // Period 2 s at 48000 Hz gives about 6.54e-5 rad per frame, one LFO cycle per 96000 frames.
    const float inc = static_cast<float>(kTwoPiDouble / (static_cast<double>(p->period) * fs));
    const bool crossed = p->flip > kSwitchOn;

    ChorusFrame* ring = unit->ring;
    uint32_t counter = unit->writeIndex;
    for (int32_t n = 0; n < frames; ++n, ++counter) {
        float* frame = buffer + 2 * n;
        const float inL = frame[0];
        const float inR = frame[1];
        // The counter wraps at 2^32, a multiple of 65536, so w stays continuous across that wrap.
        const uint32_t w = counter & kChorusRingMask;

        double advanced = static_cast<double>(phase) + inc;
        // A single subtraction keeps the phase within 0..2π as long as inc is at most 2π.
        if (advanced > kTwoPiDouble) advanced -= kTwoPiDouble;
        phase = static_cast<float>(advanced);
        const float sL = std::sin(phase);
        // Width degrees become radians: the default 10 puts the right LFO about 0.1745 rad ahead.
        const float sR = std::sin(phase + p->wide * kPi / kDegreesPerHalfTurn);

        lpLeft += (inL - lpLeft) * cLP;
        hpLeft += (lpLeft - hpLeft) * cHP;
        lpRight += (inR - lpRight) * cLP;
        hpRight += (lpRight - hpRight) * cHP;

        const float fb = std::clamp(p->feedback, -kMaxLoopGain, kMaxLoopGain);
        // The slot is written before the reads, so a zero read distance returns this frame's
        // value.
        ring[w].left = finiteOrZero((hpLeft - lpLeft) + lastLeft * fb);
        ring[w].right = finiteOrZero((hpRight - lpRight) + lastRight * fb);

        // (0.5 + 0.5 sin) runs 0..1; with the example the read moves between 1920 and 2880 frames
        // back. The reads are kept as last* so they serve as the wet output and as the next
        // frame's feedback.
        lastLeft = readRing<false>(ring, w, d1 + (0.5f + 0.5f * sL) * span);
        lastRight = readRing<true>(ring, w, d1 + (0.5f + 0.5f * sR) * span);

        const float m = p->mix;
        const float wetL = crossed ? lastRight : lastLeft;
        const float wetR = crossed ? lastLeft : lastRight;
        // Mix 0 leaves the dry signal, 1 gives only the wet one, and 0.5 averages them.
        frame[0] = inL + (wetL - inL) * m;
        frame[1] = inR + (wetR - inR) * m;
    }
    // Stored back so the next block resumes at the same ring position, phase and filter state.
    unit->writeIndex = counter;
    unit->phase = phase;
    unit->lpLeft = lpLeft;
    unit->lpRight = lpRight;
    unit->hpLeft = hpLeft;
    unit->hpRight = hpRight;
    unit->lastLeft = lastLeft;
    unit->lastRight = lastRight;
}

void registerChorusParameters(ChorusParams* p, ParameterRegistry* registry) {
    p->on = 0.0f;
    p->flip = 0.0f;
    p->delayMs = 40.0f;
    p->delay2Ms = 60.0f;
    p->highPassHz = 10.0f;  // below ChFHP's range: its record keeps 15.625
    p->lowPassHz = 9000.0f;
    p->period = 2.0f;
    p->wide = 10.0f;
    p->feedback = 0.1f;
    p->mix = 0.5f;

    ParameterRegistry& r = *registry;
    RowGroup row(r);
    r.add(12, 12, "ChFOn|Chorus On", "", &p->on, Stepped, 0.5f, 0.5f, nullptr);
    r.add(12, 12, "ChFFlp|Chorus Flip", "", &p->flip, Stepped, 0.5f, 0.5f, nullptr);
    r.add(12, 12, "ChFDl|Chorus Delay (ms)", "", &p->delayMs, Exponential, 20.0f, 6.0f, nullptr);
    r.add(12, 12, "ChFD2|Chorus Delay 2(ms)", "", &p->delay2Ms, Exponential, 20.0f, 6.0f, nullptr);
    r.add(12, 12, "ChFLP|Chorus LowPass", "", &p->lowPassHz, Exponential, 500.0f, 5.0f, nullptr);
    r.add(12, 12, "ChFHP|Chorus HighPass", "", &p->highPassHz, Exponential, 500.0f, 5.0f, nullptr);
    r.add(12, 12, "ChFP|Chorus Period", "", &p->period, Exponential, 0.5f, 6.0f, nullptr);
    r.add(12, 12, "ChFW|Chorus Wide", "", &p->wide, Linear, 0.0f, 180.0f, nullptr);
    r.add(12, 12, "ChFFb|Chorus Feedback", "", &p->feedback, Linear, 0.0f, 1.0f, nullptr);
    r.add(12, 12, "ChFM|Chorus Mix", "", &p->mix, Linear, 0.5f, 0.5f, nullptr);
}
