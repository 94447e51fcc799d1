// Whole-plug-in speed with stored programs (tests/data/perf): the default program, the worst-case patch
// (four Wave slots of 16 super voices, three Ladder filters, three shapers, every effect) and the Rompler
// patch, played as held chords at 48 kHz.
//
// BM_Program: "rtf" is seconds of audio per second of the rendering thread's CPU time.
// BM_BlockOverhead: the per-frame cost of 32-frame blocks as a multiple of that of 512-frame blocks.
// BM_Dropouts: blocks of 64 frames paced in real time while a host thread loads the program's chunk every
// 0.5 s and the first slot's shape changes every 50 blocks; "max_block" is the largest block's thread CPU
// time as a fraction of the block's real-time budget (1.33 ms), the first block of a new instance
// included ("first_block" alone, "max_later" the blocks after it). Takes 3 s of wall time per run. On a
// shared or virtual machine the largest block also catches time stolen from the thread: repeat the
// runs and take the smallest figures.
//
// TAVRO_WAVE_BUILD=plain (or vex, wide, groups) makes every benchmark of the run render the wave shaper
// with that build (osc/oscillator_slot.h), e.g. the baseline one that the 32-bit module and processors
// without AVX2 run; unset, the render takes the build it ships with.

#include <benchmark/benchmark.h>


#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "engine/engine_pages.h"
#include "engine/synth_engine.h"
#include "osc/oscillator_slot.h"
#include "params/parameter_registry.h"
#include "plugin/kutrem_tavro.h"

namespace {

[[maybe_unused]] const bool kWaveBuildChosen = [] {
    const char* name = std::getenv("TAVRO_WAVE_BUILD");
    if (name == nullptr) return false;
    const struct {
        const char* name;
        WaveRenderBuild build;
    } kBuilds[] = {{"plain", WaveRenderBuild::Plain},
                   {"vex", WaveRenderBuild::Vex},
                   {"wide", WaveRenderBuild::Wide},
                   {"groups", WaveRenderBuild::PlainGroups}};
    for (const auto& b : kBuilds) {
        if (std::strcmp(name, b.name) != 0) continue;
        if (!waveRenderBuildRuns(b.build)) {
            std::fprintf(stderr, "TAVRO_WAVE_BUILD=%s: this processor does not run it\n", name);
            std::exit(2);
        }
        chooseWaveRenderBuild(b.build);
        return true;
    }
    std::fprintf(stderr, "TAVRO_WAVE_BUILD=%s: not one of plain, vex, wide, groups\n", name);
    std::exit(2);
}();

constexpr float kRate = 48000.0f;
constexpr int32_t kDropoutBlock = 64;
constexpr int32_t kShapeEveryBlocks = 50;
constexpr auto kLoadEvery = std::chrono::milliseconds(500);
constexpr double kDropoutSeconds = 3.0;

enum Program : int64_t { DefaultProgram = 0, WorstCase = 1, Rompler = 2 };

const char* programFile(int64_t program) {
    switch (program) {
        case WorstCase: return "worst_case.tvp";
        case Rompler: return "rompler.tvp";
        default: return "default.tvp";
    }
}

std::vector<char> readProgram(int64_t program) { return readPerfProgram(programFile(program)); }

VstIntPtr VSTCALLBACK benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// A chord of `count` keys.
std::vector<int32_t> chordOfKeys(int32_t count) {
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < count; ++i) keys.push_back(36 + (i * 7) % 48 + i / 7);
    return keys;
}

// The chord a program is measured with: eight keys, all 24 voices for the worst case.
std::vector<int32_t> chordKeys(int64_t program) { return chordOfKeys(program == WorstCase ? kVoiceCount : 8); }

struct BenchPlugin {
    explicit BenchPlugin(int64_t program, int32_t block) : chunk(readProgram(program)) {
        plugin = std::make_unique<kutrem_tavro>(benchHost);
        plugin->setSampleRate(kRate);
        plugin->setBlockSize(block);
        plugin->resume();
        if (chunk.empty() || plugin->setChunk(chunk.data(), static_cast<VstInt32>(chunk.size()), false) != 1)
            std::fprintf(stderr, "program_bench: %s does not load\n", programFile(program));
        if (program == Rompler) std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // sample maps
        left.resize(static_cast<size_t>(block));
        right.resize(static_cast<size_t>(block));
    }
    void noteOn(int32_t key) { plugin->engine->handleMidiEvent(0x90, key, 100); }
    void render(int32_t frames) {
        float* outputs[2] = {left.data(), right.data()};
        plugin->processReplacing(nullptr, outputs, frames);
        benchmark::DoNotOptimize(left.data());
    }
    std::vector<char> chunk;
    std::unique_ptr<kutrem_tavro> plugin;
    std::vector<float> left, right;
};

// Arguments: program, block size.
void BM_Program(benchmark::State& state) {
    const int64_t program = state.range(0);
    const auto block = static_cast<int32_t>(state.range(1));
    BenchPlugin bench(program, block);
    for (int32_t key : chordKeys(program)) bench.noteOn(key);
    for (int32_t i = 0; i < 8192 / block; ++i) bench.render(block);  // past the attack and the first builds
    int64_t frames = 0;
    for (auto _ : state) {
        bench.render(block);
        frames += block;
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Program)
    ->ArgNames({"program", "block"})
    ->Args({DefaultProgram, 512})
    ->Args({DefaultProgram, 32})
    ->Args({WorstCase, 512})
    ->Args({WorstCase, 32})
    ->Args({Rompler, 512})
    ->MinTime(1.0);

// The first chord of a new instance: made, its program loaded, its page helper done (engine/engine_pages.h)
// and 16 silent 64-frame blocks played, as a host plays before the first note; then a chord and its block.
// "block_min"/"block_max" are that block's thread CPU time as a fraction of the block's real-time budget,
// "faults" the most page faults the rendering thread took in it. Arguments: program, keys in the chord,
// whether pages are mapped ahead (0: as before there was a helper, the audio thread maps every page).
void BM_FirstBlock(benchmark::State& state) {
    const int64_t program = state.range(0);
    const auto keys = static_cast<int32_t>(state.range(1));
    constexpr int32_t kSilentBlocks = 16;
    setPagesMappedAhead(state.range(2) != 0);
    double smallest = 1e9;
    double largest = 0.0;
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<BenchPlugin>(program, kDropoutBlock);
        waitForMappedPages();
        for (int32_t b = 0; b < kSilentBlocks; ++b) bench->render(kDropoutBlock);
        state.ResumeTiming();
        const long faultsBefore = threadPageFaults();
        const double before = threadSeconds();
        for (int32_t key : chordOfKeys(keys)) bench->noteOn(key);
        bench->render(kDropoutBlock);
        const double fraction = (threadSeconds() - before) / (kDropoutBlock / kRate);
        const long blockFaults = threadPageFaults() - faultsBefore;
        smallest = fraction < smallest ? fraction : smallest;
        largest = fraction > largest ? fraction : largest;
        faults = blockFaults > faults ? blockFaults : faults;
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
    setPagesMappedAhead(true);
    state.counters["block_min"] = smallest;
    state.counters["block_max"] = largest;
    state.counters["faults"] = static_cast<double>(faults);
}
BENCHMARK(BM_FirstBlock)
    ->ArgNames({"program", "keys", "ahead"})
    ->ArgsProduct({{DefaultProgram, WorstCase}, {8, kVoiceCount}, {0, 1}})
    ->Iterations(20);

// The per-frame cost of 32-frame blocks over that of 512-frame blocks, for the same chord on two
// instances measured in turns (so that a change in the machine's load hits both): "ratio" compares the
// cheapest round of each. Argument: program.
void BM_BlockOverhead(benchmark::State& state) {
    const int64_t program = state.range(0);
    constexpr int32_t kFramesPerRound = 16384;
    BenchPlugin large(program, 512), small(program, 32);
    for (BenchPlugin* bench : {&large, &small}) {
        for (int32_t key : chordKeys(program)) bench->noteOn(key);
        for (int32_t i = 0; i < 8192 / 32; ++i) bench->render(32);
    }
    double best[2] = {1e9, 1e9};
    for (auto _ : state) {
        for (int32_t which = 0; which < 2; ++which) {
            BenchPlugin& bench = which == 0 ? large : small;
            const int32_t block = which == 0 ? 512 : 32;
            const double before = threadSeconds();
            for (int32_t done = 0; done < kFramesPerRound; done += block) bench.render(block);
            const double seconds = threadSeconds() - before;
            best[which] = seconds < best[which] ? seconds : best[which];
        }
    }
    state.counters["rtf_512"] = kFramesPerRound / kRate / best[0];
    state.counters["rtf_32"] = kFramesPerRound / kRate / best[1];
    state.counters["ratio"] = best[1] / best[0];
}
BENCHMARK(BM_BlockOverhead)->ArgNames({"program"})->Arg(DefaultProgram)->Arg(WorstCase)->Iterations(40);

// Argument: program.
void BM_Dropouts(benchmark::State& state) {
    const int64_t program = state.range(0);
    double worst = 0.0;
    double worstFirst = 0.0;
    int64_t loads = 0;
    for (auto _ : state) {
        BenchPlugin bench(program, kDropoutBlock);
        const int32_t shapeIndex = bench.plugin->engine->registry->indexOf("O0ShpTb");
        std::atomic<bool> running{true};
        std::atomic<int64_t> loaded{0};
        std::thread host([&] {
            auto next = std::chrono::steady_clock::now() + kLoadEvery;
            while (running.load()) {
                std::this_thread::sleep_until(next);
                next += kLoadEvery;
                if (!running.load()) break;
                bench.plugin->setChunk(bench.chunk.data(), static_cast<VstInt32>(bench.chunk.size()), false);
                loaded.fetch_add(1);
            }
        });
        const double budget = kDropoutBlock / kRate;
        const int32_t blocks = static_cast<int32_t>(kDropoutSeconds * kRate / kDropoutBlock);
        const auto start = std::chrono::steady_clock::now();
        for (int32_t b = 0; b < blocks; ++b) {
            std::this_thread::sleep_until(start + std::chrono::duration<double>(b * budget));
            const double before = threadSeconds();
            if (b == 0)
                for (int32_t key : chordKeys(program)) bench.noteOn(key);
            if (b > 0 && b % kShapeEveryBlocks == 0)
                bench.plugin->setParameter(shapeIndex, (b / kShapeEveryBlocks) % 2 == 0 ? 0.25f : 0.75f);
            bench.render(kDropoutBlock);
            const double fraction = (threadSeconds() - before) / budget;
            if (b == 0)
                worstFirst = fraction > worstFirst ? fraction : worstFirst;
            else
                worst = fraction > worst ? fraction : worst;
        }
        running.store(false);
        host.join();
        loads += loaded.load();
    }
    state.counters["max_block"] = worst > worstFirst ? worst : worstFirst;
    state.counters["max_later"] = worst;
    state.counters["first_block"] = worstFirst;
    state.counters["loads"] = static_cast<double>(loads);
}
BENCHMARK(BM_Dropouts)->ArgNames({"program"})->Arg(DefaultProgram)->Arg(WorstCase)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
