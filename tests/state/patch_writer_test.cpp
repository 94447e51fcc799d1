// Patches written by the asset tools: values set by id and text, and chunks whose dictionary block names
// the files they depend on, so that a missing sample map is reported by name when the patch loads.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "state/chunk_resolution.h"
#include "state/patch_writer.h"
#include "state/program_chunk.h"

namespace {

int count(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

TEST(PatchWriter, SetsValuesByItemNameOrNumberAndRefusesWhatItCannotSet) {
    auto engine = std::make_unique<SynthEngine>();
    ParameterRegistry& registry = *engine->registry;
    struct Case {
        PatchValue value;
        bool applied;
        const char* id;  // the record to look at
        float plain;     // its value afterwards
    };
    const Case cases[] = {
        {{"O0Type", "Rompler"}, true, "O0Type", 4.0f},
        {{"MM0SRC", "PITCHW"}, true, "MM0SRC", 20.0f},
        {{"MM0AMT1", "2"}, true, "MM0AMT1", 2.0f},
        {{"MM0AMT1", "two"}, false, "MM0AMT1", 2.0f},  // unchanged
        {{"O0Type", "Banjo"}, false, "O0Type", 4.0f},
        {{"NoSuchId", "1"}, false, "O0Type", 4.0f},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(applyPatchValue(registry, c.value, error), c.applied) << c.value.id << " " << c.value.value;
        EXPECT_EQ(error.empty(), c.applied) << error;
        EXPECT_EQ(registry[registry.indexOf(c.id)].getPlain(), c.plain) << c.value.id << " " << c.value.value;
    }
}

TEST(PatchWriter, ChunkNamesItsSampleMapsAndAMissingOneIsReported) {
    auto engine = std::make_unique<SynthEngine>();
    ParameterRegistry& registry = *engine->registry;
    std::string error;
    ASSERT_TRUE(applyPatchValue(registry, {"O1Type", "Rompler"}, error)) << error;
    const std::vector<uint8_t> chunk =
        writePatchChunk(registry, "Strings", {{"O1R-S", "Gone Strings.sfz"}, {"O2R-S", "Gone Strings.sfz"}}, error);
    ASSERT_FALSE(chunk.empty()) << error;

    ParsedChunk parsed;
    const ChunkIdentifierIndex index(registry);
    ASSERT_TRUE(parseProgramChunk(index, chunk.data(), chunk.size(), parsed));
    EXPECT_EQ(count(parsed.dictionary, "Gone Strings.sfz"), 1);
    EXPECT_EQ(count(parsed.dictionary, "Rompler"), 1);  // the registry's own selections are there too

    // Loaded where the map is missing: its stored hash stays unresolved and the report names the file.
    ProgramChunk reader(registry);
    ASSERT_EQ(reader.read(chunk.data(), static_cast<int32_t>(chunk.size()), true), 1);
    EXPECT_EQ(reader.lastUnresolvedWords().count(hashName("Gone Strings.sfz")), 1u);
    EXPECT_EQ(buildMissingDependencyMessage(reader.lastUnresolvedWords(), parsed.dictionary).rfind("Gone Strings.sfz\n", 0),
              0u);
    EXPECT_EQ(reader.programName(), "Strings");

    EXPECT_TRUE(writePatchChunk(registry, "x", {{"NoSuchId", "a.sfz"}}, error).empty());
    EXPECT_NE(error.find("NoSuchId"), std::string::npos);
}

TEST(PatchWriter, ShippedRomplerPatchNamesBothSampleMaps) {
    std::ifstream file(std::string(TAVRO_SOURCE_DIR) + "/data/patches/Tavro/Rompler/Rompler Keys and Flute.tvp",
                       std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto engine = std::make_unique<SynthEngine>();
    ParsedChunk parsed;
    const ChunkIdentifierIndex index(*engine->registry);
    ASSERT_TRUE(parseProgramChunk(index, bytes.data(), bytes.size(), parsed));
    EXPECT_EQ(count(parsed.dictionary, "Tavro Keys.sfz"), 1);
    EXPECT_EQ(count(parsed.dictionary, "Tavro Flute.sfz"), 1);
}

}  // namespace
