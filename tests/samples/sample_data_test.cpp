#include "samples/sample_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "os/os.h"
#include "samples/audio_file_reader.h"

#include "samples/sample_files.h"
#include "test_budget.h"

using namespace sample_files;

namespace {

SampleData load(const TempFolder& folder, const Bytes& file, int32_t zoneStart = -1, int32_t zoneEnd = -1) {
    writeFile(folder.path() / "s.wav", file);
    SampleData sample;
    sample.path = folder.file("s.wav");
    loadSampleFile(sample, zoneStart, zoneEnd);
    return sample;
}

Bytes wavWithLoops(int frames, const std::vector<SmplLoop>& loops, int channels = 1) {
    RiffFile f;
    f.chunk("fmt ", fmtBody(1, static_cast<uint16_t>(channels), 44100, 16));
    f.chunk("data", encodeSamples(std::vector<float>(frames * channels, 0.25f), 16, false));
    if (!loops.empty())
        f.chunk("smpl", smplBody(loops));
    return f.build();
}

}  // namespace

TEST(SampleData, MonoLevelLayoutKeepsDcLevel) {
    TempFolder folder;
    constexpr int n = 1000;
    const SampleData s = load(folder, simpleWav(std::vector<float>(n, 0.5f), 1, 32000, 32, true));
    EXPECT_FALSE(s.isStereo);
    EXPECT_EQ(s.sampleRate, 32000.0f);
    ASSERT_EQ(s.levels[0].size(), size_t(2 * n + 128));
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(s.levels[0][i], 0.0f);
        EXPECT_EQ(s.levels[0][2 * n + 64 + i], 0.0f);
    }
    // The data sits at values 64 .. 2n + 63; away from its edges a DC input keeps its level.
    EXPECT_NEAR(s.levels[0][64 + n], 0.5f, 1e-3f);
    for (int i = 1; i <= 8; ++i) {
        const size_t count = n >> (i - 1);
        ASSERT_EQ(s.levels[i].size(), 128 + count) << "level " << i;
        if (count >= 64) {
            EXPECT_NEAR(s.levels[i][64 + count / 2], 0.5f, 2e-3f) << "level " << i;
        }
    }
    ASSERT_EQ(s.levels[9].size(), size_t(128 + (n >> 8)));
    for (float v : s.levels[9])
        EXPECT_EQ(v, 0.0f);
}

TEST(SampleData, StereoLevelLayoutKeepsChannelsApart) {
    TempFolder folder;
    constexpr int n = 600;
    std::vector<float> samples;
    for (int i = 0; i < n; ++i) {
        samples.push_back(0.5f);
        samples.push_back(-0.25f);
    }
    const SampleData s = load(folder, simpleWav(samples, 2, 44100));
    EXPECT_TRUE(s.isStereo);
    ASSERT_EQ(s.levels[0].size(), size_t(4 * n + 256));
    ASSERT_EQ(s.levels[1].size(), size_t(512 + 2 * n));
    ASSERT_EQ(s.levels[2].size(), size_t(2 * (256 + 64 + n / 2)));
    ASSERT_EQ(s.levels[3].size(), size_t(2 * (256 + 96 + n / 4)));
    for (int level = 0; level <= 3; ++level) {
        const size_t middle = 64 + (level == 0 ? n : n >> level);  // a frame well inside the data
        EXPECT_NEAR(s.levels[level][2 * middle], 0.5f, 2e-3f) << level;
        EXPECT_NEAR(s.levels[level][2 * middle + 1], -0.25f, 2e-3f) << level;
    }
}

TEST(SampleData, LevelsPitchAndBandLimit) {
    TempFolder folder;
    constexpr int n = 8192;
    // Level 0 runs at twice the file's rate, level 1 at the file's rate.
    const SampleData low = load(folder, simpleWav(sine(n, 0.05), 1, 44100, 32, true));
    EXPECT_NEAR(crossingFrequency(low.levels[0].data() + 64, 2 * n), 0.025, 1e-4);
    EXPECT_NEAR(crossingFrequency(low.levels[1].data() + 64, n), 0.05, 2e-4);
    EXPECT_NEAR(rms(low.levels[1].data() + 1064, n - 2000), 0.5 / std::sqrt(2.0), 0.01);
    // Each level is band-limited to a quarter of its own rate: 0.4 cycles per frame of level 1 is gone.
    const SampleData high = load(folder, simpleWav(sine(n, 0.4), 1, 44100, 32, true));
    EXPECT_LT(rms(high.levels[1].data() + 1064, n - 2000), 0.01);
    // Level 0 keeps it, less the droop of doubling every value (cos(pi x 0.2) = 0.81).
    EXPECT_NEAR(rms(high.levels[0].data() + 2064, 2 * n - 4000), 0.81 * 0.5 / std::sqrt(2.0), 0.01);
}

TEST(SampleData, LoopPoints) {
    struct Case {
        const char* what;
        std::vector<SmplLoop> fileLoops;
        int32_t zoneStart, zoneEnd;
        int32_t loopStart, loopEnd;
    };
    constexpr int n = 500;
    const std::vector<Case> cases = {
        {"no loop", {}, -1, -1, -1, -1},
        {"smpl loop doubled", {{0, 100, 300}}, -1, -1, 200, 600},
        {"last record wins", {{0, 100, 300}, {1, 150, 350}}, -1, -1, 300, 700},
        {"file loop end 0 is the data end", {{0, 0, 0}}, -1, -1, 0, 2 * n},
        {"zone loop end 0 is the data end", {{0, 100, 300}}, 50, 0, 50, 2 * n},
        {"zone points replace the file's", {{0, 100, 300}}, 10, 20, 10, 20},
        {"huge loop points saturate", {{0, 0x7FFFFFF0u, 0x7FFFFFFFu}}, -1, -1, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const SampleData s = load(folder, wavWithLoops(n, c.fileLoops), c.zoneStart, c.zoneEnd);
        EXPECT_EQ(s.loopStart, c.loopStart) << c.what;
        EXPECT_EQ(s.loopEnd, c.loopEnd) << c.what;
    }
    // A cue point without a label gives a loop start and no end.
    TempFolder folder;
    RiffFile f;
    f.chunk("fmt ", fmtBody(1, 1, 44100, 16)).chunk("data", Bytes(2 * n, 0)).chunk("cue ", cueBody({{1, 40}}));
    const SampleData s = load(folder, f.build());
    EXPECT_EQ(s.loopStart, 80);
    EXPECT_EQ(s.loopEnd, -1);
}

TEST(SampleData, UnreadableFileLeavesTheRecordAlone) {
    TempFolder folder;
    SampleData s = load(folder, Bytes{'R', 'I', 'F', 'F'});
    EXPECT_TRUE(s.levels[0].empty());
    EXPECT_EQ(s.sampleRate, kSampleDataDefaultRate);
    EXPECT_EQ(s.loopStart, -1);
    EXPECT_EQ(s.loopEnd, -1);
}

TEST(SampleData, FilterLimitsItsInput) {
    // Values beyond -1..+1 are clipped at the input of every pass, so a full-scale step cannot grow.
    std::vector<float> data(400, 0.0f);
    for (size_t i = 100; i < 300; ++i)
        data[i] = 8.0f;
    halfBandFilter(data.data(), static_cast<int32_t>(data.size()), 1, true);
    for (float v : data) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_LE(std::fabs(v), 1.2f);
    }
    EXPECT_NEAR(data[200], 1.0f, 1e-3f);
}

namespace {

// A stereo 8-bit WAV of `frames` frames whose data is only declared, the file made that long without
// writing it (a sparse file): for lengths that are refused before anything is read.
void writeDeclaredWav(const std::filesystem::path& path, uint16_t channels, uint32_t frames) {
    RiffFile f;
    f.chunk("fmt ", fmtBody(1, channels, 48000, 8));
    f.chunkSized("data", {}, frames * channels);
    const Bytes header = f.build(static_cast<uint32_t>(4 + f.body.size() + frames * channels));
    writeFile(path, header);
    std::filesystem::resize_file(path, header.size() + static_cast<uint64_t>(frames) * channels);
}

}  // namespace

// A real library's long sample: ten minutes of stereo at 48 kHz load whole, with their rate levels (two
// minutes in the sanitizer builds, still far beyond the old limit of 95 s at 44.1 kHz).
TEST(SampleData, TenMinutesOfStereoLoad) {
    TempFolder folder;
    constexpr uint32_t kFrames = (kSanitizedTestBuild ? 2 : 10) * 60 * 48000;
    RiffFile f;
    f.chunk("fmt ", fmtBody(1, 2, 48000, 8));
    f.chunkSized("data", {}, 2 * kFrames);
    const Bytes header = f.build(static_cast<uint32_t>(4 + f.body.size() + 2 * kFrames));
    {
        FILE* file = std::fopen((folder.path() / "long.wav").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(header.data(), 1, header.size(), file);
        Bytes block(2 * 48000);
        for (size_t i = 0; i < block.size(); i += 2) {  // 100 Hz square, left up when right is down
            const bool high = (i / 2) % 480 < 240;
            block[i] = high ? 200 : 55;
            block[i + 1] = high ? 55 : 200;
        }
        for (uint32_t second = 0; second < kFrames / 48000; ++second)
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
        std::fclose(file);
    }
    std::vector<std::string> messages;
    const OsMessageHook previous = osSetMessageHook([&](const std::string&, const std::string& text) { messages.push_back(text); });
    SampleData sample;
    sample.path = folder.file("long.wav");
    loadSampleFile(sample, -1, -1);
    osSetMessageHook(previous);
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(sample.isStereo);
    EXPECT_EQ(sample.sampleRate, 48000.0f);
    ASSERT_EQ(sample.levels[0].size(), 2 * (2 * static_cast<size_t>(kFrames) + kLevelPaddingFrames));
    // The last second still holds the square at its level.
    const size_t lastFrame = kLevelGuardFrames + 2 * static_cast<size_t>(kFrames) - 4000;
    EXPECT_GT(std::fabs(sample.levels[0][2 * lastFrame]), 0.3f);
}

// Longer than the reader takes, or more than the memory cap allows: refused and reported by name, the
// record left alone.
TEST(SampleData, FilesBeyondTheCapsAreRefusedAndReported) {
    TempFolder folder;
    writeDeclaredWav(folder.path() / "beyond_frames.wav", 1, static_cast<uint32_t>(kMaxAudioFileFrames) + 16);
    writeDeclaredWav(folder.path() / "beyond_memory.wav", 2, 120000000);
    for (const char* name : {"beyond_frames.wav", "beyond_memory.wav"}) {
        std::vector<std::string> messages;
        const OsMessageHook previous =
            osSetMessageHook([&](const std::string&, const std::string& text) { messages.push_back(text); });
        SampleData sample;
        sample.path = folder.file(name);
        loadSampleFile(sample, -1, -1);
        osSetMessageHook(previous);
        EXPECT_TRUE(sample.levels[0].empty()) << name;
        ASSERT_EQ(messages.size(), 1u) << name;
        EXPECT_NE(messages[0].find(name), std::string::npos) << messages[0];
    }
}
