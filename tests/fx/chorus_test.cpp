/*
 * Tests the chorus by writing impulses or noise into an interleaved Stereo buffer, running it
 * through processChunks into the effect held by a Unit, and finding each echo as the loudest
 * frame. SetUp makes the output fully wet, with no feedback and filters that pass nearly the whole
 * band, so the loudest frame after an impulse marks the delay. The cases cover a fixed delay when
 * both ends are equal, the LFO sweep between the ends, the wide offset of the right channel, flip,
 * the delay limit at 96 kHz and the write counter wrapping.
 */
#include "fx/chorus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fx_test_support.h"

using namespace fxtest;

namespace {

class ChorusTest : public ::testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    Unit<ChorusEffect, ChorusParams> unit{engine.get(), registerChorusParameters};

    void SetUp() override {
        ChorusParams& p = unit.p();
        p.on = 1.0f;
        p.mix = 1.0f;
        p.feedback = 0.0f;
        p.lowPassHz = 16000.0f;
        p.highPassHz = 15.625f;
    }

    void run(Stereo& s) {
        processChunks(s, [this](float* b, int32_t n) { processChorus(unit.effect.get(), b, n); });
    }

    // Reads channel samples at 2*i + channel and keeps the first frame of largest magnitude in
    // [from, to); an empty range returns from.
    static int32_t loudestFrame(const Stereo& s, int32_t channel, int32_t from, int32_t to) {
        int32_t best = from;
        for (int32_t i = from; i < to; ++i)
            if (std::fabs(s.data[2 * size_t(i) + channel]) > std::fabs(s.data[2 * size_t(best) + channel])) best = i;
        return best;
    }
};

TEST_F(ChorusTest, EqualEndsGiveAFixedInvertedDelay) {
    ChorusParams& p = unit.p();
    p.delayMs = 10.0f;  // 441 frames
    p.delay2Ms = 10.0f;
    Stereo s(1000);
    s.left(0) = 1.0f;
    s.right(0) = 1.0f;
    run(s);
    for (int32_t channel = 0; channel < 2; ++channel) {
        const int32_t at = loudestFrame(s, channel, 0, s.frames());
        // A tolerance of one frame covers rounding of the delay.
        EXPECT_NEAR(at, 441, 1) << channel;
        EXPECT_LT(s.data[2 * size_t(at) + channel], -0.5f) << "band-limited input enters inverted";
    }
}

// Impulses every 2205 frames; the delay of each echo traces the LFO sweep of each channel.
struct Sweep {
    std::vector<int32_t> left, right;
};

TEST_F(ChorusTest, DelaySweepsBetweenTheEndsAndWideOffsetsTheRightChannel) {
    const auto measure = [this](float wide) {
        ChorusParams& p = unit.p();
        // Re-initialising before each measurement makes both calls start from the same LFO and
        // ring state.
        unit.fx().init(engine.get(), &p);
        p.delayMs = 5.0f;    // 220.5 frames
        p.delay2Ms = 15.0f;  // 661.5 frames
        p.period = 0.5f;
        p.wide = wide;
        constexpr int32_t kSpacing = 2205;
        constexpr int32_t kPulses = 40;
        Stereo s(kSpacing * (kPulses + 1));
        for (int32_t k = 1; k <= kPulses; ++k) s.left(k * kSpacing) = s.right(k * kSpacing) = 1.0f;
        run(s);
        Sweep sweep;
        // Each window starts one frame after its pulse, so the impulse itself is skipped, and runs
        // 1000 frames, longer than the 661.5-frame far end.
        for (int32_t k = 1; k < kPulses; ++k) {
            const int32_t start = k * kSpacing + 1;
            sweep.left.push_back(loudestFrame(s, 0, start, start + 1000) - k * kSpacing);
            sweep.right.push_back(loudestFrame(s, 1, start, start + 1000) - k * kSpacing);
        }
        return sweep;
    };
    const Sweep apart = measure(180.0f);
    EXPECT_NEAR(*std::min_element(apart.left.begin(), apart.left.end()), 221, 15);
    EXPECT_NEAR(*std::max_element(apart.left.begin(), apart.left.end()), 662, 15);
    // Opposite sweeps: the two delays add up to both ends (up to the LFO movement during the reads).
    for (size_t i = 0; i < apart.left.size(); ++i) EXPECT_NEAR(apart.left[i] + apart.right[i], 882, 20) << i;

    const Sweep together = measure(0.0f);
    for (size_t i = 0; i < together.left.size(); ++i) EXPECT_EQ(together.left[i], together.right[i]) << i;
}

TEST_F(ChorusTest, FlipCrossesTheDelayedSignals) {
    ChorusParams& p = unit.p();
    p.flip = 1.0f;
    p.delayMs = p.delay2Ms = 10.0f;
    Stereo s(1000);
    s.left(0) = 1.0f;
    run(s);
    // The impulse enters on the left only, so the left output stays silent and the echo appears on
    // the right.
    EXPECT_EQ(peak(s, 0, 1, s.frames()), 0.0);
    EXPECT_NEAR(loudestFrame(s, 1, 0, s.frames()), 441, 1);
}

TEST_F(ChorusTest, LongestDelayIsLimitedAtHighRates) {
    ChorusParams& p = unit.p();
    engine->sampleRate = 96000.0f;
    p.delayMs = p.delay2Ms = 1280.0f;  // 122880 frames, beyond the ring
    Stereo s(66000);
    s.left(0) = 1.0f;
    run(s);
    // The delay stops at 65535 frames, and the 66000-frame buffer is long enough to hold that
    // echo.
    EXPECT_EQ(loudestFrame(s, 0, 1, s.frames()), 65535);
}

}  // namespace

namespace {

TEST_F(ChorusTest, FrameCounterWrapsSeamlessly) {
    // The ring position is the counter modulo 65536, so a counter wrapping past 2^32 continues the same
    // positions as one that never reached it.
    auto other = std::make_unique<ChorusEffect>();
    other->init(engine.get(), &unit.p());
    // Both start values have 0xFF00 in their low 16 bits, so they address the same ring position
    // even though one of them wraps.
    unit.fx().writeIndex = 0xFFFFFF00u;
    other->writeIndex = 0x0000FF00u;
    Stereo a = noise(2048, 0.5f);
    Stereo b = a;
    processChunks(a, [this](float* buf, int32_t n) { processChorus(unit.effect.get(), buf, n); });
    processChunks(b, [&other](float* buf, int32_t n) { processChorus(other.get(), buf, n); });
    EXPECT_EQ(std::memcmp(a.data.data(), b.data.data(), a.data.size() * sizeof(float)), 0);
    // 2048 frames is 0x800, so 0xFFFFFF00 + 0x800 wraps past 2^32 to 0x700.
    EXPECT_EQ(unit.fx().writeIndex, 0x00000700u);
}

}  // namespace
