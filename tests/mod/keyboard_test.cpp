#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/synth_engine.h"
#include "mod/keyboard.h"

namespace {

struct KeyboardFixture : ::testing::Test {
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    KeyboardParams params{};
    Voice* voice = nullptr;

    void SetUp() override {
        engine->setEngineSampleRate(44100.0f);
        initKeyboardParams(&params);
        params.On = 1.0f;
        params.R = 0.0f;
        voice = &engine->voices[0];
        voice->makeParts();  // as its first note would
        voice->context = &engine->voiceContext;
        engine->latestKeyIndex = 1;
    }
    // Glide from `from` to `to` (keys); returns the values until the target is reached (at most `limit`).
    std::vector<float> glide(int32_t from, int32_t to, int32_t limit) {
        engine->lastNote = static_cast<float>(from) / 127.0f;
        voice->keyboard.noteOn(static_cast<float>(to) / 127.0f, 0.5f, &params, voice, false);
        std::vector<float> out;
        ModBuffer buffer;
        while (static_cast<int32_t>(out.size()) < limit) {
            voice->keyboard.renderGlide(&buffer, kMaxChunkFrames);
            out.insert(out.end(), buffer.values, buffer.values + kModBufferLength);
        }
        return out;
    }
    static int32_t stepsToTarget(const std::vector<float>& v, float target) {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == target) return static_cast<int32_t>(i);
        return -1;
    }
};

}  // namespace

TEST_F(KeyboardFixture, GlideOffJumpsToTheKey) {
    params.On = 0.0f;
    const std::vector<float> v = glide(60, 72, 16);
    EXPECT_EQ(v[0], 72.0f / 127.0f);
}

TEST_F(KeyboardFixture, ConstantTimeGlideTakesFourVSteps) {
    params.M = 1.0f;
    params.G = 0.1f;
    const std::vector<float> v = glide(60, 72, 700);
    // v = 0.1 x 44100 / 32 = 137.8125: 551 whole steps, then the snap.
    EXPECT_EQ(stepsToTarget(v, 72.0f / 127.0f), 551);
    EXPECT_NEAR(v[0] - 60.0f / 127.0f, (12.0f / 127.0f) / 551.25f, 1e-7f);
}

TEST_F(KeyboardFixture, ConstantSpeedGlideMovesSevenSemitonesPerFourV) {
    params.M = 2.0f;
    params.G = 0.1f;
    const std::vector<float> v = glide(60, 48, 1200);
    EXPECT_LT(voice->keyboard.rate, 0.0f);
    const int32_t steps = stepsToTarget(v, 48.0f / 127.0f);
    EXPECT_NEAR(steps, 12.0 / 7.0 * 4.0 * 137.8125, 2.0);
}

TEST_F(KeyboardFixture, ExponentialGlideHalvesTheDistanceEveryVSteps) {
    params.M = 0.0f;
    params.G = 0.1f;
    const std::vector<float> v = glide(60, 72, 160);
    const float start = 60.0f / 127.0f;
    const float target = 72.0f / 127.0f;
    // After about 138 steps half of the way is covered.
    EXPECT_NEAR((v[137] - start) / (target - start), 0.5f, 0.01f);
}

// The mode changes while a glide is under way: the rate its start worked out for the old mode must not
// carry the glide away from its key (a downward linear rate used as an exponential pull would push the
// pitch away by a fifth of the distance per step).
TEST_F(KeyboardFixture, AModeChangeDuringAGlideNeverCarriesThePitchAwayFromTheKey) {
    struct Case {
        float startMode, laterMode;
        int32_t from, to;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 72, 48}, {1.0f, 0.0f, 48, 72}, {2.0f, 0.0f, 72, 48}, {2.0f, 1.0f, 72, 48},
        {2.0f, 1.0f, 48, 72}, {1.0f, 2.0f, 72, 48}, {0.0f, 1.0f, 48, 72}, {0.0f, 2.0f, 72, 48},
    };
    for (const Case& c : cases) {
        params.M = c.startMode;
        params.G = 0.3f;
        glide(c.from, c.to, 16);
        params.M = c.laterMode;
        const float from = static_cast<float>(c.from) / 127.0f;
        const float to = static_cast<float>(c.to) / 127.0f;
        ModBuffer buffer;
        float distance = std::fabs(to - voice->keyboard.current);
        for (int32_t chunk = 0; chunk < 2000; ++chunk) {
            voice->keyboard.renderGlide(&buffer, kMaxChunkFrames);
            for (float v : buffer.values) {
                // Between the keys, and never further from the target than the step before.
                ASSERT_GE(v, std::min(from, to)) << c.startMode << " then " << c.laterMode << ", " << c.from;
                ASSERT_LE(v, std::max(from, to)) << c.startMode << " then " << c.laterMode << ", " << c.from;
                ASSERT_LE(std::fabs(to - v), distance) << c.startMode << " then " << c.laterMode << ", " << c.from;
                distance = std::fabs(to - v);
            }
        }
        // A linear mode arrives: its steps are the rate's size, whatever mode made the rate.
        if (c.laterMode != 0.0f) {
            EXPECT_EQ(buffer.values[kModBufferLength - 1], to) << c.startMode << ", " << c.from;
        }
    }
}

TEST_F(KeyboardFixture, ResetSkipsTheGlideOnlyWithoutOtherKeys) {
    params.R = 1.0f;
    params.G = 0.1f;
    engine->latestKeyIndex = 0;
    EXPECT_EQ(glide(60, 72, 16)[0], 72.0f / 127.0f);
    engine->latestKeyIndex = 1;
    EXPECT_LT(glide(60, 72, 16)[0], 72.0f / 127.0f);
}

TEST_F(KeyboardFixture, GlidesShorterThanOneStepCountAsOne) {
    params.M = 1.0f;
    params.G = 1e-6f;
    const std::vector<float> v = glide(60, 72, 16);
    EXPECT_FLOAT_EQ(voice->keyboard.rate, (12.0f / 127.0f) / 4.0f);
    EXPECT_EQ(stepsToTarget(v, 72.0f / 127.0f), 4);
}

TEST_F(KeyboardFixture, ConstantSourcesRepeatTheirValue) {
    ModBuffer buffer;
    renderConstantSource(0.25f, &buffer, 33);
    EXPECT_EQ(buffer[0], 0.25f);
    EXPECT_EQ(buffer[1], 0.25f);
}
