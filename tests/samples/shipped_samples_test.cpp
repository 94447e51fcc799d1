// The sample maps shipped in data/samples (made by tools/make_samples) load and hold what they claim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "samples/audio_file_reader.h"
#include "samples/sample_files.h"
#include "samples/sample_pool.h"

namespace {

std::filesystem::path shippedSamples() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "data" / "samples";
}

}  // namespace

TEST(ShippedSamples, OggMadeByOurToolDecodesToItsLengthAndPitch) {
    AudioFileReader reader;
    reader.open((shippedSamples() / "Tavro Flute" / "flute_a4.ogg").string());
    ASSERT_TRUE(reader.isValid());
    EXPECT_EQ(reader.channelCount(), 1);
    EXPECT_EQ(reader.sampleRate(), 44100);
    EXPECT_EQ(reader.frameCount(), 90405);  // 2 s and the 50 ms that follow the loop end
    std::vector<float> frames(88200, 0.0f);
    EXPECT_EQ(reader.readFramesMono(frames.data(), 88200), 88200);
    const double hz = sample_files::crossingFrequency(frames.data() + 4410, 88200 - 8820) * 44100.0;
    EXPECT_NEAR(hz, 440.0, 0.5);
    EXPECT_NEAR(sample_files::rms(frames.data() + 44100, 44100), 0.6 / std::sqrt(2.0), 0.05);
}

TEST(ShippedSamples, EveryZoneFileLoadsWithDecodedSamples) {
    auto pool = std::make_unique<SamplePoolImpl>(shippedSamples().string());
    const char* names[] = {"Tavro Keys.sfz", "Tavro Flute.sfz", "Tavro Pad.sfz", "Tavro Bell.sfz"};
    std::vector<int32_t> handles;
    for (const char* name : names)
        handles.push_back(pool->requestMap(name));
    pool->serveCommands();
    const size_t expectedZones[] = {3, 2, 1, 1};
    for (size_t i = 0; i < handles.size(); ++i) {
        const std::vector<SampleZone>* zones = pool->zonesOf(handles[i]);
        ASSERT_NE(zones, nullptr) << names[i];
        ASSERT_EQ(zones->size(), expectedZones[i]) << names[i];
        for (const SampleZone& zone : *zones) {
            const SampleData* sample = pool->sample(zone.sampleId);
            ASSERT_NE(sample, nullptr) << names[i];
            EXPECT_FALSE(sample->levels[0].empty()) << sample->path;
            EXPECT_EQ(sample->sampleRate, 44100.0f) << sample->path;
        }
    }
    // Keys loop from their smpl chunks, the Ogg maps from their zone files, the bell not at all.
    const SampleZone& keys = pool->zonesOf(handles[0])->at(1);
    EXPECT_EQ(keys.loopStart, 2 * 13230.0);
    EXPECT_EQ(keys.loopEnd, 2 * (13230.0 + 22050.0));
    EXPECT_EQ(pool->zonesOf(handles[2])->at(0).loopEnd, 2 * 110250.0);
    EXPECT_TRUE(pool->sample(pool->zonesOf(handles[2])->at(0).sampleId)->isStereo);
    EXPECT_LT(pool->zonesOf(handles[3])->at(0).loopEnd, 0.0);
    EXPECT_EQ(pool->zonesOf(handles[1])->at(1).loVel, 101);
}

// A looped tone goes on past its loop end with the waveform that follows its loop start, so the player's
// interpolator and resampled copies find the same neighbourhood on both sides of the wrap: the 100
// frames after the loop end equal those after the loop start (within the 16-bit step, or the codec's
// error for Ogg Vorbis).
TEST(ShippedSamples, LoopedTonesContinueSeamlesslyPastTheirLoopEnd) {
    struct Case {
        const char* file;
        int32_t loopStart, loopEnd;  // frames of the file; -1: from the file's smpl chunk
        double tolerance;
    };
    const Case cases[] = {{"Tavro Keys/keys_c2.wav", -1, -1, 1.0 / 32767},
                          {"Tavro Keys/keys_c4.wav", -1, -1, 1e-6},
                          {"Tavro Keys/keys_c6.wav", -1, -1, 1e-6},
                          {"Tavro Flute/flute_a4.ogg", 44100, 88200, 0.01},
                          {"Tavro Flute/flute_a4_bright.ogg", 44100, 88200, 0.01},
                          {"Tavro Pad/pad_c3.ogg", 22050, 110250, 0.01}};
    for (const Case& c : cases) {
        AudioFileReader reader;
        reader.open((shippedSamples() / c.file).string());
        ASSERT_TRUE(reader.isValid()) << c.file;
        int32_t start = c.loopStart, end = c.loopEnd;
        if (start < 0) {
            ASSERT_EQ(reader.loopCount(), 1) << c.file;
            start = reader.loops()[0].start;
            end = reader.loops()[0].end;
        }
        constexpr int32_t kCompared = 100;
        ASSERT_LE(end + kCompared, reader.frameCount()) << c.file;
        const size_t channels = reader.channelCount() == 2 ? 2 : 1;
        std::vector<float> frames(channels * static_cast<size_t>(reader.frameCount()));
        const int32_t read = channels == 2 ? reader.readFramesStereo(frames.data(), reader.frameCount())
                                           : reader.readFramesMono(frames.data(), reader.frameCount());
        ASSERT_EQ(read, reader.frameCount()) << c.file;
        double worst = 0.0;
        for (size_t i = 0; i < channels * kCompared; ++i)
            worst = std::max(worst, std::fabs(double(frames[channels * static_cast<size_t>(end) + i]) -
                                              frames[channels * static_cast<size_t>(start) + i]));
        EXPECT_LE(worst, c.tolerance) << c.file;
    }
}
