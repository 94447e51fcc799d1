// Writes the Rompler demo patch: the built-in default program with its first two oscillators turned into
// Rompler slots on the shipped maps "Tavro Keys.sfz" and "Tavro Flute.sfz" (the flute an octave up and
// quieter), saved as a preset file.
//
//   make_rompler_patch <output.tvp>
//
// The sample choices are stored by the names' hashes, as the plug-in stores them, whatever zone files the
// tool itself can see; the plug-in resolves them against its own samples folder when it loads the file.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"
#include "state/chunk_bytes.h"
#include "state/default_program.h"
#include "state/program_chunk.h"

namespace {

constexpr char kProgramName[] = "Rompler Keys and Flute";
constexpr size_t kStampBytes = 48;
constexpr size_t kNameBytes = 64;

struct Choice {
    const char* id;
    float value;
};

constexpr Choice kPlainValues[] = {
    {"O0On", 1.0f}, {"O0Type", 4.0f}, {"O0Kt", 127.0f}, {"O0Amp", 0.6f}, {"O0US", 0.0f},
    {"O1On", 1.0f}, {"O1Type", 4.0f}, {"O1Kt", 127.0f}, {"O1Amp", 0.2f}, {"O1Ocs", 1.0f}, {"O1US", 0.0f},
};

struct SampleChoice {
    const char* id;
    const char* zoneFile;
};

constexpr SampleChoice kSampleChoices[] = {{"O0R-S", "Tavro Keys.sfz"}, {"O1R-S", "Tavro Flute.sfz"}};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_rompler_patch <output.tvp>\n");
        return 2;
    }
    auto engine = std::make_unique<SynthEngine>();
    ParameterRegistry& registry = *engine->registry;
    ProgramChunk reader(registry);
    if (reader.read(kDefaultProgramChunk, static_cast<int32_t>(kDefaultProgramChunkSize), false) != 1) {
        std::fprintf(stderr, "make_rompler_patch: the default program does not load\n");
        return 1;
    }
    for (const Choice& choice : kPlainValues) {
        const int32_t index = registry.indexOf(choice.id);
        if (index < 0) {
            std::fprintf(stderr, "make_rompler_patch: no parameter %s\n", choice.id);
            return 1;
        }
        registry[index].setPlain(choice.value);
    }
    engine->GLC = 0.0f;
    std::vector<uint8_t> chunk = writeProgramChunk(registry, kProgramName);
    const size_t values = kStampBytes + 4 * static_cast<size_t>(registry.size()) + 4 + kNameBytes;
    for (const SampleChoice& choice : kSampleChoices) {
        const int32_t index = registry.indexOf(choice.id);
        if (index < 0 || values + 4 * static_cast<size_t>(index) + 4 > chunk.size()) {
            std::fprintf(stderr, "make_rompler_patch: no parameter %s\n", choice.id);
            return 1;
        }
        writeWordBE(&chunk[values + 4 * static_cast<size_t>(index)], hashName(choice.zoneFile));
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "make_rompler_patch: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
