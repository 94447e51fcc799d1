// The wave-shaper oscillator: 64 morph frames shaped from one bank cycle, played by up to 16 super
// voices from band-limited copies, with crossfades when the frame or the band limit changes.

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <emmintrin.h>

// The render is built three times: for the baseline instruction set and, on 64-bit x86 processors that
// have them, with the three-operand (VEX) encoding of the same SSE operations, which spares the register
// copies the two-operand forms need, and with eight super voices to an AVX2 register. All do the very
// same arithmetic in the same order (no fused multiply-add), so every sample is the same whichever one
// runs.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define TAVRO_WAVE_VEX 1
#define TAVRO_WAVE_WIDE 1
#include <immintrin.h>
#else
#define TAVRO_WAVE_VEX 0
#define TAVRO_WAVE_WIDE 0
#endif

#include "osc/osc_common.h"
#include "osc/oscillator_slot.h"
#include "osc/wave_bank.h"

namespace {
constexpr int32_t kFrameMask = kWaveFrameSize - 1;
constexpr int32_t kHalfFrame = kWaveFrameSize / 2;
constexpr int32_t kCycleMask = kWaveCycleSize - 1;
constexpr float kLastFrame = static_cast<float>(kWaveFrames - 1);
constexpr float kMirrorPeriod = 1.998f;
constexpr float kMirrorTurn = 0.999f;
constexpr float kBendOff = 32.0f;
constexpr float kShapeExponentSpan = 10.0f;
constexpr float kBitLevels = 255.0f;
constexpr float kOctavePhaseSpan = 255.0f;
constexpr float kLowPassFloor = 0.01f;
constexpr float kLowPassSpan = 0.99f;
constexpr float kMaxLevel = static_cast<float>(kBandLimitLevels - 1);
constexpr float kFadeRateLevel = 0.0025f;
constexpr float kFadeRateFrame = 0.0005f;
constexpr float kFadeRateOther = 0.001f;
constexpr float kFadeDone = 0.999f;
constexpr float kPhaseFraction = 1.0f / 8388608.0f;  // 2^-23
constexpr float kMorphScale = 1.0f / 127.0f;

enum CopyMode : int32_t { CopyKeep = 0, CopyPhases = 1 };

const float kSilentTable[kBandLimitedStride] = {};

// The running values of the super voices over a control step, four to an SSE register (or eight to an
// AVX one). Lanes past the voice count are kept at zero and are never summed. Only the groups of four in
// use are written: clearing all of them would cost more than a short block's voices. A group of eight
// whose last four lanes hold a voice or more has its padding in those four; a last group of eight with
// four voices or fewer runs as a group of four.
struct alignas(32) SuperVoiceLanes {
    float gainL[kMaxSuperVoices];
    float gainR[kMaxSuperVoices];
    float stepGainL[kMaxSuperVoices];
    float stepGainR[kMaxSuperVoices];
    uint32_t phase[kMaxSuperVoices];
    uint32_t increment[kMaxSuperVoices];
    uint32_t stepIncrement[kMaxSuperVoices];

    // Takes the running values of the first `count` (1..16) voices and their steps toward the new gains
    // and increments over a control step: (new - now) / kStepFrames, the increment's quotient truncated.
    // Lanes past the count are zero. Says whether every voice's gains hold (both steps +0 or -0).
    bool take(int32_t count, const float* fromGainL, const float* fromGainR, const uint32_t* fromPhase,
              const uint32_t* fromIncrement, const float* newGainL, const float* newGainR,
              const uint32_t* newIncrement) {
        static_assert(kStepFrames == 32, "the increment's step is a shift by five");
        const __m128 inverse = _mm_set1_ps(kStepFramesInverse);
        int32_t moving = 0;
        for (int32_t j = 0; j < count; j += 4) {
            const __m128i inUse = lanesInUse(j, count);
            const __m128 mask = _mm_castsi128_ps(inUse);
            const __m128 gl = _mm_and_ps(_mm_loadu_ps(fromGainL + j), mask);
            const __m128 gr = _mm_and_ps(_mm_loadu_ps(fromGainR + j), mask);
            const __m128i inc = _mm_and_si128(loadLanes(fromIncrement + j), inUse);
            const __m128 sl = _mm_and_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(newGainL + j), gl), inverse), mask);
            const __m128 sr = _mm_and_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(newGainR + j), gr), inverse), mask);
            const __m128i change = _mm_and_si128(_mm_sub_epi32(loadLanes(newIncrement + j), inc), inUse);
            // change / 32 as an int32_t division: negative values are raised by 31 before the shift.
            const __m128i rounding = _mm_srli_epi32(_mm_srai_epi32(change, 31), 32 - 5);
            _mm_store_ps(gainL + j, gl);
            _mm_store_ps(gainR + j, gr);
            _mm_store_ps(stepGainL + j, sl);
            _mm_store_ps(stepGainR + j, sr);
            _mm_store_si128(reinterpret_cast<__m128i*>(phase + j), _mm_and_si128(loadLanes(fromPhase + j), inUse));
            _mm_store_si128(reinterpret_cast<__m128i*>(increment + j), inc);
            _mm_store_si128(reinterpret_cast<__m128i*>(stepIncrement + j),
                            _mm_srai_epi32(_mm_add_epi32(change, rounding), 5));
            const __m128 zero = _mm_setzero_ps();
            moving |= _mm_movemask_ps(_mm_or_ps(_mm_cmpneq_ps(sl, zero), _mm_cmpneq_ps(sr, zero)));
        }
        return moving == 0;
    }

    // Writes the running values of the first `count` voices back; the values past them stay.
    void giveBack(int32_t count, float* toGainL, float* toGainR, uint32_t* toPhase, uint32_t* toIncrement) const {
        for (int32_t j = 0; j < count; j += 4) {
            const __m128i inUse = lanesInUse(j, count);
            blendLanes(toGainL + j, _mm_castps_si128(_mm_load_ps(gainL + j)), inUse);
            blendLanes(toGainR + j, _mm_castps_si128(_mm_load_ps(gainR + j)), inUse);
            blendLanes(toPhase + j, _mm_load_si128(reinterpret_cast<const __m128i*>(phase + j)), inUse);
            blendLanes(toIncrement + j, _mm_load_si128(reinterpret_cast<const __m128i*>(increment + j)), inUse);
        }
    }

private:
    // All ones in the lanes of voices first..first + 3 that are below count.
    static __m128i lanesInUse(int32_t first, int32_t count) {
        return _mm_cmplt_epi32(_mm_add_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(first)),
                               _mm_set1_epi32(count));
    }
    static __m128i loadLanes(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    // The lanes of `values` in use replace those at p; the others keep theirs.
    static void blendLanes(void* p, __m128i values, __m128i inUse) {
        auto* at = static_cast<__m128i*>(p);
        const __m128i old = _mm_loadu_si128(at);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(inUse, values), _mm_andnot_si128(inUse, old)));
    }
};

// The table positions of four phases (their top nine bits), taken two at a time through a 64-bit
// register: fewer shuffles than one lane at a time.
struct TableIndices {
    uint32_t i0, i1, i2, i3;
};

// The four positions of idx (each below 512).
inline TableIndices positions(__m128i idx) {
#if defined(__x86_64__)
    const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(idx));
    const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(idx, idx)));
    return {static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32), static_cast<uint32_t>(high),
            static_cast<uint32_t>(high >> 32)};
#else
    alignas(16) uint32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), idx);
    return {i[0], i[1], i[2], i[3]};
#endif
}

inline TableIndices tableIndices(__m128i phases) { return positions(_mm_srli_epi32(phases, 23)); }

// A voice's phase and increment n frames on: phase += increment and increment += step, n times over
// (exact, in integers).
inline void advancePhase(uint32_t& phase, uint32_t& increment, uint32_t step, uint32_t n) {
    phase += n * increment + n * (n - 1) / 2 * step;
    increment += n * step;
}

// The neighbours at i and at j of a table: table[i], table[i + 1], table[j], table[j + 1]. Each pair is one
// 64-bit load, at any float's alignment.
inline __m128 tablePairs(const float* table, uint32_t i, uint32_t j) {
    return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + i)),
                        reinterpret_cast<const __m64*>(table + j));
}

// Interpolated table values of four phases. The table holds 513 floats (the last repeats the first), so
// every position has its right neighbour.
inline __m128 readTable(const float* table, const TableIndices& idx, __m128 frac) {
    const __m128 p01 = tablePairs(table, idx.i0, idx.i1);
    const __m128 p23 = tablePairs(table, idx.i2, idx.i3);
    // p01 = a0 b0 a1 b1, p23 = a2 b2 a3 b3.
    const __m128 a = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 b = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), frac));
}

// The products of up to four frames of one group of four super voices, frames in lanes after the
// transpose: the group's running values advance one frame at a time, exactly as one voice at a time
// would. Frames from `n` on are left out (their products are zero and the values do not advance).
struct GroupValues {
    __m128 gl, gr, sl, sr;
    __m128i ph, inc, si;
};

template <bool Fade, int32_t N>
inline void groupQuad(GroupValues& v, const float* tableA, const float* tableB, __m128* al, __m128* ar, __m128* bl,
                      __m128* br) {
    const __m128i fractionMask = _mm_set1_epi32(0x7FFFFF);
    const __m128 fractionScale = _mm_set1_ps(kPhaseFraction);
    for (int32_t f = 0; f < 4; ++f) {
        if (f >= N) {
            al[f] = ar[f] = bl[f] = br[f] = _mm_setzero_ps();
            continue;
        }
        v.gl = _mm_add_ps(v.gl, v.sl);
        v.gr = _mm_add_ps(v.gr, v.sr);
        const TableIndices idx = tableIndices(v.ph);
        const __m128 frac = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(v.ph, fractionMask)), fractionScale);
        const __m128 va = readTable(tableA, idx, frac);
        al[f] = _mm_mul_ps(va, v.gl);
        ar[f] = _mm_mul_ps(va, v.gr);
        if (Fade) {
            const __m128 vb = readTable(tableB, idx, frac);
            bl[f] = _mm_mul_ps(vb, v.gl);
            br[f] = _mm_mul_ps(vb, v.gr);
        }
        v.ph = _mm_add_epi32(v.ph, v.inc);
        v.inc = _mm_add_epi32(v.inc, v.si);
    }
}

// The engine generator's states one to four draws on from any state x: mul[i] x + add[i] (the
// generator is affine), found by running it from 0 and from 1.
struct DrawsAhead {
    alignas(16) uint32_t mul[4];
    alignas(16) uint32_t add[4];
    DrawsAhead() {
        EngineRandom fromZero, fromOne;
        fromZero.seed(0);
        fromOne.seed(1);
        for (int32_t i = 0; i < 4; ++i) {
            fromZero.next();
            fromOne.next();
            add[i] = fromZero.state;
            mul[i] = fromOne.state - fromZero.state;
        }
    }
};
const DrawsAhead kDrawsAhead;

// The low 32 bits of the products of four pairs (SSE2 has no such multiply).
inline __m128i multiplyLow(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// What the slot's super voices take from one control step for their random walks and pitches.
struct WalkInputs {
    float unstableMod, range, speed;  // unstableStep's inputs
    float spread, det, base;          // pitch = (spread x detune + det) x 0.01 + base + walk
};

// The random walks (unstableStep) of the first `count` super voices, with the engine's generator drawn
// once per voice in voice order, and their pitches, four voices at a time: the same operations per
// voice. A pitch that differs from lastPitch (or is NaN) is kept there and in pitches[j], and its bit
// set in the result.
inline uint32_t walkPitches(EngineRandom& rng, int32_t count, const WalkInputs& in, const float* detune,
                            float* unstable, float* lastPitch, float* pitches) {
    const __m128i mul = _mm_load_si128(reinterpret_cast<const __m128i*>(kDrawsAhead.mul));
    const __m128i add = _mm_load_si128(reinterpret_cast<const __m128i*>(kDrawsAhead.add));
    const __m128i outputMask = _mm_set1_epi32(0x7FFF);
    const __m128 bipolarScale = _mm_set1_ps(2.0f / kEngineRandomMax);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 k = _mm_set1_ps(in.unstableMod * 12.0f / 64.0f + in.range);
    const __m128 speed = _mm_set1_ps(in.speed);
    const __m128 spread = _mm_set1_ps(in.spread);
    const __m128 det = _mm_set1_ps(in.det);
    const __m128 hundredth = _mm_set1_ps(0.01f);
    const __m128 base = _mm_set1_ps(in.base);
    uint32_t state = rng.state;
    uint32_t changed = 0;
    for (int32_t j = 0; j < count; j += 4) {
        const int32_t used = count - j < 4 ? count - j : 4;
        const __m128i inUseBits = _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(used));
        const __m128 inUse = _mm_castsi128_ps(inUseBits);
        alignas(16) uint32_t states[4];
        const __m128i drawn = _mm_add_epi32(multiplyLow(mul, _mm_set1_epi32(static_cast<int32_t>(state))), add);
        _mm_store_si128(reinterpret_cast<__m128i*>(states), drawn);
        state = states[used - 1];
        const __m128 r = _mm_sub_ps(
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(drawn, 16), outputMask)), bipolarScale), one);
        const __m128 walk = _mm_loadu_ps(unstable + j);
        const __m128 next = _mm_add_ps(walk, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(k, r), walk), speed));
        const __m128 pitch = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(spread, _mm_loadu_ps(detune + j)), det), hundredth), base),
            next);
        _mm_storeu_ps(unstable + j, _mm_or_ps(_mm_and_ps(inUse, next), _mm_andnot_ps(inUse, walk)));
        // An equal pitch gives the same power (+0 and -0 both give 1); NaN never compares equal.
        const __m128 last = _mm_loadu_ps(lastPitch + j);
        const __m128 moved = _mm_and_ps(_mm_cmpneq_ps(pitch, last), inUse);
        _mm_storeu_ps(lastPitch + j, _mm_or_ps(_mm_and_ps(moved, pitch), _mm_andnot_ps(moved, last)));
        _mm_storeu_ps(pitches + j, pitch);
        changed |= static_cast<uint32_t>(_mm_movemask_ps(moved)) << j;
    }
    rng.state = state;
    return changed;
}

// For each voice j whose bit is set in `changed`: cycles per frame hz[j] / sampleRate and its phase
// increment, as phaseIncrement gives it, into cycles[j] and increments[j].
inline void takeChangedPitches(uint32_t changed, const float* hz, float sampleRate, float* cycles,
                               uint32_t* increments) {
    const __m128 rate = _mm_set1_ps(sampleRate);
    const __m128 scale = _mm_set1_ps(kPhaseScale);
    const __m128 limit = _mm_set1_ps(2147483648.0f);  // 2^31: below it a 32-bit truncation is the same
    const __m128 lowest = _mm_set1_ps(-2147483648.0f);
    for (int32_t g = 0; changed >> (4 * g) != 0; ++g) {
        const uint32_t lanes = (changed >> (4 * g)) & 0xFu;
        if (lanes == 0) continue;
        alignas(16) float c[4];
        alignas(16) uint32_t inc[4];
        const __m128 quotient = _mm_div_ps(_mm_load_ps(hz + 4 * g), rate);
        const __m128 units = _mm_mul_ps(quotient, scale);
        _mm_store_ps(c, quotient);
        // In range (and not NaN) on every lane: one conversion; else truncToPhase lane by lane.
        const bool inRange =
            _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(units, limit), _mm_cmpgt_ps(units, lowest))) == 0xF;
        if (inRange) {
            _mm_store_si128(reinterpret_cast<__m128i*>(inc), _mm_cvttps_epi32(units));
        } else {
            for (int32_t l = 0; l < 4; ++l) inc[l] = phaseIncrement(c[l]);
        }
        for (int32_t l = 0; l < 4; ++l) {
            if (!(lanes & (1u << l))) continue;
            cycles[4 * g + l] = c[l];
            increments[4 * g + l] = inc[l];
        }
    }
}

// panGains of every super voice at position pan + side[j] x width, four at a time (left and right have
// room for a whole last group).
inline void superVoicePanGains(const float* side, int32_t count, float pan, float width, float gain, float* left,
                               float* right) {
    const __m128 p = _mm_set1_ps(pan), w = _mm_set1_ps(width), g = _mm_set1_ps(gain);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    for (int32_t j = 0; j < count; j += 4) {
        const __m128 raw = _mm_add_ps(p, _mm_mul_ps(_mm_loadu_ps(side + j), w));
        // clampUnit: x > 0 ? (x < 1 ? x : 1) : 0.
        const __m128 below = _mm_cmplt_ps(raw, one);
        const __m128 x = _mm_and_ps(_mm_cmpgt_ps(raw, zero),
                                    _mm_or_ps(_mm_and_ps(below, raw), _mm_andnot_ps(below, one)));
        const __m128 rest = _mm_sub_ps(one, x);
        _mm_storeu_ps(left + j, _mm_mul_ps(_mm_mul_ps(g, rest), _mm_sub_ps(two, _mm_and_ps(rest, absMask))));
        _mm_storeu_ps(right + j, _mm_mul_ps(_mm_mul_ps(g, x), _mm_sub_ps(two, _mm_and_ps(x, absMask))));
    }
}

// Adds the first `voices` (1..4) products of p, voice by voice, into the frame sums at sum.
inline __attribute__((always_inline)) void accumulateVoices(__m128* p, float* sum, int32_t voices) {
    _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
    __m128 s = _mm_load_ps(sum);
    if (voices == 4) {
        s = _mm_add_ps(s, p[0]);
        s = _mm_add_ps(s, p[1]);
        s = _mm_add_ps(s, p[2]);
        s = _mm_add_ps(s, p[3]);
    } else {
        for (int32_t k = 0; k < voices; ++k) s = _mm_add_ps(s, p[k]);
    }
    _mm_store_ps(sum, s);
}

// One quad of frames (the first N of it) of one group into the frame sums from `first` on: the first
// `voices` products of each frame, voice by voice (Voices 4: all four, else the count passed).
template <bool Fade, int32_t N, int32_t Voices>
inline __attribute__((always_inline)) void groupQuadInto(GroupValues& v, const float* tableA, const float* tableB,
                                                         float (*sums)[kStepFrames], int32_t first,
                                                         int32_t voices = Voices) {
    __m128 al[4], ar[4], bl[4], br[4];
    groupQuad<Fade, N>(v, tableA, tableB, al, ar, bl, br);
    const int32_t used = Voices == 4 ? 4 : voices;
    accumulateVoices(al, sums[0] + first, used);
    accumulateVoices(ar, sums[1] + first, used);
    if (Fade) {
        accumulateVoices(bl, sums[2] + first, used);
        accumulateVoices(br, sums[3] + first, used);
    }
}

// Runs the group of four super voices from `first` (its first `voices`, 1..4, in use) over `frames`
// frames (at most one control step), adding each frame's products into the frame sums in voice order.
// The group keeps its values in registers over all the frames and stores them back at the end.
template <bool Fade>
inline __attribute__((always_inline)) void runGroupQuads(SuperVoiceLanes& lanes, int32_t first, int32_t voices,
                                                         const float* tableA, const float* tableB,
                                                         float (*sums)[kStepFrames], int32_t frames) {
    GroupValues v;
    v.gl = _mm_load_ps(lanes.gainL + first);
    v.gr = _mm_load_ps(lanes.gainR + first);
    v.sl = _mm_load_ps(lanes.stepGainL + first);
    v.sr = _mm_load_ps(lanes.stepGainR + first);
    v.ph = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.phase + first));
    v.inc = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.increment + first));
    v.si = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.stepIncrement + first));
    // Whole quads of a whole group first: no frame or voice counts to look at inside the loop.
    const int32_t wholeQuads = frames / 4;
    if (voices == 4) {
        for (int32_t q = 0; q < wholeQuads; ++q) groupQuadInto<Fade, 4, 4>(v, tableA, tableB, sums, 4 * q);
    } else {
        for (int32_t q = 0; q < wholeQuads; ++q) groupQuadInto<Fade, 4, 0>(v, tableA, tableB, sums, 4 * q, voices);
    }
    switch (frames - 4 * wholeQuads) {
        case 1: groupQuadInto<Fade, 1, 0>(v, tableA, tableB, sums, 4 * wholeQuads, voices); break;
        case 2: groupQuadInto<Fade, 2, 0>(v, tableA, tableB, sums, 4 * wholeQuads, voices); break;
        case 3: groupQuadInto<Fade, 3, 0>(v, tableA, tableB, sums, 4 * wholeQuads, voices); break;
        default: break;
    }
    _mm_store_ps(lanes.gainL + first, v.gl);
    _mm_store_ps(lanes.gainR + first, v.gr);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.phase + first), v.ph);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.increment + first), v.inc);
}

enum SumRow : int32_t { SumAL = 0, SumAR = 1, SumBL = 2, SumBR = 3 };

// Adds the left and right sums of four frames (the first n of them, n >= 1) into out (interleaved stereo).
inline __attribute__((always_inline)) void addQuadSums(float* out, __m128 left, __m128 right, int32_t n) {
    if (n >= 4) {
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_unpacklo_ps(left, right)));
        _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_unpackhi_ps(left, right)));
    } else {
        alignas(16) float l[4], r[4];
        _mm_store_ps(l, left);
        _mm_store_ps(r, right);
        for (int32_t f = 0; f < n; ++f) {
            out[2 * f] += l[f];
            out[2 * f + 1] += r[f];
        }
    }
}

// Adds the frame sums of `frames` frames into out (interleaved stereo). With Fade a frame is
// a + (b - a) x shapes[i] of the sums of tables A and B.
template <bool Fade>
inline __attribute__((always_inline)) void addFrameSums(float (*sums)[kStepFrames], const float* shapes, float* out,
                                                        int32_t frames) {
    for (int32_t first = 0; first < frames; first += 4) {
        const int32_t n = frames - first < 4 ? frames - first : 4;
        __m128 left = _mm_load_ps(sums[SumAL] + first);
        __m128 right = _mm_load_ps(sums[SumAR] + first);
        if (Fade) {
            alignas(16) float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int32_t f = 0; f < n; ++f) s[f] = shapes[first + f];
            const __m128 shape = _mm_load_ps(s);
            const __m128 sumBL = _mm_load_ps(sums[SumBL] + first);
            const __m128 sumBR = _mm_load_ps(sums[SumBR] + first);
            left = _mm_add_ps(left, _mm_mul_ps(_mm_sub_ps(sumBL, left), shape));
            right = _mm_add_ps(right, _mm_mul_ps(_mm_sub_ps(sumBR, right), shape));
        }
        addQuadSums(out + 2 * first, left, right, n);
    }
}

// Adds `frames` (at most one control step) frames of the super voices into out (interleaved stereo).
// Each voice's gains, phase and increment advance exactly as one voice at a time would; the products of
// a frame are summed in voice order starting from zero, so every output sample is the same as a plain
// loop over the voices gives. A group of four voices keeps its values in registers over all the frames;
// the frame sums wait in a small buffer between groups. With Fade, tableB is played too and the frame is
// a + (b - a) x shapes[i] of the two sums.
template <bool Fade>
inline __attribute__((always_inline)) void runSuperVoices(SuperVoiceLanes& lanes, int32_t count,
                                                          const float* tableA, const float* tableB,
                                                          const float* shapes, float* out, int32_t frames) {
    alignas(16) float sums[4][kStepFrames];
    const int32_t quads = (frames + 3) / 4;
    for (int32_t s = 0; s < (Fade ? 4 : 2); ++s) std::memset(sums[s], 0, sizeof(float) * 4 * static_cast<size_t>(quads));
    for (int32_t first = 0; first < count; first += 4) {
        const int32_t voices = count - first < 4 ? count - first : 4;
        runGroupQuads<Fade>(lanes, first, voices, tableA, tableB, sums, frames);
    }
    addFrameSums<Fade>(sums, shapes, out, frames);
}

// The products of voices whose gains hold over the run (every step gain +0 or -0), with four frames of a
// voice in the lanes, so that the products need no transpose. The frames' values are the ones a frame at
// a time gives: phases and increments are integers, so a frame's phase ph + k x inc + k (k - 1) / 2 x
// step is the same as k additions; a gain plus a zero step stays the gain plus one zero step after any
// number of additions (only the sign of a zero gain can change, at the first addition), so every frame
// uses g + step. The frame sums start at zero and take the products in voice order, as the groups do.
//
// Each voice's values with four frames in the lanes: the phases and increments of the next four frames,
// the gains (g + step) and the steps of a quad (each lane's phase gains its four increments, 4 inc + 6
// step; its increment 4 step).
struct SteadyVoices {
    alignas(16) uint32_t phase[kMaxSuperVoices][4];
    alignas(16) uint32_t increment[kMaxSuperVoices][4];
    alignas(16) uint32_t quadRise[kMaxSuperVoices][4];
    alignas(16) uint32_t quadStep[kMaxSuperVoices][4];
    alignas(16) float gainL[kMaxSuperVoices][4];
    alignas(16) float gainR[kMaxSuperVoices][4];

    // Takes the first `count` voices' values from the lanes, four voices at a time.
    void take(const SuperVoiceLanes& lanes, int32_t count) {
        for (int32_t j = 0; j < count; j += 4) {
            __m128i p0 = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.phase + j));
            __m128i i0 = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.increment + j));
            const __m128i si = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.stepIncrement + j));
            // Frame by frame, as the voices advance.
            const __m128i p1 = _mm_add_epi32(p0, i0);
            const __m128i i1 = _mm_add_epi32(i0, si);
            const __m128i p2 = _mm_add_epi32(p1, i1);
            const __m128i i2 = _mm_add_epi32(i1, si);
            const __m128i p3 = _mm_add_epi32(p2, i2);
            const __m128i i3 = _mm_add_epi32(i2, si);
            __m128 ph[4] = {_mm_castsi128_ps(p0), _mm_castsi128_ps(p1), _mm_castsi128_ps(p2), _mm_castsi128_ps(p3)};
            __m128 inc[4] = {_mm_castsi128_ps(i0), _mm_castsi128_ps(i1), _mm_castsi128_ps(i2), _mm_castsi128_ps(i3)};
            _MM_TRANSPOSE4_PS(ph[0], ph[1], ph[2], ph[3]);
            _MM_TRANSPOSE4_PS(inc[0], inc[1], inc[2], inc[3]);
            const __m128 step = _mm_castsi128_ps(_mm_slli_epi32(si, 2));
            const __m128 rise = _mm_castsi128_ps(_mm_add_epi32(_mm_slli_epi32(si, 2), _mm_slli_epi32(si, 1)));
            const __m128 gl = _mm_add_ps(_mm_load_ps(lanes.gainL + j), _mm_load_ps(lanes.stepGainL + j));
            const __m128 gr = _mm_add_ps(_mm_load_ps(lanes.gainR + j), _mm_load_ps(lanes.stepGainR + j));
            store(phase[j], ph);
            store(increment[j], inc);
            spread(quadStep[j], step);
            spread(quadRise[j], rise);
            spread(gainL[j], gl);
            spread(gainR[j], gr);
        }
    }

private:
    static void store(void* to, const __m128* rows) {
        auto* p = static_cast<float*>(to);
        for (int32_t l = 0; l < 4; ++l) _mm_store_ps(p + 4 * l, rows[l]);
    }
    // Lane l of x into all four lanes of the l-th row.
    static void spread(void* to, __m128 x) {
        auto* p = static_cast<float*>(to);
        _mm_store_ps(p, _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 0, 0, 0)));
        _mm_store_ps(p + 4, _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ps(p + 8, _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 2, 2)));
        _mm_store_ps(p + 12, _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 3, 3)));
    }
};

// steadyQuads adds the frames from `first` on, `Quads` quads of them (the last one the first `frames -
// first` frames), into out, and moves the voices' phases and increments on past them. Lanes past the
// run's end play on into phases past it; their sums are never used.
template <int32_t Quads>
inline __attribute__((always_inline)) void steadyQuads(SteadyVoices& voices, int32_t count, const float* table,
                                                       float* out, int32_t first, int32_t frames) {
    const __m128i fractionMask = _mm_set1_epi32(0x7FFFFF);
    const __m128 fractionScale = _mm_set1_ps(kPhaseFraction);
    // The frame sums stay in registers over the voices.
    __m128 sumL[Quads], sumR[Quads];
    for (int32_t q = 0; q < Quads; ++q) sumL[q] = sumR[q] = _mm_setzero_ps();
    for (int32_t v = 0; v < count; ++v) {
        auto* phaseAt = reinterpret_cast<__m128i*>(voices.phase[v]);
        auto* incrementAt = reinterpret_cast<__m128i*>(voices.increment[v]);
        __m128i phases = _mm_load_si128(phaseAt);
        __m128i increments = _mm_load_si128(incrementAt);
        const __m128i quadRise = _mm_load_si128(reinterpret_cast<const __m128i*>(voices.quadRise[v]));
        const __m128i quadStep = _mm_load_si128(reinterpret_cast<const __m128i*>(voices.quadStep[v]));
        const __m128 gainL = _mm_load_ps(voices.gainL[v]);
        const __m128 gainR = _mm_load_ps(voices.gainR[v]);
        for (int32_t q = 0; q < Quads; ++q) {
            const TableIndices idx = tableIndices(phases);
            const __m128 frac = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(phases, fractionMask)), fractionScale);
            const __m128 va = readTable(table, idx, frac);
            sumL[q] = _mm_add_ps(sumL[q], _mm_mul_ps(va, gainL));
            sumR[q] = _mm_add_ps(sumR[q], _mm_mul_ps(va, gainR));
            phases = _mm_add_epi32(phases, _mm_add_epi32(_mm_slli_epi32(increments, 2), quadRise));
            increments = _mm_add_epi32(increments, quadStep);
        }
        _mm_store_si128(phaseAt, phases);
        _mm_store_si128(incrementAt, increments);
    }
    for (int32_t q = 0; q < Quads; ++q)
        addQuadSums(out + 2 * (first + 4 * q), sumL[q], sumR[q], frames - first - 4 * q);
}

// Adds `frames` (at most one control step) frames of voices whose gains hold into out, sixteen frames at a
// time (the sums of more would not stay in the sixteen registers of x86-64), then moves the lanes' values
// to the run's end.
inline __attribute__((always_inline)) void runSteadyVoices(SuperVoiceLanes& lanes, int32_t count,
                                                           const float* table, float* out, int32_t frames) {
    constexpr int32_t kSpan = 16;
    SteadyVoices voices;
    voices.take(lanes, count);
    int32_t first = 0;
    for (; frames - first > kSpan; first += kSpan) steadyQuads<kSpan / 4>(voices, count, table, out, first, frames);
    switch ((frames - first + 3) / 4) {
        case 1: steadyQuads<1>(voices, count, table, out, first, frames); break;
        case 2: steadyQuads<2>(voices, count, table, out, first, frames); break;
        case 3: steadyQuads<3>(voices, count, table, out, first, frames); break;
        default: steadyQuads<4>(voices, count, table, out, first, frames); break;
    }
    const auto n = static_cast<uint32_t>(frames);
    for (int32_t v = 0; v < count; ++v) {
        lanes.gainL[v] += lanes.stepGainL[v];
        lanes.gainR[v] += lanes.stepGainR[v];
        advancePhase(lanes.phase[v], lanes.increment[v], lanes.stepIncrement[v], n);
    }
}

#if TAVRO_WAVE_WIDE
// Eight super voices to an AVX register (processors with AVX2): the same operations as the groups of
// four, in the same order, on twice the lanes. The two neighbours of each of the eight table positions
// come from two gathers; the products of eight frames are turned to frames in lanes by one 8x8
// transpose and added voice by voice. No fused multiply-add: the target adds AVX2 alone.
#define TAVRO_AVX2 __attribute__((target("avx2")))

struct WideValues {
    __m256 gl, gr, sl, sr;
    __m256i ph, inc, si;
};

// Interpolated table values of eight phases: each pair of neighbours is one 64-bit load, as for four
// (gathers of the single values cost more on the processors measured).
struct WideIndices {
    TableIndices low, high;
};

TAVRO_AVX2 inline __attribute__((always_inline)) WideIndices tableIndicesWide(__m256i phases) {
    const __m256i idx = _mm256_srli_epi32(phases, 23);
    return {positions(_mm256_castsi256_si128(idx)), positions(_mm256_extracti128_si256(idx, 1))};
}

TAVRO_AVX2 inline __attribute__((always_inline)) __m256 readTableWide(const float* table, const WideIndices& idx,
                                                                      __m256 frac) {
    const TableIndices& low = idx.low;
    const TableIndices& high = idx.high;
    auto pair = [table](uint32_t i, uint32_t j) { return tablePairs(table, i, j); };
    // x = a0 b0 a1 b1 | a4 b4 a5 b5, y = a2 b2 a3 b3 | a6 b6 a7 b7.
    const __m256 x = _mm256_insertf128_ps(_mm256_castps128_ps256(pair(low.i0, low.i1)), pair(high.i0, high.i1), 1);
    const __m256 y = _mm256_insertf128_ps(_mm256_castps128_ps256(pair(low.i2, low.i3)), pair(high.i2, high.i3), 1);
    const __m256 a = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 b = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), frac));
}

// Frames in lanes: p[k] holds the eight voices of frame k before, the eight frames of voice k after.
TAVRO_AVX2 inline __attribute__((always_inline)) void transposeEight(__m256* p) {
    const __m256 t0 = _mm256_unpacklo_ps(p[0], p[1]);
    const __m256 t1 = _mm256_unpackhi_ps(p[0], p[1]);
    const __m256 t2 = _mm256_unpacklo_ps(p[2], p[3]);
    const __m256 t3 = _mm256_unpackhi_ps(p[2], p[3]);
    const __m256 t4 = _mm256_unpacklo_ps(p[4], p[5]);
    const __m256 t5 = _mm256_unpackhi_ps(p[4], p[5]);
    const __m256 t6 = _mm256_unpacklo_ps(p[6], p[7]);
    const __m256 t7 = _mm256_unpackhi_ps(p[6], p[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    p[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    p[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    p[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    p[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    p[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    p[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    p[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    p[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// Adds the first `voices` (5..8) products of p, voice by voice, into the eight frame sums at sum.
template <int32_t Voices>
TAVRO_AVX2 inline __attribute__((always_inline)) void accumulateWide(__m256* p, float* sum, int32_t voices) {
    transposeEight(p);
    __m256 s = _mm256_load_ps(sum);
    const int32_t used = Voices == 8 ? 8 : voices;
    for (int32_t k = 0; k < used; ++k) s = _mm256_add_ps(s, p[k]);
    _mm256_store_ps(sum, s);
}

// Eight frames (the first n of them) of one group of eight voices into the frame sums from `first` on.
// Frames from n on are left out: their products are zero and the values do not advance.
template <bool Fade, int32_t Voices>
TAVRO_AVX2 inline __attribute__((always_inline)) void groupOctetInto(WideValues& v, const float* tableA,
                                                                     const float* tableB, float (*sums)[kStepFrames],
                                                                     int32_t first, int32_t n, int32_t voices) {
    const __m256i fractionMask = _mm256_set1_epi32(0x7FFFFF);
    const __m256 fractionScale = _mm256_set1_ps(kPhaseFraction);
    __m256 al[8], ar[8], bl[8], br[8];
    for (int32_t f = 0; f < 8; ++f) {
        if (f >= n) {
            al[f] = ar[f] = bl[f] = br[f] = _mm256_setzero_ps();
            continue;
        }
        v.gl = _mm256_add_ps(v.gl, v.sl);
        v.gr = _mm256_add_ps(v.gr, v.sr);
        const WideIndices idx = tableIndicesWide(v.ph);
        const __m256 frac = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(v.ph, fractionMask)), fractionScale);
        const __m256 va = readTableWide(tableA, idx, frac);
        al[f] = _mm256_mul_ps(va, v.gl);
        ar[f] = _mm256_mul_ps(va, v.gr);
        if (Fade) {
            const __m256 vb = readTableWide(tableB, idx, frac);
            bl[f] = _mm256_mul_ps(vb, v.gl);
            br[f] = _mm256_mul_ps(vb, v.gr);
        }
        v.ph = _mm256_add_epi32(v.ph, v.inc);
        v.inc = _mm256_add_epi32(v.inc, v.si);
    }
    accumulateWide<Voices>(al, sums[SumAL] + first, voices);
    accumulateWide<Voices>(ar, sums[SumAR] + first, voices);
    if (Fade) {
        accumulateWide<Voices>(bl, sums[SumBL] + first, voices);
        accumulateWide<Voices>(br, sums[SumBR] + first, voices);
    }
}

// runGroupQuads for a group of eight voices from `first` (5..8 of them in use).
template <bool Fade>
TAVRO_AVX2 inline __attribute__((always_inline)) void runGroupOctets(SuperVoiceLanes& lanes, int32_t first,
                                                                     int32_t voices, const float* tableA,
                                                                     const float* tableB, float (*sums)[kStepFrames],
                                                                     int32_t frames) {
    WideValues v;
    v.gl = _mm256_load_ps(lanes.gainL + first);
    v.gr = _mm256_load_ps(lanes.gainR + first);
    v.sl = _mm256_load_ps(lanes.stepGainL + first);
    v.sr = _mm256_load_ps(lanes.stepGainR + first);
    v.ph = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.phase + first));
    v.inc = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.increment + first));
    v.si = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.stepIncrement + first));
    const int32_t wholeOctets = frames / 8;
    if (voices == 8) {
        for (int32_t q = 0; q < wholeOctets; ++q) groupOctetInto<Fade, 8>(v, tableA, tableB, sums, 8 * q, 8, 8);
    } else {
        for (int32_t q = 0; q < wholeOctets; ++q) groupOctetInto<Fade, 0>(v, tableA, tableB, sums, 8 * q, 8, voices);
    }
    if (frames > 8 * wholeOctets)
        groupOctetInto<Fade, 0>(v, tableA, tableB, sums, 8 * wholeOctets, frames - 8 * wholeOctets, voices);
    _mm256_store_ps(lanes.gainL + first, v.gl);
    _mm256_store_ps(lanes.gainR + first, v.gr);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.phase + first), v.ph);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.increment + first), v.inc);
}

// The products of voices whose gains hold over the run (every step gain +0 or -0), with a voice's eight
// frames in the lanes, so that no transpose is needed. The frames' values are the ones a frame at a time
// gives: phases and increments are integers, so a frame's phase ph + k x inc + k (k - 1) / 2 x step is
// the same as k additions; a gain plus a zero step stays the gain plus one zero step after any number of
// additions (only the sign of a zero gain can change, at the first addition), so every frame uses g +
// step. The frame sums start at zero and take the products in voice order, as the groups do. Lanes
// past `frames` play on into phases past the run; their sums are never used.
template <int32_t Octets>
TAVRO_AVX2 inline __attribute__((always_inline)) void steadyVoicesWide(SuperVoiceLanes& lanes, int32_t count,
                                                                       const float* table, float* out,
                                                                       int32_t frames) {
    const __m256i fractionMask = _mm256_set1_epi32(0x7FFFFF);
    const __m256 fractionScale = _mm256_set1_ps(kPhaseFraction);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i steps = _mm256_setr_epi32(0, 0, 1, 3, 6, 10, 15, 21);  // k (k - 1) / 2
    // The frame sums stay in registers over the voices.
    __m256 sumL[Octets], sumR[Octets];
    for (int32_t o = 0; o < Octets; ++o) sumL[o] = sumR[o] = _mm256_setzero_ps();
    const auto n = static_cast<uint32_t>(frames);
    for (int32_t v = 0; v < count; ++v) {
        const uint32_t ph = lanes.phase[v];
        const uint32_t inc = lanes.increment[v];
        const uint32_t si = lanes.stepIncrement[v];
        const float gl = lanes.gainL[v] + lanes.stepGainL[v];
        const float gr = lanes.gainR[v] + lanes.stepGainR[v];
        const __m256 gainL = _mm256_set1_ps(gl);
        const __m256 gainR = _mm256_set1_ps(gr);
        const __m256i step = _mm256_set1_epi32(static_cast<int32_t>(si));
        __m256i phases = _mm256_add_epi32(
            _mm256_set1_epi32(static_cast<int32_t>(ph)),
            _mm256_add_epi32(_mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(inc))),
                             _mm256_mullo_epi32(steps, step)));
        __m256i increments = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(inc)), _mm256_mullo_epi32(lane, step));
        // Eight frames on: each lane's phase gains its eight increments, 8 inc + 28 step.
        const __m256i octetStep = _mm256_slli_epi32(step, 3);
        const __m256i octetRise = _mm256_set1_epi32(static_cast<int32_t>(28u * si));
        for (int32_t o = 0; o < Octets; ++o) {
            const WideIndices idx = tableIndicesWide(phases);
            const __m256 frac =
                _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(phases, fractionMask)), fractionScale);
            const __m256 va = readTableWide(table, idx, frac);
            sumL[o] = _mm256_add_ps(sumL[o], _mm256_mul_ps(va, gainL));
            sumR[o] = _mm256_add_ps(sumR[o], _mm256_mul_ps(va, gainR));
            phases = _mm256_add_epi32(phases, _mm256_add_epi32(_mm256_slli_epi32(increments, 3), octetRise));
            increments = _mm256_add_epi32(increments, octetStep);
        }
        lanes.gainL[v] = gl;
        lanes.gainR[v] = gr;
        advancePhase(lanes.phase[v], lanes.increment[v], si, n);
    }
    for (int32_t o = 0; o < Octets; ++o) {
        const int32_t left = frames - 8 * o;
        addQuadSums(out + 16 * o, _mm256_castps256_ps128(sumL[o]), _mm256_castps256_ps128(sumR[o]), left);
        if (left > 4)
            addQuadSums(out + 16 * o + 8, _mm256_extractf128_ps(sumL[o], 1), _mm256_extractf128_ps(sumR[o], 1),
                        left - 4);
    }
}

TAVRO_AVX2 __attribute__((noinline)) void runSteadyVoicesWide(SuperVoiceLanes& lanes, int32_t count,
                                                              const float* table, float* out, int32_t frames) {
    static_assert(kStepFrames == 32, "a run has up to four octets of frames");
    switch ((frames + 7) / 8) {
        case 1: steadyVoicesWide<1>(lanes, count, table, out, frames); break;
        case 2: steadyVoicesWide<2>(lanes, count, table, out, frames); break;
        case 3: steadyVoicesWide<3>(lanes, count, table, out, frames); break;
        default: steadyVoicesWide<4>(lanes, count, table, out, frames); break;
    }
}

// runSuperVoices with groups of eight; a last group of four or fewer voices runs as a group of four.
template <bool Fade>
TAVRO_AVX2 __attribute__((noinline)) void runSuperVoicesWide(SuperVoiceLanes& lanes, int32_t count,
                                                             const float* tableA, const float* tableB,
                                                             const float* shapes, float* out, int32_t frames) {
    alignas(32) float sums[4][kStepFrames];
    const int32_t octets = (frames + 7) / 8;
    for (int32_t s = 0; s < (Fade ? 4 : 2); ++s) std::memset(sums[s], 0, sizeof(float) * 8 * static_cast<size_t>(octets));
    for (int32_t first = 0; first < count; first += 8) {
        const int32_t voices = count - first < 8 ? count - first : 8;
        if (voices > 4)
            runGroupOctets<Fade>(lanes, first, voices, tableA, tableB, sums, frames);
        else
            runGroupQuads<Fade>(lanes, first, voices, tableA, tableB, sums, frames);
    }
    addFrameSums<Fade>(sums, shapes, out, frames);
}
#endif

// The super voices' run of one render build: four voices to a register, or eight (Wide). `steady`: every
// step gain is zero.
template <WaveRenderBuild Build, bool Fade>
inline __attribute__((always_inline)) void superVoices(SuperVoiceLanes& lanes, int32_t count, const float* tableA,
                                                       const float* tableB, const float* shapes, float* out,
                                                       int32_t frames, bool steady) {
#if TAVRO_WAVE_WIDE
    if constexpr (Build == WaveRenderBuild::Wide) {
        if (!Fade && steady) {
            runSteadyVoicesWide(lanes, count, tableA, out, frames);
            return;
        }
        runSuperVoicesWide<Fade>(lanes, count, tableA, tableB, shapes, out, frames);
        return;
    }
#endif
    if constexpr (!Fade && Build != WaveRenderBuild::PlainGroups) {
        if (steady) {
            runSteadyVoices(lanes, count, tableA, out, frames);
            return;
        }
    }
    runSuperVoices<Fade>(lanes, count, tableA, tableB, shapes, out, frames);
}

float lerpShape(float start, float end, float t) { return (end - start) * t + start; }

// Shapes one frame of 512 points from a bank cycle.
void shapeFrame(const OscillatorSlot& s, const float* cycle, float t, float* out) {
    const float tb = lerpShape(s.ShpTb, s.ShpTb1, t);
    const float tm = lerpShape(s.ShpTm, s.ShpTm1, t);
    const float tw = lerpShape(s.ShpTw, s.ShpTw1, t);
    const float am = lerpShape(s.ShpAm, s.ShpAm1, t);
    const float aw = lerpShape(s.ShpAw, s.ShpAw1, t);
    const float ab = lerpShape(s.ShpAb, s.ShpAb1, t);
    const float ao = lerpShape(s.ShpAo, s.ShpAo1, t);
    const float aop = lerpShape(s.ShAop, s.ShAop1, t);
    const float ah = lerpShape(s.ShpAh, s.ShpAh1, t);
    const float al = lerpShape(s.ShpAl, s.ShpAl1, t);
    const float ac = lerpShape(s.ShpAc, s.ShpAc1, t);

    const float bend = std::pow(2.0f, (0.5f - tb) * kShapeExponentSpan);
    for (int32_t j = 0; j < kWaveFrameSize; ++j) {
        float x = (static_cast<float>(j) + 0.5f) / static_cast<float>(kWaveFrameSize);
        if (bend < kBendOff) x = (bend + 1.0f) * x / (x + bend);
        x = x * tm;
        const float r = std::fmod(x, kMirrorPeriod);
        x = r > kMirrorTurn ? kMirrorPeriod - r : r;
        const float y = x * tw;
        float position = y - std::trunc(y);
        if (!std::isfinite(position)) position = 0.0f;
        const float v = position * static_cast<float>(kWaveCycleSize) + 0.5f;
        const int32_t n = static_cast<int32_t>(v);
        const float f = v - static_cast<float>(n);
        const double c0 = cycle[n & kCycleMask];
        const double c1 = cycle[(n + 1) & kCycleMask];
        float sample = static_cast<float>(c0 + (c1 - c0) * static_cast<double>(f));

        float m = sample * am;
        if (m > 0.5f) {
            m = 1.0f - m;
        } else if (m < -0.5f) {
            m = -1.0f - m;
        }
        float w = m * aw;
        if (w > 0.5f) {
            w -= 1.0f;
        } else if (w < -0.5f) {
            w += 1.0f;
        }
        out[j] = w;
    }

    if (ab > kFloatEps) {
        const float inverse = 1.0f - ab;
        const float q = 1.0f + kBitLevels * inverse * inverse * inverse;
        for (int32_t j = 0; j < kWaveFrameSize; ++j) out[j] = roundHalfAway(out[j] * q) / q;
    }

    if (std::fabs(ao) > kFloatEps) {
        float half[kHalfFrame];
        for (int32_t k = 0; k < kHalfFrame; ++k) half[k] = (out[2 * k] + out[2 * k + 1]) * 0.5f;
        const int32_t offset = roundSmall(aop * kOctavePhaseSpan);
        for (int32_t e = 0; e < kWaveFrameSize; ++e) out[(offset + e) & kFrameMask] += half[e & (kHalfFrame - 1)] * ao;
    }

    if (ah > 0.0f) {
        const float g = ah * ah * 0.5f;
        float y = 0.0f;
        for (int32_t pass = 0; pass < 2; ++pass) {
            for (int32_t i = kWaveFrameSize - 1; i >= 0; --i) {
                y += (out[i] - y) * g;
                out[i] = out[i] - y;
            }
        }
    }

    if (al > 0.0f) {
        const float open = 1.0f - al;
        float g = open * open * kLowPassSpan + kLowPassFloor;
        float y = out[0];
        for (int32_t i = kWaveFrameSize - 1; i >= 0; --i) {
            y += (out[i] - y) * g;
            out[i] = y;
        }
        const float rise = (1.0f - g) / static_cast<float>(kWaveFrameSize);
        for (int32_t i = kWaveFrameSize - 1; i >= 0; --i) {
            y += (out[i] - y) * g;
            out[i] = y;
            g += rise;
        }
    }

    const float knee = std::pow(2.0f, (0.5f - ac) * kShapeExponentSpan);
    for (int32_t j = 0; j < kWaveFrameSize; ++j) out[j] = out[j] * (knee + 1.0f) / (std::fabs(out[j]) + knee);
}
// The copies that prepareTables built last and the spectrum they belong to. Every new instance loads the
// same program and prepares the same frame: the next one takes these copies in place of making them again
// with 256 inverse transforms (the same transforms of the same spectrum: the same copies).
struct PreparedFrame {
    std::mutex lock;
    kiss_fft_cpx spectrum[kWaveSpectrumBins];
    std::vector<float> copies;  // kAllCopiesFloats, or empty before the first complete preparation
};

PreparedFrame& lastPreparedFrame() {
    static PreparedFrame frame;
    return frame;
}

}  // namespace

bool OscillatorSlot::rebuildWaveFrames() {
    framesWanted.store(1, std::memory_order_relaxed);
    const uint32_t renders = audioRenders.load(std::memory_order_relaxed);
    if (renders != audioRendersSeen) {
        audioRendersSeen = renders;
        return false;
    }
    return rebuildIfChanged(true);
}

bool OscillatorSlot::rebuildWaveFramesForAudio() { return rebuildIfChanged(false); }

bool OscillatorSlot::rebuildIfChanged(bool buildAll) {
    if (!tryLockFrames()) return false;
    takeShapeChange();
    if (buildAll) {
        for (int32_t i = 0; i < kWaveFrames; ++i) ensureFrame(i);
    }
    unlockFrames();
    return true;
}

void OscillatorSlot::takeShapeChange() {
    displayChanged = 0;
    if (shapeChanged != 0) {
        shapeChanged = 0;
        // The frames are shaped again when they are next asked for; a rebuild costs a block only the
        // frames its voices play.
        if (++shapeGeneration == 0) shapeGeneration = 1;
    }
}

void OscillatorSlot::shapeWantedFrame() {
    if (framesWanted.load(std::memory_order_relaxed) == 0) return;
    if (!tryLockFrames()) return;
    int32_t stale = 0;
    while (stale < kWaveFrames && frameGeneration[stale] == shapeGeneration) ++stale;
    if (stale < kWaveFrames && shapeChanged == 0)
        ensureFrame(stale);
    else if (stale == kWaveFrames && shapeChanged == 0)
        framesWanted.store(0, std::memory_order_relaxed);
    unlockFrames();
}

void OscillatorSlot::ensureFrame(int32_t i) {
    if (frameGeneration[i] == shapeGeneration) return;
    const WaveBank* bank = currentWaveBank();
    const float* cycle = nullptr;
    if (bank != nullptr && bank->size() > 0) {
        int32_t index = static_cast<int32_t>(roundHalfAway(Form));
        if (index < 0) index = 0;
        if (index >= bank->size()) index = bank->size() - 1;
        cycle = (*bank)[index].samples;
    }
    static const float kFlatCycle[kWaveCycleSize] = {};
    if (cycle == nullptr) cycle = kFlatCycle;

    const int32_t mode = static_cast<int32_t>(roundHalfAway(ShFcp1));
    const WavePhasor* phasors = nullptr;
    if (mode == CopyPhases && i != 0) {
        // Every frame takes frame 0's phases: frame 0 first.
        ensureFrame(0);
        phasors = copyPhasors;
    } else if (mode != CopyKeep && mode != CopyPhases) {
        static const struct ResetPhasors {
            WavePhasor p[kWaveSpectrumBins - 1];
            ResetPhasors() {
                for (WavePhasor& x : p) x = {0.0f, 1.0f};
            }
        } kResetPhasors;
        phasors = kResetPhasors.p;
    }
    const float t = static_cast<float>(i) / kLastFrame;
    float shaped[kWaveFrameSize];
    shapeFrame(*this, cycle, t, shaped);
    setFrame(i, shaped, lerpShape(ShFfb, ShFfb1, t), phasors);
    if (mode == CopyPhases && i == 0) computeUnitPhasors(frames[0].spectrumBins(), copyPhasors);
    frameGeneration[i] = shapeGeneration;
}

void OscillatorSlot::prepareTables() {
    const uint32_t renders = audioRenders.load(std::memory_order_relaxed);
    const bool played = renders != preparedRendersSeen;
    preparedRendersSeen = renders;
    if (played || On == 0.0f || static_cast<int32_t>(roundHalfAway(Type)) != OscWave) return;
    const int32_t frame = static_cast<int32_t>(clampUnit(ShpMrp) * kLastFrame);
    PreparedFrame& last = lastPreparedFrame();
    {
        // The frame is shaped first; when it has the spectrum prepared last, it takes those copies.
        std::lock_guard<std::mutex> hold(last.lock);
        if (!tryLockFrames()) return;
        const bool idle = audioRenders.load(std::memory_order_relaxed) == renders;
        bool taken = false;
        if (idle) {
            takeShapeChange();
            ensureFrame(frame);
            taken = !last.copies.empty() &&
                    std::memcmp(frames[frame].spectrumBins(), last.spectrum, sizeof last.spectrum) == 0 &&
                    frames[frame].adoptCopies(last.copies.data());
        }
        unlockFrames();
        if (!idle || taken) return;
    }
    for (int32_t level = 0; level < kBandLimitLevels; ++level) {
        if (!tryLockFrames()) return;
        const bool idle = audioRenders.load(std::memory_order_relaxed) == renders;
        if (idle) {
            takeShapeChange();
            bandLimitedFrame(frame, level);
        }
        unlockFrames();
        if (!idle) return;
    }
    std::lock_guard<std::mutex> hold(last.lock);
    if (!tryLockFrames()) return;
    const Wavetable& table = frames[frame];
    if (frameGeneration[frame] == shapeGeneration && table.allCopies() != nullptr) {
        std::memcpy(last.spectrum, table.spectrumBins(), sizeof last.spectrum);
        last.copies.assign(table.allCopies(), table.allCopies() + kAllCopiesFloats);
    }
    unlockFrames();
}

const float* OscillatorSlot::bandLimitedFrame(int32_t frame, int32_t level) {
    if (frame < 0) frame = 0;
    if (frame >= kWaveFrames) frame = kWaveFrames - 1;
    ensureFrame(frame);
    return frames[frame].bandLimited(level);
}

namespace {
template <bool OneStep, WaveRenderBuild Build>
__attribute__((noinline)) void waveStepsPlain(OscillatorVoice& v, float sampleRate, EngineRandom& rng,
                                              OscillatorSlot* s, const ModBuffer* mod, float* out, int32_t frames) {
    v.renderWaveSteps<OneStep, Build>(sampleRate, rng, s, mod, out, frames);
}

#if TAVRO_WAVE_VEX
template <bool OneStep>
__attribute__((noinline, target("avx"))) void waveStepsVex(OscillatorVoice& v, float sampleRate, EngineRandom& rng,
                                                           OscillatorSlot* s, const ModBuffer* mod, float* out,
                                                           int32_t frames) {
    v.renderWaveSteps<OneStep, WaveRenderBuild::Vex>(sampleRate, rng, s, mod, out, frames);
}

template <bool OneStep>
__attribute__((noinline, target("avx2"))) void waveStepsWide(OscillatorVoice& v, float sampleRate, EngineRandom& rng,
                                                             OscillatorSlot* s, const ModBuffer* mod, float* out,
                                                             int32_t frames) {
    v.renderWaveSteps<OneStep, WaveRenderBuild::Wide>(sampleRate, rng, s, mod, out, frames);
}
#endif

bool processorRuns(WaveRenderBuild build) {
#if TAVRO_WAVE_VEX
    __builtin_cpu_init();
    switch (build) {
        case WaveRenderBuild::Plain:
        case WaveRenderBuild::PlainGroups: return true;
        case WaveRenderBuild::Vex: return __builtin_cpu_supports("avx") != 0;
        case WaveRenderBuild::Wide: return __builtin_cpu_supports("avx2") != 0;
    }
    return false;
#else
    return build == WaveRenderBuild::Plain || build == WaveRenderBuild::PlainGroups;
#endif
}

// Read once when the module is loaded, never on the audio thread.
const bool kRunsVex = processorRuns(WaveRenderBuild::Vex);
const bool kRunsWide = processorRuns(WaveRenderBuild::Wide);
// The build chooseWaveRenderBuild named, or -1 for the default one (set before any dynamic initialization:
// a benchmark may choose from its own).
std::atomic<int32_t> chosenBuild{-1};
const WaveRenderBuild kDefaultBuild =
    kRunsWide ? WaveRenderBuild::Wide : kRunsVex ? WaveRenderBuild::Vex : WaveRenderBuild::Plain;
}  // namespace

bool waveRenderBuildRuns(WaveRenderBuild build) { return processorRuns(build); }

void chooseWaveRenderBuild(WaveRenderBuild build) {
    chosenBuild.store(static_cast<int32_t>(build), std::memory_order_relaxed);
}

void OscillatorVoice::renderWaveShaper(float sampleRate, EngineRandom& rng, OscillatorSlot* s, const ModBuffer* mod,
                                       float* out, int32_t frames) {
    const int32_t chosen = chosenBuild.load(std::memory_order_relaxed);
    const WaveRenderBuild build = chosen < 0 ? kDefaultBuild : static_cast<WaveRenderBuild>(chosen);
    renderWaveShaperOn(build, sampleRate, rng, s, mod, out, frames);
}

void OscillatorVoice::renderWaveShaperOn(WaveRenderBuild build, float sampleRate, EngineRandom& rng,
                                         OscillatorSlot* s, const ModBuffer* mod, float* out, int32_t frames) {
    // A block of one control step gets its own copy of the render: without the step loop the compiler
    // does not set up, for a single pass, what the loop keeps at hand.
    const bool oneStep = frames <= kStepFrames;
#if TAVRO_WAVE_VEX
    if (build == WaveRenderBuild::Wide && kRunsWide) {
        if (oneStep)
            waveStepsWide<true>(*this, sampleRate, rng, s, mod, out, frames);
        else
            waveStepsWide<false>(*this, sampleRate, rng, s, mod, out, frames);
        return;
    }
    if (build == WaveRenderBuild::Vex && kRunsVex) {
        if (oneStep)
            waveStepsVex<true>(*this, sampleRate, rng, s, mod, out, frames);
        else
            waveStepsVex<false>(*this, sampleRate, rng, s, mod, out, frames);
        return;
    }
#endif
    if (build == WaveRenderBuild::PlainGroups) {
        if (oneStep)
            waveStepsPlain<true, WaveRenderBuild::PlainGroups>(*this, sampleRate, rng, s, mod, out, frames);
        else
            waveStepsPlain<false, WaveRenderBuild::PlainGroups>(*this, sampleRate, rng, s, mod, out, frames);
        return;
    }
    if (oneStep)
        waveStepsPlain<true, WaveRenderBuild::Plain>(*this, sampleRate, rng, s, mod, out, frames);
    else
        waveStepsPlain<false, WaveRenderBuild::Plain>(*this, sampleRate, rng, s, mod, out, frames);
}

template <bool OneStep, WaveRenderBuild Build>
inline __attribute__((always_inline)) void OscillatorVoice::renderWaveSteps(float sampleRate, EngineRandom& rng,
                                                                            OscillatorSlot* s, const ModBuffer* mod,
                                                                            float* out, int32_t frames) {
    s->noteAudioRender();
    // While the editor rebuilds the frames the voice keeps its phases running but adds nothing. Holding
    // the guard, the render takes a shape change as rebuildWaveFramesForAudio would.
    const bool haveFrames = s->tryLockFrames();
    if (haveFrames) s->takeShapeChange();
    // While the guard is held the frames stay as they are, and between blocks until the slot's table
    // generation moves on: the copy asked for last is remembered, as most control steps (and blocks) ask
    // for the same one again.
    const uint32_t generation = haveFrames ? s->tableGeneration() : 0;
    auto table = [&](int32_t level, int32_t frame) -> const float* {
        if (!haveFrames) return kSilentTable;
        if (level == cachedLevel && frame == cachedFrame && generation == cachedGeneration) return cachedTable;
        const float* t = s->bandLimitedFrame(frame, level);
        if (t == nullptr) {
            cachedLevel = -1;  // no memory for the copies: asked again next time
            return kSilentTable;
        }
        cachedLevel = level;
        cachedFrame = frame;
        cachedGeneration = generation;
        cachedTable = t;
        return t;
    };
    const float* tableA = table(fromLevel, fromFrame);
    const float* tableB = table(toLevel, toFrame);

    const int32_t count = superCount >= 1 && superCount <= kMaxSuperVoices ? superCount : 1;
    const float inverseRate = 1.0f / sampleRate;
    SuperVoiceLanes lanes;
    float newGainL[kMaxSuperVoices];
    float newGainR[kMaxSuperVoices];

    int32_t done = 0;
    for (int32_t step = 0; done < frames; ++step) {
        const int32_t stepFrames = frames - done < kStepFrames ? frames - done : kStepFrames;
        const float modPitch = mod[OscModPitch][step];
        const float base = s->Ocs * 12.0f + s->Semi + modPitch;
        const float spread = s->S_S + mod[OscModSpread][step];
        float f = 0.0f;
        if (pitchRate != sampleRate) {
            // The cached values belong to another rate (or none yet): no pitch matches any more.
            pitchRate = sampleRate;
            for (int32_t j = 0; j < kMaxSuperVoices; ++j) lastPitch[j] = std::nanf("");
            lastLimitPitch = std::nanf("");
        }
        // The random walks and pitches four voices at a time (the generator drawn in voice order); the
        // powers of the pitches that changed in a loop of their own, then their cycles and increments
        // four voices at a time.
        alignas(16) float hz[kMaxSuperVoices];
        const WalkInputs walk{mod[OscModUnstable][step], s->US, s->USS, spread, s->Det, base};
        const uint32_t changed = walkPitches(rng, count, walk, detune, unstable, lastPitch, hz);
        for (uint32_t rest = changed; rest != 0; rest &= rest - 1) {
            const int32_t j = __builtin_ctz(rest);
            hz[j] = pitchToHz(hz[j]);
        }
        if (changed != 0) takeChangedPitches(changed, hz, sampleRate, lastCycles, lastIncrement);
        f = lastCycles[count - 1];
        const uint32_t* newIncrement = lastIncrement;
        if (renderState == 0 || renderState == 1) {
            const float limitPitch = s->HMCS + mod[OscModHarm][step];
            if (!(limitPitch == lastLimitPitch)) {
                lastLimitPitch = limitPitch;
                lastLimitHz = pitchToHz(limitPitch);
            }
            const float limitHz = lastLimitHz;
            const float fh = (limitHz < kOscTopHz ? limitHz : kOscTopHz) * inverseRate;
            float level = 0.0f;
            if (f >= kFloatEps && f < fh) {
                level = (fh - f) / f;
                if (!(level < kMaxLevel)) level = kMaxLevel;
            }
            toLevel = levelCeil(level);
            if (toLevel >= kBandLimitLevels) toLevel = kBandLimitLevels - 1;
            toFrame = static_cast<int32_t>(clampUnit(mod[OscModMorph][step] * kMorphScale + s->ShpMrp) * kLastFrame);
            tableB = table(toLevel, toFrame);
        }
        const float width = mod[OscModWide][step] * kMorphScale + s->S_W;
        const float pan = mod[OscModPan][step] * 0.01f + s->Pan;
        const float gain = (mod[OscModAmp][step] * 0.01f + s->Amp) * ampGain;
        superVoicePanGains(side, count, pan, width, gain, newGainL, newGainR);
        if (renderState == 0) {
            renderState = 1;
            for (int32_t j = 0; j < count; ++j) {
                increment[j] = newIncrement[j];
                gainL[j] = newGainL[j];
                gainR[j] = newGainR[j];
            }
            fromLevel = toLevel;
            fromFrame = toFrame;
            tableA = tableB;
        }
        const bool steady = lanes.take(count, gainL, gainR, phase, increment, newGainL, newGainR, newIncrement);
        if (renderState == 1 && tableA != tableB) {
            if (toLevel != fromLevel) {
                fadeRate = kFadeRateLevel;
            } else if (toFrame != fromFrame) {
                fadeRate = kFadeRateFrame;
            } else {
                fadeRate = kFadeRateOther;
            }
            fadePosition = fadeRate;
            renderState = 2;
        }

        int32_t frame = 0;
        while (frame < stepFrames) {
            float* o = out + 2 * (done + frame);
            if (renderState != 2) {
                const int32_t n = stepFrames - frame;
                superVoices<Build, false>(lanes, count, tableA, tableA, nullptr, o, n, steady);
                frame += n;
                continue;
            }
            int32_t run = static_cast<int32_t>((1.0f - fadePosition) / fadeRate) + 1;
            if (run > stepFrames - frame) run = stepFrames - frame;
            float shapes[kStepFrames];
            for (int32_t i = 0; i < run; ++i) {
                const float p = fadePosition;
                shapes[i] = (3.0f - 2.0f * p) * p * p;
                fadePosition += fadeRate;
            }
            superVoices<Build, true>(lanes, count, tableA, tableB, shapes, o, run, steady);
            frame += run;
            if (fadePosition > kFadeDone) {
                renderState = 1;
                tableA = tableB;
                fromLevel = toLevel;
                fromFrame = toFrame;
            }
        }
        lanes.giveBack(count, gainL, gainR, phase, increment);
        done += stepFrames;
        if (OneStep) break;
    }
    if (haveFrames) s->unlockFrames();
}
