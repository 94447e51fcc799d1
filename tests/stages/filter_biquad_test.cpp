// Std and EQ filter types, measured on rendered sines.
#include <gtest/gtest.h>

#include "stage_test_util.h"
#include "stages/biquad.h"

using namespace stagetest;

namespace {

// Mode 0 is low-pass, 1 is band-pass and 2 is high-pass, as the tests below use them. Resonance 0
// leaves the section at its plain Q.
void setStd(FilterRig& rig, float mode, double hz) {
    rig.params.standard.mode = mode;
    rig.params.standard.frequency = noteOf(hz);
    rig.params.standard.resonance = 0.0f;
}

}  // namespace

TEST(StdFilter, LowHighAndBandPassAtOneKilohertz) {
    const double centre = 0.75;  // pan 0.5 alone
    FilterRig lp(FilterStd);
    setStd(lp, 0, 1000.0);
    // 250 Hz and 4 kHz lie two octaves either side of the 1 kHz corner. The passband must be
    // within 1 dB of 0.75, and the stopband at least 20 dB below the passband.
    double lpLow = lp.gainAt(250.0), lpHigh = lp.gainAt(4000.0);
    EXPECT_NEAR(0.0, db(lpLow / centre), 1.0);
    EXPECT_LE(db(lpHigh / lpLow), -20.0);

    FilterRig hp(FilterStd);
    setStd(hp, 2, 1000.0);
    double hpLow = hp.gainAt(250.0), hpHigh = hp.gainAt(4000.0);
    EXPECT_NEAR(0.0, db(hpHigh / centre), 1.0);
    EXPECT_LE(db(hpLow / hpHigh), -20.0);

    // Band-pass of one octave: peak gain Q (about 1.41) at the centre, the skirts two octaves off well below.
    FilterRig bp(FilterStd);
    setStd(bp, 1, 1000.0);
    double bpCentre = bp.gainAt(1000.0);
    EXPECT_NEAR(db(centre * 1.414), db(bpCentre), 1.0);
    EXPECT_LE(db(bp.gainAt(250.0) / bpCentre), -12.0);
    EXPECT_LE(db(bp.gainAt(4000.0) / bpCentre), -12.0);
}

TEST(StdFilter, MixAndGainApplyToTheFilteredSignal) {
    FilterRig lp(FilterStd);
    setStd(lp, 0, 1000.0);
    lp.params.standard.mix = 0.0f;  // dry only: flat
    EXPECT_NEAR(0.75, lp.gainAt(4000.0), 1e-3);
    lp.params.standard.mix = 1.0f;
    lp.params.standard.gain = 2.0f;
    // Gain 2 doubles the 0.75 passband level to 1.5 at 100 Hz, well under the corner.
    EXPECT_NEAR(1.5, lp.gainAt(100.0), 0.02);
}

TEST(EqFilter, BoostZeroIsTheIdentity) {
    // Every mode is tried at several resonances, including 3, with note 69 and boost 0.
    for (float mode : {0.0f, 1.0f, 2.0f}) {
        for (float res : {0.2f, 0.5f, 0.9f, 3.0f}) {
            FilterRig rig(FilterEq);
            rig.params.eq.mode = mode;
            rig.params.eq.frequency = 69.0f;
            rig.params.eq.resonance = res;
            rig.params.eq.boost = 0.0f;
            std::vector<float> x = sine(1234.5, kRate, 4096);
            std::vector<float> in = x;
            rig.run(x);
            double worst = 0.0;
            // Each output sample is compared with the input scaled by the same 0.75.
            for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(x[i] - 0.75 * in[i]));
            EXPECT_LT(worst, 1e-5) << mode << " " << res;
        }
    }
}

TEST(EqFilter, PeakAndShelvesBoostTheirBands) {
    const double centre = 0.75;
    struct Case {
        float mode;
        double probe;
        double expectDb;
    };
    // boost 1/3 gives A = 2: A^2 (+12 dB) at the peak and on the shelf side, 0 dB on the other.
    const Case cases[] = {{1, 1000.0, 12.04}, {1, 100.0, 0.0},   {0, 50.0, 12.04},
                          {0, 15000.0, 0.0},  {2, 15000.0, 12.04}, {2, 50.0, 0.0}};
    // In these cases mode 1 is the peak, mode 0 boosts the low side and mode 2 boosts the high
    // side. 12.04 dB is 20 log10(4).
    for (const Case& c : cases) {
        FilterRig rig(FilterEq);
        rig.params.eq.mode = c.mode;
        rig.params.eq.frequency = noteOf(1000.0);
        rig.params.eq.resonance = 0.2f;
        rig.params.eq.boost = 1.0f / 3.0f;
        EXPECT_NEAR(c.expectDb, db(rig.gainAt(c.probe) / centre), 0.7) << c.mode << " " << c.probe;
    }
}

TEST(StdFilter, LowPassCrossfadeStartsOnlyPastTheThreshold) {
    struct Case {
        float noteStep;
        float resStep;
        bool fades;
    };
    // A note step of 0.1 fades but 0.05 does not. A resonance step of 0.02 fades but 0.0002 does
    // not.
    const Case cases[] = {{0.1f, 0.0f, true}, {0.05f, 0.0f, false}, {0.0f, 0.0f, false}, {0.0f, 0.02f, true},
                          {0.0f, 0.0002f, false}};
    for (const Case& c : cases) {
        FilterRig rig(FilterStd);
        rig.params.standard.frequency = 60.0f;
        rig.params.standard.resonance = 0.5f;
        std::vector<float> x = sine(300.0, kRate, 64);
        // The first block sets coefficients from note 60 and resonance 0.5, with nothing to fade
        // from.
        runFilter(rig.state.get(), rig.context(), &rig.params, rig.mod, x.data(), 32);
        float firstB0 = rig.state->coef[0];
        EXPECT_EQ(0.0f, rig.state->prevCoef[0]);  // the first sub-block never crossfades
        rig.mod[0][0] = c.noteStep;
        // The resonance step is written into mod[1] multiplied by 127.
        rig.mod[1][0] = c.resStep * 127.0f;
        runFilter(rig.state.get(), rig.context(), &rig.params, rig.mod, x.data() + 64, 32);
        // When a crossfade starts, prevCoef holds the first block's b0. lastNote takes the new
        // note whether or not a crossfade starts.
        EXPECT_EQ(c.fades, rig.state->prevCoef[0] == firstB0) << c.noteStep << " " << c.resStep;
        EXPECT_FLOAT_EQ(60.0f + c.noteStep, rig.state->lastNote);
    }
}

TEST(StdFilter, CrossfadeMovesSmoothlyToTheNewSection) {
    FilterRig rig(FilterStd);
    rig.params.standard.frequency = 60.0f;
    // Every modulation slot after the first jumps the note up by 24.
    for (int32_t j = 1; j < kModBufferLength; ++j) rig.mod[0][j] = 24.0f;
    std::vector<float> x = sine(200.0, kRate, 512);
    rig.run(x);
    double biggestStep = 0.0;
    // Samples two apart are compared, so each comparison stays within one channel.
    for (size_t i = 2; i < x.size(); i += 2)
        biggestStep = std::max(biggestStep, static_cast<double>(std::fabs(x[i] - x[i - 2])));
    EXPECT_LT(biggestStep, 0.05);
}

// At full resonance the sections ring but never grow, at every frequency and sample rate; no section is
// tuned at or above half the sample rate.
TEST(BiquadStability, FullResonanceStaysBoundedEverywhere) {
    for (float rate : {22050.0f, 32000.0f, 44100.0f, 96000.0f}) {
        for (int32_t type : {FilterStd, FilterEq}) {
            for (float mode : {0.0f, 1.0f, 2.0f}) {
                for (float note : {-24.0f, 30.0f, 90.0f, 120.0f, 132.0f}) {
                    FilterRig rig(type, rate);
                    rig.params.standard = StdFilterParams{mode, note, 1.0f, 1.0f, 1.0f, 0.5f};
                    rig.params.eq = EqFilterParams{mode, note, 4.2f, 1.0f, 1.0f, 0.5f};
                    rig.mod[1][3] = 500.0f;  // resonance modulation beyond the top
                    // 8.175799 Hz is MIDI note 0. The probe is capped at 0.45 of the rate so notes
                    // past the top still give a playable sine.
                    double hz = std::min(8.175799 * std::pow(2.0, note / 12.0), 0.45 * rate);
                    std::vector<float> x = sine(hz, rate, 2 * static_cast<int32_t>(rate));
                    rig.run(x);
                    ASSERT_TRUE(allFinite(x)) << rate << " " << type << " " << mode << " " << note;
                    EXPECT_LT(peakAbs(channel(x, 0, x.size() / 4)), 1000.0)
                        << rate << " " << type << " " << mode << " " << note;
                }
            }
        }
    }
}

// Jumps of the frequency between sub-blocks at high resonance pump a direct-form section until it overflows;
// the sections here stay bounded.
TEST(BiquadStability, FrequencyJumpingEverySubBlockStaysBounded) {
    for (int32_t type : {FilterStd, FilterEq}) {
        for (float mode : {0.0f, 1.0f, 2.0f}) {
            for (float depth : {6.0f, 12.0f, 24.0f, 48.0f}) {
                for (float res : {0.9f, 1.0f}) {
                    FilterRig rig(type);
                    rig.params.standard = StdFilterParams{mode, 60.0f, res, 1.0f, 1.0f, 0.5f};
                    rig.params.eq = EqFilterParams{mode, 60.0f, res, 1.0f, 1.0f, 0.5f};
                    // The modulation alternates between +depth and -depth from slot to slot, so
                    // the frequency jumps every sub-block.
                    for (int32_t j = 0; j < kModBufferLength; ++j) rig.mod[0][j] = j % 2 ? depth : -depth;
                    std::vector<float> x(2 * 200000);
                    uint32_t seed = 1;
                    for (float& v : x)
                        v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f;
                    rig.run(x);
                    ASSERT_TRUE(allFinite(x)) << type << " " << mode << " " << depth << " " << res;
                    // No growth: the last quarter is no louder than the second (the EQ's boost of 64 at a
                    // resonant corner is loud from the start).
                    std::vector<float> l = channel(x, 0);
                    size_t quarter = l.size() / 4;
                    double second = peakAbs(std::vector<float>(l.begin() + quarter, l.begin() + 2 * quarter));
                    double last = peakAbs(std::vector<float>(l.begin() + 3 * quarter, l.end()));
                    EXPECT_LT(last, 1.5 * second) << type << " " << mode << " " << depth << " " << res;
                    if (type == FilterStd) {
                        // The Std filter must also stay under an absolute ceiling of 200.
                        EXPECT_LT(peakAbs(x), 200.0) << mode << " " << depth << " " << res;
                    }
                }
            }
        }
    }
}

TEST(BiquadStability, NoSectionIsTunedAtOrAboveHalfTheSampleRate) {
    for (float rate : {22050.0f, 32000.0f, 44100.0f}) {
        for (float hz : {16744.0f, 30000.0f}) {
            // 16744 Hz lies above half of 22050 and 32000 but below half of 44100, and 30000 Hz
            // lies above half of all three rates. Every angle must stay within 2 pi times
            // kMaxBiquadRatio.
            float w = biquadAngle(hz, rate);
            EXPECT_LE(w, 3.14159265f * 2.0f * kMaxBiquadRatio + 1e-4f);
            // At that limit, a low-pass section at full resonance and gain must still give finite
            // coefficients.
            SectionCoefficients c = sectionCoefficients(BiquadKind::LowPass, w, 1.0f, 1.0f);
            EXPECT_TRUE(std::isfinite(c.a1) && std::isfinite(c.a2) && std::isfinite(c.a3)) << rate << " " << hz;
        }
    }
}
