#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/synth_engine.h"
#include "engine_test_support.h"
#include "params/parameter_registry.h"

TEST(SynthEngine, FreshEngineRendersExactZerosAndLeavesAccumulatedOutputAlone) {
    auto engine = makeEngine();
    const StereoBlock replaced = render(*engine, 700, false, 0.5f);
    for (size_t i = 0; i < replaced.left.size(); ++i) {
        ASSERT_EQ(replaced.left[i], 0.0f);
        ASSERT_EQ(replaced.right[i], 0.0f);
    }
    const StereoBlock accumulated = render(*engine, 700, true, 0.25f);
    for (size_t i = 0; i < accumulated.left.size(); ++i) {
        ASSERT_EQ(accumulated.left[i], 0.25f);
        ASSERT_EQ(accumulated.right[i], 0.25f);
    }
}

TEST(SynthEngine, SoundingVoiceReachesTheOutputScaledByMasterVolume) {
    auto engine = makeEngine();
    TestSource source;
    source.level = 0.5f;
    useTestSourceOnly(*engine, source);
    engine->MasterV = 0.5f;
    noteOn(*engine, 60, 127);
    const StereoBlock out = render(*engine, 64);
    EXPECT_FLOAT_EQ(out.left[0], 0.25f);
    EXPECT_FLOAT_EQ(out.right[63], 0.25f);
    // Accumulating adds onto what the host had.
    const StereoBlock added = render(*engine, 64, true, 1.0f);
    EXPECT_FLOAT_EQ(added.left[10], 1.25f);
}

TEST(SynthEngine, OutputBecomesExactZeroOnceTheTailsFallBelowTheGate) {
    auto engine = makeEngine();
    TestSource source;
    useTestSourceOnly(*engine, source);
    noteOn(*engine, 60, 127);
    render(*engine, 256);
    noteOff(*engine, 60);
    // The release takes no time: the voice becomes free in its next chunk and stops counting after it.
    render(*engine, 64);
    render(*engine, 64);
    EXPECT_EQ(engine->voicesInUse, 0);
    // The tail level decays by half every 0.2 s from 1: about 3.4 s to fall below 1e-5.
    const size_t tailFrames = static_cast<size_t>(44100 * 0.2 * std::log2(1.0 / 1e-5)) + 4410;
    render(*engine, tailFrames);
    const StereoBlock after = render(*engine, 512, false, 0.75f);
    for (float x : after.left) ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(engine->tailLevel[0], 0.0f);
}

TEST(SynthEngine, BlocksAreRenderedInChunksOfAtMost512Frames) {
    auto engine = makeEngine();
    TestSource source;
    useTestSourceOnly(*engine, source);
    noteOn(*engine, 60);
    source.calls.clear();
    render(*engine, 1300);
    EXPECT_EQ(source.calls, (std::vector<int32_t>{512, 512, 276}));
}

TEST(SynthEngine, FxOrderIsDecodedAtTheNextChunk) {
    auto engine = makeEngine();
    TestSource source;
    useTestSourceOnly(*engine, source);
    noteOn(*engine, 60);
    render(*engine, 32);
    EXPECT_EQ(engine->appliedFxOrder, 0.0f);
    for (int32_t i = 0; i < kEffectCount; ++i) EXPECT_EQ(engine->fxOrder[i], i);
    setParameter(*engine, "FxOrder", 5039.0f);
    render(*engine, 32);
    for (int32_t i = 0; i < kEffectCount; ++i) EXPECT_EQ(engine->fxOrder[i], kEffectCount - 1 - i);
}

TEST(SynthEngine, MasterHighPassRemovesAConstantAndSoftClipsTheFirstStep) {
    auto engine = makeEngine();
    engine->setEngineSampleRate(44100.0f);
    TestSource source;
    useTestSourceOnly(*engine, source);
    engine->MHpClp = 1.0f;
    noteOn(*engine, 60, 127);
    const StereoBlock first = render(*engine, 512);
    EXPECT_NEAR(first.left[0], 0.49992f, 1e-5f);
    EXPECT_NEAR(first.right[0], 0.49992f, 1e-5f);
    StereoBlock later(1);
    for (int32_t i = 0; i < 400; ++i) later = render(*engine, 512);
    EXPECT_NEAR(later.left[511], 0.0f, 1e-4f);
}

// The tail follower and the master high pass belong to each engine: another instance's sample rate
// changes neither.
TEST(SynthEngine, AnotherEnginesSampleRateLeavesTheDecaysAlone) {
    const auto play = [](bool otherRateSet) {
        auto engine = makeEngine();
        engine->setEngineSampleRate(44100.0f);
        auto other = makeEngine();
        if (otherRateSet) other->setEngineSampleRate(8000.0f);
        TestSource source;
        useTestSourceOnly(*engine, source);
        engine->MHpClp = 1.0f;
        noteOn(*engine, 60, 127);
        StereoBlock out = render(*engine, 2048);
        noteOff(*engine, 60);
        source.level = 0.0f;
        int32_t framesToSilence = 0;
        for (int32_t block = 0; block < 400; ++block, framesToSilence += 512)
            if (render(*engine, 512).left[511] == 0.0f && engine->voicesInUse == 0) break;
        return std::make_pair(out.left, framesToSilence);
    };
    EXPECT_EQ(play(true), play(false));
}

// Whatever a voice or an effect produced, the host's bus never gets a sample that is not finite: such
// samples go out as 0 and are counted.
TEST(SynthEngine, NonFiniteSamplesNeverReachTheOutput) {
    for (float level : {NAN, INFINITY, 1e38f}) {
        auto engine = makeEngine();
        TestSource source;
        useTestSourceOnly(*engine, source);
        source.level = level;
        engine->MasterV = 1000.0f;  // 1e38 overflows once scaled
        noteOn(*engine, 60, 127);
        const StereoBlock out = render(*engine, 512);
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << level << " frame " << i;
        EXPECT_GT(engine->nonFiniteSamples, 0u) << level;
    }
}

TEST(SynthEngine, AllVoicesOffIsServedByTheNextRender) {
    auto engine = makeEngine();
    TestSource source;
    useTestSourceOnly(*engine, source);
    noteOn(*engine, 60);
    noteOn(*engine, 64);
    render(*engine, 64);
    engine->allVoicesOff(true);
    // Nothing is touched until the audio thread renders again.
    EXPECT_EQ(countVoices(*engine, VoiceHeld), 2);
    EXPECT_EQ(engine->heldKeyCount, 2);
    const StereoBlock out = render(*engine, 64, false, 0.5f);
    EXPECT_EQ(countVoices(*engine, VoiceFree), kVoiceCount);
    EXPECT_EQ(engine->heldKeyCount, 0);
    for (float x : out.left) ASSERT_EQ(x, 0.0f);
    // A request pending when the next event arrives acts before that event.
    engine->allVoicesOff(false);
    noteOn(*engine, 67);
    EXPECT_EQ(engine->heldKeyCount, 1);
    EXPECT_EQ(countVoices(*engine, VoiceHeld), 1);
}

TEST(SynthEngine, DenormalsAreFlushedOnlyWhileRendering) {
#if defined(__SSE__)
    auto engine = makeEngine();
    volatile float tiny = std::numeric_limits<float>::min();
    EXPECT_NE(tiny * 0.5f, 0.0f);  // the caller's mode is untouched after a render
    render(*engine, 64);
    EXPECT_NE(tiny * 0.5f, 0.0f);
#endif
}

// ---- arpeggiator steps ----

namespace {

struct ArpFixture {
    std::unique_ptr<SynthEngine> engine = makeEngine();
    TestSource source;
    ArpFixture() {
        useTestSourceOnly(*engine, source);
        setParameter(*engine, "PC", 3.0f);
    }
};

}  // namespace

TEST(SynthEngine, ArpStepsEndChunksAtTheStepLength) {
    struct Case {
        float ARPTT;
        float ARPPRD;
        float tempo;
        int32_t stepFrames;
    };
    const Case cases[] = {
        {0.0f, 0.125f, 120.0f, 5513},   // 0.125 s per tick: trunc(5512.5 + 0.5)
        {1.0f, 0.125f, 120.0f, 11025},  // "1/8" at 120 bpm: 0.25 s
    };
    for (const Case& c : cases) {
        ArpFixture f;
        f.engine->ARPTT = c.ARPTT;
        f.engine->ARPPRD = c.ARPPRD;
        f.engine->tempo = c.tempo;
        noteOn(*f.engine, 60);
        EXPECT_EQ(f.engine->arpStepCountdown, 0);
        render(*f.engine, 1);  // takes the first step
        EXPECT_EQ(f.engine->arpStepCountdown, c.stepFrames - 1);
    }
}

TEST(SynthEngine, ArpStepsThatRoundToNothingStillAdvance) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float ARPTT;
        float ARPPRD;
        float tempo;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 120.0f},  // a step of 0 frames
        {1.0f, 0.125f, 0.0f},  // tempo 0: an infinite step
        {1.0f, 0.125f, nan},   // tempo not a number
        {0.0f, nan, 120.0f},
    };
    for (const Case& c : cases) {
        ArpFixture f;
        f.engine->ARPTT = c.ARPTT;
        f.engine->ARPPRD = c.ARPPRD;
        f.engine->tempo = c.tempo;
        noteOn(*f.engine, 60);  // the "up" script keeps a voice of note 60 sounding at every step
        f.source.calls.clear();
        render(*f.engine, 2048);  // must return
        int32_t rendered = 0;
        for (int32_t n : f.source.calls) rendered += n;
        EXPECT_GE(rendered, 2048);
    }
}
