// Real-time factor of the Rompler type: 24 voices x 4 Rompler slots playing the shipped looped stereo
// pad ("Tavro Pad.sfz"), each voice on its own key, rendered in host blocks of 512 frames. The "rtf"
// counter is seconds of audio per second of CPU time (above 1 is faster than real time).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "osc/oscillator_slot.h"
#include "params/parameter_registry.h"
#include "samples/rompler.h"
#include "samples/sample_pool.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;
constexpr int32_t kVoices = 24;
constexpr int32_t kSlots = 4;
constexpr int32_t kLowestKey = 42;

// Resolves the sample folder from this source file's path, going up from bench/ and into
// data/samples, so it depends on where the source sat when it was compiled.
std::string shippedSamples() {
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "samples").string();
}

void BM_TwentyFourVoicesFourRomplerSlots(benchmark::State& state) {
    // The pool is taken before any slot loads a sample; the inner scope then destroys the slots
    // and voices before releasing the pool.
    acquireSamplePool(shippedSamples());
    {
        ParameterRegistry registry;
        std::vector<std::unique_ptr<OscillatorSlot>> slots;
        for (int32_t k = 0; k < kSlots; ++k) {
            auto slot = std::make_unique<OscillatorSlot>();
            slot->On = 1.0f;
            slot->Type = 4.0f;
            slot->Semi = static_cast<float>(k);  // four slots, four steps
            // Each slot gets a different semitone and detune, so the four layers of a voice do not
            // render identical pitches.
            slot->Det = 3.0f * k;
            RomplerSampleSelection& s = slot->romplerSample;
            s.registry = &registry;
            s.recordIndex = registry.size();
            registry.add(48, 11, "O" + std::to_string(k) + "R-S", "", &s.value, Stepped, 0.5f, 0.5f, &s.changed)
                .setItems("<empty>|Tavro Pad.sfz");
            // The selection is set and then reloadIfChanged is called, which requests the load of
            // the chosen sample.
            s.value = 1.0f;
            s.reloadIfChanged();
            slots.push_back(std::move(slot));
        }
        // Polls every 5 ms until the first slot's sample map reports zones; only slot 0 is checked
        // before voices start.
        while (!getSampleMapZones(slots[0]->romplerSample.handle.load()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));

        // Voices are laid out as voice-major, slot-minor: index v * kSlots + k.
        auto voices = std::make_unique<RomplerVoice[]>(kVoices * kSlots);
        std::vector<ModBuffer> mods(kVoices * OscModInputs);
        for (int32_t v = 0; v < kVoices; ++v) {
            // Each voice's pitch row holds its key on every step: voice 0 gets 42 and voice 23
            // gets 65.
            for (float& x : mods[v * OscModInputs + OscModPitch].values)
                x = static_cast<float>(kLowestKey + v);
            for (int32_t k = 0; k < kSlots; ++k)
                voices[v * kSlots + k].noteOn(slots[k].get(), 1, kLowestKey + v, 0.8f, 1);
        }
        EngineRandom rng;
        std::vector<float> out(2 * kBlock);
        int64_t frames = 0;
        for (auto _ : state) {
            // The shared output is cleared at the start of each block, so every block begins from
            // silence.
            std::fill(out.begin(), out.end(), 0.0f);
            for (int32_t v = 0; v < kVoices; ++v)
                for (int32_t k = 0; k < kSlots; ++k)
                    voices[v * kSlots + k].renderWith(kRate, rng, slots[k].get(), &mods[v * OscModInputs], out.data(),
                                                      kBlock, 1.0f);
            benchmark::DoNotOptimize(out.data());
            frames += kBlock;
        }
        state.counters["rtf"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
        // Reports the first voice's count multiplied by all 96 voices.
        state.counters["regions"] = static_cast<double>(voices[0].count * kVoices * kSlots);
    }
    releaseSamplePool();
}
BENCHMARK(BM_TwentyFourVoicesFourRomplerSlots)->Unit(benchmark::kMicrosecond);

}  // namespace
