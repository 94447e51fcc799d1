// How the effect chain takes a changed order: a transition in which the input passes from the old chain to
// the new one while what moved rings out in the old one, so that a move among linear effects changes the
// sound by no more than rounding; when an order arrives during it, what a reset does to it, a send bus
// whose path changes, a reverb asked to clear itself meanwhile, and switches that would make stored
// signal pass an effect twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/denormal_guard.h"
#include "engine/synth_engine.h"
#include "fx_test_support.h"
#include "params/permutation.h"

using namespace fxtest;

namespace {

constexpr int32_t kFrames = 256;  // per chunk
// The input passes from the old chain to the new one over 20 ms at 44100 Hz, and the old chain fades out
// over as long when a change is waiting.
constexpr int32_t kTransitionFrames = 882;
constexpr int32_t kChunksPerFade = (kTransitionFrames + kFrames - 1) / kFrames;

float orderIndex(std::initializer_list<uint8_t> order) {
    return static_cast<float>(encodePermutation(order.begin(), kEffectCount));
}
const float kIdentity = 0.0f;
const float kEqualizerFirst = orderIndex({EffectEqualizer, EffectChorus, EffectPhaser, EffectDistortion, EffectDelay,
                                          EffectReverb, EffectLimiter});
const float kChorusSecond = orderIndex({EffectPhaser, EffectChorus, EffectDistortion, EffectDelay, EffectReverb,
                                        EffectLimiter, EffectEqualizer});

class EffectOrderTransition : public ::testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    uint32_t seed = 1;

    // One chunk of noise (or of `level` held, when given) through the chain; the mix afterwards.
    Stereo chunk(float level = -1.0f) {
        SynthEngine& e = *engine;
        if (level < 0.0f) {
            const Stereo n = noise(kFrames, 0.4f, seed++);
            std::memcpy(e.mix, n.data.data(), n.data.size() * sizeof(float));
        } else {
            for (int32_t i = 0; i < 2 * kFrames; ++i) e.mix[i] = level;
        }
        DenormalGuard flush;
        e.runEffectChain(kFrames);
        Stereo out(kFrames);
        std::memcpy(out.data.data(), e.mix, out.data.size() * sizeof(float));
        return out;
    }
    void boostHighs() {
        SynthEngine& e = *engine;
        e.equalizerParams.highShelfOn = 1.0f;
        e.equalizerParams.highShelfAmp = 12.0f;
    }
    // The reverb (and `alsoOn`, when given) and the boosting equalizer play noise; then the equalizer moves
    // to the front, which begins a transition.
    void moveTheEqualizerAheadOfTheReverb(float* alsoOn = nullptr) {
        SynthEngine& e = *engine;
        e.reverbParams.on = 1.0f;
        if (alsoOn != nullptr) *alsoOn = 1.0f;
        boostHighs();
        for (int32_t k = 0; k < 8; ++k) chunk();
        e.FxOrder = kEqualizerFirst;
        chunk();
    }
};

// The reverb and the equalizer swap places while noise plays: the chunks after the change run the
// transition, and an order that arrives meanwhile (two, the later one winning) is taken once it is over:
// once the input has passed to the new chain and the old chain has faded out.
TEST_F(EffectOrderTransition, AnOrderArrivingDuringATransitionWaitsForItsEndAndTheLatestWins) {
    SynthEngine& e = *engine;
    moveTheEqualizerAheadOfTheReverb();
    EXPECT_GT(e.fxFadeFrames, 0);
    const uint8_t first[kEffectCount] = {EffectEqualizer, EffectChorus, EffectPhaser, EffectDistortion,
                                         EffectDelay,     EffectReverb, EffectLimiter};
    EXPECT_EQ(std::memcmp(e.fxOrder, first, kEffectCount), 0);
    e.FxOrder = kChorusSecond;
    chunk();
    e.FxOrder = kIdentity;  // the latest
    int32_t chunks = 2;
    while (e.fxFadeFrames != 0) {
        EXPECT_EQ(std::memcmp(e.fxOrder, first, kEffectCount), 0) << "chunk " << chunks;
        chunk();
        ++chunks;
    }
    EXPECT_EQ(chunks, 2 * kChunksPerFade);
    chunk();
    const uint8_t identity[kEffectCount] = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(e.fxOrder, identity, kEffectCount), 0);
    EXPECT_GT(e.fxFadeFrames, 0) << "the equalizer moved back: a second transition";
}

// Before the chain has run (a program's order before its first note) and when only effects that are off
// are passed, a new order is taken at once: the output is the new order's from the first sample.
TEST_F(EffectOrderTransition, NothingToCarryOverTakesTheNewOrderAtOnce) {
    SynthEngine& e = *engine;
    e.reverbParams.on = 1.0f;
    boostHighs();
    e.FxOrder = kEqualizerFirst;
    chunk();
    EXPECT_EQ(e.fxFadeFrames, 0);
    // The phaser (off) passes the chorus (off): no effect that is on moved.
    e.FxOrder = orderIndex({EffectEqualizer, EffectPhaser, EffectChorus, EffectDistortion, EffectDelay, EffectReverb,
                            EffectLimiter});
    chunk();
    EXPECT_EQ(e.fxFadeFrames, 0);
    EXPECT_EQ(e.fxOrder[1], EffectPhaser);
}

// A reset of the effects (all voices off with effects) during a transition ends it: the chain runs once,
// in the new order, from cleared effects, as a new engine does.
TEST_F(EffectOrderTransition, AResetEndsATransition) {
    SynthEngine& e = *engine;
    moveTheEqualizerAheadOfTheReverb(&e.delayParams.on);
    ASSERT_GT(e.fxFadeFrames, 0);
    e.allVoicesOff(true);
    float left[16], right[16];
    e.renderBlock(left, right, 16, false);  // serves the request (and finds nothing sounding)
    EXPECT_EQ(e.fxFadeFrames, 0);

    std::unique_ptr<SynthEngine> fresh = std::make_unique<SynthEngine>();
    fresh->reverbParams.on = fresh->delayParams.on = 1.0f;
    fresh->equalizerParams.highShelfOn = 1.0f;
    fresh->equalizerParams.highShelfAmp = 12.0f;
    fresh->FxOrder = kEqualizerFirst;
    for (int32_t k = 0; k < 8; ++k) {
        const Stereo n = noise(kFrames, 0.4f, 100 + k);
        for (SynthEngine* x : {&e, fresh.get()}) {
            std::memcpy(x->mix, n.data.data(), n.data.size() * sizeof(float));
            DenormalGuard flush;
            x->runEffectChain(kFrames);
        }
        ASSERT_EQ(std::memcmp(e.mix, fresh->mix, sizeof(float) * 2 * kFrames), 0) << "chunk " << k;
        EXPECT_EQ(e.fxFadeFrames, 0);
    }
}

// The distortion at gain 0 mutes what reaches it. Send bus C (added before slot 2) carries a constant;
// the distortion moves from slot 0 to slot 4, past effects that are off only, so that the bus now meets
// it. No effect moved, but the bus's path changed: the bus passes to its new path over the transition (a
// raised cosine) instead of vanishing in one sample. With the bus silent, the same move is taken at once.
TEST_F(EffectOrderTransition, ABusWhosePathChangesFadesToItsNewPath) {
    SynthEngine& e = *engine;
    e.distortionParams.on = 1.0f;
    e.distortionParams.gain = 0.0f;
    e.FxOrder = orderIndex({EffectDistortion, EffectChorus, EffectPhaser, EffectDelay, EffectReverb, EffectLimiter,
                            EffectEqualizer});
    const auto sendBusC = [&e] {
        for (float& v : e.voiceContext.bus[2].samples) v = 1.0f;
        e.voiceContext.busTouched[2] = 1;
    };
    sendBusC();
    EXPECT_EQ(chunk(0.0f).left(0), 1.0f);
    const float later = orderIndex({EffectChorus, EffectPhaser, EffectDelay, EffectReverb, EffectDistortion,
                                    EffectLimiter, EffectEqualizer});
    e.FxOrder = later;
    Stereo out(0);
    for (int32_t k = 0; k < 4; ++k) {
        sendBusC();
        const Stereo c = chunk(0.0f);
        out.data.insert(out.data.end(), c.data.begin(), c.data.end());
    }
    EXPECT_NEAR(out.left(0), 1.0f, 1e-5f);
    EXPECT_LT(out.left(0), 1.0f);
    EXPECT_NEAR(out.right(kTransitionFrames / 2 - 1), 0.5f, 1e-6f);
    EXPECT_GT(out.left(kTransitionFrames - 2), 0.0f);
    EXPECT_LT(out.left(kTransitionFrames - 2), 1e-5f);
    for (int32_t i = kTransitionFrames - 1; i < out.frames(); ++i) ASSERT_EQ(out.left(i), 0.0f) << i;

    // Back, with the bus silent this time: at once.
    while (e.fxFadeFrames != 0) chunk(0.0f);
    e.voiceContext.busTouched[2] = 0;
    e.FxOrder = orderIndex({EffectDistortion, EffectChorus, EffectPhaser, EffectDelay, EffectReverb, EffectLimiter,
                            EffectEqualizer});
    chunk(0.0f);
    EXPECT_EQ(e.fxFadeFrames, 0);
}

// The reverb moves behind the limiter after the noise has stopped: its new unit starts empty, its old one
// rings out its tail. During the transition the reverb's switch is written, which asks it to clear
// itself: the tail that rings out is cleared too, and the output is exact silence from the next chunk on,
// where without the request the old unit rings on.
TEST_F(EffectOrderTransition, AReverbAskedToClearItselfDuringATransitionClearsWhatRingsOutToo) {
    const auto play = [](SynthEngine& e, bool clear) {
        e.reverbParams.on = e.limiterParams.on = 1.0f;
        e.reverbParams.preDelay = 0.0f;
        const auto run = [&e](bool sound, uint32_t seed) {
            const Stereo n = noise(kFrames, sound ? 0.4f : 0.0f, seed);
            std::memcpy(e.mix, n.data.data(), n.data.size() * sizeof(float));
            DenormalGuard flush;
            e.runEffectChain(kFrames);
            return std::max(std::fabs(*std::max_element(e.mix, e.mix + 2 * kFrames)),
                            std::fabs(*std::min_element(e.mix, e.mix + 2 * kFrames)));
        };
        for (uint32_t k = 0; k < 16; ++k) run(true, k);
        for (uint32_t k = 0; k < 4; ++k) run(false, k);
        e.FxOrder = orderIndex({EffectChorus, EffectPhaser, EffectDistortion, EffectDelay, EffectLimiter,
                                EffectReverb, EffectEqualizer});
        run(false, 0);
        EXPECT_GT(e.fxFadeFrames, 0);
        EXPECT_EQ(e.fxFadeFresh, (1u << EffectReverb) | (1u << EffectLimiter));
        if (clear) e.reverbParams.changed = 1;  // as a write of RevOn does
        const float next = run(false, 0);
        EXPECT_EQ(e.reverbParams.changed, 0);
        return next;
    };
    std::unique_ptr<SynthEngine> other = std::make_unique<SynthEngine>();
    EXPECT_EQ(play(*engine, true), 0.0f);
    EXPECT_GT(play(*other, false), 1e-5f);
}

// Switches alone can make stored signal pass an effect twice: the equalizer on ahead of the reverb fills
// it; off, it moves behind the reverb (which moves no effect that is on); on again, the reverb's signal
// would pass its boost a second time. The reverb starts afresh instead, through a transition.
TEST_F(EffectOrderTransition, AnEffectSwitchedOnBehindSignalThatPassedItRestartsWhatHoldsThatSignal) {
    SynthEngine& e = *engine;
    e.reverbParams.on = 1.0f;
    boostHighs();
    e.FxOrder = kEqualizerFirst;
    for (int32_t k = 0; k < 16; ++k) chunk();
    EXPECT_EQ(e.fxPassed[EffectReverb], 1u << EffectEqualizer);
    e.equalizerParams.highShelfOn = 0.0f;
    chunk();
    e.FxOrder = kIdentity;  // the equalizer, off, behind the reverb
    chunk();
    EXPECT_EQ(e.fxFadeFrames, 0);
    e.equalizerParams.highShelfOn = 1.0f;
    chunk();
    EXPECT_GT(e.fxFadeFrames, 0);
    EXPECT_EQ(e.fxFadeFresh, (1u << EffectReverb) | (1u << EffectEqualizer)) << "the equalizer was just switched on";
    while (e.fxFadeFrames != 0) chunk();
    EXPECT_EQ(e.fxPassed[EffectReverb], 0u);
    // Held so, nothing more happens.
    for (int32_t k = 0; k < 16; ++k) {
        chunk();
        ASSERT_EQ(e.fxFadeFrames, 0);
    }
}

// The delay and the equalizer are linear and time-invariant, so their order does not change the sound.
// Swapped now and then while noise plays (each transition left to ring out), with the equalizer's shelf
// at +48 dB, the output follows the order held still to within rounding: what the moved effects hold
// rings out in the old chain while the input passes to the new one, and the two add up to the one chain.
TEST_F(EffectOrderTransition, AMoveAmongLinearEffectsChangesTheSoundByNoMoreThanRounding) {
    std::unique_ptr<SynthEngine> held = std::make_unique<SynthEngine>();
    for (SynthEngine* e : {engine.get(), held.get()}) {
        e->delayParams.on = 1.0f;
        e->delayParams.feedback = 0.3f;
        e->equalizerParams.highShelfOn = 1.0f;
        e->equalizerParams.highShelfAmp = 12.0f;
    }
    const float delayFirst = kIdentity;
    double worst = 0.0, loudest = 0.0;
    int32_t transitions = 0;
    constexpr int32_t kChunksApart = 800;  // 4.6 s
    for (int32_t k = 0; k < 3 * kChunksApart; ++k) {
        if (k % kChunksApart == 80) engine->FxOrder = (k / kChunksApart) % 2 == 0 ? kEqualizerFirst : delayFirst;
        const Stereo n = noise(kFrames, 0.4f, 200 + static_cast<uint32_t>(k));
        for (SynthEngine* e : {engine.get(), held.get()}) {
            std::memcpy(e->mix, n.data.data(), n.data.size() * sizeof(float));
            DenormalGuard flush;
            e->runEffectChain(kFrames);
        }
        if (engine->fxFadeFrames != 0 && engine->fxFadeDone == kFrames) ++transitions;
        for (int32_t i = 0; i < 2 * kFrames; ++i) {
            worst = std::max(worst, static_cast<double>(std::fabs(engine->mix[i] - held->mix[i])));
            loudest = std::max(loudest, static_cast<double>(std::fabs(held->mix[i])));
        }
    }
    EXPECT_EQ(transitions, 3);
    EXPECT_GT(loudest, 1.0);
    EXPECT_LT(worst, 1e-5 * loudest);
}

}  // namespace
