// Ladder filter type: tap slopes, self-oscillation, the clipper and the one-pole variants.
#include <gtest/gtest.h>

#include "fx/effect_common.h"
#include "stage_test_util.h"
#include "stages/ladder.h"

using namespace stagetest;

// The poles value picks the output. From 0 to 3 the fall per octave shrinks by 6 dB per step, from
// -24 to -6 dB, while 4 and 5 give -6 and -12 dB. Each slope is read over 1200 to 2400 Hz, an
// octave that starts three octaves above the 150 Hz cutoff, and must be within 1.5 dB.
TEST(LadderFilter, TapsHaveSlopesOfSixDecibelsPerPole) {
    struct Case {
        float poles;
        double perOctave;
    };
    const Case cases[] = {{0, -24.0}, {1, -18.0}, {2, -12.0}, {3, -6.0}, {4, -6.0}, {5, -12.0}};
    for (const Case& c : cases) {
        FilterRig rig(FilterLadder);
        rig.params.ladder.poles = c.poles;
        rig.params.ladder.frequency = noteOf(150.0);
        double a = rig.gainAt(1200.0), b = rig.gainAt(2400.0);
        EXPECT_NEAR(c.perOctave, db(b / a), 1.5) << c.poles;
        // Below the cutoff the taps pass the signal at the pan law's 0.75.
        EXPECT_NEAR(0.0, db(rig.gainAt(20.0) / 0.75), 0.5) << c.poles;
    }
}

// Poles 0 and 3 are each run for 88200 frames. Counting from frame 66150, the oscillation must
// peak above 0.05 and below 2 and sit within 100 Hz of 500 Hz.
TEST(LadderFilter, FullResonanceSelfOscillatesAtABoundedLevel) {
    for (float poles : {0.0f, 3.0f}) {
        FilterRig rig(FilterLadder);
        rig.params.ladder.poles = poles;
        rig.params.ladder.frequency = noteOf(500.0);
        rig.params.ladder.resonance = 1.0f;
        std::vector<float> x(2 * 88200, 0.0f);
        x[0] = x[1] = 0.01f;  // a small kick; the loop builds up on its own
        rig.run(x);
        std::vector<float> tail = channel(x, 0, 66150);
        double level = peakAbs(tail);
        EXPECT_GT(level, 0.05) << poles;
        EXPECT_LT(level, 2.0) << poles;
        double hz = zeroCrossingHz(tail, kRate);
        EXPECT_NEAR(500.0, hz, 100.0) << poles;
    }
}

// Input peaks of 1e5 are run at the lowest note, a middle note and the highest note, with
// resonance 0 and 1. Each result must be finite and below 1e6. A non-finite result ends the test
// at once.
TEST(LadderFilter, LargeInputsStayFinite) {
    for (float res : {0.0f, 1.0f}) {
        for (float note : {-100.0f, 60.0f, 182.0f}) {
            FilterRig rig(FilterLadder);
            rig.params.ladder.frequency = note;
            rig.params.ladder.resonance = res;
            std::vector<float> x = sine(300.0, kRate, 8192, 1e5f);
            rig.run(x);
            ASSERT_TRUE(allFinite(x)) << res << " " << note;
            EXPECT_LT(peakAbs(x), 1e6) << res << " " << note;
        }
    }
}

// ladderRatio stops at 0.499 and gives kLadderMinRatio for 0 and for NaN. onePoleCoefficient stays
// within 0.0001 to 0.9999, and resonance 0 gives a feedback gain of exactly 0.
TEST(LadderFilter, ClipperAndCoefficientLimits) {
    EXPECT_NEAR(0.408f, ladderClip(0.4f), 1e-6f);
    EXPECT_NEAR(0.612f, ladderClip(1.0f), 1e-6f);
    EXPECT_NEAR(-0.612f, ladderClip(-1.0f), 1e-6f);
    EXPECT_EQ(0.499f, ladderRatio(1e9f, kRate));
    EXPECT_EQ(kLadderMinRatio, ladderRatio(0.0f, kRate));
    EXPECT_EQ(kLadderMinRatio, ladderRatio(NAN, kRate));
    EXPECT_NEAR(0.80f, ladderStageCoefficient(0.499f), 0.01f);
    EXPECT_NEAR(3.99f, ladderFeedbackGain(1e-4f, 1.0f), 0.01f);
    EXPECT_EQ(0.0f, ladderFeedbackGain(0.2f, 0.0f));
    EXPECT_EQ(0.9999f, onePoleCoefficient(1e6f, kRate));
    EXPECT_EQ(0.0001f, onePoleCoefficient(0.0f, kRate));
}

// Note 60 is 261.6256 Hz. A modulation of 12 half steps doubles that to 523.2511 Hz, and the stage
// coefficient must reach the new target within one 32-frame call.
TEST(LadderFilter, CoefficientsRampOverSixtyFourHalfSteps) {
    FilterRig rig(FilterLadder);
    rig.params.ladder.frequency = 60.0f;
    std::vector<float> x = constant(0.0f, 32);
    rig.run(x);
    float g60 = rig.state->coef[0];
    EXPECT_NEAR(ladderStageCoefficient(ladderRatio(261.6256f, kRate)), g60, 1e-6f);  // set directly
    rig.mod[0][0] = 12.0f;
    rig.run(x);
    float g72 = ladderStageCoefficient(ladderRatio(523.2511f, kRate));
    EXPECT_NEAR(g72, rig.state->coef[0], 1e-5f);  // reached after one full sub-block
}
