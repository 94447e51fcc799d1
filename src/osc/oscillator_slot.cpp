/*
 * Sets up and tears down an oscillator slot and one voice's running state for it, and sends a
 * voice's render to the renderer of the slot's type. The slot constructor first allocates the FFT
 * plans, the wave bank and the analog step table, then sets each parameter to its default. Frames
 * are built in place on demand through setFrame, and the bits in framesMade record which ones
 * exist, so the destructor destroys only those. start reads key tracking and the super-voice count
 * from the slot and draws its random spreads from the generator it is given; renderWith checks On,
 * the key range and the type before it dispatches.
 */
#include "osc/oscillator_slot.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/synth_engine.h"
#include "osc/analog_step_table.h"
#include "osc/osc_common.h"
#include "osc/wave_bank.h"

namespace {
constexpr float kDetuneJitter = 0.03f;
constexpr float kSideJitter = 0.02f;
// The two lines start at 256 and 257, stored in the upper 16 bits.
constexpr uint32_t kStringInitialLength[2] = {256u << 16, 257u << 16};
// Half of the 32-bit phase cycle, so the first analog edge falls midway through a cycle.
constexpr uint32_t kFirstAnalogEdge = 0x80000000u;  // 2^31
constexpr float kDefaultFadeRate = 1.0f / 1024.0f;
}  // namespace

OscillatorSlot::OscillatorSlot() {
    // romplerSample is constructed by its own constructor; each frame when it is first shaped or asked for.
    allocateWavePlans(forwardPlan, inversePlan);
    acquireWaveBank();
    buildAnalogStepTable();
    On = 0.0f;
    Type = 0.0f;
    Kt = 0.0f;
    Lo = 0.0f;
    Hi = 127.0f;
    AmpKTL = 32.0f;
    AmpKTH = 88.0f;
    AmpKT = 0.0f;
    Form = 0.0f;
    float* shapes[] = {&ShpTb, &ShpTb1, &ShpTm, &ShpTm1, &ShpTw, &ShpTw1, &ShpAm, &ShpAm1,
                       &ShpAw, &ShpAw1, &ShpAb, &ShpAb1, &ShpAo, &ShpAo1, &ShAop, &ShAop1,
                       &ShpAh, &ShpAh1, &ShpAl, &ShpAl1, &ShpAc, &ShpAc1, &ShFfb, &ShFfb1};
    // Sets all 24 shape values to zero through the pointer list.
    for (float* shape : shapes) *shape = 0.0f;
    ShFcp1 = 0.0f;
    ShpMrp = 0.0f;
    Amp = 0.25f;
    Pan = 0.5f;
    Ocs = 0.0f;
    Semi = 0.0f;
    Det = 0.0f;
    Phase = 0.0f;
    Free = 0.0f;
    US = 4.0f;
    USS = 0.001f;
    HMCS = 182.0f;
    STG = 0.0f;
    N_S = 0.0f;
    A_T = 0.0f;
    A_M = 0.3f;
    S_Fs = 0.1f;
    S_Lp = 0.85f;
    S_Dmp = 0.0f;
    S_Ct = 0.01f;
    S_Pu = 0.3f;
    S_P = 0.1f;
    S_F = 0.5f;
    S_C = 2.0f;
    S_S = 2.8f;
    S_W = 0.8f;
    // Set so that the first rebuild shapes the frames.
    shapeChanged = 1;
    displayChanged = 1;
    typeChanged = 0;
}

OscillatorSlot::~OscillatorSlot() {
    releaseWaveBank();
    // The union never ran the frames' constructors, so only the frames marked as made are
    // destroyed. They are destroyed before the plans they use are freed.
    for (int32_t k = kWaveFrames - 1; k >= 0; --k)
        if (frameMade(k)) frames[k].~Wavetable();
    kiss_fftr_free(forwardPlan);
    kiss_fftr_free(inversePlan);
    romplerSample.release();
}

Wavetable& OscillatorSlot::frame(int32_t k) {
    // A frame nobody has shaped yet is built from a null source, which gives the falling ramp.
    if (!frameMade(k)) setFrame(k, nullptr, 0.0f, nullptr);
    return frames[k];
}

void OscillatorSlot::setFrame(int32_t k, const float* source, float boost, const WavePhasor* phases) {
    if (frameMade(k)) {
        frames[k].setWave(source, boost, phases);
        return;
    }
    // Builds the frame in place in the union's storage and then marks bit k; k must be 0..63 for
    // the 64-bit mask.
    new (&frames[k]) Wavetable(source, boost, phases, forwardPlan, inversePlan);
    framesMade |= uint64_t{1} << k;
}

void OscillatorSlot::refreshRomplerSample() {
    if (roundSmall(Type) == OscRompler) romplerSample.reloadIfChanged();
}

bool OscillatorSlot::isRompler() const { return On >= 0.5f && roundSmall(Type) == OscRompler; }

OscillatorVoice::OscillatorVoice() {
    note = 0;
    ampGain = 1.0f;
    renderState = 1;
    currentType = -1;
    fadePosition = 0.0f;
    fadeRate = kDefaultFadeRate;
    fromLevel = fromFrame = toLevel = toFrame = 0;
    for (int32_t i = 0; i < kMaxSuperVoices; ++i) {
        gainL[i] = gainR[i] = 0.0f;
        phase[i] = increment[i] = 0;
        unstable[i] = detune[i] = side[i] = 0.0f;
        // A NaN is never equal to any pitch, so the first render computes every pitch again.
        lastPitch[i] = std::nanf("");  // matches no pitch
        lastCycles[i] = 0.0f;
        lastIncrement[i] = 0;
    }
    pitchRate = 0.0f;  // no rate yet: the first render computes every pitch
    lastLimitPitch = std::nanf("");
    lastLimitHz = 0.0f;
    superCount = 1;
    heldL = heldR = 0.0f;
    for (int32_t i = 0; i < kAnalogMaxImpulses; ++i) {
        impulseTap[i] = nullptr;
        impulseTapsLeft[i] = 0;
        impulseHeight[i] = 0.0f;
    }
    impulseCount = 0;
    integrator = 0.0f;
    edgePhase = 0;
    nextEdge = kFirstAnalogEdge;
    analogGainL = analogGainR = 0.0f;
    nextEdgeUp = 1;
    // The string lines are not written here: the string model clears them at its first block (and every
    // pluck), before it reads them, so what they start as is never heard. Left alone, a voice's 64 KB of
    // lines take no memory until a string plays on it.
    writeIndex = 0;
    for (int32_t c = 0; c < 2; ++c) {
        stringLength[c] = kStringInitialLength[c];
        pickupOffset[c] = kStringInitialLength[c];
        spreadSign[c] = c == 0 ? 1.0f : -1.0f;
        lowpassState[c] = 0.0f;
    }
    stringGainL = stringGainR = 0.0f;
    slot = nullptr;
}

float OscillatorVoice::ampKeyTrackPosition() const {
    if (slot == nullptr) return 0.0f;
    const float key = static_cast<float>(note);
    if (slot->AmpKTL >= key) return 0.0f;
    if (key >= slot->AmpKTH) return 1.0f;
    return clampUnit((key - slot->AmpKTL) / (slot->AmpKTH - slot->AmpKTL));
}

void OscillatorVoice::start(OscillatorSlot* s, bool retrigger, int32_t key, float velocity, EngineRandom& rng) {
    if (slot != s) cachedLevel = -1;  // the remembered copy belongs to the slot
    slot = s;
    note = key;
    const float k = static_cast<float>(key);
    if (s->AmpKTL >= k) {
        ampGain = 1.0f;
    } else if (k >= s->AmpKTH) {
        ampGain = 1.0f + s->AmpKT;
    } else {
        float p = (k - s->AmpKTL) / (s->AmpKTH - s->AmpKTL);
        // Clamps p to 0..1 without branches. With AmpKTL 32, AmpKTH 88 and key 60, p is 28/56 =
        // 0.5, so ampGain is 1 + 0.5 × AmpKT.
        p = (std::fabs(p) + 1.0f - std::fabs(p - 1.0f)) * 0.5f;
        ampGain = 1.0f + s->AmpKT * p;
    }
    if (!retrigger) return;

    renderState = 0;
    integrator = 0.0f;
    // Rounds S_C to the nearest integer, so the default 2.0 gives two voices. A NaN fails the
    // check below and falls back to 1.
    int32_t count = static_cast<int32_t>(std::trunc(s->S_C + 0.5f));
    if (!(count >= 1)) count = 1;  // the record keeps S_C in 1..16; the arrays hold 16
    if (count > kMaxSuperVoices) count = kMaxSuperVoices;
    superCount = count;

    phase[0] = truncToPhase(s->Phase * kPhaseScale) + truncToPhase(s->Free * kPhaseScale * rng.nextBipolar());
    for (int32_t i = 1; i < count; ++i) {
        // Each super voice starts S_P/count of a cycle after the one before it.
        phase[i] = truncToPhase(static_cast<float>(phase[i - 1]) + s->S_P * kPhaseScale / static_cast<float>(count));
    }
    for (int32_t i = 0; i < count; ++i) phase[i] += truncToPhase(s->S_F * kPhaseScale * rng.nextBipolar());

    spreadSign[0] = 1.0f;
    spreadSign[1] = -1.0f;

    if (count < 2) {
        detune[0] = 0.0f;
    } else {
        for (int32_t i = 0; i < count; ++i) {
            // Spreads the positions evenly over -1..1; with count 5 they are -1, -0.5, 0, 0.5, 1.
            const float position = (static_cast<float>(i) / static_cast<float>(count - 1)) * 2.0f - 1.0f;
            detune[i] = position * (1.0f + kDetuneJitter * rng.nextBipolar());
        }
        // Flips the sign of odd-indexed detunes, counting in from both ends. With count 8, j runs
        // 0..1, so indices 1, 3, 6 and 4 flip.
        for (int32_t j = 0; j < count / 4; ++j) {
            const int32_t d = 2 * j + 1;
            detune[d] = -detune[d];
            detune[count - 1 - d] = -detune[count - 1 - d];
        }
    }
    for (int32_t i = count; i < kMaxSuperVoices; ++i) detune[i] = 0.0f;

    side[0] = 0.0f;
    if (count >= 2) {
        for (int32_t i = 0; i < count; ++i) {
            // With an odd count the middle voice stays centred. Voices below the middle go left
            // (negative) and those above go right. With count 4, indices 0 and 1 go left and 2 and
            // 3 go right.
            if (2 * i == count - 1) {
                side[i] = 0.0f;
            } else if (2 * i < count - 1) {
                side[i] = -(1.0f + kSideJitter * rng.nextBipolar());
            } else {
                side[i] = 1.0f + kSideJitter * rng.nextBipolar();
            }
        }
    }

    // Fills all 16 entries, including those above count.
    for (int32_t i = 0; i < kMaxSuperVoices; ++i) unstable[i] = s->US * rng.nextBipolar() * s->USS;

    fromLevel = 0;
    toLevel = 0;
    impulseCount = 0;
    rompler.noteOn(s, 1, key, velocity, roundSmall(s->Type) == OscRompler ? 1 : 0);
}

void OscillatorVoice::render(SynthEngine* engine, const ModBuffer* mod, float* out, int32_t frames) {
    renderWith(engine->sampleRate, engine->rng, mod, out, frames, engine);
}

void OscillatorVoice::renderWith(float sampleRate, EngineRandom& rng, const ModBuffer* mod, float* out,
                                 int32_t frames, SynthEngine* engine) {
    OscillatorSlot* s = slot;
    if (s == nullptr || frames <= 0) return;
    if (s->On < 0.5f) return;
    const int32_t lo = roundSmall(s->Lo);
    const int32_t hi = roundSmall(s->Hi);
    // The note must lie strictly above Lo and at or below Hi. With the defaults 0 and 127, note 0
    // renders nothing.
    if (lo >= note || note > hi) return;
    if (frames > kMaxChunkFrames) frames = kMaxChunkFrames;
    const int32_t type = roundSmall(s->Type);
    // A type change sets renderState back to 0, so the new renderer starts as it would after a
    // restart.
    if (type != currentType) {
        currentType = type;
        renderState = 0;
    }
    switch (type) {
        case OscWave: renderWaveShaper(sampleRate, rng, s, mod, out, frames); break;
        case OscNoise: renderNoise(sampleRate, rng, s, mod, out, frames); break;
        // A nonzero A_T selects the double saw; zero selects PWM.
        case OscAnalog: renderAnalog(sampleRate, rng, s, mod, out, frames, roundSmall(s->A_T) != 0); break;
        case OscString: renderStringModel(sampleRate, rng, s, mod, out, frames); break;
        case OscRompler: rompler.renderWith(sampleRate, rng, s, mod, out, frames, ampGain); break;
        default: break;
    }
}
