// The effect chain as the engine runs it: identity when nothing sounds, the order chosen by FxOrder, the
// send buses between the slots, re-initialisation served on the audio thread and flushed tails.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/denormal_guard.h"
#include "engine/synth_engine.h"
#include "fx_test_support.h"

using namespace fxtest;

namespace {

class EffectChainTest : public ::testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();

    void fillMix(uint32_t seed) {
        Stereo n = noise(kChunk, 0.7f, seed);
        std::memcpy(engine->mix, n.data.data(), sizeof(engine->mix));
    }

    // Makes effect `id` turn everything that reaches it into exact zeros (for one chunk).
    void makeMuter(int32_t id) {
        SynthEngine& e = *engine;
        switch (id) {
            case EffectChorus:  // fully wet, and the delay reaches further back than the empty ring's first chunk
                e.chorusParams.on = 1.0f;
                e.chorusParams.mix = 1.0f;
                e.chorusParams.delayMs = e.chorusParams.delay2Ms = 20.0f;
                e.chorus().init(&e, &e.chorusParams);
                break;
            case EffectDistortion:
                e.distortionParams.on = 1.0f;
                e.distortionParams.gain = 0.0f;
                break;
            case EffectReverb:
                e.reverbParams.on = 1.0f;
                e.reverbParams.dry = 0.0f;
                e.reverbParams.wet = 0.0f;
                break;
            case EffectLimiter:
                e.limiterParams.on = 1.0f;
                e.limiterParams.gain = 0.0f;
                break;
            default:
                FAIL() << "no muter for effect " << id;
        }
    }

    void switchMutersOff() {
        SynthEngine& e = *engine;
        e.chorusParams.on = e.distortionParams.on = e.reverbParams.on = e.limiterParams.on = 0.0f;
    }
};

TEST_F(EffectChainTest, AllOffIsABitExactIdentity) {
    fillMix(1);
    float before[2 * kMaxChunkFrames];
    std::memcpy(before, engine->mix, sizeof(before));
    // A bus that was not written in this chunk is not added, whatever it holds.
    for (FxBus& bus : engine->voiceContext.bus)
        for (float& v : bus.samples) v = 1.0f;
    engine->runEffectChain(kChunk);
    EXPECT_EQ(std::memcmp(before, engine->mix, sizeof(before)), 0);
}

TEST_F(EffectChainTest, EveryEffectOnAtZeroMixIsABitExactIdentity) {
    SynthEngine& e = *engine;
    e.chorusParams.on = e.phaserParams.on = e.distortionParams.on = e.delayParams.on = 1.0f;
    e.reverbParams.on = e.limiterParams.on = 1.0f;
    e.chorusParams.mix = e.phaserParams.mix = e.distortionParams.mix = e.limiterParams.mix = 0.0f;
    e.reverbParams.wet = 0.0f;
    e.delayParams.keyDucking = 0.0f;
    e.delayParams.mix = e.delayParams.mixKeyUp = 0.0f;
    e.delay().init(&e, &e.delayParams);
    for (int32_t chunk = 0; chunk < 8; ++chunk) {
        fillMix(10 + chunk);
        float before[2 * kMaxChunkFrames];
        std::memcpy(before, e.mix, sizeof(before));
        e.runEffectChain(kChunk);
        ASSERT_EQ(std::memcmp(before, e.mix, sizeof(before)), 0) << chunk;
    }
}

TEST_F(EffectChainTest, FxOrderPlacesTheEffectsAndTheBusesBetweenThem) {
    struct Case {
        float fxOrder;
        uint8_t order[kEffectCount];
    };
    const Case cases[] = {
        {0.0f, {0, 1, 2, 3, 4, 5, 6}},
        {720.0f, {1, 0, 2, 3, 4, 5, 6}},
        {5039.0f, {6, 5, 4, 3, 2, 1, 0}},
    };
    const int32_t muters[] = {EffectChorus, EffectDistortion, EffectReverb, EffectLimiter};
    for (const Case& c : cases) {
        // A new engine for each order: a change of order while the chain sounds fades from the old to
        // the new for a moment (see EffectOrderTransition).
        engine = std::make_unique<SynthEngine>();
        SynthEngine& e = *engine;
        e.FxOrder = c.fxOrder;
        for (int32_t id : muters) {
            makeMuter(id);
            // Bus j carries 2^j; what survives tells where the muting slot stands.
            std::memset(e.mix, 0, sizeof(e.mix));
            for (int32_t j = 0; j < kSendBusCount; ++j) {
                for (float& v : e.voiceContext.bus[j].samples) v = static_cast<float>(1 << j);
                e.voiceContext.busTouched[j] = 1;
            }
            e.runEffectChain(kChunk);
            int32_t slot = 0;
            while (c.order[slot] != id) ++slot;
            // Buses 0..slot enter before the muting effect; the later ones, and bus H after the chain, pass.
            const float expected = static_cast<float>((1 << kSendBusCount) - (1 << (slot + 1)));
            EXPECT_EQ(e.mix[0], expected) << "FxOrder " << c.fxOrder << " effect " << id;
            EXPECT_EQ(e.mix[2 * kChunk - 1], expected) << "FxOrder " << c.fxOrder << " effect " << id;
            switchMutersOff();
        }
        EXPECT_EQ(std::memcmp(engine->fxOrder, c.order, kEffectCount), 0) << c.fxOrder;
    }
}

TEST_F(EffectChainTest, ReinitialisationFromAnotherThreadWaitsForTheAudioThread) {
    SynthEngine& e = *engine;
    e.delayParams.on = 1.0f;
    fillMix(3);
    e.runEffectChain(kChunk);
    const auto ringHolds = [&e] {
        for (float v : e.delay().ringLeft)
            if (v != 0.0f) return true;
        return false;
    };
    ASSERT_TRUE(ringHolds());
    std::thread editor([&e] { e.allVoicesOff(true); });
    editor.join();
    EXPECT_TRUE(ringHolds()) << "the calling thread must not touch the effects";
    float left[64], right[64];
    e.renderBlock(left, right, 64, false);
    EXPECT_FALSE(ringHolds());
    EXPECT_EQ(e.delay().writeIndex, 0);
}

// Delay feedback 0.99 and an undamped reverb fed with the smallest normal floats: under the engine's
// flush-to-zero mode their tails go to exact zeros instead of lingering as subnormals.
TEST_F(EffectChainTest, TailsUnderTheEngineFlushModeHoldNoSubnormals) {
    SynthEngine& e = *engine;
    e.delayParams.on = 1.0f;
    e.delayParams.feedback = 0.99f;
    e.delayParams.mode = DelayS;
    e.delayParams.timeOrTempo = 0.0f;
    e.delayParams.timeLeft = e.delayParams.timeRight = 0.002f;
    e.reverbParams.on = 1.0f;
    e.reverbParams.damp = 0.0f;
    e.reverbParams.preDelay = 0.0f;
    const auto countSubnormals = [&e] {
        int32_t count = 0;
        const auto check = [&count](float v) {
            if (v != 0.0f && std::fabs(v) < FLT_MIN) ++count;
        };
        for (float v : e.delay().ringLeft) check(v);
        for (float v : e.delay().ringRight) check(v);
        for (const auto& line : e.reverb().lines)
            for (float v : line) check(v);
        for (float v : e.mix) check(v);
        return count;
    };
    const auto run = [&e](bool guarded) {
        for (int32_t chunk = 0; chunk < 200; ++chunk) {
            for (int32_t i = 0; i < 2 * kChunk; ++i) e.mix[i] = chunk < 4 ? 4.0f * FLT_MIN : 0.0f;
            if (guarded) {
                DenormalGuard flush;
                e.runEffectChain(kChunk);
            } else {
                e.runEffectChain(kChunk);
            }
        }
    };
    run(true);
    EXPECT_EQ(countSubnormals(), 0);
    // The same run without the flush mode does leave subnormals: the check above is not vacuous.
    e.delay().init(&e, &e.delayParams);
    e.reverb().init(&e, &e.reverbParams);
    run(false);
    EXPECT_GT(countSubnormals(), 0);
}

}  // namespace
