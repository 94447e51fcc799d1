// The filter slot: switch, type changes, resets, and the mix, gain and pan laws.
#include <gtest/gtest.h>

#include <cfloat>

#include "stage_test_util.h"

using namespace stagetest;

TEST(FilterSlot, OffLeavesBufferAndStateUntouched) {
    for (float on : {0.0f, 0.49f}) {
        FilterRig rig(FilterLadder);
        rig.params.on = on;
        std::vector<float> x = sine(440.0, kRate, 1000);
        std::vector<float> copy = x;
        rig.run(x);
        EXPECT_EQ(0, std::memcmp(x.data(), copy.data(), x.size() * sizeof(float))) << on;
        EXPECT_EQ(-1, rig.state->type);
        EXPECT_EQ(FLT_MAX, rig.state->smoothedFreq);
    }
    FilterRig rig(FilterLadder);
    rig.params.on = 0.5f;
    std::vector<float> x = sine(440.0, kRate, 64);
    std::vector<float> copy = x;
    rig.run(x);
    EXPECT_NE(0, std::memcmp(x.data(), copy.data(), x.size() * sizeof(float)));
}

// Dry share 1 - |t|, wet share t; pan law g (1 - w)(2 - |1 - w|) and g w (2 - |w|); modulation adds mix / 64,
// gain / 32 and pan / 64. A DC input through a settled low-pass gives wet = dry = input.
TEST(FilterSlot, MixGainAndPanLaws) {
    struct Case {
        float mix, gain, pan, modMix, modGain, modPan;
        float left, right;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.5f, 0, 0, 0, 0.75f, 0.75f},
        {0.0f, 1.0f, 0.5f, 0, 0, 0, 0.75f, 0.75f},   // pan 0.5 at mix 0: 0.75 on both sides
        {0.0f, 2.0f, 0.0f, 0, 0, 0, 2.0f, 0.0f},
        {0.0f, 1.0f, 1.0f, 0, 0, 0, 0.0f, 1.0f},
        {0.0f, 1.0f, 0.25f, 0, 0, 0, 1.0f - 0.0625f, 0.5f - 0.0625f},
        {-0.5f, 1.0f, 0.5f, 0, 0, 0, 0.0f, 0.0f},    // dry 0.5 + wet -0.5 cancel on DC
        {-1.0f, 1.0f, 0.5f, 0, 0, 0, -0.75f, -0.75f},
        {0.5f, 0.5f, 0.5f, 32, 16, 0, 0.75f, 0.75f}, // mix 0.5 + 32/64 = 1, gain 0.5 + 16/32 = 1
        {1.0f, 1.0f, 0.5f, 0, 0, -32, 1.0f, 0.0f},   // pan 0.5 - 32/64 = 0
        {1.0f, 1.0f, 0.5f, 0, 0, 200, 0.0f, 1.0f},   // pan limited to 1
    };
    for (const Case& c : cases) {
        FilterRig rig(FilterLadder);
        rig.params.ladder.poles = 4;  // one-pole low-pass: DC passes with gain 1
        rig.params.ladder.frequency = 100.0f;
        rig.params.ladder.mix = c.mix;
        rig.params.ladder.gain = c.gain;
        rig.params.ladder.pan = c.pan;
        for (int32_t j = 0; j < kModBufferLength; ++j) {
            rig.mod[2][j] = c.modMix;
            rig.mod[3][j] = c.modGain;
            rig.mod[4][j] = c.modPan;
        }
        std::vector<float> x = constant(1.0f, 4096);
        rig.run(x);
        EXPECT_NEAR(c.left, x[x.size() - 2], 1e-4) << c.mix << " " << c.gain << " " << c.pan;
        EXPECT_NEAR(c.right, x[x.size() - 1], 1e-4) << c.mix << " " << c.gain << " " << c.pan;
    }
}

TEST(FilterSlot, GainsRampOverThirtyTwoFramesAfterTheFirstSubBlock) {
    FilterRig rig(FilterLadder);
    rig.params.ladder.poles = 4;
    rig.params.ladder.frequency = 140.0f;
    rig.params.ladder.mix = 0.0f;
    std::vector<float> x = constant(1.0f, 32);
    rig.run(x);
    EXPECT_FLOAT_EQ(0.75f, x[0]);  // the first sub-block sets the gains directly
    rig.params.ladder.gain = 2.0f;
    std::vector<float> y = constant(1.0f, 20);
    rig.run(y);  // a short call advances 20/32 of the way
    EXPECT_FLOAT_EQ(0.75f, y[0]);
    EXPECT_NEAR(0.75f + 0.75f * 19.0f / 32.0f, y[2 * 19], 1e-5);
    std::vector<float> z = constant(1.0f, 64);
    rig.run(z);  // the next call starts a new sub-block from there and reaches the target after 32 frames
    EXPECT_NEAR(1.5f, z[2 * 63], 1e-5);
}

TEST(FilterSlot, TypeChangeClearsMemoriesAndKeepsSmoothedFrequency) {
    FilterRig rig(FilterStd);
    rig.params.standard.frequency = 80.0f;
    std::vector<float> x = sine(300.0, kRate, 512);
    rig.run(x);
    EXPECT_NE(0.0f, rig.state->memL[0]);
    float smoothed = rig.state->smoothedFreq;
    rig.params.type = FilterLadder;
    std::vector<float> none;
    runFilter(rig.state.get(), rig.context(), &rig.params, rig.mod, none.data(), 0);  // 0 frames still switch
    EXPECT_EQ(FilterLadder, rig.state->type);
    EXPECT_EQ(0.0f, rig.state->memL[0]);
    EXPECT_EQ(1, rig.state->firstBlock);
    EXPECT_EQ(5.0f, rig.state->dynGainL);
    EXPECT_EQ(smoothed, rig.state->smoothedFreq);
    std::vector<float> y = sine(300.0, kRate, 32);
    rig.run(y);  // Ladder frequency 0: the smoothed note moves 5 % of the way
    EXPECT_NEAR(smoothed * 0.95f, rig.state->smoothedFreq, 1e-4);
}

TEST(FilterSlot, ResetsFullAndPartial) {
    FilterRig rig(FilterStd);
    rig.params.standard.frequency = 70.0f;
    std::vector<float> x = sine(300.0, kRate, 512);
    rig.run(x);
    float mem = rig.state->memL[0];
    resetFilterVoice(rig.state.get(), false);
    EXPECT_EQ(FLT_MAX, rig.state->smoothedFreq);
    EXPECT_EQ(mem, rig.state->memL[0]);
    EXPECT_EQ(FilterStd, rig.state->type);
    resetFilterVoice(rig.state.get(), true);
    EXPECT_EQ(-1, rig.state->type);
    EXPECT_EQ(0.0f, rig.state->memL[0]);
    EXPECT_EQ(0.0f, rig.state->wetGainL);
    EXPECT_EQ(1, rig.state->firstBlock);
}

TEST(FilterSlot, SubModeOutsideTheTablePassesTheBuffer) {
    FilterRig rig(FilterStd);
    rig.params.standard.mode = 3.0f;
    std::vector<float> x = sine(300.0, kRate, 256);
    std::vector<float> copy = x;
    rig.run(x);
    EXPECT_EQ(x, copy);
    rig.params.type = 9.0f;
    rig.params.standard.mode = 0.0f;
    rig.run(x);
    EXPECT_EQ(x, copy);
}

TEST(FilterSlot, FrequencySmoothingStepsFivePercentPerSubBlock) {
    FilterRig rig(FilterLadder);
    rig.params.ladder.frequency = 60.0f;
    std::vector<float> x = constant(0.0f, 32);
    rig.run(x);
    EXPECT_EQ(60.0f, rig.state->smoothedFreq);  // the first sub-block jumps
    rig.params.ladder.frequency = 80.0f;
    std::vector<float> y = constant(0.0f, 64);
    rig.run(y);
    EXPECT_NEAR(60.0f + 20.0f * (1.0f - 0.95f * 0.95f), rig.state->smoothedFreq, 1e-4);
}
