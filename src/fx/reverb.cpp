#include "fx/reverb.h"

#include <cstring>

#include "engine/synth_engine.h"
#include "fx/effect_common.h"
#include "params/parameter_registry.h"

namespace {

constexpr int32_t kLineLengths[kReverbLines] = {0, 1427, 1559, 1619, 1783, 1861, 1999, 2039};
constexpr int32_t kTapOffsets[kReverbLines] = {0, 11, 26, 39, 58, 75, 86, 107};
constexpr int32_t kOscUnit = 1 << 24;      // oscCos after a clear
constexpr int32_t kOscStepShift = 22;
constexpr int32_t kModulatedLine = 5;
constexpr int32_t kMinPreDelay = 107;      // ring positions (two per frame)
constexpr int32_t kMaxPreDelay = 65429;
constexpr float kSettingScale = 0.98f;     // a setting s becomes s x 0.98 + 0.01
constexpr float kSettingOffset = 0.01f;
constexpr float kMaxLineGain = 0.351f;
constexpr float kMinLineGain = 0.01f;
constexpr float kModShiftBase = 24.5f;
constexpr float kMaxModDepth = 5.0f;
constexpr int32_t kLeftOutLine = 4;
constexpr int32_t kRightOutLine = 5;

inline float settingCoefficient(float s) { return s * kSettingScale + kSettingOffset; }

inline float clamp01(float a) { return (std::fabs(a) + 1.0f - std::fabs(a - 1.0f)) * 0.5f; }

inline float wordToFloat(uint32_t word) {
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

inline uint32_t floatToWord(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

}  // namespace

void ReverbEffect::clear() {
    if (linesWritten) {
        std::memset(ring, 0, sizeof(ring));
        std::memset(lines, 0, sizeof(lines));
        linesWritten = 0;
    }
    writeIndex = 0;
    linePosition = 0;
    for (int32_t k = 1; k < kReverbLines; ++k) lineLengths[k] = kLineLengths[k];
    for (int32_t k = 0; k < kReverbLines; ++k) lineLp[k] = lineHp[k] = 0.0f;
    preLpLeft = preLpRight = preHpLeft = preHpRight = 0.0f;
    oscCos = kOscUnit;
    oscSin = 0;
}

void ReverbEffect::init(SynthEngine* owner, ReverbParams* block, bool linesAreZero) {
    engine = owner;
    params = block;
    if (linesAreZero) linesWritten = 0;
    clear();
}

void processReverb(ReverbEffect* unit, float* buffer, int32_t frames) {
    ReverbParams* p = unit->params;
    if (p->on < kSwitchOn) return;
    if (p->changed) {
        p->changed = 0;
        unit->clear();
    }
    unit->linesWritten = 1;
    const float fs = unit->engine->sampleRate;
    for (float& v : unit->lineLp) flushStateInPlace(v);
    // The line high-passes keep tiny values, but never a non-finite one.
    for (float& v : unit->lineHp) v = finiteOrZero(v);
    float preLpL = flushState(unit->preLpLeft), preLpR = flushState(unit->preLpRight);
    float preHpL = flushState(unit->preHpLeft), preHpR = flushState(unit->preHpRight);

    const float preDelay = p->preDelay * fs * 2.0f;
    int32_t P;
    if (!(preDelay < static_cast<float>(kMaxPreDelay)))
        P = kMaxPreDelay;
    else if (preDelay < static_cast<float>(kMinPreDelay))
        P = kMinPreDelay;
    else
        P = static_cast<int32_t>(preDelay);
    P &= ~1;

    const float a = settingCoefficient(p->preLowPass);
    const float b = settingCoefficient(p->preHighPass);
    const float c = settingCoefficient(p->lowPass);
    const float d = settingCoefficient(p->highPass);
    const float damp = p->damp;
    const float g0 = (1.0f - damp * damp * damp) * kMaxLineGain;
    const float g =
        (std::fabs(g0 - kMinLineGain) + (kMinLineGain + kMaxLineGain) - std::fabs(g0 - kMaxLineGain)) * 0.5f;
    float depth = p->modDepth;
    if (!(depth >= 0.0f)) depth = 0.0f;
    if (depth > kMaxModDepth) depth = kMaxModDepth;
    const int32_t shift = static_cast<int32_t>(std::floor(kModShiftBase - depth));
    const int32_t modRange = 1 << shift;
    const float modScale = 1.0f / static_cast<float>(modRange);
    const float wet = p->wet;
    const float dry = p->dry;

    float* ring = unit->ring;
    int32_t wi = unit->writeIndex;
    int32_t pos = unit->linePosition;
    int32_t oscCos = unit->oscCos;
    int32_t oscSin = unit->oscSin;
    float* lineLp = unit->lineLp;
    float* lineHp = unit->lineHp;
    const int32_t* lengths = unit->lineLengths;

    for (int32_t n = 0; n < frames; ++n) {
        float* frame = buffer + 2 * n;
        const float xL = frame[0];
        const float xR = frame[1];

        preLpL += (xL - preLpL) * a;
        preLpR += (xR - preLpR) * a;
        preHpL += (preLpL - preHpL) * b;
        preHpR += (preLpR - preHpR) * b;
        ring[(wi + P) & kReverbRingMask] = finiteOrZero(preLpL - preHpL);
        ring[(wi + P + 1) & kReverbRingMask] = finiteOrZero(preLpR - preHpR);

        oscSin -= oscCos >> kOscStepShift;
        oscCos += oscSin;

        float r[kReverbLines];
        for (int32_t k = 0; k < kReverbLines; ++k) {
            if (k == kModulatedLine) continue;
            r[k] = unit->lines[k][(pos - lengths[k]) & kReverbLineMask];
        }
        {
            const int32_t u = pos - lengths[kModulatedLine] + (oscCos >> shift);
            const float f = static_cast<float>(oscCos & (modRange - 1)) * modScale;
            const float* line = unit->lines[kModulatedLine];
            const float r0 = line[u & kReverbLineMask];
            const float r1 = line[(u + 1) & kReverbLineMask];
            r[kModulatedLine] = r0 + (r1 - r0) * f;
        }

        const float s0 = r[0] + r[1], s1 = r[0] - r[1], s2 = r[2] + r[3], s3 = r[2] - r[3];
        const float s4 = r[4] + r[5], s5 = r[4] - r[5], s6 = r[6] + r[7], s7 = r[6] - r[7];
        const float t0 = s0 + s2, t1 = s1 + s3, t2 = s0 - s2, t3 = s1 - s3;
        const float t4 = s4 + s6, t5 = s5 + s7, t6 = s4 - s6, t7 = s5 - s7;
        const float h[kReverbLines] = {t0 + t4, t1 + t5, t2 + t6, t3 + t7, t0 - t4, t1 - t5, t2 - t6, t3 - t7};

        for (int32_t k = 0; k < kReverbLines; ++k) {
            lineLp[k] += (h[k] * g - lineLp[k]) * c;
            lineHp[k] += (lineLp[k] - lineHp[k]) * d;
            unit->lines[k][pos] = finiteOrZero((lineLp[k] - lineHp[k]) + ring[(wi + kTapOffsets[k]) & kReverbRingMask]);
        }

        frame[0] = xL * dry + lineLp[kLeftOutLine] * wet;
        frame[1] = xR * dry + lineLp[kRightOutLine] * wet;

        pos = (pos + 1) & kReverbLineMask;
        wi = (wi + 2) & kReverbRingMask;
    }
    unit->writeIndex = wi;
    unit->linePosition = pos;
    unit->oscCos = oscCos;
    unit->oscSin = oscSin;
    unit->preLpLeft = preLpL;
    unit->preLpRight = preLpR;
    unit->preHpLeft = preHpL;
    unit->preHpRight = preHpR;
}

uint32_t legacyReverbLowPassConvert(uint32_t word) {
    const float x = wordToFloat(word);
    return floatToWord(clamp01((0.849f * x + 0.15f - 0.01f) / 0.98f));
}

uint32_t legacyReverbPreHighPassConvert(uint32_t word) {
    const float x = wordToFloat(word);
    return floatToWord(clamp01((0.349f * x + 0.15f - 0.01f) / 0.98f));
}

uint32_t legacyReverbHighPassConvert(uint32_t word) {
    const float x = wordToFloat(word);
    return floatToWord(clamp01((0.349f * x + 0.15f - 0.01f) / 0.98f * 0.125f));
}

void registerReverbParameters(ReverbParams* p, ParameterRegistry* registry) {
    p->on = 0.0f;
    p->preDelay = 0.5f;
    p->preLowPass = 0.1f;
    p->preHighPass = 0.9f;
    p->lowPass = 0.99f;
    p->highPass = 0.01f;
    p->damp = 0.01f;
    p->wet = 0.1f;
    p->dry = 1.0f;
    p->changed = 1;

    ParameterRegistry& r = *registry;
    const auto spacer = [&r]() { r.addLayoutEntry(Element, "", 3, 3, nullptr, ""); };
    {
        ColumnGroup column(r);
        spacer();
        r.add(12, 12, "RevOn|Reverb On", "on", &p->on, Stepped, 0.5f, 0.5f, &p->changed);
    }
    spacer();
    {
        ColumnGroup column(r);
        RowGroup row(r);
        {
            ColumnGroup cell(r);
            r.add(9, 24, "RevPD|Reverb Pre Delay", "predelay", &p->preDelay, Linear, 0.25f, 0.25f, nullptr);
        }
        {
            ColumnGroup cell(r);
            r.addAlias("Reverb Pre LPF", legacyReverbLowPassConvert);
            r.add(17, 17, "RevPLP|Reverb Pre Low Pass", "lp", &p->preLowPass, Linear, 0.5f, 0.5f, nullptr);
        }
        {
            ColumnGroup cell(r);
            r.addAlias("Reverb Pre HPF", legacyReverbPreHighPassConvert);
            r.add(17, 17, "RevPHP|Reverb Pre High Pass", "hp", &p->preHighPass, Linear, 0.5f, 0.5f, nullptr);
        }
    }
    spacer();
    {
        ColumnGroup column(r);
        RowGroup row(r);
        {
            ColumnGroup cell(r);
            r.addAlias("Reverb Low Pass Filter", legacyReverbLowPassConvert);
            r.add(17, 17, "RevLP|Reverb Low Pass", "lp", &p->lowPass, Linear, 0.5f, 0.5f, nullptr);
        }
        {
            ColumnGroup cell(r);
            r.addAlias("Reverb High Pass Filter", legacyReverbHighPassConvert);
            r.add(17, 17, "RevHP|Reverb High Pass", "hp", &p->highPass, Linear, 0.5f, 0.5f, nullptr);
        }
        {
            ColumnGroup cell(r);
            r.add(11, 24, "RevD|Reverb Dampen Amplitude", "damp", &p->damp, Linear, 0.5f, 0.5f, nullptr);
        }
        {
            ColumnGroup cell(r);
            p->modDepth = 5.0f;
            r.add(12, 8, "RevMD|Reverb Modulation depth", "", &p->modDepth, Stepped, 2.5f, 2.5f, nullptr);
        }
    }
    spacer();
    ColumnGroup column(r);
    RowGroup row(r);
    r.add(11, 24, "Rev|Reverb Wet Mix", "mix", &p->wet, Linear, 1.0f, 1.0f, nullptr);
    r.add(11, 24, "RevDry|Reverb Dry Mix", "drymix", &p->dry, Linear, 1.0f, 1.0f, nullptr);
}
