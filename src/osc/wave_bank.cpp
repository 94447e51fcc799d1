#include "osc/wave_bank.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "samples/audio_file_reader.h"
#include "util/module_folder.h"

namespace {
constexpr int32_t kListedExtensionLength = 4;  // ".wav"
constexpr int32_t kFinderDepth = 4;
constexpr float kMaxCyclePoint = 1e6f;  // far above any real level, far below where 4096 of them overflow
const char* const kCycleFolder = "kutrem_tavro_data\\cycles";

std::mutex bankMutex;
WaveBank* bank = nullptr;
int32_t bankUsers = 0;

// Item names join with "|"; a name holding a bar would split into several items.
bool isUsableCycleName(const std::string& name) {
    return !name.empty() && name.find('|') == std::string::npos;
}
}  // namespace

WaveBank::WaveBank() {
    addComputedCycles();
    loadCycleFolder();
}

WaveBank::WaveBank(const std::string& cycleFolder) {
    addComputedCycles();
    loadCycleFolderAt(cycleFolder);
}

void WaveBank::addComputedCycles() {
    static const char* const names[kComputedCycleCount] = {"KO\\Saw",     "KO\\Square", "KO\\Tri", "KO\\OSaw",
                                                            "KO\\OSquare", "KO\\OTri",   "KO\\OSin"};
    cycles.resize(kComputedCycleCount);
    for (int32_t c = 0; c < kComputedCycleCount; ++c) cycles[static_cast<size_t>(c)].name = names[c];
    for (int32_t i = 0; i < kWaveCycleSize; ++i) {
        const float x = (static_cast<float>(i) + 0.5f) / static_cast<float>(kWaveCycleSize);
        const float e = x - 0.5f;
        const float h = 2.0f * x - 1.0f;
        cycles[0].samples[i] = x - 0.5f;
        cycles[1].samples[i] = x > 0.5f ? 0.5f : -0.5f;
        cycles[2].samples[i] = 0.5f - 2.0f * std::fabs(0.5f - x);
        cycles[3].samples[i] = e * (2.0f - std::fabs(2.0f * e));
        cycles[4].samples[i] = x < 0.5f ? x - 0.5f : 1.0f - x;
        cycles[5].samples[i] = std::fabs(1.0f - 2.0f * x * x) - 0.5f;
        cycles[6].samples[i] = h * (2.0f - std::fabs(2.0f * h));
    }
}

void WaveBank::loadCycleFolder() {
    std::vector<std::string> names;
    findFilesRecursive(names, kCycleFolder, "wav");
    // The reader takes backslashes as folder separators on every platform.
    const std::string folder = getModuleFolder() + "\\" + kCycleFolder;
    for (const std::string& name : names) addCycleFile(folder + "\\" + name, name);
}

void WaveBank::loadCycleFolderAt(const std::string& folder) {
    std::vector<std::string> names;
    findFilesInFolder(names, folder, "", "wav", kFinderDepth);
    for (const std::string& name : names) addCycleFile(folder + "\\" + name, name);
}

void WaveBank::addCycleFile(const std::string& path, const std::string& listedName) {
    if (static_cast<int32_t>(listedName.size()) <= kListedExtensionLength) return;
    const std::string name = listedName.substr(0, listedName.size() - kListedExtensionLength);
    if (!isUsableCycleName(name)) return;

    AudioFileReader reader;
    reader.open(path.c_str());
    if (!reader.isValid() || reader.channelCount() != 1 || reader.frameCount() > kMaxCycleFileFrames) {
        reader.close();
        return;
    }
    cycles.emplace_back();
    WaveCycle& cycle = cycles.back();
    std::memset(cycle.samples, 0, sizeof cycle.samples);
    const int32_t n = reader.frameCount();
    reader.readFramesMono(cycle.samples, n);
    // A float file may hold any value: points are bounded to +-kMaxCyclePoint (not a number becomes 0) so
    // that the sums and transforms of the frames built from the cycle stay finite. Levelling scales the
    // cycle anyway.
    for (int32_t j = 0; j < n; ++j) {
        const float v = cycle.samples[j];
        cycle.samples[j] = v > kMaxCyclePoint ? kMaxCyclePoint : v < -kMaxCyclePoint ? -kMaxCyclePoint : (v == v ? v : 0.0f);
    }
    // Stretch to the full cycle by index scaling, from the top down so that no source is overwritten early.
    for (int32_t j = kWaveCycleSize - 1; j >= 0; --j) cycle.samples[j] = cycle.samples[(j * n) / kWaveCycleSize];
    cycle.name = name;
    reader.close();
}

std::string WaveBank::itemText() const {
    std::string text;
    for (size_t i = 0; i < cycles.size(); ++i) {
        if (i > 0) text += '|';
        text += cycles[i].name;
    }
    return text;
}

WaveBank* acquireWaveBank() {
    std::lock_guard<std::mutex> lock(bankMutex);
    if (bank == nullptr) {
        bank = new WaveBank();
        bankUsers = 0;
    }
    ++bankUsers;
    return bank;
}

void releaseWaveBank() {
    std::lock_guard<std::mutex> lock(bankMutex);
    --bankUsers;
    if (bankUsers <= 0) {
        delete bank;
        bank = nullptr;
        bankUsers = 0;
    }
}

WaveBank* currentWaveBank() { return bank; }

int32_t waveBankUserCount() {
    std::lock_guard<std::mutex> lock(bankMutex);
    return bankUsers;
}
