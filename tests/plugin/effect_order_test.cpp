// The effect order moving while a chord sounds.
//
// The default program with its reverb, and the master equalizer's high shelf at +21.6 from 15.6 Hz up
// (every partial of the chord lifted 2^14.4 times); the order alternates every half second between the
// equalizer first and the equalizer last. Held still, either order gives the same level: the two effects
// are linear, so their order does not matter. Flipping them once sent what each held back through the
// other at every flip (the reverb's tail through the equalizer's gain again, the equalizer's memories
// into the reverb) until the output reached the largest float. Now every block stays within ten times the
// larger of the two held levels, also with the chorus, the phaser, the delay or the limiter on in the
// chain, and after all notes off the output dies away as quickly as with the order held still.
//
// And a tail whose input keeps its level rings on: moving the reverb and the delay past effects that are
// off changes no sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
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
    void strike() {
        std::vector<VstMidiEvent> chord;
        for (uint8_t key : {48, 52, 55, 60}) chord.push_back(InProcessPlugin::midi(0, 0x90, key, 127));
        instance.send(chord);
    }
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

TEST(EffectOrder, MovingTailsPastEffectsThatAreOffChangesNoSample) {
    const std::vector<uint8_t> tailsFirst = {EffectDelay,      EffectReverb,  EffectChorus,   EffectPhaser,
                                             EffectDistortion, EffectLimiter, EffectEqualizer};
    ChordPlayer held({"DlyOn"});
    ChordPlayer moved({"DlyOn"});
    held.strike();
    moved.strike();
    for (int32_t b = 0; b < 4 * kBlocksPerFlip; ++b) {
        if (b == kBlocksPerFlip) moved.set("FxOrder", orderValue(tailsFirst));
        if (b == 3 * kBlocksPerFlip) moved.set("FxOrder", 0.0f);
        held.block();
        moved.block();
        ASSERT_EQ(held.left, moved.left) << "block " << b;
        ASSERT_EQ(held.right, moved.right) << "block " << b;
    }
}

}  // namespace
