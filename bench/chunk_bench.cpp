// Program chunk write and read over the engine's full registry: a host saving and restoring a project.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/synth_engine.h"
#include "state/default_program.h"
#include "state/program_chunk.h"

namespace {

void BM_ChunkWrite(benchmark::State& state) {
    auto engine = std::make_unique<SynthEngine>();  // megabytes of voice memory: not on the stack
    ProgramChunk chunk(*engine->registry);
    for (auto _ : state) {
        void* data = nullptr;
        benchmark::DoNotOptimize(chunk.write(&data));
    }
    state.counters["records"] = engine->registry->size();
}
BENCHMARK(BM_ChunkWrite);

// Hash-word identifiers, resolved through the index.
void BM_ChunkRead(benchmark::State& state) {
    auto engine = std::make_unique<SynthEngine>();  // megabytes of voice memory: not on the stack
    ProgramChunk chunk(*engine->registry);
    void* data = nullptr;
    const int32_t size = chunk.write(&data);
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    for (auto _ : state) benchmark::DoNotOptimize(chunk.read(bytes.data(), size, false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_ChunkRead);

// Names-form identifiers: the same chunk with every identifier stored as its parameter id.
void BM_ChunkReadNames(benchmark::State& state) {
    auto engine = std::make_unique<SynthEngine>();  // megabytes of voice memory: not on the stack
    ProgramChunk chunk(*engine->registry);
    const ParameterRegistry& registry = *engine->registry;
    const std::vector<uint8_t> current = writeProgramChunk(registry, "names");
    std::vector<uint8_t> bytes(current.begin(), current.begin() + 48);
    const char version[] = "20071202";
    std::copy(version, version + 8, bytes.begin() + 24);
    for (const ParameterRecord& record : registry.records) bytes.insert(bytes.end(), record.id.c_str(), record.id.c_str() + record.id.size() + 1);
    bytes.push_back(0);
    bytes.resize(bytes.size() + 24, 0);
    const size_t valuesAt = current.size() - 4 * registry.records.size();
    bytes.insert(bytes.end(), current.begin() + static_cast<long>(valuesAt), current.end());
    const int32_t size = static_cast<int32_t>(bytes.size());
    for (auto _ : state) benchmark::DoNotOptimize(chunk.read(bytes.data(), size, false));
}
BENCHMARK(BM_ChunkReadNames);

}  // namespace
