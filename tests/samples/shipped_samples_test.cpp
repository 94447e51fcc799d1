// The sample maps shipped in data/samples (made by tools/make_samples) load and hold what they claim.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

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
    EXPECT_EQ(reader.frameCount(), 88200);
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
