/*
 * Tests a 512-point wave frame that is levelled when built or reset, and its band-limited copies,
 * each keeping a set number of harmonics. A copy is built on first request and cached until the
 * next setWave. The helpers pick frame points from a bank cycle, find a peak and measure harmonic
 * magnitudes through the shared spectrum helper. setWave takes a wave, a boost amount and an
 * optional phase source, and a null wave keeps the current one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "osc/wave_bank.h"
#include "osc/wavetable.h"
#include "osc_test_support.h"

namespace {

std::vector<float> everyEighth(const float* cycle) {
    std::vector<float> frame(kWaveFrameSize);
    // The stride kWaveCycleSize / kWaveFrameSize picks evenly spaced cycle points so that the
    // whole cycle fits in one frame.
    for (int32_t i = 0; i < kWaveFrameSize; ++i) frame[i] = cycle[i * (kWaveCycleSize / kWaveFrameSize)];
    return frame;
}

float peakOf(const float* x, int32_t n) {
    float peak = 0.0f;
    // The largest absolute value, which is 0 when n is 0.
    for (int32_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

// Harmonic k's magnitude in a 512-point frame, as a fraction of the frame's amplitude.
std::vector<double> harmonics(const float* x) {
    std::vector<float> v(x, x + kWaveFrameSize);
    return osctest::magnitudeSpectrum(v, 0, kWaveFrameSize, false);
}

TEST(Wavetable, DefaultFrameIsANormalisedFallingRamp) {
    Wavetable table;
    const float* s = table.samples();
    // 0.2/m + 0.4/p with mean |x| about 0.25 and peak 0.5 gives a peak of about 0.8.
    EXPECT_NEAR(peakOf(s, kWaveFrameSize), 0.8f, 0.02f);
    // A falling ramp is positive near the start and negative near the end, and its mean is
    // levelled to about zero.
    EXPECT_GT(s[10], 0.0f);
    EXPECT_LT(s[500], 0.0f);
    double sum = 0.0;
    for (int32_t i = 0; i < kWaveFrameSize; ++i) sum += s[i];
    EXPECT_NEAR(sum / kWaveFrameSize, 0.0, 1e-4);
}

TEST(Wavetable, ConstantInputStaysSilent) {
    std::vector<float> constant(kWaveFrameSize, 0.3f);
    // Levelling removes the mean, which leaves a constant input nothing to scale.
    Wavetable table(constant.data());
    // What is left is the rounding residue of the mean, as a tiny constant: no waveform.
    const float* s = table.samples();
    const auto [lo, hi] = std::minmax_element(s, s + kWaveFrameSize);
    EXPECT_LT(*hi - *lo, 1e-6f);
    EXPECT_LT(peakOf(s, kWaveFrameSize), 2e-3f);
}

TEST(Wavetable, BandLimitedLevelsKeepExactlyTheirHarmonics) {
    WaveBank bank(std::string("/nonexistent-folder"));
    const std::vector<float> saw = everyEighth(bank[0].samples);
    Wavetable table(saw.data());

    // Level 0 keeps no harmonics, and with the mean removed this gives silence.
    EXPECT_LT(peakOf(table.bandLimited(0), kWaveFrameSize), 1e-5f);

    const std::vector<double> one = harmonics(table.bandLimited(1));
    EXPECT_GT(one[1], 0.1);
    for (size_t k = 2; k < one.size(); ++k) EXPECT_LT(one[k], 1e-5) << "harmonic " << k;

    // Level 10 matches the full frame up to harmonic 10 and holds nothing above it.
    const std::vector<double> ten = harmonics(table.bandLimited(10));
    const std::vector<double> full = harmonics(table.samples());
    for (size_t k = 1; k <= 10; ++k) EXPECT_NEAR(ten[k], full[k], 1e-4) << "harmonic " << k;
    for (size_t k = 11; k < ten.size(); ++k) EXPECT_LT(ten[k], 1e-5) << "harmonic " << k;
}

TEST(Wavetable, CopyIsBuiltOnceUntilTheNextSetWave) {
    Wavetable table;
    EXPECT_FALSE(table.isBuilt(5));
    const float* first = table.bandLimited(5);
    EXPECT_TRUE(table.isBuilt(5));
    const std::vector<float> before(first, first + kWaveFrameSize);
    // The same pointer and the same data show that the copy was not rebuilt.
    EXPECT_EQ(table.bandLimited(5), first);
    EXPECT_EQ(std::vector<float>(first, first + kWaveFrameSize), before);

    std::vector<float> square(kWaveFrameSize);
    for (int32_t i = 0; i < kWaveFrameSize; ++i) square[i] = i < kWaveFrameSize / 2 ? 0.5f : -0.5f;
    table.setWave(square.data(), 0.0f, nullptr);
    EXPECT_FALSE(table.isBuilt(5));
    // setWave marks the copies unbuilt but keeps their buffers, so the next request rebuilds into
    // the same memory from the square.
    EXPECT_EQ(table.bandLimited(5), first);  // the cache memory is kept
    EXPECT_NE(std::vector<float>(first, first + kWaveFrameSize), before);
}

TEST(Wavetable, FullBoostLeavesTheFundamentalAtMagnitudePointFour) {
    std::vector<float> square(kWaveFrameSize);
    for (int32_t i = 0; i < kWaveFrameSize; ++i) square[i] = i < kWaveFrameSize / 2 ? 0.5f : -0.5f;
    Wavetable table;
    // A boost of 1.0 leaves only the fundamental at magnitude 0.4, so the frame is a sinusoid that
    // peaks at 2 × 0.4 = 0.8.
    table.setWave(square.data(), 1.0f, nullptr);
    const kiss_fft_cpx* bins = table.spectrumBins();
    EXPECT_NEAR(std::hypot(bins[1].r, bins[1].i), 0.4, 1e-4);
    for (int32_t k = 2; k < kWaveSpectrumBins; ++k) EXPECT_LT(std::hypot(bins[k].r, bins[k].i), 1e-6);
    EXPECT_NEAR(peakOf(table.samples(), kWaveFrameSize), 0.8f, 0.002f);
}

TEST(Wavetable, PhaseSourceReplacesEveryPhaseButKeepsMagnitudes) {
    Wavetable table;
    std::vector<double> before(kWaveSpectrumBins);
    for (int32_t k = 0; k < kWaveSpectrumBins; ++k) {
        before[k] = std::hypot(table.spectrumBins()[k].r, table.spectrumBins()[k].i);
    }
    // One phasor (0, 1) for each bin above DC; the null wave keeps the current frame.
    std::vector<WavePhasor> phases(kWaveSpectrumBins - 1, WavePhasor{0.0f, 1.0f});
    table.setWave(nullptr, 0.0f, phases.data());
    for (int32_t k = 1; k < kWaveSpectrumBins; ++k) {
        const kiss_fft_cpx bin = table.spectrumBins()[k];
        EXPECT_NEAR(bin.r, 0.0f, 1e-6f);
        // Each bin becomes purely imaginary and keeps its old magnitude.
        EXPECT_NEAR(bin.i, before[k], 1e-4 * (1.0 + before[k]));
    }
}

}  // namespace
