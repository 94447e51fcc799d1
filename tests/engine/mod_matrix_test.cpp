/*
 * Tests the modulation matrix by writing each row as parameters, rendering one note from the test
 * source and reading the shared voice context's destination buffers. The tests cover how amounts
 * scale, how two destinations and key tracking add up, and how a scale source cancels a row. They
 * also check when a row counts as active, the order rows run in, global destinations that read
 * only the first voice, and buffers being cleared when a row changes. Changing a row only marks
 * the routing dirty; the buffers are rebuilt by refreshModRouting or by the next render.
 */
#include <gtest/gtest.h>

#include "engine/synth_engine.h"
#include "engine_test_support.h"

namespace {

// Row values are item values: source id + 1, destination id + 1.
struct MatrixRow {
    int32_t source;
    float amount1;
    int32_t dest1;
    float amount2 = 0.0f;
    // -1 is written as item 0 by setRow, meaning the row has no second destination.
    int32_t dest2 = -1;
    float scaleAmount = 0.0f;
    // -1 is written as item 0, meaning the row has no scale source.
    int32_t scale = -1;
};

// Writes the seven MM<row>… parameters; each id is shifted up by one, so -1 becomes 0.
void setRow(SynthEngine& engine, int32_t row, const MatrixRow& r) {
    const std::string n = std::to_string(row);
    setParameter(engine, "MM" + n + "SRC", static_cast<float>(r.source + 1));
    setParameter(engine, "MM" + n + "AMT1", r.amount1);
    setParameter(engine, "MM" + n + "DST1", static_cast<float>(r.dest1 + 1));
    setParameter(engine, "MM" + n + "AMT2", r.amount2);
    setParameter(engine, "MM" + n + "DST2", static_cast<float>(r.dest2 + 1));
    setParameter(engine, "MM" + n + "AMTS", r.scaleAmount);
    setParameter(engine, "MM" + n + "SCAL", static_cast<float>(r.scale + 1));
}

constexpr int32_t kPitch1 = DestOscillatorFirst + kOscillatorPitchOffset;
constexpr int32_t kLfo1Speed = DestLfoSpeedFirst;

struct MatrixFixture : ::testing::Test {
    std::unique_ptr<SynthEngine> engine = makeEngine();
    TestSource source;
    void SetUp() override { useTestSourceOnly(*engine, source); }
    const ModBuffer& dest(int32_t id) { return *engine->voiceContext.destinationBuffer(id); }
};

}  // namespace

TEST_F(MatrixFixture, AmountTwelveOnAPitchDestinationMovesItTwelveSemitones) {
    setRow(*engine, 0, {SourceVelocity, 12.0f, kPitch1});
    noteOn(*engine, 60, 127);
    render(*engine, 64);
    // Velocity 127 reads as a source value of 1, so an amount of 12 writes exactly 12.
    EXPECT_FLOAT_EQ(dest(kPitch1)[0], 12.0f);
    EXPECT_FLOAT_EQ(dest(kPitch1)[1], 12.0f);
}

TEST_F(MatrixFixture, KeyTrackingIsWrittenAndRowsAddToIt) {
    setParameter(*engine, "O0On", 1.0f);
    engine->voiceContext.osc[0].On = 1.0f;
    engine->voiceContext.osc[0].Kt = 127.0f;
    setRow(*engine, 0, {SourceVelocity, 12.0f, kPitch1});
    noteOn(*engine, 60, 127);
    render(*engine, 32);
    // Key tracking at 127 writes note 60 into the pitch, and the row adds its 12 on top, giving
    // 72.
    EXPECT_NEAR(dest(kPitch1)[0], 72.0f, 1e-4f);
}

TEST_F(MatrixFixture, ScaleSourceAtZeroWithFullScaleAmountGivesNothing) {
    // MODW is at 0 until a controller moves it.
    setRow(*engine, 0, {SourceVelocity, 12.0f, kPitch1, 0.0f, -1, 127.0f, SourceModWheel});
    noteOn(*engine, 60, 127);
    render(*engine, 32);
    // With the scale amount at 127, a mod wheel at 0 scales the row's whole contribution down to
    // 0.
    EXPECT_FLOAT_EQ(dest(kPitch1)[0], 0.0f);
    // With the scale amount at 0 the scale source is computed but has no effect.
    setRow(*engine, 0, {SourceVelocity, 12.0f, kPitch1, 0.0f, -1, 0.0f, SourceModWheel});
    render(*engine, 32);
    EXPECT_FLOAT_EQ(dest(kPitch1)[0], 12.0f);
    // The scale source stays computed even though its amount now leaves the row untouched.
    EXPECT_TRUE(engine->voiceContext.sourceBuffer(SourceModWheel)->isComputed());
}

TEST_F(MatrixFixture, RowsWithoutSourceOrDestinationAreInactive) {
    setRow(*engine, 0, {SourceVelocity, 12.0f, -1, 0.0f, -1, 0.0f, SourceModWheel});
    setRow(*engine, 1, {-1, 12.0f, kPitch1});
    engine->voiceContext.refreshModRouting();
    // Row 0 has no destination and row 1 has no source, so neither row is active and row 0's scale
    // source is not marked used.
    EXPECT_EQ(engine->voiceContext.activeCount, 0);
    EXPECT_EQ(engine->voiceContext.sourceUsed[SourceModWheel], 0);
    EXPECT_EQ(engine->voiceContext.destUsed[kPitch1], 0);
    // SourceEg1 stays marked used even with no active row.
    EXPECT_EQ(engine->voiceContext.sourceUsed[SourceEg1], 1);
}

TEST_F(MatrixFixture, SpeedRowDeclaredAfterItsReaderRunsFirst) {
    setRow(*engine, 0, {SourceLfo1, 5.0f, kPitch1});
    setRow(*engine, 1, {SourceVelocity, 3.0f, kLfo1Speed});
    noteOn(*engine, 60, 127);
    render(*engine, 32);
    const VoiceContext& c = engine->voiceContext;
    // Row 1 writes LFO 1's speed, so it is moved ahead of row 0, which reads LFO 1.
    EXPECT_EQ(c.activeSrc[0], SourceVelocity);
    EXPECT_EQ(c.activeSrc[1], SourceLfo1);
    // The speed input holds the row's contribution in the chunk the LFO is computed in.
    EXPECT_FLOAT_EQ(dest(kLfo1Speed)[0], 3.0f);
}

TEST_F(MatrixFixture, RowsThatSpeedEachOtherKeepTheirOrder) {
    setRow(*engine, 0, {SourceLfo1, 1.0f, kLfo1Speed + 1});
    setRow(*engine, 1, {SourceLfo1 + 1, 1.0f, kLfo1Speed});
    engine->voiceContext.refreshModRouting();
    // Each row feeds the other row's LFO speed, so no order satisfies both, and the rows keep the
    // order they were declared in.
    EXPECT_EQ(engine->voiceContext.activeSrc[0], SourceLfo1);
    EXPECT_EQ(engine->voiceContext.activeSrc[1], SourceLfo1 + 1);
}

TEST_F(MatrixFixture, GlobalDestinationsTakeTheFirstVoiceOnly) {
    setRow(*engine, 0, {SourceVelocity, 2.0f, DestPhaserSpeed});
    noteOn(*engine, 60, 127);
    noteOn(*engine, 62, 64);
    noteOn(*engine, 64, 32);
    render(*engine, 32);
    // Three voices play at velocities 127, 64 and 32; the value 2 is the first voice's 1 × 2, not
    // a sum over all three.
    EXPECT_FLOAT_EQ(dest(DestPhaserSpeed)[0], 2.0f);
    render(*engine, 32);  // cleared per chunk, not accumulated
    EXPECT_FLOAT_EQ(dest(DestPhaserSpeed)[0], 2.0f);
}

TEST_F(MatrixFixture, TwoDestinationsOfOneRowAreBothWritten) {
    setRow(*engine, 0, {SourceVelocity, 2.0f, kPitch1, 3.0f, kPitch1});
    noteOn(*engine, 60, 127);
    render(*engine, 32);
    // Both destinations are the same pitch, so the amounts 2 and 3 add up to 5.
    EXPECT_FLOAT_EQ(dest(kPitch1)[0], 5.0f);
}

TEST_F(MatrixFixture, ChangingARowClearsEveryBuffer) {
    setRow(*engine, 0, {SourceVelocity, 12.0f, kPitch1});
    noteOn(*engine, 60, 127);
    render(*engine, 32);
    setParameter(*engine, "MM0AMT1", 4.0f);
    EXPECT_EQ(engine->voiceContext.routingDirty, 1);
    engine->voiceContext.refreshModRouting();
    // The refresh clears the old 12 to 0, and the next render then writes the new amount of 4.
    EXPECT_FLOAT_EQ(dest(kPitch1)[0], 0.0f);
    render(*engine, 32);
    EXPECT_FLOAT_EQ(dest(kPitch1)[0], 4.0f);
}
