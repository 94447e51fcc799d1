// Every parameter driven through the host interface to its ends and to random values: the module keeps
// producing finite audio while notes play.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int32_t kBlock = 256;
// Notes start in block 0 and are released in block 4, which leaves the last block for the release.
constexpr int32_t kBlocksPerSetting = 6;
constexpr uint32_t kSeed = 12345;

// The engine's own kind of generator, so the sweep is the same on every run.
class SweepRandom {
public:
    float next() {
        // A 32-bit linear congruential step that wraps modulo 2^32. Bits 16 to 30 give 0 to 32767,
        // scaled to the range 0 to 1 inclusive. From the seed 12345 the first state is 2644521496;
        // shifting right by 16 and masking gives 7584, and 7584 / 32767 is about 0.2315.
        state = state * 214013u + 2531011u;
        return static_cast<float>((state >> 16) & 0x7FFF) / 32767.0f;
    }

private:
    uint32_t state = kSeed;
};

// Plays a chord through a few blocks; returns false at the first sample that is not finite.
bool playsFinite(PluginHost& host, std::string& where) {
    // Five keys spread from low to high. Their note-on offset, block * 7, is always 0, because
    // notes start only in block 0.
    static const uint8_t keys[] = {36, 60, 67, 76, 96};
    std::vector<float> left(kBlock), right(kBlock);
    for (int32_t block = 0; block < kBlocksPerSetting; ++block) {
        if (block == 0)
            for (uint8_t key : keys)
                host.addMidiEvent(block * 7, 0x90, key, 100);
        if (block == kBlocksPerSetting - 2)
            for (uint8_t key : keys)
                host.addMidiEvent(5, 0x80, key, 0);
        host.sendEvents();
        host.processReplacing(left.data(), right.data(), kBlock);
        for (int32_t i = 0; i < kBlock; ++i) {
            // The check stops at the first non-finite sample in either channel, and where names
            // the block and frame for the failure message.
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) {
                where = "block " + std::to_string(block) + " frame " + std::to_string(i);
                return false;
            }
        }
    }
    return true;
}

TEST(ParameterSweep, EveryParameterAtItsEndsKeepsTheOutputFinite) {
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
    ASSERT_TRUE(host) << error;
    host->start(kSampleRate, kBlock);
    const int32_t count = host->effect()->numParams;
    // All parameters go to 0 and a chord is played, then all go to 1 with the voices and state of
    // the first pass still in place.
    for (float value : {0.0f, 1.0f}) {
        for (int32_t index = 0; index < count; ++index)
            host->setParameter(index, value);
        std::string where;
        EXPECT_TRUE(playsFinite(*host, where)) << "all parameters at " << value << ": " << where;
    }
}

TEST(ParameterSweep, OneParameterAtATimeAtItsEndsAndOutOfRange) {
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
    ASSERT_TRUE(host) << error;
    host->start(kSampleRate, kBlock);
    const int32_t count = host->effect()->numParams;
    // Defaults are read first so that each parameter can be restored after its turn; this way each
    // index is tested with the others at their defaults.
    std::vector<float> defaults(static_cast<size_t>(count));
    for (int32_t index = 0; index < count; ++index)
        defaults[static_cast<size_t>(index)] = host->getParameter(index);
    for (int32_t index = 0; index < count; ++index) {
        const std::string name = host->getString(effGetParamName, index);
        // The values -1e5 and 1e5 lie outside the normalized range. The read-back must still fall
        // within 0 to 1, whatever the module does with them.
        for (float value : {0.0f, 1.0f, -1e5f, 1e5f}) {
            host->setParameter(index, value);
            const float back = host->getParameter(index);
            EXPECT_TRUE(back >= 0.0f && back <= 1.0f) << name << " set to " << value << " reads " << back;
            std::string where;
            ASSERT_TRUE(playsFinite(*host, where)) << name << " (" << index << ") at " << value << ": " << where;
        }
        host->setParameter(index, defaults[static_cast<size_t>(index)]);
    }
}

TEST(ParameterSweep, RandomSettingsKeepTheOutputFinite) {
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
    ASSERT_TRUE(host) << error;
    host->start(kSampleRate, kBlock);
    const int32_t count = host->effect()->numParams;
    SweepRandom random;
    // Each of the 20 rounds draws a new value for every parameter, without resetting the instance
    // in between. ASSERT stops the test at the first round with non-finite output.
    for (int round = 0; round < 20; ++round) {
        for (int32_t index = 0; index < count; ++index)
            host->setParameter(index, random.next());
        std::string where;
        ASSERT_TRUE(playsFinite(*host, where)) << "round " << round << ": " << where;
    }
}

}  // namespace
