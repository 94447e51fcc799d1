// LFOs, step sequencers, controller sources, the controller table and the just-intonation pull.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "mod/controller_table.h"
#include "mod/just_intonation.h"
#include "mod/lfo.h"
#include "mod/step_sequencer.h"
#include "params/parameter_record.h"

namespace {

// One cycle is 2^32 phase units, so a uint32 phase wraps exactly once per cycle.
constexpr double kCycle = 4294967296.0;

struct LfoFixture {
    std::unique_ptr<SynthEngine> engine = makeEngine();
    LfoParams params;
    Lfo lfo;
    ModBuffer out{};

    // Defaults for every LFO test: no host sync, a 1 s period in time mode, form 0. Tests override
    // fields before trigger().
    LfoFixture() {
        params.HS = 0.0f;
        params.PRD = 1.0f;
        params.RT = 1.5f;
        params.F = 0.0f;
    }
    void trigger() { lfo.trigger(&params, engine.get()); }
    // Renders frames in chunks of `chunk` and returns every value.
    std::vector<float> render(int32_t frames, int32_t chunk = 512, const ModBuffer* speed = nullptr) {
        std::vector<float> values;
        while (frames > 0) {
            const int32_t n = frames < chunk ? frames : chunk;
            lfo.render(&out, speed, n);
            for (int32_t j = 0; j < controlSteps(n); ++j) values.push_back(out[j]);
            frames -= n;
        }
        return values;
    }
};

// Phase difference as a fraction of a cycle, in -0.5..0.5.
double phaseDistance(uint32_t a, uint32_t b) {
    // The unsigned difference, read as signed, gives the shorter way around the wrap. For example,
    // a = 1 and b = 0xFFFFFFFF give 2, not almost a full cycle.
    return static_cast<double>(static_cast<int32_t>(a - b)) / kCycle;
}

TEST(Lfo, PeriodsFollowTimeTempoAndSpeed) {
    struct Case {
        float TT, RAT, PRD, tempo;
        double seconds;
    } cases[] = {
        {1, 8, 1, 120, 0.25},   // "1/8" at 120 bpm
        {1, 17, 1, 120, 12.0},  // "8" is six whole notes
        {0, 0, 0.5f, 120, 0.5},
    };
    for (const Case& c : cases) {
        LfoFixture f;
        f.params.TT = c.TT;
        f.params.RAT = c.RAT;
        f.params.PRD = c.PRD;
        f.engine->tempo = c.tempo;
        f.trigger();
        f.render(32);
        // Example: 0.25 s is 344.53 control steps, so the increment is 2^32 / 344.53 ≈ 12,466,118
        // phase units per step.
        const double stepsPerCycle = c.seconds * 44100.0 / 32.0;
        EXPECT_NEAR(f.lfo.increment, kCycle / stepsPerCycle, 1.0) << c.seconds;
    }

    LfoFixture f;
    f.trigger();
    f.render(32);
    const uint32_t plain = f.lfo.increment;
    // The test expects speed 127 to give sixteen times the plain advance per step, -127 a
    // sixteenth, and 0 an unchanged advance.
    for (auto [speed, factor] : {std::pair<float, double>{127.0f, 16.0}, {-127.0f, 1.0 / 16.0}, {0.0f, 1.0}}) {
        ModBuffer s{};
        for (float& v : s.values) v = speed;
        const uint32_t before = f.lfo.phase;
        f.lfo.render(&f.out, &s, 32);
        // The advance over one 32-frame step is measured as a wrapped uint32 difference, so a wrap
        // inside the step does not spoil it.
        EXPECT_NEAR(static_cast<double>(static_cast<uint32_t>(f.lfo.phase - before)), plain * factor, 2.0) << speed;
    }
    // Extreme speed inputs are clamped before they become integers.
    ModBuffer wild{};
    // Neither call has an expectation: the test only needs these renders of huge and NaN speeds to
    // complete.
    for (float& v : wild.values) v = 1e30f;
    f.lfo.render(&f.out, &wild, 512);
    for (float& v : wild.values) v = std::nanf("");
    f.lfo.render(&f.out, &wild, 512);
}

TEST(Lfo, ChunksOfFortyFramesEndWhereOneChunkOfEightyDoes) {
    // Two 40-frame chunks must land within 4 phase units of one 80-frame chunk, so the fractional
    // step left after 40 frames has to be kept.
    LfoFixture a, b;
    a.trigger();
    b.trigger();
    a.render(40);
    a.render(40);
    b.render(80);
    EXPECT_LT(std::fabs(phaseDistance(a.lfo.phase, b.lfo.phase)), 4.0 / kCycle);
}

TEST(Lfo, HoldKeepsTheOutputAtZeroThenTheAttackRises) {
    // HT 0.5 s gives 0.5 × 1378.125 = 689.06, so 689 hold steps. Values 0..688 must be zero, and
    // value 689 jumps straight to the sine top because AT 0 means no attack.
    LfoFixture f;
    f.params.HT = 0.5f;
    f.params.AT = 0.0f;  // immediate
    f.params.PH = 0.25f;  // sine top
    f.params.PRD = 32.0f;
    f.params.RT = 0.01f;
    f.trigger();
    EXPECT_EQ(f.lfo.holdSteps, 689);
    const std::vector<float> values = f.render(700 * 32, 100);
    ASSERT_GE(values.size(), 700u);
    for (size_t i = 0; i < 689; ++i) ASSERT_EQ(values[i], 0.0f) << i;
    EXPECT_NEAR(values[689], 1.0f, 0.01f);
    // Release glides toward the target level.
    f.params.RO = -1.0f;
    f.lfo.release();
    const std::vector<float> released = f.render(32 * 200);
    EXPECT_LT(released.back(), -0.9f);  // the sine is near its top: the level is near -1
}

TEST(Lfo, FormsMatchTheirShapes) {
    struct Case {
        int form;
        // phase is a fraction of the cycle, and index truncates phase × kLfoTableLength, so each
        // case reads the entry starting at or just below that fraction.
        double phase;  // fraction of the cycle (at the start of a table entry)
        float value;
    } cases[] = {
        {0, 0.0, 0.0f},      {0, 0.25, 1.0f},     {0, 0.75, -1.0f},    {1, 0.0, 0.0f},     {1, 0.25, 1.0f},
        {1, 0.75, -1.0f},    {2, 0.1, 1.0f},      {2, 0.6, -1.0f},     {3, 0.0, 1.0f},     {3, 0.5, 0.0f},
        {6, 0.5, 0.5f},      {6, 0.0, 0.0f},      {7, 0.0, 1.0f},      {7, 0.999, 0.0f},   {8, 0.0, 0.0f},
        {8, 0.999, 1.0f},    {9, 0.1, -1.0f},     {9, 0.5, 0.0f},      {9, 0.9, 1.0f},     {10, 0.3, -1.0f / 3},
        {13, 0.99, 1.0f},    {14, 0.1, -1.0f},    {14, 0.3, -0.5f},    {14, 0.6, 0.0f},    {14, 0.9, -0.5f},
        {17, 0.0, -1.0f},    {17, 0.49, -0.125f},   {17, 0.51, 0.0f},
    };
    for (const Case& c : cases) {
        LfoFixture f;
        fillLfoTable(&f.params, c.form, f.engine.get());
        // fillLfoTable fills params.table for one form without triggering the LFO.
        const int32_t index = static_cast<int32_t>(c.phase * kLfoTableLength);
        EXPECT_NEAR(f.params.table[index], c.value, 0.01f) << "form " << c.form << " at " << c.phase;
    }
}

TEST(Lfo, RandomStepChangesOnlyWhenThePhaseWraps) {
    // With PRD 0.1 s, 1000 steps span about 7.3 cycles, hence at least 6 wraps. The output must
    // differ from the previous step exactly on steps where the phase decreased, that is, wrapped.
    LfoFixture f;
    f.params.F = 4.0f;
    f.params.PRD = 0.1f;  // 137.8 control steps per cycle
    f.trigger();
    uint32_t previousPhase = f.lfo.phase;
    float previous = 0.0f;
    bool first = true;
    int changes = 0;
    for (int step = 0; step < 1000; ++step) {
        f.lfo.render(&f.out, nullptr, 32);
        const bool wrapped = f.lfo.phase < previousPhase;
        if (!first) {
            EXPECT_EQ(f.out[0] != previous, wrapped) << step;
            changes += wrapped ? 1 : 0;
        }
        first = false;
        previous = f.out[0];
        previousPhase = f.lfo.phase;
    }
    EXPECT_GE(changes, 6);
}

TEST(Lfo, HostSyncAlignsTheStartPhaseWithTheSong) {
    // With host sync, "1/1" and song position 6, the test expects trigger to set the phase to half
    // a cycle.
    LfoFixture f;
    f.params.TT = 1.0f;
    f.params.HS = 1.0f;
    f.params.RAT = 14.0f;  // "1/1"
    f.engine->songPosition = 6.0f;
    f.trigger();
    EXPECT_EQ(f.lfo.phase, 0x80000000u);
}

struct SeqFixture {
    std::unique_ptr<SynthEngine> engine = makeEngine();
    SequencerParams params;
    StepSequencer seq;
    ModBuffer out{};

    // Step i holds i / 16, so out × 16 rounded recovers the step index. P is four control steps'
    // time: 32 / 44100 × 4 s.
    SeqFixture() {
        for (int i = 0; i < kSequencerSteps; ++i) params.stepValues[i] = static_cast<float>(i) / 16.0f;
        params.RV = 1.0f;
        params.LE = 15.0f;
        params.P = 32.0f / 44100.0f * 4.0f;  // four control steps per step
    }
    // The step index of each control step.
    std::vector<int> steps(int32_t count) {
        std::vector<int> result;
        for (int i = 0; i < count; ++i) {
            seq.render(&out, 32);
            result.push_back(static_cast<int>(std::lround(out[0] * 16.0f)));
        }
        return result;
    }
};

TEST(StepSequencer, LoopsBetweenBeginAndEnd) {
    // 64 control steps at 4 per step play 16 steps. The first pass runs from 0 to LE 7, then only
    // 4..7 repeat. Consecutive duplicates are collapsed into one entry.
    SeqFixture f;
    f.params.LB = 4.0f;
    f.params.LE = 7.0f;
    f.seq.trigger(&f.params, f.engine.get());
    std::vector<int> played;
    for (int s : f.steps(4 * 16)) {
        if (played.empty() || played.back() != s) played.push_back(s);
    }
    EXPECT_EQ(played, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7}));

    // A loop that begins above its end reads only the 16 steps.
    SeqFixture odd;
    // With LB above LE, the test only demands indices stay within 0..15 over 256 control steps.
    odd.params.LB = 12.0f;
    odd.params.LE = 3.0f;
    odd.seq.trigger(&odd.params, odd.engine.get());
    for (int s : odd.steps(4 * 64)) {
        EXPECT_GE(s, 0);
        EXPECT_LT(s, 16);
    }
}

TEST(StepSequencer, KeyStepAdvancesTheStartWithEachTrigger) {
    // One step spans 2^27 phase units (see the increment below), so phase >> 27 is the start step.
    // With LE 3 the starts run 0 to 3 and then wrap to 0.
    SeqFixture f;
    f.params.KS = 1.0f;
    f.params.LE = 3.0f;
    std::vector<int> starts;
    for (int i = 0; i < 5; ++i) {
        f.seq.trigger(&f.params, f.engine.get());
        starts.push_back(static_cast<int>(f.seq.phase >> 27));
    }
    EXPECT_EQ(starts, (std::vector<int>{0, 1, 2, 3, 0}));
}

TEST(StepSequencer, TempoStepsAndLag) {
    SeqFixture f;
    f.params.TT = 1.0f;
    f.params.RAT = 8.0f;  // "1/8": 0.25 s at 120 bpm
    f.engine->tempo = 120.0f;
    f.seq.trigger(&f.params, f.engine.get());
    f.seq.render(&f.out, 32);
    // "1/8" at 120 bpm is 0.25 s, or 344.53125 control steps, so each step advances 2^27 / 344.53
    // phase units.
    EXPECT_NEAR(f.seq.increment, 134217728.0 / 344.53125, 1.0);

    // Lag 1 with P = 0.1 s: half of a step change in 0.1 s (137.8 control steps), also in tempo mode.
    SeqFixture lag;
    // Step 0 jumps to 1 from the starting 0, and RAT 14 keeps the step unchanged for 138 control
    // steps. LAG 1 with P 0.1 s is expected to cover half the change in 0.1 × 1378.125 ≈ 138
    // steps.
    lag.params.LAG = 1.0f;
    lag.params.P = 0.1f;
    lag.params.TT = 1.0f;
    lag.params.RAT = 14.0f;  // long steps
    lag.params.RV = 0.0f;
    lag.params.stepValues[0] = 1.0f;
    lag.seq.trigger(&lag.params, lag.engine.get());
    float value = 0.0f;
    for (int i = 0; i < 138; ++i) {
        lag.seq.render(&lag.out, 32);
        value = lag.out[0];
    }
    EXPECT_NEAR(value, 0.5f, 0.01f);
}

TEST(ControllerSource, DataBytesAndSmoothing) {
    // The target is (msb × 128 + lsb) / 16384. For example, 64 and 0 give 8192 / 16384 = 0.5. The
    // LSB is kept when the MSB changes.
    ControllerSource c;
    c.setMsb(64);
    c.setLsb(0);
    EXPECT_FLOAT_EQ(c.target, 0.5f);
    c.setLsb(127);
    EXPECT_FLOAT_EQ(c.target, (8192.0f + 127.0f) / 16384.0f);
    c.setMsb(65);
    EXPECT_FLOAT_EQ(c.target, (65.0f * 128.0f + 127.0f) / 16384.0f);

    ControllerSource bend;
    // Pitch bend maps the 14-bit value v to (v - 8192) / 8192: 0 gives -1, 8192 gives 0, and 16383
    // gives 8191 / 8192.
    for (auto [lsb, msb, value] : {std::tuple<int, int, float>{0, 0, -1.0f}, {0, 64, 0.0f}, {127, 127, 8191.0f / 8192}}) {
        bend.setPitchBend(lsb, msb);
        EXPECT_FLOAT_EQ(bend.target, value);
    }

    ControllerSource wheel;
    wheel.target = 1.0f;
    ModBuffer out{};
    // 512 frames are 16 control steps. Moving from 0 toward 1 and closing 3% of the gap each step
    // gives 1 - 0.97^16 ≈ 0.386 at index 15.
    wheel.render(&out, 512);
    EXPECT_NEAR(out[15], 1.0f - std::pow(0.97f, 16.0f), 1e-5f);
}

TEST(ControllerTable, ListsOneHundredAndEightItems) {
    // buildControllerList both fills the text and returns the item count. Controllers 0, 32, 96,
    // 97 and 120..123 have no MSB item. Controller 35 appears under its plain number.
    std::string text;
    EXPECT_EQ(buildControllerList(text), 108);
    const std::vector<std::string> items = splitItemText(text);
    ASSERT_EQ(items.size(), 108u);
    EXPECT_EQ(items[0], "none");
    EXPECT_EQ(items[1], "Modulation Wheel(14b)");
    EXPECT_EQ(items[3], "3");
    EXPECT_EQ(items[4], "Foot Pedal(14b)");
    EXPECT_EQ(items[52], "Hold Pedal");
    EXPECT_EQ(items[107], "Poly Operation");
    EXPECT_EQ(controllerMsbItem[1], 1);
    EXPECT_EQ(controllerLsbItem[33], 1);
    EXPECT_EQ(controllerLsbItem[98], controllerMsbItem[99]);
    for (int c : {0, 32, 96, 97, 120, 121, 122, 123}) EXPECT_EQ(controllerMsbItem[c], -1) << c;
    EXPECT_NE(std::find(items.begin(), items.end(), "35"), items.end());
}

TEST(ControllerTable, LearnedControllersDriveTheirSources) {
    std::unique_ptr<SynthEngine> engine = makeEngine();
    SynthEngine& e = *engine;
    // ccItem[0] picks item 1, so controller 1 sets the MSB 64 and controller 33 the LSB 127 of the
    // source at index 3.
    e.ccItem[0] = 1.0f;  // Modulation Wheel(14b)
    controller(e, 1, 64);
    controller(e, 33, 127);
    const int cca = 3;  // PITCHW, MODW, PRESSURE, then CC-A
    EXPECT_FLOAT_EQ(e.controllers[cca].target, (8192.0f + 127.0f) / 16384.0f);

    // With Hold Pedal chosen, controller 1 must not move the source. Controller 64 at 127 is
    // expected to give 127 in both bytes.
    e.ccItem[0] = 52.0f;  // Hold Pedal: only controller 64 moves it
    controller(e, 1, 10);
    controller(e, 64, 127);
    EXPECT_FLOAT_EQ(e.controllers[cca].target, (127.0f * 128.0f + 127.0f) / 16384.0f);

    e.ccItem[1] = 0.0f;  // none: nothing moves it
    controller(e, 127, 100);
    EXPECT_EQ(e.controllers[cca + 1].target, 0.0f);

    // While learning, a controller without an MSB item ends learning (ccLearnSlot -1) and leaves
    // the slot's item unchanged. Controller 33 is learned as item 1, the wheel's 14-bit item.
    for (int c : {0, 32, 96, 97, 120, 121, 122}) {
        e.ccLearnSlot = 2;
        e.ccItem[2] = 5.0f;
        controller(e, c, 1);
        EXPECT_EQ(e.ccLearnSlot, -1) << c;
        EXPECT_EQ(e.ccItem[2], 5.0f) << c;
    }
    e.ccLearnSlot = 2;
    controller(e, 33, 1);
    EXPECT_EQ(e.ccItem[2], 1.0f);
    EXPECT_EQ(e.ccLearnSlot, -1);
}

TEST(JustIntonation, TableHoldsSixtyThreeAscendingRatios) {
    // The table must hold 63 ratios as ascending values, starting at 0.
    const std::vector<double>& table = justRatioTable();
    ASSERT_EQ(table.size(), 63u);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
    EXPECT_EQ(table[0], 0.0);
    EXPECT_NEAR(table[1], 0.169925, 1e-6);
    EXPECT_NEAR(table[5], 0.584963, 1e-6);
    EXPECT_NEAR(table.back(), 3.655352, 1e-6);
}

// The pull as the law gives it, for held pitches in octaves; applied at every allocation, to two or three.
std::vector<double> expectedPull(std::vector<double> p) {
    // Worked example for keys 60 and 67 (5 and 5.5833 octaves): d = 0.58333 lies within 1/30
    // octave (40 cents) of 0.584963, so n = d + 0.1 × (t - d) = 0.583496. The shift of 0.000163 is
    // then split evenly, lowering each pitch by 0.0000815 so the mean stays put. Sizes outside
    // 2..3 come back unchanged.
    if (p.size() < 2 || p.size() > 3) return p;
    const std::vector<double>& table = justRatioTable();
    const double base = *std::min_element(p.begin(), p.end());
    double shift = 0.0;
    for (double& v : p) {
        const double d = v - base;
        double t = d;
        // Since d ≥ 0 and table[0] is 0, up is never begin(), so up - 1 is valid. A d beyond the
        // last entry gets no pull.
        auto up = std::upper_bound(table.begin(), table.end(), d);
        if (up != table.end()) {
            // On a tie the upper ratio wins.
            const double c = (*up - d) <= (d - *(up - 1)) ? *up : *(up - 1);
            if (std::fabs(c - d) <= 1.0 / 30.0) t = c;
        }
        const double n = (t - d) * 0.1 + d;
        shift += n - d;
        v = n;
    }
    for (double& v : p) v = v - shift / static_cast<double>(p.size()) + base;
    return p;
}

TEST(JustIntonation, ChordsOfTwoOrThreeArePulledTowardJustRatios) {
    struct Case {
        std::vector<int> keys;
        bool pulled;
    } cases[] = {
        {{60, 64, 67}, true},
        {{60, 67}, true},
        {{60, 66}, false},          // tritone: both neighbours farther than 40 cents
        {{60, 64, 67, 71}, false},  // the fourth voice pulls nothing: the first three keep their shifts
        {{60}, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SynthEngine> engine = makeEngine();
        setParameter(*engine, "PC", 0.0f);  // POLY
        std::vector<double> octaves;
        std::vector<double> expected;
        for (int key : c.keys) {
            engine->allocateVoice(static_cast<int8_t>(key), 0.8f);
            octaves.push_back(key / 12.0);
            expected.push_back(key / 12.0);
            // The pull is reapplied to all held pitches after each allocation, including pitches
            // already pulled, so expected is recomputed per key.
            expected = expectedPull(expected);
        }
        std::vector<double> actual;
        for (const Voice& voice : engine->voices)
            if (voice.state == VoiceHeld) actual.push_back(voice.keyboard.getPitch() * 127.0 / 12.0);
        ASSERT_EQ(actual.size(), expected.size());
        double sumShift = 0.0;
        for (size_t i = 0; i < actual.size(); ++i) {
            if (c.pulled) {
                EXPECT_NE(actual[i], octaves[i]);
            }
            EXPECT_NEAR(actual[i], expected[i], 1e-5) << c.keys.size() << " keys, voice " << i;
            sumShift += actual[i] - octaves[i];
        }
        // A zero sum of shifts is asserted only for chords of up to three keys.
        if (c.keys.size() <= 3) {
            EXPECT_NEAR(sumShift, 0.0, 1e-5);  // the chord keeps its mean pitch
        }
    }
}

TEST(ModulationRegistry, LfoAndSequencerRecordsAreDeclared) {
    std::unique_ptr<SynthEngine> engine = makeEngine();
    ParameterRegistry& r = *engine->registry;
    // The test expects these ids to exist and LF100HT and SQ0RV to be absent.
    for (const char* id : {"LF0F", "LF3RO", "LF100PHT", "LF103HS", "SQ0TT", "AQ0RAT", "SQ0F", "SQ100RV", "SQ100F"})
        EXPECT_GE(r.indexOf(id), 0) << id;
    EXPECT_EQ(r.indexOf("LF100HT"), -1);
    EXPECT_EQ(r.indexOf("SQ0RV"), -1);
    ParameterRecord& form = r[r.indexOf("LF0F")];
    EXPECT_EQ(form.getItemCount(), 18u);
    // applyChunkWord takes a hashed item name. "Random BiP" is expected to set the form's plain
    // value to 5.
    EXPECT_TRUE(form.applyChunkWord(hashName("Random BiP"), true));
    EXPECT_EQ(form.getPlain(), 5.0f);
    EXPECT_EQ(r[r.indexOf("SQ0LE")].getPlain(), 15.0f);
    EXPECT_FLOAT_EQ(r[r.indexOf("LF0PRD")].getPlain(), 0.1666666f);
    // Sequencer record order: TT, P, RAT, LAG, KS, (RV), LB, LE, steps.
    const int32_t first = r.indexOf("SQ100TT");
    const char* order[] = {"SQ100TT", "SQ100P", "AQ100RAT", "SQ100LAG", "SQ100KS", "SQ100RV", "SQ100LB", "SQ100LE",
                           "SQ1000"};
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(r[first + i].getId(), order[i]);
    std::printf("registry records: %d\n", r.size());
}

}  // namespace
