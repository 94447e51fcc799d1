#include <gtest/gtest.h>

#include "engine/synth_engine.h"
#include "engine_test_support.h"

namespace {

constexpr int32_t kStageA = 0;
constexpr int32_t kStageC = 2;
constexpr int32_t kStageG = 6;

struct Routing {
    std::unique_ptr<SynthEngine> engine = makeEngine();
    TestSource source;
    VoiceContext& c = engine->voiceContext;

    // The first output sample of a note with the test source entering at `stage`.
    float play(int32_t stage) {
        useTestSourceOnly(*engine, source, stage);
        noteOn(*engine, 60, 127);
        const StereoBlock out = render(*engine, 64);
        return out.left[10];
    }
};

struct RoutingFixture : ::testing::Test, Routing {};

}  // namespace

TEST_F(RoutingFixture, AnOscillatorAtGBypassesTheStagesButNotTheVoiceAmplitude) {
    c.fxSend[0] = 1.0f;  // even a clearing send at A does not see it
    useTestSourceOnly(*engine, source, kStageG);
    c.VA = 0.5f;
    noteOn(*engine, 60, 127);
    EXPECT_FLOAT_EQ(render(*engine, 64).left[10], 0.5f);
}

TEST_F(RoutingFixture, SerialSendsWithAndWithoutClear) {
    struct Case {
        float send;   // fxSendA: 0 none, k bus k
        float clear;  // fxSendAC
        float expected;
    };
    const Case cases[] = {
        {3.0f, 1.0f, 1.0f},  // only through bus C
        {3.0f, 0.0f, 2.0f},  // through bus C and down the chain
        {0.0f, 1.0f, 1.0f},  // no send: the clear switch is not looked at
        {8.0f, 1.0f, 1.0f},  // bus H is added after the effect chain
    };
    for (const Case& k : cases) {
        Routing f;
        f.c.fxSend[0] = k.send;
        f.c.fxSendC[0] = k.clear;
        EXPECT_FLOAT_EQ(f.play(kStageA), k.expected) << k.send << " " << k.clear;
    }
}

TEST_F(RoutingFixture, TwoStagesSendingToOneBusAddUp) {
    c.fxSend[0] = 2.0f;
    c.fxSendC[0] = 0.0f;
    c.fxSend[1] = 2.0f;
    c.fxSendC[1] = 0.0f;
    // The chain carries 1; the bus gets 1 after A and 1 after B.
    EXPECT_FLOAT_EQ(play(kStageA), 3.0f);
}

TEST_F(RoutingFixture, ParallelClearOnSendDStopsOnlyTheSecondBranch) {
    struct Case {
        int32_t stage;
        float clear;
        float expected;
    };
    const Case cases[] = {
        {kStageA, 1.0f, 1.0f},  // the first branch never passes D
        {kStageA, 0.0f, 1.0f},
        {kStageC, 1.0f, 1.0f},  // the second branch reaches the output only through bus E
        {kStageC, 0.0f, 2.0f},  // through bus E and on through F3 and S3
    };
    for (const Case& k : cases) {
        Routing f;
        f.c.VC = 1.0f;
        f.c.fxSend[3] = 5.0f;
        f.c.fxSendC[3] = k.clear;
        EXPECT_FLOAT_EQ(f.play(k.stage), k.expected) << k.stage << " " << k.clear;
    }
}

TEST_F(RoutingFixture, TheFirstChunkStartsAtTheEnvelopesFirstValueWithoutRamp) {
    useTestSourceOnly(*engine, source, kStageG);
    c.eg[0].AT = 0.5f;  // a rising attack
    noteOn(*engine, 60, 127);
    render(*engine, 0);
    const StereoBlock out = render(*engine, 64);
    Voice& voice = engine->voices[0];
    EXPECT_GT(out.left[0], 0.0f);
    EXPECT_FLOAT_EQ(out.left[0], voice.eg[0].levels[0] / static_cast<float>(voice.eg[0].steps[0]));
    EXPECT_GT(out.left[63], out.left[0]);
}

TEST_F(RoutingFixture, AVoiceAmplitudeWithoutFramesKeepsWaitingForAValue) {
    useTestSourceOnly(*engine, source, kStageG);
    noteOn(*engine, 60, 127);
    Voice& voice = engine->voices[0];
    c.voiceSourceBuffers[SourceEg1].markNotComputed();
    float dest[2] = {0.0f, 0.0f};
    const float src[2] = {1.0f, 1.0f};
    voice.amp.mixInto(dest, src, 0);
    EXPECT_EQ(voice.amp.fresh, 1);
    EXPECT_EQ(voice.amp.gain, 0.0f);
    const StereoBlock out = render(*engine, 32);
    EXPECT_FLOAT_EQ(out.left[0], 1.0f);
}

TEST_F(RoutingFixture, AReleasedVoiceIsFreeAfterTheChunkItsEnvelopeEnds) {
    useTestSourceOnly(*engine, source, kStageG);
    noteOn(*engine, 60, 127);
    render(*engine, 64);
    noteOff(*engine, 60);
    const StereoBlock out = render(*engine, 64);
    EXPECT_EQ(engine->voices[0].state, VoiceFree);
    EXPECT_EQ(out.left[63], 0.0f);
    EXPECT_EQ(engine->voicesInUse, 1);  // counted until the next chunk
    render(*engine, 64);
    EXPECT_EQ(engine->voicesInUse, 0);
}
