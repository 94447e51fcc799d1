// Writes the factory bank: one preset file per patch below, as <bank folder>/<category>/<name>.tvp.
//
//   make_factory_bank <bank folder>      (for example "data/patches/Brovane Factory")
//
// Every patch starts from the registry's defaults (not from the default program, so that the bank does
// not change when that program does), with every oscillator following the keyboard and a calm pitch walk,
// then takes its own settings: an item name for a list parameter, a plain number for every other one.
// Items that name files of the data folder (wave forms, sample maps, arpeggiator scripts) are stored by
// their names' hashes, as the plug-in stores them, whether or not the tool can see those files; the
// chunk's dictionary block names them, so that a missing file is reported when the patch loads.
//
// Together the patches use every oscillator type and form, every filter type and mode, every shaper
// curve, every master effect, the shipped arpeggiator scripts and the shipped sample maps.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"
#include "state/chunk_bytes.h"
#include "state/chunk_resolution.h"
#include "state/program_chunk.h"

namespace {

struct Patch {
    const char* category;
    const char* name;
    std::vector<const char*> settings;  // "id=value"
};

// Applied to every patch before its own settings.
const std::vector<const char*> kBaseSettings = {
    "O0Kt=127", "O1Kt=127", "O2Kt=127", "O3Kt=127", "O0US=0.05", "O1US=0.05", "O2US=0.05", "O3US=0.05",
    "VA=0.35",  "EG0AT=0.005", "EG0DT1=0.5", "EG0S=0.7", "EG0RT1=0.3", "EG0RT2=0.3",
};

// Lists whose items are files of the data folder: their values need not be items the tool can see.
bool namesDataFile(const std::string& id) {
    return id == "ARMIND" || (id.size() > 2 && id[0] == 'O' && (id.compare(2, std::string::npos, "Form") == 0 ||
                                                                id.compare(2, std::string::npos, "R-S") == 0));
}

const std::vector<Patch>& factoryPatches() {
    static const std::vector<Patch> patches = {
        // ---- Bass ----
        {"Bass", "Sub Saw", {"O0Type=Wave", "O0Form=KO\\Saw", "O0Amp=0.45", "O1On=1", "O1Type=Wave", "O1Form=KO\\Square",
                             "O1Ocs=-1", "O1Amp=0.3", "PC=LEGATO", "EG0AT=0.002", "EG0S=0.8", "EG0RT1=0.12", "EG0RT2=0.12",
                             "F0O=1", "F0T=Std", "F0ST=Low Pass", "F0Kt=127", "F0SF=12", "F0SR=0.2",
                             "EG1AT=0.002", "EG1DT1=0.25", "EG1S=0.1", "MM0SRC=EG1", "MM0AMT1=36", "MM0DST1=F0-FREQ"}},
        {"Bass", "Acid Ladder", {"O0Type=Analog", "O0A-T=DBLSAW", "O0A-M=0.2", "O0Amp=0.5", "PC=MONO", "EG0S=0.9",
                                 "F0O=1", "F0T=Ladder", "F0LT=4", "F0Kt=127", "F0LF=6", "F0LR=0.75",
                                 "EG1AT=0.001", "EG1DT1=0.18", "EG1S=0", "MM0SRC=EG1", "MM0AMT1=48", "MM0DST1=F0-FREQ",
                                 "S0O=1", "S0S=TanH", "S0D=0.5", "S0M=1"}},
        {"Bass", "Pulse Thump", {"O0Type=Wave", "O0Form=Pulse 25", "O0Amp=0.5", "EG0DT1=0.4", "EG0S=0.5",
                                 "F0O=1", "F0T=Ladder", "F0LT=2", "F0Kt=127", "F0LF=18", "F0LR=0.3",
                                 "S0O=1", "S0S=Soft", "S0D=0.4", "S0M=1"}},
        {"Bass", "Round Triangle", {"O0Type=Wave", "O0Form=KO\\Tri", "O0Amp=0.6", "O1On=1", "O1Type=Wave",
                                    "O1Form=KO\\OSin", "O1Ocs=-1", "O1Amp=0.35", "F0O=1", "F0T=Ladder", "F0LT=1-NoRes",
                                    "F0Kt=127", "F0LF=24", "F1O=1", "F1T=Ladder", "F1LT=3", "F1Kt=127", "F1LF=30",
                                    "F1LR=0.2"}},
        // ---- Lead ----
        {"Lead", "Supersaw", {"O0Type=Wave", "O0Form=KO\\Saw", "O0S-C=7", "O0S-S=14", "O0Amp=0.35", "F0O=1",
                              "F0T=Std", "F0ST=Low Pass", "F0Kt=127", "F0SF=40", "F0SR=0.15", "ChFOn=1", "DlyOn=1",
                              "DlyMx=0.4", "RevOn=1"}},
        {"Lead", "PWM Sweep", {"O0Type=Analog", "O0A-T=PWM", "O0A-M=0.5", "O0Amp=0.45", "LF0F=Triangle",
                               "LF0PRD=2", "MM0SRC=LFO0", "MM0AMT1=40", "MM0DST1=O0-MORPH", "F0O=1", "F0T=Ladder",
                               "F0LT=2-NoRes", "F0Kt=127", "F0LF=36", "DstOn=1", "DstM=0.4"}},
        {"Lead", "Double Saw Drive", {"O0Type=Analog", "O0A-T=DBLSAW", "O0A-M=0.6", "O0Amp=0.4", "PC=LEGATO",
                                      "S0O=1", "S0S=Hard", "S0D=0.3", "S0M=0.7", "F1O=1", "F1T=Std",
                                      "F1ST=Low Pass", "F1Kt=127", "F1SF=30", "DlyOn=1", "DlyTT=1", "DlyMx=0.3"}},
        {"Lead", "Vowel Lead", {"O0Type=Wave", "O0Form=Formant\\Vowel A", "O0Amp=0.5", "LF0F=Sine", "LF0PRD=0.18",
                                "LF0AT=0.6", "MM0SRC=LFO0", "MM0AMT1=0.35", "MM0DST1=O0-PITCH", "F0O=1", "F0T=EQ",
                                "F0ET=Peak", "F0Kt=127", "F0EF=24", "F0EB=0.8", "F0ER=1.5", "RevOn=1"}},
        {"Lead", "Bit Square", {"O0Type=Wave", "O0Form=KO\\Square", "O0Amp=0.4", "S0O=1", "S0S=Bit", "S0D=0.6",
                                "S0M=0.8", "S1O=1", "S1S=Rate", "S1D=0.4", "S1M=0.6", "DlyOn=1", "DlyM=SS"}},
        // ---- Pad ----
        {"Pad", "Warm Strings", {"O0Type=Wave", "O0Form=KO\\OSaw", "O0Amp=0.3", "O0Det=-7", "O1On=1",
                                 "O1Type=Wave", "O1Form=KO\\OSaw", "O1Amp=0.3", "O1Det=7", "O1Pan=0.8", "O0Pan=0.2",
                                 "EG0AT=0.8", "EG0S=0.9", "EG0RT1=1.2", "EG0RT2=1.2", "F0O=1", "F0T=Std",
                                 "F0ST=Low Pass", "F0Kt=127", "F0SF=30", "ChFOn=1", "RevOn=1", "Rev=0.35"}},
        {"Pad", "Glass Additive", {"O0Type=Wave", "O0Form=Additive\\Bright", "O0Amp=0.3", "O1On=1", "O1Type=Wave",
                                   "O1Form=Additive\\Hollow", "O1Ocs=1", "O1Amp=0.2", "EG0AT=0.6", "EG0S=0.8",
                                   "EG0RT1=1.5", "EG0RT2=1.5", "PhsOn=1", "RevOn=1", "Rev=0.4"}},
        {"Pad", "Phased Pulse", {"O0Type=Analog", "O0A-T=PWM", "O0A-M=0.3", "O0Amp=0.35", "O0S-C=3", "O0S-S=8",
                                 "LF1F=Sine", "LF1PRD=4", "MM0SRC=LFO1", "MM0AMT1=25", "MM0DST1=O0-MORPH",
                                 "EG0AT=1", "EG0S=0.85", "EG0RT1=1", "EG0RT2=1", "PhsOn=1", "PhsFb=0.5", "RevOn=1"}},
        {"Pad", "Square Choir", {"O0Type=Wave", "O0Form=KO\\OSquare", "O0Amp=0.3", "O1On=1", "O1Type=Wave",
                                 "O1Form=KO\\OTri", "O1Ocs=1", "O1Amp=0.2", "EG0AT=0.7", "EG0S=0.9", "EG0RT1=1",
                                 "EG0RT2=1", "F0O=1", "F0T=EQ", "F0ET=High Shelf", "F0Kt=127", "F0EF=36", "F0EB=0.2",
                                 "F1O=1", "F1T=EQ", "F1ET=Low Shelf", "F1Kt=127", "F1EF=0", "F1EB=0.7", "ChFOn=1",
                                 "RevOn=1"}},
        // ---- Keys ----
        {"Keys", "Drawbar Organ", {"O0Type=Wave", "O0Form=Additive\\Organ", "O0Amp=0.25", "O1On=1", "O1Type=Wave",
                                   "O1Form=KO\\OSin", "O1Ocs=1", "O1Amp=0.1", "EG0AT=0.003", "EG0S=1",
                                   "EG0RT1=0.05", "EG0RT2=0.05", "EqLSOn=1", "EqLSA=1.5", "EqPeqOn=1", "EqPeqA=-1",
                                   "EqHSOn=1", "EqHSA=1.5", "LimOn=1"}},
        {"Keys", "Phase Mod Piano", {"O0Type=Wave", "O0Form=KO\\OSin", "O0Amp=0.5", "EG0AT=0.002", "EG0DT1=1.5",
                                     "EG0S=0.2", "F0O=1", "F0T=Osc", "F0OT=PM", "F0Kt=127", "F0OF=12", "F0OMx=0.6",
                                     "EG1AT=0.001", "EG1DT1=0.6", "EG1S=0", "MM0SRC=EG1", "MM0AMT1=-60",
                                     "MM0DST1=F0-MIX", "RevOn=1"}},
        {"Keys", "Ring Bell Keys", {"O0Type=Wave", "O0Form=KO\\OTri", "O0Amp=0.5", "EG0AT=0.002", "EG0DT1=2",
                                    "EG0S=0", "F0O=1", "F0T=Osc", "F0OT=RM", "F0Kt=127", "F0OF=19", "F0OMx=0.5",
                                    "DlyOn=1", "DlyMx=0.3"}},
        {"Keys", "Tremolo Keys", {"O0Type=Wave", "O0Form=KO\\OSin", "O0Amp=0.5", "O1On=1", "O1Type=Wave",
                                  "O1Form=KO\\Tri", "O1Ocs=1", "O1Amp=0.12", "EG0DT1=1.2", "EG0S=0.4", "F0O=1",
                                  "F0T=Osc", "F0OT=AM", "F0Kt=0", "F0OF=-60", "F0OMx=0.4", "ChFOn=1"}},
        // ---- Pluck ----
        {"Pluck", "Nylon String", {"O0Type=String", "O0Amp=1.5", "O0S-Lp=0.7", "O0S-Dmp=0.2", "O0S-Pu=0.25",
                                   "EG0AT=0.001", "EG0S=1", "EG0RT1=0.4", "RevOn=1"}},
        {"Pluck", "Noise Comb", {"O0Type=Noise", "O0Amp=1.2", "EG0AT=0.001", "EG0DT1=0.03", "EG0S=0.02",
                                 "F0O=1", "F0T=String", "F0Kt=127", "F0S-F=0", "F0S-Lp=0.6", "F0S-Dmp=0.1",
                                 "EG0RT1=0.8", "EG0RT2=0.8", "F1O=1", "F1T=Std", "F1ST=High Pass", "F1Kt=0",
                                 "F1SF=30"}},
        {"Pluck", "Feedback Comb", {"O0Type=Wave", "O0Form=KO\\Saw", "O0Amp=0.3", "EG0AT=0.001", "EG0DT1=0.4",
                                    "EG0S=0", "EG0RT1=0.3", "F0O=1", "F0T=Delay", "F0DT=DLYFB", "F0Kt=127",
                                    "F0DF=0", "F0DR=0.8", "F0DMx=0.6", "F1O=1", "F1T=Delay", "F1DT=DLY", "F1Kt=127",
                                    "F1DF=7", "F1DMx=0.3", "DlyOn=1", "DlyMx=0.35"}},
        {"Pluck", "Wobble Delay", {"O0Type=Wave", "O0Form=KO\\Square", "O0Amp=0.35", "EG0AT=0.001",
                                   "EG0DT1=0.5", "EG0S=0", "F0O=1", "F0T=PMDelay", "F0Kt=127", "F0PDF=12",
                                   "F0PDM=20", "F0PDMx=0.5", "LF0F=Sine", "LF0PRD=0.5", "MM0SRC=LFO0", "MM0AMT1=10",
                                   "MM0DST1=F0-FREQ", "F1O=1", "F1T=Ladder", "F1LT=1", "F1Kt=127", "F1LF=40"}},
        // ---- Arp ----
        {"Arp", "Up Pluck", {"PC=ARP", "ARMIND=up", "ARPPRD=0.12", "ARPOCT=2", "O0Type=Wave", "O0Form=KO\\Saw",
                             "O0Amp=0.35", "EG0AT=0.001", "EG0DT1=0.15", "EG0S=0.2", "F0O=1", "F0T=Std",
                             "F0ST=Low Pass", "F0Kt=127", "F0SF=30", "DlyOn=1", "DlyMx=0.3"}},
        {"Arp", "Down Bells", {"PC=ARP", "ARMIND=down", "ARPPRD=0.15", "ARPOCT=2", "O0Type=Wave",
                               "O0Form=KO\\OSin", "O0Amp=0.45", "EG0AT=0.001", "EG0DT1=0.5", "EG0S=0",
                               "F0O=1", "F0T=Osc", "F0OT=RM", "F0Kt=127", "F0OF=24", "F0OMx=0.3", "RevOn=1"}},
        {"Arp", "Chord Stabs", {"PC=ARP", "ARMIND=chords.txt", "ARPPRD=0.2", "O0Type=Analog", "O0A-T=DBLSAW",
                                "O0Amp=0.3", "EG0AT=0.002", "EG0DT1=0.2", "EG0S=0.3", "ChFOn=1", "RevOn=1"}},
        {"Arp", "Random Walk", {"PC=ARP", "ARMIND=random_walk.txt", "ARPPRD=0.1", "ARPOCT=2", "O0Type=Wave",
                                "O0Form=KO\\OTri", "O0Amp=0.45", "EG0AT=0.001", "EG0DT1=0.12", "EG0S=0.1",
                                "DlyOn=1", "DlyM=LX", "DlyMx=0.4"}},
        {"Arp", "Up Down Sequence", {"PC=ARP", "ARMIND=updown.txt", "ARPPRD=0.11", "ARPOCT=3", "O0Type=Wave",
                                     "O0Form=Pulse 25", "O0Amp=0.8", "EG0AT=0.001", "EG0DT1=0.1", "EG0S=0.3",
                                     "F0O=1", "F0T=Ladder", "F0LT=4", "F0Kt=127", "F0LF=24", "F0LR=0.5",
                                     "SQ0P=0.11", "MM0SRC=SEQ0", "MM0AMT1=12", "MM0DST1=F0-FREQ"}},
        // ---- FX ----
        {"FX", "Crushed Dynamics", {"O0Type=Wave", "O0Form=KO\\Saw", "O0Amp=0.5", "F0O=1", "F0T=Dynamics",
                                    "F0DnT=PK_LIM", "F0DnR=0.3", "S0O=1", "S0S=HF0", "S0D=0.5", "S0M=0.8",
                                    "S1O=1", "S1S=HF2", "S1D=0.4", "S1M=0.6", "LimOn=1"}},
        {"FX", "Sine Fold", {"O0Type=Wave", "O0Form=KO\\OSin", "O0Amp=0.5", "S0O=1", "S0S=Sine", "S0D=0.7",
                             "S0M=1", "EG1AT=1", "EG1S=1", "MM0SRC=EG1", "MM0AMT1=60", "MM0DST1=S0-DRV", "S1O=1",
                             "S1S=Rct", "S1D=0.2", "S1M=0.3", "RevOn=1"}},
        {"FX", "Clipped Pump", {"O0Type=Wave", "O0Form=KO\\Square", "O0Amp=0.6", "S0O=1", "S0S=Clip", "S0D=0.8",
                                "S0M=1", "F0O=1", "F0T=Dynamics", "F0DnT=PKLIMS", "F0DnR=0.5", "LimOn=1",
                                "LimTp=RMS SEP"}},
        {"FX", "Wind Sweep", {"O0Type=Noise", "O0N-S=1", "O0Amp=0.4", "EG0AT=1.5", "EG0S=1", "EG0RT1=2",
                              "EG0RT2=2", "F0O=1", "F0T=Std", "F0ST=Band Pass", "F0Kt=127", "F0SF=12", "F0SR=0.7",
                              "LF0F=Random Smooth", "LF0PRD=1.5", "MM0SRC=LFO0", "MM0AMT1=24", "MM0DST1=F0-FREQ",
                              "RevOn=1", "Rev=0.6"}},
        // ---- Rompler ----
        {"Rompler", "Bell Tines", {"O0Type=Rompler", "O0R-S=Tavro Bell.sfz", "O0Amp=0.6", "O0US=0",
                                   "EG0AT=0.001", "EG0S=1", "EG0RT1=1", "EG0RT2=1", "RevOn=1", "Rev=0.3"}},
        {"Rompler", "Breathy Flute", {"O0Type=Rompler", "O0R-S=Tavro Flute.sfz", "O0Amp=0.6", "O0US=0",
                                      "O1On=1", "O1Type=Noise", "O1Amp=0.03", "EG0AT=0.05", "EG0S=1", "F1O=1",
                                      "F1T=Std", "F1ST=Band Pass", "F1Kt=127", "F1SF=24", "RevOn=1"}},
        {"Rompler", "Chorus Keys", {"O0Type=Rompler", "O0R-S=Tavro Keys.sfz", "O0Amp=0.6", "O0US=0",
                                    "EG0AT=0.001", "EG0S=1", "EG0RT1=0.4", "ChFOn=1", "ChFM=0.4"}},
        {"Rompler", "Layered Pad", {"O0Type=Rompler", "O0R-S=Tavro Pad.sfz", "O0Amp=0.5", "O0US=0", "O1On=1",
                                    "O1Type=Wave", "O1Form=KO\\OSaw", "O1Amp=0.12", "EG0AT=0.5", "EG0S=1",
                                    "EG0RT1=1.2", "EG0RT2=1.2", "F0O=1", "F0T=Std", "F0ST=Low Pass", "F0Kt=127",
                                    "F0SF=36", "PhsOn=1", "RevOn=1", "Rev=0.35"}},
    };
    return patches;
}

// The patch's values in the registry, and the item names chosen for list parameters by index.
struct Program {
    std::map<int32_t, std::string> itemNames;
};

bool applySetting(ParameterRegistry& registry, Program& program, const std::string& setting, std::string& error) {
    const size_t equals = setting.find('=');
    if (equals == std::string::npos) {
        error = "no value in " + setting;
        return false;
    }
    const std::string id = setting.substr(0, equals);
    const std::string value = setting.substr(equals + 1);
    const int32_t index = registry.indexOf(id);
    if (index < 0) {
        error = "no parameter " + id;
        return false;
    }
    ParameterRecord& record = registry[index];
    if ((record.hasItems() && !record.isPermutation) || namesDataFile(id)) {
        for (uint32_t i = 0; i < record.getItemCount(); ++i) {
            if (value == record.getItemName(i)) {
                record.setPlain(static_cast<float>(i));
                program.itemNames[index] = value;
                return true;
            }
        }
        if (!namesDataFile(id)) {
            error = id + " has no item " + value;
            return false;
        }
        program.itemNames[index] = value;  // a file the tool cannot see: stored by its name
        return true;
    }
    char* end = nullptr;
    const float number = std::strtof(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0' || !std::isfinite(number)) {
        error = id + " takes a number, not " + value;
        return false;
    }
    record.setPlain(number);
    return true;
}

// The chunk of the registry's values, with the chosen item names' hashes for list parameters and a
// dictionary of every selected item name.
std::vector<uint8_t> buildChunk(const ParameterRegistry& registry, const Program& program, const char* name) {
    std::vector<uint8_t> chunk = writeProgramChunk(registry, name);
    const size_t n = registry.records.size();
    const size_t valuesAt = kChunkStampSize + 4 * n + kChunkWordSize + kProgramNameSize;
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) {
        const ParameterRecord& record = registry.records[i];
        const auto chosen = program.itemNames.find(static_cast<int32_t>(i));
        if (chosen != program.itemNames.end()) {
            writeWordBE(&chunk[valuesAt + 4 * i], hashName(chosen->second));
            names.push_back(chosen->second);
            continue;
        }
        if (!record.hasItems()) continue;
        const float selected = std::round(record.getPlain());
        if (selected >= 0.0f && selected < static_cast<float>(record.getItemCount()))
            names.emplace_back(record.getItemName(static_cast<uint32_t>(selected)));
    }
    writeDictionaryBlock(chunk, names);
    return chunk;
}

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    FILE* out = std::fopen(path.string().c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_factory_bank <bank folder>\n");
        return 2;
    }
    const std::filesystem::path bank(argv[1]);
    auto engine = std::make_unique<SynthEngine>();
    ParameterRegistry& registry = *engine->registry;
    for (const Patch& patch : factoryPatches()) {
        registry.resetAllToDefaults(true);
        Program program;
        std::string error;
        for (const std::vector<const char*>* settings : {&kBaseSettings, &patch.settings}) {
            for (const char* setting : *settings) {
                if (!applySetting(registry, program, setting, error)) {
                    std::fprintf(stderr, "make_factory_bank: %s/%s: %s\n", patch.category, patch.name, error.c_str());
                    return 1;
                }
            }
        }
        engine->GLC = 0.0f;
        const std::filesystem::path file = bank / patch.category / (std::string(patch.name) + ".tvp");
        if (!writeFile(file, buildChunk(registry, program, patch.name))) {
            std::fprintf(stderr, "make_factory_bank: cannot write %s\n", file.string().c_str());
            return 1;
        }
    }
    return 0;
}
