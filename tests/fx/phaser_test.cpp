/*
 * Feeds sines and noise through processPhaser in chunks, with one shared ModBuffer as the rate
 * control for every call. SetUp switches the unit on and sets the sweep ends to 200 and 4000 Hz.
 * The tests measure the sweep period from the output's envelope, the level with a pure all-pass, a
 * fixed response when both ends are equal, and finiteness under extreme rate input with strong
 * feedback.
 */
#include "fx/phaser.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fx_test_support.h"

using namespace fxtest;

namespace {

class PhaserTest : public ::testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    Unit<PhaserEffect, PhaserParams> unit{engine.get(), registerPhaserParameters};
    // Zero-filled, so a test that writes nothing here runs with no rate modulation.
    ModBuffer control{};

    void SetUp() override {
        PhaserParams& p = unit.p();
        p.on = 1.0f;
        p.freq1 = 200.0f;
        p.freq2 = 4000.0f;
    }

    void run(Stereo& s, int32_t chunk = kChunk) {
        processChunks(
            s, [this](float* b, int32_t n) { processPhaser(unit.effect.get(), b, &control, n); }, chunk);
    }
};

// The period of the output's level envelope for a steady sine, by autocorrelation of 64-frame RMS
// blocks.
double envelopePeriodSeconds(const Stereo& s, double rate, int32_t skipFrames) {
    constexpr int32_t kBlock = 64;
    std::vector<double> env;
    for (int32_t i = skipFrames; i + kBlock <= s.frames(); i += kBlock) env.push_back(rms(s, 0, i, i + kBlock));
    double mean = 0.0;
    for (double v : env) mean += v;
    // Removing the mean centres the envelope, so the autocorrelation swings negative between the
    // sweep's level peaks.
    mean /= env.size();
    for (double& v : env) v -= mean;
    const size_t minLag = 2;
    // Using half the block count as the longest lag keeps at least half the blocks in every
    // product sum.
    const size_t maxLag = env.size() / 2;
    size_t best = minLag;
    double bestScore = -1e300;
    // The first strong peak after the correlation has fallen below zero.
    bool fell = false;
    for (size_t lag = minLag; lag < maxLag; ++lag) {
        double sum = 0.0;
        for (size_t i = 0; i + lag < env.size(); ++i) sum += env[i] * env[i + lag];
        sum /= double(env.size() - lag);
        if (sum < 0.0) fell = true;
        if (fell && sum > bestScore) {
            bestScore = sum;
            best = lag;
        }
        // Stopping once the correlation falls below zero again after a positive peak keeps
        // multiples of the period from winning.
        if (fell && sum < 0.0 && bestScore > 0.0) break;
    }
    // For example, a best lag of 689 blocks gives 689 * 64 / 44100, about 0.9999 s.
    return double(best) * kBlock / rate;
}

TEST_F(PhaserTest, SweepPeriodFollowsPeriodAndRateInput) {
    struct Case {
        float period;
        float control;
        double expectedSeconds;
    };
    const Case cases[] = {
        {2.0f, 0.0f, 1.0},             // nothing routed: a cycle in half the period
        {0.5f, 0.0f, 0.25},
        {2.0f, 127.0f, 2.0 / 17.0},    // full positive modulation: 17 steps instead of 2
        {2.0f, -127.0f, 2.0 / 1.0625}, // full negative modulation
    };
    for (const Case& c : cases) {
        PhaserParams& p = unit.p();
        // Re-initialising before each case clears whatever state the previous case left in the
        // effect.
        unit.fx().init(engine.get(), &p);
        p.period = c.period;
        p.mix = 0.5f;
        for (int32_t k = 0; k < kModBufferLength; ++k) control[k] = c.control;
        // Enough frames for four and a half envelope periods: the 1 s case runs 44100 * 1 * 4.5 =
        // 198450 frames.
        const int32_t frames = static_cast<int32_t>(44100 * c.expectedSeconds * 4.5);
        Stereo s = sine(frames, 1000.0, 44100.0, 0.5f);
        run(s);
        EXPECT_NEAR(envelopePeriodSeconds(s, 44100.0, 0), c.expectedSeconds, c.expectedSeconds * 0.03)
            << "period " << c.period << " control " << c.control;
    }
}

TEST_F(PhaserTest, PureAllPassKeepsTheLevel) {
    PhaserParams& p = unit.p();
    p.mix = 1.0f;
    p.feedback = 0.0f;
    p.period = 1.0f;
    p.spread = 0.3f;
    p.wide = 90.0f;
    Stereo in = noise(3 * 44100, 0.5f);
    Stereo out = in;
    run(out);
    // The first 4410 frames, a tenth of a second at 44100 Hz, are left out of both measurements.
    const int32_t from = 4410;
    for (int32_t channel = 0; channel < 2; ++channel) {
        const double ratio = rms(out, channel, from, out.frames()) / rms(in, channel, from, in.frames());
        EXPECT_NEAR(toDb(ratio), 0.0, 0.05) << channel;
    }
}

TEST_F(PhaserTest, EqualEndsHoldTheBreakFrequencies) {
    PhaserParams& p = unit.p();
    p.freq2 = p.freq1 = 1000.0f;
    p.mix = 0.5f;
    p.period = 0.1f;
    Stereo s = sine(44100, 1500.0, 44100.0, 0.5f);
    run(s);
    // No sweep: the level is constant from block to block.
    const double first = rms(s, 0, 4410, 4410 + 2205);
    for (int32_t i = 4410; i + 2205 <= s.frames(); i += 2205) EXPECT_NEAR(rms(s, 0, i, i + 2205), first, first * 1e-3);
}

// Several matrix rows, a controller and the pressure can add up far beyond one row's 127 on the speed
// input; with strong feedback the sweep must still not drive the chain to infinity.
TEST_F(PhaserTest, StackedSpeedModulationWithStrongFeedbackStaysFinite) {
    PhaserParams& p = unit.p();
    for (float fs : {22050.0f, 44100.0f, 96000.0f})
    for (float period : {0.0078125f, 0.05f, 2.0f}) {
        for (float control : {0.0f, 127.0f, 635.0f, -635.0f}) {
            for (float fb : {0.937f, -0.937f}) {
                engine->sampleRate = fs;
                // init follows the rate change, so each combination starts from a fresh state with
                // the engine's new rate already in place.
                unit.fx().init(engine.get(), &p);
                p.period = period;
                p.feedback = fb;
                p.mix = 1.0f;
                p.stages = 12.0f;
                p.spread = 0.3f;
                // Every value of the control buffer carries the same offset, up to five times one
                // row's 127 (635).
                for (float& v : this->control.values) v = control;
                Stereo s = noise(static_cast<int32_t>(fs), 0.5f);
                run(s);
                EXPECT_TRUE(allFinite(s)) << fs << " " << period << " " << control << " " << fb;
                EXPECT_LT(peak(s, 0, 0, s.frames()), 1000.0) << fs << " " << period << " " << control << " " << fb;
            }
        }
    }
}

}  // namespace
