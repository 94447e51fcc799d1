// Shaper slot: the ten curves, the drive and gain ramps, and the per-voice state.
#include "stages/shaper.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/synth_engine.h"
#include "engine/voice.h"
#include "engine/voice_context.h"
#include "stages/float_bits.h"

namespace {

// Modulation is read once per 32-frame sub-block, at index j.
constexpr int32_t kSubBlockFrames = 32;
// Each ramp reaches its target after 32 frames. A shorter final sub-block stops partway, and the
// next call continues from the stored value.
constexpr float kRampSteps = 32.0f;
constexpr float kModScale = 1.0f / 127.0f;
// driveTarget gives drive × 15 + 1 plus the modulation's magnitude. For example, drive 0.5 with no
// modulation gives 8.5. Because fabs is used, negative modulation raises the drive as well.
constexpr float kDriveRange = 15.0f;
// With no gain modulation, the law gives 2^-3 = 0.125 before Gain is added.
constexpr float kGainModOctaves = 6.0f;
// One matrix row at full scale moves the gain law 1/512 .. 8 (added to Gain). Rows add up (and a row's
// scale source can triple its reach), which through the power would give gains of a million and more:
// the input is held to that one full scale.
constexpr float kGainModLimit = 127.0f;
// A note number n maps to 8.175799 × 2^(n/12) Hz; note 69 gives about 440 Hz.
constexpr float kNoteZeroHz = 8.175799f;
constexpr float kSemitoneRatio = 1.0594631f;
constexpr float kRateNotes = 127.0f;
constexpr float kRateMinHz = 1.0f;
constexpr float kRateMaxHz = 21000.0f;
// The rectifier's running mean follows its output through a one-pole filter with this coefficient
// per frame.
constexpr float kRctSmoothing = 0.001f;
constexpr float kRctScale = 1.0f / 8.0f;
constexpr float kBitSteps = 32.0f;
constexpr float kBitBias = 1536.5f;
constexpr int32_t kBitShift = 13;
constexpr uint32_t kBitMask = 0x3FF;
constexpr int32_t kBitZero = 512;
constexpr float kSineBias = 12.0f;
constexpr uint32_t kSineMantissaMask = 0x3FFFF;
constexpr int32_t kSineMantissaShift = 5;
constexpr uint32_t kTwoPointZeroBits = 0x40000000;  // sign and exponent of 2.0
constexpr float kSineCentre = 3.0f;
constexpr float kSineDepth = 1.0f / 16.0f;

inline float driveTarget(float drive, float modValue) {
    return (std::fabs(modValue * kModScale) + drive) * kDriveRange + 1.0f;
}

inline float gainTarget(float gain, float modValue) {
    // Clamps to ±127, so the exponent stays within -9..3 and the gain law within 1/512..8.
    const float m = modValue > kGainModLimit ? kGainModLimit : modValue < -kGainModLimit ? -kGainModLimit : modValue;
    return std::exp2((m * kModScale - 0.5f) * kGainModOctaves) + gain;
}

// The curve value y of the ramping shapes for input x at drive k.
inline float curve(int32_t shape, float x, float k) {
    // Sine and Bit use x and k separately; the other curves depend only on w.
    float w = k * x;
    switch (shape) {
        // The output tends to ±1 as |w| grows.
        case ShapeSoft: return w / (std::fabs(w) + 0.7f);
        case ShapeHard: return (w + w * std::fabs(w)) / (w * w + 1.0f);
        case ShapeHf0: return w / (w * w + 0.7f);
        case ShapeTanh: {
            float a = std::fabs(2.0f * w);
            float p = a * (a + 3.0f) + 6.0f;
            // The numerator and denominator both grow with a·p, so the output tends to ±1 for
            // large |w|.
            return 2.0f * w * p / (a * p + 12.0f);
        }
        case ShapeHf2: return (w - w * std::fabs(w)) / (std::fabs(w) * w * w + 0.6f);
        case ShapeSine: {
            // ORing 23 mantissa bits under the exponent of 2.0 gives a float in [2, 4), so s lies
            // in [-1, 1).
            float s = floatFromBits(kTwoPointZeroBits |
                                    ((bitsFromFloat(x + kSineBias) & kSineMantissaMask) << kSineMantissaShift)) -
                      kSineCentre;
            return x + k * kSineDepth * (s * std::fabs(s) - s);
        }
        case ShapeBit: {
            int32_t q =
                static_cast<int32_t>((bitsFromFloat(kBitSteps * x / k + kBitBias) >> kBitShift) & kBitMask) - kBitZero;
            // q is an integer, so the output sits on a grid of steps k/32; a larger drive gives
            // coarser steps.
            return k / kBitSteps * static_cast<float>(q);
        }
        case ShapeClip:
        // This limits w to -0.5..0.5. Shapes not listed above also land here.
        default: return 0.5f * (std::fabs(w + 0.5f) - std::fabs(w - 0.5f));
    }
}

// The ramping shapes over `count` frames of interleaved stereo, the curve chosen once per run.
template <int32_t Shape>
void curveRun(float* out, int32_t count, float& drive, float& gain, float dk, float dg, float mix, float dry) {
    float k = drive, g = gain;
    for (int32_t i = 0; i < count; ++i, out += 2) {
        out[0] = g * (out[0] * dry + mix * curve(Shape, out[0], k));
        out[1] = g * (out[1] * dry + mix * curve(Shape, out[1], k));
        k += dk;
        g += dg;
    }
    drive = k;
    gain = g;
}

// Rct: full-wave rectifier with its running mean removed.
inline float rectify(float x, float k, float mix, float dry, float gain, float& mean) {
    // r is never negative, so subtracting its running mean removes the offset that full-wave
    // rectification adds.
    float r = mix * std::fabs(x * k * kRctScale);
    mean += (r - mean) * kRctSmoothing;
    return gain * (x * dry + r - mean);
}

// Rate: sample and hold with the step placed between frames.
inline float holdSample(float x, float& prev, float& held, bool step, float t, float mix, float dry, float gain) {
    float out;
    // t is how far past the phase wrap this frame lies. next is the input interpolated between the
    // previous and the current frame, and the output blends from the old held value toward it.
    if (step) {
        float next = prev + t * (x - prev);
        out = gain * (x * dry + mix * (held + t * (next - held)));
        held = next;
    } else {
        out = gain * (x * dry + mix * held);
    }
    prev = x;
    return out;
}

}  // namespace

ShaperParams::ShaperParams() { changed = 0; }

void initShaperVoice(ShaperVoiceState* state) {
    state->voice = nullptr;
    state->params = nullptr;
    resetShaperVoice(state, nullptr, nullptr, true);
}

// With fresh false, only params and voice are rebound, and the ramps and memories carry on.
void resetShaperVoice(ShaperVoiceState* state, ShaperParams* params, Voice* voice, bool fresh) {
    state->params = params;
    state->voice = voice;
    if (!fresh) return;
    // FLT_MAX marks the drive and gain as unset, so runShaper snaps them to their first targets
    // instead of ramping from stale values.
    state->curDrive = FLT_MAX;
    state->curGain = FLT_MAX;
    state->prevLeft = state->prevRight = 0.0f;
    state->memLeft = state->memRight = 0.0f;
    // Starting the phase at 1.0 makes the first frame step, because 1 + inc exceeds 1 for any inc
    // above 0; the held value is then taken from the first input, with prev at 0.
    state->phase = 1.0f;
}

void runShaper(ShaperVoiceState* state, float sampleRate, float* buffer, const ModBuffer* mod, int32_t frames) {
    const ShaperParams* p = state->params;
    // A missing params pointer or an on value below 0.5 (or NaN) leaves the buffer untouched.
    if (p == nullptr || !(p->on >= 0.5f)) return;
    const ModBuffer& driveMod = mod[0];
    const ModBuffer& gainMod = mod[1];
    // An unset drive or gain takes the target from the modulation value at index 0.
    if (state->curDrive == FLT_MAX) state->curDrive = driveTarget(p->drive, driveMod[0]);
    if (state->curGain == FLT_MAX) state->curGain = gainTarget(p->gain, gainMod[0]);
    float mix = p->mix;
    float dry = 1.0f - mix;
    // Rounds to the nearest shape. A NaN or out-of-range value fails the test below, and the
    // buffer is left as it is.
    float shapeValue = std::floor(p->shape + 0.5f);
    if (!(shapeValue >= 0.0f && shapeValue < static_cast<float>(kShaperShapeCount))) return;
    int32_t shape = static_cast<int32_t>(shapeValue);
    // For Sine, Rct and Rate, dk is 0, so k keeps the stored drive through every sub-block.
    bool rampsDrive = shape != ShapeSine && shape != ShapeRct && shape != ShapeRate;
    // Above the sample rate the held value would have to step more than once per frame.
    float maxRate = std::min(kRateMaxHz, sampleRate);
    for (int32_t start = 0, j = 0; start < frames; start += kSubBlockFrames, ++j) {
        int32_t count = std::min(kSubBlockFrames, frames - start);
        float k = state->curDrive;
        float g = state->curGain;
        float dk = rampsDrive ? (driveTarget(p->drive, driveMod[j]) - k) / kRampSteps : 0.0f;
        float dg = (gainTarget(p->gain, gainMod[j]) - g) / kRampSteps;
        float* out = buffer + 2 * start;
        if (shape == ShapeRct) {
            for (int32_t i = 0; i < count; ++i, out += 2) {
                out[0] = rectify(out[0], k, mix, dry, g, state->memLeft);
                out[1] = rectify(out[1], k, mix, dry, g, state->memRight);
                g += dg;
            }
        } else if (shape == ShapeRate) {
            // Drive 0..1 spans notes 0..127, and the modulation adds notes directly.
            float note = p->drive * kRateNotes + driveMod[j];
            float hz = kNoteZeroHz * std::pow(kSemitoneRatio, note);
            // Also catches a NaN result.
            if (!(hz >= kRateMinHz)) hz = kRateMinHz;
            hz = std::min(hz, maxRate);
            // hz never exceeds sampleRate, so inc is at most 1. For example, with inc 0.25 and
            // phase 0.9, v is 1.15, the phase becomes 0.15 and t is 0.6.
            float inc = hz / sampleRate;
            for (int32_t i = 0; i < count; ++i, out += 2) {
                float v = state->phase + inc;
                bool step = v > 1.0f;
                float t = 0.0f;
                if (step) {
                    state->phase = v - 1.0f;
                    t = (v - 1.0f) / inc;
                } else {
                    state->phase = v;
                }
                out[0] = holdSample(out[0], state->prevLeft, state->memLeft, step, t, mix, dry, g);
                out[1] = holdSample(out[1], state->prevRight, state->memRight, step, t, mix, dry, g);
                g += dg;
            }
        } else {
            switch (shape) {
                case ShapeSoft: curveRun<ShapeSoft>(out, count, k, g, dk, dg, mix, dry); break;
                case ShapeHard: curveRun<ShapeHard>(out, count, k, g, dk, dg, mix, dry); break;
                case ShapeHf0: curveRun<ShapeHf0>(out, count, k, g, dk, dg, mix, dry); break;
                case ShapeTanh: curveRun<ShapeTanh>(out, count, k, g, dk, dg, mix, dry); break;
                case ShapeHf2: curveRun<ShapeHf2>(out, count, k, g, dk, dg, mix, dry); break;
                case ShapeSine: curveRun<ShapeSine>(out, count, k, g, dk, dg, mix, dry); break;
                case ShapeBit: curveRun<ShapeBit>(out, count, k, g, dk, dg, mix, dry); break;
                default: curveRun<ShapeClip>(out, count, k, g, dk, dg, mix, dry); break;
            }
        }
        // The drive and gain are saved after every sub-block, so the next one ramps from here.
        state->curDrive = k;
        state->curGain = g;
    }
}

void processShaper(ShaperVoiceState* state, float* buffer, const ModBuffer* mod, int32_t frames) {
    // resetShaperVoice must have bound a voice first; after initShaperVoice the voice pointer is
    // null.
    runShaper(state, state->voice->context->engine->sampleRate, buffer, mod, frames);
}
