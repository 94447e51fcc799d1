// A host that calls from several threads at once, as real ones do: the audio thread plays notes while a
// second thread automates parameters and a third takes and gives back program chunks. The output stays
// finite and the plug-in ends cleanly. The ThreadSanitizer run of the test suite checks these for races.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_host.h"
#include "state/chunk_bytes.h"
#include "test_budget.h"

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int32_t kBlockSize = 256;

TEST(ThreadedHost, ParametersAndChunksFromOtherThreadsWhileAudioRuns) {
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
    ASSERT_TRUE(host) << error;
    host->start(kSampleRate, kBlockSize);
    const int32_t blocks = kSanitizedTestBuild ? 300 : 1500;
    const VstInt32 records = host->effect()->numParams;
    std::atomic<bool> done{false};
    std::atomic<int32_t> nonFinite{0};

    std::thread audio([&] {
        std::vector<float> left(kBlockSize), right(kBlockSize);
        for (int32_t block = 0; block < blocks; ++block) {
            const uint8_t note = static_cast<uint8_t>(40 + block % 40);
            host->addMidiEvent(0, 0x90, note, 100);
            host->addMidiEvent(kBlockSize / 2, 0xB0, 1, static_cast<uint8_t>(block % 128));
            host->addMidiEvent(kBlockSize - 1, 0x80, static_cast<uint8_t>(40 + (block + 37) % 40), 0);
            host->sendEvents();
            host->processReplacing(left.data(), right.data(), kBlockSize);
            for (int32_t i = 0; i < kBlockSize; ++i)
                if (!std::isfinite(left[i]) || !std::isfinite(right[i])) ++nonFinite;
        }
        done = true;
    });
    std::thread automation([&] {
        std::mt19937 rng(7);
        while (!done) {
            const VstInt32 index = static_cast<VstInt32>(rng() % static_cast<uint32_t>(records));
            host->setParameter(index, static_cast<float>(rng() % 1000) / 999.0f);
            (void)host->getParameter(static_cast<VstInt32>(rng() % static_cast<uint32_t>(records)));
        }
    });
    std::thread chunks([&] {
        while (!done) {
            void* data = nullptr;
            const VstIntPtr size = host->dispatch(effGetChunk, 0, 0, &data);
            if (size <= 0 || data == nullptr) continue;
            std::vector<uint8_t> copy(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            host->dispatch(effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), copy.data());
            (void)host->getString(effGetProgramName);
        }
    });
    audio.join();
    automation.join();
    chunks.join();
    EXPECT_EQ(nonFinite.load(), 0);
    host->stop();
    host->closePlugin();
}

// The hidden save counter after the shown parameters is the chunk's own: a host thread that writes at
// its index while another takes chunks changes nothing, and each chunk carries a counter one higher than
// the chunk before.
TEST(ThreadedHost, WritesPastTheShownParametersLeaveTheSaveCounterToTheChunk) {
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
    ASSERT_TRUE(host) << error;
    host->start(kSampleRate, kBlockSize);
    const VstInt32 shown = host->effect()->numParams;
    const size_t counterAt = chunkValueOffset(static_cast<size_t>(shown) + 1, static_cast<size_t>(shown));
    const int32_t chunks = kSanitizedTestBuild ? 60 : 400;
    std::atomic<bool> done{false};
    std::atomic<int64_t> writes{0};
    std::thread writer([&] {
        for (uint32_t k = 0; !done.load(); ++k) {
            host->setParameter(shown, static_cast<float>(k % 5) / 4.0f);
            char typed[] = "1";
            host->dispatch(effString2Parameter, shown, 0, typed);
            ++writes;
        }
    });
    while (writes.load() == 0) std::this_thread::yield();
    std::vector<float> counters;
    for (int32_t k = 0; k < chunks; ++k) {
        void* data = nullptr;
        const VstIntPtr size = host->dispatch(effGetChunk, 0, 0, &data);
        ASSERT_GT(size, static_cast<VstIntPtr>(counterAt + kChunkWordSize));
        counters.push_back(readFloatBE(static_cast<const uint8_t*>(data) + counterAt));
    }
    done = true;
    writer.join();
    EXPECT_GT(writes.load(), 1);
    for (size_t k = 1; k < counters.size(); ++k)
        ASSERT_EQ(counters[k], counters[k - 1] + 1.0f) << "chunk " << k << " of " << counters.size();
    host->stop();
    host->closePlugin();
}

}  // namespace
