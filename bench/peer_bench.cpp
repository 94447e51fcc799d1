// Voice cost beside a peer synthesizer, in one process: each module is loaded through its exported entry
// (as a host loads it), plays the same held chord at 48 kHz, and the modules render in turns, round after
// round, so that a change in the machine's load hits them all. Times are the rendering thread's CPU time.
//
// BM_VoiceCost: arguments program (0 the stored default program, 1 the worst-case patch, both from
// tests/data/perf; 2 the built-in default program of a new instance) and block size. Counters: "rtf" seconds of audio per second of thread CPU time (the
// cheapest round); with a peer module, "peer_rtf" and "ratio", our CPU time over the peer's (the median
// of the rounds' ratios). With a second build of this module, "base_rtf" and "base_ratio" are the same
// figures for that build, measured in the same rounds.
//
// Modules: this build's module; the peer from TAVRO_PEER_MODULE, else /usr/lib/vst/ZynAddSubFX.so when
// present (Debian's zynaddsubfx-vst, played with its initial patch); the second build from
// TAVRO_BASE_MODULE. scripts/bench-peer.sh installs the peer and runs these. A module that does not load
// is left out and named in the label.

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "vst/vst_abi.h"

#ifdef TAVRO_MODULE_PATH

namespace {

constexpr float kRate = 48000.0f;
constexpr int32_t kSettleFrames = 8192;
constexpr int32_t kRoundFrames = 24576;
constexpr int32_t kRounds = 15;
constexpr int32_t kChordSize = 8;
constexpr int32_t kWorstChordSize = 24;  // every voice of the worst-case patch
constexpr const char* kDefaultPeer = "/usr/lib/vst/ZynAddSubFX.so";

VstIntPtr VSTCALLBACK peerHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    switch (opcode) {
        case audioMasterVersion: return kVstVersion;
        case audioMasterGetSampleRate: return static_cast<VstIntPtr>(kRate);
        case audioMasterGetCurrentProcessLevel: return kVstProcessLevelRealtime;
        default: return 0;  // no time information, no can-dos
    }
}

// One plug-in of a loaded module, switched on and processing.
class LoadedPlugin {
public:
    static std::unique_ptr<LoadedPlugin> load(const std::string& path, int32_t block, std::string& error) {
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            error = why != nullptr ? why : path + " does not load";
            return nullptr;
        }
        using Entry = AEffect* (*)(audioMasterCallback);
        auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
        if (entry == nullptr) entry = reinterpret_cast<Entry>(dlsym(library, "main"));
        AEffect* effect = entry != nullptr ? entry(peerHost) : nullptr;
        if (effect == nullptr || effect->magic != kEffectMagic || effect->processReplacing == nullptr) {
            error = path + ": no usable entry";
            dlclose(library);
            return nullptr;
        }
        std::unique_ptr<LoadedPlugin> plugin(new LoadedPlugin(library, effect, block));
        plugin->dispatch(effOpen);
        plugin->dispatch(effSetSampleRate, 0, 0, nullptr, kRate);
        plugin->dispatch(effSetBlockSize, 0, block);
        plugin->dispatch(effMainsChanged, 0, 1);
        plugin->dispatch(effStartProcess);
        return plugin;
    }
    ~LoadedPlugin() {
        dispatch(effMainsChanged, 0, 0);
        dispatch(effClose);
        dlclose(library);
    }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    bool setChunk(std::vector<char>& chunk) {
        return !chunk.empty() && dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data()) == 1;
    }
    void noteOns(const std::vector<int32_t>& keys) {
        std::vector<VstMidiEvent> notes(keys.size());
        std::vector<char> list(sizeof(VstEvents) + sizeof(VstEvent*) * keys.size());
        auto* events = reinterpret_cast<VstEvents*>(list.data());
        events->numEvents = static_cast<VstInt32>(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            notes[i].type = kVstMidiType;
            notes[i].byteSize = sizeof(VstMidiEvent);
            notes[i].midiData[0] = static_cast<char>(0x90);
            notes[i].midiData[1] = static_cast<char>(keys[i]);
            notes[i].midiData[2] = 100;
            vstEventSlots(events)[i] = reinterpret_cast<VstEvent*>(&notes[i]);
        }
        dispatch(effProcessEvents, 0, 0, events);
    }
    // Renders `frames` in blocks and returns the thread CPU seconds it took.
    double render(int32_t frames) {
        float* outputs[2] = {left.data(), right.data()};
        const double before = threadSeconds();
        for (int32_t done = 0; done < frames; done += block) effect->processReplacing(effect, nullptr, outputs, block);
        const double seconds = threadSeconds() - before;
        benchmark::DoNotOptimize(left.data());
        return seconds;
    }

private:
    LoadedPlugin(void* lib, AEffect* record, int32_t frames)
        : library(lib), effect(record), block(frames), left(static_cast<size_t>(frames)), right(left) {}
    void* library;
    AEffect* effect;
    int32_t block;
    std::vector<float> left, right;
};

std::vector<int32_t> chordKeys(int32_t count) {
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < count; ++i) keys.push_back(36 + (i * 7) % 48 + i / 7);
    return keys;
}

struct Player {
    const char* role;  // "" for this build, "peer_", "base_"
    std::unique_ptr<LoadedPlugin> plugin;
    std::vector<double> seconds;
};

enum Program : int64_t { StoredDefault = 0, WorstCase = 1, BuiltInDefault = 2 };

// Arguments: program, block size.
void BM_VoiceCost(benchmark::State& state) {
    const bool worstCase = state.range(0) == WorstCase;
    const bool builtIn = state.range(0) == BuiltInDefault;
    const auto block = static_cast<int32_t>(state.range(1));
    std::vector<char> program = readPerfProgram(worstCase ? "worst_case.tvp" : "default.tvp");
    const char* peerPath = std::getenv("TAVRO_PEER_MODULE");
    std::string peer = peerPath != nullptr ? peerPath : "";
    if (peer.empty()) {
        if (FILE* probe = std::fopen(kDefaultPeer, "rb")) {
            std::fclose(probe);
            peer = kDefaultPeer;
        }
    }
    const char* basePath = std::getenv("TAVRO_BASE_MODULE");
    struct Wanted {
        const char* role;
        std::string path;
        bool ours;
    };
    const Wanted wanted[] = {{"", TAVRO_MODULE_PATH, true},
                             {"base_", basePath != nullptr ? basePath : "", true},
                             {"peer_", worstCase ? "" : peer, false}};  // the peer plays the default chord only
    std::vector<Player> players;
    std::string label;
    for (const Wanted& w : wanted) {
        if (w.path.empty()) continue;
        std::string error;
        Player player{w.role, LoadedPlugin::load(w.path, block, error), {}};
        if (player.plugin != nullptr && w.ours && !builtIn && !player.plugin->setChunk(program)) error = w.path + ": program does not load";
        if (!error.empty()) {
            label += (label.empty() ? "" : "; ") + error;
            if (w.role[0] == 0) {
                state.SkipWithError(label.c_str());
                return;
            }
            continue;
        }
        players.push_back(std::move(player));
    }
    for (Player& p : players) {
        p.plugin->noteOns(chordKeys(worstCase ? kWorstChordSize : kChordSize));
        p.plugin->render(kSettleFrames);  // past the attack and the first builds
    }
    for (auto _ : state) {
        for (int32_t round = 0; round < kRounds; ++round)
            for (Player& p : players) p.seconds.push_back(p.plugin->render(kRoundFrames));
    }
    const double audio = kRoundFrames / kRate;
    const Player* peerPlayer = nullptr;
    for (const Player& p : players)
        if (std::string(p.role) == "peer_") peerPlayer = &p;
    for (const Player& p : players) {
        const std::string role = p.role;
        state.counters[role + "rtf"] = audio / *std::min_element(p.seconds.begin(), p.seconds.end());
        if (peerPlayer == nullptr || &p == peerPlayer) continue;
        std::vector<double> ratios;
        for (size_t i = 0; i < p.seconds.size(); ++i) ratios.push_back(p.seconds[i] / peerPlayer->seconds[i]);
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        state.counters[role + "ratio"] = ratios[ratios.size() / 2];
    }
    if (!label.empty()) state.SetLabel(label);
}
BENCHMARK(BM_VoiceCost)
    ->ArgNames({"program", "block"})
    ->Args({StoredDefault, 512})
    ->Args({StoredDefault, 32})
    ->Args({BuiltInDefault, 512})
    ->Args({BuiltInDefault, 32})
    ->Args({WorstCase, 512})
    ->Args({WorstCase, 32})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

#endif
