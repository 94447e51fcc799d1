// The six stages inside a voice: serial and parallel routing through the engine.
#include <gtest/gtest.h>

#include "../engine/engine_test_support.h"
#include "engine/synth_engine.h"

namespace {

constexpr int32_t kStageA = 0;
constexpr int32_t kStageC = 2;
constexpr int32_t kStageG = 6;

// The level of a voice fed by a constant at `stage`, with filter `loudSlot` on as a dry-only Std stage of
// gain 8 (x 0.75 for the centre pan: 6), everything else at rest.
float renderLevel(bool parallel, int32_t stage, int32_t loudSlot, int32_t sendStage = -1) {
    auto engine = makeEngine();
    TestSource source;
    source.level = 0.01f;
    useTestSourceOnly(*engine, source, stage);
    engine->voiceContext.VC = parallel ? 1.0f : 0.0f;
    FilterParams& f = engine->voiceContext.filter[loudSlot];
    f.on = 1.0f;
    f.type = FilterStd;
    f.standard.mix = 0.0f;
    f.standard.gain = 8.0f;
    if (sendStage >= 0) {
        engine->voiceContext.fxSend[sendStage] = 1.0f;
        engine->voiceContext.fxSendC[sendStage] = 1.0f;
    }
    noteOn(*engine, 60, 127);
    StereoBlock out = render(*engine, 256);
    return out.left[255] / 0.01f;
}

}  // namespace

TEST(StageRouting, SerialStagesFilterWhatEntersBeforeThem) {
    const float direct = renderLevel(false, kStageG, 0);
    ASSERT_NE(0.0f, direct);
    EXPECT_NEAR(6.0f, renderLevel(false, kStageA, 0) / direct, 1e-4);
    EXPECT_NEAR(1.0f, renderLevel(false, kStageC, 0) / direct, 1e-4);  // enters after filter 1
    EXPECT_NEAR(6.0f, renderLevel(false, kStageC, 1) / direct, 1e-4);
}

TEST(StageRouting, ParallelBranchesPassOnlyTheirOwnFilters) {
    const float direct = renderLevel(true, kStageG, 0);
    EXPECT_NEAR(1.0f, renderLevel(true, kStageA, 1) / direct, 1e-4);  // filter 2 sits on the other branch
    EXPECT_NEAR(6.0f, renderLevel(true, kStageC, 1) / direct, 1e-4);
    EXPECT_NEAR(1.0f, renderLevel(true, kStageC, 0) / direct, 1e-4);
    EXPECT_NEAR(6.0f, renderLevel(true, kStageA, 2) / direct, 1e-4);  // both branches join before filter 3
    EXPECT_NEAR(6.0f, renderLevel(true, kStageC, 2) / direct, 1e-4);
}

TEST(StageRouting, ClearOnASendSilencesOnlyItsBranch) {
    const float plain = renderLevel(true, kStageA, 0);
    // A send with clear at stage C empties the second branch only: the first branch sounds on.
    EXPECT_NEAR(1.0f, renderLevel(true, kStageA, 0, kStageC) / plain, 1e-4);
}
