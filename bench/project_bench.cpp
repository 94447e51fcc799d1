// What a user with a real project feels, beside the engine's own speed (program_bench):
//
//   BM_Instances         resident memory and creation time of 16 plug-in instances made one after another
//                        in one process: "first_*" is the first instance (it also makes the process-wide
//                        sample pool, wave bank and tables), "further_*" the mean of the 15 after it
//                        ("further_cpu_ms" the creating thread's CPU time), and "total_MB" what all 16
//                        hold together; times are the smallest of the rounds. Memory is the process's resident set, read
//                        from /proc/self/statm after giving the heap's free pages back (malloc_trim), so
//                        run it on its own (--benchmark_filter=BM_Instances) or first. Memory is read once
//                        the page helper has mapped what each instance's first notes write
//                        (engine/engine_pages.h); "ahead:0" runs without it, as before there was one.
//   BM_RomplerFirstSound the time from a Rompler preset load (on a host thread, as the preset browser
//                        loads it) until a note sounds, the audio thread striking the note again in every
//                        64-frame block paced in real time; a new pool each round, so the samples are
//                        decoded each time. "first_sound_ms" counts from the start of the load,
//                        "load_call_ms" is how long the load call itself took.
//   Editor first open and reopen, off screen and under Xvfb:   (to come: BM_EditorOpen)
//   Voice cost beside a peer synthesizer (thread CPU, chords): (to come: BM_VoiceCost)

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_pages.h"
#include "engine/synth_engine.h"
#include "plugin/kutrem_tavro.h"
#include "presets/preset_file.h"

namespace {

constexpr int32_t kInstances = 16;
constexpr float kRate = 44100.0f;
constexpr int32_t kStrikeBlock = 64;
constexpr int32_t kStruckKey = 60;
constexpr float kSoundingLevel = 1e-4f;
constexpr double kGiveUpSeconds = 2.0;
constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;
constexpr char kRomplerPreset[] = "/data/patches/Brovane Factory/Rompler/Chorus Keys.tvp";

VstIntPtr VSTCALLBACK benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

double residentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(file);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::unique_ptr<kutrem_tavro> makeInstance() {
    auto plugin = std::make_unique<kutrem_tavro>(benchHost);
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(kStrikeBlock);
    plugin->resume();
    return plugin;
}

// Argument: whether pages are mapped ahead (0: as before there was a page helper).
void BM_Instances(benchmark::State& state) {
    setPagesMappedAhead(state.range(0) != 0);
    double firstSeconds = 1e9, furtherSeconds = 1e9, furtherCpu = 1e9;
    double firstBytes = 0.0, furtherBytes = 0.0, totalBytes = 0.0;
    for (auto _ : state) {
        malloc_trim(0);
        const double base = residentBytes();
        std::vector<std::unique_ptr<kutrem_tavro>> instances;
        double first = 0.0, further = 0.0, cpu = 0.0, afterFirst = 0.0;
        for (int32_t i = 0; i < kInstances; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const double startCpu = threadSeconds();
            instances.push_back(makeInstance());
            const double seconds = secondsSince(start);
            if (i == 0) {
                first = seconds;
                waitForMappedPages();
                afterFirst = residentBytes();
            } else {
                further += seconds;
                cpu += threadSeconds() - startCpu;
            }
        }
        waitForMappedPages();
        const double all = residentBytes();
        // Each round keeps its smallest figures: a busy machine only ever adds time.
        firstSeconds = std::min(firstSeconds, first);
        furtherSeconds = std::min(furtherSeconds, further / (kInstances - 1));
        furtherCpu = std::min(furtherCpu, cpu / (kInstances - 1));
        firstBytes = afterFirst - base;
        furtherBytes = (all - afterFirst) / (kInstances - 1);
        totalBytes = all - base;
        instances.clear();
    }
    state.counters["first_ms"] = firstSeconds * 1e3;
    state.counters["further_ms"] = furtherSeconds * 1e3;
    state.counters["further_cpu_ms"] = furtherCpu * 1e3;
    state.counters["first_MB"] = firstBytes / kBytesPerMegabyte;
    state.counters["further_MB"] = furtherBytes / kBytesPerMegabyte;
    state.counters["total_MB"] = totalBytes / kBytesPerMegabyte;
    setPagesMappedAhead(true);
}
BENCHMARK(BM_Instances)->ArgNames({"ahead"})->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RomplerFirstSound(benchmark::State& state) {
    const std::string preset = std::string(TAVRO_SOURCE_DIR) + kRomplerPreset;
    std::vector<double> sounds;
    std::vector<double> calls;
    for (auto _ : state) {
        auto plugin = makeInstance();  // the only instance: a new pool, so the samples are decoded again
        std::vector<float> left(kStrikeBlock), right(kStrikeBlock);
        float* outputs[2] = {left.data(), right.data()};
        for (int32_t i = 0; i < 8; ++i) plugin->processReplacing(nullptr, outputs, kStrikeBlock);

        std::atomic<bool> loaded{false};
        std::atomic<double> callSeconds{0.0};
        const auto start = std::chrono::steady_clock::now();
        std::thread host([&] {
            std::string error;
            if (!loadPresetFile(*plugin, preset, "Rompler", error))
                std::fprintf(stderr, "project_bench: %s\n", error.c_str());
            callSeconds.store(secondsSince(start));
            loaded.store(true);
        });
        const double budget = kStrikeBlock / kRate;
        double sounded = -1.0;
        for (int32_t block = 0; sounded < 0.0 && secondsSince(start) < kGiveUpSeconds; ++block) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(block * budget)));
            if (loaded.load()) {
                plugin->engine->handleMidiEvent(0x80, kStruckKey, 0);
                plugin->engine->handleMidiEvent(0x90, kStruckKey, 100);
            }
            plugin->processReplacing(nullptr, outputs, kStrikeBlock);
            float peak = 0.0f;
            for (int32_t i = 0; i < kStrikeBlock; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            if (loaded.load() && peak > kSoundingLevel) sounded = secondsSince(start);
        }
        host.join();
        sounds.push_back(sounded < 0.0 ? kGiveUpSeconds : sounded);
        calls.push_back(callSeconds.load());
        plugin.reset();
    }
    std::sort(sounds.begin(), sounds.end());
    std::sort(calls.begin(), calls.end());
    state.counters["first_sound_ms"] = sounds[sounds.size() / 2] * 1e3;
    state.counters["first_sound_max_ms"] = sounds.back() * 1e3;
    state.counters["load_call_ms"] = calls[calls.size() / 2] * 1e3;
}
BENCHMARK(BM_RomplerFirstSound)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
