/*
 * Tests the envelope generator by driving it directly, outside any voice, with a fixture engine
 * set to 44100 Hz and fixed levels. Each test calls trigger first, with velocity, parameters,
 * engine and a fresh flag. It then reads control values through values(), or inspects the
 * generator's steps, levels, stage, counter and startLevel fields. release() and kill() are called
 * between renders to change stage. Each control value covers kControlStepFrames frames, so segment
 * lengths are counted in control steps of 44100 / 32 per second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/synth_engine.h"
#include "mod/envelope.h"

namespace {

struct EnvelopeFixture : ::testing::Test {
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    EnvelopeParams params;
    EnvelopeGenerator eg;

    // Only levels and velocity sensitivities are set here, so times stay at their EnvelopeParams
    // defaults unless a test sets them. With the defaults, the first values already sit at the
    // sustain level 0.7.
    void SetUp() override {
        engine->setEngineSampleRate(44100.0f);
        params.AL = 1.0f;
        params.DL1 = 0.8f;
        params.S = 0.7f;
        params.RL = 0.01f;
        params.AVS = 0.13f;
        params.LVS = 0.5f;
    }
    // The envelope's next `count` control values.
    std::vector<float> values(int32_t count) {
        std::vector<float> out;
        ModBuffer buffer;
        // A ModBuffer holds at most kModBufferLength values, so longer requests are split. Asking
        // for n * kControlStepFrames frames yields exactly n values per call.
        while (static_cast<int32_t>(out.size()) < count) {
            const int32_t n = std::min(count - static_cast<int32_t>(out.size()), kModBufferLength);
            eg.render(&buffer, n * kControlStepFrames);
            out.insert(out.end(), buffer.values, buffer.values + n);
        }
        return out;
    }
    int32_t peakIndex(int32_t count) {
        const std::vector<float> v = values(count);
        return static_cast<int32_t>(std::max_element(v.begin(), v.end()) - v.begin());
    }
};

}  // namespace

TEST_F(EnvelopeFixture, AttackVelocitySensitivityScalesThePeakTime) {
    params.AT = 1.0f;
    // Worked numbers for AT 1 s and AVS 0.13: velocity 1 gives 0.0625^0.39 ≈ 0.339, so 0.339 ×
    // 1378.125 → 467 steps. Velocity 1/127 gives a factor of about 2.899, so about 3994 steps.
    // That is why 6000 values are enough to reach both peaks.
    const auto expectedSteps = [](float velocity) {
        const double factor = std::pow(0.0625, 6.0 * (velocity - 0.5) * 0.13);
        return static_cast<int32_t>(1.0 * factor * 44100.0 * 0.03125);
    };
    eg.trigger(0.5f, 1.0f / 127.0f, &params, engine.get(), true);
    const int32_t soft = peakIndex(6000);
    eg.trigger(0.5f, 1.0f, &params, engine.get(), true);
    const int32_t hard = peakIndex(6000);
    // The last value of the attack is its target: the peak sits at index steps - 1.
    EXPECT_EQ(soft + 1, expectedSteps(1.0f / 127.0f));
    EXPECT_EQ(hard + 1, expectedSteps(1.0f));
    // Only the velocity difference remains in the ratio: 0.0625^(-6 × 126/127 × 0.13) ≈ 8.55,
    // matching 3994 / 467.
    EXPECT_NEAR(static_cast<double>(soft + 1) / (hard + 1), std::pow(0.0625, -6.0 * (1.0 - 1.0 / 127.0) * 0.13), 0.01);
}

TEST_F(EnvelopeFixture, SegmentLengthsFollowTheTimes) {
    struct Case {
        float attack;
        float velocity;
        int32_t attackSteps;
    };
    // Step counts are truncated: 0.002 × 1378.125 = 2.76 gives 2, and 0.00390625 × 1378.125 = 5.38
    // gives 5.
    const Case cases[] = {
        {0.0015625f, 1.0f, 0},   // below 0.002 s: no attack step at all
        {0.002f, 0.5f, 2},       // 0.002 x 44100 / 32 = 2.76
        {0.00390625f, 0.5f, 5},  // the shortest decay or release time
    };
    for (const Case& c : cases) {
        params.AT = c.attack;
        params.DT1 = params.RT1 = 0.00390625f;
        // trigger recomputes steps on every call, so one generator serves all cases.
        eg.trigger(0.5f, c.velocity, &params, engine.get(), true);
        EXPECT_EQ(eg.steps[0], c.attackSteps);
        EXPECT_EQ(eg.steps[1], 5);  // DVS 0: no decay scaling
        EXPECT_EQ(eg.steps[3], 5);
    }
}

TEST_F(EnvelopeFixture, WithoutAttackTheFirstValueHeadsForTheDecayLevel) {
    // At 0.0015625 s the attack has no step (see the cases above), so the first value already
    // moves from AL 1 toward DL1 0.8.
    params.AT = 0.0015625f;
    params.DT1 = 0.01f;
    eg.trigger(0.5f, 1.0f, &params, engine.get(), true);
    const std::vector<float> v = values(2);
    EXPECT_LT(v[0], 1.0f);
    EXPECT_GT(v[0], 0.8f);
}

TEST_F(EnvelopeFixture, ZeroLengthSegmentsHoldTheSustainAndEndAtRelease) {
    eg.trigger(0.5f, 1.0f, &params, engine.get(), true);
    EXPECT_EQ(values(3), (std::vector<float>{0.7f, 0.7f, 0.7f}));
    EXPECT_EQ(eg.stage, EnvelopeSustain);
    eg.release();
    EXPECT_EQ(values(2), (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(eg.stage, EnvelopeFinished);
}

TEST_F(EnvelopeFixture, VelocityScalesTheLevels) {
    // The test expects sustain 0.7 halved by LVS 0.5 at velocity 0, giving 0.35.
    eg.trigger(0.5f, 0.0f, &params, engine.get(), true);
    EXPECT_FLOAT_EQ(values(1)[0], 0.35f);  // LVS 0.5 at velocity 0 halves
}

TEST_F(EnvelopeFixture, KillReachesZeroAfterExactly32Values) {
    // RT2 is 60 s, so reaching zero after 32 values can only come from kill. Index 31 is the 32nd
    // value.
    params.RT2 = 60.0f;
    eg.trigger(0.5f, 1.0f, &params, engine.get(), true);
    values(4);
    eg.kill();
    const std::vector<float> v = values(33);
    EXPECT_GT(v[30], 0.0f);
    EXPECT_EQ(v[31], 0.0f);
    EXPECT_EQ(eg.stage, EnvelopeFinished);
}

TEST_F(EnvelopeFixture, ReleaseDuringTheAttackStartsFromTheCurrentValue) {
    // At velocity 0.5 the attack lasts about 1378 steps, so after 100 values it is still low,
    // below 0.2.
    params.AT = 1.0f;
    params.RT1 = 1.0f;
    eg.trigger(0.5f, 0.5f, &params, engine.get(), true);
    const float reached = values(100).back();
    eg.release();
    EXPECT_GT(eg.startLevel, reached);  // release renders one more value first
    EXPECT_LT(eg.startLevel, 0.2f);
    EXPECT_LT(values(1)[0], eg.startLevel + 1e-6f);
}

// trigger leaves counter at 1 (see the retrigger test). 33 frames are one whole 32-frame step plus
// one frame, and the extra frame still counts as a step, so counter ends at 1 + 2 = 3.
TEST_F(EnvelopeFixture, AChunkOf33FramesAdvancesTwoSteps) {
    params.AT = 1.0f;
    eg.trigger(0.5f, 0.5f, &params, engine.get(), true);
    ModBuffer buffer;
    eg.render(&buffer, 33);
    EXPECT_EQ(eg.counter, 3);
}

TEST_F(EnvelopeFixture, ShapesStartAtZeroAndEndOnTheTarget) {
    params.AT = 0.1f;
    for (float shape : {0.0f, 1.0f, 2.0f, 3.0f}) {
        params.AS = shape;
        eg.trigger(0.5f, 0.5f, &params, engine.get(), true);
        // Rendering exactly steps[0] values covers the whole attack, so its last value must equal
        // the attack target levels[0].
        const int32_t length = eg.steps[0];
        const std::vector<float> v = values(length);
        EXPECT_FLOAT_EQ(v.back(), eg.levels[0]) << shape;
        EXPECT_GT(v.front(), 0.0f) << shape;
        for (size_t i = 1; i < v.size(); ++i) ASSERT_GE(v[i], v[i - 1]) << shape;
    }
    // "E" rises fast, "L" slowly.
    params.AS = 2.0f;
    // AT 0.1 at velocity 0.5 gives 137 attack steps, so values are read at step 68, about halfway.
    eg.trigger(0.5f, 0.5f, &params, engine.get(), true);
    const float fast = values(eg.steps[0] / 2)[eg.steps[0] / 2 - 1];
    params.AS = 3.0f;
    eg.trigger(0.5f, 0.5f, &params, engine.get(), true);
    const float slow = values(eg.steps[0] / 2)[eg.steps[0] / 2 - 1];
    EXPECT_GT(fast, 0.6f);
    EXPECT_LT(slow, 0.4f);
}

TEST_F(EnvelopeFixture, RetriggerWithoutFreshStartsWhereTheEnvelopeStands) {
    params.AT = 1.0f;
    eg.trigger(0.5f, 0.5f, &params, engine.get(), true);
    const float reached = values(200).back();
    // fresh false: the start level is taken where the envelope stands after one more rendered
    // value, so it lies above the last value read. stage and counter restart the attack.
    eg.trigger(0.5f, 0.5f, &params, engine.get(), false);
    EXPECT_GT(eg.startLevel, reached);
    EXPECT_EQ(eg.stage, EnvelopeAttack);
    EXPECT_EQ(eg.counter, 1);
}
