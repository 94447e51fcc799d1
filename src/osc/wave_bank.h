#pragma once
// The process-wide bank of named single-cycle waves that the wave-shaper oscillator reads: seven
// computed cycles, then one per usable mono WAV file in the data folder's "cycles" folder.

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kWaveCycleSize = 4096;
constexpr int32_t kComputedCycleCount = 7;
constexpr int32_t kMaxCycleFileFrames = 4096;

struct WaveCycle {
    float samples[kWaveCycleSize];
    std::string name;  // "KO\Saw" or the file's name relative to "cycles" without ".wav"
};

class WaveBank {
public:
    // The seven computed cycles, then the files of the module's "kutrem_tavro_data\cycles" folder.
    WaveBank();
    // The seven computed cycles, then the files under cycleFolder (an absolute folder; tests and tools).
    explicit WaveBank(const std::string& cycleFolder);

    // Adds every "wav" file of the cycle folder beside the module, in listing order.
    void loadCycleFolder();
    // Adds every "wav" file under an absolute folder (up to four sub-folder levels), in listing order.
    void loadCycleFolderAt(const std::string& folder);
    // Adds one file when it is a mono WAV of 1..4096 frames; otherwise skips it silently.
    void addCycleFile(const std::string& path, const std::string& listedName);

    int32_t size() const { return static_cast<int32_t>(cycles.size()); }
    const WaveCycle& operator[](int32_t index) const { return cycles[static_cast<size_t>(index)]; }
    // The cycle names joined with "|", in bank order: the items of the Form parameter.
    std::string itemText() const;

    std::vector<WaveCycle> cycles;

private:
    void addComputedCycles();
};

// Process-wide bank shared by every oscillator slot of every plug-in instance, counted by its users.
// The first acquire builds it (scanning the cycle folder), the last release deletes it.
// Thread: plug-in construction and destruction (any thread; serialised internally).
WaveBank* acquireWaveBank();
void releaseWaveBank();
// The current bank, or null when no slot exists. Thread: any, while a slot is alive.
WaveBank* currentWaveBank();
int32_t waveBankUserCount();
