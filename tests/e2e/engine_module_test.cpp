// The voice engine through the built module: notes sound, die away into exact silence, and the
// all-notes-off controller silences at once.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int32_t kBlockSize = 512;

struct EngineThroughModule : ::testing::Test {
    std::unique_ptr<PluginHost> host;
    std::vector<float> left = std::vector<float>(kBlockSize);
    std::vector<float> right = std::vector<float>(kBlockSize);

    void SetUp() override {
        std::string error;
        host = PluginHost::load(TAVRO_MODULE_PATH, error);
        ASSERT_TRUE(host) << error;
        host->start(kSampleRate, kBlockSize);
    }
    // Peak of one rendered block after sending the queued events.
    float block() {
        host->sendEvents();
        host->processReplacing(left.data(), right.data(), kBlockSize);
        float peak = 0.0f;
        for (int32_t i = 0; i < kBlockSize; ++i) peak = std::fmax(peak, std::fmax(std::fabs(left[i]), std::fabs(right[i])));
        return peak;
    }
    bool blockIsExactSilence() {
        block();
        for (int32_t i = 0; i < kBlockSize; ++i)
            if (left[i] != 0.0f || right[i] != 0.0f) return false;
        return true;
    }
};

}  // namespace

TEST_F(EngineThroughModule, ANoteSoundsAndDiesAwayIntoExactSilence) {
    EXPECT_TRUE(blockIsExactSilence());
    host->addMidiEvent(0, 0x90, 60, 100);
    float peak = 0.0f;
    for (int32_t i = 0; i < 20; ++i) peak = std::fmax(peak, block());
    EXPECT_GT(peak, 1e-3f);
    host->addMidiEvent(0, 0x80, 60, 0);
    // Release, effect tails and the tail followers: at most 60 s of audio.
    int32_t blocks = 0;
    const int32_t limit = static_cast<int32_t>(60 * kSampleRate / kBlockSize);
    while (!blockIsExactSilence() && blocks < limit) ++blocks;
    EXPECT_LT(blocks, limit);
    EXPECT_TRUE(blockIsExactSilence());
}

TEST_F(EngineThroughModule, AllNotesOffSilencesAtTheNextBlock) {
    for (int32_t key : {48, 55, 60, 64}) host->addMidiEvent(0, 0x90, static_cast<uint8_t>(key), 110);
    for (int32_t i = 0; i < 10; ++i) block();
    host->addMidiEvent(0, 0xB0, 123, 0);
    block();  // the controller acts at its offset in this block
    EXPECT_TRUE(blockIsExactSilence());
}
