// The effect order moved while a chord sounds, over a table of cases: every pair of the seven effects
// swapped, the pair placed at the front of the chain, at its two ends and at its back, with the delay, the
// reverb and the equalizer on besides the pair. The equalizer carries one boost: a band at +12 dB (each
// band at its default frequency and at another one) or the whole range at +12 dB; the tails at their
// default lengths, and with the delay's feedback and the reverb's length at their largest. Each case swaps
// the pair every 23 ms, every half second and at random times for half a minute.
//
// Held still, either order has its own level. Swapping must never make a block louder than ten times the
// louder of the two orders held still: a tail that passed a boost must not pass it again at the next
// swap, and again at the one after. After the chord stops, the output dies away as the held order's does.
//
// The source is a chord of band-limited saws read from a table (cheap: the effects are what is measured),
// fed straight into the engine's effect chain. One test per pair and placement, so that the cases run side
// by side; the sanitizer builds play a few of them, shorter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/denormal_guard.h"
#include "engine/synth_engine.h"
#include "params/permutation.h"
#include "test_budget.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 256;
constexpr double kPlaySeconds = kSanitizedTestBuild ? 8.0 : 30.0;
constexpr double kTailSeconds = 4.0;
constexpr int32_t kTailWindowBlocks = 43;  // a quarter second
constexpr float kMostGrowth = 10.0f;
// Tail windows quieter than this in the held order count as this loud (silence is not a level to keep to).
constexpr float kTailFloor = 1e-5f;

const char* const kEffectNames[kEffectCount] = {"chorus", "phaser", "distortion", "delay",
                                                "reverb", "limiter", "equalizer"};

enum class Placement { Front, Ends, Back };

struct PairCase {
    uint8_t first;
    uint8_t second;
    Placement placement;
};

std::string caseName(const ::testing::TestParamInfo<PairCase>& info) {
    static const char* const kPlacements[] = {"front", "ends", "back"};
    return std::string(kEffectNames[info.param.first]) + "_" + kEffectNames[info.param.second] + "_" +
           kPlacements[static_cast<int>(info.param.placement)];
}

// The two orders a case swaps between: the pair in the given place, the other effects in id order.
void pairOrders(const PairCase& c, uint8_t (&a)[kEffectCount], uint8_t (&b)[kEffectCount]) {
    uint8_t rest[kEffectCount - 2];
    int32_t n = 0;
    for (uint8_t id = 0; id < kEffectCount; ++id)
        if (id != c.first && id != c.second) rest[n++] = id;
    const auto put = [&](uint8_t x, uint8_t y, int32_t slot) {
        a[slot] = x;
        b[slot] = y;
    };
    switch (c.placement) {
        case Placement::Front:
            put(c.first, c.second, 0);
            put(c.second, c.first, 1);
            for (int32_t k = 0; k < n; ++k) put(rest[k], rest[k], 2 + k);
            break;
        case Placement::Ends:
            put(c.first, c.second, 0);
            for (int32_t k = 0; k < n; ++k) put(rest[k], rest[k], 1 + k);
            put(c.second, c.first, kEffectCount - 1);
            break;
        case Placement::Back:
            for (int32_t k = 0; k < n; ++k) put(rest[k], rest[k], k);
            put(c.first, c.second, kEffectCount - 2);
            put(c.second, c.first, kEffectCount - 1);
            break;
    }
}

std::vector<PairCase> allPairCases() {
    std::vector<PairCase> cases;
    for (uint8_t x = 0; x < kEffectCount; ++x)
        for (uint8_t y = x + 1; y < kEffectCount; ++y)
            for (Placement p : {Placement::Front, Placement::Ends, Placement::Back}) cases.push_back({x, y, p});
    return cases;
}

// Under the sanitizers: the delay and the reverb around the equalizer, the chorus and the equalizer, and
// the two effects that are not linear.
std::vector<PairCase> fewPairCases() {
    return {{EffectDelay, EffectReverb, Placement::Ends},
            {EffectChorus, EffectEqualizer, Placement::Front},
            {EffectDistortion, EffectLimiter, Placement::Back}};
}

// The equalizer's one boost: a band, its frequency and its amount. A shelf lifts its far end by
// 2^(2 amount / 3) (amount 3 is +12 dB, 12 is +48 dB), the peak its centre by 2^(amount / 3) (6 is +12 dB,
// 12 is +24 dB). Each band at +12 dB and stronger at its default frequency, stronger at another one; the
// high shelf from its lowest frequency up lifts the whole range.
struct Boost {
    const char* name;
    int32_t band;
    float frequency;
    float amount;
    bool inShortRun;  // played under the sanitizers too
};
const Boost kBoosts[] = {
    {"low shelf +12 dB at 450 Hz", EqualizerLowShelf, 450.0f, 3.0f, false},
    {"low shelf +48 dB at 450 Hz", EqualizerLowShelf, 450.0f, 12.0f, false},
    {"low shelf +48 dB at 120 Hz", EqualizerLowShelf, 120.0f, 12.0f, false},
    {"peak +12 dB at 4.5 kHz", EqualizerPeaking, 4500.0f, 6.0f, false},
    {"peak +24 dB at 4.5 kHz", EqualizerPeaking, 4500.0f, 12.0f, true},
    {"peak +24 dB at 1 kHz", EqualizerPeaking, 1000.0f, 12.0f, false},
    {"high shelf +12 dB at 8.5 kHz", EqualizerHighShelf, 8500.0f, 3.0f, false},
    {"high shelf +48 dB at 8.5 kHz", EqualizerHighShelf, 8500.0f, 12.0f, true},
    {"high shelf +48 dB at 3 kHz", EqualizerHighShelf, 3000.0f, 12.0f, false},
    {"broadband +12 dB", EqualizerHighShelf, 15.625f, 3.0f, false},
    {"broadband +48 dB", EqualizerHighShelf, 15.625f, 12.0f, true},
};

// A chord of four band-limited saws (keys 48 52 55 60), the right channel a little out of phase; about 0.5
// at its peaks. Stops when told.
class ChordSource {
public:
    ChordSource() {
        static const std::vector<float> table = makeTable();
        wave = &table;
        const int32_t keys[] = {48, 52, 55, 60};
        for (int32_t k = 0; k < 4; ++k) {
            step[k] = 440.0 * std::pow(2.0, (keys[k] - 69) / 12.0) / kRate * kTableSize;
            phase[k] = kTableSize * 0.1 * k;
        }
    }
    void stop() { playing = false; }
    void fill(float* mix, int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            float left = 0.0f, right = 0.0f;
            if (playing) {
                for (int32_t k = 0; k < 4; ++k) {
                    const auto at = static_cast<int32_t>(phase[k]);
                    left += (*wave)[at & kTableMask];
                    right += (*wave)[(at + kTableSize / 3) & kTableMask];
                    phase[k] += step[k];
                    if (phase[k] >= kTableSize) phase[k] -= kTableSize;
                }
            }
            mix[2 * i] = kNoteLevel * left;
            mix[2 * i + 1] = kNoteLevel * right;
        }
    }

private:
    static constexpr int32_t kTableSize = 4096;
    static constexpr int32_t kTableMask = kTableSize - 1;
    static constexpr int32_t kPartials = 80;  // the highest key's reach 21 kHz
    static constexpr float kNoteLevel = 0.08f;
    static std::vector<float> makeTable() {
        std::vector<float> t(kTableSize);
        for (int32_t i = 0; i < kTableSize; ++i) {
            double v = 0.0;
            for (int32_t k = 1; k <= kPartials; ++k) v += std::sin(2.0 * 3.141592653589793 * k * i / kTableSize) / (k * k);
            t[static_cast<size_t>(i)] = static_cast<float>(v);
        }
        return t;
    }
    const std::vector<float>* wave = nullptr;
    double step[4]{};
    double phase[4]{};
    bool playing = true;
};

// One engine's effect chain with a case's settings, fed by the chord block by block.
class Chain {
public:
    Chain(const PairCase& pair, const Boost& boost, bool longestTails) : engine(std::make_unique<SynthEngine>()) {
        SynthEngine& e = *engine;
        e.setEngineSampleRate(kRate);
        for (uint8_t id : {pair.first, pair.second, static_cast<uint8_t>(EffectDelay),
                           static_cast<uint8_t>(EffectReverb)})
            switchOn(id);
        EqualizerParams& q = e.equalizerParams;
        float* on[] = {&q.lowShelfOn, &q.peakOn, &q.highShelfOn};
        float* frequency[] = {&q.lowShelfFreq, &q.peakFreq, &q.highShelfFreq};
        float* amount[] = {&q.lowShelfAmp, &q.peakAmp, &q.highShelfAmp};
        *on[boost.band] = 1.0f;
        *frequency[boost.band] = boost.frequency;
        *amount[boost.band] = boost.amount;
        if (longestTails) {
            e.delayParams.feedback = 1.0f;
            e.reverbParams.damp = 0.0f;
        }
    }
    void setOrder(const uint8_t* order) { engine->FxOrder = static_cast<float>(encodePermutation(order, kEffectCount)); }
    void stop() { source.stop(); }
    // One block through the chain; its peak.
    float block() {
        SynthEngine& e = *engine;
        source.fill(e.mix, kBlock);
        {
            DenormalGuard flush;
            e.runEffectChain(kBlock);
        }
        float peak = 0.0f;
        for (int32_t i = 0; i < 2 * kBlock; ++i) {
            const float m = std::fabs(e.mix[i]);
            if (!(m <= peak)) peak = m;  // NaN stays
        }
        return peak;
    }

private:
    void switchOn(uint8_t id) {
        SynthEngine& e = *engine;
        switch (id) {
            case EffectChorus: e.chorusParams.on = 1.0f; break;
            case EffectPhaser: e.phaserParams.on = 1.0f; break;
            case EffectDistortion: e.distortionParams.on = 1.0f; break;
            case EffectDelay: e.delayParams.on = 1.0f; break;
            case EffectReverb: e.reverbParams.on = 1.0f; break;
            case EffectLimiter: e.limiterParams.on = 1.0f; break;
            default: break;  // the equalizer: its boosted band is switched on
        }
    }
    std::unique_ptr<SynthEngine> engine;
    ChordSource source;
};

constexpr int32_t kPlayBlocks = static_cast<int32_t>(kPlaySeconds * kRate / kBlock);
constexpr int32_t kTailBlocks = static_cast<int32_t>(kTailSeconds * kRate / kBlock);

// Block peaks while playing and after the stop.
struct Played {
    std::vector<float> playing;
    std::vector<float> tail;
    float loudest() const {
        float m = 0.0f;
        for (float p : playing)
            if (!(p <= m)) m = p;
        return m;
    }
};

enum class Schedule { HoldA, HoldB, Every23ms, EveryHalfSecond, Random };

Played play(const PairCase& pair, const Boost& boost, bool longestTails, Schedule schedule, uint32_t seed) {
    uint8_t a[kEffectCount], b[kEffectCount];
    pairOrders(pair, a, b);
    Chain chain(pair, boost, longestTails);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> wait(1, static_cast<int32_t>(kRate / kBlock));  // up to a second
    Played run;
    bool onB = schedule == Schedule::HoldB;
    chain.setOrder(onB ? b : a);
    int32_t next = schedule == Schedule::Every23ms         ? 4
                   : schedule == Schedule::EveryHalfSecond ? 86
                   : schedule == Schedule::Random          ? wait(rng)
                                                           : -1;
    for (int32_t block = 0; block < kPlayBlocks; ++block) {
        if (block == next) {
            onB = !onB;
            chain.setOrder(onB ? b : a);
            next += schedule == Schedule::Every23ms ? 4 : schedule == Schedule::EveryHalfSecond ? 86 : wait(rng);
        }
        run.playing.push_back(chain.block());
    }
    chain.stop();
    for (int32_t block = 0; block < kTailBlocks; ++block) run.tail.push_back(chain.block());
    return run;
}

float windowPeak(const std::vector<float>& peaks, size_t from) {
    float m = 0.0f;
    for (size_t i = from; i < std::min(peaks.size(), from + kTailWindowBlocks); ++i)
        if (!(peaks[i] <= m)) m = peaks[i];
    return m;
}

class EffectOrderTable : public ::testing::TestWithParam<PairCase> {};

TEST_P(EffectOrderTable, SwappingStaysWithinTenTimesTheLouderHeldOrderAndDiesAwayAsItDoes) {
    const PairCase pair = GetParam();
    const Schedule swaps[] = {Schedule::Every23ms, Schedule::EveryHalfSecond, Schedule::Random};
    const char* const swapNames[] = {"every 23 ms", "every 0.5 s", "at random times"};
    float worst = 0.0f;
    std::string worstCase;
    int32_t runs = 0, pastBound = 0;
    for (bool longestTails : {false, true}) {
        for (const Boost& boost : kBoosts) {
            if (kSanitizedTestBuild && !boost.inShortRun) continue;
            const Played heldA = play(pair, boost, longestTails, Schedule::HoldA, 0);
            const Played heldB = play(pair, boost, longestTails, Schedule::HoldB, 0);
            const float held = std::max(heldA.loudest(), heldB.loudest());
            ASSERT_GT(held, 0.0f);
            for (int32_t s = 0; s < 3; ++s) {
                const Played swapped = play(pair, boost, longestTails, swaps[s], 1000u + static_cast<uint32_t>(s));
                const std::string name = std::string(boost.name) + (longestTails ? ", longest tails" : "") + ", swapped " +
                                         swapNames[s];
                float ratio = 0.0f;
                size_t at = 0;
                for (size_t i = 0; i < swapped.playing.size(); ++i) {
                    const float r = swapped.playing[i] / held;
                    if (!(r <= ratio)) {
                        ratio = r;
                        at = i;
                    }
                }
                ++runs;
                if (!(ratio <= kMostGrowth)) ++pastBound;
                if (!(ratio <= worst)) {
                    worst = ratio;
                    worstCase = name;
                }
                EXPECT_LE(ratio, kMostGrowth) << name << ": block " << at << " peaks at " << swapped.playing[at]
                                              << ", the louder held order at " << held;
                // The tail, a quarter second at a time, against the louder of the held orders' tails: the
                // last swaps leave signal of both orders in the tails.
                for (size_t w = 0; w < swapped.tail.size(); w += kTailWindowBlocks) {
                    const float held = std::max({windowPeak(heldA.tail, w), windowPeak(heldB.tail, w), kTailFloor});
                    const float tail = windowPeak(swapped.tail, w);
                    if (!(tail <= kMostGrowth * held)) {
                        ADD_FAILURE() << name << ": " << static_cast<double>(w) * kBlock / kRate
                                      << " s after the chord stopped the output peaks at " << tail
                                      << ", the louder held order's at " << held;
                        break;
                    }
                }
            }
        }
    }
    std::printf("worst ratio %.3g (%s); %d of %d swapping runs past %g times\n", static_cast<double>(worst),
                worstCase.c_str(), pastBound, runs, static_cast<double>(kMostGrowth));
}

INSTANTIATE_TEST_SUITE_P(Pairs, EffectOrderTable,
                         ::testing::ValuesIn(kSanitizedTestBuild ? fewPairCases() : allPairCases()), caseName);

}  // namespace
