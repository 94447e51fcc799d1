// Robustness floor: every filter routine and shaper curve at the ends of its ranges, with extreme
// modulation, loud and odd inputs and unusual sample rates, keeps its output and its memories finite.
#include <gtest/gtest.h>

#include <random>

#include "stage_test_util.h"
#include "stages/shaper.h"

using namespace stagetest;

namespace {

// A filter type paired with the sub-mode value to set on that type's mode field.
struct Routine {
    int32_t type;
    float mode;
};

// 21 routines, mode values counted per type: Std, Eq and Osc 0 to 2, Ladder 0 to 5, Delay and
// Dynamics 0 to 1, PmDelay and String 0.
const Routine kRoutines[] = {
    {FilterStd, 0},    {FilterStd, 1},    {FilterStd, 2},    {FilterEq, 0},      {FilterEq, 1},
    {FilterEq, 2},     {FilterLadder, 0}, {FilterLadder, 1}, {FilterLadder, 2},  {FilterLadder, 3},
    {FilterLadder, 4}, {FilterLadder, 5}, {FilterOsc, 0},    {FilterOsc, 1},     {FilterOsc, 2},
    {FilterDelay, 0},  {FilterDelay, 1},  {FilterPmDelay, 0}, {FilterString, 0}, {FilterDynamics, 0},
    {FilterDynamics, 1}};

// Every sub-block parameter of every type set to `end` (0 bottom, 1 top of its range).
void setEnds(FilterParams& p, const Routine& r, int32_t end) {
    // At end 0: note -182, unit 0, mix -1, gain 0.125; at end 1: note 182, unit 1, mix 1, gain 8.
    const float note = end ? 182.0f : -182.0f, unit = end ? 1.0f : 0.0f, mix = end ? 1.0f : -1.0f;
    const float gain = end ? 8.0f : 0.125f;
    // These are aggregate initializations, so each value list must follow its struct's field
    // order. Every type's block is set, not only the block of r.type.
    p.standard = StdFilterParams{r.mode, note, unit, mix, gain, unit};
    // The EQ block's third field takes 0.2 or 4.2 instead of unit.
    p.eq = EqFilterParams{r.mode, note, end ? 4.2f : 0.2f, mix, gain, unit};
    p.ladder = LadderFilterParams{r.mode, note, unit, mix, gain, unit};
    p.osc = OscFilterParams{r.mode, note, mix, gain, unit};
    p.delay = DelayFilterParams{r.mode, note, unit, mix, gain, unit};
    // PmDelay and String blocks have no mode field, and their second field spans 0 to 127.
    p.pmDelay = PmDelayFilterParams{note, end ? 127.0f : 0.0f, mix, gain, unit};
    p.string = StringFilterParams{note, end ? 127.0f : 0.0f, unit, unit, unit, unit, mix, gain, unit};
    p.dynamics = DynamicsFilterParams{r.mode, note, unit, mix, gain, unit};
}

bool stateFinite(const FilterVoiceState& s) {
    // Gathers the state's float memories into one vector so that a single allFinite call covers
    // them all.
    std::vector<float> values = {s.smoothedFreq, s.outMemL, s.outMemR, s.envL, s.envR, s.dynGainL, s.dynGainR,
                                 s.dryGainL,     s.wetGainL, s.dryGainR, s.wetGainR};
    // The fixed counts read from each array must stay within that array's declared size.
    values.insert(values.end(), s.coef, s.coef + 5);
    values.insert(values.end(), s.memL, s.memL + 4);
    values.insert(values.end(), s.memR, s.memR + 4);
    values.insert(values.end(), s.prevMemL, s.prevMemL + 4);
    values.insert(values.end(), s.prevMemR, s.prevMemR + 4);
    values.insert(values.end(), s.work, s.work + kFilterWorkFloats);
    const FilterTail& t = s.tail;
    values.insert(values.end(), {t.prevDelayedL, t.prevDelayedR, t.integratorL, t.integratorR, t.drift[0], t.drift[1],
                                 t.loopLowPass[0], t.loopLowPass[1]});
    return allFinite(values);
}

// A fixed seed makes every run produce the same signal, so a failure repeats exactly.
std::vector<float> noise(int32_t frames, float amplitude, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    // Interleaved stereo, 2 × frames values, uniform in [-amplitude, amplitude).
    std::vector<float> out(2 * static_cast<size_t>(frames));
    for (float& v : out) v = dist(gen);
    return out;
}

}  // namespace

// 21 routines × 4 rates × 2 ends × 3 modulation depths gives 504 runs, each with a fresh rig.
TEST(StageRobustness, FilterRoutinesStayFiniteAtTheEnds) {
    const float rates[] = {8000.0f, 22050.0f, 44100.0f, 192000.0f};
    const float mods[] = {0.0f, 500.0f, -500.0f};
    for (const Routine& r : kRoutines) {
        for (float rate : rates) {
            for (int32_t end : {0, 1}) {
                for (float m : mods) {
                    FilterRig rig(r.type, rate);
                    setEnds(rig.params, r, end);
                    for (int32_t j = 0; j < kModBufferLength; ++j) {
                        // The first lane jumps between m and m/2 on alternate samples, giving the
                        // hardest step modulation.
                        rig.mod[0][j] = m * (j % 2 ? 1.0f : 0.5f);
                        rig.mod[1][j] = m;
                        rig.mod[2][j] = m / 8.0f;
                        rig.mod[3][j] = m / 16.0f;
                        rig.mod[4][j] = m;
                    }
                    // Loud noise of amplitude 1e5 in chunks of 300 frames: 13 full chunks and a
                    // last one of 196 frames, so chunk edges do not fall on powers of two.
                    std::vector<float> x = noise(4096, 1e5f, 7);
                    rig.run(x, 300);
                    // A unit 50 Hz sine follows in default chunks, so the rig has to come back
                    // finite after the burst.
                    std::vector<float> y = sine(50.0, rate, 4096, 1.0f);
                    rig.run(y);
                    std::string where = std::to_string(r.type) + "/" + std::to_string(static_cast<int>(r.mode)) +
                                        " at " + std::to_string(rate) + " end " + std::to_string(end) + " mod " +
                                        std::to_string(m);
                    ASSERT_TRUE(allFinite(x)) << where;
                    ASSERT_TRUE(allFinite(y)) << where;
                    // State is checked after both signals, because a non-finite memory could still
                    // be hidden by a zero output.
                    ASSERT_TRUE(stateFinite(*rig.state)) << where;
                }
            }
        }
    }
}

// Every shape × 2 rates × 2 drive ends × 3 constant modulation values.
TEST(StageRobustness, ShaperCurvesStayFiniteAtTheEnds) {
    for (int32_t shape = 0; shape < kShaperShapeCount; ++shape) {
        for (float rate : {8000.0f, 44100.0f}) {
            for (float drive : {0.0f, 1.0f}) {
                for (float m : {0.0f, 127.0f, -127.0f}) {
                    ShaperParams params;
                    params.on = 1.0f;
                    params.shape = static_cast<float>(shape);
                    params.drive = drive;
                    params.mix = drive;
                    // Drive sets mix and gain to the same end: drive 0 gives mix 0 and gain 0.125,
                    // drive 1 gives mix 1 and gain 8.
                    params.gain = drive > 0.0f ? 8.0f : 0.125f;
                    ShaperVoiceState state;
                    initShaperVoice(&state);
                    resetShaperVoice(&state, &params, nullptr, true);
                    ModBuffer mod[2];
                    // Both modulation lanes hold the same constant for the whole buffer.
                    for (int32_t j = 0; j < kModBufferLength; ++j) mod[0][j] = mod[1][j] = m;
                    std::vector<float> x = noise(4096, 1e4f, 3);
                    // 4096 frames form 8 full chunks of 512, so each call gets exactly kChunk
                    // frames; the offset is doubled because the samples are interleaved stereo.
                    for (int32_t at = 0; at < 4096; at += kChunk)
                        runShaper(&state, rate, x.data() + 2 * at, mod, kChunk);
                    ASSERT_TRUE(allFinite(x)) << shape << " " << rate << " " << drive << " " << m;
                    ASSERT_TRUE(allFinite({state.curDrive, state.curGain, state.memLeft, state.memRight, state.phase,
                                           state.prevLeft, state.prevRight}))
                        << shape;
                }
            }
        }
    }
}
