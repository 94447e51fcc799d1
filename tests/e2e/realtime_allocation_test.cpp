// The audio-thread calls of the module allocate nothing, measured by the test process's counting
// allocator, which the loaded module's allocations go through too.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/allocation_counter.h"
#include "host/plugin_host.h"

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int32_t kBlockSize = 512;

TEST(RealtimeAllocation, CounterSeesTheModulesAllocations) {
    // Making a plug-in allocates inside the module: the counter must see it, or the checks below would
    // prove nothing.
    AllocationCountScope scope;
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
    const uint64_t count = scope.stop();
    ASSERT_TRUE(host) << error;
    EXPECT_GT(count, 0u);
}

TEST(RealtimeAllocation, ProcessEventsAndProcessReplacingAllocateNothing) {
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
    ASSERT_TRUE(host) << error;
    host->start(kSampleRate, kBlockSize);
    std::vector<float> left(kBlockSize), right(kBlockSize);
    // Warm up: the first blocks may build lazily made wave copies.
    for (int block = 0; block < 4; ++block) {
        host->addMidiEvent(block * 16, 0x90, 48 + block, 100);
        host->sendEvents();
        host->processReplacing(left.data(), right.data(), kBlockSize);
    }

    uint64_t eventAllocations = 0;
    uint64_t processAllocations = 0;
    for (int block = 0; block < 64; ++block) {
        // Notes, controllers, pitch bend, a program change, a full queue and events beyond the block.
        const int note = 36 + block % 48;
        host->addMidiEvent(0, 0x90, static_cast<uint8_t>(note), 90);
        host->addMidiEvent(7, 0xB0, 1, static_cast<uint8_t>(block * 2));
        host->addMidiEvent(9, 0xE0, 0, static_cast<uint8_t>(block));
        host->addMidiEvent(11, 0xC0, 3, 0);
        host->addSysexEvent(12, {0xF0, 0x01, 0xF7});
        if (block % 16 == 0)
            for (int i = 0; i < 600; ++i)
                host->addMidiEvent(100, 0xD0, static_cast<uint8_t>(i % 128), 0);
        host->addMidiEvent(kBlockSize / 2, 0x80, static_cast<uint8_t>(note), 0);
        host->addMidiEvent(kBlockSize + 5, 0xB0, 64, 0);
        host->timeInfo().tempo = 90.0 + block;
        host->timeInfo().ppqPos = block * 0.75;

        startCountingAllocations();
        host->sendEvents();
        eventAllocations += stopCountingAllocations();
        startCountingAllocations();
        host->processReplacing(left.data(), right.data(), block % 3 == 0 ? 0 : kBlockSize - block);
        processAllocations += stopCountingAllocations();
    }
    EXPECT_EQ(eventAllocations, 0u);
    EXPECT_EQ(processAllocations, 0u);
    if (!allocationCounterSeesMalloc())
        GTEST_LOG_(INFO) << "sanitizer build: operator new is counted, malloc is not";
}

// The first chord of a fresh module: the just-intonation table it reads is built when the module loads,
// not on the audio thread. The single notes before it build the wave copies of the same keys.
TEST(RealtimeAllocation, FirstChordAllocatesNothing) {
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
    ASSERT_TRUE(host) << error;
    host->start(kSampleRate, kBlockSize);
    std::vector<float> left(kBlockSize), right(kBlockSize);
    const uint8_t chord[] = {48, 52, 55};
    for (uint8_t note : chord) {
        host->addMidiEvent(0, 0x90, note, 100);
        host->addMidiEvent(kBlockSize / 2, 0x80, note, 0);
        host->sendEvents();
        host->processReplacing(left.data(), right.data(), kBlockSize);
    }
    for (int block = 0; block < 4; ++block) host->processReplacing(left.data(), right.data(), kBlockSize);

    for (uint8_t note : chord) host->addMidiEvent(0, 0x90, note, 100);
    startCountingAllocations();
    host->sendEvents();
    host->processReplacing(left.data(), right.data(), kBlockSize);
    EXPECT_EQ(stopCountingAllocations(), 0u);
}

}  // namespace
