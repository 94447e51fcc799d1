// The plug-in's audio-thread path as a host drives it: an event list, then one block split at the
// events' offsets, with a held chord of the built-in program sounding. "realtime" is seconds of audio
// rendered per second of work (the real-time factor).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/kutrem_tavro.h"

namespace {

// Used both as the plug-in's sample rate and to turn rendered frames into seconds for the
// "realtime" counter.
constexpr float kSampleRate = 44100.0f;
// sizeof(kChord) is the key count (4), because the elements are one byte each.
constexpr uint8_t kChord[] = {48, 55, 60, 64};
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kController = 0xB0;
constexpr uint8_t kModWheel = 1;

// The plug-in receives the address of this time info from audioMasterGetTime, so it reads whatever
// the benchmark loop last wrote into tempo and ppqPos.
VstTimeInfo benchTime{};

// Answers only the version and time queries and returns 0 for every other opcode.
VstIntPtr VSTCALLBACK benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion)
        return kVstVersion;
    if (opcode == audioMasterGetTime)
        return reinterpret_cast<VstIntPtr>(&benchTime);
    return 0;
}

// An event list with room for count events.
struct BenchEvents {
    // storage holds the VstEvents header followed by room for count event pointers, each aimed at
    // an element of midi, so midi must never be resized after construction or the pointers would
    // dangle.
    explicit BenchEvents(int32_t count)
        : midi(static_cast<size_t>(count)),
          storage(sizeof(VstEvents) + sizeof(VstEvent*) * static_cast<size_t>(count)) {
        // numEvents is fixed at count, so every slot is handed to the plug-in on each
        // processEvents and set must fill all of them first.
        list()->numEvents = count;
        for (int32_t i = 0; i < count; ++i) {
            midi[static_cast<size_t>(i)].type = kVstMidiType;
            midi[static_cast<size_t>(i)].byteSize = sizeof(VstMidiEvent);
            vstEventSlots(list())[i] = reinterpret_cast<VstEvent*>(&midi[static_cast<size_t>(i)]);
        }
    }
    VstEvents* list() { return reinterpret_cast<VstEvents*>(storage.data()); }
    // Overwrites one prepared MIDI event in place; the type and size set by the constructor stay
    // as they were.
    void set(int32_t i, int32_t delta, uint8_t status, uint8_t data1, uint8_t data2) {
        VstMidiEvent& event = midi[static_cast<size_t>(i)];
        event.deltaFrames = delta;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
    }
    std::vector<VstMidiEvent> midi;
    std::vector<unsigned char> storage;
};

// Arguments: block size, controller events per block.
void BM_PluginBlock(benchmark::State& state) {
    const auto block = static_cast<int32_t>(state.range(0));
    const auto events = static_cast<int32_t>(state.range(1));
    // At 120 beats per minute, two quarter notes pass per second, which is the factor used when
    // the loop advances ppqPos.
    benchTime.tempo = 120.0;
    auto plugin = std::make_unique<kutrem_tavro>(benchHost);
    plugin->setSampleRate(kSampleRate);
    plugin->resume();
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* outputs[2] = {left.data(), right.data()};

    // The chord's events all sit at offset 0 and are sent, and one block is rendered, before
    // timing starts, so the timed blocks hear notes that are already sounding.
    BenchEvents chord(sizeof(kChord));
    for (int32_t i = 0; i < static_cast<int32_t>(sizeof(kChord)); ++i)
        chord.set(i, 0, kNoteOn, kChord[i], 100);
    plugin->processEvents(chord.list());
    plugin->processReplacing(nullptr, outputs, block);

    // With events = 0 this list is empty and is never sent, so the timed loop measures rendering
    // alone.
    BenchEvents controllers(events);
    int64_t frames = 0;
    uint8_t wheel = 0;
    for (auto _ : state) {
        if (events > 0) {
            for (int32_t i = 0; i < events; ++i) {
                // The wheel value steps by one and wraps within 0..127, so each block carries new
                // controller values.
                wheel = static_cast<uint8_t>((wheel + 1) & 0x7F);
                // Offsets spread evenly across the block: block 512 with 32 events gives 0, 16,
                // ..., 496, and every offset stays below block.
                controllers.set(i, i * block / events, kController, kModWheel, wheel);
            }
            plugin->processEvents(controllers.list());
        }
        // Inputs are null because only the outputs are used.
        plugin->processReplacing(nullptr, outputs, block);
        benchmark::DoNotOptimize(left.data());
        frames += block;
        // Advances the song position by the block's length in quarter notes: 512 frames give 512 /
        // 44100 * 2, about 0.0232.
        benchTime.ppqPos += block / kSampleRate * 2.0;
    }
    // kIsRate divides the seconds of audio by the benchmark's measured time, giving audio seconds
    // per second of work.
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(frames) / kSampleRate, benchmark::Counter::kIsRate);
}
// Each pair is block size and controller events per block.
BENCHMARK(BM_PluginBlock)->Args({64, 0})->Args({64, 8})->Args({512, 0})->Args({512, 32})->Args({4096, 128});

}  // namespace
