// The shaper slot: the ten curves, drive and gain ramps, Bit quantizing and Rate holding.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "stage_test_util.h"
#include "stages/shaper.h"

using namespace stagetest;

namespace {

struct ShaperRig {
    ShaperParams params;
    ShaperVoiceState state;
    ModBuffer mod[2];

    explicit ShaperRig(float shape) {
        params.on = 1.0f;
        params.shape = shape;
        params.drive = 0.0f;
        params.mix = 0.8f;
        params.gain = 1.0f;
        initShaperVoice(&state);
        resetShaperVoice(&state, &params, nullptr, true);
        std::memset(mod, 0, sizeof mod);
    }

    void run(std::vector<float>& x, float rate = kRate) {
        int32_t frames = static_cast<int32_t>(x.size() / 2);
        for (int32_t at = 0; at < frames; at += kChunk)
            runShaper(&state, rate, x.data() + 2 * at, mod, std::min(kChunk, frames - at));
    }

    // The output for a single input on a fresh voice.
    float once(float input) {
        resetShaperVoice(&state, &params, nullptr, true);
        std::vector<float> x = {input, input};
        run(x);
        return x[0];
    }
};

// The curves written out plainly; k is the drive.
double expectedCurve(int32_t shape, double x, double k) {
    double w = k * x;
    switch (shape) {
        case ShapeSoft: return w / (std::fabs(w) + 0.7);
        case ShapeHard: return (w + w * std::fabs(w)) / (w * w + 1.0);
        case ShapeHf0: return w / (w * w + 0.7);
        case ShapeTanh: {
            double a = std::fabs(2.0 * w), p = a * (a + 3.0) + 6.0;
            return 2.0 * w * p / (a * p + 12.0);
        }
        case ShapeHf2: return (w - w * std::fabs(w)) / (std::fabs(w) * w * w + 0.6);
        case ShapeSine: {
            double r = std::fmod(x, 0.25);
            if (r < 0) r += 0.25;
            double s = 8.0 * r - 1.0;
            return x + k / 16.0 * (s * std::fabs(s) - s);
        }
        case ShapeBit: return k / 32.0 * std::floor(32.0 * x / k + 0.5);
        case ShapeClip: return std::max(-0.5, std::min(0.5, w));
        default: return 0.0;
    }
}

}  // namespace

TEST(Shaper, EveryCurveAtItsDefaultsMatchesItsFormula) {
    const double gain = 1.125, mix = 0.8, dry = 0.2, k = 1.0;  // Gain 1 + 2^-3, Drive 0
    const float inputs[] = {-2.5f, -1.0f, -0.3f, 0.0f, 0.1f, 0.45f, 1.7f, 3.9f};
    for (int32_t shape = 0; shape < kShaperShapeCount; ++shape) {
        ShaperRig rig(static_cast<float>(shape));
        for (float x : inputs) {
            double expected;
            if (shape == ShapeRct) {
                double r = mix * std::fabs(x * k / 8.0);
                expected = gain * (x * dry + r - 0.001 * r);
            } else if (shape == ShapeRate) {
                // The first frame after a reset takes a new held value at once (phase 1 + i, t = 1 up to rounding),
                // reached from the previous input 0 over t.
                float inc = 8.175799f / kRate;
                float t = ((1.0f + inc) - 1.0f) / inc;
                expected = gain * (x * dry + mix * t * (t * x));
            } else {
                expected = gain * (x * dry + mix * expectedCurve(shape, x, k));
            }
            EXPECT_NEAR(expected, rig.once(x), 2e-6 * (1.0 + std::fabs(expected))) << shape << " " << x;
        }
    }
}

TEST(Shaper, TanhFollowsTheHyperbolicTangent) {
    for (double w : {-4.0, -1.0, -0.2, 0.3, 0.9, 2.5})
        EXPECT_NEAR(std::tanh(w), expectedCurve(ShapeTanh, w, 1.0), 0.04);
}

TEST(Shaper, BitQuantizesInStepsOfTheDriveOverThirtyTwo) {
    for (float drive : {0.0f, 1.0f}) {
        ShaperRig rig(ShapeBit);
        rig.params.drive = drive;
        rig.params.mix = 1.0f;
        std::vector<float> x = sine(123.0, kRate, 2048, 1.3f);
        rig.run(x);
        double step = (1.0 + 15.0 * drive) / 32.0;
        for (size_t i = 0; i < x.size(); ++i) {
            double units = x[i] / 1.125 / step;
            ASSERT_NEAR(std::round(units), units, 1e-3) << drive << " " << i;
        }
    }
}

TEST(Shaper, RateHoldsSamplesAtTheDriveNote) {
    ShaperRig rig(ShapeRate);
    rig.params.mix = 1.0f;
    std::vector<float> x = sine(1000.0, kRate, 44100, 0.9f);
    rig.run(x);
    int32_t changes = 0;
    for (size_t i = 2; i < x.size(); i += 2) changes += x[i] != x[i - 2];
    // 8.1758 Hz: a new held value about every 5394 frames, each step spread over at most two frames.
    EXPECT_GE(changes, 8);
    EXPECT_LE(changes, 18);
    // Fast rates stay within the frame: at a low sample rate the phase never runs away.
    ShaperRig fast(ShapeRate);
    fast.params.drive = 1.0f;
    std::vector<float> y = sine(1000.0, 16000.0f, 16000, 0.9f);
    fast.run(y, 16000.0f);
    EXPECT_TRUE(allFinite(y));
    EXPECT_LE(fast.state.phase, 1.0f);
    EXPECT_LT(peakAbs(y), 2.0);
}

TEST(Shaper, DriveAndGainTargets) {
    ShaperRig rig(ShapeSoft);
    rig.params.drive = 0.4f;
    rig.once(0.1f);
    EXPECT_FLOAT_EQ(1.0f + 15.0f * 0.4f, rig.state.curDrive);
    EXPECT_FLOAT_EQ(1.125f, rig.state.curGain);
    for (float m : {127.0f, -127.0f}) {  // a negative drive modulation raises the drive as much
        rig.mod[0][0] = m;
        rig.mod[1][0] = 127.0f;
        rig.once(0.1f);
        EXPECT_FLOAT_EQ(1.0f + 15.0f * 1.4f, rig.state.curDrive) << m;
        EXPECT_FLOAT_EQ(8.0f + 1.0f, rig.state.curGain) << m;
    }
}

// Several matrix rows add up far beyond one row's full scale; through the power of the gain law they
// would give gains of a million. The gain input is held to one full scale each way: 1/512 .. 8 added.
TEST(Shaper, GainInputIsHeldToOneRowsFullScale) {
    ShaperRig rig(ShapeSoft);
    const struct {
        float mod, gain;
    } cases[] = {{127.0f, 9.0f}, {381.0f, 9.0f}, {5000.0f, 9.0f}, {-127.0f, 1.0019531f}, {-600.0f, 1.0019531f},
                 {63.5f, 2.0f}};
    for (const auto& c : cases) {
        rig.mod[1][0] = c.mod;
        rig.once(0.1f);
        EXPECT_FLOAT_EQ(c.gain, rig.state.curGain) << c.mod;
    }
}

TEST(Shaper, RampsAdvanceByThirtySecondsAndSineKeepsItsDrive) {
    ShaperRig rig(ShapeClip);
    std::vector<float> x = constant(0.0f, 32);
    rig.run(x);
    rig.params.drive = 1.0f;
    rig.params.gain = 2.0f;
    std::vector<float> y = constant(0.0f, 20);
    rig.run(y);  // one sub-block of 20 frames
    EXPECT_NEAR(1.0f + 15.0f * 20.0f / 32.0f, rig.state.curDrive, 1e-4f);
    EXPECT_NEAR(1.125f + 20.0f / 32.0f, rig.state.curGain, 1e-5f);
    rig.params.shape = ShapeSine;  // Sine and Rct neither retarget nor ramp the drive
    float held = rig.state.curDrive;
    rig.run(x);
    EXPECT_EQ(held, rig.state.curDrive);
    rig.params.shape = ShapeRct;
    rig.run(x);
    EXPECT_EQ(held, rig.state.curDrive);
}

TEST(Shaper, OffOrUnknownShapeLeavesTheBuffer) {
    ShaperRig rig(ShapeHard);
    rig.params.on = 0.49f;
    std::vector<float> x = sine(300.0, kRate, 100);
    std::vector<float> copy = x;
    rig.run(x);
    EXPECT_EQ(copy, x);
    EXPECT_EQ(FLT_MAX, rig.state.curDrive);  // not even initialised
    rig.params.on = 1.0f;
    rig.params.shape = 10.0f;
    rig.run(x);
    EXPECT_EQ(copy, x);
    EXPECT_NE(FLT_MAX, rig.state.curDrive);  // the drive is set before the shape is looked at
}

TEST(Shaper, ClipLimitsAtOneHalf) {
    ShaperRig rig(ShapeClip);
    rig.params.mix = 1.0f;
    rig.params.gain = 0.875f;  // output gain 1
    std::vector<float> x = sine(300.0, kRate, 1000, 3.0f);
    rig.run(x);
    EXPECT_NEAR(0.5, peakAbs(x), 1e-6);
}

TEST(Shaper, PartialResetKeepsMemoriesAndDrive) {
    ShaperRig rig(ShapeRct);
    std::vector<float> x = sine(300.0, kRate, 512);
    rig.run(x);
    float mem = rig.state.memLeft, drive = rig.state.curDrive;
    resetShaperVoice(&rig.state, &rig.params, nullptr, false);
    EXPECT_EQ(mem, rig.state.memLeft);
    EXPECT_EQ(drive, rig.state.curDrive);
    resetShaperVoice(&rig.state, &rig.params, nullptr, true);
    EXPECT_EQ(0.0f, rig.state.memLeft);
    EXPECT_EQ(1.0f, rig.state.phase);
    EXPECT_EQ(FLT_MAX, rig.state.curGain);
}
