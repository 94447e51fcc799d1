// Cost of the voice stages: time per stereo frame of every filter routine and shaper curve (the
// "per_frame" counter, with the frequency or drive modulated in every 32-frame sub-block), and the worst
// case of 24 voices each running three Ladder filters and three TanH shapers ("rtf": seconds of audio per
// second of CPU time).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine_random.h"
#include "engine/mod_buffer.h"
#include "stages/filter.h"
#include "stages/shaper.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;
constexpr int32_t kVoices = 24;
constexpr int32_t kSlots = 3;

struct Routine {
    int32_t type;
    float mode;
};

// Every filter routine: type and sub-mode.
constexpr Routine kRoutines[] = {
    {FilterStd, 0},    {FilterStd, 1},    {FilterStd, 2},    {FilterEq, 0},     {FilterEq, 1},
    {FilterEq, 2},     {FilterLadder, 0}, {FilterLadder, 1}, {FilterLadder, 2}, {FilterLadder, 3},
    {FilterLadder, 4}, {FilterLadder, 5}, {FilterOsc, 0},    {FilterOsc, 1},    {FilterOsc, 2},
    {FilterDelay, 0},  {FilterDelay, 1},  {FilterPmDelay, 0}, {FilterString, 0}, {FilterDynamics, 0},
    {FilterDynamics, 1}};
// Evaluates to 21, the number of routines; BM_FilterRoutine's range and its name table both rely
// on this.
constexpr int32_t kRoutineCount = static_cast<int32_t>(sizeof kRoutines / sizeof kRoutines[0]);

// Writes the same sub-mode into every type's mode field and 60 into every frequency or speed
// field, so whichever type runFilter picks finds its own settings.
void setMode(FilterParams& p, const Routine& r) {
    p.on = 1.0f;
    p.type = static_cast<float>(r.type);
    p.standard.mode = p.eq.mode = p.ladder.poles = p.osc.mode = p.delay.mode = p.dynamics.mode = r.mode;
    p.standard.frequency = p.eq.frequency = p.ladder.frequency = p.osc.frequency = 60.0f;
    p.delay.frequency = p.pmDelay.frequency = p.string.frequency = p.dynamics.speed = 60.0f;
    p.standard.resonance = p.ladder.resonance = 0.7f;
    p.pmDelay.modMagnitude = 8.0f;
    p.delay.feedback = 0.5f;
}

// A new modulation value in every sub-block of every chunk, so that coefficients are recomputed and ramped.
void modulate(ModBuffer& row, int64_t chunk, float depth) {
    // The sine's argument keeps growing across chunks, so the values never repeat from one block
    // to the next and coefficients change every sub-block.
    for (int32_t j = 0; j < kModBufferLength; ++j)
        row[j] = depth * std::sin(0.37f * static_cast<float>(chunk * kModBufferLength + j));
}

// Interleaved stereo with both channels equal: a ramp over 100 frames, from -0.5 at i = 0 up to
// 0.49 at i = 99.
std::vector<float> sawBlock() {
    std::vector<float> x(2 * kBlock);
    for (int32_t i = 0; i < kBlock; ++i) x[2 * i] = x[2 * i + 1] = 0.5f * static_cast<float>(i % 100) / 50.0f - 0.5f;
    return x;
}

// kIsRate with kInvert turns frames per second into seconds per frame; "rtf" divides the audio
// seconds by the measured time.
void setPerFrame(benchmark::State& state, int64_t frames) {
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void BM_FilterRoutine(benchmark::State& state) {
    // The argument indexes kRoutines; kNames below must keep the same order.
    const Routine& routine = kRoutines[state.range(0)];
    FilterParams params;
    initFilterParams(&params);
    setMode(params, routine);
    auto voice = std::make_unique<FilterVoiceState>();
    initFilterVoice(voice.get());
    // Only the first of the five modulation rows is driven; the rest stay zero.
    ModBuffer mod[5] = {};
    EngineRandom random;
    const FilterRunContext context{kRate, &random};
    const std::vector<float> source = sawBlock();
    std::vector<float> buffer(source.size());
    int64_t frames = 0, chunk = 0;
    for (auto _ : state) {
        modulate(mod[0], chunk++, 12.0f);
        // The saw is copied back before each run because runFilter works in place, so every
        // iteration filters the same input while the filter's state carries over.
        std::memcpy(buffer.data(), source.data(), buffer.size() * sizeof(float));
        runFilter(voice.get(), context, &params, mod, buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
        frames += kBlock;
    }
    setPerFrame(state, frames);
    // One label per kRoutines entry, 21 in the same order.
    static const char* const kNames[] = {"Std LP",     "Std BP",     "Std HP",    "EQ LS",     "EQ Peak",
                                         "EQ HS",      "Ladder 4",   "Ladder 3",  "Ladder 2",  "Ladder 1",
                                         "Ladder 1NR", "Ladder 2NR", "Osc AM",    "Osc RM",    "Osc PM",
                                         "Delay",      "Delay FB",   "PMDelay",   "String",    "Dyn PK_LIM",
                                         "Dyn PKLIMS"};
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_FilterRoutine)->ArgName("routine")->DenseRange(0, kRoutineCount - 1);

void BM_ShaperCurve(benchmark::State& state) {
    ShaperParams params;
    params.on = 1.0f;
    params.shape = static_cast<float>(state.range(0));
    params.drive = 0.5f;
    params.mix = 0.8f;
    params.gain = 1.0f;
    ShaperVoiceState voice;
    initShaperVoice(&voice);
    // The shaper is reset before the first run so it starts from this shape, drive and mix.
    resetShaperVoice(&voice, &params, nullptr, true);
    ModBuffer mod[2] = {};
    const std::vector<float> source = sawBlock();
    std::vector<float> buffer(source.size());
    int64_t frames = 0, chunk = 0;
    for (auto _ : state) {
        // The shaper's first row gets a deeper swing (40) than the filter's (12).
        modulate(mod[0], chunk++, 40.0f);
        std::memcpy(buffer.data(), source.data(), buffer.size() * sizeof(float));
        runShaper(&voice, kRate, buffer.data(), mod, kBlock);
        benchmark::DoNotOptimize(buffer.data());
        frames += kBlock;
    }
    setPerFrame(state, frames);
    // One label per shape; the table must have kShaperShapeCount entries, because DenseRange
    // covers 0..kShaperShapeCount - 1.
    static const char* const kNames[] = {"Soft", "Hard", "HF0", "TanH", "HF2", "Sine", "Rct", "Bit", "Clip", "Rate"};
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_ShaperCurve)->ArgName("shape")->DenseRange(0, kShaperShapeCount - 1);

// The worst case of the stage chain: 24 voices, each through three resonant four-pole Ladders and three
// TanH shapers, with every filter frequency modulated in every sub-block.
void BM_TwentyFourVoicesThreeLaddersThreeTanh(benchmark::State& state) {
    FilterParams filters[kSlots];
    ShaperParams shapers[kSlots];
    for (int32_t k = 0; k < kSlots; ++k) {
        initFilterParams(&filters[k]);
        setMode(filters[k], Routine{FilterLadder, 0});
        shapers[k].on = 1.0f;
        shapers[k].shape = ShapeTanh;
        shapers[k].drive = 0.3f;
        shapers[k].mix = 0.8f;
        shapers[k].gain = 0.5f;
    }
    // Each voice owns its own filter and shaper state per slot, kept on the heap, while all voices
    // share the three parameter sets.
    struct VoiceStages {
        FilterVoiceState filter[kSlots];
        ShaperVoiceState shaper[kSlots];
    };
    std::vector<std::unique_ptr<VoiceStages>> voices;
    for (int32_t v = 0; v < kVoices; ++v) {
        voices.push_back(std::make_unique<VoiceStages>());
        for (int32_t k = 0; k < kSlots; ++k) {
            initFilterVoice(&voices[v]->filter[k]);
            initShaperVoice(&voices[v]->shaper[k]);
            resetShaperVoice(&voices[v]->shaper[k], &shapers[k], nullptr, true);
        }
    }
    ModBuffer filterMod[5] = {};
    ModBuffer shaperMod[2] = {};
    EngineRandom random;
    const FilterRunContext context{kRate, &random};
    const std::vector<float> source = sawBlock();
    std::vector<float> buffer(source.size());
    int64_t frames = 0, chunk = 0;
    for (auto _ : state) {
        // One modulation row per block, shared by every voice and slot.
        modulate(filterMod[0], chunk++, 24.0f);
        for (auto& voice : voices) {
            std::memcpy(buffer.data(), source.data(), buffer.size() * sizeof(float));
            // Within a voice the slots run in series: filter then shaper, three times over, each
            // stage working in place on the buffer.
            for (int32_t k = 0; k < kSlots; ++k) {
                runFilter(&voice->filter[k], context, &filters[k], filterMod, buffer.data(), kBlock);
                runShaper(&voice->shaper[k], kRate, buffer.data(), shaperMod, kBlock);
            }
            benchmark::DoNotOptimize(buffer.data());
        }
        // frames grows by one block per iteration even though all 24 voices render, so "rtf"
        // counts the cost of the whole 24-voice chord.
        frames += kBlock;
    }
    setPerFrame(state, frames);
}
BENCHMARK(BM_TwentyFourVoicesThreeLaddersThreeTanh)->Unit(benchmark::kMicrosecond);

}  // namespace
