// Cost of the master-effect chain per 512-frame chunk, and a 60-second soak of decaying tails that shows
// whether the time per chunk stays flat once the input stops (denormal tails).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/denormal_guard.h"
#include "engine/synth_engine.h"
#include "params/permutation.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kChunk = 512;

std::vector<float> makeNoise(size_t count, float amplitude) {
    std::vector<float> v(count);
    uint32_t seed = 2024;
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Every effect on with settings that make each one work: all stages of the phaser, every band of the
// equalizer, a crossed delay with feedback, a long reverb.
void switchEverythingOn(SynthEngine& e) {
    e.chorusParams.on = 1.0f;
    e.phaserParams.on = 1.0f;
    e.phaserParams.stages = 12.0f;
    e.phaserParams.feedback = 0.5f;
    e.distortionParams.on = 1.0f;
    e.delayParams.on = 1.0f;
    e.delayParams.feedback = 0.7f;
    e.reverbParams.on = 1.0f;
    e.reverbParams.wet = 0.5f;
    e.limiterParams.on = 1.0f;
    e.equalizerParams.lowShelfOn = e.equalizerParams.peakOn = e.equalizerParams.highShelfOn = 1.0f;
    e.equalizerParams.lowShelfAmp = 3.0f;
    e.equalizerParams.peakAmp = -3.0f;
    e.equalizerParams.highShelfAmp = 2.0f;
}

void setRealTimeFactor(benchmark::State& state) {
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kChunk / kRate,
                                               benchmark::Counter::kIsRate);
}

// Feeds fresh noise into the mix and runs the chain once per iteration, under the flush mode of
// renderBlock; reports the real-time factor.
void runChain(benchmark::State& state, SynthEngine& e) {
    const std::vector<float> input = makeNoise(2 * kChunk * 64, 0.3f);
    size_t at = 0;
    for (auto _ : state) {
        std::memcpy(e.mix, input.data() + at, sizeof(e.mix));
        at = (at + 2 * kChunk) % input.size();
        DenormalGuard flush;
        e.runEffectChain(kChunk);
        benchmark::ClobberMemory();
    }
    setRealTimeFactor(state);
}

// The whole chain, every effect on, one 512-frame chunk per iteration (time per iteration = per chunk).
void BM_EffectChainAllOn(benchmark::State& state) {
    auto engine = std::make_unique<SynthEngine>();
    switchEverythingOn(*engine);
    runChain(state, *engine);
}
BENCHMARK(BM_EffectChainAllOn);

// A change of the effect order with every effect on: the two orders swap the equalizer and the delay
// (so that the chorus, the phaser and the distortion ahead go on from copies, the reverb and the limiter
// behind them too, and the two swapped start afresh). Argument 0: the chunk that begins the transition
// (the copies, the emptied units, both chains); 1: a chunk of the transition after it (both chains, the
// old one ringing out), each iteration one chunk. Time per iteration = per chunk.
void BM_EffectOrderChange(benchmark::State& state) {
    auto engine = std::make_unique<SynthEngine>();
    SynthEngine& e = *engine;
    switchEverythingOn(e);
    const std::vector<float> input = makeNoise(2 * kChunk * 64, 0.3f);
    size_t at = 0;
    const auto chunk = [&] {
        std::memcpy(e.mix, input.data() + at, sizeof(e.mix));
        at = (at + 2 * kChunk) % input.size();
        DenormalGuard flush;
        e.runEffectChain(kChunk);
        benchmark::ClobberMemory();
    };
    const uint8_t orders[2][kEffectCount] = {{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 6, 4, 5, 3}};
    int32_t next = 1;
    for (int32_t k = 0; k < 64; ++k) chunk();  // the rings written through
    const bool beginning = state.range(0) == 0;
    for (auto _ : state) {
        if (beginning || e.fxFadeFrames == 0) {
            state.PauseTiming();
            while (e.fxFadeFrames != 0) chunk();
            e.FxOrder = static_cast<float>(encodePermutation(orders[next], kEffectCount));
            next = 1 - next;
            if (!beginning) chunk();
            state.ResumeTiming();
        }
        chunk();
    }
    state.SetLabel(beginning ? "the chunk that begins it" : "a chunk while the old chain rings out");
    setRealTimeFactor(state);
}
BENCHMARK(BM_EffectOrderChange)->Arg(0)->Arg(1);

// One effect alone (argument: EffectId), the others off.
void BM_EffectAlone(benchmark::State& state) {
    auto engine = std::make_unique<SynthEngine>();
    SynthEngine& e = *engine;
    switchEverythingOn(e);
    const int32_t id = static_cast<int32_t>(state.range(0));
    if (id != EffectChorus) e.chorusParams.on = 0.0f;
    if (id != EffectPhaser) e.phaserParams.on = 0.0f;
    if (id != EffectDistortion) e.distortionParams.on = 0.0f;
    if (id != EffectDelay) e.delayParams.on = 0.0f;
    if (id != EffectReverb) e.reverbParams.on = 0.0f;
    if (id != EffectLimiter) e.limiterParams.on = 0.0f;
    if (id != EffectEqualizer)
        e.equalizerParams.lowShelfOn = e.equalizerParams.peakOn = e.equalizerParams.highShelfOn = 0.0f;
    static const char* const kLabels[] = {"chorus", "phaser", "distortion", "delay", "reverb", "limiter", "equalizer"};
    state.SetLabel(kLabels[id]);
    runChain(state, e);
}
BENCHMARK(BM_EffectAlone)->DenseRange(0, 6);

// 60 s of audio: one second of noise into a delay with feedback 0.99 (short times, so the tail passes
// the loop thousands of times) and an undamped reverb, then silence while the tails decay. Argument 1
// runs each chunk under the engine's flush-to-zero mode as renderBlock does, 0 without it. Counters:
// microseconds per chunk in the second after the input stops and in the last second, and their ratio.
void BM_DenormalSoak(benchmark::State& state) {
    const bool flushMode = state.range(0) != 0;
    constexpr int32_t kChunksPerSecond = static_cast<int32_t>(kRate) / kChunk;
    constexpr int32_t kSeconds = 60;
    double early = 0.0, late = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<SynthEngine>();
        SynthEngine& e = *engine;
        e.delayParams.on = 1.0f;
        e.delayParams.feedback = 0.99f;
        e.delayParams.timeOrTempo = 0.0f;
        e.delayParams.timeLeft = 0.005f;
        e.delayParams.timeRight = 0.007f;
        e.reverbParams.on = 1.0f;
        e.reverbParams.damp = 0.0f;
        e.reverbParams.preDelay = 0.0f;
        const std::vector<float> input = makeNoise(2 * kChunk, 0.5f);
        state.ResumeTiming();
        std::vector<double> perSecond(kSeconds, 0.0);
        for (int32_t chunk = 0; chunk < kSeconds * kChunksPerSecond; ++chunk) {
            if (chunk < kChunksPerSecond)
                std::memcpy(e.mix, input.data(), sizeof(e.mix));
            else
                std::memset(e.mix, 0, sizeof(e.mix));
            const auto start = std::chrono::steady_clock::now();
            if (flushMode) {
                DenormalGuard flush;
                e.runEffectChain(kChunk);
            } else {
                e.runEffectChain(kChunk);
            }
            const auto stop = std::chrono::steady_clock::now();
            perSecond[chunk / kChunksPerSecond] += std::chrono::duration<double, std::micro>(stop - start).count();
        }
        early = perSecond[1] / kChunksPerSecond;
        late = perSecond[kSeconds - 1] / kChunksPerSecond;
    }
    state.counters["us_per_chunk_after_input"] = early;
    state.counters["us_per_chunk_last_second"] = late;
    state.counters["last_over_first"] = early > 0.0 ? late / early : 0.0;
    state.SetLabel(flushMode ? "flush-to-zero" : "no flush mode");
}
BENCHMARK(BM_DenormalSoak)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
