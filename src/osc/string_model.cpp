// The plucked string: one delay-line loop per channel, read back at the string's period with cubic
// interpolation, low-passed, cross-mixed, damped and written back; heard between end and pick-up.

#include <atomic>
#include <cmath>
#include <cstring>

#include "osc/osc_common.h"
#include "osc/oscillator_slot.h"

namespace {
// Wraps every delay-line index; the masking keeps indices in range only when kStringLineLength is
// a power of two.
constexpr uint32_t kLineMask = kStringLineLength - 1;
constexpr float kMaxCutoff = 22000.0f;
constexpr float kMinCoefficient = 0.0001f;
constexpr float kMaxCoefficient = 0.9999f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kMinHz = 1.0f;
constexpr float kMaxHz = 21000.0f;
// The shortest loop the cubic read can play: its newest point (one frame ahead of the integer part) must
// be a frame already written. Shorter loops (top notes at rates below 42 kHz) would read the slot being
// overwritten and the loop would grow without bound.
constexpr float kMinLength = 2.0f;
constexpr float kMaxLength = static_cast<float>(kStringLineLength);
// Loop length and pickup offset are 16.16 fixed point: the high 16 bits count whole frames and the
// low 16 bits hold the fraction.
constexpr float kFixedOne = 65536.0f;
constexpr float kFixedFraction = 1.0f / 65536.0f;
constexpr float kMinPickup = 0.01f;
constexpr float kMaxPickup = 0.99f;
constexpr float kPluckHeight = 2.0f;
constexpr float kPluckRise = 0.3f;
constexpr float kPluckSmooth = 0.25f;
constexpr float kPluckDecay = 0.9f;
constexpr float kMorphScale = 1.0f / 127.0f;

// Successive plucks in the process alternate in sign.
std::atomic<uint32_t> pluckCounter{0};
}  // namespace

// Works in control steps of up to kStepFrames frames, and mod is indexed by step. Each step sets
// the filter coefficient and the target length, pickup and gains, and the frames glide toward
// those targets. renderState 0 means this is the first render, which plucks the string.
void OscillatorVoice::renderStringModel(float sampleRate, EngineRandom& rng, OscillatorSlot* s, const ModBuffer* mod,
                                        float* out, int32_t frames) {
    int32_t done = 0;
    int32_t lengthStep[2] = {0, 0};
    int32_t pickupStep[2] = {0, 0};
    for (int32_t step = 0; done < frames; ++step) {
        const int32_t stepFrames = frames - done < kStepFrames ? frames - done : kStepFrames;
        const float cutoff = clampAbs(s->S_Lp * kMaxCutoff + mod[OscModHarm][step] * kMaxCutoff / 127.0f, 1.0f,
                                      kMaxCutoff);
        // One-pole coefficient. For example, a 22000 Hz cutoff at 44100 Hz gives exp(-3.134) ≈
        // 0.044, so a ≈ 0.956.
        const float a = clampAbs(1.0f - std::exp(-kTwoPi * cutoff / sampleRate), kMinCoefficient, kMaxCoefficient);
        const float pickup = clampAbs(mod[OscModMorph][step] * kMorphScale + s->S_Pu, kMinPickup, kMaxPickup);
        for (int32_t c = 0; c < 2; ++c) {
            unstable[c] = unstableStep(unstable[c], mod[OscModUnstable][step], s->US, s->USS, rng);
            const float pitch = ((s->S_Fs + mod[OscModSpread][step]) * spreadSign[c] + s->Det) * 0.01f +
                                s->Ocs * 12.0f + s->Semi + mod[OscModPitch][step] + unstable[c];
            float hz = pitchToHz(pitch);
            hz = hz > kMinHz ? (hz < kMaxHz ? hz : kMaxHz) : kMinHz;  // NaN plays at 1 Hz
            // The period in frames. For example, 48000 / 440 gives 109.09 frames, which is about
            // 7149426 in 16.16.
            const float frames16 = clampAbs(sampleRate / hz, kMinLength, kMaxLength);
            const uint32_t length = truncToPhase(frames16 * kFixedOne);
            const uint32_t pick = truncToPhase(static_cast<float>(length) * pickup);
            if (renderState != 0) {
                // The unsigned difference is cast to signed so that a shrinking loop gives a
                // negative step. The remainder of the division is dropped, and the next step
                // starts from wherever the glide ended.
                lengthStep[c] = static_cast<int32_t>(length - stringLength[c]) / kStepFrames;
                pickupStep[c] = static_cast<int32_t>(pick - pickupOffset[c]) / kStepFrames;
            } else {
                // On the first render there is no glide: the targets are used at once.
                stringLength[c] = length;
                pickupOffset[c] = pick;
                lengthStep[c] = 0;
                pickupStep[c] = 0;
            }
        }
        float newL;
        float newR;
        slotPanGains(*s, mod, step, ampGain, newL, newR);
        float stepL = 0.0f;
        float stepR = 0.0f;
        if (renderState != 0) {
            stepL = (newL - stringGainL) * kStepFramesInverse;
            stepR = (newR - stringGainR) * kStepFramesInverse;
        } else {
            renderState = 1;
            writeIndex = 0;
            // Clears the whole line, both channels, before the excitation is written.
            std::memset(delayLine, 0, sizeof delayLine);
            const uint32_t pluck = pluckCounter.fetch_add(1, std::memory_order_relaxed);
            const float height = (pluck & 1u) != 0 ? -kPluckHeight : kPluckHeight;
            for (int32_t c = 0; c < 2; ++c) {
                const int32_t n = static_cast<int32_t>(stringLength[c] >> 16);
                float t = 0.0f;
                float m = 0.0f;
                float h = height;
                // Fills the n slots that end just before write index 0, which are the frames the
                // first reads fetch. The shape rises and is smoothed toward kPluckHeight, scaled
                // by a height that shrinks by 0.9 per slot.
                for (int32_t j = 0; j < n; ++j) {
                    t += (kPluckHeight - t) * kPluckRise;
                    m += (t - m) * kPluckSmooth;
                    // A negative j - n wraps to the end of the line.
                    delayLine[c][static_cast<uint32_t>(j - n) & kLineMask] = h * m;
                    h *= kPluckDecay;
                }
            }
            stringGainL = newL;
            stringGainR = newR;
        }

        const float crossTalk = s->S_Ct;
        const float keep = 1.0f - crossTalk;
        const float damp = 1.0f - s->S_Dmp;
        float* o = out + 2 * done;
        for (int32_t i = 0; i < stepFrames; ++i) {
            stringGainL += stepL;
            stringGainR += stepR;
            const uint32_t w = static_cast<uint32_t>(writeIndex);
            float y[2];
            float p[2];
            for (int32_t c = 0; c < 2; ++c) {
                stringLength[c] += static_cast<uint32_t>(lengthStep[c]);
                pickupOffset[c] += static_cast<uint32_t>(pickupStep[c]);
                const float* line = delayLine[c];
                // The read sits k + d frames back from the write position.
                const uint32_t k = stringLength[c] >> 16;
                const float d = static_cast<float>(stringLength[c] & 0xFFFFu) * kFixedFraction;
                const float x0 = line[(w - k + 1) & kLineMask];
                const float x1 = line[(w - k) & kLineMask];
                const float x2 = line[(w - k - 1) & kLineMask];
                const float x3 = line[(w - k - 2) & kLineMask];
                // Cubic Lagrange interpolation. It gives x1 at d = 0 and x2 at d = 1, so the delay
                // varies smoothly with the fraction.
                y[c] = x1 + d * ((x2 - x0 / 3.0f - x1 / 2.0f - x3 / 6.0f) +
                                 d * (((x0 + x2) / 2.0f - x1) + d * ((x1 - x2) / 2.0f + (x3 - x0) / 6.0f)));
                const uint32_t pk = pickupOffset[c] >> 16;
                const float e = static_cast<float>(pickupOffset[c] & 0xFFFFu) * kFixedFraction;
                const float q0 = line[(w - pk) & kLineMask];
                const float q1 = line[(w - pk - 1) & kLineMask];
                // The pickup is read by linear interpolation between the two slots around its
                // offset.
                p[c] = q0 + (q1 - q0) * e;
            }
            // With crossTalk at 1, both channels feed back their shared mean; at 0, each channel
            // keeps its own signal.
            const float mean = (y[0] + y[1]) * 0.5f * crossTalk;
            for (int32_t c = 0; c < 2; ++c) {
                const float in = y[c] * keep + mean;
                lowpassState[c] += (in - lowpassState[c]) * a;
                // The write comes after all of this frame's reads, so a read that lands on slot w
                // still gets the older value.
                delayLine[c][w & kLineMask] = lowpassState[c] * damp;
            }
            // The output is the difference between the end read and the pickup read, added into
            // interleaved stereo.
            o[2 * i] += (y[0] - p[0]) * stringGainL;
            o[2 * i + 1] += (y[1] - p[1]) * stringGainR;
            writeIndex = (writeIndex + 1) & static_cast<int32_t>(kLineMask);
        }
        done += stepFrames;
    }
}
