// Real-time factors of the oscillators: seconds of audio rendered per second of CPU time (the "rtf"
// counter; above 1 is faster than real time).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/synth_engine.h"
#include "osc/oscillator_slot.h"
#include "params/parameter_registry.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;

void setRealTimeFactor(benchmark::State& state, int64_t frames) {
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

// One voice of one slot, rendered without an engine, for each own type.
void BM_OneVoiceOneSlot(benchmark::State& state) {
    auto slot = std::make_unique<OscillatorSlot>();
    auto voice = std::make_unique<OscillatorVoice>();
    slot->On = 1.0f;
    slot->Type = static_cast<float>(state.range(0));
    slot->ShpTm = slot->ShpTm1 = slot->ShpTw = slot->ShpTw1 = 1.0f;
    slot->ShpAm = slot->ShpAm1 = slot->ShpAw = slot->ShpAw1 = 1.0f;
    EngineRandom rng;
    ModBuffer mod[OscModInputs] = {};
    for (float& v : mod[OscModPitch].values) v = 60.0f;
    voice->start(slot.get(), true, 60, 1.0f, rng);
    std::vector<float> out(2 * kBlock);
    int64_t frames = 0;
    for (auto _ : state) {
        voice->renderWith(kRate, rng, mod, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        frames += kBlock;
    }
    setRealTimeFactor(state, frames);
}
BENCHMARK(BM_OneVoiceOneSlot)->ArgName("type")->DenseRange(0, 3);

std::unique_ptr<SynthEngine> engineWithWaveSlots(int32_t superVoices) {
    auto engine = std::make_unique<SynthEngine>();
    engine->setEngineSampleRate(kRate);
    ParameterRegistry& r = *engine->registry;
    for (int32_t k = 0; k < 4; ++k) {
        const std::string o = "O" + std::to_string(k);
        r[r.indexOf(o + "On")].setPlain(1.0f);
        r[r.indexOf(o + "Type")].setPlain(0.0f);
        r[r.indexOf(o + "Kt")].setPlain(127.0f);
        r[r.indexOf(o + "S-C")].setPlain(static_cast<float>(superVoices));
    }
    return engine;
}

// The whole engine with 24 voices held, each playing four Wave slots of 16 super voices.
void BM_TwentyFourVoicesFourWaveSlotsSixteenSuper(benchmark::State& state) {
    auto engine = engineWithWaveSlots(16);
    for (int32_t i = 0; i < 24; ++i) engine->handleMidiEvent(0x90, 36 + 2 * i, 100);
    std::vector<float> left(kBlock), right(kBlock);
    engine->renderBlock(left.data(), right.data(), kBlock, false);  // band-limited copies built here
    int64_t frames = 0;
    for (auto _ : state) {
        engine->renderBlock(left.data(), right.data(), kBlock, false);
        benchmark::DoNotOptimize(left.data());
        frames += kBlock;
    }
    setRealTimeFactor(state, frames);
}
BENCHMARK(BM_TwentyFourVoicesFourWaveSlotsSixteenSuper)->Unit(benchmark::kMillisecond);

// One held note while a shape parameter moves every 64-frame block: each block rebuilds the 64 frames.
void BM_ShapeAutomatedEvery64Frames(benchmark::State& state) {
    constexpr int32_t kAutomationBlock = 64;
    auto engine = engineWithWaveSlots(2);
    ParameterRegistry& r = *engine->registry;
    ParameterRecord& bend = r[r.indexOf("O0ShpTb1")];
    engine->handleMidiEvent(0x90, 60, 100);
    std::vector<float> left(kAutomationBlock), right(kAutomationBlock);
    int64_t frames = 0;
    float value = 0.0f;
    for (auto _ : state) {
        value = value < 1.0f ? value + 0.01f : 0.0f;
        bend.setNormalized(value);
        engine->renderBlock(left.data(), right.data(), kAutomationBlock, false);
        benchmark::DoNotOptimize(left.data());
        frames += kAutomationBlock;
    }
    setRealTimeFactor(state, frames);
}
BENCHMARK(BM_ShapeAutomatedEvery64Frames)->Unit(benchmark::kMicrosecond);

}  // namespace
