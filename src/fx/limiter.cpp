/*
 * Runs the limiter on the stereo mix. processLimiter flushes the held and smoothed levels, resets
 * a non-finite gain to 1 and turns the attack and release times into per-frame coefficients. It
 * then runs the peak or RMS form of runLimiter chosen by the rounded type. runLimiter moves each
 * channel's three memories into a LimiterChannel, runs limitSample over the frames and writes them
 * back, so the gains carry across calls.
 */
#include "fx/limiter.h"

#include "engine/synth_engine.h"
#include "fx/effect_common.h"
#include "params/parameter_registry.h"

namespace {

constexpr float kHalf = 0.5f;
constexpr float kMsToSeconds = 0.001f;
constexpr float kInitialGain = 1.0f;

// Working copy of one channel's memories, kept in locals during the frame loop.
struct LimiterChannel {
    float follower;
    float env;
    float gain;
};

// E = max(held level, threshold, level); written so that a NaN level never replaces a finite one.
inline float heldLevel(float env, float threshold, float level) {
    float e = env;
    if (threshold > e) e = threshold;
    if (level > e) e = level;
    return e;
}

// Peak mode: e is the largest of the decaying held level, the threshold and |x|, and the gain
// moves toward 1 / e by the attack fraction. With threshold 0.75, a quiet input pulls the gain
// toward 1.333 and a peak of 1.5 pulls it toward 0.667. RMS mode does the same on half the
// smoothed 2|x|, with target 1 / (2e).
template <int32_t Type>
inline float limitSample(float x, LimiterChannel& ch, float threshold, float attack, float release, float wet,
                         float dry) {
    const float magnitude = std::fabs(x);
    if constexpr (Type == LimiterPeakSeparate) {
        const float e = heldLevel(ch.env, threshold, magnitude);
        ch.gain += (1.0f / e - ch.gain) * attack;
        // The held level decays by release each frame; any later frame's maximum can raise it
        // again.
        ch.env = e * release;
    } else {
        ch.follower += (2.0f * magnitude - ch.follower) * attack;
        const float e = heldLevel(ch.env, threshold, ch.follower * kHalf);
        ch.gain += (1.0f / (2.0f * e) - ch.gain) * attack;
        ch.env = e * release;
    }
    // The weight is gain times wet plus dry, so mix 0 applies only the output gain.
    return x * (ch.gain * wet + dry);
}

template <int32_t Type>
void runLimiter(LimiterEffect* unit, float* buffer, int32_t frames, float threshold, float attack, float release,
                float wet, float dry) {
    LimiterChannel left{unit->followerLeft, unit->envLeft, unit->gainLeft};
    LimiterChannel right{unit->followerRight, unit->envRight, unit->gainRight};
    for (int32_t n = 0; n < frames; ++n) {
        float* frame = buffer + 2 * n;
        frame[0] = limitSample<Type>(frame[0], left, threshold, attack, release, wet, dry);
        frame[1] = limitSample<Type>(frame[1], right, threshold, attack, release, wet, dry);
    }
    unit->followerLeft = left.follower;
    unit->envLeft = left.env;
    unit->gainLeft = left.gain;
    unit->followerRight = right.follower;
    unit->envRight = right.env;
    unit->gainRight = right.gain;
}

}  // namespace

void LimiterEffect::init(SynthEngine* owner, LimiterParams* block) {
    engine = owner;
    params = block;
    followerLeft = envLeft = followerRight = envRight = 0.0f;
    gainLeft = gainRight = kInitialGain;
}

void LimiterEffect::restartFrom(const LimiterEffect& from) {
    *this = from;
    followerLeft = envLeft = followerRight = envRight = 0.0f;
}

void processLimiter(LimiterEffect* unit, float* buffer, int32_t frames) {
    const LimiterParams* p = unit->params;
    if (p->on < kSwitchOn) return;
    const float fs = unit->engine->sampleRate;
    flushStateInPlace(unit->followerLeft);
    flushStateInPlace(unit->envLeft);
    flushStateInPlace(unit->followerRight);
    flushStateInPlace(unit->envRight);
    // The gains are not flushed (tiny gains are meaningful), but a non-finite gain restarts at 1.
    if (!isFiniteSample(unit->gainLeft)) unit->gainLeft = kInitialGain;
    if (!isFiniteSample(unit->gainRight)) unit->gainRight = kInitialGain;

    // Example at 48 kHz: 0.01 ms is 0.48 frames, giving an attack of 1 - 0.5^(1/0.48), about
    // 0.764. A release of 0.1 s is 4800 frames, and each frame scales the held level by
    // 0.5^(1/4800), so it halves after 4800 frames.
    const float attack = 1.0f - std::pow(kHalf, 1.0f / (p->attackMs * kMsToSeconds * fs));
    const float release = std::pow(kHalf, 1.0f / (p->releaseS * fs));
    const float wet = p->mix * p->gain;
    const float dry = (1.0f - std::fabs(p->mix)) * p->gain;
    // The type is rounded to the nearest integer; any value other than 0 or 1 runs neither mode
    // and leaves the buffer as it is.
    const float type = std::floor(p->type + 0.5f);
    if (type == static_cast<float>(LimiterPeakSeparate))
        runLimiter<LimiterPeakSeparate>(unit, buffer, frames, p->threshold, attack, release, wet, dry);
    else if (type == static_cast<float>(LimiterRmsSeparate))
        runLimiter<LimiterRmsSeparate>(unit, buffer, frames, p->threshold, attack, release, wet, dry);
}

void registerLimiterParameters(LimiterParams* p, ParameterRegistry* registry) {
    p->on = 0.0f;
    // With on at 0 the effect starts off. Threshold 0.75 caps the peak-mode gain target at 1 /
    // 0.75.
    p->type = LimiterPeakSeparate;
    p->attackMs = 0.01f;
    p->releaseS = 0.1f;
    p->threshold = 0.75f;
    p->mix = 1.0f;
    p->gain = 1.0f;

    ParameterRegistry& r = *registry;
    const auto spacer = [&r]() { r.addLayoutEntry(Element, "", 3, 3, nullptr, ""); };
    {
        ColumnGroup column(r);
        spacer();
        r.add(12, 12, "LimOn|Limiter On", "on", &p->on, Stepped, 0.5f, 0.5f, nullptr);
    }
    spacer();
    {
        ColumnGroup column(r);
        r.addLayoutEntry(Element, "LIM_DISP", 12, 12, nullptr, "");
    }
    spacer();
    ColumnGroup column(r);
    RowGroup row(r);
    {
        ColumnGroup cell(r);
        ParameterRecord& type = r.add(64, 8, "LimTp|Limiter Type", "", &p->type, Stepped, 0.5f, 0.5f, nullptr);
        // Items follow LimiterType order, so the first item maps to 0 (peak) and the second to 1
        // (RMS).
        type.setItems("PEAK SEP|RMS SEP");
        type.choiceFlag = 1;
    }
    {
        ColumnGroup cell(r);
        r.add(17, 17, "LimA|Limiter Attack", "ms", &p->attackMs, Exponential, 1.0f, 9.0f, nullptr);
    }
    {
        ColumnGroup cell(r);
        r.add(17, 17, "LimR|Limiter Release", "s", &p->releaseS, Exponential, 0.125f, 4.0f, nullptr);
    }
    {
        ColumnGroup cell(r);
        r.add(17, 17, "LimT|Limiter Threshold", "tresh", &p->threshold, Exponential, 0.0625f, 4.0f, nullptr);
    }
    {
        ColumnGroup cell(r);
        r.add(17, 17, "LimM|Limiter Mix", "mix", &p->mix, Linear, 0.0f, 1.0f, nullptr);
    }
    {
        ColumnGroup cell(r);
        r.add(17, 17, "LimG|Limiter Gain", "", &p->gain, Exponential, 1.0f, 3.0f, nullptr);
    }
}
