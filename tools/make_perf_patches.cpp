// Writes the programs that the speed benchmarks and the render-equality test play, as chunk files:
//   default.tvp     the built-in default program as this build has it;
//   worst_case.tvp  the heaviest patch a user can make: four Wave slots of 16 super voices each with shaped
//                   frames, three Ladder filters, three shapers and every master effect.
// The files under tests/data/perf/ were made once and are kept as they are, so that the measurements
// stay comparable when the built-in program changes.
//
//   make_perf_patches <output folder>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"
#include "state/default_program.h"
#include "state/program_chunk.h"

namespace {

struct Choice {
    const char* id;
    float value;
};

// Applied on top of the default program. Slot O0 keeps its own sound; O1..O3 copy its key tracking
// and play beside it.
constexpr Choice kWorstCase[] = {
    {"O0On", 1}, {"O0Type", 0}, {"O0S-C", 16}, {"O0ShpTb", 0.3f}, {"O0ShpAl1", 0.4f}, {"O0ShpMrp", 0.2f},
    {"O1On", 1}, {"O1Type", 0}, {"O1S-C", 16}, {"O1Form", 1}, {"O1Semi", 7}, {"O1ShpAc1", 0.6f},
    {"O2On", 1}, {"O2Type", 0}, {"O2S-C", 16}, {"O2Form", 2}, {"O2Ocs", 1}, {"O2ShFcp1", 1}, {"O2ShpAo1", 0.5f},
    {"O3On", 1}, {"O3Type", 0}, {"O3S-C", 16}, {"O3Form", 3}, {"O3Ocs", -1}, {"O3ShFfb1", 0.7f},
    {"F0O", 1},  {"F0T", 2},    {"F0LT", 0},    {"F0LF", 40},    {"F0LR", 0.4f},
    {"F1O", 1},  {"F1T", 2},    {"F1LT", 1},    {"F1LF", 60},    {"F1LR", 0.2f}, {"F1Kt", 64},
    {"F2O", 1},  {"F2T", 2},    {"F2LT", 2},    {"F2LF", 80},    {"F2LR", 0.6f}, {"F2Kt", 64},
    {"S0O", 1},  {"S1O", 1},    {"S2O", 1},
    {"ChFOn", 1}, {"PhsOn", 1}, {"DstOn", 1},   {"DlyOn", 1},    {"RevOn", 1}, {"LimOn", 1},
    {"EqLSOn", 1}, {"EqPeqOn", 1}, {"EqHSOn", 1},
};

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "make_perf_patches: cannot write %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_perf_patches <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    auto engine = std::make_unique<SynthEngine>();
    ParameterRegistry& registry = *engine->registry;
    ProgramChunk reader(registry);
    if (reader.read(kDefaultProgramChunk, static_cast<int32_t>(kDefaultProgramChunkSize), false) != 1) {
        std::fprintf(stderr, "make_perf_patches: the default program does not load\n");
        return 1;
    }
    engine->GLC = 0.0f;
    if (!writeFile(folder + "/default.tvp", writeProgramChunk(registry, "Perf Default")))
        return 1;

    const auto plain = [&](const char* id) { return registry[registry.indexOf(id)].getPlain(); };
    const float keyTrack = plain("O0Kt");
    const float amp = plain("O0Amp");
    for (const char* id : {"O1Kt", "O2Kt", "O3Kt"}) registry[registry.indexOf(id)].setPlain(keyTrack);
    for (const char* id : {"O1Amp", "O2Amp", "O3Amp"}) registry[registry.indexOf(id)].setPlain(amp * 0.5f);
    for (const Choice& choice : kWorstCase) {
        const int32_t index = registry.indexOf(choice.id);
        if (index < 0) {
            std::fprintf(stderr, "make_perf_patches: no parameter %s\n", choice.id);
            return 1;
        }
        registry[index].setPlain(choice.value);
    }
    return writeFile(folder + "/worst_case.tvp", writeProgramChunk(registry, "Perf Worst Case")) ? 0 : 1;
}
