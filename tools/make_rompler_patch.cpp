// Writes the Rompler demo patch: the built-in default program with its first two oscillators turned into
// Rompler slots on the shipped maps "Tavro Keys.sfz" and "Tavro Flute.sfz" (the flute an octave up and
// quieter), saved as a preset file. It keeps the default program's pitch bend, vibrato and reverb, plays as
// loud as the default program and follows velocity over about 19 dB.
//
//   make_rompler_patch <output.tvp>
//
// The sample choices are stored by the names' hashes, as the plug-in stores them, whatever zone files the
// tool itself can see; the plug-in resolves them against its own samples folder when it loads the file,
// and the dictionary block names the two maps, so a samples folder without them is reported.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"
#include "state/default_program.h"
#include "state/patch_writer.h"
#include "state/program_chunk.h"

namespace {

constexpr char kProgramName[] = "Rompler Keys and Flute";

const PatchValue kValues[] = {
    {"O0On", "1"}, {"O0Type", "Rompler"}, {"O0Kt", "127"}, {"O0Amp", "0.9"}, {"O0US", "0"},
    {"O1On", "1"}, {"O1Type", "Rompler"}, {"O1Kt", "127"}, {"O1Amp", "0.3"}, {"O1Ocs", "1"}, {"O1US", "0"},
    // The samples are quieter than the computed saw: the voice level brings the patch to the default
    // program's loudness.
    {"VA", "0.72"},
    // Velocity sets the level from 0.11 (velocity 1) to 1 (velocity 127).
    {"EG0LVS", "0.9"},
};

const std::vector<PatchItem> kSampleMaps = {{"O0R-S", "Tavro Keys.sfz"}, {"O1R-S", "Tavro Flute.sfz"}};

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
    std::string error;
    for (const PatchValue& value : kValues) {
        if (!applyPatchValue(registry, value, error)) {
            std::fprintf(stderr, "make_rompler_patch: %s\n", error.c_str());
            return 1;
        }
    }
    engine->GLC = 0.0f;
    const std::vector<uint8_t> chunk = writePatchChunk(registry, kProgramName, kSampleMaps, error);
    if (chunk.empty()) {
        std::fprintf(stderr, "make_rompler_patch: %s\n", error.c_str());
        return 1;
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "make_rompler_patch: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
