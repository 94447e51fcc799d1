#include "fx/reverb.h"

#include <cfloat>
#include <cstring>

#include <emmintrin.h>

#include "engine/synth_engine.h"
#include "fx/effect_common.h"
#include "params/parameter_registry.h"

namespace {

constexpr int32_t kLineLengths[kReverbLines] = {0, 1427, 1559, 1619, 1783, 1861, 1999, 2039};
constexpr int32_t kTapOffsets[kReverbLines] = {0, 11, 26, 39, 58, 75, 86, 107};
constexpr int32_t kOscUnit = 1 << 24;      // oscCos after a clear
// oscSin −= oscCos / 2^22 followed by oscCos += oscSin is a step with determinant 1 and cos ω = 1
// − 2^−23, so ω ≈ 2^−11 rad per frame: about 12 900 frames per cycle, with oscCos swinging near
// ±2^24.
constexpr int32_t kOscStepShift = 22;
constexpr int32_t kModulatedLine = 5;
// P is clamped into 107..65429 positions and made even, so the farthest tap (107) reads, at the
// latest, the right sample written in the same frame.
constexpr int32_t kMinPreDelay = 107;      // ring positions (two per frame)
constexpr int32_t kMaxPreDelay = 65429;
constexpr float kSettingScale = 0.98f;     // a setting s becomes s x 0.98 + 0.01
constexpr float kSettingOffset = 0.01f;
// g ranges 0.01..0.351. The butterflies scale the vector of line outputs by √8 ≈ 2.83, and 0.351 ×
// 2.83 ≈ 0.993 keeps one pass through matrix and gain below unity before the filters.
constexpr float kMaxLineGain = 0.351f;
constexpr float kMinLineGain = 0.01f;
// shift = floor(24.5 − depth): depth 5 gives 19, so oscCos >> shift swings near ±32 frames; depth
// 2.5 gives 22, about ±4; depth 0 gives 24, about ±1.
constexpr float kModShiftBase = 24.5f;
constexpr float kMaxModDepth = 5.0f;
constexpr int32_t kLeftOutLine = 4;
constexpr int32_t kRightOutLine = 5;

inline float settingCoefficient(float s) { return s * kSettingScale + kSettingOffset; }

// Branch-free clamp: inside 0..1 the terms give a, below 0 they give 0 and above 1 they give 1;
// 1.5 gives (1.5 + 1 − 0.5) / 2 = 1.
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

// (p0, p1, p2, p3) to (p0 + p2, p1 + p3, p0 - p2, p1 - p3).
inline __m128 butterflyPairs(__m128 p) {
    const __m128 low = _mm_movelh_ps(p, p), high = _mm_movehl_ps(p, p);
    return _mm_shuffle_ps(_mm_add_ps(low, high), _mm_sub_ps(low, high), _MM_SHUFFLE(3, 2, 1, 0));
}

// finiteOrZero on every lane.
inline __m128 finiteOrZeroLanes(__m128 v) {
    // Clearing the sign bit gives |v|. The comparison is false for infinities and NaN, so those
    // lanes are masked to 0.
    const __m128 magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    return _mm_and_ps(v, _mm_cmple_ps(magnitude, _mm_set1_ps(FLT_MAX)));
}

// The positions, line lengths, oscillator and bindings of `from`.
void takePositions(ReverbEffect& to, const ReverbEffect& from) {
    to.writeIndex = from.writeIndex;
    to.oscCos = from.oscCos;
    to.oscSin = from.oscSin;
    std::memcpy(to.lineLengths, from.lineLengths, sizeof(to.lineLengths));
    to.linePosition = from.linePosition;
    to.params = from.params;
    to.engine = from.engine;
}

}  // namespace

void ReverbEffect::clear() {
    clearLines();
    writeIndex = 0;
    linePosition = 0;
    for (int32_t k = 1; k < kReverbLines; ++k) lineLengths[k] = kLineLengths[k];
    for (int32_t k = 0; k < kReverbLines; ++k) lineLp[k] = lineHp[k] = 0.0f;
    preLpLeft = preLpRight = preHpLeft = preHpRight = 0.0f;
    oscCos = kOscUnit;
    oscSin = 0;
}

void ReverbEffect::restartFrom(const ReverbEffect& from) {
    clearLines();
    takePositions(*this, from);
    for (int32_t k = 0; k < kReverbLines; ++k) lineLp[k] = lineHp[k] = 0.0f;
    preLpLeft = preLpRight = preHpLeft = preHpRight = 0.0f;
}

// linesWritten starts at 1, so a unit's first clear zeroes 256 KiB of ring and 64 KiB of lines
// unless init was told they already read as zeros.
void ReverbEffect::clearLines() {
    if (linesWritten) {
        std::memset(ring, 0, sizeof(ring));
        std::memset(lines, 0, sizeof(lines));
    }
    linesWritten = 0;
}

void ReverbEffect::init(SynthEngine* owner, ReverbParams* block, bool linesAreZero) {
    engine = owner;
    params = block;
    if (linesAreZero) linesWritten = 0;
    clear();
}

// While off, returns without touching the buffer or the state, so the dry signal passes unchanged.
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

    // Seconds become ring positions, two per frame: 0.5 s at 48 000 Hz gives 48 000 positions, 24
    // 000 frames. The !( < ) form also sends NaN to the maximum.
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
    // damp 0.5 gives (1 − 0.125) × 0.351 ≈ 0.307, and damp 1 gives 0. The next line, (|g0 − lo| +
    // lo + hi − |g0 − hi|) / 2, clamps g0 into 0.01..0.351, so damp 1 ends at 0.01.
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
    const int32_t* lengths = unit->lineLengths;

    // The eight lines' filters run in two registers, lines 0..3 and 4..7: every lane computes exactly what
    // one line's scalar form computes.
    const __m128 vg = _mm_set1_ps(g), vc = _mm_set1_ps(c), vd = _mm_set1_ps(d);
    const __m128 vDry = _mm_set1_ps(dry), vWet = _mm_set1_ps(wet);
    __m128 lpLo = _mm_loadu_ps(unit->lineLp), lpHi = _mm_loadu_ps(unit->lineLp + 4);
    __m128 hpLo = _mm_loadu_ps(unit->lineHp), hpHi = _mm_loadu_ps(unit->lineHp + 4);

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

        // The sine is updated first and the cosine from the new sine. That order gives the step
        // determinant 1, so apart from rounding the amplitude neither grows nor decays.
        oscSin -= oscCos >> kOscStepShift;
        oscCos += oscSin;

        float r[kReverbLines];
        for (int32_t k = 0; k < kReverbLines; ++k) {
            if (k == kModulatedLine) continue;
            r[k] = unit->lines[k][(pos - lengths[k]) & kReverbLineMask];
        }
        {
            // The delay is the length minus (oscCos >> shift) minus f. With shift 19 and oscCos =
            // 3·2^19 + 2^18, u = pos − 1861 + 3 and f = 0.5, halfway between u and the newer u +
            // 1.
            const int32_t u = pos - lengths[kModulatedLine] + (oscCos >> shift);
            const float f = static_cast<float>(oscCos & (modRange - 1)) * modScale;
            const float* line = unit->lines[kModulatedLine];
            const float r0 = line[u & kReverbLineMask];
            const float r1 = line[(u + 1) & kReverbLineMask];
            r[kModulatedLine] = r0 + (r1 - r0) * f;
        }

        // First butterfly stage: (s0, s2, s4, s6) and (s1, s3, s5, s7); then (s0..s3) and (s4..s7).
        const __m128 even = _mm_setr_ps(r[0], r[2], r[4], r[6]);
        const __m128 odd = _mm_setr_ps(r[1], r[3], r[5], r[7]);
        const __m128 sums = _mm_add_ps(even, odd), differences = _mm_sub_ps(even, odd);
        const __m128 hLo0 = butterflyPairs(_mm_unpacklo_ps(sums, differences));  // t0..t3
        const __m128 hHi0 = butterflyPairs(_mm_unpackhi_ps(sums, differences));  // t4..t7
        const __m128 hLo = _mm_add_ps(hLo0, hHi0), hHi = _mm_sub_ps(hLo0, hHi0);

        // lp follows g × h with coefficient c. hp, a second low-pass of the lp just updated, is
        // subtracted when writing, so lp − hp is the band the line keeps.
        lpLo = _mm_add_ps(lpLo, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(hLo, vg), lpLo), vc));
        lpHi = _mm_add_ps(lpHi, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(hHi, vg), lpHi), vc));
        hpLo = _mm_add_ps(hpLo, _mm_mul_ps(_mm_sub_ps(lpLo, hpLo), vd));
        hpHi = _mm_add_ps(hpHi, _mm_mul_ps(_mm_sub_ps(lpHi, hpHi), vd));
        const __m128 tapLo = _mm_setr_ps(ring[(wi + kTapOffsets[0]) & kReverbRingMask],
                                         ring[(wi + kTapOffsets[1]) & kReverbRingMask],
                                         ring[(wi + kTapOffsets[2]) & kReverbRingMask],
                                         ring[(wi + kTapOffsets[3]) & kReverbRingMask]);
        const __m128 tapHi = _mm_setr_ps(ring[(wi + kTapOffsets[4]) & kReverbRingMask],
                                         ring[(wi + kTapOffsets[5]) & kReverbRingMask],
                                         ring[(wi + kTapOffsets[6]) & kReverbRingMask],
                                         ring[(wi + kTapOffsets[7]) & kReverbRingMask]);
        alignas(16) float written[kReverbLines];
        // The written value is the filtered line plus its tap. A non-finite result is written as
        // 0, so it does not circulate through the lines.
        _mm_store_ps(written, finiteOrZeroLanes(_mm_add_ps(_mm_sub_ps(lpLo, hpLo), tapLo)));
        _mm_store_ps(written + 4, finiteOrZeroLanes(_mm_add_ps(_mm_sub_ps(lpHi, hpHi), tapHi)));
        for (int32_t k = 0; k < kReverbLines; ++k) unit->lines[k][pos] = written[k];

        // Left from line 4, right from line 5: lanes 0 and 1 of the upper register.
        static_assert(kLeftOutLine == 4 && kRightOutLine == 5, "the outputs are the upper register's first lanes");
        const __m128 x = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(frame));
        const __m128 out = _mm_add_ps(_mm_mul_ps(x, vDry), _mm_mul_ps(lpHi, vWet));
        _mm_storel_pi(reinterpret_cast<__m64*>(frame), out);

        pos = (pos + 1) & kReverbLineMask;
        wi = (wi + 2) & kReverbRingMask;
    }
    _mm_storeu_ps(unit->lineLp, lpLo);
    _mm_storeu_ps(unit->lineLp + 4, lpHi);
    _mm_storeu_ps(unit->lineHp, hpLo);
    _mm_storeu_ps(unit->lineHp + 4, hpHi);
    unit->writeIndex = wi;
    unit->linePosition = pos;
    unit->oscCos = oscCos;
    unit->oscSin = oscSin;
    unit->preLpLeft = preLpL;
    unit->preLpRight = preLpR;
    unit->preHpLeft = preHpL;
    unit->preHpRight = preHpR;
}

// Maps an old setting x onto a setting whose settingCoefficient equals 0.849x + 0.15, clamped: x =
// 0 gives 0.14 / 0.98 ≈ 0.143, and x = 1 gives 1.009, clamped to 1.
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

// `changed` starts at 1, so the first processing call clears the state. Only the on switch's
// record receives &p->changed.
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
