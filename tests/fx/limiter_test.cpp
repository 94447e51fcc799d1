/*
 * Runs signals through processLimiter in 512-frame chunks, with a fresh engine and unit for each
 * test and SetUp switching the unit on over its registered defaults. The tests read the output and
 * the effect's gainLeft and gainRight. They cover the peak and RMS followers, the overshoot on a
 * sudden jump, per-channel gains, silence and the sign of the mix.
 */
#include "fx/limiter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fx_test_support.h"

using namespace fxtest;

namespace {

class LimiterTest : public ::testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    Unit<LimiterEffect, LimiterParams> unit{engine.get(), registerLimiterParameters};

    void SetUp() override { unit.p().on = 1.0f; }

    void run(Stereo& s) {
        processChunks(s, [this](float* b, int32_t n) { processLimiter(unit.effect.get(), b, n); });
    }
};

TEST_F(LimiterTest, PeakModeSettlesNearUnitPeaks) {
    Stereo s = sine(44100, 1000.0, 44100.0, 2.0f);
    run(s);
    EXPECT_NEAR(peak(s, 0, 22050, 44100), 1.0, 0.05);
    EXPECT_NEAR(peak(s, 1, 22050, 44100), 1.0, 0.05);
}

TEST_F(LimiterTest, RmsModeSettlesTheMeanMagnitude) {
    unit.p().type = LimiterRmsSeparate;
    unit.p().attackMs = 5.0f;  // a follower that averages over several cycles
    Stereo s = sine(3 * 44100, 1000.0, 44100.0, 2.0f);
    run(s);
    // Half the follower (the mean magnitude 2A/pi) is brought to 0.5: the amplitude goes to pi/4.
    EXPECT_NEAR(toneAmplitude(s, 0, 1000.0, 44100.0, 2 * 44100, 3 * 44100), std::acos(-1.0) / 4.0, 0.04);
}

TEST_F(LimiterTest, IsNotABrickWall) {
    // A jump from quiet to loud passes above 1 before the gain has caught up, then settles.
    LimiterParams& p = unit.p();
    p.attackMs = 2.0f;
    Stereo s(8192);
    // Flipping the sign on every frame gives a full-scale alternation whose magnitude steps from
    // 0.1 to 2.0 at frame 4096, so the peak measured right after the step shows the gain still
    // lagging.
    for (int32_t i = 0; i < s.frames(); ++i) s.left(i) = s.right(i) = (i < 4096 ? 0.1f : 2.0f) * (i % 2 ? 1 : -1);
    run(s);
    EXPECT_GT(peak(s, 0, 4096, 4100), 1.5);
    EXPECT_NEAR(peak(s, 0, 7000, 8192), 1.0, 0.05);
}

TEST_F(LimiterTest, ChannelsAreIndependentAndQuietSignalsGetTheInverseThreshold) {
    Stereo s(44100);
    Stereo loud = sine(44100, 500.0, 44100.0, 4.0f);
    Stereo quiet = sine(44100, 500.0, 44100.0, 0.1f);
    for (int32_t i = 0; i < s.frames(); ++i) {
        s.left(i) = loud.left(i);
        s.right(i) = quiet.left(i);
    }
    run(s);
    EXPECT_NEAR(peak(s, 0, 22050, 44100), 1.0, 0.05);
    // The quiet channel keeps its own gain of 1 / 0.75, so its 0.1 peak comes out near 0.1333
    // while the loud left channel is pulled down to 1.
    EXPECT_NEAR(peak(s, 1, 22050, 44100), 0.1 / 0.75, 0.002);
    EXPECT_NEAR(unit.fx().gainRight, 1.0 / 0.75, 1e-4);
}

TEST_F(LimiterTest, SilenceRaisesTheGainTowardTheInverseThreshold) {
    Stereo s(4096);
    run(s);
    EXPECT_EQ(peak(s, 0, 0, s.frames()), 0.0);
    EXPECT_NEAR(unit.fx().gainLeft, 1.0 / 0.75, 1e-5);
    EXPECT_NEAR(unit.fx().gainLeft * unit.p().threshold, 1.0, 1e-5);  // what the limiter display shows
}

TEST_F(LimiterTest, NegativeMixInvertsTheLimitedSignal) {
    Stereo in = sine(8192, 300.0, 44100.0, 2.0f);
    Stereo plus = in;
    run(plus);
    // Re-initialising clears the gains the first run left behind, so both runs start from the same
    // state and differ only in the mix.
    unit.fx().init(engine.get(), &unit.p());
    unit.p().mix = -1.0f;
    Stereo minus = in;
    run(minus);
    for (size_t i = 0; i < in.data.size(); ++i) ASSERT_EQ(minus.data[i], -plus.data[i]) << i;
}

}  // namespace
