// Noise (sample-and-hold clocked by the pitch) and the analog forms PWM and DBLSAW (band-limited
// impulses into a leaky integrator).

#include <cmath>

#include "osc/analog_step_table.h"
#include "osc/osc_common.h"
#include "osc/oscillator_slot.h"

namespace {
// The held noise value changes when the phase crosses a 2^17 boundary, 32768 times per cycle. At
// 48000 Hz any pitch above about 1.5 Hz crosses one every frame.
constexpr int32_t kNoiseClockShift = 17;
constexpr float kHeldScale = 1.0f / static_cast<float>(kEngineRandomMax);
// Per-frame leak of the integrator, so an offset decays instead of building up.
constexpr float kIntegratorLeak = 0.999f;
// Per-frame fall of the double saw, scaled by cycles per frame, which pulls the level down between
// its upward edges.
constexpr float kDoubleSawSlope = -2.49f;
// Caps the inner runs per call; once it is reached, nothing is added to the rest of the buffer.
constexpr int32_t kMaxRunsPerCall = 999;
constexpr uint32_t kMinAnalogIncrement = 4096;  // increments below have no sub-frame edge position
constexpr float kPhaseUnit = 2.3283064e-10f;  // 2^-32
// Morph modulation of 127 moves the morph by 1.
constexpr float kMorphScale = 1.0f / 127.0f;
}  // namespace

// For each control step of 32 frames, advances both unstable walks, converts the pitch to cycles
// per frame, ramps the pan gains and adds sample-and-hold noise into the interleaved buffer. The
// gains reached are kept in gainL[0] and gainR[0] for the next call.
void OscillatorVoice::renderNoise(float sampleRate, EngineRandom& rng, OscillatorSlot* s, const ModBuffer* mod,
                                  float* out, int32_t frames) {
    const float topFrequency = kOscTopHz / sampleRate;
    const bool stereo = s->N_S > 0.5f;
    float currentL = gainL[0];
    float currentR = gainR[0];
    int32_t done = 0;
    for (int32_t step = 0; done < frames; ++step) {
        const int32_t stepFrames = frames - done < kStepFrames ? frames - done : kStepFrames;
        unstable[0] = unstableStep(unstable[0], mod[OscModUnstable][step], s->US, s->USS, rng);
        unstable[1] = unstableStep(unstable[1], mod[OscModUnstable][step], s->US, s->USS, rng);
        // Pitch in semitones: Ocs 1, Semi 2 and Det 50 give 14.5 before the modulation.
        const float base = s->Ocs * 12.0f + s->Semi + s->Det * 0.01f + mod[OscModPitch][step];
        const float fL = pitchToHz(base + unstable[0]) / sampleRate;
        const float fR = pitchToHz(base + unstable[1]) / sampleRate;
        // Above kOscTopHz on either side it returns at once, adding nothing for this step or any
        // later one.
        if (fL > topFrequency || fR > topFrequency) return;

        float newL;
        float newR;
        slotPanGains(*s, mod, step, ampGain, newL, newR);
        float stepL = 0.0f;
        float stepR = 0.0f;
        // The first render jumps to the target gains; later steps ramp linearly over 32 frames. A
        // shorter last step stops part way, and the next call goes on from there.
        if (renderState == 0) {
            renderState = 1;
            currentL = newL;
            currentR = newR;
        } else {
            stepL = (newL - currentL) * kStepFramesInverse;
            stepR = (newR - currentR) * kStepFramesInverse;
        }
        // incR is computed in mono too, but only stereo uses it.
        const uint32_t incL = phaseIncrement(fL);
        const uint32_t incR = phaseIncrement(fR);
        float* o = out + 2 * done;
        for (int32_t i = 0; i < stepFrames; ++i) {
            currentL += stepL;
            currentR += stepR;
            const uint32_t oldL = phase[0];
            phase[0] = oldL + incL;
            if ((oldL >> kNoiseClockShift) != (phase[0] >> kNoiseClockShift)) {
                heldL = static_cast<float>(rng.next()) * kHeldScale - 0.5f;
            }
            // In stereo the right channel has its own phase and held value. In mono the left value
            // feeds both sides through their own gains.
            if (stereo) {
                const uint32_t oldR = phase[1];
                phase[1] = oldR + incR;
                if ((oldR >> kNoiseClockShift) != (phase[1] >> kNoiseClockShift)) {
                    heldR = static_cast<float>(rng.next()) * kHeldScale - 0.5f;
                }
                o[2 * i] += heldL * currentL;
                o[2 * i + 1] += heldR * currentR;
            } else {
                o[2 * i] += heldL * currentL;
                o[2 * i + 1] += heldL * currentR;
            }
        }
        done += stepFrames;
    }
    gainL[0] = currentL;
    gainR[0] = currentR;
}

// Renders PWM or, with doubleSaw, the double saw by summing a queue of band-limited impulses, one
// per edge, into a leaky integrator. edgePhase counts from the last queued edge and nextEdge is
// where the next one lies. After an up edge that is g, after a down edge 2^32 - g, so the two
// parts of a cycle add up to 2^32.
void OscillatorVoice::renderAnalog(float sampleRate, EngineRandom& rng, OscillatorSlot* s, const ModBuffer* mod,
                                   float* out, int32_t frames, bool doubleSaw) {
    const float topFrequency = kOscTopHz / sampleRate;
    int32_t runs = 0;
    int32_t done = 0;

    // Queues the impulse of the next edge (heights +/- height) and moves the edge target.
    auto queueEdge = [&](uint32_t e, uint32_t g, float height) {
        // When the queue is full, the oldest impulse, at the front, is dropped to make room.
        if (impulseCount >= kAnalogMaxImpulses) {
            for (int32_t k = 1; k < impulseCount; ++k) {
                impulseTap[k - 1] = impulseTap[k];
                impulseTapsLeft[k - 1] = impulseTapsLeft[k];
                impulseHeight[k - 1] = impulseHeight[k];
            }
            --impulseCount;
        }
        // d is the distance to the edge; d < e puts it inside the coming frame.
        const uint32_t d = nextEdge - edgePhase;
        int32_t queued = -1;
        if (d < e) {
            // The row comes from the edge's position within the frame, reversed, with both values
            // in units of 2^12 so the product fits in 32 bits. e >= 4096 keeps the divisor
            // nonzero. d = e/2 gives row 23 and d near 0 gives row 47.
            const uint32_t row = (47u - ((d >> 12) * 48u) / (e >> 12)) % 48u;
            queued = impulseCount++;
            impulseTap[queued] = analogStepRow(static_cast<int32_t>(row));
            impulseTapsLeft[queued] = kStepTableTaps;
            // Rebases the phase so it counts from the edge just queued.
            edgePhase -= nextEdge;
        }
        float h;
        if (nextEdgeUp != 0) {
            nextEdgeUp = 0;
            h = height;
            nextEdge = g;
        } else {
            nextEdgeUp = 1;
            h = -height;
            nextEdge = 0u - g;
        }
        // For the double saw both edges jump upward.
        if (queued >= 0) impulseHeight[queued] = doubleSaw ? std::fabs(h) : h;
    };

    for (int32_t step = 0; done < frames; ++step) {
        int32_t stepLeft = frames - done < kStepFrames ? frames - done : kStepFrames;
        unstable[0] = unstableStep(unstable[0], mod[OscModUnstable][step], s->US, s->USS, rng);
        const float f =
            pitchToHz(unstable[0] + s->Ocs * 12.0f + s->Semi + s->Det * 0.01f + mod[OscModPitch][step]) / sampleRate;
        if (f > topFrequency) return;
        const uint32_t e = phaseIncrement(f);
        // Below this the edge position cannot be divided out: the oscillator is silent there.
        if (e < kMinAnalogIncrement) return;
        const float m = clampUnit(mod[OscModMorph][step] * kMorphScale + s->A_M);
        // This is 2^32 - 2e - 3, so g runs from e + 1 at m = 0 to 2^32 - e - 2 at m = 1, and both
        // parts exceed one frame's advance. m = 0.5 gives g near 2^31, a square.
        const uint32_t span = 0u - 2u * e - 3u;
        // In double, so that both parts of the cycle keep at least one frame at m = 0 and m = 1.
        const uint32_t g = e + static_cast<uint32_t>(static_cast<int64_t>(m * static_cast<double>(span))) + 1u;
        float newL;
        float newR;
        slotPanGains(*s, mod, step, ampGain, newL, newR);
        const float slope = doubleSaw ? kDoubleSawSlope * f : 0.0f;
        float stepL = 0.0f;
        float stepR = 0.0f;
        if (renderState == 0) {
            renderState = 1;
            // The phase starts half a frame before the first up edge, which lands on row 23. Its
            // height, 1 - g x 2^-32, sets the start level against the later ±1 edges: at g = 0.3 x
            // 2^32 the levels are 0.7 and -0.3 steps, which average zero before the leak.
            edgePhase = g - (e >> 1);
            nextEdge = g;
            nextEdgeUp = 1;
            queueEdge(e, g, 1.0f - static_cast<float>(g) * kPhaseUnit);
            analogGainL = newL;
            analogGainR = newR;
        } else {
            stepL = (newL - analogGainL) * kStepFramesInverse;
            stepR = (newR - analogGainR) * kStepFramesInverse;
        }

        // Each run stops at the step end, at the frame that holds the next edge, or where the
        // front impulse runs out of taps. All impulses lose taps together and newer ones were
        // queued later, so the front one has the fewest taps left. Limiting by it keeps every tap
        // read inside its row.
        while (stepLeft > 0) {
            if (runs >= kMaxRunsPerCall) return;
            ++runs;
            // Counts the whole frames before the edge falls inside a frame: d = 2.5e gives 2, and
            // the edge is then queued with d = 0.5e. A result of 0 makes a run of no frames that
            // only queues the edge.
            const uint32_t toEdge = (nextEdge - edgePhase) / e;
            uint32_t count = toEdge;
            if (count > static_cast<uint32_t>(stepLeft)) count = static_cast<uint32_t>(stepLeft);
            if (impulseCount > 0 && count > static_cast<uint32_t>(impulseTapsLeft[0])) {
                count = static_cast<uint32_t>(impulseTapsLeft[0]);
            }
            float gl = analogGainL;
            float gr = analogGainR;
            float y = integrator;
            float* o = out + 2 * done;
            for (uint32_t i = 0; i < count; ++i) {
                gl += stepL;
                gr += stepR;
                float impulses = 0.0f;
                for (int32_t k = 0; k < impulseCount; ++k) impulses += impulseHeight[k] * impulseTap[k][i];
                // Integrating the impulses turns each one into a band-limited step.
                y = y * kIntegratorLeak + slope + impulses;
                o[2 * i] += y * gl;
                o[2 * i + 1] += y * gr;
            }
            integrator = y;
            analogGainL = gl;
            analogGainR = gr;
            for (int32_t k = 0; k < impulseCount; ++k) {
                impulseTap[k] += count;
                impulseTapsLeft[k] -= static_cast<int32_t>(count);
            }
            edgePhase += e * count;
            int32_t used = 0;
            while (used < impulseCount && impulseTapsLeft[used] <= 0) ++used;
            if (used > 0) {
                for (int32_t k = used; k < impulseCount; ++k) {
                    impulseTap[k - used] = impulseTap[k];
                    impulseTapsLeft[k - used] = impulseTapsLeft[k];
                    impulseHeight[k - used] = impulseHeight[k];
                }
                impulseCount -= used;
            }
            // The run reached the frame that holds the edge, so its impulse is queued now.
            if (count == toEdge) queueEdge(e, g, 1.0f);
            done += static_cast<int32_t>(count);
            stepLeft -= static_cast<int32_t>(count);
        }
    }
}
