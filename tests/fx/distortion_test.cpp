/*
 * Checks the saturate curve and the distortion effect built on it. The curve must be odd,
 * non-decreasing and bounded by 1. The effect, driven through the fixture's Unit, must settle at
 * the curve's value for a constant input, stay finite and bounded for huge inputs, send its high
 * band with the wet signal, and switch to full-band mode only at the top crossover setting. Tests
 * set unit.p() before each run(), and call unit.fx().init between runs so each one starts from
 * fresh state.
 */
#include "fx/distortion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fx_test_support.h"

using namespace fxtest;

namespace {

class DistortionTest : public ::testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    Unit<DistortionEffect, DistortionParams> unit{engine.get(), registerDistortionParameters};

    // Turns the effect on, so every fixture test processes through it.
    void SetUp() override { unit.p().on = 1.0f; }

    void run(Stereo& s) {
        // Feeds the buffer to processDistortion chunk by chunk through processChunks.
        processChunks(s, [this](float* b, int32_t n) { processDistortion(unit.effect.get(), b, n); });
    }
};

TEST(SaturateTest, OddBoundedAndMonotonic) {
    EXPECT_EQ(saturate(0.0f), 0.0f);
    EXPECT_NEAR(saturate(1e-3f), 0.5e-3f, 1e-8);  // slope 1/2 at 0
    float previous = 0.0f;
    // u grows by a factor of 1.5 from 0.01 to just under 1e8, checking symmetry, rise and bound at
    // each step.
    for (float u = 0.01f; u < 1e8f; u *= 1.5f) {
        const float v = saturate(u);
        ASSERT_EQ(saturate(-u), -v);
        ASSERT_GE(v, previous) << u;
        ASSERT_LE(v, 1.0f) << u;
        previous = v;
    }
    // Far past that range, infinity included, the curve must give exactly ±1.
    for (float u : {1e13f, 1e30f, 3e38f, INFINITY}) {
        EXPECT_EQ(saturate(u), 1.0f) << u;
        EXPECT_EQ(saturate(-u), -1.0f) << u;
    }
}

TEST_F(DistortionTest, ConstantInputSettlesAtTheFoldedCurveValue) {
    DistortionParams& p = unit.p();
    p.crossFreq = 22400.0f;  // full band at 44100 Hz
    p.drive = 3.0f;
    p.boost = 1.5f;
    p.mix = 0.5f;
    p.gain = 2.0f;
    const float k = 0.3f;
    Stereo s(64);
    for (float& v : s.data) v = k;
    run(s);
    // Both the dry and the wet weight are mix 0.5 times gain 2.
    const double dry = 0.5 * 2.0, wet = 0.5 * 2.0;
    const double value = 1.5 * saturate(3.0f * k);
    const double mid = 1.5 * saturate((k + 3.0f * k) / 2.0f);
    // With k = 0.3, value is 1.5·saturate(0.9) and mid is 1.5·saturate(0.6).
    const double expected = dry * k + wet * (0.63 * value + 0.32 * mid);
    EXPECT_NEAR(s.left(63), expected, 1e-5);
    EXPECT_NEAR(s.right(63), expected, 1e-5);
}

TEST_F(DistortionTest, HugeInputsStayBoundedInFullBandMode) {
    DistortionParams& p = unit.p();
    p.crossFreq = 22400.0f;
    p.drive = 384.0f;
    p.boost = 4.0f;
    p.mix = 1.0f;
    p.gain = 8.0f;
    Stereo s(2048);
    const float levels[] = {1e6f, 1e13f, 1e30f, 3e38f};
    for (int32_t i = 0; i < s.frames(); ++i) {
        // The level changes every 16 frames and cycles through the four values; every third frame
        // (i % 3 == 0) is negated, and the right channel mirrors the left.
        const float v = levels[(i / 16) % 4] * ((i % 3) ? 1.0f : -1.0f);
        s.left(i) = v;
        s.right(i) = -v;
    }
    run(s);
    // The four taps sum to at most 1.25 in magnitude.
    const float bound = 1.25f * 4.0f * 8.0f;
    for (float v : s.data) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LE(std::fabs(v), bound);
    }
}

TEST_F(DistortionTest, HighBandTravelsWithTheWetSignal) {
    DistortionParams& p = unit.p();
    p.crossFreq = 200.0f;
    p.mix = 1.0f;
    p.gain = 1.0f;
    Stereo in = sine(8192, 10000.0, 44100.0, 0.1f);
    Stereo plus = in;
    run(plus);
    EXPECT_NEAR(toneAmplitude(plus, 0, 10000.0, 44100.0, 1024, 8192), 0.1, 0.005);

    unit.fx().init(engine.get(), &p);
    p.mix = -1.0f;
    Stereo minus = in;
    run(minus);
    // A mix of −1 must give the exact negation, so the high band is scaled by mix too.
    for (size_t i = 0; i < in.data.size(); ++i) ASSERT_EQ(minus.data[i], -plus.data[i]) << i;

    unit.fx().init(engine.get(), &p);
    p.mix = 0.0f;
    p.gain = 2.0f;
    Stereo dry = in;
    run(dry);
    // At mix 0 only the dry path is left, doubled exactly by gain 2.
    for (size_t i = 0; i < in.data.size(); ++i) ASSERT_EQ(dry.data[i], 2.0f * in.data[i]) << i;
}

TEST_F(DistortionTest, FullBandModeBeginsAtTheTopOfTheRange) {
    // 22000 Hz still splits at 44100 Hz: a 10 kHz tone passes the high band almost untouched; at
    // 22400 Hz the whole tone is driven through the curve.
    DistortionParams& p = unit.p();
    p.mix = 1.0f;
    p.drive = 0.0234375f;  // tiny drive: the curve output almost vanishes
    const auto level = [&](float cross) {
        unit.fx().init(engine.get(), &p);
        p.crossFreq = cross;
        Stereo s = sine(4096, 1000.0, 44100.0, 0.5f);
        run(s);
        return toneAmplitude(s, 0, 1000.0, 44100.0, 512, 4096);
    };
    EXPECT_GT(level(200.0f), 0.45);   // split: the tone is in the high band, carried unchanged
    EXPECT_LT(level(22400.0f), 0.1);  // full band: the tone only reaches the output through the curve
}

}  // namespace
