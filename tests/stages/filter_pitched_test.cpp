// The pitched filter types: Osc (AM, RM, PM), Delay (DLY, DLYFB), PMDelay and String.
#include <gtest/gtest.h>

#include <thread>

#include "stage_test_util.h"
#include "stages/filter_kit.h"

using namespace stagetest;

// On a constant input of 1, RM outputs the sine itself. Its frequency, its 0.75 amplitude (the pan
// law's scale) and the absence of any steady part can therefore be read directly.
TEST(OscFilter, RingModulatesWithASineAtTheSetFrequency) {
    FilterRig rig(FilterOsc);
    rig.params.osc.mode = 1;  // RM
    rig.params.osc.frequency = noteOf(440.0);
    std::vector<float> x = constant(1.0f, 44100);
    rig.run(x);
    std::vector<float> left = channel(x, 0);
    EXPECT_NEAR(440.0, zeroCrossingHz(left, kRate), 0.5);
    EXPECT_NEAR(0.75, amplitudeAt(left, 440.0, kRate), 0.01);
    // The amplitude near 0 Hz measures the steady (DC) part of the output.
    EXPECT_NEAR(0.0, amplitudeAt(left, 0.0001, kRate), 0.01);
}

// On a constant input of 1, AM multiplies by 0.5 + 0.5 sin. Both the mean and the 100 Hz amplitude
// then come to 0.75 * 0.5 = 0.375.
TEST(OscFilter, AmplitudeModulationKeepsTheCarrier) {
    FilterRig rig(FilterOsc);
    rig.params.osc.mode = 0;  // AM: 0.5 + 0.5 sin
    rig.params.osc.frequency = noteOf(100.0);
    std::vector<float> x = constant(1.0f, 44100);
    rig.run(x);
    // The buffer is interleaved, so x[0] is the left sample of frame 0.
    EXPECT_FLOAT_EQ(0.75f * 0.5f, x[0]);  // phase 0: the first table value is 0.5
    std::vector<float> left = channel(x, 0);
    EXPECT_NEAR(0.375, amplitudeAt(left, 100.0, kRate), 0.01);
    double mean = 0.0;
    for (float v : left) mean += v;
    EXPECT_NEAR(0.375, mean / left.size(), 0.01);
}

// On silence nothing moves the phase, so the output is the bare 300 Hz sine at 0.75.
TEST(OscFilter, PhaseModulationOnSilenceIsAPureSine) {
    FilterRig rig(FilterOsc);
    rig.params.osc.mode = 2;
    rig.params.osc.frequency = noteOf(300.0);
    std::vector<float> x = constant(0.0f, 44100);
    rig.run(x);
    std::vector<float> left = channel(x, 0);
    EXPECT_NEAR(0.75, amplitudeAt(left, 300.0, kRate), 0.01);
    EXPECT_NEAR(300.0, zeroCrossingHz(left, kRate), 0.5);
    // An input moves the phase: a 50 Hz input puts sidebands at 300 +- 50 Hz.
    FilterRig moved(FilterOsc);
    moved.params.osc.mode = 2;
    moved.params.osc.frequency = noteOf(300.0);
    std::vector<float> y = sine(50.0, kRate, 44100, 0.2f);
    moved.run(y);
    EXPECT_GT(amplitudeAt(channel(y, 0), 350.0, kRate), 0.05);
}

// The phase increment is a fraction of the 2^32 phase cycle. Note 182 must cap it at 0.499 of the
// cycle and note -182 must floor it at 512, within 2 steps for rounding.
TEST(OscFilter, RatioLimitsAtBothEnds) {
    for (float note : {182.0f, -182.0f}) {
        FilterRig rig(FilterOsc);
        rig.params.osc.mode = 1;
        rig.params.osc.frequency = note;
        std::vector<float> x = constant(1.0f, 256);
        rig.run(x);
        EXPECT_TRUE(allFinite(x));
        uint32_t expected = note > 0 ? static_cast<uint32_t>(0.499f * 4294967296.0f) : 512u;
        EXPECT_NEAR(static_cast<double>(expected), static_cast<double>(rig.state->phaseInc), 2.0);
    }
}

namespace {

// Sum of the left channel over frames [from, to).
double windowSum(const std::vector<float>& x, size_t from, size_t to) {
    // There is no bounds check, so callers keep `to` at or below the frame count.
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += x[2 * i];
    return sum;
}

// Centre of mass of the left channel around frame `near`.
double pulseCentre(const std::vector<float>& x, size_t near) {
    // This is a weighted mean over frames near - 3 to near + 3, which needs near >= 3. A
    // fractional delay spreads the echo over neighbouring frames, and the mean recovers the
    // fractional position. A window that sums to zero divides by zero.
    double sum = 0.0, moment = 0.0;
    for (size_t i = near - 3; i <= near + 3; ++i) sum += x[2 * i], moment += x[2 * i] * i;
    return moment / sum;
}

}  // namespace

TEST(DelayFilter, DelayTimeIsOnePeriodOfTheNote) {
    struct Case {
        float note;
        double frames;
    };
    const Case cases[] = {{60.0f, 44100.0 / 261.6256}, {90.0f, 44100.0 / 1479.978}, {0.0f, 4094.0}};
    for (const Case& c : cases) {
        FilterRig rig(FilterDelay);
        rig.params.delay.frequency = c.note;
        std::vector<float> x = impulse(8192);
        rig.run(x);
        // For 168.56 the whole part is 168. The window from frame 165 to 171 then holds the whole
        // echo.
        size_t whole = static_cast<size_t>(c.frames);
        EXPECT_NEAR(c.frames, pulseCentre(x, whole), 0.02) << c.note;
        // This is the same seven-frame window as pulseCentre. Its total must be the impulse at the
        // pan law's 0.75.
        EXPECT_NEAR(0.75, windowSum(x, whole - 3, whole + 4), 1e-4) << c.note;
        EXPECT_NEAR(0.0, windowSum(x, whole + 4, 8192), 1e-6) << c.note;  // no feedback: one echo
    }
}

// A period of 44100 / 441 = 100 frames. Echo n is summed over frames (n - 0.5) * 100 to (n + 0.5)
// * 100, for example 50 to 150 for the first echo. Each echo must be 0.99 times the one before it.
TEST(DelayFilter, FeedbackRatioPerEcho) {
    FilterRig rig(FilterDelay);
    rig.params.delay.mode = 1;
    rig.params.delay.feedback = 1.0f;  // limited to 0.99
    rig.params.delay.frequency = noteOf(441.0);
    rig.params.delay.mix = 1.0f;
    std::vector<float> x = impulse(44100);
    rig.run(x);
    double period = 44100.0 / 441.0;
    double previous = 0.0;
    for (int32_t echo = 1; echo < 40; ++echo) {
        size_t from = static_cast<size_t>((echo - 0.5) * period);
        size_t to = static_cast<size_t>((echo + 0.5) * period);
        double sum = windowSum(x, from, to);
        // The first echo has no earlier echo to compare against.
        if (echo > 1) {
            EXPECT_NEAR(0.99, sum / previous, 1e-5) << echo;
        }
        previous = sum;
    }
}

// Feedback at its end stop and the String type at its own defaults (damp 0): the loops stay just below a
// gain of 1, so a sustained input (a steady offset included) leaves a bounded level and, once it stops, the
// ring dies away by more than 60 dB within five seconds.
TEST(PitchedFilterLoops, EndStopsStayBoundedAndDieAway) {
    struct Case {
        const char* name;
        FilterType type;
        // Each case sets its parameters through a lambda with no captures, which converts to this
        // plain function pointer.
        void (*set)(FilterParams&);
    };
    const Case cases[] = {
        {"Delay feedback 1", FilterDelay,
         [](FilterParams& p) {
             p.delay.mode = 1;
             p.delay.feedback = 1.0f;
             p.delay.frequency = noteOf(220.0);
         }},
        {"String defaults", FilterString, [](FilterParams& p) { p.string.frequency = noteOf(220.0); }},
    };
    for (const Case& c : cases) {
        FilterRig rig(c.type);
        c.set(rig.params);
        // One second of a 220 Hz sine at 0.1, raised by a further 0.1.
        std::vector<float> x = sine(220.0, kRate, 44100, 0.1f);
        for (size_t i = 0; i < x.size(); ++i) x[i] += 0.1f;  // and a steady offset
        // The vector holds interleaved stereo, so 2 * 5 * 44100 floats make five seconds of
        // frames.
        x.resize(x.size() + 2 * 5 * 44100, 0.0f);            // then five seconds of nothing
        rig.run(x);
        // Peak of the left channel over the first second, while the input is still playing.
        const double held = peakAbs(channel(x, 0, 0, 44100));
        // Counting starts 4.5 seconds into the silence and runs to the end of the buffer. A ratio
        // of 1e-3 is -60 dB.
        const double end = peakAbs(channel(x, 0, 44100 + 4 * 44100 + 22050));
        EXPECT_LT(held, 30.0) << c.name;  // at most +40 dB over the input
        EXPECT_LT(end, held * 1e-3) << c.name;
    }
}

// The echo of note 60 comes about 168.56 frames after the impulse. The second call starts at frame
// 64, so its frames 100 to 110 are frames 164 to 174 overall, and they take in that echo.
TEST(DelayFilter, ModeSwitchKeepsTheRing) {
    FilterRig rig(FilterDelay);
    rig.params.delay.frequency = 60.0f;
    std::vector<float> x = impulse(64);
    rig.run(x);
    rig.params.delay.mode = 1;
    std::vector<float> y = constant(0.0f, 256);
    rig.run(y);
    EXPECT_NEAR(0.75, windowSum(y, 100, 110), 1e-3);  // the echo of the impulse is still there
}

// With no sweep, the delayed 500 Hz sine keeps its 0.5 peak, scaled by 0.75. It is measured from
// frame 22050 on, once the delay line is full.
TEST(PmDelayFilter, WithoutSweepTheWetPathReproducesTheInput) {
    FilterRig rig(FilterPmDelay);
    rig.params.pmDelay.frequency = 60.0f;
    rig.params.pmDelay.modMagnitude = 0.0f;
    std::vector<float> x = sine(500.0, kRate, 44100, 0.5f);
    rig.run(x);
    std::vector<float> left = channel(x, 0, 22050);
    EXPECT_NEAR(0.75 * 0.5, amplitudeAt(left, 500.0, kRate), 0.01);
}

// A sweep at the 100 Hz note varies the delay of a 1000 Hz input. This puts sidebands at 900 and
// 1100 Hz, and each must exceed 0.05.
TEST(PmDelayFilter, SweepAddsSidebandsAtTheNote) {
    FilterRig rig(FilterPmDelay);
    rig.params.pmDelay.frequency = noteOf(100.0);
    rig.params.pmDelay.modMagnitude = 1.0f;  // a sweep of 1/32 period: about 1 radian at 1 kHz
    std::vector<float> x = sine(1000.0, kRate, 44100, 0.5f);
    rig.run(x);
    std::vector<float> left = channel(x, 0, 22050);
    EXPECT_TRUE(allFinite(x));
    EXPECT_GT(amplitudeAt(left, 1100.0, kRate), 0.05);
    EXPECT_GT(amplitudeAt(left, 900.0, kRate), 0.05);
}

// A fresh voice fed silence must output exactly zero, not just close to it.
TEST(PmDelayFilter, SilentAfterResetAndDeepSweepStaysInsideTheRing) {
    FilterRig rig(FilterPmDelay);
    std::vector<float> x = constant(0.0f, 4096);
    rig.run(x);
    EXPECT_EQ(0.0, peakAbs(x));
    // The deepest sweep at the lowest note: every read stays inside the written history.
    FilterRig deep(FilterPmDelay);
    deep.params.pmDelay.frequency = -182.0f;
    deep.params.pmDelay.modMagnitude = 127.0f;
    std::vector<float> y = sine(200.0, kRate, 44100, 0.5f);
    // The lowest note combined with the largest magnitude gives the longest delay and the widest
    // sweep. The output must stay finite and below 10.
    deep.run(y);
    EXPECT_TRUE(allFinite(y));
    EXPECT_LT(peakAbs(y), 10.0);
}

TEST(PmDelayFilter, RaisedCosineTableIsBuiltOnce) {
    const float* seen[4] = {};
    std::thread threads[4];
    // `i` is captured by value and `seen` by reference. Each thread writes only its own slot, so
    // the threads share no written element.
    for (int32_t i = 0; i < 4; ++i) threads[i] = std::thread([&seen, i] { seen[i] = pmdRaisedCosine(); });
    for (std::thread& t : threads) t.join();
    // Every thread must get the same pointer, so the table exists once.
    for (const float* table : seen) EXPECT_EQ(seen[0], table);
    // Entries 0, 1024 and 2048 hold 0, 0.5 and 1.
    EXPECT_EQ(0.0f, seen[0][0]);
    EXPECT_FLOAT_EQ(1.0f, seen[0][2048]);
    EXPECT_FLOAT_EQ(0.5f, seen[0][1024]);
}

TEST(StringFilter, PitchWithinTenCents) {
    for (double hz : {110.0, 220.0, 523.25}) {
        FilterRig rig(FilterString);
        rig.params.string.frequency = noteOf(hz);
        rig.params.string.crossTalk = 0.0f;
        // The impulse goes into the left channel only, with 0 on the right.
        std::vector<float> x = impulse(32768, 1.0f, 0.0f);
        rig.run(x);
        std::vector<float> left = channel(x, 0, 4096);
        // The search runs within 3 % of the target in steps of 0.05 %, skipping the first 4096
        // frames.
        double found = strongestFrequency(left, hz * 0.97, hz * 1.03, hz * 0.0005, kRate);
        // Cents are 1200 * log2(found / hz). For example, 221 Hz against 220 Hz is about 7.85
        // cents, which passes.
        EXPECT_NEAR(0.0, 1200.0 * std::log2(found / hz), 10.0) << hz;
        // Cross talk 0: only the left string rings; the right output is the dry (silent) input.
        EXPECT_LT(peakAbs(channel(x, 1)), 1e-6) << hz;
    }
}

TEST(StringFilter, DampOneSilencesTheLoop) {
    FilterRig rig(FilterString);
    rig.params.string.frequency = 57.0f;
    rig.params.string.damp = 1.0f;
    std::vector<float> x = impulse(4096);
    rig.run(x);
    // Frame 0 holds the impulse itself, so counting starts at frame 1. From there the loop must
    // add nothing above 1e-6.
    EXPECT_LT(peakAbs(channel(x, 0, 1)), 1e-6);
}

// Four seconds of silence let the drift wander. Each channel's drift must stay within 0.01, and
// the two channels must not drift alike.
TEST(StringFilter, DriftStaysWithinOneHundredthOfASemitone) {
    FilterRig rig(FilterString);
    rig.params.string.spread = 0.0f;
    std::vector<float> x = constant(0.0f, 44100 * 4);
    rig.run(x);
    EXPECT_LE(std::fabs(rig.state->tail.drift[0]), 0.01f);
    EXPECT_LE(std::fabs(rig.state->tail.drift[1]), 0.01f);
    EXPECT_NE(rig.state->tail.drift[0], rig.state->tail.drift[1]);
}

TEST(StringFilter, WriteCounterWrapsWithoutChangingTheSound) {
    FilterRig plain(FilterString), wrapped(FilterString);
    for (FilterRig* rig : {&plain, &wrapped}) rig->params.string.frequency = 50.0f;
    std::vector<float> a = impulse(512), b = impulse(512);
    plain.run(a);
    wrapped.run(b);
    // The same position modulo the line length, one line length before the counter wraps.
    wrapped.state->tail.writeCounter = 0xFFFFF000u + (wrapped.state->tail.writeCounter & 4095u);
    // d copies c, so both voices get identical input. Their outputs must then match bit for bit.
    std::vector<float> c = sine(80.0, kRate, 4096), d = c;
    plain.run(c);
    wrapped.run(d);
    EXPECT_EQ(c, d);
    // After 4096 more writes the counter must have wrapped to a small value.
    EXPECT_LT(wrapped.state->tail.writeCounter, 4096u);
}

TEST(StringFilter, ExtremePeriodsReadOnlyWrittenHistory) {
    for (float rate : {8000.0f, 44100.0f}) {
        for (float note : {-182.0f, 182.0f}) {
            FilterRig rig(FilterString, rate);
            rig.params.string.frequency = note;
            rig.params.string.pickUp = 0.0f;
            std::vector<float> x = sine(100.0, rate, 16384, 0.5f);
            rig.run(x);
            EXPECT_TRUE(allFinite(x)) << rate << " " << note;
            int32_t length = rig.state->tail.loopLength[0];
            // The loop length is compared as a value scaled by 2^16. It must lie between 2 and
            // 4093 at both sample rates and both extreme notes.
            EXPECT_GE(length, 2 << 16);
            EXPECT_LE(length, 4093 << 16);
            // With pickUp 0, the pickup must still be at least 1 in the same 2^16 scale.
            EXPECT_GE(rig.state->tail.pickUp[0], 1 << 16);
        }
    }
}

TEST(DynamicsFilter, GainSettlesAtThreeQuartersOverThePeak) {
    struct Case {
        float threshold;
        float peak;
        double gain;
    };
    // At threshold 1 the settled gain is 0.75 / peak, so 0.75 / 0.5 = 1.5 and 0.75 / 0.01 = 75.
    // Threshold 0 gives 0.75 at peak 0.5.
    const Case cases[] = {{0.0f, 0.5f, 0.75}, {1.0f, 0.5f, 1.5}, {1.0f, 0.01f, 75.0}, {0.5f, 0.1f, 0.75 / 0.5005}};
    for (const Case& c : cases) {
        FilterRig rig(FilterDynamics);
        rig.params.dynamics.threshold = c.threshold;
        rig.params.dynamics.speed = 0.0f;  // the envelope holds the peaks between the sine's periods
        std::vector<float> x = sine(500.0, kRate, 88200, c.peak);
        rig.run(x);
        EXPECT_NEAR(c.gain, rig.state->dynGainL, c.gain * 0.02) << c.threshold << " " << c.peak;
        double out = amplitudeAt(channel(x, 0, 66150), 500.0, kRate);
        // The output also carries the pan law's 0.75. For example, 0.75 * 1.5 * 0.5 = 0.5625 must
        // be met within 3 %.
        EXPECT_NEAR(0.75 * c.gain * c.peak, out, 0.75 * c.gain * c.peak * 0.03) << c.threshold << " " << c.peak;
    }
}

// The left channel peaks at 0.8 and the right at 0.8 * 0.0125 = 0.01. Either way, the left output
// settles at 0.75 * 0.75 = 0.5625.
TEST(DynamicsFilter, JointAndSeparateChannels) {
    for (float mode : {0.0f, 1.0f}) {
        FilterRig rig(FilterDynamics);
        rig.params.dynamics.mode = mode;
        rig.params.dynamics.threshold = 1.0f;
        std::vector<float> x = sine(500.0, kRate, 88200, 0.8f);
        for (size_t i = 1; i < x.size(); i += 2) x[i] *= 0.0125f;  // right channel at peak 0.01
        rig.run(x);
        double left = amplitudeAt(channel(x, 0, 66150), 500.0, kRate);
        double right = amplitudeAt(channel(x, 1, 66150), 500.0, kRate);
        EXPECT_NEAR(0.75 * 0.75, left, 0.02) << mode;
        if (mode == 0.0f) {
            // Joint mode takes its one gain from the louder left channel. The right channel
            // therefore keeps its 0.0125 ratio to the left.
            EXPECT_NEAR(left * 0.0125, right, 0.001);  // one gain for both
        } else {
            EXPECT_NEAR(0.75 * 0.75, right, 0.02);  // each channel at its own gain
        }
    }
}

// A fresh voice starts at gain 5, so the first left sample is 0.75 * 0.1 * 5 = 0.375.
TEST(DynamicsFilter, StartsWithAGainOfFive) {
    FilterRig rig(FilterDynamics);
    std::vector<float> x = constant(0.1f, 4);
    rig.run(x);
    EXPECT_NEAR(0.75 * 0.1 * 5.0, x[0], 0.01);
}
