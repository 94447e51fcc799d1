#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "osc_test_support.h"
#include "params/parameter_registry.h"

namespace {

using osctest::VoiceRig;

TEST(OscillatorKeyGate, SoundsOnlyAboveLoAndUpToHi) {
    struct Case {
        float lo;
        float hi;
        int32_t note;
        bool sounds;
    };
    const Case cases[] = {
        {0, 127, 0, false}, {0, 127, 1, true},   {0, 127, 127, true}, {60, 60, 60, false},
        {59, 60, 60, true}, {59, 60, 59, false}, {59, 60, 61, false},
    };
    for (const Case& c : cases) {
        VoiceRig rig;
        rig.slot.Lo = c.lo;
        rig.slot.Hi = c.hi;
        rig.start(c.note);
        const osctest::Stereo out = rig.render(1024);
        EXPECT_EQ(osctest::rms(out.left) > 1e-4, c.sounds) << c.lo << ".." << c.hi << " note " << c.note;
    }
}

TEST(OscillatorKeyGate, OffSlotAndUnknownTypeRenderNothing) {
    VoiceRig off;
    off.slot.On = 0.0f;
    off.start(60);
    EXPECT_EQ(osctest::rms(off.render(512).left), 0.0);
    VoiceRig rompler;
    rompler.slot.Type = 4.0f;
    rompler.start(60);
    EXPECT_EQ(osctest::rms(rompler.render(512).left), 0.0);
}

TEST(OscillatorStart, AmpKeyTrackGainAndPosition) {
    struct Case {
        int32_t note;
        float gain;
        float position;
    };
    const Case cases[] = {{20, 1.0f, 0.0f}, {32, 1.0f, 0.0f}, {60, 1.5f, 0.5f}, {88, 2.0f, 1.0f}, {120, 2.0f, 1.0f}};
    for (const Case& c : cases) {
        VoiceRig rig;
        rig.slot.AmpKTL = 32.0f;
        rig.slot.AmpKTH = 88.0f;
        rig.slot.AmpKT = 1.0f;
        rig.start(c.note);
        EXPECT_FLOAT_EQ(rig.voice.ampGain, c.gain) << c.note;
        EXPECT_FLOAT_EQ(rig.voice.ampKeyTrackPosition(), c.position) << c.note;
    }
}

TEST(OscillatorStart, SuperVoiceDetuneAndSides) {
    struct Case {
        int32_t count;
        std::vector<float> detune;
        std::vector<float> side;
    };
    const Case cases[] = {
        {1, {0}, {0}},
        {2, {-1, 1}, {-1, 1}},
        {3, {-1, 0, 1}, {-1, 0, 1}},
        {4, {-1, 1.0f / 3, -1.0f / 3, 1}, {-1, -1, 1, 1}},
        {8, {-1, 5.0f / 7, -3.0f / 7, 1.0f / 7, -1.0f / 7, 3.0f / 7, -5.0f / 7, 1}, {-1, -1, -1, -1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        VoiceRig rig;
        rig.slot.S_C = static_cast<float>(c.count);
        rig.start(60);
        ASSERT_EQ(rig.voice.superCount, c.count);
        for (int32_t i = 0; i < c.count; ++i) {
            EXPECT_NEAR(rig.voice.detune[i], c.detune[i], 0.03f * std::fabs(c.detune[i]) + 1e-6f)
                << c.count << " voices, voice " << i;
            EXPECT_NEAR(rig.voice.side[i], c.side[i], 0.02f * std::fabs(c.side[i]) + 1e-6f)
                << c.count << " voices, voice " << i;
        }
        for (int32_t i = c.count; i < kMaxSuperVoices; ++i) EXPECT_EQ(rig.voice.detune[i], 0.0f);
    }
}

TEST(OscillatorStart, LegatoKeepsPhasesAndState) {
    VoiceRig rig;
    rig.slot.S_C = 4.0f;
    rig.start(60);
    rig.render(700);
    const std::vector<uint32_t> phases(rig.voice.phase, rig.voice.phase + 4);
    const int32_t state = rig.voice.renderState;
    rig.voice.start(&rig.slot, false, 64, 1.0f, rig.rng);
    EXPECT_EQ(rig.voice.note, 64);
    EXPECT_EQ(std::vector<uint32_t>(rig.voice.phase, rig.voice.phase + 4), phases);
    EXPECT_EQ(rig.voice.renderState, state);
}

TEST(OscillatorStart, SuperPhaseSpreadsStartPhases) {
    VoiceRig rig;
    rig.slot.S_C = 4.0f;
    rig.slot.S_P = 1.0f;
    rig.slot.S_F = 0.0f;
    rig.slot.Phase = 0.25f;
    rig.start(60);
    EXPECT_EQ(rig.voice.phase[0], 0x40000000u);
    EXPECT_EQ(rig.voice.phase[1], 0x80000000u);
    EXPECT_EQ(rig.voice.phase[2], 0xC0000000u);
    EXPECT_EQ(rig.voice.phase[3], 0x00000000u);
}

TEST(OscillatorRender, TypeChangeRestartsTheNewTypeWithoutRetrigger) {
    VoiceRig rig;
    rig.start(60);
    rig.render(512);
    EXPECT_EQ(rig.voice.currentType, OscWave);
    rig.slot.Type = 3.0f;
    const osctest::Stereo out = rig.render(512);
    EXPECT_EQ(rig.voice.currentType, OscString);
    EXPECT_EQ(rig.voice.renderState, 1);
    EXPECT_GT(osctest::rms(out.left), 1e-3);
}

}  // namespace

namespace {

// The wave displays ask for rebuilds on the editor thread while the audio thread renders: the display
// leaves the frames to the sounding voices (which rebuild them themselves) and the output stays finite;
// once the voices are silent the display rebuilds by itself.
TEST(OscillatorThreads, EditorRebuildsWhileAudioRenders) {
    VoiceRig rig;
    rig.slot.S_C = 4.0f;
    rig.start(60);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> attempts{0};
    // The editor writes the shape through its record, as a control does (value and change flag).
    ParameterRegistry registry;
    ParameterRecord& bendRecord =
        registry.add(12, 12, "B|Bend", "", &rig.slot.ShpTb1, Linear, 0.5f, 0.5f, &rig.slot.shapeChanged);
    std::thread editor([&] {
        float bend = 0.0f;
        while (!stop.load()) {
            bend = bend < 1.0f ? bend + 0.05f : 0.0f;
            bendRecord.setPlain(bend);
            rig.slot.rebuildWaveFrames();
            attempts.fetch_add(1);
        }
    });
    bool finite = true;
    constexpr int32_t kMaxBlocks = 200000;
    for (int32_t block = 0; block < kMaxBlocks && (block < 300 || attempts.load() < 20); ++block) {
        rig.setInput(OscModMorph, static_cast<float>(block % 127));
        for (float v : rig.render(256, 256).left) finite = finite && std::isfinite(v);
    }
    stop.store(true);
    editor.join();
    EXPECT_TRUE(finite);

    // No voice renders now: the first call notices the last renders, the next one rebuilds.
    rig.slot.ShpTb1 = 0.3f;
    rig.slot.shapeChanged = 1;
    rig.slot.rebuildWaveFrames();
    EXPECT_TRUE(rig.slot.rebuildWaveFrames());
    EXPECT_EQ(rig.slot.shapeChanged, 0);
}

// A program load builds the tables the first notes play (the frame at the morph position, every band
// limit) before any voice asks, and the note then sounds exactly as without them; once voices have played
// the slot, the next preparation leaves the frames to them.
TEST(OscillatorTables, PreparedForTheFirstNoteWithoutChangingIt) {
    VoiceRig prepared, plain;
    for (VoiceRig* rig : {&prepared, &plain}) {
        rig->slot.ShpMrp = 0.5f;
        rig->slot.ShpTb = 0.3f;
        rig->slot.S_C = 5.0f;
    }
    prepared.slot.prepareTables();
    const int32_t frame = static_cast<int32_t>(0.5f * (kWaveFrames - 1));
    for (int32_t level : {0, 1, 37, kBandLimitLevels - 1})
        EXPECT_TRUE(prepared.slot.frame(frame).isBuilt(level)) << level;
    EXPECT_EQ(prepared.slot.shapeChanged, 0);

    prepared.start(60);
    plain.start(60);
    const osctest::Stereo a = prepared.render(2048, 64);
    const osctest::Stereo b = plain.render(2048, 64);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_GT(osctest::rms(a.left), 1e-3);

    prepared.slot.ShpTb = 0.6f;
    prepared.slot.shapeChanged = 1;
    prepared.slot.prepareTables();  // voices have played since the last call: nothing is touched
    EXPECT_EQ(prepared.slot.shapeChanged, 1);
    prepared.slot.prepareTables();  // no renders since: prepares again
    EXPECT_EQ(prepared.slot.shapeChanged, 0);
    EXPECT_TRUE(prepared.slot.frame(frame).isBuilt(kBandLimitLevels - 1));
}

// A frame with the spectrum of the frame prepared last takes that frame's copies (a new instance loading
// the same program): they are the copies making them gives, bit for bit, in memory of its own.
TEST(OscillatorTables, AFrameLikeThePreparedOneTakesItsCopiesExactly) {
    VoiceRig first, taking, other, making;
    for (VoiceRig* rig : {&first, &taking, &other, &making}) {
        rig->slot.ShpMrp = 0.25f;
        rig->slot.ShpTb = 0.4f;
    }
    other.slot.ShpTb = 0.45f;
    first.slot.prepareTables();
    taking.slot.prepareTables();  // takes the copies of first
    other.slot.prepareTables();   // another spectrum: makes its own, and is remembered instead
    making.slot.prepareTables();  // first's spectrum again, but other's is remembered: makes them
    const int32_t frame = static_cast<int32_t>(0.25f * (kWaveFrames - 1));
    const size_t bytes = sizeof(float) * kAllCopiesFloats;
    const float* taken = taking.slot.frame(frame).allCopies();
    const float* made = making.slot.frame(frame).allCopies();
    const float* others = other.slot.frame(frame).allCopies();
    ASSERT_NE(taken, nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(others, nullptr);
    EXPECT_NE(taken, first.slot.frame(frame).allCopies());
    EXPECT_EQ(std::memcmp(taken, made, bytes), 0);
    EXPECT_NE(std::memcmp(taken, others, bytes), 0);
}

}  // namespace
