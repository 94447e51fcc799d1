/*
 * Runs the distortion on the stereo mix. processDistortion flushes the unit's eight memories,
 * derives the crossover coefficient and the dry and wet weights, then picks the full-band or split
 * form of runDistortion. runDistortion runs distortSample on each interleaved frame and keeps the
 * memories from one call to the next.
 */
#include "fx/distortion.h"

#include <initializer_list>

#include "engine/synth_engine.h"
#include "fx/effect_common.h"
#include "params/parameter_registry.h"

namespace {

// At and above this crossover coefficient the split is skipped and the whole signal is distorted.
constexpr float kFullBandCoefficient = 0.95888f;
// Above this magnitude the curve equals +-1 in single precision; the rational form would overflow
// (a^3 beyond the float range gives inf / inf) long before that matters.
constexpr float kSaturateLimit = 1.0e6f;
// Taps over the doubled-rate sequence: previous value, previous midpoint, midpoint, value.
constexpr float kTapPreviousValue = 0.28f;
constexpr float kTapPreviousMid = -0.15f;
constexpr float kTapMid = 0.47f;
constexpr float kTapValue = 0.35f;

// Split mode runs two one-pole stages with coefficient c. lp1 follows x, and band follows lp1,
// starting from the previous band held in low. high is what that low-pass leaves out. Full band
// puts all of x in band, so high is 0 and low keeps the raw input.
template <bool FullBand>
inline float distortSample(float x, float c, float drive, float boost, float dry, float wet, float& lp1,
                           float& low, float& shaped, float& mid) {
    float band;
    float high;
    if constexpr (FullBand) {
        band = x;
        high = 0.0f;
    } else {
        lp1 += (x - lp1) * c;
        band = low + (lp1 - low) * c;
        high = x - band;
    }
    const float previous = low;
    low = band;
    const float value = boost * saturate(drive * band);
    // midpoint is the curve at half the sum of the previous low band and the driven current band.
    // It is stored in mid, so the next sample's taps see it as the previous midpoint.
    const float midpoint = boost * saturate((previous + drive * band) * 0.5f);
    // The taps sum to 0.95 (0.28 - 0.15 + 0.47 + 0.35), so with value and midpoint both held at 1
    // the shaped output is 0.95.
    const float shapedOut = kTapPreviousValue * shaped + kTapPreviousMid * mid + kTapMid * midpoint + kTapValue * value;
    shaped = value;
    mid = midpoint;
    // Dry takes the whole input; wet takes the untouched high band plus the shaped low band.
    return x * dry + (high + shapedOut) * wet;
}

template <bool FullBand>
void runDistortion(DistortionEffect* unit, float* buffer, int32_t frames, float c, float dry, float wet) {
    const DistortionParams* p = unit->params;
    const float drive = p->drive;
    const float boost = p->boost;
    float lp1L = unit->lp1Left, lowL = unit->lowLeft, shapedL = unit->shapedLeft, midL = unit->midLeft;
    float lp1R = unit->lp1Right, lowR = unit->lowRight, shapedR = unit->shapedRight, midR = unit->midRight;
    // Frame n is buffer[2n] left and buffer[2n+1] right, and each channel has its own memories.
    for (int32_t n = 0; n < frames; ++n) {
        float* frame = buffer + 2 * n;
        frame[0] = distortSample<FullBand>(frame[0], c, drive, boost, dry, wet, lp1L, lowL, shapedL, midL);
        frame[1] = distortSample<FullBand>(frame[1], c, drive, boost, dry, wet, lp1R, lowR, shapedR, midR);
    }
    unit->lp1Left = lp1L;
    unit->lowLeft = lowL;
    unit->shapedLeft = shapedL;
    unit->midLeft = midL;
    unit->lp1Right = lp1R;
    unit->lowRight = lowR;
    unit->shapedRight = shapedR;
    unit->midRight = midR;
}

}  // namespace

// Example: u = 1 gives poly 10 and a result of 10 / 22 = 0.4545, near tanh(0.5) = 0.462. The curve
// is odd in u because only |u| enters the ratio.
float saturate(float u) {
    const float a = std::fabs(u);
    if (a > kSaturateLimit) return u > 0.0f ? 1.0f : -1.0f;
    const float poly = (3.0f + a) * a + 6.0f;
    return u * poly / (a * poly + 12.0f);
}

void DistortionEffect::init(SynthEngine* owner, DistortionParams* block) {
    engine = owner;
    params = block;
    lp1Left = lowLeft = lp1Right = lowRight = 0.0f;
    shapedLeft = midLeft = shapedRight = midRight = 0.0f;
}

void DistortionEffect::restartFrom(const DistortionEffect& from) { init(from.engine, from.params); }

void processDistortion(DistortionEffect* unit, float* buffer, int32_t frames) {
    const DistortionParams* p = unit->params;
    // Below 0.5 the buffer passes unchanged and the memories keep their values.
    if (p->on < kSwitchOn) return;
    for (float* memory : {&unit->lp1Left, &unit->lowLeft, &unit->lp1Right, &unit->lowRight, &unit->shapedLeft,
                          &unit->midLeft, &unit->shapedRight, &unit->midRight})
        flushStateInPlace(*memory);
    const float c = onePoleCoefficient(p->crossFreq, unit->engine->sampleRate);
    // Example: mix 1 and gain 1 give dry 0 and wet 1; mix 0.5 gives 0.5 each; a negative mix
    // inverts the wet part.
    const float dry = (1.0f - std::fabs(p->mix)) * p->gain;
    const float wet = p->mix * p->gain;
    // With onePoleCoefficient this is reached only when crossFreq is at least about 0.508 times
    // the sample rate, which is about 24.4 kHz at 48 kHz.
    if (c >= kFullBandCoefficient)
        runDistortion<true>(unit, buffer, frames, c, dry, wet);
    else
        runDistortion<false>(unit, buffer, frames, c, dry, wet);
}

void registerDistortionParameters(DistortionParams* p, ParameterRegistry* registry) {
    p->on = 0.0f;
    p->crossFreq = 4500.0f;
    p->drive = 3.0f;
    p->boost = 1.0f;
    p->mix = 1.0f;
    p->gain = 1.0f;

    ParameterRegistry& r = *registry;
    {
        ColumnGroup column(r);
        r.addLayoutEntry(Element, "", 3, 3, nullptr, "");
        r.add(12, 12, "DstOn|Distortion On", "on", &p->on, Stepped, 0.5f, 0.5f, nullptr);
    }
    ColumnGroup column(r);
    RowGroup row(r);
    {
        ColumnGroup cell(r);
        r.add(17, 17, "DstXF|Distortion Cross Freq", "freq", &p->crossFreq, Exponential, 700.0f, 5.0f, nullptr);
    }
    {
        ColumnGroup cell(r);
        r.add(17, 17, "DstLFD|Distortion LF Drive", "gain", &p->drive, Exponential, 3.0f, 7.0f, nullptr);
    }
    {
        ColumnGroup cell(r);
        r.add(17, 17, "DstLFB|Distortion LF Boost", "gain", &p->boost, Linear, 2.0f, 2.0f, nullptr);
    }
    {
        ColumnGroup cell(r);
        r.add(17, 17, "DstM|Distortion Mix", "mix", &p->mix, Linear, 0.0f, 1.0f, nullptr);
    }
    {
        ColumnGroup cell(r);
        r.add(17, 17, "DstG|Distortion Gain", "", &p->gain, Exponential, 1.0f, 3.0f, nullptr);
    }
}
