// Voice engine: 10 s of 24 held voices at 44.1 kHz, rendered in host blocks of 512 frames.
// Reports the real-time factor (seconds of audio per second of processing).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kSeconds = 10;
constexpr int32_t kBlock = 512;

void testSource(Voice* voice, float* buffer, int32_t frames, void* user) {
    const float level = 0.01f;
    for (int32_t i = 0; i < 2 * frames; ++i) buffer[i] += level;
}

// Only the engine's own work: every component switch off, a test source in every voice.
void useTestSource(SynthEngine& engine) {
    ParameterRegistry& registry = *engine.registry;
    for (int32_t i = 0; i < registry.size(); ++i) {
        const std::string& id = registry[i].id;
        if (id.size() > 2 && id.compare(id.size() - 2, 2, "On") == 0) registry[i].setPlain(0.0f);
    }
    for (Voice& voice : engine.voices) {
        voice.testSource = &testSource;
        voice.testSourceStage = 0;
    }
}

void renderHeldVoices(benchmark::State& state, bool withTestSource) {
    auto engine = std::make_unique<SynthEngine>();
    engine->setEngineSampleRate(kRate);
    if (withTestSource) useTestSource(*engine);
    // A few matrix rows so that the modulation path runs too.
    engine->registry->operator[](engine->registry->indexOf("MM0SRC")).setPlain(15.0f);   // VEL
    engine->registry->operator[](engine->registry->indexOf("MM0DST1")).setPlain(5.0f);   // O1-PITCH
    engine->registry->operator[](engine->registry->indexOf("MM0AMT1")).setPlain(1.0f);
    for (int32_t k = 0; k < kVoiceCount; ++k) engine->handleMidiEvent(0x90, 36 + k, 100);
    std::vector<float> left(kBlock), right(kBlock);
    const int32_t total = static_cast<int32_t>(kRate) * kSeconds;
    for (auto _ : state) {
        for (int32_t done = 0; done < total; done += kBlock) {
            engine->renderBlock(left.data(), right.data(), kBlock, false);
            benchmark::DoNotOptimize(left.data());
        }
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_Engine24VoicesTestSource(benchmark::State& state) { renderHeldVoices(state, true); }
void BM_Engine24VoicesDefaultSlot(benchmark::State& state) { renderHeldVoices(state, false); }

}  // namespace

BENCHMARK(BM_Engine24VoicesTestSource)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Engine24VoicesDefaultSlot)->Unit(benchmark::kMillisecond)->UseRealTime();
