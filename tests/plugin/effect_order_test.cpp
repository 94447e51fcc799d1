// The effect order moving while a chord sounds, and while it dies away.
//
// The default program with its reverb, and the master equalizer's high shelf at +21.6 from 15.6 Hz up
// (every partial of the chord lifted 2^14.4 times); the order alternates every half second between the
// equalizer first and the equalizer last. Held still, either order gives the same level: the two effects
// are linear, so their order does not matter. Flipping them once sent what each held back through the
// other at every flip (the reverb's tail through the equalizer's gain again, the equalizer's memories
// into the reverb) until the output reached the largest float. Now every block stays within ten times the
// larger of the two held levels, also with the chorus, the phaser, the delay or the limiter on in the
// chain, and after all notes off the output dies away as quickly as with the order held still. (The table
// of every pair of effects swapped around one-band boosts is tests/fx/effect_order_table_test.cpp.)
//
// Switches can do what a move does: the equalizer on ahead of the tails fills them with its boost; off,
// it moves behind them (which moves no effect that is on); on again, it would lift what they hold a
// second time. Cycled so, the output stays within ten times either held order too.
//
// And moves during a release: moving the reverb and the delay past effects that are off changes no
// sample, while the chord plays and while it dies away; moving them past effects that are on fades their
// tails out rather than cutting them, so that no sample steps further than the tail itself did in the
// half second before (a low tail, whose steps are small, included).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "in_process_plugin.h"
#include "params/permutation.h"
#include "test_budget.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 256;
constexpr int32_t kBlocksPerFlip = 86;  // half a second
constexpr double kSeconds = kSanitizedTestBuild ? 10.0 : 30.0;
constexpr double kMostSecondsToSilence = 60.0;
constexpr float kLargestOrder = 5039.0f;  // 7! - 1

// An effect order as the host's normalized value.
float orderValue(std::vector<uint8_t> order) {
    return static_cast<float>(encodePermutation(order.data(), kEffectCount)) / kLargestOrder;
}
const std::vector<uint8_t> kEqualizerFirst = {EffectEqualizer, EffectChorus, EffectPhaser, EffectDistortion,
                                              EffectDelay,     EffectReverb, EffectLimiter};
const std::vector<uint8_t> kEqualizerLast = {EffectChorus, EffectPhaser,  EffectDistortion, EffectDelay,
                                             EffectReverb, EffectLimiter, EffectEqualizer};

// The default program, with the switches named on, holding the chord 48 52 55 60 at velocity 127.
class ChordPlayer {
public:
    explicit ChordPlayer(const std::vector<const char*>& switchedOn) : instance(kRate, kBlock) {
        for (const char* id : switchedOn) instance.set(id, 1.0f);
    }
    void set(const char* id, float normalized) { instance.set(id, normalized); }
    void strike() { sendChord(0x90); }
    void release() { sendChord(0x80); }
    // Renders one block; its peak (NaN stays NaN).
    float block() {
        AEffect* effect = instance.effect();
        float* outputs[2] = {left.data(), right.data()};
        effect->processReplacing(effect, nullptr, outputs, kBlock);
        float peak = 0.0f;
        for (int32_t i = 0; i < kBlock; ++i) {
            const float m = std::max(std::fabs(left[i]), std::fabs(right[i]));
            if (!(m <= peak)) peak = m;
        }
        return peak;
    }
    // All notes off; the seconds until a whole block is exact zero with no voice in use (-1: not within a
    // minute).
    double secondsToSilence() {
        instance.send({InProcessPlugin::midi(0, 0xB0, 123, 0)});
        for (int32_t b = 0; b < static_cast<int32_t>(kMostSecondsToSilence * kRate / kBlock); ++b)
            if (block() == 0.0f && instance.engine().voicesInUse == 0) return b * static_cast<double>(kBlock) / kRate;
        return -1.0;
    }

    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);

private:
    void sendChord(uint8_t status) {
        std::vector<VstMidiEvent> chord;
        for (uint8_t key : {48, 52, 55, 60}) chord.push_back(InProcessPlugin::midi(0, status, key, 127));
        instance.send(chord);
    }
    InProcessPlugin instance;
};

struct Played {
    float loudest = 0.0f;
    std::vector<float> blockPeaks;
    double secondsToSilence = -1.0;
};

// The lifted shelf and the switch `alsoOn`, the order held (equalizer first or last) or flipping every
// half second (first, last, ..., ending with it last), for about kSeconds; then all notes off.
Played playLiftedShelf(const char* alsoOn, const std::vector<uint8_t>* heldOrder) {
    ChordPlayer player({"EqHSOn", alsoOn});
    player.set("EqHSF", 0.0f);
    player.set("EqHSA", 0.8f);
    player.set("FxOrder", orderValue(heldOrder != nullptr ? *heldOrder : kEqualizerFirst));
    player.strike();
    Played played;
    const int32_t flips = static_cast<int32_t>(kSeconds * kRate / kBlock) / (2 * kBlocksPerFlip) * 2;
    for (int32_t b = 0; b < flips * kBlocksPerFlip; ++b) {
        if (heldOrder == nullptr && b % kBlocksPerFlip == 0)
            player.set("FxOrder", orderValue((b / kBlocksPerFlip) % 2 == 0 ? kEqualizerFirst : kEqualizerLast));
        played.blockPeaks.push_back(player.block());
        if (!(played.blockPeaks.back() <= played.loudest)) played.loudest = played.blockPeaks.back();
    }
    played.secondsToSilence = player.secondsToSilence();
    return played;
}

TEST(EffectOrder, FlippingTheEqualizerAroundTheTailsStaysWithinTenTimesEitherHeldOrder) {
    for (const char* alsoOn : {"RevOn", "ChFOn", "PhsOn", "DlyOn", "LimOn"}) {
        const Played first = playLiftedShelf(alsoOn, &kEqualizerFirst);
        const Played last = playLiftedShelf(alsoOn, &kEqualizerLast);
        const Played flipping = playLiftedShelf(alsoOn, nullptr);
        const float held = std::max(first.loudest, last.loudest);
        ASSERT_GT(held, 0.0f) << alsoOn;
        for (size_t b = 0; b < flipping.blockPeaks.size(); ++b)
            ASSERT_LE(flipping.blockPeaks[b], 10.0f * held) << alsoOn << ": block " << b << " (held " << held << ")";
        // The flips end with the equalizer last.
        ASSERT_GE(last.secondsToSilence, 0.0) << alsoOn;
        EXPECT_GE(flipping.secondsToSilence, 0.0) << alsoOn << ": no silence within a minute of all notes off";
        EXPECT_LE(flipping.secondsToSilence, last.secondsToSilence + 0.5) << alsoOn;
    }
}

// The equalizer's shelf at +48 dB from 3 kHz up with the delay and the reverb on. The cycle, every half
// second: the equalizer on, first in the chain; off; moved to the end; on again; off; moved back to the
// front; and so on. The references switch the equalizer the same way with the order held, the equalizer
// first or last (a band switched on again goes on from the states it had, which rings out a little of
// its own).
TEST(EffectOrder, SwitchingTheEqualizerOffToMoveItBehindTheTailsStaysWithinTenTimesEitherHeldOrder) {
    constexpr int32_t kCycles = 12;
    const auto play = [](const std::vector<uint8_t>* held) {
        ChordPlayer player({"EqHSOn", "DlyOn"});
        player.set("EqHSF", 0.5f + std::log2(3000.0f / 500.0f) / 10.0f);  // exponential around 500 Hz, +-5 octaves
        player.set("EqHSA", 0.5f + 12.0f / 72.0f);
        player.set("FxOrder", orderValue(held != nullptr ? *held : kEqualizerFirst));
        player.strike();
        float loudest = 0.0f;
        for (int32_t cycle = 0; cycle < kCycles; ++cycle) {
            for (int32_t b = 0; b < kBlocksPerFlip; ++b) loudest = std::max(loudest, player.block());
            player.set("EqHSOn", 0.0f);
            loudest = std::max(loudest, player.block());
            if (held == nullptr) player.set("FxOrder", orderValue(cycle % 2 == 0 ? kEqualizerLast : kEqualizerFirst));
            loudest = std::max(loudest, player.block());
            player.set("EqHSOn", 1.0f);
        }
        return loudest;
    };
    const float held = std::max(play(&kEqualizerFirst), play(&kEqualizerLast));
    ASSERT_GT(held, 0.0f);
    const float loudest = play(nullptr);
    std::printf("switch cycle: loudest block %g, held %g (%.3g times)\n", static_cast<double>(loudest),
                static_cast<double>(held), static_cast<double>(loudest / held));
    EXPECT_LE(loudest, 10.0f * held);
}

// The default program with the delay on, the chord held for a second and released: the delay and the
// reverb move to the front, past the chorus, the phaser and the distortion (all off), and back, while the
// chord sounds and again while it dies away. The equalizer, on at the end, stays behind them.
TEST(EffectOrder, MovingTailsPastEffectsThatAreOffChangesNoSampleWhilePlayingOrReleasing) {
    const std::vector<uint8_t> tailsFirst = {EffectDelay,      EffectReverb,  EffectChorus,   EffectPhaser,
                                             EffectDistortion, EffectLimiter, EffectEqualizer};
    ChordPlayer held({"DlyOn", "EqHSOn"});
    ChordPlayer moved({"DlyOn", "EqHSOn"});
    held.strike();
    moved.strike();
    const int32_t second = 2 * kBlocksPerFlip;
    for (int32_t b = 0; b < 4 * second; ++b) {
        if (b == second) {
            held.release();
            moved.release();
        }
        if (b % second == second / 4) moved.set("FxOrder", orderValue(tailsFirst));
        if (b % second == 3 * second / 4) moved.set("FxOrder", 0.0f);
        held.block();
        moved.block();
        ASSERT_EQ(held.left, moved.left) << "block " << b;
        ASSERT_EQ(held.right, moved.right) << "block " << b;
    }
}

// Samples of both channels, block after block.
struct Rendered {
    std::vector<float> left;
    std::vector<float> right;
};

// The largest step from one sample to the next over samples [from, to) of either channel.
float largestStep(const Rendered& r, size_t from, size_t to) {
    float step = 0.0f;
    for (const std::vector<float>* channel : {&r.left, &r.right})
        for (size_t i = std::max<size_t>(from, 1); i < to; ++i) step = std::max(step, std::fabs((*channel)[i] - (*channel)[i - 1]));
    return step;
}

double rmsOf(const Rendered& r, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += r.left[i] * r.left[i] + r.right[i] * r.right[i];
    return std::sqrt(sum / (2.0 * static_cast<double>(to - from)));
}

// A chord held for a second and released; a second into the release, the delay and the reverb (on) move
// past the equalizer (on, with one boost) or the chorus (on): from ahead of it to behind it, or back.
// No sample after the move steps further than the largest step of the same output in the half second
// before it: the moved tails fade out over the transition instead of stopping in one sample. A low
// shelf's tail is low and its steps are small, so a switch of the processing in one sample would show
// there first.
TEST(EffectOrder, MovingTailsPastEffectsThatAreOnDuringAReleaseStepsNoFurtherThanTheTailDid) {
    struct Case {
        const char* name;
        std::vector<const char*> on;
        std::vector<std::pair<const char*, float>> settings;  // normalized values
    };
    const Case cases[] = {
        {"low shelf +12 dB at 450 Hz", {"DlyOn", "EqLSOn"}, {{"EqLSA", 0.5f + 3.0f / 72.0f}}},
        {"low shelf +48 dB at 120 Hz",
         {"DlyOn", "EqLSOn"},
         {{"EqLSA", 0.5f + 12.0f / 72.0f}, {"EqLSF", 0.5f + std::log2(120.0f / 500.0f) / 10.0f}}},
        {"high shelf +48 dB at 8.5 kHz", {"DlyOn", "EqHSOn"}, {{"EqHSA", 0.5f + 12.0f / 72.0f}}},
        {"chorus", {"DlyOn", "ChFOn"}, {}},
    };
    // Tails that last and keep their lows: the delay's feedback at its largest and its high pass at its
    // lowest, the reverb at its longest and its input high pass at its lowest.
    const std::pair<const char*, float> kLongLowTails[] = {{"DlyFB", 1.0f}, {"DlyHP", 0.0f}, {"RevD", 0.0f}, {"RevPHP", 0.0f}};
    const std::vector<uint8_t> tailsFirst = {EffectDelay,      EffectReverb,  EffectChorus,   EffectPhaser,
                                             EffectDistortion, EffectLimiter, EffectEqualizer};
    const std::vector<uint8_t> tailsLast = {EffectChorus,  EffectPhaser,    EffectDistortion, EffectLimiter,
                                            EffectEqualizer, EffectDelay, EffectReverb};
    const int32_t second = 2 * kBlocksPerFlip;
    const size_t moveAt = static_cast<size_t>(3 * second) * kBlock;  // a second into the release
    const size_t halfSecond = static_cast<size_t>(kRate / 2);
    const size_t fiftyMs = static_cast<size_t>(kRate / 20);
    const size_t fiveMs = static_cast<size_t>(kRate / 200);
    for (const Case& c : cases) {
        for (bool toTheBack : {true, false}) {
            const std::vector<uint8_t>& from = toTheBack ? tailsFirst : tailsLast;
            const std::vector<uint8_t>& to = toTheBack ? tailsLast : tailsFirst;
            Rendered runs[2];  // held, moved
            for (int32_t k = 0; k < 2; ++k) {
                ChordPlayer player(c.on);
                for (const auto& setting : kLongLowTails) player.set(setting.first, setting.second);
                for (const auto& setting : c.settings) player.set(setting.first, setting.second);
                player.set("FxOrder", orderValue(from));
                player.strike();
                for (int32_t b = 0; b < 4 * second; ++b) {
                    if (b == second) player.release();
                    if (k == 1 && static_cast<size_t>(b) * kBlock == moveAt) player.set("FxOrder", orderValue(to));
                    player.block();
                    runs[k].left.insert(runs[k].left.end(), player.left.begin(), player.left.end());
                    runs[k].right.insert(runs[k].right.end(), player.right.begin(), player.right.end());
                }
            }
            const std::string name = std::string(c.name) + (toTheBack ? ", tails moved behind it" : ", tails moved ahead of it");
            // The tails' echoes may step further than in the half second before; the output without the
            // move then does the same.
            const float before = largestStep(runs[1], moveAt - halfSecond, moveAt);
            const float after = largestStep(runs[1], moveAt, moveAt + halfSecond);
            const float unmoved = largestStep(runs[0], moveAt, moveAt + halfSecond);
            ASSERT_GT(before, 0.0f) << name;
            EXPECT_LE(after, std::max(before, unmoved))
                << name << ": the largest step after the move against the largest before it and without it";
            const double tail = rmsOf(runs[1], moveAt + fiftyMs - fiveMs, moveAt + fiftyMs + fiveMs) /
                                rmsOf(runs[0], moveAt + fiftyMs - fiveMs, moveAt + fiftyMs + fiveMs);
            std::printf("%s: largest step %.3g after the move (%.3g without it), %.3g before; 50 ms after it %.1f dB "
                        "against no move\n",
                        name.c_str(), static_cast<double>(after), static_cast<double>(unmoved),
                        static_cast<double>(before), 20.0 * std::log10(tail));
        }
    }
}

}  // namespace
