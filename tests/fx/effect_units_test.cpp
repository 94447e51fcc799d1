// Properties every master effect unit shares: off is a frozen identity, a zero mix is an identity, a
// block of NaN or infinity does not stay in the state, and a restart holds nothing of its source but its
// phases and positions (how a unit starts afresh when the effect order moves it).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "fx/chorus.h"
#include "fx/delay.h"
#include "fx/distortion.h"
#include "fx/effect_common.h"
#include "fx/equalizer.h"
#include "fx/limiter.h"
#include "fx/phaser.h"
#include "fx/reverb.h"
#include "fx_test_support.h"

using namespace fxtest;

namespace {

// One unit behind a common face, so the cases below run over all seven.
class AnyEffect {
public:
    virtual ~AnyEffect() = default;
    virtual void process(float* buffer, int32_t frames) = 0;
    virtual void setOn(bool on) = 0;
    // Sets the unit's dry/wet share so that only the dry signal remains.
    virtual void setDryOnly() = 0;
    virtual std::vector<uint8_t> stateBytes() const = 0;
    // The unit's scalar memories (not its lines), all of which must stay finite.
    virtual std::vector<float> memories() const = 0;
    // Takes the state of `other`, a unit of the same effect: whole (a plain copy), or as a restart does.
    virtual void copyFrom(const AnyEffect& other) = 0;
    virtual void restartFrom(const AnyEffect& other) = 0;
};

template <class Effect, class Params>
class Typed : public AnyEffect {
public:
    template <class Register>
    Typed(SynthEngine* engine, Register reg) : unit(engine, reg), engine(engine) {}
    std::vector<uint8_t> stateBytes() const override {
        std::vector<uint8_t> bytes(sizeof(Effect));
        std::memcpy(bytes.data(), unit.effect.get(), sizeof(Effect));
        return bytes;
    }
    void copyFrom(const AnyEffect& other) override { *unit.effect = *static_cast<const Typed&>(other).unit.effect; }
    void restartFrom(const AnyEffect& other) override {
        unit.effect->restartFrom(*static_cast<const Typed&>(other).unit.effect);
    }
    Unit<Effect, Params> unit;
    SynthEngine* engine;
};

struct DelayUnit : Typed<DelayEffect, DelayParams> {
    explicit DelayUnit(SynthEngine* e)
        : Typed(e, [e](DelayParams* p, ParameterRegistry* r) { registerDelayParameters(p, r, e); }) {}
    void process(float* b, int32_t n) override { processDelay(unit.effect.get(), b, n); }
    void setOn(bool on) override { unit.p().on = on; }
    void setDryOnly() override {
        unit.p().keyDucking = 0.0f;
        unit.p().mix = unit.p().mixKeyUp = 0.0f;
        unit.fx().init(engine, unit.params.get());
    }
    std::vector<float> memories() const override {
        const DelayEffect& d = *unit.effect;
        return {d.lpLeft, d.lpRight, d.hpLeft, d.hpRight, d.currentMix};
    }
};

struct ChorusUnit : Typed<ChorusEffect, ChorusParams> {
    explicit ChorusUnit(SynthEngine* e) : Typed(e, registerChorusParameters) {}
    void process(float* b, int32_t n) override { processChorus(unit.effect.get(), b, n); }
    void setOn(bool on) override { unit.p().on = on; }
    void setDryOnly() override { unit.p().mix = 0.0f; }
    std::vector<float> memories() const override {
        const ChorusEffect& c = *unit.effect;
        return {c.lpLeft, c.lpRight, c.hpLeft, c.hpRight, c.lastLeft, c.lastRight, c.phase};
    }
};

struct PhaserUnit : Typed<PhaserEffect, PhaserParams> {
    explicit PhaserUnit(SynthEngine* e) : Typed(e, registerPhaserParameters) {}
    void process(float* b, int32_t n) override {
        ModBuffer control{};
        processPhaser(unit.effect.get(), b, &control, n);
    }
    void setOn(bool on) override {
        unit.p().on = on;
        unit.p().feedback = 0.5f;  // so that the feedback memory counts too
    }
    void setDryOnly() override { unit.p().mix = 0.0f; }
    std::vector<float> memories() const override {
        const PhaserEffect& f = *unit.effect;
        std::vector<float> m = {f.feedbackLeft, f.feedbackRight, f.phase};
        for (const PhaserStage& s : f.stage) m.insert(m.end(), {s.stateLeft, s.stateRight});
        return m;
    }
};

struct DistortionUnit : Typed<DistortionEffect, DistortionParams> {
    explicit DistortionUnit(SynthEngine* e) : Typed(e, registerDistortionParameters) {}
    void process(float* b, int32_t n) override { processDistortion(unit.effect.get(), b, n); }
    void setOn(bool on) override { unit.p().on = on; }
    void setDryOnly() override { unit.p().mix = 0.0f; }
    std::vector<float> memories() const override {
        const DistortionEffect& d = *unit.effect;
        return {d.lp1Left, d.lowLeft, d.lp1Right, d.lowRight, d.shapedLeft, d.midLeft, d.shapedRight, d.midRight};
    }
};

struct LimiterUnit : Typed<LimiterEffect, LimiterParams> {
    explicit LimiterUnit(SynthEngine* e) : Typed(e, registerLimiterParameters) {}
    void process(float* b, int32_t n) override { processLimiter(unit.effect.get(), b, n); }
    void setOn(bool on) override { unit.p().on = on; }
    void setDryOnly() override { unit.p().mix = 0.0f; }
    std::vector<float> memories() const override {
        const LimiterEffect& l = *unit.effect;
        return {l.followerLeft, l.envLeft, l.gainLeft, l.followerRight, l.envRight, l.gainRight};
    }
};

struct ReverbUnit : Typed<ReverbEffect, ReverbParams> {
    explicit ReverbUnit(SynthEngine* e) : Typed(e, registerReverbParameters) {}
    void process(float* b, int32_t n) override { processReverb(unit.effect.get(), b, n); }
    void setOn(bool on) override { unit.p().on = on; }
    void setDryOnly() override {
        unit.p().wet = 0.0f;
        unit.p().dry = 1.0f;
    }
    std::vector<float> memories() const override {
        const ReverbEffect& r = *unit.effect;
        std::vector<float> m = {r.preLpLeft, r.preLpRight, r.preHpLeft, r.preHpRight};
        for (int32_t k = 0; k < kReverbLines; ++k) m.insert(m.end(), {r.lineLp[k], r.lineHp[k]});
        return m;
    }
};

struct EqualizerUnit : Typed<EqualizerEffect, EqualizerParams> {
    explicit EqualizerUnit(SynthEngine* e) : Typed(e, registerEqualizerParameters) {}
    void process(float* b, int32_t n) override { processEqualizer(unit.effect.get(), b, n); }
    void setOn(bool on) override {
        EqualizerParams& p = unit.p();
        p.lowShelfOn = p.peakOn = p.highShelfOn = on;
        p.lowShelfAmp = 6.0f;
        p.peakAmp = -6.0f;
        p.highShelfAmp = 6.0f;
    }
    void setDryOnly() override {}  // no mix: covered by the amount-0 case of its own test
    std::vector<float> memories() const override {
        std::vector<float> m;
        for (const BiquadSection& s : unit.effect->sections)
            for (double v : {s.left[0], s.left[1], s.right[0], s.right[1]}) m.push_back(static_cast<float>(v));
        return m;
    }
};

std::vector<std::unique_ptr<AnyEffect>> allEffects(SynthEngine* engine) {
    std::vector<std::unique_ptr<AnyEffect>> all;
    all.push_back(std::make_unique<ChorusUnit>(engine));
    all.push_back(std::make_unique<PhaserUnit>(engine));
    all.push_back(std::make_unique<DistortionUnit>(engine));
    all.push_back(std::make_unique<DelayUnit>(engine));
    all.push_back(std::make_unique<ReverbUnit>(engine));
    all.push_back(std::make_unique<LimiterUnit>(engine));
    all.push_back(std::make_unique<EqualizerUnit>(engine));
    return all;
}

const char* const kNames[] = {"chorus", "phaser", "distortion", "delay", "reverb", "limiter", "equalizer"};

class EffectUnitsTest : public ::testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    std::vector<std::unique_ptr<AnyEffect>> effects = allEffects(engine.get());
};

TEST_F(EffectUnitsTest, OffLeavesBufferAndStateUntouched) {
    for (size_t i = 0; i < effects.size(); ++i) {
        AnyEffect& fx = *effects[i];
        fx.setOn(true);
        Stereo warm = noise(4096, 0.5f, 7);
        processChunks(warm, [&](float* b, int32_t n) { fx.process(b, n); });
        fx.setOn(false);
        const std::vector<uint8_t> before = fx.stateBytes();
        const Stereo in = noise(2048, 0.5f, 99);
        Stereo out = in;
        processChunks(out, [&](float* b, int32_t n) { fx.process(b, n); });
        EXPECT_EQ(std::memcmp(out.data.data(), in.data.data(), in.data.size() * sizeof(float)), 0) << kNames[i];
        EXPECT_TRUE(fx.stateBytes() == before) << kNames[i];
    }
}

TEST_F(EffectUnitsTest, ZeroMixIsABitExactIdentity) {
    for (size_t i = 0; i < effects.size(); ++i) {
        if (std::string(kNames[i]) == "equalizer") continue;
        AnyEffect& fx = *effects[i];
        fx.setOn(true);
        fx.setDryOnly();
        const Stereo in = noise(4096, 0.8f, 3);
        Stereo out = in;
        processChunks(out, [&](float* b, int32_t n) { fx.process(b, n); });
        EXPECT_EQ(std::memcmp(out.data.data(), in.data.data(), in.data.size() * sizeof(float)), 0) << kNames[i];
    }
}

TEST_F(EffectUnitsTest, NonFiniteBlockDoesNotStayInTheState) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float value : bad) {
        effects = allEffects(engine.get());
        for (size_t i = 0; i < effects.size(); ++i) {
            AnyEffect& fx = *effects[i];
            fx.setOn(true);
            Stereo poisoned = noise(kChunk, 0.5f, 5);
            for (int32_t k = 0; k < kChunk; k += 7) poisoned.data[2 * k + (k & 1)] = value;
            fx.process(poisoned.data.data(), kChunk);
            // From the next block on the output is finite again, and stays so as the lines come round.
            Stereo after = noise(3 * 44100, 0.5f, 6);
            processChunks(after, [&](float* b, int32_t n) { fx.process(b, n); });
            EXPECT_TRUE(allFinite(after)) << kNames[i] << " after " << value;
            for (float m : fx.memories()) EXPECT_TRUE(std::isfinite(m)) << kNames[i] << " after " << value;
        }
    }
}

// Three more units of each effect, each first filled with other signal (as the engine's other bank
// holds an older state): two take a restart of a playing unit, one a copy of it (to hear the tail the
// playing unit rings out with).
class UnitTakeoverTest : public EffectUnitsTest {
protected:
    std::vector<std::unique_ptr<AnyEffect>> copies = allEffects(engine.get());
    std::vector<std::unique_ptr<AnyEffect>> restarts = allEffects(engine.get());
    std::vector<std::unique_ptr<AnyEffect>> moreRestarts = allEffects(engine.get());

    void playAll(uint32_t seed) {
        for (auto* set : {&effects, &copies, &restarts, &moreRestarts}) {
            for (auto& fx : *set) {
                fx->setOn(true);
                Stereo warm = noise(44100, 0.5f, seed++);
                processChunks(warm, [&](float* b, int32_t n) { fx->process(b, n); });
            }
        }
    }
    static Stereo play(AnyEffect& fx, Stereo signal) {
        processChunks(signal, [&](float* b, int32_t n) { fx.process(b, n); });
        return signal;
    }
};

// A restarted unit fed silence gives exact silence: nothing its source or its own past held rings on.
// Fed signal, two restarts of one source give the same output to the bit, whatever each held before, a
// restart of a unit from itself included.
// And for the linear units, a restart is the source less its tail: what the source gives for a signal is
// what the restart gives plus what the source gives for silence, so the restart kept the source's
// phases and positions and cleared every memory.
TEST_F(UnitTakeoverTest, ARestartHoldsNothingOfItsSourceButItsPhasesAndPositions) {
    playAll(40);
    for (size_t i = 0; i < effects.size(); ++i) {
        const std::string name = kNames[i];
        restarts[i]->restartFrom(*effects[i]);
        moreRestarts[i]->copyFrom(*effects[i]);
        moreRestarts[i]->restartFrom(*moreRestarts[i]);  // in place, as the engine empties a unit
        copies[i]->copyFrom(*effects[i]);
        const Stereo silence(2 * 44100);
        const Stereo in = noise(2 * 44100, 0.5f, 78);
        const Stereo tail = play(*copies[i], silence);
        const Stereo restarted = play(*restarts[i], in);
        EXPECT_EQ(std::memcmp(restarted.data.data(), play(*moreRestarts[i], in).data.data(),
                              restarted.data.size() * sizeof(float)),
                  0)
            << name;
        const Stereo whole = play(*effects[i], in);
        if (name != "distortion" && name != "limiter") {  // not linear: their memories are not a tail
            const double level = std::max(peak(tail, 0, 0, tail.frames()), peak(tail, 1, 0, tail.frames()));
            ASSERT_GT(level, 1e-3) << name << " has no tail to compare";
            double worst = 0.0;
            for (size_t s = 0; s < whole.data.size(); ++s)
                worst = std::max(worst, std::fabs(static_cast<double>(whole.data[s]) - restarted.data[s] - tail.data[s]));
            EXPECT_LT(worst, 1e-5) << name;
        }
        restarts[i]->restartFrom(*effects[i]);
        const Stereo quiet = play(*restarts[i], silence);
        EXPECT_EQ(std::max(peak(quiet, 0, 0, quiet.frames()), peak(quiet, 1, 0, quiet.frames())), 0.0) << name;
    }
}

TEST(EffectCommonTest, FlushAndCoefficientLimits) {
    EXPECT_EQ(flushState(1e-15f), 0.0f);
    EXPECT_EQ(flushState(-1e-16f), 0.0f);
    EXPECT_EQ(flushState(2e-15f), 2e-15f);
    EXPECT_EQ(flushState(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(flushState(-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(flushState(-3.0f), -3.0f);
    EXPECT_EQ(onePoleCoefficient(0.0f, 44100.0f), 0.0001f);
    EXPECT_EQ(onePoleCoefficient(0.0f, 0.0f), 0.0001f);
    EXPECT_EQ(onePoleCoefficient(1e9f, 44100.0f), 0.9999f);
    EXPECT_LT(onePoleCoefficient(22000.0f, 44100.0f), 0.9999f);
    EXPECT_EQ(listIndex(16.5f, 0, 19), 17);
    EXPECT_EQ(listIndex(16.49f, 0, 19), 16);
    EXPECT_EQ(listIndex(std::numeric_limits<float>::quiet_NaN(), 0, 19), 0);
    EXPECT_EQ(listIndex(1e30f, 0, 19), 19);
}

}  // namespace
