#include "fx/delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "fx_test_support.h"

using namespace fxtest;

namespace {

class DelayTest : public ::testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    Unit<DelayEffect, DelayParams> unit{engine.get(), [this](DelayParams* p, ParameterRegistry* r) {
                                            registerDelayParameters(p, r, engine.get());
                                        }};

    void SetUp() override {
        DelayParams& p = unit.p();
        p.on = 1.0f;
        p.keyDucking = 0.0f;
        p.mix = 1.0f;
        p.timeOrTempo = 0.0f;
    }

    void run(Stereo& s) {
        processChunks(s, [this](float* b, int32_t n) { processDelay(unit.effect.get(), b, n); });
    }

    // First frame after 0 whose channel is not exactly 0, or -1.
    static int32_t firstEcho(const Stereo& s, int32_t channel) {
        for (int32_t i = 1; i < s.frames(); ++i)
            if (s.data[2 * static_cast<size_t>(i) + channel] != 0.0f) return i;
        return -1;
    }
};

TEST_F(DelayTest, CrossedModeAtTempoEchoesRightThenLeftNegated) {
    DelayParams& p = unit.p();
    p.mode = DelaySX;
    p.timeOrTempo = 1.0f;
    p.syncRateLeft = 8.0f;  // "1/8": 0.25 s at 120 BPM
    p.syncRateRight = 8.0f;
    p.feedback = 0.5f;
    Stereo s(22050 + 100);
    s.left(0) = 1.0f;
    run(s);
    EXPECT_EQ(firstEcho(s, 1), 11025);
    EXPECT_GT(s.right(11025), 0.0f);
    EXPECT_EQ(firstEcho(s, 0), 22050);
    EXPECT_LT(s.left(22050), 0.0f);  // the feedback enters negated
}

TEST(DelayTimeTest, TimesAreLimitedBeforeConversion) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float seconds;
        float rate;
        int32_t frames;
    };
    const Case cases[] = {
        {0.0f, 44100.0f, 1},      {0.25f, 44100.0f, 11025}, {1.0f, 96000.0f, 65535}, {-1.0f, 44100.0f, 1},
        {nan, 44100.0f, 1},       {inf, 44100.0f, 65535},   {1e30f, 44100.0f, 65535}, {0.00001f, 44100.0f, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(delayTimeFrames(c.seconds, c.rate), c.frames) << c.seconds << " s";
}

TEST_F(DelayTest, MeasuredShortestAndLongestTimes) {
    DelayParams& p = unit.p();
    p.mode = DelayS;
    p.timeLeft = 0.0f;
    Stereo shortest(64);
    shortest.left(0) = 1.0f;
    run(shortest);
    EXPECT_EQ(firstEcho(shortest, 0), 1);

    engine->sampleRate = 96000.0f;
    unit.fx().init(engine.get(), &p);
    p.timeLeft = 1.0f;
    Stereo longest(65600);
    longest.left(0) = 1.0f;
    run(longest);
    EXPECT_EQ(firstEcho(longest, 0), 65535);
}

TEST_F(DelayTest, TempoZeroAndHugeTempoStayInRange) {
    DelayParams& p = unit.p();
    p.mode = DelayS;
    p.timeOrTempo = 1.0f;
    p.syncRateLeft = 14.0f;
    engine->tempo = 0.0f;  // infinite time: the longest delay
    Stereo slow(65600);
    slow.left(0) = 1.0f;
    run(slow);
    EXPECT_EQ(firstEcho(slow, 0), 65535);

    unit.fx().init(engine.get(), &p);
    engine->tempo = 1e30f;  // vanishing time: the shortest delay
    Stereo fast(16);
    fast.left(0) = 1.0f;
    run(fast);
    EXPECT_EQ(firstEcho(fast, 0), 1);
}

TEST_F(DelayTest, ModesRouteALeftImpulse) {
    struct Case {
        int32_t mode;
        int32_t left;   // first echo frame on the left, -1 none
        int32_t right;  // first echo frame on the right
    };
    // dL = 441 frames, dR = 882 frames.
    const Case cases[] = {
        {DelaySX, 1323, 882}, {DelayLX, 441, 1323}, {DelayRX, 1323, 882}, {DelayS, 441, -1}, {DelaySS, -1, 441},
    };
    for (const Case& c : cases) {
        DelayParams& p = unit.p();
        unit.fx().init(engine.get(), &p);
        p.mode = static_cast<float>(c.mode);
        p.timeLeft = 0.01f;
        p.timeRight = 0.02f;
        p.feedback = 0.5f;
        Stereo s(2000);
        s.left(0) = 1.0f;
        run(s);
        EXPECT_EQ(firstEcho(s, 0), c.left) << "mode " << c.mode;
        EXPECT_EQ(firstEcho(s, 1), c.right) << "mode " << c.mode;
    }
}

TEST_F(DelayTest, KeyDuckingGlidesTowardTheHeldOrReleasedLevel) {
    DelayParams& p = unit.p();
    p.keyDucking = 1.0f;
    p.mixKeyDown = 0.25f;
    p.mixKeyUp = 0.5f;
    unit.fx().init(engine.get(), &p);
    engine->heldKeyCount = 1;
    Stereo s(kChunk);
    run(s);
    EXPECT_NEAR(unit.fx().currentMix, 0.25 + 0.25 * std::pow(0.99, kChunk), 1e-4);
    engine->heldKeyCount = 0;
    Stereo t(8 * kChunk);
    run(t);
    EXPECT_NEAR(unit.fx().currentMix, 0.5, 1e-4);

    // Without ducking the level starts at DlyMKU and moves to DlyMx.
    p.keyDucking = 0.0f;
    p.mix = 2.0f;
    unit.fx().init(engine.get(), &p);
    EXPECT_EQ(unit.fx().currentMix, 0.5f);
    Stereo u(8 * kChunk);
    run(u);
    EXPECT_NEAR(unit.fx().currentMix, 2.0, 1e-4);
}

TEST_F(DelayTest, SwitchingOffFreezesAndOnReplaysTheRings) {
    DelayParams& p = unit.p();
    p.mode = DelayS;
    p.timeLeft = 0.01f;  // 441 frames
    p.feedback = 0.0f;
    Stereo first(200);
    first.left(0) = 1.0f;
    run(first);
    p.on = 0.0f;
    Stereo paused(3000);
    run(paused);
    for (float v : paused.data) ASSERT_EQ(v, 0.0f);
    p.on = 1.0f;
    Stereo resumed(400);
    run(resumed);
    EXPECT_EQ(firstEcho(resumed, 0), 241);  // 441 frames after the impulse, counting processed frames only
}

// A held note whose period fits the loop (a tone of one cycle per two delays, which the negated feedback
// returns in step) feeds the rings in phase. With the feedback at its end stop the loop gain stays at 0.99,
// so the rings hold at most about a hundred times the note (a loop gain of 1 would let them grow by
// hundreds more, as far as the read filters' phase allows), and the delay switched off and on again
// during the note replays no more than that.
TEST_F(DelayTest, ANoteThatFitsTheLoopBuildsUpNoMoreThanTheLoopGainAllows) {
    DelayParams& p = unit.p();
    p.mode = DelayS;
    p.timeLeft = p.timeRight = 0.002f;  // 88 frames
    p.feedback = 1.0f;
    p.lowPass = 1.0f;
    p.highPass = 0.0f;
    p.mix = 1.0f;
    unit.fx().currentMix = 1.0f;
    const double period = 2.0 * delayTimeFrames(p.timeLeft, engine->sampleRate);
    const auto note = [period](int32_t frames, int32_t start) {
        Stereo s(frames);
        for (int32_t i = 0; i < frames; ++i)
            s.left(i) = s.right(i) = static_cast<float>(std::sin(2.0 * kPi * (start + i) / period));
        return s;
    };
    Stereo held = note(3 * 44100, 0);
    run(held);
    const double built = std::max(peak(held, 0, 0, held.frames()), peak(held, 1, 0, held.frames()));
    p.on = 0.0f;
    Stereo paused = note(22050, held.frames());
    run(paused);
    p.on = 1.0f;
    Stereo resumed = note(22050, held.frames() + paused.frames());
    run(resumed);
    const double replayed = std::max(peak(resumed, 0, 0, 4096), peak(resumed, 1, 0, 4096));
    EXPECT_GT(built, 20.0);  // the loop does build up
    EXPECT_LT(built, 110.0);
    EXPECT_LT(replayed, 110.0);
}

}  // namespace
