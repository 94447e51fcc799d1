/*
 * Drives the reverb through processReverb in chunks, with only the wet signal out and no pre-delay
 * unless a case sets one, and finds where impulses first reach the output. Setting changed to 1
 * before a run makes the next call clear the tail and reset changed to 0. Each case relies on this
 * to start silent. The last test maps old settings through the legacy converters on raw float
 * bits.
 */
#include "fx/reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fx_test_support.h"

using namespace fxtest;

namespace {

class ReverbTest : public ::testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    Unit<ReverbEffect, ReverbParams> unit{engine.get(), registerReverbParameters};

    void SetUp() override {
        ReverbParams& p = unit.p();
        p.on = 1.0f;
        p.wet = 1.0f;
        p.dry = 0.0f;
        p.preDelay = 0.0f;
    }

    void run(Stereo& s) {
        processChunks(s, [this](float* b, int32_t n) { processReverb(unit.effect.get(), b, n); });
    }

    // Returns the first frame whose sample in the channel is not exactly zero, or -1 when the
    // channel is all zero.
    static int32_t firstNonZero(const Stereo& s, int32_t channel) {
        for (int32_t i = 0; i < s.frames(); ++i)
            if (s.data[2 * size_t(i) + channel] != 0.0f) return i;
        return -1;
    }
};

TEST_F(ReverbTest, PreDelayAndLineLengthsPlaceTheFirstReflection) {
    // A left impulse reaches line 2 (tap 26) after (P - 26) / 2 frames and leaves it 1559 frames later.
    struct Case {
        float preDelay;
        int32_t onset;
    };
    // As 0.5 s at 96000 Hz gives 96000 positions, 0.1 s at 44100 Hz gives P = 8820. The onset is
    // then (8820 - 26) / 2 + 1559 = 5956, and without pre-delay it is 40 + 1559 = 1599.
    const Case cases[] = {{0.0f, 40 + 1559}, {0.1f, (8820 - 26) / 2 + 1559}};
    for (const Case& c : cases) {
        ReverbParams& p = unit.p();
        p.preDelay = c.preDelay;
        p.changed = 1;
        Stereo s(8000);
        s.left(0) = 1.0f;
        run(s);
        EXPECT_EQ(firstNonZero(s, 0), c.onset) << c.preDelay;
    }
}

TEST_F(ReverbTest, DecayShortensWithDamping) {
    // Level of the tail 1.5 s after a burst, relative to the level right after it.
    const auto tailDrop = [this](float damp) {
        ReverbParams& p = unit.p();
        p.damp = damp;
        p.highPass = 0.0f;
        p.changed = 1;
        Stereo s(2 * 44100);
        Stereo burst = noise(2205, 0.5f);
        std::copy(burst.data.begin(), burst.data.end(), s.data.begin());
        run(s);
        // Frames 66150 to 88200 span 1.5 to 2 s. They are compared with 0.1 to 0.2 s, just after
        // the 2205-frame burst ends.
        return toDb(rms(s, 0, 66150, 88200) / rms(s, 0, 4410, 8820));
    };
    const double d0 = tailDrop(0.0f);
    const double d5 = tailDrop(0.5f);
    const double d9 = tailDrop(0.9f);
    EXPECT_GT(d0, -20.0);
    EXPECT_LT(d5, d0 - 20.0);
    EXPECT_LT(d9, d5 - 20.0);
}

TEST_F(ReverbTest, WritingTheSwitchClearsTheTail) {
    ReverbParams& p = unit.p();
    Stereo burst = noise(44100, 0.5f);
    run(burst);
    Stereo tail(1024);
    run(tail);
    EXPECT_GT(peak(tail, 0, 0, tail.frames()), 1e-3);

    p.changed = 1;  // what writing RevOn through its record does
    Stereo cleared(4096);
    run(cleared);
    EXPECT_EQ(peak(cleared, 0, 0, cleared.frames()), 0.0);
    EXPECT_EQ(peak(cleared, 1, 0, cleared.frames()), 0.0);
    EXPECT_EQ(p.changed, 0);
}

TEST_F(ReverbTest, PreDelayIsClampedAtHighRates) {
    // 0.5 s at 96000 Hz would be 96000 ring positions; the clamp keeps the taps behind the writes.
    engine->sampleRate = 96000.0f;
    ReverbParams& p = unit.p();
    p.preDelay = 0.5f;
    p.changed = 1;
    Stereo s(40000);
    s.left(0) = 1.0f;
    run(s);
    // (65428 - 26) / 2 + 1559 = 34260, which lies inside the 40000 frames run here.
    EXPECT_EQ(firstNonZero(s, 0), (65428 - 26) / 2 + 1559);
}

TEST(ReverbLegacyTest, ConvertersMapOldSettings) {
    // The converters work on 32-bit words, so memcpy carries the float's bits in and back out
    // unchanged.
    const auto convert = [](uint32_t (*f)(uint32_t), float x) {
        uint32_t word;
        std::memcpy(&word, &x, sizeof(word));
        const uint32_t out = f(word);
        float y;
        std::memcpy(&y, &out, sizeof(y));
        return y;
    };
    EXPECT_NEAR(convert(legacyReverbHighPassConvert, 1.0f), (0.349 + 0.14) / 0.98 * 0.125, 1e-6);
    EXPECT_EQ(convert(legacyReverbLowPassConvert, 1.0f), 1.0f);  // clamped
    EXPECT_NEAR(convert(legacyReverbLowPassConvert, 0.0f), 0.14 / 0.98, 1e-6);
    EXPECT_NEAR(convert(legacyReverbPreHighPassConvert, 0.5f), (0.1745 + 0.14) / 0.98, 1e-6);
    EXPECT_EQ(convert(legacyReverbPreHighPassConvert, -10.0f), 0.0f);
}

}  // namespace
