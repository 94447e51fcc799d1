#include "fx/equalizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "fx_test_support.h"

using namespace fxtest;

namespace {

class EqualizerTest : public ::testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    Unit<EqualizerEffect, EqualizerParams> unit{engine.get(), registerEqualizerParameters};

    // Gain in dB that the equalizer gives a sine of hz.
    double gainDb(double hz) {
        unit.fx().init(engine.get(), &unit.p());
        const double rate = engine->sampleRate;
        const int32_t frames = 16384;
        Stereo s = sine(frames, hz, rate, 0.25f);
        processChunks(s, [this](float* b, int32_t n) { processEqualizer(unit.effect.get(), b, n); });
        return toDb(toneAmplitude(s, 0, hz, rate, 8192, frames) / 0.25);
    }
};

TEST_F(EqualizerTest, BandGainsFollowTheAmount) {
    EqualizerParams& p = unit.p();
    struct Case {
        float* on;
        float* freq;
        float* amp;
        float frequency;
        float amount;
        double probeHz;
        double expectedDb;
        double toleranceDb;
    };
    const double twelve = toDb(4.0);
    const Case cases[] = {
        {&p.peakOn, &p.peakFreq, &p.peakAmp, 1000.0f, 3.0f, 1000.0, twelve, 0.05},   // centre gain A^2
        {&p.peakOn, &p.peakFreq, &p.peakAmp, 1000.0f, 3.0f, 60.0, 0.0, 0.3},         // far from the centre
        {&p.peakOn, &p.peakFreq, &p.peakAmp, 1000.0f, -3.0f, 1000.0, -twelve, 0.05},
        {&p.lowShelfOn, &p.lowShelfFreq, &p.lowShelfAmp, 450.0f, 3.0f, 30.0, twelve, 0.2},
        {&p.lowShelfOn, &p.lowShelfFreq, &p.lowShelfAmp, 450.0f, 3.0f, 12000.0, 0.0, 0.2},
        {&p.highShelfOn, &p.highShelfFreq, &p.highShelfAmp, 2000.0f, -3.0f, 15000.0, -twelve, 0.3},
        {&p.highShelfOn, &p.highShelfFreq, &p.highShelfAmp, 2000.0f, -3.0f, 50.0, 0.0, 0.2},
        {&p.peakOn, &p.peakFreq, &p.peakAmp, 1000.0f, 0.0f, 1000.0, 0.0, 1e-3},       // amount 0: no effect
    };
    for (const Case& c : cases) {
        p.lowShelfOn = p.peakOn = p.highShelfOn = 0.0f;
        *c.on = 1.0f;
        *c.freq = c.frequency;
        *c.amp = c.amount;
        EXPECT_NEAR(gainDb(c.probeHz), c.expectedDb, c.toleranceDb)
            << "band at " << c.frequency << " amount " << c.amount << " probe " << c.probeHz;
    }
}

TEST_F(EqualizerTest, BandsRunInSeries) {
    EqualizerParams& p = unit.p();
    p.lowShelfOn = p.peakOn = p.highShelfOn = 1.0f;
    p.lowShelfAmp = 1.5f;   // +6 dB far below 450 Hz
    p.peakAmp = 0.0f;
    p.highShelfFreq = 8500.0f;
    p.highShelfAmp = 1.5f;  // +6 dB far above 8500 Hz
    EXPECT_NEAR(gainDb(2000.0), 0.0, 0.6);
    EXPECT_NEAR(gainDb(25.0), toDb(2.0), 0.4);
}

TEST(EqualizerCoefficientTest, FrequencyIsLimitedToTheRangeAndRate) {
    const auto same = [](const BiquadSection& a, const BiquadSection& b) {
        return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
    };
    BiquadSection high{}, limit{}, low{}, one{};
    computeEqualizerBand(&high, EqualizerPeaking, 20000.0f, 3.0f, 1.0f, 44100.0f);
    computeEqualizerBand(&limit, EqualizerPeaking, 16000.0f, 3.0f, 1.0f, 44100.0f);
    EXPECT_TRUE(same(high, limit));
    computeEqualizerBand(&high, EqualizerPeaking, 20000.0f, 3.0f, 1.0f, 32000.0f);
    computeEqualizerBand(&limit, EqualizerPeaking, 12800.0f, 3.0f, 1.0f, 32000.0f);
    EXPECT_TRUE(same(high, limit));
    computeEqualizerBand(&low, EqualizerLowShelf, -50.0f, 36.0f, 4.0f, 44100.0f);
    computeEqualizerBand(&one, EqualizerLowShelf, 1.0f, 36.0f, 4.0f, 44100.0f);
    EXPECT_TRUE(same(low, one));
    EXPECT_TRUE(std::isfinite(low.b0) && std::isfinite(low.a1) && std::isfinite(low.a2));
}

// Shelves with corners near the bottom of the range put their poles very close to z = 1: the sections
// must stay stable there, so a burst of noise dies away instead of growing without bound.
TEST(EqualizerStabilityTest, LowCornerShelvesStayFiniteAndDecay) {
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    Unit<EqualizerEffect, EqualizerParams> unit{engine.get(), registerEqualizerParameters};
    EqualizerParams& p = unit.p();
    const auto runCase = [&](float rate, bool high, float freq, float q, float amount, int32_t frames) {
        engine->sampleRate = rate;
        unit.fx().init(engine.get(), &p);
        p.lowShelfOn = high ? 0.0f : 1.0f;
        p.highShelfOn = high ? 1.0f : 0.0f;
        p.peakOn = 0.0f;
        (high ? p.highShelfFreq : p.lowShelfFreq) = freq;
        (high ? p.highShelfQ : p.lowShelfQ) = q;
        (high ? p.highShelfAmp : p.lowShelfAmp) = amount;
        const int32_t burst = 4096;
        Stereo s(frames);
        const Stereo n = noise(burst, 0.5f);
        std::copy(n.data.begin(), n.data.end(), s.data.begin());
        processChunks(s, [&unit](float* b, int32_t count) { processEqualizer(unit.effect.get(), b, count); });
        const BiquadSection& section = unit.fx().sections[high ? EqualizerHighShelf : EqualizerLowShelf];
        // Stability triangle of z^2 + a1 z + a2.
        EXPECT_LT(std::fabs(section.a2), 1.0) << rate << " " << freq << " " << q << " " << amount;
        EXPECT_LT(std::fabs(section.a1), 1.0 + section.a2) << rate << " " << freq << " " << q << " " << amount;
        EXPECT_TRUE(allFinite(s)) << rate << " " << freq << " " << q << " " << amount;
        return peak(s, 0, frames - frames / 8, frames);
    };
    // The setting that once reached infinity within 8 seconds, then a sweep over the low corners.
    EXPECT_LT(runCase(48000.0f, true, 16.4f, 0.231f, -19.4f, 8 * 48000), 1e-3);
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (bool high : {false, true})
            for (float freq : {15.625f, 16.4f, 18.0f, 21.0f, 25.0f, 31.0f})
                for (float q : {0.0625f, 0.231f, 1.0f, 4.0f})
                    for (float amount : {-36.0f, -19.4f, -6.0f, 6.0f, 19.4f, 36.0f})
                        runCase(rate, high, freq, q, amount, 16384);
}

// The energy a section's states ring out with is the sum of the squares of its free response.
TEST(EqualizerStabilityTest, RingingEnergyIsTheFreeResponsesSumOfSquares) {
    struct Case {
        double a1, a2, s1, s2;
    };
    const Case cases[] = {{0.0, 0.0, 0.7, -0.2},    {-1.9, 0.95, 1.0, 0.0},   {-1.9, 0.95, 0.0, 1.0},
                          {0.5, -0.3, -2.0, 3.0},    {-1.99, 0.9901, 0.3, -0.4}, {1.2, 0.5, 1.0, 1.0}};
    for (const Case& c : cases) {
        double s1 = c.s1, s2 = c.s2, sum = 0.0;
        for (int32_t k = 0; k < 200000; ++k) {
            const double y = s1;
            sum += y * y;
            s1 = s2 - c.a1 * y;
            s2 = -c.a2 * y;
        }
        EXPECT_NEAR(biquadRingingEnergy(c.a1, c.a2, c.s1, c.s2) / sum, 1.0, 1e-9) << c.a1 << " " << c.a2;
    }
    EXPECT_TRUE(std::isinf(biquadRingingEnergy(-2.0, 1.0, 1.0, 0.0)));  // poles on the unit circle
}

// Settings that move from chunk to chunk (an automation lane, a host fuzzing its plug-ins) must not pump
// energy into the states: with the amounts within +-6 (at most 16 times per band, 4096 for the three in
// series) the output stays within what held settings can give, chunk after chunk.
TEST_F(EqualizerTest, SettingsThatChangeEveryChunkKeepTheBandsBounded) {
    EqualizerParams& p = unit.p();
    p.lowShelfOn = p.peakOn = p.highShelfOn = 1.0f;
    std::mt19937 random(27);
    std::uniform_real_distribution<float> unitValue(0.0f, 1.0f);
    const auto exponential = [&](float centre, float halfRange) {
        return centre * std::exp2((2.0f * unitValue(random) - 1.0f) * halfRange);
    };
    const float input = 0.5f;
    Stereo s = sine(2000 * kChunk, 110.0, engine->sampleRate, input, 1.0);
    const Stereo n = noise(2000 * kChunk, input);
    for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = 0.5f * (s.data[i] + n.data[i]);
    float* frames[] = {&p.lowShelfFreq, &p.peakFreq, &p.highShelfFreq};
    float* widths[] = {&p.lowShelfQ, &p.peakQ, &p.highShelfQ};
    float* amounts[] = {&p.lowShelfAmp, &p.peakAmp, &p.highShelfAmp};
    processChunks(s, [&](float* b, int32_t count) {
        for (int32_t band = 0; band < EqualizerBandCount; ++band) {
            *frames[band] = exponential(500.0f, 5.0f);
            *widths[band] = exponential(0.5f, 3.0f);
            *amounts[band] = (2.0f * unitValue(random) - 1.0f) * 6.0f;
        }
        processEqualizer(unit.effect.get(), b, count);
    });
    EXPECT_TRUE(allFinite(s));
    EXPECT_LT(std::max(peak(s, 0, 0, s.frames()), peak(s, 1, 0, s.frames())), 4096.0 * input);
}

}  // namespace
