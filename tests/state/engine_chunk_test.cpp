// The program chunk over the engine's own registry: the built-in default program, round trips of random
// patches and a legacy chunk rebuilt into matrix rows.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"
#include "state/chunk_bytes.h"
#include "state/default_program.h"
#include "state/program_chunk.h"
#include "state_fixture.h"

namespace {

std::vector<float> valuesOf(const ParameterRegistry& registry) {
    std::vector<float> out;
    for (const ParameterRecord& record : registry.records) out.push_back(record.getPlain());
    return out;
}

TEST(DefaultProgram, EveryIdentifierAndValueResolvesInTheRegistry) {
    auto engine = std::make_unique<SynthEngine>();  // megabytes of voice memory: not on the stack
    const ParameterRegistry& registry = *engine->registry;
    const ChunkIdentifierIndex index(registry);
    ParsedChunk parsed;
    ASSERT_TRUE(parseProgramChunk(index, kDefaultProgramChunk, kDefaultProgramChunkSize, parsed));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kDefaultProgramChunk) + 24, 8), "20080818");
    ASSERT_FALSE(parsed.targets.empty());
    for (size_t k = 0; k < parsed.targets.size(); ++k) {
        const uint32_t id = readWordBE(kDefaultProgramChunk + kChunkStampSize + 4 * k);
        EXPECT_FALSE(parsed.targets[k].empty()) << "identifier " << k << " (hash " << std::hex << id << ") names no parameter";
    }
    // No extension blocks: the values end the chunk.
    EXPECT_EQ(kDefaultProgramChunkSize, 8 * parsed.targets.size() + 116);

    ProgramChunk chunk(*engine->registry);
    ASSERT_EQ(chunk.read(kDefaultProgramChunk, static_cast<int32_t>(kDefaultProgramChunkSize), false), 1);
    EXPECT_TRUE(chunk.lastUnresolvedWords().empty());
    EXPECT_EQ(chunk.programName(), "- init -");
}

TEST(EngineChunk, RandomPatchesRoundTripExactly) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 5; ++trial) {
        auto source = std::make_unique<SynthEngine>();
        ProgramChunk sourceChunk(*source->registry);
        for (ParameterRecord& record : source->registry->records) record.setNormalized(unit(rng));
        const std::string name(64, static_cast<char>('a' + trial));  // a full field without NUL
        sourceChunk.setProgramName64(name.c_str());
        void* data = nullptr;
        const int32_t size = sourceChunk.write(&data);
        const size_t n = static_cast<size_t>(source->registry->size());
        EXPECT_GE(static_cast<size_t>(size), 8 * n + 116 + 19);

        auto target = std::make_unique<SynthEngine>();
        ProgramChunk targetChunk(*target->registry);
        ASSERT_EQ(targetChunk.read(data, size, false), 1);
        EXPECT_EQ(valuesOf(*target->registry), valuesOf(*source->registry)) << trial;
        EXPECT_EQ(targetChunk.programName(), name.substr(0, 63));
        EXPECT_TRUE(targetChunk.lastUnresolvedWords().empty());
    }
}

TEST(EngineChunk, LegacyConnectionLandsInTheFirstMatrixRow) {
    statetest::ChunkBuilder b("########");
    b.text("Volume").text("Mod Matrix O0-AMP += EG1").text("").name("Legacy", 24).floatWord(0.8f).floatWord(0.25f);
    auto engine = std::make_unique<SynthEngine>();
    ParameterRegistry& registry = *engine->registry;
    ProgramChunk chunk(registry);
    ASSERT_EQ(chunk.read(b.bytes.data(), static_cast<int32_t>(b.bytes.size()), false), 1);
    const ParameterRecord& src = registry[registry.indexOf("MM0SRC")];
    const ParameterRecord& dst = registry[registry.indexOf("MM0DST1")];
    EXPECT_STREQ(src.getItemName(static_cast<uint32_t>(src.getPlain())), "EG1");
    EXPECT_FLOAT_EQ(registry[registry.indexOf("MM0AMT1")].getPlain(), 25.0f);
    EXPECT_STREQ(dst.getItemName(static_cast<uint32_t>(dst.getPlain())), "O0-AMP");
    EXPECT_TRUE(chunk.lastUnresolvedWords().empty());
}


// Loading the program that is already loaded changes no value and raises no change flag, so nothing is
// rebuilt; a load that changes one shape value raises only that slot's flag. Values the load leaves at
// their defaults are never written twice in between (the audio thread would hear the defaults).
TEST(EngineChunk, ReloadingTheSameProgramMarksNothingChanged) {
    auto engine = std::make_unique<SynthEngine>();
    ParameterRegistry& registry = *engine->registry;
    ProgramChunk chunk(registry);
    registry[registry.indexOf("O1ShpTb")].setPlain(0.4f);
    const std::vector<uint8_t> stored = writeProgramChunk(registry, "Same");
    ASSERT_EQ(chunk.read(stored.data(), static_cast<int32_t>(stored.size()), false), 1);
    auto clearFlags = [&] {
        for (OscillatorSlot& slot : engine->voiceContext.osc) slot.shapeChanged = slot.displayChanged = slot.typeChanged = 0;
        for (FilterParams& filter : engine->voiceContext.filter) filter.changed = 0;
    };
    clearFlags();
    const std::vector<float> before = valuesOf(registry);
    ASSERT_EQ(chunk.read(stored.data(), static_cast<int32_t>(stored.size()), false), 1);
    EXPECT_EQ(valuesOf(registry), before);
    for (const OscillatorSlot& slot : engine->voiceContext.osc)
        EXPECT_EQ(slot.shapeChanged + slot.displayChanged + slot.typeChanged, 0);
    for (const FilterParams& filter : engine->voiceContext.filter) EXPECT_EQ(filter.changed, 0);

    registry[registry.indexOf("O1ShpTb")].setPlain(0.0f);  // the default: the load must bring 0.4 back
    registry[registry.indexOf("O2ShpTb")].setPlain(0.3f);  // not stored: the load resets it to 0
    clearFlags();
    ASSERT_EQ(chunk.read(stored.data(), static_cast<int32_t>(stored.size()), false), 1);
    EXPECT_EQ(valuesOf(registry), before);
    EXPECT_EQ(engine->voiceContext.osc[0].shapeChanged, 0);
    EXPECT_EQ(engine->voiceContext.osc[1].shapeChanged, 1);
    EXPECT_EQ(engine->voiceContext.osc[2].shapeChanged, 1);
    EXPECT_EQ(engine->voiceContext.osc[3].shapeChanged, 0);
}

}  // namespace
